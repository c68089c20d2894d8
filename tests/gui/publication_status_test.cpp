// A publication that does not reach the decoder is shown in the window's status line whatever the
// Logging switch says, and the next good publication clears it.
#include <sys/mman.h>

#include <memory>
#include <string>

#include "FrameFixture.h"
#include "core/publish/Publisher.h"
#include "core/publish/SharedSection.h"

namespace kova::test {

TEST_F(FrameTest, AFailedPublicationIsShownUntilTheNextGoodOne) {
    toggle(frame->controls().loggingCheck);  // off: the run log gets nothing, the window still tells
    ASSERT_FALSE(state.loggingEnabled);
    EXPECT_EQ(frame->statusLineText(), "");

    outputs.sectionHandle.reset();  // as when the section could not be had
    toggle(frame->controls().enhanceChromaCheck);
    EXPECT_EQ(frame->statusLineText().utf8_string(),
              publicationFailureLine(state, make_error_code(PublicationError::noSection)));

    openSectionAtStartup(outputs, sectionName);
    ASSERT_NE(outputs.sectionHandle, nullptr);
    toggle(frame->controls().enhanceChromaCheck);
    EXPECT_EQ(frame->statusLineText(), "");
    EXPECT_EQ(sectionBytes().substr(0, 12), "0\n000\n000\n0\n");
}

}  // namespace kova::test

namespace kova::test {

// The section removed by name while the window runs: within the watch's second it is made again,
// published into and said in the status line and on standard error; the run log keeps its listed
// lines only.
TEST_F(FrameTest, ARemovedSectionIsMadeAgainAndSaid) {
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(::shm_unlink(sectionName.c_str()), 0);
    const std::string line = "The shared section " + sectionName + " was removed; publishing into it again";
    EXPECT_TRUE(waitFor([&] { return frame->statusLineText().utf8_string() == line; }))
        << frame->statusLineText().utf8_string();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), line + "\n");
    EXPECT_EQ(sectionBytes().substr(0, 12), "0\n000\n000\n0\n");
    EXPECT_EQ(runLogText(), "Could not connect to Remote Control ServerWrote Values\n");
}

// A second editor on the section is warned in its status line; once the first editor has closed the
// section, the warning goes within the watch's second.
TEST_F(FrameTest, TheOtherEditorsWarningGoesWhenItHasGone) {
    closeFrame();
    std::error_code error;
    std::unique_ptr<SharedSection> other = SharedSection::createOrOpen(sectionName, error);
    ASSERT_NE(other, nullptr);
    // The window opens the section after the other editor: it is the second one.
    outputs.sectionHandle.reset();
    openSectionAtStartup(outputs, sectionName);
    ASSERT_NE(outputs.sectionHandle, nullptr);
    ::testing::internal::CaptureStderr();
    openFrame();
    const std::string warning = secondEditorWarning(*outputs.sectionHandle);
    ASSERT_NE(warning, "");
    EXPECT_EQ(frame->statusLineText().utf8_string(), warning);
    other.reset();
    EXPECT_TRUE(waitFor([&] { return frame->statusLineText().empty(); })) << frame->statusLineText();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              warning + "\nThe other editor no longer publishes into the shared section " + sectionName + "\n");
    // The frame was opened again within the minute, perhaps: the log holds the first frame's line too.
    EXPECT_EQ(runLogText().find("editor"), std::string::npos) << runLogText();
}

}  // namespace kova::test

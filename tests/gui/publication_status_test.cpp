// A publication that does not reach the decoder is shown in the window's status line whatever the
// Logging switch says, and the next good publication clears it.
#include <sys/mman.h>

#include <string>

#include "FrameFixture.h"
#include "core/publish/Publisher.h"
#include "core/publish/SharedSection.h"

namespace kova::test {

TEST_F(FrameTest, AFailedPublicationIsShownUntilTheNextGoodOne) {
    toggle(frame->loggingCheck);  // off: the run log gets nothing, the window still tells
    ASSERT_FALSE(state.loggingEnabled);
    EXPECT_EQ(frame->statusLineText(), "");

    state.sectionHandle.reset();  // as when the section could not be had
    toggle(frame->enhanceChromaCheck);
    EXPECT_EQ(frame->statusLineText().utf8_string(),
              publicationFailureLine(state, make_error_code(PublicationError::noSection)));

    openSectionAtStartup(state, sectionName);
    ASSERT_NE(state.sectionHandle, nullptr);
    toggle(frame->enhanceChromaCheck);
    EXPECT_EQ(frame->statusLineText(), "");
    EXPECT_EQ(sectionBytes().substr(0, 12), "0\n000\n000\n0\n");
}

}  // namespace kova::test

namespace kova::test {

// The section removed by name while the window runs: within the watch's second it is made again,
// published into and said in the status line and the run log.
TEST_F(FrameTest, ARemovedSectionIsMadeAgainAndSaid) {
    ASSERT_EQ(::shm_unlink(sectionName.c_str()), 0);
    const std::string line = "The shared section " + sectionName + " was removed; publishing into it again";
    EXPECT_TRUE(waitFor([&] { return frame->statusLineText().utf8_string() == line; }, 10000))
        << frame->statusLineText().utf8_string();
    EXPECT_EQ(sectionBytes().substr(0, 12), "0\n000\n000\n0\n");
    EXPECT_NE(runLogText().find(line + "\n"), std::string::npos) << runLogText();
}

}  // namespace kova::test

// A publication that does not reach the decoder is shown in the window's status line whatever the
// Logging switch says, and the next good publication clears it.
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

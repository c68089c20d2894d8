// Why a clip cannot be played, as the player's answers say it: the system's words, FFmpeg's led by
// what it was asked to do, or the player's own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

extern "C" {
#include <libavutil/error.h>
}

#include "player/ClipDecoder.h"
#include "player/ClipError.h"
#include "media/AvError.h"
#include "tests/support/TestFiles.h"

namespace kova::player {
namespace {

TEST(ClipErrors, FFmpegsWordsComeAfterTheStepAndTheKindOfFileIsNamed) {
    const struct {
        std::error_code error;
        const char* message;
    } cases[] = {
        {makeAvError(AVERROR(ENOENT), AvStep::openInput), "No such file or directory"},
        {makeAvError(AVERROR_INVALIDDATA, AvStep::readStreams),
         "cannot read the streams: Invalid data found when processing input"},
        {makeAvError(AVERROR(ENOMEM), AvStep::openDecoder), "cannot open the decoder: Cannot allocate memory"},
        {makeAvError(AVERROR_EOF, AvStep::seek), "cannot seek: End of file"},
        {clipKindError(S_IFIFO | 0600), "a FIFO, not a clip file"},
        {clipKindError(S_IFCHR | 0666), "a character device, not a clip file"},
        {clipKindError(S_IFDIR | 0755), "a folder, not a clip file"},
        {ClipError::noVideoStream, "no video stream it can decode"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.message);
    // Two steps' errors with the same status are not the same error.
    EXPECT_NE(makeAvError(AVERROR_EOF, AvStep::seek), makeAvError(AVERROR_EOF, AvStep::decode));
}

TEST(ClipErrors, AFileThatIsNoClipIsRefusedWithFFmpegsReason) {
    test::TemporaryDirectory dir("clip_errors");
    const std::string text = dir.file("notes.txt");
    std::ofstream(text) << "these are notes, not a video\n";
    std::error_code error;
    EXPECT_FALSE(ClipDecoder::open(text, error));
    ASSERT_TRUE(error);
    EXPECT_STREQ(error.category().name(), "ffmpeg") << error.message();

    EXPECT_FALSE(ClipDecoder::open(dir.file("missing.VOB"), error));
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
}

}  // namespace
}  // namespace kova::player

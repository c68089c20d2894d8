/*
 * Turns an FFmpeg status into a std::error_code whose category stands for the step, so that
 * message() puts the step's lead before the text from av_strerror.
 */
#include "media/AvError.h"

extern "C" {
#include <libavutil/error.h>
}

namespace kova {

std::string avErrorText(int status) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(status, text, sizeof text);
    return text;
}

namespace {

// One category per step, so that the code alone says both what was done and why it failed.
class AvCategory : public std::error_category {
public:
    explicit AvCategory(const char* lead) : lead_(lead) {}
    const char* name() const noexcept override { return "ffmpeg"; }
    std::string message(int status) const override { return lead_ + avErrorText(status); }

private:
    std::string lead_;
};

}  // namespace

std::error_code makeAvError(int status, AvStep step) {
    // An error_code keeps only a pointer to its category and compares categories by address, so
    // there must be one lasting object per step; static builds them on the first call and keeps
    // them until exit.
    static const AvCategory openInput(""), readStreams("cannot read the streams: "),
        openDecoder("cannot open the decoder: "), decode("decoding failed: "), seek("cannot seek: "),
        encode("cannot encode: ");
    switch (step) {
        case AvStep::openInput: return {status, openInput};
        case AvStep::readStreams: return {status, readStreams};
        case AvStep::openDecoder: return {status, openDecoder};
        case AvStep::decode: return {status, decode};
        case AvStep::seek: return {status, seek};
        // Leaves for the return below, so every path out of the function has a category.
        case AvStep::encode: break;
    }
    return {status, encode};
}

}  // namespace kova

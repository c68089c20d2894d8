// FFmpeg's status codes (AVERROR) as std::error_code, for the programs that decode clips with its
// libraries: its own words, led by what it was asked to do.
#pragma once

#include <string>
#include <system_error>

namespace kova {

// FFmpeg's words for status.
[[nodiscard]] std::string avErrorText(int status);

// What FFmpeg was asked to do when it refused. An error of openInput says FFmpeg's words alone;
// the others lead with the step: "cannot read the streams: Invalid data found when processing input".
enum class AvStep { openInput, readStreams, openDecoder, decode, seek, encode };
[[nodiscard]] std::error_code makeAvError(int status, AvStep step);

}  // namespace kova

// The size of a PNG or JPEG picture, read from its header alone, so that a picture too large to
// hold is refused before anything is allocated for its pixels.
#pragma once

#include <cstdint>
#include <string>

namespace kova::preview {

// Pictures above this many pixels are refused: decoding them would take gigabytes.
inline constexpr std::uint64_t kPixelBudget = 64ull << 20;

struct PictureSize {
    std::uint64_t width = 0, height = 0;
    std::uint64_t pixels() const { return width * height; }
};

// False with reason set when path is not a regular file holding a PNG or JPEG header.
[[nodiscard]] bool readPictureSize(const std::string& path, PictureSize& size, std::string& reason);

}  // namespace kova::preview

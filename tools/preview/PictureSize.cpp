/*
 * Finds a picture's dimensions by opening the file, telling PNG from JPEG by the first bytes and
 * letting the matching library parse just the header. Both readers start at the beginning of the
 * file, and report failure through a reason text.
 */
#include "PictureSize.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

#include "core/platform/CheckedOpen.h"

namespace kova::preview {

namespace {

bool pngSize(std::FILE* file, PictureSize& size, std::string& reason) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_stdio(&image, file)) {
        reason = std::string("not a readable PNG: ") + image.message;
        return false;
    }
    size.width = image.width;
    size.height = image.height;
    // Releases what the begin call allocated, since the read is not carried through to the pixels.
    png_image_free(&image);
    return true;
}

// The standard part must stay first: libjpeg hands back a pointer to it, which leaveJpeg casts to
// the whole struct.
struct JpegErrors {
    jpeg_error_mgr standard;
    std::jmp_buf escape;
};

// libjpeg's default would end the process on a damaged header.
[[noreturn]] void leaveJpeg(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->escape, 1); }

bool jpegSize(std::FILE* file, PictureSize& size, std::string& reason) {
    jpeg_decompress_struct info;
    JpegErrors errors;
    info.err = jpeg_std_error(&errors.standard);
    errors.standard.error_exit = leaveJpeg;
    // Zero on the first pass; leaveJpeg returns here with 1. It is set before the first libjpeg
    // call that can fail, so the jump always has a target.
    if (setjmp(errors.escape)) {
        char message[JMSG_LENGTH_MAX];
        errors.standard.format_message(reinterpret_cast<j_common_ptr>(&info), message);
        reason = std::string("not a readable JPEG: ") + message;
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    size.width = info.image_width;
    size.height = info.image_height;
    jpeg_destroy_decompress(&info);
    return true;
}

}  // namespace

bool readPictureSize(const std::string& path, PictureSize& size, std::string& reason) {
    std::error_code opening;
    const UniqueFile owned = openRegularFileForReading(path, opening);
    if (!owned) {
        reason = opening.message();
        return false;
    }
    std::FILE* file = owned.get();
    unsigned char start[8] = {};
    const std::size_t got = std::fread(start, 1, sizeof start, file);
    // The test consumed up to 8 bytes, and both libraries expect to read the signature themselves.
    std::rewind(file);
    bool known = true;
    if (got == sizeof start && png_sig_cmp(start, 0, sizeof start) == 0)
        known = pngSize(file, size, reason);
    else if (got >= 2 && start[0] == 0xFF && start[1] == 0xD8)
        known = jpegSize(file, size, reason);
    else {
        reason = "neither a PNG nor a JPEG picture";
        known = false;
    }
    return known;
}

}  // namespace kova::preview

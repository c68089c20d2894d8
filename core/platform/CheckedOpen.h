// Opening files in places that other local users may reach. Writers never follow a symbolic link
// and write only into a regular file of their own, so a link or a file planted in a shared folder
// cannot redirect them. Readers take regular files only, so that a FIFO or a device can neither
// block them nor feed them without end.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <system_error>

#include "core/platform/UniqueHandles.h"

namespace kova {

enum class WriteOpening { truncate, append };

// Opens path for writing (blocking writes, close-on-exec), creating it (mode 0666 less the umask)
// when it is missing; an existing file is truncated or appended to as asked. Empty with error set
// when path is a symbolic link, not a regular file, another user's file, or cannot be opened.
[[nodiscard]] UniqueFd openOwnFileDescriptor(const std::string& path, WriteOpening how, std::error_code& error);

// Writes all of text to fd (again after a short write); the first failure.
[[nodiscard]] std::error_code writeAllBytes(int fd, std::string_view text);
// Writes text into the file at path, opened as openOwnFileDescriptor(truncate) does, and closes it;
// with sync, only once the text is on the disk. Empty when it holds text.
[[nodiscard]] std::error_code writeOwnFile(const std::string& path, std::string_view text, bool sync = false);

// Why a file was refused for its kind or owner; the system's own reasons come in
// std::generic_category.
enum class FileKindError { notRegular = 1, folder, symbolicLink, otherUsersFile };
[[nodiscard]] std::error_code make_error_code(FileKindError error);

// Opens path for reading when it is a regular file (a link to one is followed). Never waits for
// a writer. Empty with error set otherwise; refusedMode, when given, then receives the mode of what
// was refused for its kind (0 when it was not), so that a caller can name what it found.
[[nodiscard]] UniqueFd openRegularFileDescriptor(const std::string& path, std::error_code& error,
                                                 unsigned* refusedMode = nullptr);
// The same as a stream. Null with error set otherwise.
[[nodiscard]] UniqueFile openRegularFileForReading(const std::string& path, std::error_code& error);

// Reads the rest of file into bytes; std::errc::file_too_large when it holds more than limit bytes.
[[nodiscard]] std::error_code readWholeStream(std::FILE* file, std::size_t limit, std::string& bytes);
// openRegularFileForReading, then readWholeStream.
[[nodiscard]] std::error_code readRegularFile(const std::string& path, std::size_t limit, std::string& bytes);

}  // namespace kova

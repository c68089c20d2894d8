// The named shared-memory objects through which the editor and the displays meet: opened without
// waiting for anything, and checked for still being the object behind their name. The editor's
// section and every reader of it use these, so their checks cannot differ.
#pragma once

#include <string>
#include <system_error>

#include <sys/stat.h>

#include "core/platform/UniqueHandles.h"

namespace kova {

// Why an existing section is not used; the system's own reasons come in std::generic_category.
enum class SectionRefusal { anotherUsers = 1, notSharedMemory, notOursToOpen, notOurGroup };
[[nodiscard]] std::error_code make_error_code(SectionRefusal refusal);
// Whether error says the section was refused (rather than that it could not be made or opened).
[[nodiscard]] bool isSectionRefusal(const std::error_code& error);

// Opens the object under a section's name (access O_RDONLY or O_RDWR, never creating it) without
// waiting for anything: a FIFO or device put under the name can neither hold the caller nor be
// taken for a section (SectionRefusal::notSharedMemory). Empty with error set otherwise (ENOENT
// when nothing has the name). status, when given, receives the object's fstat.
[[nodiscard]] UniqueFd openSectionObject(const std::string& name, int access, std::error_code& error,
                                         struct stat* status = nullptr);

// Whether name still leads to the object open as fd, or was unlinked, or now leads to another
// object (anything that cannot be opened as a section counts as another). One shm_open and two
// fstat.
enum class NameCheck { same, removed, replaced };
[[nodiscard]] NameCheck nameLeadsTo(const std::string& name, int fd);

}  // namespace kova

template <>
struct std::is_error_code_enum<kova::SectionRefusal> : std::true_type {};

// Saving without losing the previous file: the new contents go to a temporary file in the same
// folder, which replaces the target only once it is completely written and synced. Where no file can
// be made in the folder (a read-only folder holding a writable file), the target is written in place,
// as a plain save would.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace kova {

// Returns the system's reason when the file could not be written (empty on success); the target is
// then left as it was, or, after an in-place write failed part-way, holds what was written, and no
// temporary file remains.
[[nodiscard]] std::error_code replaceFileContents(const std::string& path, std::string_view bytes);

}  // namespace kova

// The value files of file mode, each replaced whole: the new text goes to a temporary file in the
// same folder, which then takes the file's name, so a reader polling the files sees the old text or
// the new one, never part of either. Where the folder allows no new file (a read-only folder holding
// writable files), the file is written in place as a plain write would. A link or another user's
// file under the name is never written through.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace kova {

// Empty when the file holds text; otherwise why not (it then holds its old text, or, after an
// in-place write failed part-way, what was written).
[[nodiscard]] std::error_code replaceValueFile(const std::string& path, std::string_view text);

}  // namespace kova

// Saving without losing the previous file: the new contents go to a temporary file in the same
// folder, which replaces the target only once it is completely written and synced.
#pragma once

#include <string>
#include <string_view>

namespace kova {

// Returns false when the file could not be written; the target is then left as it was and no
// temporary file remains.
bool replaceFileContents(const std::string& path, std::string_view bytes);

}  // namespace kova

// kova-preview --demo-publish: one publication of the start-up state with a chosen level into a
// section of its own, the way the editor publishes. For trying the preview without the editor.
#pragma once

#include "PreviewOptions.h"

namespace kova::preview {

// Returns the exit status; prints the wall-clock time of the write.
int demoPublish(const PreviewOptions& options);

}  // namespace kova::preview

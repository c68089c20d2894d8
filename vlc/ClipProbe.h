// What kova-vlc's clip check learns of a clip file before VLC starts: whether its video decodes
// (the first picture, with the same libavcodec VLC decodes MPEG-2 with) and how long it lasts.
#pragma once

#include <string>

#include "core/experiment/ClipCheck.h"

namespace kova::vlcfilter {

// path must be a regular file (checkClips looks first); it is opened again without blocking and
// taken only if it still is one.
ClipProbe probeClip(const std::string& path);

}  // namespace kova::vlcfilter

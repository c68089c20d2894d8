// The kova interface of the VLC module (--extraintf=kova, which kova-vlc gives): for the life of
// VLC it watches the playlist's clip and keeps the display report (ProcessReport.h) saying what
// became of each clip (opening, playing, paused, stopped, stopped at end, or failed to open), and,
// while no picture goes through the filter, reads the weights once a second so that the editor
// learns whether they can be read before a clip plays. VLC's own text interface says nothing of a
// clip that cannot be opened or that ended; this is how the editor hears of it.
#pragma once

#include <vlc_common.h>

namespace kova::vlcfilter {

int openWatch(vlc_object_t* object);
void closeWatch(vlc_object_t* object);

}  // namespace kova::vlcfilter

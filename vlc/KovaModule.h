// The parts of the kova plugin (the filter, the decoder, the watch) as its module descriptor and
// each other see them.
#pragma once

#include <vlc_common.h>

#include <atomic>
#include <string>

#include "decoder/WeightSource.h"

// The section the options name: --kova-section, default /mpeg_variables (its display report is beside it).
std::string kovaSectionName(vlc_object_t* object);
// The weights source the options name: --kova-section (default /mpeg_variables) or --kova-files.
kova::WeightSource kovaWeightSource(vlc_object_t* object);

int openDecoder(vlc_object_t* object);
void closeDecoder(vlc_object_t* object);

namespace kova::vlcfilter {
// Decoders of ours open in this VLC process: while one is, the weights are applied in the decoder
// and the filter passes pictures on as they are.
std::atomic<int>& openDecoders();
}  // namespace kova::vlcfilter

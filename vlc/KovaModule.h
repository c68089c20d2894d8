// The parts of the kova plugin (the filter, the packetizer, the watch) as its module descriptor and
// each other see them.
#pragma once

#include <vlc_common.h>

#include <string>

#include "decoder/WeightSource.h"

// The section the options name: --kova-section, default /mpeg_variables (its display report is beside it).
std::string kovaSectionName(vlc_object_t* object);
// The weights source the options name: --kova-section (default /mpeg_variables) or --kova-files.
kova::WeightSource kovaWeightSource(vlc_object_t* object);

int openPacketizer(vlc_object_t* object);
void closePacketizer(vlc_object_t* object);

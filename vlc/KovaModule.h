// The parts of the kova plugin (the filter, the packetizer) as its module descriptor and each other
// see them.
#pragma once

#include <vlc_common.h>

#include "decoder/WeightSource.h"

// The weights source the options name: --kova-section (default /mpeg_variables) or --kova-files.
kova::WeightSource kovaWeightSource(vlc_object_t* object);

int openPacketizer(vlc_object_t* object);
void closePacketizer(vlc_object_t* object);

// The benchmarks' baseline: the per-block matrix-product DCT the preview used before the fast path.
#pragma once

#include "decoder/DctEnhance.h"

namespace kova::bench {

void matrixProductEnhancePlane(const Plane& src, const BlockGains& gains, Plane& dst);

}  // namespace kova::bench

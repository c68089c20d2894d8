// What the VLC filter does to each picture, without VLC: the published weights are read afresh,
// and every plane the header asks for is enhanced with one table, the same code the player
// stand-in runs. A filter after decoding sees whole pictures and no picture type, so the table is
// chosen once (intra or inter) for all of them.
//
// The weights source reports its state at every read; only a change of that state (no weights
// yet, a fault, weights taken again) is handed out as a line to log (WeightsLog).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "decoder/BlockEnhance.h"
#include "decoder/DctEnhance.h"
#include "decoder/DisplayReporter.h"
#include "decoder/EnhanceWorkers.h"
#include "decoder/WeightSource.h"
#include "WeightsLog.h"

namespace kova::vlcfilter {

enum class Table { intra, inter };

// "intra" or "inter"; nullopt for anything else.
std::optional<Table> tableNamed(const std::string& name);

// One 8-bit plane as VLC lays it out: `pitch` bytes between rows, only width x height of it seen.
struct PlaneView {
    const uint8_t* pixels;
    std::ptrdiff_t pitch;
    int width;
    int height;
};

class LiveWeights {
public:
    LiveWeights(WeightSource source, Table table) : source_(std::move(source)), table_(table) {}

    // Reads the weights as they are now; call once per picture. The reporter, when set, is told.
    LogLine update(DisplayReporter* reporter = nullptr);

    // True when a picture is to be enhanced at all (weights have been read at least once).
    bool active() const { return gains_.has_value(); }
    // Whether the chroma planes are enhanced too, as the last weights taken say.
    bool chroma() const { return chroma_; }

    // True the first time pictures are passed on because the decoder weights them already.
    bool deferOnce() { return !std::exchange(deferred_, true); }

    // Writes the enhanced plane into dst (same size, its own pitch); a copy while not active.
    void enhance(const PlaneView& src, uint8_t* dst, std::ptrdiff_t dstPitch) const;

private:
    WeightSource source_;
    Table table_;
    std::optional<FoldedGains> gains_;
    bool chroma_ = false;
    WeightsLog log_;
    bool deferred_ = false;
    // The cores share each plane's block rows; made at the first picture to enhance, so that VLC's
    // repeated opening of the filter at every clip start stays cheap.
    mutable std::unique_ptr<EnhanceWorkers> workers_;
};

}  // namespace kova::vlcfilter

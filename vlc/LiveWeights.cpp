/*
 * Turns the chosen one of the two published weight tables into gains when a poll reports a change,
 * and runs picture planes through them. update() sets the gains and the chroma flag that enhance()
 * and its caller then use, so it comes first for each picture.
 */
#include "LiveWeights.h"

#include <cstring>

namespace kova::vlcfilter {

std::optional<Table> tableNamed(const std::string& name) {
    if (name == "intra") return Table::intra;
    if (name == "inter") return Table::inter;
    return std::nullopt;
}

LogLine LiveWeights::update(DisplayReporter* reporter) {
    const WeightSource::Poll poll = source_.poll();
    if (reporter) reporter->weightsRead(source_, monotonicMilliseconds());
    // Any other poll result, a fault included, leaves the gains and chroma flag of the last
    // weights taken in force.
    if (poll == WeightSource::Poll::changed) {
        const PublishedValues& values = source_.values();
        // The intra table's 64 weights come first, so the inter table starts at index 64.
        gains_.emplace(gainsFromPublished(values.weights.data() + (table_ == Table::intra ? 0 : 64)));
        chroma_ = values.enhanceChroma == 1;
    }
    return log_.after(poll, source_, active(),
                      std::string("applying the ") + (table_ == Table::intra ? "intra" : "inter") + " weights of the " +
                          source_.description() + (chroma_ ? " to luma and chroma" : " to luma"));
}

void LiveWeights::enhance(const PlaneView& src, uint8_t* dst, std::ptrdiff_t dstPitch) const {
    if (gains_) {
        if (!workers_) workers_ = std::make_unique<EnhanceWorkers>();
        const PlaneJob job{src.pixels, src.pitch, dst, dstPitch, src.width, src.height};
        workers_->enhance(std::span<const PlaneJob>(&job, 1), *gains_);
        return;
    }
    // Row by row, since the two pitches may differ; bytes beyond the width stay unwritten.
    for (int y = 0; y < src.height; ++y)
        std::memcpy(dst + y * dstPitch, src.pixels + y * src.pitch, static_cast<std::size_t>(src.width));
}

}  // namespace kova::vlcfilter

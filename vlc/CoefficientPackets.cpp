/*
 * Each call of rewrite() polls the source, gives the rewriter new gains only when the poll reports
 * a change, and then rewrites the block with the gains it holds. The log lines come from comparing
 * with what earlier calls said, so one object must see the blocks in turn.
 */
#include "CoefficientPackets.h"

#include <time.h>

#include "decoder/BlockReader.h"
#include "decoder/DctEnhance.h"

namespace kova::vlcfilter {

std::atomic<int>& openPacketizers() {
    static std::atomic<int> count{0};
    return count;
}

bool CoefficientPackets::rewrite(std::span<const uint8_t> block, std::vector<uint8_t>& out, Lines& lines,
                                 DisplayReporter* reporter) {
    const WeightSource::Poll poll = source_.poll();
    if (reporter) reporter->weightsRead(source_, monotonicMilliseconds());
    if (poll == WeightSource::Poll::changed) {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        // Seconds and nanoseconds joined in 64 bits: 2 s and 5 ns give 2000000005.
        publicationReadNs_ = now.tv_sec * 1000000000LL + now.tv_nsec;
        ++publications_;
        const PublishedValues& values = source_.values();
        // The published weights hold two tables of 64 back to back.
        rewriter_.setWeights(gainsFromPublished(values.weights.data()), gainsFromPublished(values.weights.data() + 64),
                             values.enhanceChroma == 1);
    }
    const bool chroma = source_.hasValues() && source_.values().enhanceChroma == 1;
    lines.state = log_.after(poll, source_, source_.hasValues(),
                             "applying the weights of the " + source_.description() +
                                 " in the decoder, each block's coefficients by its coding type" +
                                 (chroma ? ", to luma and chroma" : ", to luma"));
    last_ = rewriter_.rewrite(block, out);
    std::string limits =
        source_.hasValues() ? rewriter_.limits().sentence(levelFromWeights(source_.values().weights.data() + 64)) : "";
    // limitsSaid_ starts empty, so nothing is said before a first limit appears.
    if (limits != limitsSaid_) {
        lines.limits = limits.empty() ? "the decoder's matrices carry all the weights again" : limits;
        limitsSaid_ = std::move(limits);
    }
    // The log lines are filled even when this is false.
    return last_.weighted > 0;
}

}  // namespace kova::vlcfilter

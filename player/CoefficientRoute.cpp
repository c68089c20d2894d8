/*
 * Reads the current weights for each packet, has the rewriter put them into it, and records under
 * a new tag what the packet was given. A decoded frame's tag later leads carried() back to that
 * record. The records form a ring of 64 slots, so one lasts until the 64th packet after it. A new
 * clip resets the rewriter but not the tag count, so tags are not reused between clips.
 */
#include "CoefficientRoute.h"

#include "decoder/DctEnhance.h"

namespace kova::player {

CoefficientRoute::CoefficientRoute(std::function<WeightsTaken()> takeWeights) : takeWeights_(std::move(takeWeights)) {
    // Marks the slots unused; left at zero, slot 0 would pass for tag 0.
    for (auto& [slotTag, carried] : carried_) slotTag = -1;
}

void CoefficientRoute::startClip() {
    rewriter_ = MatrixRewriter();
    // Forgetting the publication makes follow() load the new rewriter even when the weights have
    // not changed since the last clip.
    weightsSet_ = 0;
    follow(takeWeights_());
}

void CoefficientRoute::follow(const WeightsTaken& taken) {
    if (!taken.values || taken.publication == weightsSet_) return;
    rewriter_.setWeights(gainsFromPublished(taken.values->weights.data()),
                         gainsFromPublished(taken.values->weights.data() + 64), taken.values->enhanceChroma == 1);
    weightsSet_ = taken.publication;
}

bool CoefficientRoute::rewrite(std::span<const uint8_t> packet, std::vector<uint8_t>& out, long long& tag) {
    const WeightsTaken taken = takeWeights_();
    follow(taken);
    const MatrixRewriter::Result result = rewriter_.rewrite(packet, out);
    tag = nextTag_++;
    // Tag 70 lands in slot 70 % 64 = 6 and replaces tag 6; the stored tag tells them apart.
    auto& [slotTag, carried] = carried_[static_cast<std::size_t>(tag) % carried_.size()];
    slotTag = tag;
    carried.weighted = result.weighted > 0;
    carried.hasValues = taken.values != nullptr;
    if (taken.values) carried.values = *taken.values;
    carried.publication = taken.publication;
    carried.readNs = taken.readNs;
    if (taken.values) {
        // L as the inter table tells it, the one most pictures take.
        limits_ = rewriter_.limits().sentence(levelFromWeights(taken.values->weights.data() + 64));
        limitsBrief_ = rewriter_.limits().brief();
    }
    return result.weighted > 0;
}

const CarriedWeights* CoefficientRoute::carried(long long tag) const {
    // Tag -1 would otherwise index slot 63 and match its unused mark, returning a blank record.
    if (tag < 0) return nullptr;
    const auto& [slotTag, carried] = carried_[static_cast<std::size_t>(tag) % carried_.size()];
    return slotTag == tag ? &carried : nullptr;
}

std::string CoefficientRoute::takeLimitsChange() {
    if (limits_ == said_) return {};
    const bool wereLimited = !said_.empty();
    said_ = limits_;
    return !limits_.empty() ? limits_ : wereLimited ? "the decoder's matrices carry all the weights again" : "";
}

}  // namespace kova::player

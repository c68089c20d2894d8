/*
 * Hands each picture a rising tag with its weights and files the values read for it in a 64-slot
 * ring, where the returning tag finds them.
 */
#include "decoder/ExactRoute.h"

#include "decoder/DctEnhance.h"

namespace kova {

ExactRoute::ExactRoute(std::function<WeightsTaken()> takeWeights) : takeWeights_(std::move(takeWeights)) {
    // Tags start at 0, so -1 marks a slot as unused.
    for (auto& [slotTag, carried] : carried_) slotTag = -1;
}

PictureWeighting ExactRoute::weightsForPicture() {
    const WeightsTaken taken = takeWeights_();
    if (!taken.values) {
        weights_.reset();
        weightsSet_ = 0;
    } else if (taken.publication != weightsSet_ || !weights_) {
        // A new object, never a change to the old one, which pictures already begun may share.
        auto weights = std::make_shared<ExactWeights>();
        weights->intra = gainsFromPublished(taken.values->weights.data());
        weights->inter = gainsFromPublished(taken.values->weights.data() + 64);
        weights->chroma = taken.values->enhanceChroma == 1;
        weights_ = std::move(weights);
        weightsSet_ = taken.publication;
    }
    const long long tag = nextTag_++;
    // Tag 70 lands in slot 6 and overwrites tag 6.
    auto& [slotTag, carried] = carried_[static_cast<std::size_t>(tag) % carried_.size()];
    slotTag = tag;
    carried.hasValues = taken.values != nullptr;
    if (taken.values) carried.values = *taken.values;
    carried.publication = taken.publication;
    carried.readNs = taken.readNs;
    return {weights_, tag};
}

const CarriedWeights* ExactRoute::carried(long long tag) const {
    if (tag < 0) return nullptr;
    const auto& [slotTag, carried] = carried_[static_cast<std::size_t>(tag) % carried_.size()];
    // After that overwrite, carried(6) finds 70 there and returns null.
    return slotTag == tag ? &carried : nullptr;
}

}  // namespace kova

#include "core/publish/Weights.h"

#include <cmath>

#include "core/state/DefaultPattern.h"

namespace kova {

namespace {

// The decoder takes coefficients in the order rows 0, 2, 4, 6, 1, 3, 5, 7, and the same order of
// columns within a row.
constexpr std::array<int, 64> makeCoefficientOrder() {
    constexpr int P[kWindowSize] = {0, 4, 1, 5, 2, 6, 3, 7};
    std::array<int, 64> order{};
    for (int k = 0; k < 64; ++k) order[static_cast<std::size_t>(k)] = 8 * P[k % 8] + P[k / 8];
    return order;
}

// What the state says about weights, read once per computation.
struct WeightRules {
    double levelL, levelWeight, levelFactorWeight;
    bool zeroUnmodified, smoothedMode;

    explicit WeightRules(const EnhancementState& s)
        : levelL(s.levelL),
          levelWeight(std::fabs(s.levelL)),
          levelFactorWeight(std::fabs(s.levelL) * s.factorK),
          zeroUnmodified(s.zeroUnmodified),
          smoothedMode(s.smoothedMode) {}

    double weightOf(double code, int u, int v) const {
        if (code == CellCode::unchanged) return zeroUnmodified && !lowFrequencyMask(u, v) ? 0.0 : 1.0;
        if (code == CellCode::level) return levelWeight;
        if (code == CellCode::levelFactor) return levelFactorWeight;
        if (CellCode::isSet(code)) {
            const double value = code - CellCode::setBase;
            if (!smoothedMode) return value;
            const double smoothed = value * levelL + 1.0;
            return smoothed < 0.0 ? 0.0 : smoothed;
        }
        // Codes the editor never writes (0, 4, other values below 5, NaN) can only come from a
        // loaded file; they publish as an unchanged coefficient.
        return 1.0;
    }
};

}  // namespace

const std::array<int, 64> CoefficientOrder = makeCoefficientOrder();

double cellWeight(const EnhancementState& state, double code, int u, int v) {
    return WeightRules(state).weightOf(code, u, v);
}

WeightTable computeWeights(const EnhancementState& state) {
    const WeightRules rules(state);
    WeightTable weights;
    for (int m = 0; m < 2; ++m) {
        const EnhancementMatrix& matrix = state.matrices[static_cast<std::size_t>(m)];
        double* half = weights.data() + 64 * m;
        for (int u = 0; u < kWindowSize; ++u)
            for (int v = 0; v < kWindowSize; ++v)
                half[CoefficientOrder[static_cast<std::size_t>(8 * u + v)]] =
                    rules.weightOf(matrix.window(u, v), u, v);
    }
    return weights;
}

}  // namespace kova

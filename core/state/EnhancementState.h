// The process-wide enhancement record: parameters, switches, both matrices and window backups. Every
// window shows this record and every change goes into it first; functions that act on it take it as a
// parameter, and the application owns the single instance. It owns nothing outside the process: the
// section, the block and the run log are the publication's outputs (core/publish/PublicationOutputs.h).
#pragma once

#include <array>
#include <cstdint>

namespace kova {

// The cell codes. Codes 1, 2 and 3 are recognised only by exact equality; 5.0 or more is a set value
// of code - 5.
namespace CellCode {
inline constexpr double unchanged = 1.0;    // "1"
inline constexpr double level = 2.0;        // "L": weight abs(L)
inline constexpr double levelFactor = 3.0;  // "LA": weight abs(L) * k
inline constexpr double setBase = 5.0;      // set value v is stored as v + 5
[[nodiscard]] inline bool isSet(double code) { return code >= setBase; }
}  // namespace CellCode

inline constexpr int kGridSize = 24;
inline constexpr int kWindowOffset = 8;
inline constexpr int kWindowSize = 8;
inline constexpr int kIntra = 0;
inline constexpr int kInter = 1;
inline constexpr int otherMatrix(int m) { return 1 - m; }
// partialMode: 0..3 is the corner of the choice, this value the ring.
inline constexpr int32_t kRingMode = 4;

// A 24 x 24 grid of cell codes; cell (a, b) is element 24*a + b. Only the 8 x 8 window a, b = 8..15
// is shown and published; the margin keeps what the shift pad moves out of the window.
struct EnhancementMatrix {
    std::array<double, kGridSize * kGridSize> cells{};

    double& at(int a, int b) { return cells[static_cast<std::size_t>(kGridSize * a + b)]; }
    double at(int a, int b) const { return cells[static_cast<std::size_t>(kGridSize * a + b)]; }
    // Window cell (u, v): u the screen column, v the screen row.
    double& window(int u, int v) { return at(kWindowOffset + u, kWindowOffset + v); }
    double window(int u, int v) const { return at(kWindowOffset + u, kWindowOffset + v); }
    [[nodiscard]] static bool isMargin(int a, int b) {
        return a < kWindowOffset || a >= kWindowOffset + kWindowSize || b < kWindowOffset ||
               b >= kWindowOffset + kWindowSize;
    }
};

// The parameters and switches a start-up sets, each with its start-up value (the one place that
// lists them).
struct EnhancementSettings {
    double levelL = 1.0;
    double factorK = 1.5;
    bool symbolicDisplay = true;
    bool zeroUnmodified = false;
    bool backupValid[2] = {false, false};
    bool changeBoth = true;
    bool enhanceChroma = false;
    int32_t partialMode = 0;  // 0..3 corner of the choice, kRingMode ring
    int32_t splitY = 0;
    int32_t splitX = 0;
    int32_t ringWidth = 0;
    bool loggingEnabled = true;
    bool smoothedMode = false;
    bool controlsReady = false;
    bool writeToSharedMemory = true;
};

struct EnhancementState : EnhancementSettings {
    int32_t editTarget = kIntra;
    std::array<EnhancementMatrix, 2> matrices{};
    double windowBackup[2][kWindowSize][kWindowSize] = {};  // [m][u][v]
    bool experimentMode = false;

    EnhancementState();
    ~EnhancementState();
    EnhancementState(const EnhancementState&) = delete;
    EnhancementState& operator=(const EnhancementState&) = delete;
};

// Every parameter and switch back to its start-up value (EnhancementSettings); the matrices, the
// edited matrix and the rest of the record are untouched.
void setStartupDefaults(EnhancementState& state);

// Writes code into cell (a, b) of the edited matrix and, while changeBoth is on, of the other one.
void writeEditedCell(EnhancementState& state, int a, int b, double code);

double& windowCell(EnhancementState& state, int m, int u, int v);
double windowCell(const EnhancementState& state, int m, int u, int v);

}  // namespace kova

#include "decoder/ExactMpeg2Decoder.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "decoder/Mpeg2Internals.h"

namespace kova {

const std::array<uint8_t, 64> kZigzagScan = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                             12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                             35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                             58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

namespace {

using CopyTransform = void (*)(int16_t* block, uint8_t* dest, int stride);
using AddTransform = void (*)(int last, int16_t* block, uint8_t* dest, int stride);

// The transforms libmpeg2 chose for this processor, kept before the first wrapping.
std::atomic<CopyTransform> chosenCopy{nullptr};
std::atomic<AddTransform> chosenAdd{nullptr};
std::mutex installation;

// The alternate scan in natural order (8 * v + u).
constexpr std::array<uint8_t, 64> kAlternateScan = {
    0,  8,  16, 24, 1,  9,  2,  10, 17, 25, 32, 40, 48, 56, 57, 49, 41, 33, 26, 18, 3,  11,
    4,  12, 19, 27, 34, 42, 50, 58, 35, 43, 51, 59, 20, 28, 5,  13, 6,  14, 21, 29, 36, 44,
    52, 60, 37, 45, 53, 61, 22, 30, 7,  15, 23, 31, 38, 46, 54, 62, 39, 47, 55, 63};

// A block holds each coefficient 16 times its value. The integer transform takes coefficients of
// the standard's range, -2048..2047, and is exact to a unit only while its 16-bit stages do not
// overflow: measured on libmpeg2's SSE2 transform with random blocks, up to a sum of the
// coefficients' magnitudes of 2048 (past it, samples dozens of levels off), which bounds every
// sample to +-512.
constexpr float kBlockScale = 16.0f;
// 4096 x 2304 luma samples.
constexpr std::size_t kLargestPicture = 4096u * 2304u;
constexpr float kIntegerCoefficientLimit = 2047.0f * kBlockScale;
constexpr float kIntegerSumLimit = 2048.0f * kBlockScale;

// Half the DCT basis: kBasis[8 * k + n] = C(k) / 2 cos((2n + 1) k pi / 16).
const std::array<float, 64> kBasis = [] {
    std::array<float, 64> table{};
    const double pi = std::acos(-1.0);
    for (int k = 0; k < 8; ++k)
        for (int n = 0; n < 8; ++n)
            table[std::size_t(8 * k + n)] =
                float((k == 0 ? std::sqrt(0.5) : 1.0) / 2.0 * std::cos((2 * n + 1) * k * pi / 16));
    return table;
}();

// Gains in the order libmpeg2 holds a block.
struct PositionGains {
    alignas(32) std::array<float, 64> gain{};
    bool identity = true;
};

PositionGains positionGains(const BlockGains& natural, const std::array<uint8_t, 64>& naturalAt) {
    PositionGains gains;
    for (std::size_t position = 0; position < 64; ++position) {
        float gain = natural[naturalAt[position]];
        // What no picture can show is taken as 0 rather than left to undefined conversions.
        if (!std::isfinite(gain)) gain = 0.0f;
        gains.gain[position] = std::clamp(gain, -1e6f, 1e6f);
        gains.identity = gains.identity && gains.gain[position] == 1.0f;
    }
    return gains;
}

// One frame buffer set of a sequence: three pictures, luma apart from chroma, so that a block is
// known as luma by where it is written.
struct Generation {
    int width = 0, height = 0, chromaWidth = 0, chromaHeight = 0;
    std::vector<uint8_t> luma, chroma;
    std::array<long long, 3> tags{-1, -1, -1};  // of the picture each buffer holds
    // Whether a picture to be shown was begun in the buffer since it was last handed out: libmpeg2
    // also hands out buffers no picture was decoded into (a stream of headers alone), and pictures
    // decoded from references it does not have.
    std::array<bool, 3> pictured{};
    std::array<std::optional<long long>, 3> timestamps;
    int lastReference = -1;  // the buffer of the last I or P picture begun
};

// The time stamps handed in with a packet, found again by the tag of the picture it began.
struct PacketStamps {
    uint32_t id = 0;
    std::optional<long long> timestamp, decodeTimestamp;
};

}  // namespace

struct ExactMpeg2Decoder::State {
    mpeg2dec_t* decoder = nullptr;
    const mpeg2_info_t* info = nullptr;
    WeightsForPicture weightsFor;
    std::array<uint8_t, 64> naturalAt{};
    // The weights of the picture being decoded.
    std::shared_ptr<const ExactWeights> weights;
    PositionGains intra, inter;
    // The current sequence's buffers and the one before, whose last pictures may still come out.
    std::deque<Generation> generations;
    std::deque<ExactPicture> ready;
    std::deque<PacketStamps> stamps;
    uint32_t nextStamp = 0;
    // I and P pictures decoded since the start or the last reset (at most 2 counted), and whether
    // the group of pictures being decoded is closed: its B pictures before the I refer to it alone.
    int references = 0;
    bool closedGroup = false;
    long long floatBlocks = 0, weightedBlocks = 0;

    ~State() {
        if (decoder) mpeg2_close(decoder);
    }

    bool isLuma(const uint8_t* dest) const {
        for (const Generation& generation : generations)
            if (dest >= generation.luma.data() && dest < generation.luma.data() + generation.luma.size()) return true;
        return false;
    }

    // The gains for a block written at dest; null when it is decoded as coded.
    const PositionGains* gainsFor(const uint8_t* dest, bool intraBlock) const {
        if (!weights) return nullptr;
        const PositionGains& gains = intraBlock ? intra : inter;
        if (gains.identity || (!weights->chroma && !isLuma(dest))) return nullptr;
        return &gains;
    }
};

namespace {

// The decoder decoding on this thread, if any: libmpeg2 calls the transform with no context.
thread_local ExactMpeg2Decoder::State* current = nullptr;

class Decoding {
public:
    explicit Decoding(ExactMpeg2Decoder::State* state) : previous_(current) { current = state; }
    ~Decoding() { current = previous_; }
    Decoding(const Decoding&) = delete;
    Decoding& operator=(const Decoding&) = delete;

private:
    ExactMpeg2Decoder::State* previous_;
};

// Half the DCT basis transposed: kBasisT[8 * n + k] = kBasis[8 * k + n].
const std::array<float, 64> kBasisT = [] {
    std::array<float, 64> table{};
    for (std::size_t k = 0; k < 8; ++k)
        for (std::size_t n = 0; n < 8; ++n) table[8 * n + k] = kBasis[8 * k + n];
    return table;
}();

// The block's coefficients times their gains, in the block's order, with the largest magnitude
// and the sum of the magnitudes.
struct WeightedBlock {
    alignas(16) float value[64];
    float largest = 0.0f, sum = 0.0f;
};

#if defined(__SSE2__)

void weigh(const int16_t* block, const PositionGains& gains, WeightedBlock& out) {
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    __m128 largest = _mm_setzero_ps(), sum = _mm_setzero_ps();
    for (int i = 0; i < 64; i += 8) {
        const __m128i samples = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + i));
        const __m128i low = _mm_srai_epi32(_mm_unpacklo_epi16(samples, samples), 16);
        const __m128i high = _mm_srai_epi32(_mm_unpackhi_epi16(samples, samples), 16);
        const __m128 a = _mm_mul_ps(_mm_cvtepi32_ps(low), _mm_load_ps(gains.gain.data() + i));
        const __m128 b = _mm_mul_ps(_mm_cvtepi32_ps(high), _mm_load_ps(gains.gain.data() + i + 4));
        _mm_store_ps(out.value + i, a);
        _mm_store_ps(out.value + i + 4, b);
        const __m128 absA = _mm_and_ps(a, magnitude), absB = _mm_and_ps(b, magnitude);
        largest = _mm_max_ps(largest, _mm_max_ps(absA, absB));
        sum = _mm_add_ps(sum, _mm_add_ps(absA, absB));
    }
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, largest);
    out.largest = std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
    _mm_store_ps(lanes, sum);
    out.sum = lanes[0] + lanes[1] + lanes[2] + lanes[3];
}

// Rounded to the nearest integer (ties to even), as the integer transform takes them.
void storeRounded(const WeightedBlock& weighted, int16_t* block) {
    for (int i = 0; i < 64; i += 8) {
        const __m128i a = _mm_cvtps_epi32(_mm_load_ps(weighted.value + i));
        const __m128i b = _mm_cvtps_epi32(_mm_load_ps(weighted.value + i + 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(block + i), _mm_packs_epi32(a, b));
    }
}

// samples[y][x] = sum over v, u of b(v, y) b(u, x) F(v, u), two vectors of four per row; rounded,
// added to what dest holds unless intra, and clipped to 0..255 once, at the store.
void floatTransform(const WeightedBlock& weighted, const std::array<uint8_t, 64>& naturalAt, uint8_t* dest, int stride,
                    bool intra) {
    alignas(16) float coefficients[64];
    for (std::size_t position = 0; position < 64; ++position)
        coefficients[naturalAt[position]] = weighted.value[position] * (1.0f / kBlockScale);
    __m128 rows[8][2];
    for (int v = 0; v < 8; ++v) {
        __m128 left = _mm_setzero_ps(), right = _mm_setzero_ps();
        for (int u = 0; u < 8; ++u) {
            const float c = coefficients[8 * v + u];
            if (c == 0.0f) continue;
            const __m128 factor = _mm_set1_ps(c);
            left = _mm_add_ps(left, _mm_mul_ps(factor, _mm_loadu_ps(kBasis.data() + 8 * u)));
            right = _mm_add_ps(right, _mm_mul_ps(factor, _mm_loadu_ps(kBasis.data() + 8 * u + 4)));
        }
        rows[v][0] = left;
        rows[v][1] = right;
    }
    const __m128 highest = _mm_set1_ps(32767.0f), lowest = _mm_set1_ps(-32768.0f);
    for (int y = 0; y < 8; ++y) {
        __m128 left = _mm_setzero_ps(), right = _mm_setzero_ps();
        for (int v = 0; v < 8; ++v) {
            const __m128 factor = _mm_set1_ps(kBasisT[std::size_t(8 * y + v)]);
            left = _mm_add_ps(left, _mm_mul_ps(factor, rows[v][0]));
            right = _mm_add_ps(right, _mm_mul_ps(factor, rows[v][1]));
        }
        left = _mm_min_ps(_mm_max_ps(left, lowest), highest);
        right = _mm_min_ps(_mm_max_ps(right, lowest), highest);
        __m128i row = _mm_packs_epi32(_mm_cvtps_epi32(left), _mm_cvtps_epi32(right));
        uint8_t* out = dest + std::ptrdiff_t(y) * stride;
        if (!intra) {
            const __m128i before = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(out)),
                                                     _mm_setzero_si128());
            row = _mm_adds_epi16(row, before);
        }
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(row, row));
    }
}

#else

void weigh(const int16_t* block, const PositionGains& gains, WeightedBlock& out) {
    out.largest = out.sum = 0.0f;
    for (std::size_t position = 0; position < 64; ++position) {
        out.value[position] = float(block[position]) * gains.gain[position];
        const float magnitude = std::fabs(out.value[position]);
        out.largest = std::max(out.largest, magnitude);
        out.sum += magnitude;
    }
}

void storeRounded(const WeightedBlock& weighted, int16_t* block) {
    for (std::size_t position = 0; position < 64; ++position)
        block[position] = static_cast<int16_t>(std::nearbyint(weighted.value[position]));
}

void floatTransform(const WeightedBlock& weighted, const std::array<uint8_t, 64>& naturalAt, uint8_t* dest, int stride,
                    bool intra) {
    float coefficients[64];
    for (std::size_t position = 0; position < 64; ++position)
        coefficients[naturalAt[position]] = weighted.value[position] / kBlockScale;
    float rows[64] = {};
    for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) {
            const float c = coefficients[8 * v + u];
            if (c == 0.0f) continue;
            for (int x = 0; x < 8; ++x) rows[8 * v + x] += c * kBasis[std::size_t(8 * u + x)];
        }
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            float sample = 0.0f;
            for (int v = 0; v < 8; ++v) sample += kBasisT[std::size_t(8 * y + v)] * rows[8 * v + x];
            uint8_t& out = dest[y * stride + x];
            const float value = std::nearbyint(std::clamp(sample, -32768.0f, 32767.0f)) + (intra ? 0.0f : out);
            out = static_cast<uint8_t>(std::clamp(value, 0.0f, 255.0f));
        }
}

#endif

void weightedTransform(int last, int16_t* block, uint8_t* dest, int stride, bool intra) {
    ExactMpeg2Decoder::State* state = current;
    const PositionGains* gains = state ? state->gainsFor(dest, intra) : nullptr;
    if (!gains) {
        if (intra) chosenCopy.load(std::memory_order_relaxed)(block, dest, stride);
        else chosenAdd.load(std::memory_order_relaxed)(last, block, dest, stride);
        return;
    }
    ++state->weightedBlocks;
    WeightedBlock weighted;
    weigh(block, *gains, weighted);
    if (weighted.largest <= kIntegerCoefficientLimit && weighted.sum <= kIntegerSumLimit) {
        storeRounded(weighted, block);
        if (intra) {
            chosenCopy.load(std::memory_order_relaxed)(block, dest, stride);
            return;
        }
        // libmpeg2 marks a non-intra block with only its DC coded (129) and then transforms the DC
        // alone, leaving out the last coefficient that mismatch control may have set to 1/16:
        // weighted, that one can be worth dozens of grey levels. (Position 0 is the DC whatever
        // the transform's order.)
        const bool acCoded = std::any_of(block + 1, block + 64, [](int16_t value) { return value != 0; });
        chosenAdd.load(std::memory_order_relaxed)(acCoded && last == 129 ? 64 : last, block, dest, stride);
        return;
    }
    ++state->floatBlocks;
    floatTransform(weighted, state->naturalAt, dest, stride, intra);
    // libmpeg2 expects the block cleared for the next one, as its transforms leave it.
    std::fill_n(block, 64, int16_t(0));
}

void weightedCopy(int16_t* block, uint8_t* dest, int stride) { weightedTransform(0, block, dest, stride, true); }
void weightedAdd(int last, int16_t* block, uint8_t* dest, int stride) {
    weightedTransform(last, block, dest, stride, false);
}

// Puts the wrappers in place of libmpeg2's transforms, keeping the ones it chose (set by its first
// mpeg2_init). Checked before each decoding, as anything in the process may set them again.
void install() {
    if (mpeg2_idct_copy == weightedCopy && mpeg2_idct_add == weightedAdd) return;
    const std::lock_guard lock(installation);
    if (!chosenCopy.load()) {
        chosenCopy = mpeg2_idct_copy;
        chosenAdd = mpeg2_idct_add;
    }
    mpeg2_idct_copy = weightedCopy;
    mpeg2_idct_add = weightedAdd;
}

void copyPlane(const uint8_t* from, int stride, int width, int height, std::vector<uint8_t>& to) {
    to.resize(std::size_t(width) * std::size_t(height));
    for (int row = 0; row < height; ++row)
        std::memcpy(to.data() + std::size_t(row) * std::size_t(width), from + std::size_t(row) * std::size_t(stride),
                    std::size_t(width));
}

}  // namespace

std::optional<std::array<uint8_t, 64>> mpeg2NaturalOrder() {
    {
        // mpeg2_init sets the scans up for the chosen transform, once per process.
        const std::lock_guard lock(installation);
        mpeg2_accel(MPEG2_ACCEL_DETECT);
    }
    std::array<uint8_t, 64> naturalAt{};
    std::array<bool, 64> seen{};
    for (std::size_t i = 0; i < 64; ++i) {
        const uint8_t position = mpeg2_scan_norm[i] & 63;
        if (seen[position]) return std::nullopt;
        seen[position] = true;
        naturalAt[position] = kZigzagScan[i];
    }
    for (std::size_t i = 0; i < 64; ++i)
        if (mpeg2_scan_alt[i] > 63 || naturalAt[mpeg2_scan_alt[i]] != kAlternateScan[i]) return std::nullopt;
    return naturalAt;
}

std::unique_ptr<ExactMpeg2Decoder> ExactMpeg2Decoder::create(WeightsForPicture weights) {
    auto state = std::make_unique<State>();
    {
        const std::lock_guard lock(installation);
        state->decoder = mpeg2_init();
    }
    if (!state->decoder) return nullptr;
    const std::optional<std::array<uint8_t, 64>> naturalAt = mpeg2NaturalOrder();
    if (!naturalAt) return nullptr;
    state->naturalAt = *naturalAt;
    state->info = mpeg2_info(state->decoder);
    state->weightsFor = std::move(weights);
    install();
    return std::unique_ptr<ExactMpeg2Decoder>(new ExactMpeg2Decoder(std::move(state)));
}

ExactMpeg2Decoder::ExactMpeg2Decoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
ExactMpeg2Decoder::~ExactMpeg2Decoder() = default;

long long ExactMpeg2Decoder::floatBlocks() const { return state_->floatBlocks; }
long long ExactMpeg2Decoder::weightedBlocks() const { return state_->weightedBlocks; }

void ExactMpeg2Decoder::decode(std::span<const uint8_t> bytes, std::optional<long long> timestamp,
                               std::optional<long long> decodeTimestamp) {
    if (bytes.empty()) return;
    if (timestamp || decodeTimestamp) {
        State& s = *state_;
        s.stamps.push_back({s.nextStamp++, timestamp, decodeTimestamp});
        // More than any picture can still wait for.
        if (s.stamps.size() > 64) s.stamps.pop_front();
        mpeg2_tag_picture(s.decoder, s.stamps.back().id, 0);
    }
    // libmpeg2 reads the bytes in place, without changing them.
    uint8_t* begin = const_cast<uint8_t*>(bytes.data());
    mpeg2_buffer(state_->decoder, begin, begin + bytes.size());
    run();
}

void ExactMpeg2Decoder::finish() {
    static const uint8_t end[] = {0, 0, 1, 0xB7};
    mpeg2_buffer(state_->decoder, const_cast<uint8_t*>(end), const_cast<uint8_t*>(end) + sizeof end);
    run();
}

void ExactMpeg2Decoder::reset() {
    mpeg2_reset(state_->decoder, 0);
    state_->ready.clear();
    state_->weights.reset();
    state_->stamps.clear();
    state_->references = 0;
    state_->closedGroup = false;
    for (Generation& generation : state_->generations) {
        generation.tags.fill(-1);
        generation.pictured.fill(false);
        generation.timestamps.fill(std::nullopt);
        generation.lastReference = -1;
    }
}

bool ExactMpeg2Decoder::take(ExactPicture& picture) {
    if (state_->ready.empty()) return false;
    picture = std::move(state_->ready.front());
    state_->ready.pop_front();
    return true;
}

void ExactMpeg2Decoder::run() {
    State& s = *state_;
    install();
    const Decoding decoding(&s);
    for (;;) {
        const mpeg2_state_t parsed = mpeg2_parse(s.decoder);
        if (parsed == STATE_BUFFER) return;
        if (parsed == STATE_SEQUENCE) {
            const mpeg2_sequence_t& sequence = *s.info->sequence;
            if (std::size_t(sequence.width) * sequence.height > kLargestPicture || sequence.width == 0 ||
                sequence.height == 0) {
                // Larger than any clip this decoder is for (a damaged header, say): skipped to the next
                // sequence header, rather than frames of gigabytes made.
                mpeg2_reset(s.decoder, 1);
                continue;
            }
            Generation& generation = s.generations.emplace_back();
            if (s.generations.size() > 2) s.generations.pop_front();
            generation.width = int(sequence.width);
            generation.height = int(sequence.height);
            generation.chromaWidth = int(sequence.chroma_width);
            generation.chromaHeight = int(sequence.chroma_height);
            const std::size_t lumaSize = std::size_t(sequence.width) * sequence.height;
            const std::size_t chromaSize = std::size_t(sequence.chroma_width) * sequence.chroma_height;
            // 16-byte aligned planes, as libmpeg2 wants them (sizes are multiples of 16).
            generation.luma.assign(3 * lumaSize + 16, 0);
            generation.chroma.assign(6 * chromaSize + 16, 128);
            uint8_t* luma = generation.luma.data() + (16 - reinterpret_cast<std::uintptr_t>(generation.luma.data()) % 16) % 16;
            uint8_t* chroma =
                generation.chroma.data() + (16 - reinterpret_cast<std::uintptr_t>(generation.chroma.data()) % 16) % 16;
            for (std::size_t i = 0; i < 3; ++i) {
                uint8_t* planes[3] = {luma + i * lumaSize, chroma + 2 * i * chromaSize, chroma + (2 * i + 1) * chromaSize};
                mpeg2_set_buf(s.decoder, planes, reinterpret_cast<void*>(i + 1));
            }
        } else if (parsed == STATE_GOP && s.info->gop) {
            s.closedGroup = (s.info->gop->flags & GOP_FLAG_CLOSED_GOP) != 0;
        } else if (parsed == STATE_PICTURE) {
            // The weights of the picture whose blocks come next; both fields of a frame take them.
            PictureWeighting weighting = s.weightsFor ? s.weightsFor() : PictureWeighting{};
            s.weights = std::move(weighting.weights);
            if (s.weights) {
                s.intra = positionGains(s.weights->intra, s.naturalAt);
                s.inter = positionGains(s.weights->inter, s.naturalAt);
            }
            const mpeg2_fbuf_t* buffer = s.info->current_fbuf;
            const auto slot = buffer ? reinterpret_cast<std::uintptr_t>(buffer->id) : 0;
            if (slot >= 1 && slot <= 3 && !s.generations.empty() && s.info->current_picture) {
                Generation& generation = s.generations.back();
                const mpeg2_picture_t& picture = *s.info->current_picture;
                const unsigned type = picture.flags & PIC_MASK_CODING_TYPE;
                const bool reference = type == PIC_FLAG_CODING_TYPE_I || type == PIC_FLAG_CODING_TYPE_P;
                // As FFmpeg's decoder: nothing before the first I picture, and no B picture that
                // refers to a picture before it.
                const bool shown = type == PIC_FLAG_CODING_TYPE_I || type == PIC_FLAG_CODING_TYPE_D || (type == PIC_FLAG_CODING_TYPE_P && s.references > 0) ||
                             (type == PIC_FLAG_CODING_TYPE_B && (s.references > 1 || (s.references == 1 && s.closedGroup)));
                if (type == PIC_FLAG_CODING_TYPE_I || (reference && shown)) s.references = std::min(s.references + 1, 2);
                PacketStamps stamp;
                if (picture.flags & PIC_FLAG_TAGS) {
                    const auto found = std::find_if(s.stamps.begin(), s.stamps.end(),
                                                    [&](const PacketStamps& p) { return p.id == picture.tag; });
                    if (found != s.stamps.end()) stamp = *found;
                }
                const std::size_t index = slot - 1;
                generation.tags[index] = weighting.tag;
                generation.pictured[index] = shown;
                generation.timestamps[index] = stamp.timestamp;
                if (reference) {
                    // The I or P picture before this one is shown as this one is decoded.
                    const int previous = generation.lastReference;
                    if (previous >= 0 && std::size_t(previous) != index && !generation.timestamps[std::size_t(previous)])
                        generation.timestamps[std::size_t(previous)] = stamp.decodeTimestamp;
                    generation.lastReference = int(index);
                }
            }
        } else if ((parsed == STATE_SLICE || parsed == STATE_END || parsed == STATE_INVALID_END) &&
                   s.info->display_fbuf && s.info->sequence && !s.generations.empty()) {
            const mpeg2_sequence_t& sequence = *s.info->sequence;
            Generation& generation = s.generations.back();
            // 4:2:0 only, and pictures of the buffers this sequence was given.
            const auto slot = reinterpret_cast<std::uintptr_t>(s.info->display_fbuf->id);
            if (slot < 1 || slot > 3 || !generation.pictured[slot - 1] || int(sequence.width) != generation.width ||
                int(sequence.height) != generation.height || 2 * generation.chromaWidth != generation.width ||
                2 * generation.chromaHeight != generation.height)
                continue;
            ExactPicture& picture = s.ready.emplace_back();
            picture.width = int(sequence.picture_width);
            picture.height = int(sequence.picture_height);
            picture.width = std::clamp(picture.width, 1, generation.width);
            picture.height = std::clamp(picture.height, 1, generation.height);
            const int chromaWidth = (picture.width + 1) / 2, chromaHeight = (picture.height + 1) / 2;
            const mpeg2_fbuf_t& buffer = *s.info->display_fbuf;
            copyPlane(buffer.buf[0], generation.width, picture.width, picture.height, picture.y);
            copyPlane(buffer.buf[1], generation.chromaWidth, chromaWidth, chromaHeight, picture.cb);
            copyPlane(buffer.buf[2], generation.chromaWidth, chromaWidth, chromaHeight, picture.cr);
            picture.tag = generation.tags[slot - 1];
            picture.timestamp = generation.timestamps[slot - 1];
            generation.pictured[slot - 1] = false;
            if (const mpeg2_picture_t* shown = s.info->display_picture) {
                static const char kTypes[] = "?IPBD???";
                picture.type = kTypes[shown->flags & PIC_MASK_CODING_TYPE];
                picture.progressive = (shown->flags & PIC_FLAG_PROGRESSIVE_FRAME) != 0;
                picture.topFieldFirst = (shown->flags & PIC_FLAG_TOP_FIELD_FIRST) != 0;
                picture.fields = int(std::clamp(shown->nb_fields, 1u, 6u));
            }
        }
    }
}

}  // namespace kova

#include "ExactReference.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
}

#include "decoder/ExactMpeg2Decoder.h"
#include "decoder/Mpeg2Internals.h"

namespace kova::test {

namespace {

const double kPi = std::acos(-1.0);

// What the replaced entry points need: one decode at a time.
struct Weighting {
    const ReferenceWeights* weights = nullptr;
    std::array<uint8_t, 64> naturalAt{};  // natural index of the coefficient at each block position
    std::vector<std::pair<const uint8_t*, std::size_t>> lumaPlanes;  // where luma blocks are written
};
Weighting current;

bool isLuma(const uint8_t* dest) {
    return std::any_of(current.lumaPlanes.begin(), current.lumaPlanes.end(),
                       [dest](const auto& plane) { return dest >= plane.first && dest < plane.first + plane.second; });
}

// f(x, y) = sum over u, v of C(u) C(v) / 4 F(v, u) cos((2x + 1) u pi / 16) cos((2y + 1) v pi / 16).
void inverseDct(const double* coefficients, double* samples) {
    static const auto basis = [] {
        std::array<double, 64> table{};
        for (int k = 0; k < 8; ++k)
            for (int n = 0; n < 8; ++n)
                table[std::size_t(8 * k + n)] = (k == 0 ? std::sqrt(0.5) : 1.0) / 2.0 * std::cos((2 * n + 1) * k * kPi / 16);
        return table;
    }();
    double rows[64];
    for (int v = 0; v < 8; ++v)
        for (int x = 0; x < 8; ++x) {
            double sum = 0.0;
            for (int u = 0; u < 8; ++u) sum += basis[std::size_t(8 * u + x)] * coefficients[8 * v + u];
            rows[8 * v + x] = sum;
        }
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            double sum = 0.0;
            for (int v = 0; v < 8; ++v) sum += basis[std::size_t(8 * v + y)] * rows[8 * v + x];
            samples[8 * y + x] = sum;
        }
}

void weightedTransform(int16_t* block, uint8_t* dest, int stride, bool intra) {
    const ReferenceWeights* weights = current.weights;
    const bool weighted = weights && (weights->chroma || isLuma(dest));
    const BlockGains* gains = weighted ? (intra ? &weights->intra : &weights->inter) : nullptr;
    double coefficients[64];
    for (std::size_t position = 0; position < 64; ++position) {
        const std::size_t natural = current.naturalAt[position];
        // libmpeg2 keeps coefficients 16 times their value.
        coefficients[natural] = block[position] / 16.0 * (gains ? (*gains)[natural] : 1.0);
        if (weights && weights->integerCoefficients) coefficients[natural] = std::round(coefficients[natural]);
    }
    double samples[64];
    inverseDct(coefficients, samples);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            uint8_t& out = dest[y * stride + x];
            const long value = std::lround(samples[8 * y + x]) + (intra ? 0 : out);
            out = static_cast<uint8_t>(std::clamp(value, 0L, 255L));
        }
    // libmpeg2 expects the block cleared for the next one.
    std::fill_n(block, 64, int16_t(0));
}

void exactCopy(int16_t* block, uint8_t* dest, int stride) { weightedTransform(block, dest, stride, true); }
void exactAdd(int, int16_t* block, uint8_t* dest, int stride) { weightedTransform(block, dest, stride, false); }

struct Decoder {
    mpeg2dec_t* decoder = mpeg2_init();
    ~Decoder() {
        if (decoder) mpeg2_close(decoder);
    }
};

struct Demuxer {
    AVFormatContext* format = nullptr;
    ~Demuxer() { avformat_close_input(&format); }
};

// The picture in a frame buffer, cut to its visible size.
player::VideoFrame visibleFrame(const mpeg2_sequence_t& sequence, const mpeg2_fbuf_t& buffer) {
    player::VideoFrame frame;
    const int width = int(sequence.picture_width), height = int(sequence.picture_height);
    frame.y.resize(width, height);
    frame.cb.resize((width + 1) / 2, (height + 1) / 2);
    frame.cr.resize((width + 1) / 2, (height + 1) / 2);
    const int strides[3] = {int(sequence.width), int(sequence.chroma_width), int(sequence.chroma_width)};
    Plane* planes[3] = {&frame.y, &frame.cb, &frame.cr};
    for (int p = 0; p < 3; ++p)
        for (int row = 0; row < planes[p]->height; ++row)
            std::memcpy(planes[p]->samples.data() + std::size_t(row) * planes[p]->width,
                        buffer.buf[p] + std::size_t(row) * strides[p], std::size_t(planes[p]->width));
    return frame;
}

}  // namespace

std::vector<player::VideoFrame> exactReferenceFrames(const std::string& path, const ReferenceWeights* weights) {
    std::vector<player::VideoFrame> frames;
    Demuxer demuxer;
    if (avformat_open_input(&demuxer.format, ("file:" + path).c_str(), nullptr, nullptr) < 0 ||
        avformat_find_stream_info(demuxer.format, nullptr) < 0)
        return frames;
    const int stream = av_find_best_stream(demuxer.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream < 0) return frames;

    Decoder decoder;
    if (!decoder.decoder) return frames;
    // Set up by mpeg2_init: its scan, permuted for its own transform, tells where each natural
    // coefficient lies in a block.
    for (std::size_t i = 0; i < 64; ++i) current.naturalAt[mpeg2_scan_norm[i]] = kZigzagScan[i];
    current.weights = weights;
    current.lumaPlanes.clear();
    // The entry points are the process's: given back as they were (the player's decoder may have
    // wrapped them) once the clip is decoded.
    const auto savedCopy = mpeg2_idct_copy;
    const auto savedAdd = mpeg2_idct_add;
    mpeg2_idct_copy = exactCopy;
    mpeg2_idct_add = exactAdd;
    const mpeg2_info_t* info = mpeg2_info(decoder.decoder);
    std::vector<std::vector<uint8_t>> buffers;

    // Every state until libmpeg2 wants more bytes.
    const auto drain = [&] {
        for (;;) {
            const mpeg2_state_t state = mpeg2_parse(decoder.decoder);
            if (state == STATE_BUFFER) return;
            if (state == STATE_SEQUENCE) {
                // Frame buffers of our own, so that a luma block is known by where it is written.
                const mpeg2_sequence_t& sequence = *info->sequence;
                for (int i = 0; i < 3; ++i) {
                    uint8_t* planes[3];
                    const std::size_t sizes[3] = {std::size_t(sequence.width) * sequence.height,
                                                  std::size_t(sequence.chroma_width) * sequence.chroma_height,
                                                  std::size_t(sequence.chroma_width) * sequence.chroma_height};
                    for (int p = 0; p < 3; ++p) {
                        // libmpeg2 wants them 16-byte aligned.
                        std::vector<uint8_t>& bytes = buffers.emplace_back(sizes[p] + 15);
                        const auto address = reinterpret_cast<std::uintptr_t>(bytes.data());
                        planes[p] = bytes.data() + ((16 - address % 16) % 16);
                    }
                    current.lumaPlanes.emplace_back(planes[0], sizes[0]);
                    mpeg2_set_buf(decoder.decoder, planes, nullptr);
                }
            }
            if ((state == STATE_SLICE || state == STATE_END || state == STATE_INVALID_END) && info->display_fbuf)
                frames.push_back(visibleFrame(*info->sequence, *info->display_fbuf));
        }
    };
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(demuxer.format, packet) >= 0) {
        if (packet->stream_index == stream) {
            mpeg2_buffer(decoder.decoder, packet->data, packet->data + packet->size);
            drain();
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    // The end of the sequence hands out the last picture.
    uint8_t end[] = {0, 0, 1, 0xB7};
    mpeg2_buffer(decoder.decoder, end, end + sizeof end);
    drain();
    current.weights = nullptr;
    mpeg2_idct_copy = savedCopy;
    mpeg2_idct_add = savedAdd;
    return frames;
}

}  // namespace kova::test

#include "frame_kernels.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace kelvarin {
namespace {

static_assert(std::endian::native == std::endian::little, "samples are handled as little-endian words");

uint16_t load16(const uint8_t* at) {
    uint16_t value;
    std::memcpy(&value, at, 2);
    return value;
}
uint16_t swapped(uint16_t value) { return static_cast<uint16_t>(value >> 8 | value << 8); }
uint16_t bigEndianAt(const uint8_t* source, size_t sample) { return swapped(load16(source + 2 * sample)); }
// min(a + b, 65535) in 16 bits, a form the compiler turns into a saturating vector add.
uint16_t cappedSum(uint16_t a, uint16_t b) {
    const uint16_t sum = static_cast<uint16_t>(a + b);
    return sum < a ? uint16_t{65535} : sum;
}

// Results go through a local block that is stored once all of its inputs were read: at -O2 the
// compiler vectorises a loop of fixed length over a local array, and a kernel may run in place as
// long as no result lands beyond the inputs of the results after it.
constexpr size_t blockLength = 64;
constexpr size_t shortBlockLength = 16;  // the rest of a row, before the last few results

template <size_t length, typename Result, typename Produce>
size_t produceBlocks(uint8_t* out, size_t from, size_t count, Produce produce) {
    Result block[length];
    size_t i = from;
    for (; i + length <= count; i += length) {
        for (size_t j = 0; j < length; ++j) block[j] = produce(i + j);
        std::memcpy(out + i * sizeof(Result), block, sizeof block);
    }
    return i;
}

template <typename Result, typename Produce>
void produceBlockwise(uint8_t* out, size_t count, Produce produce) {
    size_t i = produceBlocks<blockLength, Result>(out, 0, count, produce);
    i = produceBlocks<shortBlockLength, Result>(out, i, count, produce);
    for (; i < count; ++i) {
        const Result result = produce(i);
        std::memcpy(out + i * sizeof(Result), &result, sizeof result);
    }
}

}  // namespace

void cropInPlace(uint8_t* buffer, size_t rawOffset, int32_t rawWidth, int32_t bytesPerSample, CropRectangle crop) {
    const size_t rawStride = paddedRowBytes(static_cast<size_t>(rawWidth), static_cast<size_t>(bytesPerSample));
    const size_t rowBytes = static_cast<size_t>(crop.width) * static_cast<size_t>(bytesPerSample);
    const size_t stride = paddedRowBytes(static_cast<size_t>(crop.width), static_cast<size_t>(bytesPerSample));
    const uint8_t* source = buffer + rawOffset + static_cast<size_t>(crop.top) * rawStride +
                            static_cast<size_t>(crop.left) * static_cast<size_t>(bytesPerSample);
    for (int32_t row = 0; row < crop.height; ++row) {
        uint8_t* target = buffer + static_cast<size_t>(row) * stride;
        // The target never lies after its source, and never reaches a later row's source.
        if (target != source) std::memmove(target, source, rowBytes);
        std::memset(target + rowBytes, 0, stride - rowBytes);
        source += rawStride;
    }
}

// Two bytes per lookup: a table of every byte pair's mapped pair, kept while the curve stays the
// same (the frame path runs on one thread, as the interleave scratch buffer does). Worth its
// 64 Ki entries only on frames of at least as many bytes.
struct PairCurve {
    bool built = false;
    bool identity = false;
    uint8_t curve[256];
    uint16_t pairs[65536];
};
constexpr size_t pairCurveMinimumBytes = 65536;

const PairCurve& pairCurveFor(const uint8_t curve[256]) {
    static PairCurve table;
    if (!table.built || std::memcmp(table.curve, curve, sizeof table.curve) != 0) {
        std::memcpy(table.curve, curve, sizeof table.curve);
        table.identity = true;
        for (unsigned value = 0; value < 256; ++value) table.identity = table.identity && curve[value] == value;
        for (unsigned high = 0; high < 256; ++high) {
            const uint16_t mappedHigh = static_cast<uint16_t>(curve[high] << 8);
            for (unsigned low = 0; low < 256; ++low)
                table.pairs[high * 256 + low] = static_cast<uint16_t>(mappedHigh | curve[low]);
        }
        table.built = true;
    }
    return table;
}

void applyToneCurve(uint8_t* bytes, size_t count, const uint8_t curve[256]) {
    size_t i = 0;
    if (count >= pairCurveMinimumBytes) {
        const PairCurve& table = pairCurveFor(curve);
        if (table.identity) return;  // the curve at its defaults maps every byte to itself
        const uint16_t* pairs = table.pairs;
        for (; i + 8 <= count; i += 8) {
            uint64_t word;
            std::memcpy(&word, bytes + i, 8);
            const uint64_t mapped = uint64_t{pairs[word & 0xFFFF]} | uint64_t{pairs[word >> 16 & 0xFFFF]} << 16 |
                                    uint64_t{pairs[word >> 32 & 0xFFFF]} << 32 | uint64_t{pairs[word >> 48]} << 48;
            std::memcpy(bytes + i, &mapped, 8);
        }
    }
    for (; i < count; ++i) bytes[i] = curve[bytes[i]];
}

void binInPlace8(uint8_t* image, int32_t width, int32_t height) {
    const size_t w = static_cast<size_t>(width);
    uint8_t* out = image;
    for (int32_t row = 0; row + 1 < height; row += 2) {
        const uint8_t* upper = image + static_cast<size_t>(row) * w;
        const uint8_t* lower = upper + w;
        produceBlockwise<uint8_t>(out, w / 2, [=](size_t i) {
            const uint16_t sum =
                static_cast<uint16_t>(upper[2 * i] + upper[2 * i + 1] + lower[2 * i] + lower[2 * i + 1]);
            return static_cast<uint8_t>(std::min(sum, uint16_t{255}));
        });
        out += w / 2;
    }
}

void binInPlace16(uint8_t* image, int32_t width, int32_t height) {
    const size_t w = static_cast<size_t>(width);
    uint8_t* out = image;
    for (int32_t row = 0; row + 1 < height; row += 2) {
        const uint8_t* upper = image + static_cast<size_t>(row) * w * 2;
        const uint8_t* lower = upper + w * 2;
        // Capped at every step: the sum of non-negative terms stays capped once it reached the cap.
        produceBlockwise<uint16_t>(out, w / 2, [=](size_t i) {
            return cappedSum(cappedSum(load16(upper + 4 * i), load16(upper + 4 * i + 2)),
                             cappedSum(load16(lower + 4 * i), load16(lower + 4 * i + 2)));
        });
        out += 2 * (w / 2);
    }
}

void correctRowNoise(uint8_t* rows, int32_t rowCount, uint8_t threshold) {
    constexpr int32_t leftReference = 14;     // bytes 0..13
    constexpr int32_t rightReference = 1305;  // bytes 1305..1310
    for (int32_t r = 0; r < rowCount; ++r) {
        uint8_t* row = rows + static_cast<size_t>(r) * rowNoiseRowBytes;
        int32_t sum = 0;
        for (int32_t i = 0; i < leftReference; ++i) sum += row[i];
        for (int32_t i = rightReference; i < rowNoiseRowBytes - 1; ++i) sum += row[i];
        // byte - (mean - 10) in byte lanes: a saturating subtract floors it at 0; a saturating add
        // (mean below 10) caps it at 255, which every threshold then saturates to 255 anyway.
        const int32_t offset = sum / 20 - 10;
        uint8_t* image = row + leftReference;
        const size_t count = rowNoiseRowBytes - leftReference;
        const auto saturate = [=](uint8_t v) { return v > threshold ? uint8_t{255} : v; };
        if (offset >= 0) {
            const uint8_t down = static_cast<uint8_t>(offset);
            produceBlockwise<uint8_t>(image, count, [=](size_t i) {
                return saturate(image[i] > down ? static_cast<uint8_t>(image[i] - down) : uint8_t{0});
            });
        } else {
            const uint8_t up = static_cast<uint8_t>(-offset);
            produceBlockwise<uint8_t>(image, count, [=](size_t i) {
                const uint8_t v = static_cast<uint8_t>(image[i] + up);
                return saturate(v < up ? uint8_t{255} : v);
            });
        }
    }
}

void rewritePairs(uint8_t* bytes, size_t pairCount) {
    // As a little-endian word: the high byte moves down, its low nibble goes to the top.
    produceBlockwise<uint16_t>(bytes, pairCount, [=](size_t i) {
        const uint16_t high = load16(bytes + 2 * i) >> 8;
        return static_cast<uint16_t>(high | high << 12);
    });
}

void swapSamples(uint8_t* out, const uint8_t* transfer, size_t skip, size_t count) {
    // Result i never lies after its sample skip + i: in place is safe block by block.
    const uint8_t* source = transfer + 2 * skip;
    produceBlockwise<uint16_t>(out, count, [=](size_t i) { return swapped(load16(source + 2 * i)); });
}

void sumSamplePairs(uint8_t* out, const uint8_t* transfer, size_t skip, size_t count) {
    const uint8_t* source = transfer + 2 * skip;
    produceBlockwise<uint16_t>(
        out, count, [=](size_t i) { return cappedSum(bigEndianAt(source, 2 * i), bigEndianAt(source, 2 * i + 1)); });
}

void averageSamplePairs(uint8_t* out, const uint8_t* transfer, size_t skip, size_t count) {
    const uint8_t* source = transfer + 2 * skip;
    // floor((a + b) / 2) without the 17th bit: the shared bits plus half the differing ones.
    produceBlockwise<uint16_t>(out, count, [=](size_t i) {
        const uint16_t a = bigEndianAt(source, 2 * i), b = bigEndianAt(source, 2 * i + 1);
        return static_cast<uint16_t>((a & b) + ((a ^ b) >> 1));
    });
}

void interleaveLines(uint8_t* out, const uint8_t* transfer, size_t skip, int32_t width, int32_t height) {
    const size_t w = static_cast<size_t>(width);
    const size_t half = static_cast<size_t>(height / 2);
    for (size_t k = 0; k < half; ++k) {
        swapSamples(out + 2 * w * (2 * k), transfer, skip + k * w, w);
        swapSamples(out + 2 * w * (2 * k + 1), transfer, skip + (half + k) * w, w);
    }
}

void convertDepth(const uint8_t* source, size_t sourceStride, int32_t sourceBits, uint8_t* target, size_t targetStride,
                  int32_t targetBits, int32_t width, int32_t height) {
    const size_t w = static_cast<size_t>(width);
    for (int32_t row = 0; row < height; ++row) {
        const uint8_t* in = source + static_cast<size_t>(row) * sourceStride;
        uint8_t* out = target + static_cast<size_t>(row) * targetStride;
        if (sourceBits == 16 && targetBits == 8) {
            produceBlockwise<uint8_t>(out, w, [=](size_t i) { return static_cast<uint8_t>(load16(in + 2 * i) >> 8); });
        } else if (sourceBits == 8 && targetBits == 16) {
            produceBlockwise<uint16_t>(out, w, [=](size_t i) { return static_cast<uint16_t>(in[i] << 8); });
        } else if (out != in) {
            std::memcpy(out, in, w * static_cast<size_t>(sourceBits / 8));
        }
    }
}

namespace {

// The source index of each target index, as OpenCV computes it from the scale.
size_t nearestSource(int32_t target, int32_t sourceSize, int32_t targetSize) {
    const double inverseScale = 1.0 / (static_cast<double>(targetSize) / sourceSize);
    const int32_t index = static_cast<int32_t>(std::floor(target * inverseScale));
    return static_cast<size_t>(std::min(index, sourceSize - 1));
}

// The offsets come as a plain pointer and count: byte stores may alias a vector's own fields.
template <size_t pixelBytes>
void copyPixels(const uint8_t* source, uint8_t* target, const size_t* offsets, size_t count) {
    for (size_t x = 0; x < count; ++x) std::memcpy(target + x * pixelBytes, source + offsets[x], pixelBytes);
}

}  // namespace

void scaleNearest(ImageRows source, ImageRows target, size_t pixelBytes, std::vector<size_t>& offsets) {
    offsets.resize(static_cast<size_t>(target.width));
    for (int32_t x = 0; x < target.width; ++x)
        offsets[static_cast<size_t>(x)] = nearestSource(x, source.width, target.width) * pixelBytes;
    const size_t* columns = offsets.data();
    const size_t count = offsets.size();
    for (int32_t y = 0; y < target.height; ++y) {
        const uint8_t* in = source.data + nearestSource(y, source.height, target.height) * source.stride;
        uint8_t* out = target.data + static_cast<size_t>(y) * target.stride;
        switch (pixelBytes) {
            case 1:
                copyPixels<1>(in, out, columns, count);
                break;
            case 2:
                copyPixels<2>(in, out, columns, count);
                break;
            case 3:
                copyPixels<3>(in, out, columns, count);
                break;
            case 6:
                copyPixels<6>(in, out, columns, count);
                break;
            default:
                for (size_t x = 0; x < count; ++x) std::memcpy(out + x * pixelBytes, in + columns[x], pixelBytes);
        }
    }
}

}  // namespace kelvarin

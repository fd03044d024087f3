#include "frame_kernels.h"

#include <algorithm>
#include <bit>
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
uint32_t bigEndianAt(const uint8_t* source, size_t sample) { return swapped(load16(source + 2 * sample)); }

// Results go through a local block that is stored once all of its inputs were read: at -O2 the
// compiler vectorises a loop of fixed length over a local array, and a kernel may run in place as
// long as no result lands beyond the inputs of the results after it.
constexpr size_t blockLength = 64;

template <typename Result, typename Produce>
void produceBlockwise(uint8_t* out, size_t count, Produce produce) {
    Result block[blockLength];
    size_t i = 0;
    for (; i + blockLength <= count; i += blockLength) {
        for (size_t j = 0; j < blockLength; ++j) block[j] = produce(i + j);
        std::memcpy(out + i * sizeof(Result), block, sizeof block);
    }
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

void applyToneCurve(uint8_t* bytes, size_t count, const uint8_t curve[256]) {
    // A local copy of the curve cannot alias the image, so eight lookups share one load and store.
    uint8_t table[256];
    std::memcpy(table, curve, sizeof table);
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        uint64_t mapped = 0;
        for (unsigned k = 0; k < 8; ++k) mapped |= uint64_t{table[word >> (8 * k) & 0xFF]} << (8 * k);
        std::memcpy(bytes + i, &mapped, 8);
    }
    for (; i < count; ++i) bytes[i] = table[bytes[i]];
}

void binInPlace8(uint8_t* image, int32_t width, int32_t height) {
    const size_t w = static_cast<size_t>(width);
    uint8_t* out = image;
    for (int32_t row = 0; row + 1 < height; row += 2) {
        const uint8_t* upper = image + static_cast<size_t>(row) * w;
        const uint8_t* lower = upper + w;
        produceBlockwise<uint8_t>(out, w / 2, [=](size_t i) {
            const unsigned sum = upper[2 * i] + upper[2 * i + 1] + lower[2 * i] + lower[2 * i + 1];
            return static_cast<uint8_t>(std::min(sum, 255u));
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
        produceBlockwise<uint16_t>(out, w / 2, [=](size_t i) {
            const uint32_t sum = uint32_t{load16(upper + 4 * i)} + load16(upper + 4 * i + 2) + load16(lower + 4 * i) +
                                 load16(lower + 4 * i + 2);
            return static_cast<uint16_t>(std::min(sum, 65535u));
        });
        out += 2 * (w / 2);
    }
}

void correctRowNoise(uint8_t* rows, int32_t rowCount, uint8_t threshold) {
    constexpr int32_t leftReference = 14;     // bytes 0..13
    constexpr int32_t rightReference = 1305;  // bytes 1305..1310
    const int16_t limit = threshold;
    for (int32_t r = 0; r < rowCount; ++r) {
        uint8_t* row = rows + static_cast<size_t>(r) * rowNoiseRowBytes;
        int32_t sum = 0;
        for (int32_t i = 0; i < leftReference; ++i) sum += row[i];
        for (int32_t i = rightReference; i < rowNoiseRowBytes - 1; ++i) sum += row[i];
        // byte - mean + 10 lies in -245..265: 16-bit lanes hold it.
        const int16_t offset = static_cast<int16_t>(sum / 20 - 10);
        uint8_t* image = row + leftReference;
        produceBlockwise<uint8_t>(image, rowNoiseRowBytes - leftReference, [=](size_t i) {
            const int16_t v = static_cast<int16_t>(image[i] - offset);
            const int16_t floored = v < 0 ? int16_t{0} : v;
            return static_cast<uint8_t>(floored > limit ? 255 : floored);
        });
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
    produceBlockwise<uint16_t>(out, count, [=](size_t i) {
        const uint32_t sum = bigEndianAt(source, 2 * i) + bigEndianAt(source, 2 * i + 1);
        return static_cast<uint16_t>(std::min(sum, 65535u));
    });
}

void averageSamplePairs(uint8_t* out, const uint8_t* transfer, size_t skip, size_t count) {
    const uint8_t* source = transfer + 2 * skip;
    produceBlockwise<uint16_t>(out, count, [=](size_t i) {
        return static_cast<uint16_t>((bigEndianAt(source, 2 * i) + bigEndianAt(source, 2 * i + 1)) / 2);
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

}  // namespace kelvarin

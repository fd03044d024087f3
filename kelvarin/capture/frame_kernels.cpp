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
void store16(uint8_t* at, uint16_t value) { std::memcpy(at, &value, 2); }
uint32_t bigEndianAt(const uint8_t* transfer, size_t sample) {
    return __builtin_bswap16(load16(transfer + 2 * sample));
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
    for (size_t i = 0; i < count; ++i) bytes[i] = curve[bytes[i]];
}

void binInPlace8(uint8_t* image, int32_t width, int32_t height) {
    const size_t w = static_cast<size_t>(width);
    uint8_t* out = image;
    for (int32_t row = 0; row + 1 < height; row += 2) {
        const uint8_t* upper = image + static_cast<size_t>(row) * w;
        const uint8_t* lower = upper + w;
        for (size_t column = 0; column + 1 < w; column += 2) {
            const unsigned sum = upper[column] + upper[column + 1] + lower[column] + lower[column + 1];
            *out++ = static_cast<uint8_t>(std::min(sum, 255u));
        }
    }
}

void binInPlace16(uint8_t* image, int32_t width, int32_t height) {
    const size_t rowBytes = static_cast<size_t>(width) * 2;
    uint8_t* out = image;
    for (int32_t row = 0; row + 1 < height; row += 2) {
        const uint8_t* upper = image + static_cast<size_t>(row) * rowBytes;
        const uint8_t* lower = upper + rowBytes;
        for (size_t column = 0; column + 1 < static_cast<size_t>(width); column += 2) {
            const uint32_t sum = uint32_t{load16(upper + 2 * column)} + load16(upper + 2 * column + 2) +
                                 load16(lower + 2 * column) + load16(lower + 2 * column + 2);
            store16(out, static_cast<uint16_t>(std::min(sum, 65535u)));
            out += 2;
        }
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
        const int32_t mean = sum / 20;
        for (int32_t i = leftReference; i < rowNoiseRowBytes; ++i) {
            const int32_t v = static_cast<int16_t>(row[i] - mean + 10);
            row[i] = v > threshold ? 255 : v < 0 ? 0 : static_cast<uint8_t>(v);
        }
    }
}

void rewritePairs(uint8_t* bytes, size_t pairCount) {
    for (size_t i = 0; i < pairCount; ++i) {
        const uint8_t high = bytes[2 * i + 1];
        bytes[2 * i] = high;
        bytes[2 * i + 1] = static_cast<uint8_t>(high << 4);
    }
}

void swapSamples(uint8_t* out, const uint8_t* transfer, size_t skip, size_t count) {
    const uint8_t* source = transfer + 2 * skip;
    if (out == source) {
        for (size_t i = 0; i < count; ++i) store16(out + 2 * i, __builtin_bswap16(load16(out + 2 * i)));
        return;
    }
    // Forward: sample i is written before any later source sample is read, and i <= skip + i.
    for (size_t i = 0; i < count; ++i) store16(out + 2 * i, __builtin_bswap16(load16(source + 2 * i)));
}

void sumSamplePairs(uint8_t* out, const uint8_t* transfer, size_t skip, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const uint32_t sum = bigEndianAt(transfer, skip + 2 * i) + bigEndianAt(transfer, skip + 2 * i + 1);
        store16(out + 2 * i, static_cast<uint16_t>(std::min(sum, 65535u)));
    }
}

void averageSamplePairs(uint8_t* out, const uint8_t* transfer, size_t skip, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const uint32_t sum = bigEndianAt(transfer, skip + 2 * i) + bigEndianAt(transfer, skip + 2 * i + 1);
        store16(out + 2 * i, static_cast<uint16_t>(sum / 2));
    }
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
            for (size_t i = 0; i < w; ++i) out[i] = in[2 * i + 1];
        } else if (sourceBits == 8 && targetBits == 16) {
            for (size_t i = 0; i < w; ++i) store16(out + 2 * i, static_cast<uint16_t>(in[i] << 8));
        } else if (out != in) {
            std::memcpy(out, in, w * static_cast<size_t>(sourceBits / 8));
        }
    }
}

}  // namespace kelvarin

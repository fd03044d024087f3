// The per-frame kernels, with every kernel variant this CPU runs forced in turn, against small
// models of the frame rules written here (so each variant matches the plain loops byte for byte):
// saturating data, negative row-noise offsets, odd tails and every start alignment. Nearest-
// neighbour scaling is checked against OpenCV's INTER_NEAREST itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "capture/frame_kernels.h"
#include "capture/kernel_variants.h"

namespace kelvarin {

void PrintTo(KernelVariant variant, std::ostream* out) { *out << kernelVariantName(variant); }

namespace {

// Bytes that reach the limits often: runs of 0x00 and 0xFF and values beside them, between noise.
std::vector<uint8_t> craftedBytes(size_t count, uint32_t seed) {
    static constexpr uint8_t edges[] = {0x00, 0xFF, 0xFE, 0x01, 0x7F, 0x80, 0xF0, 0x0F};
    std::vector<uint8_t> bytes(count);
    uint32_t x = seed * 2654435761u + 12345;
    for (uint8_t& b : bytes) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        b = (x & 3) == 0 ? static_cast<uint8_t>(x >> 24) : edges[(x >> 8) % 8];
    }
    return bytes;
}

uint16_t bigEndian(const std::vector<uint8_t>& bytes, size_t sample) {
    return static_cast<uint16_t>(bytes[2 * sample] << 8 | bytes[2 * sample + 1]);
}
uint16_t littleEndian(const uint8_t* bytes, size_t sample) {
    return static_cast<uint16_t>(bytes[2 * sample] | bytes[2 * sample + 1] << 8);
}

// Counts around the vector widths (8, 16, 32, 64 results) and a few long ones.
// 23 to 25 and 360 (JOSKA's width) also take the SSE2 pair kernels' first, middle and last blocks.
constexpr size_t counts[] = {0, 1, 7, 8, 9, 15, 16, 17, 23, 24, 25, 31, 32, 33, 47, 63, 64, 65, 100, 255, 360, 1000};
constexpr size_t alignments = 32;

class FrameKernelVariantTest : public ::testing::TestWithParam<KernelVariant> {
protected:
    void SetUp() override {
        before = activeKernelVariant();
        ASSERT_TRUE(forceKernelVariant(GetParam()));
    }
    void TearDown() override { forceKernelVariant(before); }

private:
    KernelVariant before = KernelVariant::scalar;
};

// A buffer whose data starts `alignment` bytes into its storage.
struct Shifted {
    std::vector<uint8_t> storage;
    size_t alignment;
    Shifted(const std::vector<uint8_t>& bytes, size_t at) : storage(at + bytes.size() + 64, 0xA5), alignment(at) {
        std::copy(bytes.begin(), bytes.end(), storage.begin() + static_cast<std::ptrdiff_t>(at));
    }
    uint8_t* data() { return storage.data() + alignment; }
    std::vector<uint8_t> first(size_t n) const {
        return {storage.begin() + static_cast<std::ptrdiff_t>(alignment),
                storage.begin() + static_cast<std::ptrdiff_t>(alignment + n)};
    }
    // The guard bytes after the first n stay untouched.
    bool guardIntact(size_t n) const {
        return std::all_of(storage.begin() + static_cast<std::ptrdiff_t>(alignment + n), storage.end(),
                           [](uint8_t b) { return b == 0xA5; });
    }
};

std::vector<uint8_t> littleEndianBytes(const std::vector<uint16_t>& samples) {
    std::vector<uint8_t> bytes;
    for (uint16_t s : samples) bytes.insert(bytes.end(), {static_cast<uint8_t>(s), static_cast<uint8_t>(s >> 8)});
    return bytes;
}

TEST_P(FrameKernelVariantTest, RegisterBlockRulesInPlaceAtEveryAlignment) {
    enum Rule { swap, sum, average };
    for (const Rule rule : {swap, sum, average})
        for (const size_t count : counts)
            for (const size_t skip : {size_t{0}, size_t{3}})
                for (size_t at = 0; at < alignments; ++at) {
                    const size_t perResult = rule == swap ? 1 : 2;
                    const std::vector<uint8_t> transfer = craftedBytes(2 * (skip + perResult * count), 11 + at);
                    std::vector<uint16_t> model(count);
                    for (size_t i = 0; i < count; ++i) {
                        const uint32_t a = bigEndian(transfer, skip + perResult * i);
                        const uint32_t b = rule == swap ? 0 : bigEndian(transfer, skip + 2 * i + 1);
                        model[i] = static_cast<uint16_t>(rule == swap  ? a
                                                         : rule == sum ? std::min<uint32_t>(a + b, 65535)
                                                                       : (a + b) / 2);
                    }
                    Shifted buffer(transfer, at);
                    if (rule == swap) swapSamples(buffer.data(), buffer.data(), skip, count);
                    if (rule == sum) sumSamplePairs(buffer.data(), buffer.data(), skip, count);
                    if (rule == average) averageSamplePairs(buffer.data(), buffer.data(), skip, count);
                    ASSERT_EQ(buffer.first(2 * count), littleEndianBytes(model))
                        << "rule " << rule << ", " << count << " results, skip " << skip << ", alignment " << at;
                    ASSERT_TRUE(buffer.guardIntact(transfer.size()));
                }
}

TEST_P(FrameKernelVariantTest, PairSumsSaturateAndAveragesRoundDown) {
    // Hand-worked: 0xFFFF + 0x0001 caps, 0x8000 + 0x8000 caps, 0x7FFF + 0x8000 = 0xFFFF;
    // means of 1 and 2, 0xFFFF and 0xFFFE round down. Repeated to fill whole vectors.
    const std::vector<uint8_t> pairs = {0xFF, 0xFF, 0x00, 0x01, 0x80, 0x00, 0x80, 0x00,
                                        0x7F, 0xFF, 0x80, 0x00, 0x00, 0x01, 0x00, 0x02};
    const std::vector<uint16_t> sums = {0xFFFF, 0xFFFF, 0xFFFF, 0x0003};
    const std::vector<uint16_t> means = {0x8000, 0x8000, 0x7FFF, 0x0001};
    std::vector<uint8_t> transfer, expectedSums, expectedMeans;
    for (int repeat = 0; repeat < 9; ++repeat) {
        transfer.insert(transfer.end(), pairs.begin(), pairs.end());
        for (const auto& [values, out] : {std::pair{&sums, &expectedSums}, std::pair{&means, &expectedMeans}}) {
            const std::vector<uint8_t> bytes = littleEndianBytes(*values);
            out->insert(out->end(), bytes.begin(), bytes.end());
        }
    }
    std::vector<uint8_t> out(expectedSums.size());
    sumSamplePairs(out.data(), transfer.data(), 0, out.size() / 2);
    EXPECT_EQ(out, expectedSums);
    averageSamplePairs(out.data(), transfer.data(), 0, out.size() / 2);
    EXPECT_EQ(out, expectedMeans);
}

// The high bytes of little-endian samples: what a 16-bit image delivers at 8 bits.
std::vector<uint8_t> highBytesOf(const std::vector<uint16_t>& samples) {
    std::vector<uint8_t> bytes;
    for (uint16_t s : samples) bytes.push_back(static_cast<uint8_t>(s >> 8));
    return bytes;
}

TEST_P(FrameKernelVariantTest, LineInterleaveTakesEvenLinesThenOddLines) {
    for (const auto& [width, height] : {std::pair{1, 2}, std::pair{17, 4}, std::pair{33, 6}, std::pair{100, 7}}) {
        const size_t skip = 5, w = static_cast<size_t>(width), half = static_cast<size_t>(height / 2);
        const std::vector<uint8_t> transfer = craftedBytes(2 * (skip + w * static_cast<size_t>(height)), 3);
        std::vector<uint16_t> model(2 * half * w);
        for (size_t k = 0; k < half; ++k)
            for (size_t x = 0; x < w; ++x) {
                model[2 * k * w + x] = bigEndian(transfer, skip + k * w + x);
                model[(2 * k + 1) * w + x] = bigEndian(transfer, skip + (half + k) * w + x);
            }
        std::vector<uint8_t> out(2 * model.size());
        interleaveLines(out.data(), transfer.data(), skip, width, height);
        EXPECT_EQ(out, littleEndianBytes(model)) << width << " x " << height;
    }
}

TEST_P(FrameKernelVariantTest, SwapIntoAnotherBufferAtEitherDepth) {
    for (const size_t count : counts) {
        const size_t skip = 7;
        const std::vector<uint8_t> transfer = craftedBytes(2 * (skip + count), 23);
        std::vector<uint16_t> model(count);
        for (size_t i = 0; i < count; ++i) model[i] = bigEndian(transfer, skip + i);
        std::vector<uint8_t> out(2 * count);
        swapSamplesToDepth(out.data(), transfer.data(), skip, count, 16);
        EXPECT_EQ(out, littleEndianBytes(model)) << count;
        out.resize(count);
        swapSamplesToDepth(out.data(), transfer.data(), skip, count, 8);
        EXPECT_EQ(out, highBytesOf(model)) << count << " at 8 bits";
    }
}

// At 8 bits also through a curve in the same pass (each of the four samples mapped before the sum):
// one that keeps most sums below the cap and maps every index bit, and one that sends 0 to 255.
TEST_P(FrameKernelVariantTest, BinningSumsFourAndCapsInPlace) {
    uint8_t curves[2][256];
    for (int v = 0; v < 256; ++v) {
        curves[0][v] = static_cast<uint8_t>((v * 37 + 11) % 97);
        curves[1][v] = static_cast<uint8_t>(255 - v);
    }
    uint8_t* const noCurve = nullptr;
    for (const int32_t bits : {8, 16})
        for (const uint8_t* curve : {noCurve, curves[0], curves[1]})
            for (const auto& [width, height] :
                 {std::pair{2, 2}, std::pair{7, 3}, std::pair{34, 4}, std::pair{64, 2}, std::pair{66, 2},
                  std::pair{129, 5}, std::pair{1280, 4}, std::pair{1392, 3}})
                for (size_t at = 0; at < alignments; at += 5) {
                    if (bits == 16 && curve) continue;
                    const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
                    const size_t bytes = static_cast<size_t>(bits / 8);
                    const std::vector<uint8_t> image = craftedBytes(w * h * bytes, 5 + at);
                    const auto sample = [&](size_t x, size_t y) -> uint32_t {
                        if (bits == 8) return curve ? curve[image[y * w + x]] : image[y * w + x];
                        return littleEndian(image.data(), y * w + x);
                    };
                    std::vector<uint8_t> model;
                    for (size_t y = 0; y + 1 < h; y += 2)
                        for (size_t x = 0; x + 1 < w; x += 2) {
                            const uint32_t sum =
                                sample(x, y) + sample(x + 1, y) + sample(x, y + 1) + sample(x + 1, y + 1);
                            const uint32_t capped = std::min<uint32_t>(sum, bits == 8 ? 255 : 65535);
                            model.push_back(static_cast<uint8_t>(capped));
                            if (bits == 16) model.push_back(static_cast<uint8_t>(capped >> 8));
                        }
                    Shifted buffer(image, at);
                    if (bits == 8)
                        binInPlace8(buffer.data(), width, height, curve);
                    else
                        binInPlace16(buffer.data(), width, height);
                    ASSERT_EQ(buffer.first(model.size()), model)
                        << bits << " bits, " << width << " x " << height << (curve ? ", curved" : "");
                }
}

// Also with a curve in the same pass: every column mapped after its correction, the columns kept
// as they are (before the first corrected one) mapped too.
TEST_P(FrameKernelVariantTest, RowNoiseCorrectionOnBothSidesOfTheReferenceMean) {
    constexpr size_t rowBytes = rowNoiseRowBytes;
    uint8_t curve[256];
    for (int v = 0; v < 256; ++v) curve[v] = static_cast<uint8_t>(v * 37 + 11);  // every bit of the index matters
    uint8_t* const noCurve = nullptr;
    // Reference bytes that give a mean of 0 (offset -10), 9, 10 (offset 0), 11 and 255.
    const uint8_t references[] = {0, 9, 10, 11, 128, 255};
    // The columns corrected into another buffer: the image of the 1280 and 640 modes, columns that
    // start before the first corrected one, and short runs.
    const struct {
        size_t left, width;
    } cuts[] = {{0, rowBytes}, {14, 1280}, {336, 640}, {5, 1300}, {13, 3}, {1300, 12}, {20, 15}};
    for (const uint8_t reference : references)
        for (const uint8_t threshold : {uint8_t{245}, uint8_t{200}})
            for (const uint8_t* mapping : {noCurve, curve}) {
                std::vector<uint8_t> row = craftedBytes(rowBytes, reference);
                std::fill(row.begin(), row.begin() + 14, reference);
                std::fill(row.begin() + 1305, row.begin() + 1311, reference);
                std::vector<uint8_t> model = row;
                int sum = 0;
                for (size_t i = 0; i < 14; ++i) sum += row[i];
                for (size_t i = 1305; i <= 1310; ++i) sum += row[i];
                const int mean = sum / 20;
                for (size_t i = 14; i < rowBytes; ++i) {
                    const int v = row[i] - mean + 10;
                    model[i] = static_cast<uint8_t>(v > threshold ? 255 : v < 0 ? 0 : v);
                }
                if (mapping)
                    for (uint8_t& b : model) b = mapping[b];
                const auto trace = [&] {
                    return "reference " + std::to_string(reference) + ", threshold " + std::to_string(threshold) +
                           (mapping ? ", curved" : "");
                };
                for (size_t at = 0; at < alignments; at += 3) {
                    Shifted inPlace(row, at);
                    correctRowNoise(inPlace.data(), 0, rowBytes, threshold, inPlace.data(), mapping);
                    ASSERT_EQ(inPlace.first(rowBytes), model) << trace() << ", alignment " << at;
                }
                for (const auto& cut : cuts) {
                    const std::vector<uint8_t> expected(
                        model.begin() + static_cast<std::ptrdiff_t>(cut.left),
                        model.begin() + static_cast<std::ptrdiff_t>(cut.left + cut.width));
                    Shifted out(std::vector<uint8_t>(cut.width, 0xA5), 3);
                    correctRowNoise(row.data(), cut.left, cut.width, threshold, out.data(), mapping);
                    ASSERT_EQ(out.first(cut.width), expected) << trace() << ", columns from " << cut.left;
                    ASSERT_TRUE(out.guardIntact(cut.width));
                    // Towards the start of the row's own buffer, as a cut to the start of the frame buffer.
                    std::vector<uint8_t> shared = row;
                    correctRowNoise(shared.data(), cut.left, cut.width, threshold, shared.data() + cut.left / 2,
                                    mapping);
                    ASSERT_TRUE(std::equal(expected.begin(), expected.end(),
                                           shared.begin() + static_cast<std::ptrdiff_t>(cut.left / 2)))
                        << trace() << ", columns from " << cut.left << " moved to " << cut.left / 2;
                }
            }
}

TEST_P(FrameKernelVariantTest, ToneCurveMapsEveryByteAtEveryAlignment) {
    uint8_t curves[3][256];
    for (int v = 0; v < 256; ++v) {
        curves[0][v] = static_cast<uint8_t>(255 - v);
        curves[1][v] = static_cast<uint8_t>(std::min(255, v * 5 / 4 + 10));
        curves[2][v] = static_cast<uint8_t>(v * 37 + 11);  // every bit of the index matters
    }
    std::vector<uint8_t> everyByte(256 * 5 + 13);
    for (size_t i = 0; i < everyByte.size(); ++i) everyByte[i] = static_cast<uint8_t>(i * 7);
    for (const auto& curve : curves)
        for (const size_t count : {size_t{1}, size_t{63}, size_t{64}, size_t{65}, size_t{200}, everyByte.size()})
            for (size_t at = 0; at < alignments * 2; at += 3) {
                const std::vector<uint8_t> bytes(everyByte.begin(),
                                                 everyByte.begin() + static_cast<std::ptrdiff_t>(count));
                std::vector<uint8_t> model(count);
                for (size_t i = 0; i < count; ++i) model[i] = curve[bytes[i]];
                Shifted buffer(bytes, at);
                applyToneCurveRows(buffer.data(), count, buffer.data(), count, count, 1, curve);
                ASSERT_EQ(buffer.first(count), model) << count << " bytes, alignment " << at;
                ASSERT_TRUE(buffer.guardIntact(count));

                // Into another buffer, as rows of a third of the bytes (padding left alone).
                const size_t width = std::max<size_t>(count / 3, 1), height = count / width;
                Shifted rows(std::vector<uint8_t>(height * (width + 5), 0xA5), at + 1);
                applyToneCurveRows(bytes.data(), width, rows.data(), width + 5, width, height, curve);
                for (size_t row = 0; row < height; ++row)
                    for (size_t x = 0; x < width + 5; ++x)
                        ASSERT_EQ(rows.data()[row * (width + 5) + x], x < width ? model[row * width + x] : 0xA5)
                            << count << " bytes, row " << row << ", alignment " << at;
                ASSERT_TRUE(rows.guardIntact(height * (width + 5)));
            }
}

// Each tone-curve kernel this CPU runs, called directly (the AVX2 table picks one of two by
// timing): rows of several widths and strides, into another buffer, in place, and into rows that
// start before their source rows in the same buffer, as a cut to the start of the frame buffer does.
TEST(ToneCurveKernelTest, EveryKernelMapsRowsAsTheCurveSays) {
    using ToneCurve = void (*)(const uint8_t*, size_t, uint8_t*, size_t, size_t, size_t, const uint8_t*);
    std::vector<std::pair<const char*, ToneCurve>> kernels = {{"scalar", scalar_kernels::toneCurve},
                                                              {"byte pairs", scalar_kernels::toneCurveByPairs}};
    const std::vector<KernelVariant> supported = supportedKernelVariants();
    const auto has = [&](KernelVariant v) {
        return std::find(supported.begin(), supported.end(), v) != supported.end();
    };
    if (has(KernelVariant::avx2)) kernels.push_back({"avx2", avx2_kernels::toneCurve});
    if (has(KernelVariant::avx512vbmi)) kernels.push_back({"avx512vbmi", avx512vbmi_kernels::toneCurve});
    uint8_t curve[256];
    for (int v = 0; v < 256; ++v) curve[v] = static_cast<uint8_t>(v * 37 + 11);
    const struct {
        size_t width, height, sourceStride, targetStride;
    } shapes[] = {{640, 5, 692, 640}, {1, 70, 3, 1}, {63, 3, 64, 64}, {129, 4, 140, 132}, {8, 9, 8, 8}};
    for (const auto& [name, kernel] : kernels)
        for (const auto& shape : shapes) {
            SCOPED_TRACE(std::string(name) + ", width " + std::to_string(shape.width));
            const std::vector<uint8_t> source = craftedBytes(shape.sourceStride * shape.height, 41);
            const auto expectedAt = [&](size_t row, size_t x) { return curve[source[row * shape.sourceStride + x]]; };
            Shifted apart(std::vector<uint8_t>(shape.targetStride * shape.height, 0xA5), 1);
            kernel(source.data(), shape.sourceStride, apart.data(), shape.targetStride, shape.width, shape.height,
                   curve);
            std::vector<uint8_t> inPlace = source;
            kernel(inPlace.data(), shape.sourceStride, inPlace.data(), shape.sourceStride, shape.width, shape.height,
                   curve);
            // Row r lands at r x targetStride, before its source row 7 + r x sourceStride.
            std::vector<uint8_t> before(7, 0);
            before.insert(before.end(), source.begin(), source.end());
            kernel(before.data() + 7, shape.sourceStride, before.data(), shape.targetStride, shape.width, shape.height,
                   curve);
            for (size_t row = 0; row < shape.height; ++row)
                for (size_t x = 0; x < shape.targetStride; ++x) {
                    const uint8_t pad = 0xA5;
                    ASSERT_EQ(apart.data()[row * shape.targetStride + x], x < shape.width ? expectedAt(row, x) : pad)
                        << row << "," << x;
                    if (x >= shape.width) continue;
                    ASSERT_EQ(inPlace[row * shape.sourceStride + x], expectedAt(row, x)) << row << "," << x;
                    ASSERT_EQ(before[row * shape.targetStride + x], expectedAt(row, x)) << row << "," << x;
                }
            ASSERT_TRUE(apart.guardIntact(shape.targetStride * shape.height));
        }
}

// Every quotient step from -255 to 255 (each divisor the stretch can meet) over every sample value.
TEST_P(FrameKernelVariantTest, StretchOfEverySampleForEveryStep) {
    std::vector<uint16_t> everySample(65536);
    for (size_t v = 0; v < everySample.size(); ++v) everySample[v] = static_cast<uint16_t>(v);
    const std::vector<uint8_t> source = littleEndianBytes(everySample);
    Shifted unaligned(source, 1);
    std::vector<uint8_t> target(65536), model(65536);
    for (int32_t step = -255; step <= 255; ++step) {
        // low and high that give this step: (high - low) / 256 truncated, 0 taken as 1.
        const int32_t low = step > 0 ? (step % 2 == 0 ? 200 : 0) : step < 0 ? 256 * -step + 100 : 5000;
        const int32_t high = step == 0 ? 5100 : low + 256 * step + (step > 0 ? 55 : -55);
        const int32_t d = (high - low) / 256 == 0 ? 1 : (high - low) / 256;
        for (int32_t v = 0; v < 65536; ++v) {
            const int32_t q = v <= low ? 0 : (v - low) / d;
            model[static_cast<size_t>(v)] = static_cast<uint8_t>(q > 255 ? 255 : q);  // negative: low 8 bits
        }
        stretch16To8(source.data(), target.data(), 65536, static_cast<uint16_t>(low), static_cast<uint16_t>(high));
        ASSERT_EQ(target, model) << "low " << low << ", high " << high;
        if (step % 64 == 0) {  // a source that is not 16-bit aligned, and a target that is not either
            stretch16To8(unaligned.data(), target.data() + 3, 65533, static_cast<uint16_t>(low),
                         static_cast<uint16_t>(high));
            ASSERT_TRUE(std::equal(model.begin(), model.end() - 3, target.begin() + 3));
        }
    }
}

TEST_P(FrameKernelVariantTest, NearestScalingSamplesAsOpenCvDoes) {
    const struct {
        int type;
        size_t pixelBytes;
    } types[] = {{CV_8UC1, 1}, {CV_16UC1, 2}, {CV_8UC3, 3}, {CV_16UC3, 6}};
    // The last rows: enlarging by whole-number ratios that repeat every few blocks, with the period
    // ending before the row does at odd widths, and 4 : 5 (a period of five blocks, too long to
    // repeat) and 1000 : 1001, which go block by block; halving to widths that end inside a block.
    const struct {
        int sourceWidth, sourceHeight, targetWidth, targetHeight;
    } sizes[] = {{640, 480, 320, 240},   {640, 480, 213, 2}, {1280, 1024, 1920, 1536}, {7, 5, 3, 11},
                 {1664, 1015, 832, 4},   {3, 3, 1000, 1},    {1392, 1040, 1391, 1039}, {100, 100, 99, 101},
                 {1280, 1024, 640, 480}, {3328, 20, 640, 7}, {32, 2, 17, 3},           {33, 4, 16, 9},
                 {16, 3, 31, 5},         {1280, 6, 853, 13}, {3328, 6, 1280, 5},       {1664, 4, 640, 3},
                 {100, 3, 37, 2},        {40, 2, 11, 2},     {12, 2, 5, 1},            {32, 2, 48, 3},
                 {33, 2, 50, 2},         {21, 2, 63, 2},     {64, 2, 128, 2},          {37, 2, 74, 1},
                 {47, 2, 141, 3},        {640, 2, 1280, 2},  {100, 2, 125, 2},         {1000, 2, 1001, 2},
                 {11, 2, 16, 2},         {2, 1, 1, 1},       {30, 2, 15, 2},           {66, 3, 33, 2},
                 {34, 2, 17, 1}};
    cv::RNG random(7);
    NearestScalePlan plan;
    for (const auto& t : types)
        for (const auto& size : sizes) {
            cv::Mat source(size.sourceHeight, size.sourceWidth, t.type);
            random.fill(source, cv::RNG::UNIFORM, 0, 65535);
            cv::Mat expected;
            cv::resize(source, expected, cv::Size(size.targetWidth, size.targetHeight), 0, 0, cv::INTER_NEAREST);
            cv::Mat actual(size.targetHeight, size.targetWidth, t.type, cv::Scalar::all(0));
            scaleNearest({source.data, source.step, source.cols, source.rows},
                         {actual.data, actual.step, actual.cols, actual.rows}, t.pixelBytes, plan);
            EXPECT_EQ(cv::norm(actual, expected, cv::NORM_INF), 0)
                << size.sourceWidth << "x" << size.sourceHeight << " to " << size.targetWidth << "x"
                << size.targetHeight << ", " << t.pixelBytes << " bytes a pixel";
        }
}

// The plans that the test above runs through the periodic blocks: the period is the fewest whole
// 16-byte blocks after which the source moves on by whole bytes (1.5 x enlarging: 48 target bytes
// from 32 source bytes), none where that takes more than four blocks or a block reads too widely.
TEST(NearestScalePlanTest, RepeatsBlocksWhereTheRatioIsOfSmallWholeNumbers) {
    const struct {
        int sourceWidth, targetWidth;
        size_t pixelBytes, periodBlocks, sourceStep;
        bool oneWindow, quarters;
    } cases[] = {
        {1280, 1920, 1, 3, 32, true, true},   // 2 : 3
        {1280, 1920, 2, 3, 32, true, true},   // 24 two-byte target pixels from 16
        {640, 1280, 1, 1, 8, true, true},     // 1 : 2, each quarter from two source bytes
        {64, 192, 1, 3, 16, true, true},      // 1 : 3
        {1280, 1920, 3, 0, 0, false, false},  // 48 three-byte target pixels: nine blocks a period
        {100, 125, 1, 0, 0, false, false},    // 4 : 5: five blocks a period
        {1280, 640, 1, 0, 0, false, false},   // halving: a block spans 32 source bytes
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> source(static_cast<size_t>(c.sourceWidth) * c.pixelBytes),
            target(static_cast<size_t>(c.targetWidth) * c.pixelBytes);
        NearestScalePlan plan;
        scaleNearest({source.data(), source.size(), c.sourceWidth, 1}, {target.data(), target.size(), c.targetWidth, 1},
                     c.pixelBytes, plan);
        SCOPED_TRACE(std::to_string(c.sourceWidth) + " to " + std::to_string(c.targetWidth) + ", " +
                     std::to_string(c.pixelBytes) + " bytes a pixel");
        EXPECT_EQ(plan.period.blocks, c.periodBlocks);
        if (c.periodBlocks == 0) continue;
        EXPECT_EQ(plan.period.sourceStep, c.sourceStep);
        EXPECT_EQ(plan.period.oneWindow, c.oneWindow);
        EXPECT_EQ(plan.period.quarters, c.quarters);
        EXPECT_EQ(plan.period.run % c.periodBlocks, 0u);
        EXPECT_GE(plan.period.run, 2 * c.periodBlocks);
    }
}

INSTANTIATE_TEST_SUITE_P(EverySupportedVariant, FrameKernelVariantTest, ::testing::ValuesIn(supportedKernelVariants()),
                         [](const ::testing::TestParamInfo<KernelVariant>& variant) {
                             return std::string(kernelVariantName(variant.param));
                         });

TEST(KernelDispatchTest, ChoosesTheWidestVariantAndRefusesWhatTheCpuLacks) {
    const std::vector<KernelVariant> supported = supportedKernelVariants();
    ASSERT_GE(supported.size(), 2u);
    EXPECT_EQ(supported[0], KernelVariant::scalar);
    EXPECT_EQ(supported[1], KernelVariant::sse2);
    EXPECT_EQ(activeKernelVariant(), supported.back());
    EXPECT_STREQ(frameKernels().name, kernelVariantName(supported.back()));
    for (const KernelVariant variant : {KernelVariant::ssse3, KernelVariant::avx2, KernelVariant::avx512vbmi})
        if (std::find(supported.begin(), supported.end(), variant) == supported.end()) {
            EXPECT_FALSE(forceKernelVariant(variant));
            EXPECT_EQ(activeKernelVariant(), supported.back());
        }
}

}  // namespace
}  // namespace kelvarin

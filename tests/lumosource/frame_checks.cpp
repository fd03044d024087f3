#include "frame_checks.h"

#include <gtest/gtest.h>

#include <kelvarin/kelvarin.h>
#include <math.h>

#include <algorithm>

double meanDifference(const BYTE* a, const BYTE* b, LONG width, LONG height, bool flipB) {
    double sum = 0;
    for (LONG y = 0; y < height; ++y) {
        const BYTE* rowA = a + static_cast<size_t>(y) * width;
        const BYTE* rowB = b + static_cast<size_t>(flipB ? height - 1 - y : y) * width;
        for (LONG x = 0; x < width; ++x) sum += fabs(static_cast<double>(rowA[x]) - rowB[x]);
    }
    return sum / (static_cast<double>(width) * height);
}

double spread(const BYTE* a, LONG width, LONG height) {
    const size_t n = static_cast<size_t>(width) * height;
    double mean = 0, square = 0;
    for (size_t i = 0; i < n; ++i) mean += a[i];
    mean /= n;
    for (size_t i = 0; i < n; ++i) square += (a[i] - mean) * (a[i] - mean);
    return sqrt(square / n);
}

std::vector<BYTE> directFrame(LONG width, LONG height) {
    std::vector<BYTE> frame(static_cast<size_t>(std::max(GetMaxFrameLength(), static_cast<int32_t>(width * height))));
    SetResolution(width, height);
    BeginLive();
    GetImageData(width, height, 8, 1, frame.data());
    StopLive();
    return frame;
}

void expectSkyFrame(const BYTE* image, LONG width, LONG height, int line) {
    SCOPED_TRACE(::testing::Message() << "frame checked at line " << line);
    std::vector<BYTE> direct = directFrame(width, height);
    const double own = spread(image, width, height);
    EXPECT_GT(own, 1.0);  // not black, not flat
    const double same = meanDifference(image, direct.data(), width, height);
    // Apart by the noise only, far less than the image's own spread of values.
    EXPECT_LT(same, own / 2);
    // And clearly closer to it than to it upside down: the same stars at the same places, not a
    // field of another size scaled to this one (that one is as far from both).
    EXPECT_LT(same, 0.95 * meanDifference(image, direct.data(), width, height, true));
}

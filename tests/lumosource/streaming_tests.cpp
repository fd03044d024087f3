// Capture graphs: LumoSource -> Sample Grabber -> Null Renderer, run and stopped at several formats.
#include <gtest/gtest.h>

#include <kelvarin/kelvarin.h>
#include <math.h>

#include "lumosource_test.h"

namespace {

TEST(Streaming, Explore) {
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(createFilter(filter.out()), S_OK);
    CaptureGraph graph;
    ASSERT_EQ(graph.build(filter.get()), S_OK);
    ASSERT_TRUE(SUCCEEDED(graph.run()));
    ASSERT_TRUE(graph.recorder.waitFor(3));
    ASSERT_EQ(graph.stop(), S_OK);
    auto samples = graph.recorder.take();
    std::vector<BYTE> direct(GetMaxFrameLength());
    SetResolution(1280, 1024);
    BeginLive();
    GetImageData(1280, 1024, 8, 1, direct.data());
    StopLive();
    auto& s = samples[1].bytes;
    double ma = 0, mb = 0;
    size_t n = 1280 * 1024;
    for (size_t i = 0; i < n; ++i) {
        ma += s[i];
        mb += direct[i];
    }
    ma /= n;
    mb /= n;
    double sab = 0, saa = 0, sbb = 0, mad = 0;
    for (size_t i = 0; i < n; ++i) {
        double a = s[i] - ma, b = direct[i] - mb;
        sab += a * b;
        saa += a * a;
        sbb += b * b;
        mad += fabs(double(s[i]) - direct[i]);
    }
    printf("means %f %f corr %f mad %f sd %f\n", ma, mb, sab / sqrt(saa * sbb), mad / n, sqrt(saa / n));
    auto& s0 = samples[0].bytes;
    double sab2 = 0, m0 = 0;
    for (size_t i = 0; i < n; ++i) m0 += s0[i];
    m0 /= n;
    double s00 = 0;
    for (size_t i = 0; i < n; ++i) {
        double a = s0[i] - m0, b = s[i] - ma;
        sab2 += a * b;
        s00 += a * a;
    }
    printf("corr between samples %f\n", sab2 / sqrt(s00 * saa));
    // flipped
    double sabf = 0;
    for (size_t y = 0; y < 1024; ++y)
        for (size_t x = 0; x < 1280; ++x) {
            double a = s[y * 1280 + x] - ma, b = direct[(1023 - y) * 1280 + x] - mb;
            sabf += a * b;
        }
    printf("corr flipped %f\n", sabf / sqrt(saa * sbb));
}

}  // namespace

// GetImageData on a simulated camera whose transfer is fixed: the whole export, with the time of
// the transfer itself taken out, beside memcpy of the larger of the transfer and the bytes it
// delivers (what one pass must at least read or write); and the heap allocations of every frame
// after the first, which should be none.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "allocation_counter.h"
#include "beside_memcpy.h"
#include "capture/frame_kernels.h"
#include "kelvarin/kelvarin.h"
#include "simulated_camera.h"

namespace kelvarin::bench {
namespace {

using Clock = std::chrono::steady_clock;

struct DeliveryCase {
    const char* name;
    const char* camera;
    CameraTypeCode code;
    int32_t width, height;  // the camera's frame
    int32_t outWidth, outHeight, outBits, channels;
    int32_t brightness;  // 0 leaves the 8-bit tone curve at its identity, which is skipped
    bool binning = false, rowNoise = false;
    int32_t transferBits = 0;  // SetTransferBit before SetResolution where not 0
};
constexpr DeliveryCase deliveryCases[] = {
    {"KELMO_3328x2030_16_to_16", "KELMO", type::kelmo, 3328, 2030, 3328, 2030, 16, 1, 0},
    {"KELMO_3328x2030_16_to_8", "KELMO", type::kelmo, 3328, 2030, 3328, 2030, 8, 1, 0},
    {"KELMO_3328x2030_to_1280x1024_16bit", "KELMO", type::kelmo, 3328, 2030, 1280, 1024, 16, 1, 0},
    {"KELMO_3328x2030_to_1664x1015_8bit", "KELMO", type::kelmo, 3328, 2030, 1664, 1015, 8, 1, 0},
    {"GALDI_1392x1040_8bit", "GALDI", type::galdi, 1392, 1040, 1392, 1040, 8, 1, 0},
    {"GALDI_1392x1040_8bit_tone_curve", "GALDI", type::galdi, 1392, 1040, 1392, 1040, 8, 1, 10},
    {"GALDI_1392x1040_16bit", "GALDI", type::galdi, 1392, 1040, 1392, 1040, 16, 1, 0, false, false, 16},
    {"GALDI_1392x1040_8bit_bin2x2", "GALDI", type::galdi, 1392, 1040, 696, 520, 8, 1, 0, true},
    {"GALDI_1392x1040_8bit_bin2x2_tone_curve", "GALDI", type::galdi, 1392, 1040, 696, 520, 8, 1, 10, true},
    {"ARDEN52_1280x1024_row_noise", "ARDEN:1", type::arden1, 1280, 1024, 1280, 1024, 8, 1, 0, false, true},
    {"ARDEN52_1280x1024_row_noise_tone_curve", "ARDEN:1", type::arden1, 1280, 1024, 1280, 1024, 8, 1, 10, false,
     true},
    {"CIRMA_640x480_8bit_1ch", "CIRMA", type::cirma, 640, 480, 640, 480, 8, 1, 0},
    {"CIRMA_640x480_8bit_1ch_tone_curve", "CIRMA", type::cirma, 640, 480, 640, 480, 8, 1, 10},
    {"CIRMA_640x480_8bit_3ch", "CIRMA", type::cirma, 640, 480, 640, 480, 8, 3, 0},
    {"HALVIX_1280x1024_to_640x480_8bit", "HALVIX", type::halvix, 1280, 1024, 640, 480, 8, 1, 0},
};

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void delivery(benchmark::State& state, const DeliveryCase& c) {
    if (!openFixedTransferCamera(c.camera, c.code)) return state.SkipWithError("the camera did not open");
    if (c.transferBits) SetTransferBit(c.transferBits);
    if (c.rowNoise) RowNoiseRe(1);
    SetResolution(c.width, c.height);
    if (c.binning) SetBin(2, 2);
    SetBrightness(c.brightness);
    BeginLive();
    fillTransferForCurrentMode();
    const size_t delivered = paddedRowBytes(static_cast<size_t>(c.outWidth) * static_cast<size_t>(c.channels),
                                            static_cast<size_t>(c.outBits / 8)) *
                             static_cast<size_t>(c.outHeight);
    const size_t compared = std::max(delivered, FixedTransfer::bytes.size());
    std::vector<uint8_t> out(delivered);
    PageAlignedBytes copySource(compared), copyTarget(compared);
    std::memcpy(copySource.data(), noiseBytes(compared).data(), compared);
    const auto getImage = [&] { GetImageData(c.outWidth, c.outHeight, c.outBits, c.channels, out.data()); };

    getImage();  // the first frame grows the working buffers
    if (GetLastFrameStatus() != KELVARIN_FRAME_DELIVERED) return state.SkipWithError("no frame delivered");
    double exportSeconds = 0, transferSeconds = 0, copySeconds = 0;
    uint64_t news = 0, mallocs = 0;
    for (auto _ : state) {
        const double transferBefore = FixedTransfer::seconds;
        const AllocationCounts before = allocationCounts();
        const Clock::time_point start = Clock::now();
        getImage();
        benchmark::ClobberMemory();
        const double seconds = secondsSince(start);
        const AllocationCounts after = allocationCounts();
        news += after.news - before.news;
        mallocs += after.mallocs - before.mallocs;
        const double transfer = FixedTransfer::seconds - transferBefore;
        exportSeconds += seconds;
        transferSeconds += transfer;
        state.SetIterationTime(seconds - transfer);

        const Clock::time_point copyStart = Clock::now();
        std::memcpy(copyTarget.data(), copySource.data(), compared);
        benchmark::ClobberMemory();
        copySeconds += secondsSince(copyStart);
    }
    StopLive();
    if (state.iterations() == 0) return;
    const double frames = static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(delivered));
    state.counters["x_memcpy"] = (exportSeconds - transferSeconds) / copySeconds;
    state.counters["x_memcpy_with_transfer"] = exportSeconds / copySeconds;
    state.counters["transfer_us"] = transferSeconds / frames * 1e6;
    state.counters["memcpy_us"] = copySeconds / frames * 1e6;
    state.counters["bytes"] = static_cast<double>(compared);
    state.counters["delivered_bytes"] = static_cast<double>(delivered);
    state.counters["transfer_bytes"] = static_cast<double>(FixedTransfer::bytes.size());
    state.counters["new_per_frame"] = static_cast<double>(news) / frames;
    state.counters["malloc_per_frame"] = static_cast<double>(mallocs) / frames;
}

void registerDeliveries() {
    for (const DeliveryCase& c : deliveryCases)
        benchmark::RegisterBenchmark((std::string("GetImageData/") + c.name).c_str(), [&c](benchmark::State& s) {
            delivery(s, c);
        })->UseManualTime();
}

// The comma expression runs the registration during static initialization, before main starts the
// benchmarks, and then yields true.
const bool registered = (registerDeliveries(), true);

}  // namespace
}  // namespace kelvarin::bench

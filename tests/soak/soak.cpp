// Soak run: many frames through GetImageData and GetROIImageData of one simulated camera, through
// the shipped library, with the resident size measured after a warm-up and at the end. Fails when
// a frame is not delivered or memory grew by more than the allowance.
//   kelvarin_soak [--frames N] [--type CODE] [--allowance-kib K]
// Set KELVARIN_SIM_CAMERAS and KELVARIN_SIM_TIME_SCALE for the camera and a fast exposure.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "kelvarin/kelvarin.h"
#include "simbus.h"

namespace {

constexpr int warmUpFrames = 50;

// Resident set size in KiB, from /proc/self/statm (pages).
long residentKib() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * 4;
}

bool delivered(const char* call, int frame) {
    const int32_t status = GetLastFrameStatus();
    if (status == KELVARIN_FRAME_DELIVERED) return true;
    std::fprintf(stderr, "%s frame %d: status %d\n", call, frame, status);
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    int frames = 10000;
    int32_t typeCode = 1;
    long allowanceKib = 4096;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--frames")
            frames = std::atoi(argv[i + 1]);
        else if (option == "--type")
            typeCode = std::atoi(argv[i + 1]);
        else if (option == "--allowance-kib")
            allowanceKib = std::atol(argv[i + 1]);
    }
    if (OpenCameraById(typeCode) != typeCode) {
        std::fprintf(stderr, "no camera of type %d\n", typeCode);
        return 1;
    }
    SetExposeTime(1);
    SetResolution(640, 480);
    BeginLive();
    std::vector<uint8_t> image(640 * 480 * 3 * 2);

    long startKib = 0;
    for (int i = 0; i < warmUpFrames + frames; ++i) {
        simbus_journal_clear();  // the simulation's record of the calls is not Kelvarin's memory
        if (i == warmUpFrames) startKib = residentKib();
        GetImageData(320 + i % 7, 240 + i % 5, i % 2 ? 16 : 8, i % 3 ? 1 : 3, image.data());
        if (!delivered("GetImageData", i)) return 1;
        GetROIImageData(i % 64, i % 48, 256 + i % 11, 192, i % 2 ? 8 : 16, i % 4 ? 1 : 3, image.data());
        if (!delivered("GetROIImageData", i)) return 1;
    }
    StopLive();
    const long endKib = residentKib();
    std::printf(
        "%d frames through GetImageData and %d through GetROIImageData: resident %ld KiB after %d frames, "
        "%ld KiB at the end (%+ld KiB)\n",
        frames, frames, startKib, warmUpFrames, endKib, endKib - startKib);
    if (endKib - startKib > allowanceKib) {
        std::fprintf(stderr, "resident size grew by %ld KiB, more than %ld KiB\n", endKib - startKib, allowanceKib);
        return 1;
    }
    return 0;
}

// kelvarin_capture: captures frames from a Kelvarin camera into FITS files, with PNG previews.
#include <cstdio>
#include <exception>

#include "../model_names.h"
#include "bayer_pattern.h"
#include "camera_session.h"
#include "capture_error.h"
#include "capture_options.h"
#include "fits_file.h"
#include "kelvarin/kelvarin.h"
#include "model_modes.h"
#include "output_files.h"
#include "preview.h"

namespace kelvarin_capture {
namespace {

// Writes one file through a temporary name: it appears complete or not at all.
template <typename Write>
void writeComplete(const std::string& path, Write write) {
    PendingFile file(path);
    write(file.temporaryPath());
    file.commit();
}

void capture(const CaptureOptions& options) {
    if (options.list) return listCameras();
    if (options.modes) {
        std::fputs(modesText().c_str(), stdout);
        return;
    }
    std::optional<double> simulatedFocalLength;
    if (options.pointing) simulatedFocalLength = pointSimulatedMount(*options.pointing);

    const OpenCamera camera = openCamera(options);
    useAccessories(options, camera);
    const int32_t count = options.framesToCapture();
    if (count == 0) return;

    if (options.histogram && options.bits == 8)
        throw CaptureError("--histogram needs 16-bit frames (the histogram is drawn from 16-bit samples)");
    // The folder first: a problem with it shows before the first exposure.
    const OutputFiles files(options.outputDirectory, camera.name);
    const AppliedSettings settings = applySettings(options, camera);
    FrameReader reader(options, camera, settings);
    const Rectangle saved = reader.savedRectangle();
    if (options.histogram && reader.bitDepth() != 16)
        throw CaptureError("--histogram needs 16-bit frames: " + camera.name + " delivers 8-bit frames");

    // A binned mosaic mixes the colours of each 2x2 cell: it has no pattern left.
    std::optional<std::string> bayerPattern;
    if (const auto pattern = modelBayerPattern(camera.typeCode, camera.isColour);
        pattern && reader.scaleX() == 1 && reader.scaleY() == 1)
        bayerPattern = shiftedBayerPattern(*pattern, saved.left, saved.top);

    FitsKeywords keywords;
    keywords.instrument = camera.name;
    keywords.gain = settings.gain;
    keywords.offset = settings.offset;
    keywords.binning = settings.bin;
    keywords.pixelWidthMicrons = camera.pixelMicrons * reader.scaleX();
    keywords.pixelHeightMicrons = camera.pixelMicrons * reader.scaleY();
    keywords.subframeLeft = saved.left;
    keywords.subframeTop = saved.top;
    keywords.bayerPattern = bayerPattern;
    if (options.pointing)
        keywords.sky = FitsKeywords::Sky{options.pointing->ra, options.pointing->dec,
                                         options.focalLengthMm ? options.focalLengthMm : simulatedFocalLength};

    for (int32_t i = 0; i < count; ++i) {
        const Frame frame = reader.read(i + 1, count);
        // Said once the camera has delivered: no such line precedes a failed setting or frame.
        if (i == 0 && files.firstNumber() > 1)
            std::printf("files numbered up to %s exist in %s: numbering continues at %s\n", files.stem(-1).c_str(),
                        options.outputDirectory.c_str(), files.stem(0).c_str());
        keywords.exposureSeconds = frame.exposureMs / 1000.0;
        keywords.ccdTemperature = frame.sensorTemperature;
        writeComplete(files.fits(i), [&](const std::string& path) { writeFitsFile(path, frame, keywords); });
        if (options.png)
            writeComplete(files.png(i), [&](const std::string& path) { writePreviewPng(path, frame, bayerPattern); });
        if (options.histogram)
            writeComplete(files.histogram(i), [&](const std::string& path) { writeHistogramPng(path, frame); });
        std::printf("%s  %dx%d %d-bit\n", files.fits(i).c_str(), frame.width, frame.height, frame.bitDepth);
    }
    StopLive();
    std::printf("%d frame%s from %s in %s\n", count, count == 1 ? "" : "s", camera.name.c_str(),
                options.outputDirectory.c_str());
}

}  // namespace
}  // namespace kelvarin_capture

int main(int argc, char** argv) {
    using namespace kelvarin_capture;
    // Line by line, so that what was done stands before an error on a shared terminal or log.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    stopOnSignals();
    try {
        const CaptureOptions options = parseOptions(argc, argv);
        if (options.help) {
            std::fputs(usageText(), stdout);
            return 0;
        }
        capture(options);
        return 0;
    } catch (const UsageError& error) {
        std::fprintf(stderr, "kelvarin_capture: %s\n", error.what());
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kelvarin_capture: %s\n", error.what());
        return 1;
    }
}

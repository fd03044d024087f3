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
#include "output_files.h"
#include "preview.h"

namespace kelvarin_capture {
namespace {

void capture(const CaptureOptions& options) {
    if (options.list) return listCameras();
    std::optional<double> simulatedFocalLength;
    if (options.pointing) simulatedFocalLength = pointSimulatedMount(*options.pointing);

    const OpenCamera camera = openCamera(options);
    useAccessories(options, camera);
    const int32_t count = options.framesToCapture();
    if (count == 0) return;

    if (options.histogram && options.bits == 8)
        throw CaptureError("--histogram needs 16-bit frames (HistInfo takes 16-bit samples)");
    // The folder first: a problem with it shows before the first exposure.
    const OutputFiles files(options.outputDirectory, camera.name);
    if (files.firstNumber() > 1)
        std::printf("files numbered up to %s exist in %s: numbering continues at %s\n", files.stem(-1).c_str(),
                    options.outputDirectory.c_str(), files.stem(0).c_str());
    const AppliedSettings settings = applySettings(options, camera);
    FrameReader reader(options, camera, settings);
    const Rectangle saved = reader.savedRectangle();
    if (options.histogram && reader.bitDepth() != 16)
        throw CaptureError("--histogram needs 16-bit frames: " + camera.name + " delivers 8-bit frames");

    // A binned mosaic mixes the colours of each 2x2 cell: it has no pattern left.
    std::optional<std::string> bayerPattern;
    if (const auto pattern = modelBayerPattern(camera.typeCode, camera.isColour); pattern && settings.bin == 1)
        bayerPattern = shiftedBayerPattern(*pattern, saved.left, saved.top);

    FitsKeywords keywords;
    keywords.instrument = camera.name;
    keywords.exposureSeconds = settings.exposureMs / 1000.0;
    keywords.gain = settings.gain;
    keywords.offset = settings.offset;
    keywords.binning = settings.bin;
    keywords.subframeLeft = saved.left;
    keywords.subframeTop = saved.top;
    keywords.bayerPattern = bayerPattern;
    if (options.pointing) {
        const kelvarin_tools::ModelName* model = kelvarin_tools::findModel(camera.typeCode);
        keywords.sky = FitsKeywords::Sky{options.pointing->ra, options.pointing->dec,
                                         options.focalLengthMm ? options.focalLengthMm : simulatedFocalLength,
                                         model ? model->pixelMicrons * settings.bin : 0};
    }

    for (int32_t i = 0; i < count; ++i) {
        const Frame frame = reader.read(i + 1, count);
        keywords.ccdTemperature = frame.sensorTemperature;
        writeFitsFile(files.fits(i), frame, keywords);
        if (options.png) writePreviewPng(files.png(i), frame, bayerPattern);
        if (options.histogram) writeHistogramPng(files.histogram(i), frame);
        std::printf("%s  %dx%d %d-bit\n", files.fits(i).c_str(), frame.width, frame.height, frame.bitDepth);
        std::fflush(stdout);
    }
    StopLive();
    std::printf("%d frame%s from %s in %s\n", count, count == 1 ? "" : "s", camera.name.c_str(),
                options.outputDirectory.c_str());
}

}  // namespace
}  // namespace kelvarin_capture

int main(int argc, char** argv) {
    using namespace kelvarin_capture;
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

// kelvarin_capture: captures frames from a Kelvarin camera into FITS files, with PNG previews:
// single frames, frame types and sequences, with the cooler regulated to a set point.
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <thread>

#include "camera_session.h"
#include "capture_error.h"
#include "capture_options.h"
#include "cooler_controller.h"
#include "exposure_progress.h"
#include "fits_header.h"
#include "kelvarin/kelvarin.h"
#include "output_files.h"
#include "preview.h"
#include "simulation_hooks.h"

#ifndef KELVARIN_VERSION
// Used when the build defines no version; --version prints it and the FITS files carry it in their
// software name.
#define KELVARIN_VERSION "0"
#endif

namespace kelvarin_capture {
namespace {

using kelvarin_host::CameraSession;
using kelvarin_host::FrameType;

// Every line goes out whole or the capture stops: a closed pipe (| head -1) is a write error.
void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Flushes after every call, so a failure surfaces at the line that met it. The ferror test also
// catches an error that vfprintf hit before the flush, because the stream keeps its error flag.
void say(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stdout, format, arguments);
    va_end(arguments);
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        throw CaptureError(std::string("cannot write to standard output: ") + std::strerror(errno));
}

// Writes one file through a temporary name: it appears complete or not at all.
template <typename Write>
void writeComplete(const std::string& path, Write write) {
    // If write throws, commit is not reached and the pending file is destroyed while the exception
    // passes on.
    PendingFile file(path);
    write(file.temporaryPath());
    file.commit();
}

// The cameras' own clock in seconds (the simulated cameras may run faster than real time).
class CameraClock {
public:
    // Dividing here and multiplying in sleep() keeps the two consistent: with a scale of 0.1, one
    // real second counts as 10 camera seconds, and sleep(10) takes one real second. The scale must
    // not be 0.
    double now() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count() / scale_;
    }
    void sleep(double cameraSeconds) const {
        std::this_thread::sleep_for(std::chrono::duration<double>(cameraSeconds * scale_));
    }

private:
    // A steady clock, so setting the system time does not disturb the control steps or the wait's
    // bound.
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    double scale_ = cameraTimeScale();
};

// The cooler regulated to a set point between frames (the camera serves one caller at a time).
class Cooling {
public:
    // Regulates once straight away, so a cooler level is set and temperature_ holds a real reading
    // before waitUntilHeld() or describe() can use them.
    Cooling(CameraSession& session, double target) : session_(session) {
        controller_.start(target, session_.temperature(), clock_.now());
        regulate();
    }
    // One reading serves both the control step and the reports, so the temperature shown is the
    // one the present power was worked out from.
    void regulate() {
        const double temperature = session_.temperature();
        session_.setCoolerLevel(controller_.update(temperature, clock_.now()));
        temperature_ = temperature;
    }
    // Until the sensor holds the target, once a camera second, at most bound camera seconds.
    void waitUntilHeld(double bound, bool terminal) {
        const std::string name(session_.model().name);
        const double start = clock_.now();
        say("%s cooling to %.2f C (now %.2f C)\n", name.c_str(), controller_.target(), temperature_);
        while (!controller_.held()) {
            // Tested before each sleep, so the wait can run past the bound by about one step. With
            // a bound of 900, a test at 899.5 s passes, the loop sleeps and regulates, and held()
            // is asked once more before the wait fails.
            if (clock_.now() - start > bound)
                throw CaptureError(name + " did not hold " + text(controller_.target()) + " C within " + text(bound) +
                                   " s (at " + text(temperature_) + " C, cooler " + text(controller_.powerPercent()) +
                                   " %)");
            clock_.sleep(1.0);
            regulate();
            // The carriage return rewrites the same line, and the trailing spaces cover what a
            // longer line left behind.
            if (terminal)
                std::fprintf(stderr, "\rcooling: %.2f C, cooler %3.0f %%   ", temperature_, controller_.powerPercent());
        }
        if (terminal) std::fputs("\r\033[K", stderr);
        say("%s holds %.2f C (cooler %.0f %%) after %.0f s\n", name.c_str(), controller_.target(),
            controller_.powerPercent(), clock_.now() - start);
    }
    // Call it after regulate(), so that the frame's header gets the power just set for it.
    void describe(kelvarin_host::Observation& observation) const {
        observation.setTemperature = controller_.target();
        observation.coolerPowerPercent = controller_.powerPercent();
    }

private:
    static std::string text(double value) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.1f", value);
        return buffer;
    }
    // Held by reference: the session has to outlive this object. In capture() it is declared
    // earlier and so destroyed later.
    CameraSession& session_;
    CameraClock clock_;
    kelvarin_host::CoolerController controller_;
    double temperature_ = 0;
};

void listConnected() {
    const std::vector<kelvarin_host::ListedCamera> cameras = kelvarin_host::listCameras();
    say("%zu camera%s connected\n", cameras.size(), cameras.size() == 1 ? "" : "s");
    // The model pointer may be null for a type that is not recognised; the index and type code are
    // still printed. The temporary string lives until say() returns, which keeps its c_str()
    // valid.
    for (const kelvarin_host::ListedCamera& camera : cameras)
        say("  %d: type %d, %s\n", camera.index, camera.typeCode,
            camera.model ? std::string(camera.model->name).c_str() : "unknown");
}

// Cooler, temperature and guide pulses; everything is checked before anything acts: a refused
// pulse leaves the cooler as it was.
void useAccessories(const CaptureOptions& options, CameraSession& session) {
    const kelvarin_host::CameraFacts& facts = session.facts();
    const std::string name(facts.model->name);
    if ((options.coolerPercent || options.coolerOff || options.temperature || options.setTemperature) && !facts.cooler)
        throw CaptureError(name + " has no cooler or temperature sensor");
    for (const GuidePulse& pulse : options.guidePulses) {
        if (!facts.guidePort()) throw CaptureError(name + " has no guide port");
        if (pulse.milliseconds > facts.model->longestGuidePulseMs)
            throw CaptureError(name + " guide pulses last at most " + std::to_string(facts.model->longestGuidePulseMs) +
                               " ms");
    }
    // Off wins if a percentage is given too.
    if (options.coolerOff) {
        session.coolerOff();
        say("%s cooler off\n", name.c_str());
    } else if (options.coolerPercent) {
        // The drive level runs from 0 (off) to 255 (full).
        const auto level = static_cast<int32_t>(std::trunc(*options.coolerPercent / 100.0 * 255.0));
        // Truncated, not rounded: 50 % is 127.5 and becomes 127, while 100 % gives the full 255.
        session.setCoolerLevel(level);
        say("%s cooler at %g %% (level %d of 255)\n", name.c_str(), *options.coolerPercent, level);
    }
    if (options.temperature) say("%s sensor temperature: %.2f C\n", name.c_str(), session.temperature());
    for (const GuidePulse& pulse : options.guidePulses) {
        // The cast carries only the number across, so both enumerations have to number the
        // directions alike.
        session.guide(static_cast<CameraSession::GuideDirection>(pulse.direction), pulse.milliseconds);
        say("guide pulse %s %d ms\n", guideDirectionName(pulse.direction), pulse.milliseconds);
    }
}

// Starts from the session's present settings, so an option that was not given leaves its value
// alone. The camera must already be open, because the checks use its facts.
kelvarin_host::Settings settingsOf(const CaptureOptions& options, const CameraSession& session) {
    const kelvarin_host::CameraFacts& facts = session.facts();
    const std::string name(facts.model->name);
    if (options.offset && !facts.offset) throw CaptureError(name + " has no black level (--offset)");
    kelvarin_host::Settings settings = session.settings();
    if (options.gain) settings.gain = *options.gain;
    if (options.offset) settings.offset = *options.offset;
    if (options.bits) settings.bits = *options.bits;
    // Set without a condition, unlike its neighbours: without --fast, fast readout is switched
    // off.
    settings.fastReadout = options.fast;
    if (options.whiteBalance) settings.balance = *options.whiteBalance;
    if (options.resolution) {
        settings.resolution = kelvarin_host::Size{options.resolution->width, options.resolution->height};
        // --bin on a chosen size bins that mode's frame further (in software); an on-chip mode
        // carries its own factor.
        const kelvarin_host::Mode* mode = facts.model->modeOfSize(options.resolution->width, options.resolution->height);
        // The factors multiply: a mode that bins by 2 on the chip, with --bin 2, gives 4. A size
        // that matches no mode counts as 1.
        settings.binning = (mode ? mode->pixelsX() : 1) * options.bin;
    } else {
        settings.binning = options.bin;
    }
    if (options.roi) {
        // Asked only after resolution and binning are filled in, because the rectangle is measured
        // in the frame that they produce.
        const kelvarin_host::Rectangle frame = session.frameOf(settings);
        const Rectangle& r = *options.roi;
        // The sums are made in 64 bits, since two large int32 values could overflow. Touching the
        // edge is allowed: left 100 with width 900 fits a frame 1000 wide.
        if (int64_t{r.left} + r.width > frame.width || int64_t{r.top} + r.height > frame.height)
            throw CaptureError("--roi " + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
                               std::to_string(r.width) + "," + std::to_string(r.height) + " does not fit the " +
                               kelvarin_host::sizeText(frame.width, frame.height) + " frame");
        settings.subframe = kelvarin_host::Rectangle{r.left, r.top, r.width, r.height};
    }
    return settings;
}

// The files of one stem ("KELMO", "KELMO_dark"), made when its first frame is saved.
class FileSets {
public:
    FileSets(const CaptureOptions& options, std::string prefix) : options_(options), prefix_(std::move(prefix)) {
        // The folder first: a problem with it shows before the first exposure.
        files(FrameType::light);
    }
    // Without --frame-type or a sequence, all types share the plain prefix and so one numbering.
    // The returned reference stays valid as more sets are added, because map elements do not move;
    // capture() relies on this when it uses the address as a key.
    OutputFiles& files(FrameType type) {
        const bool typed = options_.frameType || !options_.sequence.empty();
        const std::string stem = typed ? prefix_ + "_" + kelvarin_host::frameTypeName(type) : prefix_;
        auto found = sets_.find(stem);
        if (found == sets_.end()) found = sets_.emplace(stem, OutputFiles(options_.outputDirectory, stem)).first;
        return found->second;
    }

private:
    // A reference, so the options must outlive this object.
    const CaptureOptions& options_;
    std::string prefix_;
    std::map<std::string, OutputFiles> sets_;
};

// Runs a whole job: listings return before a camera is opened; otherwise the camera is opened,
// accessories act, cooling settles, and settings and exposures are checked before the first frame
// is taken. Each frame is then exposed, saved and reported before the next begins. Any failure
// leaves by exception, and frames saved up to then stay on disk.
void capture(const CaptureOptions& options) {
    if (options.list) return listConnected();
    if (options.modes) return say("%s", kelvarin_host::modesText().c_str());
    if (options.pointing) pointSimulatedMount(*options.pointing);
    const std::optional<double> renderedFocalLength = simulatedFocalLength(options.focalLengthMm);

    CameraSession session;
    kelvarin_host::CameraChoice choice;
    choice.index = options.cameraIndex;
    choice.typeCode = options.typeCode;
    choice.modelName = options.modelName;
    try {
        session.open(choice);
    } catch (const kelvarin_host::SessionError& error) {
        throw CaptureError(error.what());
    }
    const std::string name(session.model().name);
    useAccessories(options, session);
    std::unique_ptr<Cooling> cooling;
    // Stays null without --set-temperature, and the frame loop tests for that. Creating it already
    // starts the regulation.
    if (options.setTemperature) cooling = std::make_unique<Cooling>(session, *options.setTemperature);
    if (cooling && options.wait) cooling->waitUntilHeld(options.waitSeconds, isatty(fileno(stderr)) != 0);
    const std::vector<SequenceStep> steps = options.steps();
    // A run that asked only for accessory actions ends here, before any output folder or camera
    // setting is touched.
    if (steps.empty()) return;

    // Catches an explicit --bits 8 before the output folder is used; an option not given compares
    // unequal to 8. The second test, after configure(), covers the depth that the session settled
    // on.
    if (options.histogram && options.bits == 8)
        throw CaptureError("--histogram needs 16-bit frames (the histogram is drawn from 16-bit samples)");
    FileSets fileSets(options, options.prefix.empty() ? name : options.prefix);
    try {
        session.configure(settingsOf(options, session));
        // Every step is checked up front, so a bad exposure in the last step does not come to
        // light after hours of frames. A step's own time comes first, then --exposure, then 0;
        // 300000 ms becomes 300 s.
        for (const SequenceStep& step : steps) session.checkExposure(step.exposureMs.value_or(options.exposureMs.value_or(0)) / 1000.0);
    } catch (const kelvarin_host::SessionError& error) {
        throw CaptureError(error.what());
    }
    if (options.histogram && session.settings().bits != 16)
        throw CaptureError("--histogram needs 16-bit frames: " + name + " delivers 8-bit frames");

    // One object serves the whole run: object, filter and pointing are fixed here, the type
    // changes with each step and the cooler figures with each frame.
    kelvarin_host::Observation observation;
    observation.object = options.object;
    observation.filter = options.filter;
    if (options.pointing) observation.pointing = kelvarin_host::Observation::Pointing{options.pointing->ra, options.pointing->dec};
    // A focal length from the command line wins; the simulated one counts only when a pointing was
    // given, and otherwise none is recorded.
    observation.focalLengthMm = options.focalLengthMm ? options.focalLengthMm : (options.pointing ? renderedFocalLength : std::nullopt);
    const std::string software = std::string("kelvarin_capture ") + KELVARIN_VERSION;

    const int32_t total = options.framesToCapture();
    int32_t done = 0;
    // Keyed by file set, not by step, so a later step of the same type carries on: after 10 lights
    // and 10 darks, the next light has index 10.
    std::map<const OutputFiles*, int32_t> saved;  // frames saved per stem
    for (const SequenceStep& step : steps) {
        const double seconds = step.exposureMs.value_or(options.exposureMs.value_or(0)) / 1000.0;
        observation.type = step.type;
        OutputFiles& files = fileSets.files(step.type);
        for (int32_t i = 0; i < step.count; ++i) {
            // No pause before the first frame of the run, but there is one between steps as well.
            // These are real seconds, not scaled by CameraClock.
            if (done > 0 && options.delaySeconds > 0)
                std::this_thread::sleep_for(std::chrono::duration<double>(options.delaySeconds));
            if (cooling) {
                cooling->regulate();
                cooling->describe(observation);
            }
            const std::string label = "frame " + std::to_string(done + 1) + "/" + std::to_string(total);
            const kelvarin_host::Frame* frame = nullptr;
            try {
                // Lives only inside this try block, so its line is cleared before an error or the
                // result is printed.
                ExposureProgress progress(label, seconds);
                // Points at the frame the session returned, without copying it; it is used only in
                // this pass, before the next expose().
                frame = &session.expose(seconds);
            } catch (const kelvarin_host::SessionError& error) {
                throw CaptureError(label + ": " + error.what());
            }
            // A reference into the map, which starts at 0 for a new stem; the increment at the end
            // of the pass updates the stored count.
            int32_t& index = saved[&files];
            // Said once the camera has delivered: no such line precedes a failed setting or frame.
            if (index == 0 && files.firstNumber() > 1)
                say("files numbered up to %s exist in %s: numbering continues at %s\n", files.stem(-1).c_str(),
                    options.outputDirectory.c_str(), files.stem(0).c_str());
            const std::vector<kelvarin_host::FitsCard> cards = kelvarin_host::fitsCards(*frame, observation);
            // The FITS file is committed before the previews are tried, so a failing PNG does not
            // cost the exposure.
            writeComplete(files.fits(index), [&](const std::string& path) {
                kelvarin_host::writeFitsFile(path, *frame, cards, software);
            });
            // Needed even without previews, because the figures on the result line come from the
            // same counts.
            const std::vector<std::size_t> counts = sampleCounts(*frame);
            if (options.png)
                writeComplete(files.png(index), [&](const std::string& path) { writePreviewPng(path, *frame, counts); });
            if (options.histogram)
                writeComplete(files.histogram(index), [&](const std::string& path) { writeHistogramPng(path, counts); });
            const FrameFigures figures = frameFigures(counts);
            say("%s  %dx%d %d-bit  median %.1f  spread %.1f  saturated %.2f %%\n", files.fits(index).c_str(),
                frame->width, frame->height, frame->bits, figures.median, figures.spread, figures.saturatedPercent);
            // Both advance only after all files of the frame are saved: index numbers the files of
            // this stem, done counts frames over the whole run.
            ++index;
            ++done;
        }
    }
    say("%d frame%s from %s in %s\n", done, done == 1 ? "" : "s", name.c_str(), options.outputDirectory.c_str());
}

}  // namespace
}  // namespace kelvarin_capture

// Exit status is 0 for success, 2 for a wrong command line and 1 for any other failure, so scripts
// can tell them apart.
int main(int argc, char** argv) {
    using namespace kelvarin_capture;
    // Line by line, so that what was done stands before an error on a shared terminal or log.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    stopOnSignals();
    try {
        // Parsed inside the try block, so that a UsageError becomes a message and status 2.
        const CaptureOptions options = parseOptions(argc, argv);
        if (options.help) {
            say("%s", usageText().c_str());
            return 0;
        }
        if (options.version) {
            say("kelvarin_capture %s\n", KELVARIN_VERSION);
            return 0;
        }
        capture(options);
        return 0;
    } catch (const UsageError& error) {
        // Handlers are tried in order, so this one has to stand before the general one to keep its
        // own status.
        std::fprintf(stderr, "kelvarin_capture: %s\n", error.what());
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kelvarin_capture: %s\n", error.what());
        return 1;
    }
}

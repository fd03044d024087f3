/*
 * Turns a byte string into a sequence of calls on the camera library, run against simulated
 * cameras, and ends the process when a result breaks a documented promise. runCallSequence resets
 * the global camera state, then spends one byte choosing an entry of the operations table; that
 * entry draws its arguments from the same bytes. Exports run through timedCall, which bounds them
 * on the device clock, and the entry then checks range, status, buffer contents or samples. A
 * Harness carries what must be remembered between calls of one input, such as a long exposure or a
 * removed library. prepareCampaign has to run first, because the time bounds only mean something
 * on the simulators' virtual clock.
 */
#include "call_sequence.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "call_bound.h"
#include "camera/camera_state.h"
#include "guarded_buffer.h"
#include "hostile_values.h"
#include "kelvarin/kelvarin.h"
#include "platform.h"
#include "simbus.h"

namespace kelvarin::fuzz {
namespace {

// The longest a call may keep the device clock going: the frame wait (exposure plus margin), the
// longest fixed waits of a frame (trigger, mode switch, the bridge giving up) and a guide pulse of
// 65,535 ms, which blocks for its whole duration.
constexpr double fixedWaitsMs = 10000;
// GuideControl is allowed one millisecond more than this, while other calls that may wait use
// callBound.
constexpr double longestGuidePulseMs = 65535;
constexpr size_t histogramBytes = 74880;
// The largest signed 32-bit value: image sizes above it count as refused forms, and deliveredBytes
// returns this plus one as its mark for arguments that describe no image.
constexpr uint64_t largestResult = 0x7FFFFFFF;

// Process-wide and kept from one input to the next; while it is null, fail goes straight to abort.
FailureHook failureHook = nullptr;
// KELVARIN_FUZZ_TRACE=1 prints every call as it is made, for replaying one input.
const bool tracing = [] {
    // Read once during static initialisation, so changing the variable later has no effect. Only
    // the first character is compared.
    const char* trace = std::getenv("KELVARIN_FUZZ_TRACE");
    return trace && *trace == '1';
}();

// Reads the input a byte at a time; an exhausted input reads zeros.
class ArgumentSource {
public:
    // Keeps a pointer to the caller's bytes without copying them, so they must outlive the source.
    ArgumentSource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool exhausted() const { return position_ >= size_; }
    uint8_t byte() { return exhausted() ? 0 : data_[position_++]; }
    uint32_t raw32() {
        // The first byte read becomes the highest: 01 02 03 04 gives 0x01020304. If the input ends
        // midway, the remaining low bytes are zero.
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value = value << 8 | byte();
        return value;
    }
    // Mostly a hostile value, sometimes a small one, sometimes any 32 bits.
    int32_t integer() {
        // Selectors below 0xC0 index the table, 0xC0 to 0xEF give -8 to 39 (0xC8 gives 0), and the
        // top sixteen take four more bytes. An exhausted input yields selector 0, hence the first
        // table entry, not the number 0.
        const uint8_t selector = byte();
        if (selector < 0xC0) return hostileIntegers[selector % hostileIntegers.size()];
        if (selector < 0xF0) return selector - 0xC0 - 8;
        return static_cast<int32_t>(raw32());
    }
    double real() {
        // The same scheme as integer(): the middle band steps by a quarter from -1.0 at 0xD0
        // through 0.0 at 0xD4 to 6.75 at 0xEF. The last band takes eight raw bytes as the bit
        // pattern of a double, so NaN, infinities and denormals can occur.
        const uint8_t selector = byte();
        if (selector < 0xD0) return hostileDoubles[selector % hostileDoubles.size()];
        if (selector < 0xF0) return (selector - 0xD0) * 0.25 - 1.0;
        uint64_t bits = uint64_t{raw32()} << 32 | raw32();
        double value;
        // Copying the bits is the defined way to reinterpret them; a pointer cast would break the
        // aliasing rules.
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    template <typename Table>
    auto pick(const Table& table) {
        // The table must not be empty, and entries past the 256th could not be reached with one
        // byte.
        return table[byte() % table.size()];
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

// Lives for one input: runCallSequence builds a new one each time, so neither the exposure mark
// nor the missing piece carries over to the next input.
struct Harness {
    ArgumentSource& input;
    const CampaignLimits& limits;
    CampaignCounts& counts;
    bool longExposureSet = false;  // anywhere in the input so far
    int missing = -1;              // index into missingPieces, or none

    bool framesAllowed() const { return !longExposureSet; }
    // The mark is only ever set: a later short exposure does not clear it. Frame calls are then
    // skipped for the rest of the input, since callBound allows for no exposure beyond the limit.
    // A NaN compares false and leaves the mark alone.
    void noteExposure(double ms) {
        if (tracing) std::fprintf(stderr, "exposure %g\n", ms);
        if (ms > limits.longestFrameExposureMs) longExposureSet = true;
    }
};

// Does not return even if the hook does, and the callers rely on that: code after a failed check
// may assume the check held. The message is flushed before the hook runs, so it is out whatever
// the hook does.
[[noreturn]] void fail(const char* call, const std::string& what) {
    std::fprintf(stderr, "check failed in %s: %s\n", call, what.c_str());
    std::fflush(stderr);
    if (failureHook) failureHook();
    std::abort();
}

// The elapsed time is taken first, before the status query and the journal clearing. The bound is
// inclusive, so a bound of 0 means that the call must not move the device clock at all.
void finishCall(const CallTimer& timer, const char* name, double deviceBoundMs) {
    const double elapsed = timer.elapsedDeviceMs();
    if (elapsed > deviceBoundMs)
        fail(name, "took " + std::to_string(elapsed) + " device ms, bound " + std::to_string(deviceBoundMs));
    if (tracing) std::fprintf(stderr, "  -> %g device ms, frame status %d\n", elapsed, GetLastFrameStatus());
    simbus_journal_clear();  // nobody reads it here, and it would grow without end
}

// Runs one export under its time bound on the device clock (and the watchdog's in real time).
template <typename Body>
auto timedCall(Harness& h, const char* name, double deviceBoundMs, Body body) {
    // The name is traced before the call, so after a crash the last name printed is the call that
    // was running. The timer starts just before the body, which should therefore hold the export
    // and nothing slow of its own.
    ++h.counts.calls;
    if (tracing) std::fprintf(stderr, "%s\n", name);
    CallTimer timer(name);
    // A void result cannot be stored in a variable, hence the two branches. In both, the time
    // bound is checked before the caller sees the result.
    if constexpr (std::is_void_v<decltype(body())>) {
        body();
        finishCall(timer, name, deviceBoundMs);
    } else {
        const auto result = body();
        finishCall(timer, name, deviceBoundMs);
        return result;
    }
}

// With a frame exposure limit of 1000 ms this gives 11,000 ms plus the library's own margin.
// Raising the limit widens the bound of every call that uses it, not just the frame calls.
double callBound(const Harness& h) {
    return h.limits.longestFrameExposureMs + KELVARIN_FRAME_WAIT_MARGIN_MS + fixedWaitsMs;
}

// Both ends are allowed. The 64-bit parameters take 32-bit results and largestResult without
// wrapping.
void expectRange(const char* call, int64_t value, int64_t low, int64_t high) {
    if (value < low || value > high)
        fail(call, "result " + std::to_string(value) + " outside " + std::to_string(low) + ".." + std::to_string(high));
}

// Leaves out -1, the result for no camera: expectOpenResult admits it separately, while
// GetCameraDevicetype must not return it for an index in 0..15.
bool knownTypeCode(int32_t code) {
    for (int32_t known : {0, 1, 2, 3, 10, 20, 51, 52, 53, 54, 55, 110, 220, 385, 390, 694})
        if (code == known) return true;
    return false;
}

void expectOpenResult(const char* call, int32_t result) {
    if (result != -1 && !knownTypeCode(result)) fail(call, "unknown type code " + std::to_string(result));
}

// Must follow the call it judges directly, as another frame call would replace the status. The
// range check relies on DELIVERED and SHORT_TRANSFER being the lowest and highest status values.
int32_t frameStatus() {
    const int32_t status = GetLastFrameStatus();
    expectRange("GetLastFrameStatus", status, KELVARIN_FRAME_DELIVERED, KELVARIN_FRAME_SHORT_TRANSFER);
    return status;
}

// The range check rules out a negative length, which the cast to size_t would turn into an
// enormous allocation in getFrame.
size_t frameBufferBytes(Harness& h) {
    const int32_t bytes = timedCall(h, "GetMaxFrameLength", 0, [] { return GetMaxFrameLength(); });
    expectRange("GetMaxFrameLength", bytes, 0, largestResult);
    return static_cast<size_t>(bytes);
}

// Bytes of an image as the delivery calls lay it out, or more than largestResult when refused.
uint64_t deliveredBytes(int32_t width, int32_t height, int32_t bits, int32_t channels) {
    // Rows are padded to four bytes: 5 x 2 pixels at 8 bits and three channels have rows of 15
    // bytes, padded to 16, hence 32 bytes. In 64 bits, 65536 x 65536 at 8 bits comes to 4294967296
    // and is seen as too large, where 32 bits would wrap to 0.
    if (width <= 0 || height <= 0 || (bits != 8 && bits != 16) || (channels != 1 && channels != 3))
        return largestResult + 1;
    const uint64_t row = (uint64_t(width) * channels * (bits / 8) + 3) / 4 * 4;
    return row * uint64_t(height);
}

int32_t pickDepth(ArgumentSource& in) {
    // Half of the entries are accepted depths, so that many calls get past the argument check, and
    // the rest have to be refused. Sixteen of the 256 first bytes go to integer() instead. An
    // exhausted input gives 8.
    constexpr std::array<int32_t, 8> depths{8, 16, 8, 16, 0, 12, 24, -8};
    return in.byte() < 0xF0 ? in.pick(depths) : in.integer();
}

int32_t pickChannels(ArgumentSource& in) {
    // Weighted like the depths: half of the entries are the accepted 1 and 3. An exhausted input
    // gives one channel.
    constexpr std::array<int32_t, 8> channels{1, 3, 1, 3, 0, 2, 4, -1};
    return in.byte() < 0xF0 ? in.pick(channels) : in.integer();
}

// What the delivery calls promise about an image's samples, from the frame it was made of: an
// 8-bit frame passes the tone curve, so a constant curve gives one value everywhere (the capped sum
// of four when binned; a mosaic of one value decodes to it too); 8 to 16 bits is value x 256 (a
// mosaic decoded after it interpolates between such values);
// three channels repeat the grey sample where the frame has no mosaic (every model but CIRMA and
// a colour type 53, and every binned frame).
struct DeliveredForm {
    // The form the caller asked for, which can differ from the frame's own size and depth in
    // FrameFacts.
    int32_t width, height, bits, channels;
};

// A snapshot of the global camera state that says which promises apply to the next delivered
// image.
struct FrameFacts {
    int32_t bits;
    bool binned, mosaic;
    std::optional<uint32_t> constantCurve;  // the one value of a constant tone curve

    static FrameFacts now() {
        const CameraState& state = cameraState();
        FrameFacts facts{state.bitDepth, state.binMode == 22, false, std::nullopt};
        // Binning rules out a mosaic, so a binned colour frame is held to the rule of three equal
        // samples.
        facts.mosaic = !facts.binned && (state.typeCode == 1 || (state.typeCode == 53 && state.isColor));
        // The table is constant when every entry equals the first. Extreme brightness, contrast or
        // gamma values can lead there, and then the exact value of every sample of an 8-bit frame
        // is known.
        if (std::all_of(std::begin(state.toneLut), std::end(state.toneLut),
                        [&](uint8_t v) { return v == state.toneLut[0]; }))
            facts.constantCurve = state.toneLut[0];
        return facts;
    }
};

// Expects a form deliverInto has found acceptable and an image of deliveredBytes bytes. The stride
// must be computed as it is there, or rows would be read from the wrong place; the padding bytes
// at row ends are not checked.
void checkSamples(const char* name, const FrameFacts& frame, const DeliveredForm& form, const uint8_t* image) {
    const size_t sampleBytes = static_cast<size_t>(form.bits / 8);
    const size_t pixelBytes = sampleBytes * static_cast<size_t>(form.channels);
    const size_t stride = (static_cast<size_t>(form.width) * pixelBytes + 3) / 4 * 4;
    std::optional<uint32_t> constant;
    // Stays empty for 16-bit frames, which are not held to the curve. A constant 100 is expected
    // as 100 unbinned, and as min(400, 255) = 255 when binned.
    if (frame.bits == 8 && frame.constantCurve)
        constant = frame.binned ? std::min<uint32_t>(4 * *frame.constantCurve, 255) : *frame.constantCurve;
    // Scaling comes after the cap: the binned 255 becomes 65280, and an unbinned 100 becomes
    // 25600.
    if (constant && form.bits == 16) *constant *= 256;
    // A mosaic is decoded after the depth conversion: its interpolated samples need not be x 256.
    const bool decoded = form.channels == 3 && frame.mosaic;
    for (int32_t y = 0; y < form.height; ++y) {
        const uint8_t* row = image + static_cast<size_t>(y) * stride;
        for (int32_t x = 0; x < form.width; ++x) {
            const uint8_t* pixel = row + static_cast<size_t>(x) * pixelBytes;
            const auto sample = [&](int c) {
                const uint8_t* at = pixel + static_cast<size_t>(c) * sampleBytes;
                // 16-bit samples are put together low byte first, so the bytes 00 64 read as
                // 0x6400 = 25600. Going byte by byte needs no alignment and does not depend on the
                // host's byte order.
                return sampleBytes == 2 ? uint32_t(at[0] | at[1] << 8) : uint32_t(at[0]);
            };
            // Spelled out only for a failure: the check runs for every sample of every frame.
            const auto where = [&] { return " at (" + std::to_string(x) + ", " + std::to_string(y) + ")"; };
            for (int c = 0; c < form.channels; ++c) {
                if (constant && sample(c) != *constant)
                    fail(name, "constant tone curve, yet sample " + std::to_string(sample(c)) + where() + ", not " +
                                   std::to_string(*constant));
                // A value times 256 has a zero low byte, so a remainder shows that the sample did
                // not come from widening 8 bits.
                if (frame.bits == 8 && form.bits == 16 && !decoded && sample(c) % 256 != 0)
                    fail(name, "8-bit frame at 16 bits, yet sample " + std::to_string(sample(c)) + where());
            }
            if (form.channels == 3 && !frame.mosaic && (sample(0) != sample(1) || sample(1) != sample(2)))
                fail(name, "no mosaic, yet the three samples differ" + where());
        }
    }
}

// GetImageData and GetROIImageData: the caller's buffer holds exactly the documented result and
// keeps its contents unless an image is delivered, and a delivered image keeps the promises above.
template <typename Call>
void deliverInto(Harness& h, const char* name, const DeliveredForm& form, bool readsFrame, Call call) {
    // Three outcomes are possible: a valid image too large for the campaign is requested with a
    // null buffer, a frame read after a long exposure is skipped, and everything else runs with a
    // patterned buffer. Arguments outside the documented forms take the last path, because their
    // refusal is itself checked.
    const uint64_t bytes = deliveredBytes(form.width, form.height, form.bits, form.channels);
    const bool acceptable = bytes <= largestResult;
    // Avoids allocating the image while still making the call. This stands before the exposure
    // test because a null buffer has to be refused, so no wait for a frame is expected.
    if (acceptable && bytes > h.limits.largestResultBytes) {
        timedCall(h, name, callBound(h), [&] { call(nullptr); });
        expectRange(name, frameStatus(), KELVARIN_FRAME_NO_CAMERA, KELVARIN_FRAME_REFUSED);
        return;
    }
    // Calls that should be refused before reading a frame still run after a long exposure:
    // unacceptable forms, and regions with a negative origin.
    if (acceptable && readsFrame && !h.framesAllowed()) {
        ++h.counts.skippedFrameCalls;
        return;
    }
    // For an unacceptable form there is no right size. The 64 bytes only give the call a real
    // pointer, and writing to them at all is a failure.
    GuardedBuffer buffer(acceptable ? static_cast<size_t>(bytes) : 64);
    buffer.fillPattern();
    if (acceptable) ++h.counts.frameCalls;
    // Taken before the call, so the facts describe the settings the frame is made with.
    const FrameFacts frame = FrameFacts::now();
    timedCall(h, name, callBound(h), [&] { call(buffer.data()); });
    const int32_t status = frameStatus();
    // An acceptable form may end with any status, since faults or missing cameras can stop it.
    // Past this line DELIVERED implies an acceptable form, so the buffer has the size checkSamples
    // reads.
    if (!acceptable && status != KELVARIN_FRAME_NO_CAMERA && status != KELVARIN_FRAME_REFUSED)
        fail(name, "arguments outside the documented forms not refused, status " + std::to_string(status));
    if (status == KELVARIN_FRAME_DELIVERED) {
        ++h.counts.framesDelivered;
        checkSamples(name, frame, form, buffer.data());
    } else if (!buffer.patternIntact()) {
        fail(name, "buffer written although status is " + std::to_string(status));
    }
}

// Asks for the buffer size right before the frame, because an earlier call may have changed it.
// The size may be 0 when there is no frame to expect.
void getFrame(Harness& h) {
    if (!h.framesAllowed()) {
        ++h.counts.skippedFrameCalls;
        return;
    }
    ArgumentSource& in = h.input;
    const size_t length = frameBufferBytes(h);
    GuardedBuffer buffer(length);
    // Values 1 to 4 each make one of the pointers null; the other 252 leave all four in place.
    const uint8_t nulls = in.byte();
    // -7 marks an output that was not written. On any status but DELIVERED all three must still
    // hold it.
    int32_t width = -7, height = -7, bits = -7;
    int32_t* widthOut = nulls == 1 ? nullptr : &width;
    int32_t* heightOut = nulls == 2 ? nullptr : &height;
    int32_t* bitsOut = nulls == 3 ? nullptr : &bits;
    uint8_t* frame = nulls == 4 ? nullptr : buffer.data();
    ++h.counts.frameCalls;
    timedCall(h, "GetFrame", callBound(h), [&] { GetFrame(frame, widthOut, heightOut, bitsOut, 0, 0, 0, 0); });
    const int32_t status = frameStatus();
    if (status != KELVARIN_FRAME_DELIVERED) {
        if (width != -7 || height != -7 || bits != -7) fail("GetFrame", "geometry written without a frame");
        return;
    }
    ++h.counts.framesDelivered;
    // A legacy CCD stores any depth it is given and reports it; only 16 means two bytes a sample.
    const uint64_t sampleBytes = bits == 16 ? 2 : 1;
    // Types 54 and 55 keep any size they are given, negative ones too: such a frame has no bytes.
    if (width > 0 && height > 0 && uint64_t(width) * uint64_t(height) * sampleBytes > length)
        fail("GetFrame", "frame of " + std::to_string(width) + " x " + std::to_string(height) +
                             " larger than GetMaxFrameLength() " + std::to_string(length));
}

void getImageData(Harness& h) {
    ArgumentSource& in = h.input;
    // The order of these reads is part of the input format: swapping them changes what a saved
    // input replays.
    const int32_t width = in.integer(), height = in.integer();
    const int32_t bits = pickDepth(in), channels = pickChannels(in);
    deliverInto(h, "GetImageData", {width, height, bits, channels}, true,
                [&](uint8_t* buffer) { GetImageData(width, height, bits, channels, buffer); });
}

void getRoiImageData(Harness& h) {
    ArgumentSource& in = h.input;
    const int32_t left = in.integer(), top = in.integer(), width = in.integer(), height = in.integer();
    const int32_t bits = pickDepth(in), channels = pickChannels(in);
    // A negative origin counts as not reading a frame, so such calls are made even when a long
    // exposure blocks the others.
    deliverInto(h, "GetROIImageData", {width, height, bits, channels}, left >= 0 && top >= 0,
                [&](uint8_t* buffer) { GetROIImageData(left, top, width, height, bits, channels, buffer); });
}

// Image helpers: buffers of the documented sizes, or null pointers where those would be too large
// (null pointers and negative sizes write nothing).
struct HelperImage {
    // When false, the image exceeds the campaign's limit and the helper gets null pointers instead
    // of buffers.
    bool fits;
    size_t bytes;
};

HelperImage helperImage(const Harness& h, int32_t width, int32_t height, uint64_t rowBytes) {
    // The 16 bytes are a real target whose pattern must survive. A size of zero is not negative
    // and goes on to give an empty buffer.
    if (width < 0 || height < 0) return {true, 16};  // nothing may be written
    // The callers pass rows of at most about 4 GiB, and a height is below 2^31, so the product
    // fits in 64 bits.
    const uint64_t bytes = rowBytes * uint64_t(height);
    return {bytes <= h.limits.largestResultBytes,
            static_cast<size_t>(bytes <= h.limits.largestResultBytes ? bytes : 0)};
}

void bit16To8Stretch(Harness& h) {
    ArgumentSource& in = h.input;
    const int32_t width = in.integer(), height = in.integer();
    // One byte chooses between the hostile table and four raw bytes, separately for each limit.
    // Nothing orders the two, so low may exceed high.
    const uint32_t low = in.byte() < 0x80 ? static_cast<uint32_t>(in.integer()) : in.raw32();
    const uint32_t high = in.byte() < 0x80 ? static_cast<uint32_t>(in.integer()) : in.raw32();
    const HelperImage target = helperImage(h, width, height, uint64_t(width < 0 ? 0 : width));
    const HelperImage source = helperImage(h, width, height, 2 * uint64_t(width < 0 ? 0 : width));
    // The source takes two bytes a pixel and the target one, both without row padding. If either
    // is too large both pointers are null, so the helper never sees half a pair.
    const bool usable = target.fits && source.fits;
    GuardedBuffer from(usable ? source.bytes : 0), to(usable ? target.bytes : 0);
    from.fillPattern();
    to.fillPattern();
    timedCall(h, "Bit16To8_Stretch", 0, [&] {
        Bit16To8_Stretch(usable ? reinterpret_cast<const uint16_t*>(from.data()) : nullptr,
                         usable ? to.data() : nullptr, width, height, low, high);
    });
    // Negative sizes come with real pointers to the 16-byte buffers, so this tests the size check
    // and not the null check.
    if ((width < 0 || height < 0) && !to.patternIntact()) fail("Bit16To8_Stretch", "written with a negative size");
}

void histInfo(Harness& h) {
    ArgumentSource& in = h.input;
    const int32_t width = in.integer(), height = in.integer(), show = in.integer();
    const HelperImage source = helperImage(h, width, height, 2 * uint64_t(width < 0 ? 0 : width));
    GuardedBuffer from(source.fits ? source.bytes : 0), to(histogramBytes);
    from.fillPattern();
    to.fillPattern();
    // A null target leaves the patterned buffer out of the call, and the check below then passes
    // trivially.
    const bool nullTarget = in.byte() == 1;
    timedCall(h, "HistInfo", 0, [&] {
        HistInfo(width, height, source.fits ? reinterpret_cast<const uint16_t*>(from.data()) : nullptr,
                 nullTarget ? nullptr : to.data(), show);
    });
    if ((width < 0 || height < 0 || !source.fits) && !to.patternIntact()) fail("HistInfo", "written without an image");
}

void smooth(Harness& h) {
    ArgumentSource& in = h.input;
    const int32_t width = in.integer(), height = in.integer(), depth = pickDepth(in), show = in.integer();
    const bool depthKnown = depth == 8 || depth == 16;
    // Rows are padded to four bytes here, unlike in bit16To8Stretch: 5 pixels at 16 bits take 10
    // bytes, padded to 12.
    const uint64_t row = (uint64_t(width < 0 ? 0 : width) * (depth == 16 ? 2 : 1) + 3) / 4 * 4;
    // An unknown depth has no defined row size, so small buffers stand in and the target must come
    // back untouched.
    const HelperImage image = depthKnown ? helperImage(h, width, height, row) : HelperImage{true, 16};
    GuardedBuffer from(image.fits ? image.bytes : 0), to(image.fits ? image.bytes : 0);
    from.fillPattern();
    to.fillPattern();
    timedCall(h, "Smooth", 0, [&] {
        Smooth(width, height, depth, image.fits ? from.data() : nullptr, image.fits ? to.data() : nullptr, show);
    });
    if ((!depthKnown || width < 0 || height < 0) && !to.patternIntact()) fail("Smooth", "written without an image");
}

// The module loader with one library or entry point missing.
Harness* currentHarness = nullptr;

// True only for pieces without an entry name, which stand for a whole library. A piece with an
// entry name lets its library load and is caught in the lookup instead.
bool isMissingLibrary(const char* baseName) {
    const int missing = currentHarness ? currentHarness->missing : -1;
    return missing >= 0 && !missingPieces[missing].entry && std::strcmp(baseName, missingPieces[missing].library) == 0;
}

// The lambdas capture nothing, so they find the missing piece through currentHarness. Everything
// they do not withhold goes on to the system loader.
const platform::ModuleLoader missingPieceLoader{
    [](const char* baseName) -> platform::Module {
        return isMissingLibrary(baseName) ? nullptr : platform::systemModuleLoader().load(baseName);
    },
    [](platform::Module module, const char* name) -> void* {
        const int missing = currentHarness ? currentHarness->missing : -1;
        // Compares the entry name alone, so a library that exports the same name loses it as well.
        if (missing >= 0 && missingPieces[missing].entry && std::strcmp(name, missingPieces[missing].entry) == 0)
            return nullptr;
        return platform::systemModuleLoader().find(module, name);
    },
    [](platform::Module module) { platform::systemModuleLoader().release(module); },
    [](const char* baseName) { return platform::systemModuleLoader().isLoaded(baseName); },
};

void connectCameras(Harness& h) {
    std::string cameras;
    // One to three cameras: a byte of 5 gives 1 + 5 % 3 = 3. Tokens may repeat, and each is
    // followed by a space.
    for (int n = 1 + h.input.byte() % 3; n > 0; --n) cameras += std::string(h.input.pick(cameraTokens)) + " ";
    if (tracing) std::fprintf(stderr, "cameras %s\n", cameras.c_str());
    simbus_configure(cameras.c_str());
}

void switchFault(Harness& h) {
    const uint8_t which = h.input.byte() % 6;
    // Ranges from -1 to 2; a negative count switches the fault off, as the clearing loop below
    // does for all of them.
    const int afterFrames = h.input.byte() % 4 - 1;
    if (tracing) std::fprintf(stderr, "fault %d after %d\n", which, afterFrames);
    // Numbers below the count select a fault, the count itself switches stalling, and anything
    // higher clears the faults. Clearing does not end a stall.
    if (which < SIMBUS_FAULT_COUNT)
        simbus_set_fault(which, afterFrames);
    else if (which == SIMBUS_FAULT_COUNT)
        simbus_set_stalled(afterFrames >= 0);
    else
        for (int fault = 0; fault < SIMBUS_FAULT_COUNT; ++fault) simbus_set_fault(fault, -1);
}

void removePiece(Harness& h) {
    const uint8_t which = h.input.byte() % (missingPieces.size() + 1);
    // The one extra value beyond the table means that nothing is missing. The field is set before
    // the loader is installed, since the loader reads it.
    h.missing = which < missingPieces.size() ? which : -1;
    if (tracing && h.missing >= 0)
        std::fprintf(stderr, "missing %s %s\n", missingPieces[h.missing].library,
                     missingPieces[h.missing].entry ? missingPieces[h.missing].entry : "");
    platform::setModuleLoader(h.missing >= 0 ? &missingPieceLoader : nullptr);
}

struct Operation {
    const char* name;
    void (*run)(Harness&);
};

template <typename Call>
int32_t opened(Harness& h, const char* name, Call call) {
    const int32_t result = timedCall(h, name, callBound(h), call);
    expectOpenResult(name, result);
    return result;
}

// Positions are part of the input format: selectors are reduced modulo the table size and
// framePathCalls holds indices, so adding or moving an entry changes what saved inputs do. Names
// in parentheses change the simulated surroundings and are not exports. A device bound of 0 marks
// calls that must not wait.
constexpr std::array<Operation, 47> operations{{
    {"GetNumberOfCameras",
     [](Harness& h) {
         expectRange("GetNumberOfCameras", timedCall(h, "GetNumberOfCameras", callBound(h), GetNumberOfCameras), 0, 13);
     }},
    {"OpenCamera", [](Harness& h) { opened(h, "OpenCamera", OpenCamera); }},
    {"OpenCameraById",
     [](Harness& h) {
         const int32_t code = h.input.byte() < 0xE0 ? h.input.pick(typeCodes) : h.input.integer();
         const int32_t result = opened(h, "OpenCameraById", [=] { return OpenCameraById(code); });
         // Opening by code may fail but must not open a different type.
         if (result != -1 && result != code) fail("OpenCameraById", "opened " + std::to_string(result));
     }},
    {"OpeniCamera",
     [](Harness& h) {
         const int32_t index = h.input.integer();
         const int32_t result = opened(h, "OpeniCamera", [=] { return OpeniCamera(index); });
         if ((index < 0 || index > 15) && result != -1) fail("OpeniCamera", "opened outside 0..15");
     }},
    {"SetExposeTime",
     [](Harness& h) {
         const double ms = h.input.real();
         // Noted before the call and whatever its result, so even a refused exposure stops later
         // frame reads.
         h.noteExposure(ms);
         timedCall(h, "SetExposeTime", callBound(h), [=] { return SetExposeTime(ms); });
     }},
    {"SetGain",
     [](Harness& h) {
         const int32_t v = h.input.integer();
         timedCall(h, "SetGain", callBound(h), [=] { return SetGain(v); });
     }},
    {"SetOffset",
     [](Harness& h) {
         const int32_t v = h.input.integer();
         timedCall(h, "SetOffset", callBound(h), [=] { return SetOffset(v); });
     }},
    {"SetResolution",
     [](Harness& h) {
         const int32_t w = h.input.integer(), ht = h.input.integer();
         if (tracing) std::fprintf(stderr, "resolution %d x %d\n", w, ht);
         timedCall(h, "SetResolution", callBound(h), [=] { return SetResolution(w, ht); });
     }},
    {"SetBin",
     [](Harness& h) {
         const int32_t x = h.input.integer(), y = h.input.integer();
         timedCall(h, "SetBin", 0, [=] { return SetBin(x, y); });
     }},
    {"SetSpeed",
     [](Harness& h) {
         const int32_t v = h.input.integer();
         timedCall(h, "SetSpeed", callBound(h), [=] { return SetSpeed(v); });
     }},
    {"SetTransferBit",
     [](Harness& h) {
         const int32_t v = pickDepth(h.input);
         timedCall(h, "SetTransferBit", callBound(h), [=] { return SetTransferBit(v); });
     }},
    {"RowNoiseRe",
     [](Harness& h) {
         const int32_t v = h.input.integer();
         timedCall(h, "RowNoiseRe", callBound(h), [=] { return RowNoiseRe(v); });
     }},
    {"HDRMode",
     [](Harness& h) {
         const int32_t v = h.input.integer();
         timedCall(h, "HDRMode", callBound(h), [=] { return HDRMode(v); });
     }},
    {"UsbTraffic",
     [](Harness& h) {
         const int32_t v = h.input.integer();
         timedCall(h, "UsbTraffic", callBound(h), [=] { return UsbTraffic(v); });
     }},
    {"SetGamma",
     [](Harness& h) {
         const double v = h.input.real();
         timedCall(h, "SetGamma", 0, [=] { SetGamma(v); });
     }},
    {"SetBrightness",
     [](Harness& h) {
         const int32_t v = h.input.integer();
         timedCall(h, "SetBrightness", 0, [=] { SetBrightness(v); });
     }},
    {"SetContrast",
     [](Harness& h) {
         const double v = h.input.real();
         timedCall(h, "SetContrast", 0, [=] { SetContrast(v); });
     }},
    {"Bit16To8_Stretch", bit16To8Stretch},
    {"HistInfo", histInfo},
    {"Smooth", smooth},
    {"IsColorCam", [](Harness& h) { expectRange("IsColorCam", timedCall(h, "IsColorCam", 0, IsColorCam), 0, 1); }},
    {"IsAstroCcd",
     [](Harness& h) {
         const int32_t v = h.input.integer();
         expectRange("IsAstroCcd", timedCall(h, "IsAstroCcd", 0, [=] { return IsAstroCcd(v); }), 0, 1);
     }},
    {"IsHighSpeed", [](Harness& h) { expectRange("IsHighSpeed", timedCall(h, "IsHighSpeed", 0, IsHighSpeed), 0, 1); }},
    {"GetMaxFrameLength", [](Harness& h) { frameBufferBytes(h); }},
    {"GetImageFormat",
     [](Harness& h) {
         int32_t values[4] = {};
         const uint8_t nulls = h.input.byte();
         int32_t* p[4];
         for (int i = 0; i < 4; ++i) p[i] = nulls == i + 1 ? nullptr : &values[i];
         timedCall(h, "GetImageFormat", 0, [&] { GetImageFormat(p[0], p[1], p[2], p[3]); });
     }},
    {"GetPattern", [](Harness& h) { expectRange("GetPattern", timedCall(h, "GetPattern", 0, GetPattern), 0, 2); }},
    {"HiFrameMode",
     [](Harness& h) {
         const int32_t v = h.input.integer();
         timedCall(h, "HiFrameMode", 0, [=] { HiFrameMode(v); });
     }},
    {"GetCameraDevicetype",
     [](Harness& h) {
         const int32_t index = h.input.integer();
         const int32_t code = timedCall(h, "GetCameraDevicetype", 0, [=] { return GetCameraDevicetype(index); });
         // Inside 0..15 the code must be a known one, where 0 counts as known; outside it must be
         // exactly -1.
         if ((index < 0 || index > 15) ? code != -1 : !knownTypeCode(code))
             fail("GetCameraDevicetype", "index " + std::to_string(index) + " gives " + std::to_string(code));
     }},
    {"IsControlAvailable",
     [](Harness& h) {
         const int32_t id = h.input.integer();
         expectRange("IsControlAvailable",
                     timedCall(h, "IsControlAvailable", 0, [=] { return IsControlAvailable(id); }), 0, 1);
     }},
    {"GetMinValue",
     [](Harness& h) {
         const int32_t id = h.input.integer();
         timedCall(h, "GetMinValue", 0, [=] { return GetMinValue(id); });
     }},
    {"GetMaxValue",
     [](Harness& h) {
         const int32_t id = h.input.integer();
         timedCall(h, "GetMaxValue", 0, [=] { return GetMaxValue(id); });
     }},
    {"GetValue",
     [](Harness& h) {
         const int32_t id = h.input.integer();
         timedCall(h, "GetValue", 0, [=] { return GetValue(id); });
     }},
    {"SetValue",
     [](Harness& h) {
         // Mostly ids 0 to 16. Id 8 is treated as the exposure below, so it has to pass through
         // noteExposure like SetExposeTime.
         const int32_t id = h.input.byte() < 0xE0 ? h.input.byte() % 17 : h.input.integer();
         const double value = h.input.real();
         if (id == 8) h.noteExposure(value);
         timedCall(h, "SetValue", callBound(h), [=] { return SetValue(id, value); });
     }},
    {"BeginLive", [](Harness& h) { timedCall(h, "BeginLive", callBound(h), BeginLive); }},
    {"StopLive", [](Harness& h) { timedCall(h, "StopLive", callBound(h), StopLive); }},
    {"SampleFunc",
     [](Harness& h) {
         const uintptr_t thread = timedCall(h, "SampleFunc", 0, SampleFunc);
         // Joining here keeps the worker from running on into later calls, or into the next input,
         // which zeroes the camera state.
         if (thread != 0 && platform::joinThread(thread) != 0) fail("SampleFunc", "worker exit code not 0");
     }},
    {"GetFrame", getFrame},
    {"GetImageData", getImageData},
    {"GetROIImageData", getRoiImageData},
    {"GetLastFrameStatus", [](Harness&) { frameStatus(); }},
    {"BeginCooler",
     [](Harness& h) {
         const int32_t v = h.input.integer();
         timedCall(h, "BeginCooler", 0, [=] { BeginCooler(v); });
     }},
    {"StopCooler", [](Harness& h) { timedCall(h, "StopCooler", 0, StopCooler); }},
    {"GetTemp",
     [](Harness& h) {
         const double t = timedCall(h, "GetTemp", 0, GetTemp);
         if (!std::isfinite(t)) fail("GetTemp", "not a finite temperature");
     }},
    {"GuideControl",
     [](Harness& h) {
         const int32_t direction = h.input.integer(), duration = h.input.integer();
         timedCall(h, "GuideControl", longestGuidePulseMs + 1, [=] { GuideControl(direction, duration); });
     }},
    {"(cameras)", connectCameras},
    {"(fault)", switchFault},
    {"(missing piece)", removePiece},
}};

// Positions in operations of the opens, SetResolution, SetBin, BeginLive and the frame calls.
constexpr std::array<size_t, 10> framePathCalls{1, 2, 7, 8, 33, 36, 37, 38, 36, 37};
// Pins four of the indices at compile time, so most insertions or moves in the table are caught
// here. The other indices have to be checked by hand.
static_assert(std::string_view(operations[7].name) == "SetResolution" &&
              std::string_view(operations[33].name) == "BeginLive" &&
              std::string_view(operations[36].name) == "GetFrame" &&
              std::string_view(operations[38].name) == "GetROIImageData");

// The virtual clock without a journal entry per wait.
void advanceDeviceClock(uint32_t ms) { simbus_advance(ms); }

// On Windows, setting a variable to an empty value removes it.
void unsetVariable(const char* name) {
#if defined(_WIN32)
    _putenv_s(name, "");
#else
    unsetenv(name);
#endif
}

// Drops every reference on the VORNCAM library, so that each input starts as after load.
void unloadVorncam() {
    // Each round adds one reference and drops two, a net loss of one. The cap ends the loop if the
    // module still reports as loaded after 64 rounds.
    for (int i = 0; i < 64 && platform::isModuleLoaded("VORNCAM"); ++i) {
        platform::Module module = platform::loadModule("VORNCAM");
        platform::releaseModule(module);
        platform::releaseModule(module);
    }
}

}  // namespace

void setFailureHook(FailureHook hook) { failureHook = hook; }

// Call once before the first runCallSequence. Unsetting the variables keeps the caller's
// environment from changing how an input replays; waits and time readings must both go to the
// simulator, or elapsed times would not match the waits.
void prepareCampaign() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "KELVARIN_SIM_JOURNAL", "KELVARIN_SIM_FAULTS",
                             "KELVARIN_SIM_CONFIG", "KELVARIN_SIM_CAMERAS"})
        unsetVariable(name);
    platform::setWaitHandler(advanceDeviceClock);
    platform::setClockHandler(simbus_now);  // waits are bounded on the devices' clock
    simbus_use_virtual_clock(1);
}

// The default loader comes back first because unloading goes through it. The library is dropped
// and the state zeroed together, so no function pointer from an earlier input remains. counts is
// added to, not reset.
void runCallSequence(const uint8_t* data, size_t size, const CampaignLimits& limits, CampaignCounts& counts) {
    platform::setModuleLoader(nullptr);
    unloadVorncam();
    std::memset(static_cast<void*>(&cameraState()), 0, sizeof(CameraState));
    simbus_configure(SIMBUS_DEFAULT_CAMERAS);

    ArgumentSource input(data, size);
    Harness harness{input, limits, counts};
    // Points to a local object, so it must be cleared before this function returns.
    currentHarness = &harness;
    // Every round uses at least the selector byte, so the loop ends. An operation that runs out of
    // input midway still completes, with zeros for its remaining arguments.
    while (!input.exhausted()) {
        // One selector in four picks a call of the frame path, so that sequences reach frames.
        const uint8_t selector = input.byte();
        // Selector 5 gives framePathCalls[5] = 36, GetFrame; selector 0x40 = 64 gives 64 % 47 =
        // 17, Bit16To8_Stretch.
        const size_t index =
            selector < 0x40 ? framePathCalls[selector % framePathCalls.size()] : selector % operations.size();
        operations[index].run(harness);
    }
    currentHarness = nullptr;
    platform::setModuleLoader(nullptr);
}

}  // namespace kelvarin::fuzz

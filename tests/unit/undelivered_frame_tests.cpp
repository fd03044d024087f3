// Frames that did not (fully) come, with the simulated cameras: each frame call reports its status
// and leaves the caller's geometry and image as they were; the settings an open reports are the
// ones the camera is sent; waits are bounded on the steady clock.
#include <string>

#include "kelvarin_test.h"
#include "platform.h"

namespace kelvarin::test {
namespace {

constexpr uint8_t guard = 0x5A;
constexpr int32_t noGeometry = -7;

struct FrameCall {
    int32_t status;
    int32_t width = noGeometry, height = noGeometry, bits = noGeometry;
    bool bufferUntouched;
};

// GetFrame into a buffer of guard bytes.
FrameCall getFrame() {
    Bytes buffer(static_cast<size_t>(GetMaxFrameLength()), guard);
    FrameCall call{};
    GetFrame(buffer.data(), &call.width, &call.height, &call.bits, 0, 0, 0, 0);
    call.status = GetLastFrameStatus();
    call.bufferUntouched = buffer == Bytes(buffer.size(), guard);
    return call;
}

// What the two delivery calls write into guard bytes: whether they stayed, and the status.
struct DeliveryCall {
    int32_t status;
    bool bufferUntouched;
};
DeliveryCall getImageData() {
    Bytes image(64 * 48 * 2, guard);
    GetImageData(64, 48, 16, 1, image.data());
    return {GetLastFrameStatus(), image == Bytes(image.size(), guard)};
}
DeliveryCall getRoiImageData() {
    Bytes image(32 * 16 * 3, guard);
    GetROIImageData(0, 0, 32, 16, 8, 3, image.data());
    return {GetLastFrameStatus(), image == Bytes(image.size(), guard)};
}

void readOneFrame() { ASSERT_EQ(getFrame().status, KELVARIN_FRAME_DELIVERED); }

struct UndeliveredCase {
    const char* name;
    const char* cameras;
    CameraTypeCode openedBefore;  // type::none: only the camera itself is opened
    CameraTypeCode code;
    void (*setUp)();
    int32_t status;
};

const UndeliveredCase undeliveredCases[] = {
    // A register-block transfer of the chunk count of the last BeginLive, shorter than the frame of
    // the size set since: 127 chunks of 26,624 bytes for a frame of 508.
    {"KELMO larger size without BeginLive", "KELMO", type::none, type::kelmo,
     [] {
         SetResolution(1664, 1015);
         BeginLive();
         readOneFrame();
         SetResolution(3328, 2030);
     },
     KELVARIN_FRAME_SHORT_TRANSFER},
    // Long enough, but the camera streams the full frame it was sent.
    {"KELMO smaller size without BeginLive", "KELMO", type::none, type::kelmo,
     [] {
         SetResolution(3328, 2030);
         BeginLive();
         readOneFrame();
         SetResolution(1664, 1015);
     },
     KELVARIN_FRAME_SHORT_TRANSFER},
    {"NESTO read without BeginLive (no chunks)", "NESTO", type::none, type::nesto, [] {},
     KELVARIN_FRAME_SHORT_TRANSFER},
    // Legacy CCDs opened without SetResolution have no transfer size: readUSB2B(name, 0, 0).
    {"CIRMA without SetResolution", "CIRMA", type::none, type::cirma, [] { BeginLive(); },
     KELVARIN_FRAME_SHORT_TRANSFER},
    {"GALDI without SetResolution", "GALDI", type::none, type::galdi, [] { BeginLive(); },
     KELVARIN_FRAME_SHORT_TRANSFER},
    // No size until the first SetResolution, whatever the model opened before left.
    {"KELMO after GALDI", "GALDI KELMO", type::galdi, type::kelmo, [] { BeginLive(); }, KELVARIN_FRAME_REFUSED},
    {"JOSKA after GALDI", "GALDI JOSKA", type::galdi, type::joska, [] { BeginLive(); }, KELVARIN_FRAME_REFUSED},
    {"HALVIX after ESKAR", "ESKAR HALVIX", type::eskar, type::halvix, [] { BeginLive(); }, KELVARIN_FRAME_REFUSED},
    {"BALOR after ESKAR", "ESKAR BALOR", type::eskar, type::balor, [] { BeginLive(); }, KELVARIN_FRAME_REFUSED},
    {"ARDEN-54 before SetResolution", "ARDEN:2", type::none, type::arden2, [] { BeginLive(); },
     KELVARIN_FRAME_REFUSED},
    // The 16-bit transfer kept while 12 bits are reported: no frame holds such samples.
    {"ESKAR at 16 then 12 bits", "ESKAR", type::none, type::eskar,
     [] {
         SetTransferBit(16);
         SetTransferBit(12);
         BeginLive();
     },
     KELVARIN_FRAME_REFUSED},
    // The library delivers 2048 x 1536: a frame of another size did not come.
    {"ARDEN-54 at 1024 x 768", "ARDEN:2", type::none, type::arden2,
     [] {
         SetResolution(1024, 768);
         BeginLive();
     },
     KELVARIN_FRAME_SHORT_TRANSFER},
};

TEST_F(KelvarinTest, FramesThatDidNotComeAreNeverDelivered) {
    for (const UndeliveredCase& c : undeliveredCases) {
        SCOPED_TRACE(c.name);
        connect(c.cameras);
        if (c.openedBefore != type::none) {
            ASSERT_EQ(OpenCameraById(c.openedBefore), c.openedBefore);
            SetResolution(10000, 10000);
            BeginLive();
            readOneFrame();
        }
        ASSERT_EQ(OpenCameraById(c.code), c.code);
        EXPECT_EQ(GetLastFrameStatus(), KELVARIN_FRAME_DELIVERED);  // no frame call since the open
        c.setUp();
        const FrameCall frame = getFrame();
        EXPECT_EQ(frame.status, c.status);
        EXPECT_EQ(frame.width, noGeometry);
        EXPECT_EQ(frame.height, noGeometry);
        EXPECT_EQ(frame.bits, noGeometry);
        EXPECT_TRUE(frame.bufferUntouched);  // refused before anything was read
        for (const DeliveryCall delivery : {getImageData(), getRoiImageData()}) {
            EXPECT_EQ(delivery.status, c.status);
            EXPECT_TRUE(delivery.bufferUntouched);
        }
    }
}

// A frame taken as it is goes from the transfer straight into the caller's buffer, but only once
// the transfer came whole: a transfer cut short leaves the buffer as it was, at either depth.
TEST_F(KelvarinTest, FramesWrittenStraightIntoTheCallersBufferOnlyOnceTheTransferIsWhole) {
    const struct {
        const char* camera;
        CameraTypeCode code;
        int32_t width, height;  // the line interleave, a swap
    } cases[] = {{"KELMO", type::kelmo, 3328, 2030}, {"NESTO", type::nesto, 1536, 1120}};
    for (const auto& c : cases)
        for (const int32_t bits : {16, 8}) {
            SCOPED_TRACE(std::string(c.camera) + " at " + std::to_string(bits) + " bits");
            connect(c.camera);
            ASSERT_EQ(OpenCameraById(c.code), c.code);
            SetResolution(c.width, c.height);
            BeginLive();
            const size_t bytes = static_cast<size_t>(c.width) * static_cast<size_t>(c.height) * (bits / 8);
            Bytes image(bytes, guard);
            simbus_set_fault(SIMBUS_FAULT_SHORT_TRANSFER, 0);
            GetImageData(c.width, c.height, bits, 1, image.data());
            EXPECT_EQ(GetLastFrameStatus(), KELVARIN_FRAME_SHORT_TRANSFER);
            EXPECT_EQ(image, Bytes(bytes, guard));
            simbus_set_fault(SIMBUS_FAULT_SHORT_TRANSFER, -1);
            GetImageData(c.width, c.height, bits, 1, image.data());
            EXPECT_EQ(GetLastFrameStatus(), KELVARIN_FRAME_DELIVERED);
            EXPECT_NE(image, Bytes(bytes, guard));
        }
}

// What did not come comes once the camera has what it needs.
TEST_F(KelvarinTest, FramesComeOnceTheCameraIsStartedForTheirSize) {
    connect("KELMO");
    ASSERT_EQ(OpenCameraById(type::kelmo), type::kelmo);
    SetResolution(1664, 1015);
    BeginLive();
    readOneFrame();
    SetResolution(3328, 2030);
    EXPECT_EQ(getFrame().status, KELVARIN_FRAME_SHORT_TRANSFER);
    BeginLive();
    const FrameCall frame = getFrame();
    EXPECT_EQ(frame.status, KELVARIN_FRAME_DELIVERED);
    EXPECT_EQ(frame.width, 3328);
    EXPECT_EQ(frame.height, 2030);

    connect("CIRMA");
    ASSERT_EQ(OpenCameraById(type::cirma), type::cirma);
    BeginLive();
    EXPECT_EQ(getFrame().status, KELVARIN_FRAME_SHORT_TRANSFER);
    SetResolution(640, 480);
    EXPECT_EQ(getFrame().width, 640);
}

// LORVA's 1792 x 1292 mode reads 1287 lines: the frame is the lines read, and a delivery at the
// mode's size scales those lines rather than adding rows of any other frame.
TEST_F(KelvarinTest, LorvaDeliversTheLinesItRead) {
    connect("LORVA");
    ASSERT_EQ(OpenCameraById(type::lorva), type::lorva);
    SetExposeTime(10);
    SetResolution(1792, 1292);
    BeginLive();
    EXPECT_EQ(state().height, 1292);
    const FrameCall frame = getFrame();
    EXPECT_EQ(frame.status, KELVARIN_FRAME_DELIVERED);
    EXPECT_EQ(frame.width, 1792);
    EXPECT_EQ(frame.height, 1287);
    Bytes rows(1792 * 1287 * 2, guard);
    GetROIImageData(0, 1286, 1792, 1, 16, 1, rows.data());
    EXPECT_EQ(GetLastFrameStatus(), KELVARIN_FRAME_DELIVERED);
    GetROIImageData(0, 1287, 1792, 1, 16, 1, rows.data());
    EXPECT_EQ(GetLastFrameStatus(), KELVARIN_FRAME_REFUSED);
}

// A reopened cooled CCD reports its start-up settings, and its next BeginLive sends them: the
// first frame takes the start-up exposure, not the earlier session's 10,000 s.
TEST_F(KelvarinTest, ReopenedCooledCcdIsSentItsStartUpSettings) {
    const struct {
        const char* camera;
        CameraTypeCode code;
        int32_t width, height;
        int32_t exposure;  // ms in the block after the open
    } cases[] = {
        {"JOSKA", type::joska, 1436, 1050, 0},
        {"KELMO", type::kelmo, 1664, 1015, 10},
        {"LORVA", type::lorva, 896, 644, 0},
        {"NESTO", type::nesto, 712, 560, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.camera);
        connect(c.camera);
        ASSERT_EQ(OpenCameraById(c.code), c.code);
        SetGain(1000);
        SetOffset(200);
        SetExposeTime(10000000);
        SetResolution(c.width, c.height);
        BeginLive();

        ASSERT_EQ(OpenCameraById(c.code), c.code);
        EXPECT_EQ(GetValue(6), 0.0);
        EXPECT_EQ(GetValue(7), 0.0);
        EXPECT_EQ(GetValue(8), 0.0);
        SetResolution(c.width, c.height);  // re-applies the exposure (0) and gain (0) it reports
        EXPECT_EQ(state().ccd.gain, 0);
        EXPECT_EQ(state().ccd.offset, 0);
        EXPECT_EQ(state().ccd.exposure, 0);
        // Without SetResolution the block still holds the start-up exposure of the open.
        ASSERT_EQ(OpenCameraById(c.code), c.code);
        EXPECT_EQ(state().ccd.exposure, c.exposure);
        SetResolution(c.width, c.height);
        BeginLive();
        const double start = simbus_now();
        EXPECT_EQ(getFrame().status, KELVARIN_FRAME_DELIVERED);
        EXPECT_LT(simbus_now() - start, 1000.0);
    }
}

// Waits whose single sleeps last a timer tick (16 ms for a 1 ms sleep) still end at the bound:
// it is measured on the steady clock, not counted in sleeps.
double sleptMs = 0;
void timerTickWait(uint32_t ms) {
    const double tick = ms < 16 ? 16 : ms;
    sleptMs += tick;
    simbus_advance(tick);
}

TEST_F(KelvarinTest, FrameWaitBoundIsKeptWhenSleepsLastATimerTick) {
    platform::setWaitHandler(timerTickWait);
    for (const auto& [camera, code] :
         {std::pair{"ARDEN:9", type::arden9}, std::pair{"BALOR", type::balor}, std::pair{"ARDEN:1", type::arden1}}) {
        SCOPED_TRACE(camera);
        connect(camera);
        ASSERT_EQ(OpenCameraById(code), code);
        SetExposeTime(40);
        SetResolution(640, 480);
        BeginLive();
        simbus_set_stalled(1);
        sleptMs = 0;
        const double start = simbus_now();
        EXPECT_EQ(getFrame().status, KELVARIN_FRAME_TIMED_OUT);
        const double elapsed = simbus_now() - start;
        const double bound = 40 + KELVARIN_FRAME_WAIT_MARGIN_MS;
        EXPECT_GE(elapsed, bound - 0.001);  // the clock counts in fractions of a millisecond
        EXPECT_LE(elapsed, bound + 16);
        EXPECT_LE(sleptMs, bound + 16);
        simbus_set_stalled(0);
    }
}

}  // namespace
}  // namespace kelvarin::test

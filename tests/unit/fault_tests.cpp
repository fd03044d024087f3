// Cameras that fail: unplugged mid-stream, exposures that never end, short transfers, failing
// register reads (the simulated bus's faults), and a maker library or one entry point missing (the
// module loader seam). Every frame call returns within its bound on the device clock, reports the
// failure, writes nothing into the caller's image, and capture works again once the camera is back.
#include <cstring>
#include <string>

#include "kelvarin_test.h"
#include "platform.h"

namespace kelvarin::test {
namespace {

// What register reg of the first ARDEN camera's sensor holds (the simulation's own test entry).
int sensorRegister(uint16_t reg) {
    using SensorRegister = int(MAKER_CALL*)(int32_t handle, uint16_t reg);
    platform::Module lumo = platform::loadModule("Lumo");
    const auto read = reinterpret_cast<SensorRegister>(platform::findEntry(lumo, "SimLumoSensorRegister"));
    const int value = read ? read(1, reg) : -1;
    platform::releaseModule(lumo);
    return value;
}

class FaultTest : public KelvarinTest {
protected:
    void TearDown() override {
        for (int fault = 0; fault < SIMBUS_FAULT_COUNT; ++fault) simbus_set_fault(fault, -1);
        KelvarinTest::TearDown();
    }

    // Opens the camera and starts it at 640 x 480 with a 30 ms exposure.
    static void startCamera(const char* camera, CameraTypeCode code) {
        connect(camera);
        ASSERT_EQ(OpenCameraById(code), code);
        SetExposeTime(exposureMs);
        SetResolution(640, 480);
        BeginLive();
    }

    // One GetFrame: its status and the device milliseconds it took.
    struct Outcome {
        int32_t status;
        double elapsedMs;
    };
    static Outcome readFrame() {
        Bytes buffer(static_cast<size_t>(GetMaxFrameLength()));
        int32_t width = 0, height = 0, bits = 0;
        const double start = simbus_now();
        GetFrame(buffer.data(), &width, &height, &bits, 0, 0, 0, 0);
        return {GetLastFrameStatus(), simbus_now() - start};
    }
    // GetImageData into a buffer that must keep its contents unless an image is delivered.
    static bool imageLeftUntouched() {
        Bytes image(64 * 48, 0x5A);
        GetImageData(64, 48, 8, 1, image.data());
        return image == Bytes(64 * 48, 0x5A);
    }

    static constexpr double exposureMs = 30;
};

struct FaultCase {
    const char* camera;
    CameraTypeCode code;
    int fault;
    int32_t status;
    double boundMs;  // device time the frame call may take
};

// Polling families give up after the exposure plus the margin; VORNCAM's bridge after the
// exposure plus its own timeout; a short transfer comes after the exposure; a read that fails at
// once takes no device time. Legacy exposures run a few line times longer than asked.
constexpr double pollBound = 30 + KELVARIN_FRAME_WAIT_MARGIN_MS;
constexpr double transferBound = 30;
constexpr double bridgeBound = 30 + SIMBUS_BRIDGE_TIMEOUT_MS;

constexpr FaultCase faultCases[] = {
    {"BALOR", type::balor, SIMBUS_FAULT_UNPLUGGED, KELVARIN_FRAME_TIMED_OUT, pollBound},
    {"ARDEN:1", type::arden1, SIMBUS_FAULT_UNPLUGGED, KELVARIN_FRAME_TIMED_OUT, pollBound},
    {"ARDEN:6:colour", type::arden6, SIMBUS_FAULT_UNPLUGGED, KELVARIN_FRAME_TIMED_OUT, pollBound},
    {"KELMO", type::kelmo, SIMBUS_FAULT_UNPLUGGED, KELVARIN_FRAME_SHORT_TRANSFER, 0},
    {"CIRMA", type::cirma, SIMBUS_FAULT_UNPLUGGED, KELVARIN_FRAME_SHORT_TRANSFER, 0},
    {"HALVIX", type::halvix, SIMBUS_FAULT_UNPLUGGED, KELVARIN_FRAME_SHORT_TRANSFER, 0},
    {"BALOR", type::balor, SIMBUS_FAULT_ENDLESS_EXPOSURE, KELVARIN_FRAME_TIMED_OUT, pollBound},
    {"ARDEN:9", type::arden9, SIMBUS_FAULT_ENDLESS_EXPOSURE, KELVARIN_FRAME_TIMED_OUT, pollBound},
    {"NESTO", type::nesto, SIMBUS_FAULT_ENDLESS_EXPOSURE, KELVARIN_FRAME_SHORT_TRANSFER, bridgeBound},
    {"ESKAR", type::eskar, SIMBUS_FAULT_ENDLESS_EXPOSURE, KELVARIN_FRAME_SHORT_TRANSFER, bridgeBound + 5},
    {"ARDEN:1", type::arden1, SIMBUS_FAULT_SHORT_TRANSFER, KELVARIN_FRAME_SHORT_TRANSFER, transferBound},
    {"JOSKA", type::joska, SIMBUS_FAULT_SHORT_TRANSFER, KELVARIN_FRAME_SHORT_TRANSFER, transferBound},
    {"LORVA", type::lorva, SIMBUS_FAULT_SHORT_TRANSFER, KELVARIN_FRAME_SHORT_TRANSFER, transferBound},
    {"DELVO", type::delvo, SIMBUS_FAULT_SHORT_TRANSFER, KELVARIN_FRAME_SHORT_TRANSFER, transferBound + 5},
};

TEST_F(FaultTest, FrameCallsEndWithinTheirBoundReportTheFaultAndRecover) {
    for (const FaultCase& c : faultCases) {
        SCOPED_TRACE(std::string(c.camera) + ", fault " + std::to_string(c.fault));
        startCamera(c.camera, c.code);
        ASSERT_EQ(readFrame().status, KELVARIN_FRAME_DELIVERED);

        simbus_set_fault(c.fault, 0);
        const Outcome failed = readFrame();
        EXPECT_EQ(failed.status, c.status);
        EXPECT_LE(failed.elapsedMs, c.boundMs);
        EXPECT_TRUE(imageLeftUntouched());
        EXPECT_EQ(GetLastFrameStatus(), c.status);

        simbus_set_fault(c.fault, -1);
        if (c.fault == SIMBUS_FAULT_UNPLUGGED) {
            // Plugged back in, the camera has powered up again and is opened anew.
            ASSERT_EQ(OpenCameraById(c.code), c.code);
            SetExposeTime(exposureMs);
            SetResolution(640, 480);
            BeginLive();
        }
        EXPECT_EQ(readFrame().status, KELVARIN_FRAME_DELIVERED);
        EXPECT_FALSE(imageLeftUntouched());
    }
}

// Unplugged after two frames: the third fails, probes find nothing until the camera is back.
TEST_F(FaultTest, CameraUnpluggedMidStreamIsGoneUntilPluggedBack) {
    for (const auto& [camera, code] : {std::pair{"BALOR", type::balor}, std::pair{"ARDEN:6:colour", type::arden6},
                                       std::pair{"KELMO", type::kelmo}}) {
        SCOPED_TRACE(camera);
        startCamera(camera, code);
        simbus_set_fault(SIMBUS_FAULT_UNPLUGGED, 2);
        EXPECT_EQ(readFrame().status, KELVARIN_FRAME_DELIVERED);
        EXPECT_EQ(readFrame().status, KELVARIN_FRAME_DELIVERED);
        EXPECT_NE(readFrame().status, KELVARIN_FRAME_DELIVERED);
        EXPECT_EQ(GetNumberOfCameras(), 0);
        EXPECT_EQ(OpenCameraById(code), -1);
        EXPECT_EQ(readFrame().status, KELVARIN_FRAME_NO_CAMERA);

        simbus_set_fault(SIMBUS_FAULT_UNPLUGGED, -1);
        EXPECT_EQ(GetNumberOfCameras(), 1);
        ASSERT_EQ(OpenCameraById(code), code);
        SetResolution(640, 480);
        BeginLive();
        EXPECT_EQ(readFrame().status, KELVARIN_FRAME_DELIVERED);
    }
}

// The module loader with one library or one entry point missing.
const char* missingLibrary = nullptr;
const char* missingEntry = nullptr;
const platform::ModuleLoader loaderWithAPieceMissing{
    [](const char* baseName) -> platform::Module {
        if (missingLibrary && std::strcmp(baseName, missingLibrary) == 0) return nullptr;
        return platform::systemModuleLoader().load(baseName);
    },
    [](platform::Module module, const char* name) -> void* {
        if (missingEntry && std::strcmp(name, missingEntry) == 0) return nullptr;
        return platform::systemModuleLoader().find(module, name);
    },
    [](platform::Module module) { platform::systemModuleLoader().release(module); },
    [](const char* baseName) { return platform::systemModuleLoader().isLoaded(baseName); },
};

TEST_F(FaultTest, MissingLibraryOrEntryPointFailsTheOpenOrTheFrameAndNothingElse) {
    const struct {
        const char* camera;
        CameraTypeCode code;
        const char* library;
        const char* entry;
        int32_t opened;  // what the open returns
        int32_t status;  // of the frame call after it
        double boundMs;
    } cases[] = {
        {"ARDEN:1", type::arden1, "Lumo", nullptr, -1, KELVARIN_FRAME_NO_CAMERA, 0},
        {"KELMO", type::kelmo, "VORNCAM", nullptr, -1, KELVARIN_FRAME_NO_CAMERA, 0},
        {"ARDEN:1", type::arden1, nullptr, "LumoInit", -1, KELVARIN_FRAME_NO_CAMERA, 0},
        {"HALVIX", type::halvix, nullptr, "checkCamera", -1, KELVARIN_FRAME_NO_CAMERA, 0},
        {"ARDEN:6:colour", type::arden6, nullptr, "LumoDbgGetRawData", type::arden6, KELVARIN_FRAME_TIMED_OUT,
         pollBound},
        {"NESTO", type::nesto, nullptr, "readUSB2B", type::nesto, KELVARIN_FRAME_SHORT_TRANSFER, 0},
        {"CIRMA", type::cirma, nullptr, "readUSB2B", type::cirma, KELVARIN_FRAME_SHORT_TRANSFER, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.camera) + " without " + (c.library ? c.library : c.entry));
        connect(c.camera);
        missingLibrary = c.library;
        missingEntry = c.entry;
        platform::setModuleLoader(&loaderWithAPieceMissing);
        ASSERT_EQ(OpenCameraById(c.code), c.opened);
        SetExposeTime(exposureMs);
        SetResolution(640, 480);
        BeginLive();
        const Outcome failed = readFrame();
        EXPECT_EQ(failed.status, c.status);
        EXPECT_LE(failed.elapsedMs, c.boundMs);
        EXPECT_TRUE(imageLeftUntouched());

        platform::setModuleLoader(nullptr);
        startCamera(c.camera, c.code);
        EXPECT_EQ(readFrame().status, KELVARIN_FRAME_DELIVERED);
    }
}

// Sensor reads that answer 0: the exposure arithmetic stays defined and gives what the documented
// formulas give for zero registers, and frames keep coming.
TEST_F(FaultTest, FailingRegisterReadsGiveTheExposureOfZeroRegisters) {
    // Code 52: row time (0 + 1 + 0 - 17 + 242) / 24 MHz = 9.41667 us; 50 ms plus the fixed
    // shutter of 7.5 us is 5310.5 rows, truncated to 5310.
    startCamera("ARDEN:1", type::arden1);
    simbus_set_fault(SIMBUS_FAULT_REGISTER_READ, 0);
    SetExposeTime(50);
    EXPECT_EQ(sensorRegister(0x09), 5310);
    EXPECT_EQ(readFrame().status, KELVARIN_FRAME_DELIVERED);

    // Code 53: a line length of 0 makes every time a long one: 65000 rows and the firmware timer
    // with the whole 50 ms; no time at all still programs one row (0 / 0 counts as 0 rows).
    startCamera("ARDEN:6:colour", type::arden6);
    simbus_set_fault(SIMBUS_FAULT_REGISTER_READ, 0);
    clearJournal();
    SetExposeTime(50);
    EXPECT_EQ(sensorRegister(0x3012), 65000);
    EXPECT_EQ(journalOf({"LumoDbgVendorReqWrite"}),
              std::vector<std::string>{call("LumoDbgVendorReqWrite", 1, 0xC1, 0, 0, Bytes{0, 0, 0, 50})});
    SetExposeTime(0);
    EXPECT_EQ(sensorRegister(0x3012), 1);
    EXPECT_EQ(readFrame().status, KELVARIN_FRAME_DELIVERED);

    // Once reads answer again, the same exposure programs what a camera without the fault gets.
    simbus_set_fault(SIMBUS_FAULT_REGISTER_READ, -1);
    SetExposeTime(50);
    const int rowsAfterRecovery = sensorRegister(0x3012);
    startCamera("ARDEN:6:colour", type::arden6);
    SetExposeTime(50);
    EXPECT_EQ(rowsAfterRecovery, sensorRegister(0x3012));
}

// A legacy CCD stores any depth it is given, but its frames hold 8 or 16 bits: after
// SetTransferBit(16) then SetTransferBit(12) (the 16-bit transfer kept) no frame is delivered, and
// the caller's image stays as it was.
TEST_F(FaultTest, FramesOfADepthNoFrameHoldsAreRefused) {
    for (const int32_t depth : {24, 12, 32}) {
        SCOPED_TRACE(depth);
        startCamera("ESKAR", type::eskar);
        SetTransferBit(16);
        SetTransferBit(depth);
        clearJournal();
        for (const int channels : {1, 3}) {
            Bytes image(24u * 127 * channels * 2 + 64, 0x5A);
            GetROIImageData(8, 8, 24, 127, 8, channels, image.data());
            EXPECT_EQ(GetLastFrameStatus(), KELVARIN_FRAME_REFUSED);
            GetImageData(24, 127, 16, channels, image.data());
            EXPECT_EQ(GetLastFrameStatus(), KELVARIN_FRAME_REFUSED);
            EXPECT_EQ(image, Bytes(image.size(), 0x5A));
        }
        Bytes buffer(static_cast<size_t>(GetMaxFrameLength()), 0x5A);
        int32_t width = -1, height = -1, bits = -1;
        GetFrame(buffer.data(), &width, &height, &bits, 0, 0, 0, 0);
        EXPECT_EQ(GetLastFrameStatus(), KELVARIN_FRAME_REFUSED);
        EXPECT_EQ(width + height + bits, -3);
        EXPECT_EQ(buffer, Bytes(buffer.size(), 0x5A));
        EXPECT_TRUE(journalOf({"readUSB2B"}).empty());
        // Back at 8 bits the camera delivers again.
        SetTransferBit(8);
        GetFrame(buffer.data(), &width, &height, &bits, 0, 0, 0, 0);
        EXPECT_EQ(GetLastFrameStatus(), KELVARIN_FRAME_DELIVERED);
        EXPECT_EQ(bits, 8);
    }
}

}  // namespace
}  // namespace kelvarin::test

// Fixture of the frame tests: the family libraries' frame entry points replaced by test doubles
// that deliver a transfer the test wrote, so that every expected image is built from known bytes.
#pragma once

#include <string>
#include <vector>

#include "camera/camera_state.h"
#include "kelvarin/kelvarin.h"
#include "kelvarin_test.h"

namespace kelvarin::test {

struct TransferDouble {
    static Bytes transfer;  // what the next read delivers (at most what was asked)
    static int result;      // readUSB2B's result
    static bool ready;      // LumoDbgGetRawData has a frame
    static int triggerStatus;

    static int MAKER_CALL readUSB2B(const char* name, uint32_t chunkSize, uint32_t chunkCount, uint8_t* buffer,
                                    uint32_t* position);
    static int MAKER_CALL getRawData(int32_t handle, uint8_t* buffer, int32_t* received);
    static int MAKER_CALL getTrigStatu(const char* name);
};

class FrameTest : public KelvarinTest {
protected:
    void SetUp() override {
        KelvarinTest::SetUp();
        TransferDouble::transfer.clear();
        TransferDouble::result = 1;
        TransferDouble::ready = true;
        TransferDouble::triggerStatus = 0;
    }
    // Opens a camera and routes its frame reads to the double.
    static void open(const char* cameras, CameraTypeCode code) {
        connect(cameras);
        ASSERT_EQ(OpenCameraById(code), code);
        state().vorncam.readUSB2B = TransferDouble::readUSB2B;
        state().vorncam.getTrigStatu = TransferDouble::getTrigStatu;
        state().lumo.LumoDbgGetRawData = TransferDouble::getRawData;
        clearJournal();
    }
    // A frame buffer as a host allocates it.
    static Bytes frameBuffer() { return Bytes(static_cast<size_t>(GetMaxFrameLength()), 0xA5); }

    struct Frame {
        int32_t width = -7, height = -7, bits = -7;
    };
    static Frame getFrame(Bytes& buffer) {
        Frame f;
        GetFrame(buffer.data(), &f.width, &f.height, &f.bits, 0, 0, 0, 0);
        return f;
    }
};

// Big-endian 16-bit samples, as the cooled CCDs transfer them.
inline void putBigEndian(Bytes& bytes, size_t sample, uint16_t value) {
    bytes[2 * sample] = static_cast<uint8_t>(value >> 8);
    bytes[2 * sample + 1] = static_cast<uint8_t>(value);
}
inline uint16_t littleEndianAt(const Bytes& bytes, size_t sample) {
    return static_cast<uint16_t>(bytes[2 * sample] | bytes[2 * sample + 1] << 8);
}

}  // namespace kelvarin::test

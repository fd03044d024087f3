// CameraState: the one process-wide record of the open camera. Every export reads and writes it
// directly; nothing else in Kelvarin keeps camera state.
#pragma once

#include <cstdint>

#include "library_tables.h"
#include "type_codes.h"
#include "vorncam.h"

namespace kelvarin {

// Parameters of the legacy CCD models (also the device name of HALVIX), sent as request 0xB5.
struct LegacyCcdParams {
    const char* deviceName;
    uint16_t lineLength;  // pixels per raw line
    uint16_t padWords;    // 16-bit words of padding before the raw frame
    uint8_t param8;
    uint8_t param9;
    uint8_t param10;
    uint8_t speedCode;    // 0 normal, 3 fast readout
    uint8_t eightBit;     // 1 = 8-bit transfer
    uint8_t readoutMode;  // 0 full frame, 2 binned
    uint8_t param14;
    uint8_t param15;
};

constexpr uint32_t balorFrameBufferBytes = 3932160;

struct CameraState {
    // Identity and discovery.
    CameraTypeCode typeCode;
    int32_t ccdVariant;  // 1 when type 390 answered as "MIRVA-0"
    uint8_t isColor;
    int32_t lumoHandle;
    int32_t lumoHandles[16];
    int32_t detectedTypes[16];
    uint8_t cameraOpen;  // 1 after a successful open; cleared at the start of every open

    // Frame geometry.
    int32_t rawWidth, rawHeight;
    int32_t cropLeft, cropTop, cropWidth, cropHeight;
    int32_t width, height;
    uint8_t frameSizeSet;  // the open model has a frame size: its open or a SetResolution gave it one

    // Transfer.
    int32_t bitDepth;
    uint8_t highSpeed;
    uint32_t transferChunkSize;
    uint32_t transferChunkCount;
    uint32_t readPosition;
    uint32_t registerAux;
    int32_t binMode;  // 11 none, 22 software 2x2
    uint8_t modeSwitchPending;
    int32_t lastFrameStatus;  // FrameStatus of the last frame call

    // The caller's last settings.
    double exposureTime;  // ms
    int32_t gain;
    uint8_t offset;
    int32_t wbRed, wbGreen, wbBlue;
    int32_t brightness;
    double contrast;
    double gamma;
    uint8_t toneLut[256];
    uint8_t rowNoiseRemoval;
    uint8_t longExposureArmed;
    uint8_t longExposureMode;
    int32_t cmosClockFactor;
    int32_t balorExposureMs;  // exposure last handed to ProgramCamera: the next BALOR exposure's length

    // Family records.
    LegacyCcdParams legacy;
    CcdRegisterBlock ccd;
    CcdRegisterBlock liveBlock;  // the block the last BeginLive sent: the frames the camera streams

    // BALORDLL exposes BALOR frames into this buffer.
    uint8_t frameBuffer[balorFrameBufferBytes];

    // Bound libraries.
    LumoApi lumo;
    VorncamApi vorncam;
    platform::Module vorncamModule;
};

// The single instance: static storage, zero-filled at load.
CameraState& cameraState();

}  // namespace kelvarin

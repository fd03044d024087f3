// The process-wide record of the camera LumoSource opened: created by the first filter, never
// freed; the pin, the control interfaces and the property pages read and write it directly.
#pragma once

#include <stdint.h>

struct FormatRow {
    int32_t frameWidth;
    int32_t frameHeight;
    int32_t bitCount;
    int32_t compression;  // a FOURCC, 0 for uncompressed RGB
    int32_t framesPerSecond;
};

struct CameraProfile {
    uint8_t cameraOpened;
    uint32_t modelNumber;  // 340 when the camera is open
    double exposureMs;
    uint16_t gainSetting;
    int32_t formatCount;
    FormatRow* formats;  // row 0 also holds the size being streamed
};

constexpr uint32_t kBalorModelNumber = 340;
constexpr int32_t kFourccY800 = 0x30303859;

// The record, or null before the first filter was created.
CameraProfile* cameraProfile();
// Row 0 carries the size being streamed while a connected pin holds it: a pin that starts
// streaming writes its size there and holds the row until it is disconnected; once no pin holds
// it, row 0 is the 1280 x 1024 row again, so that every size is offered anew.
void holdStreamedSize(int32_t width, int32_t height);
void releaseStreamedSize();
// Creates the record and opens the camera, once per process however many threads ask at the
// same time; later calls return the same record and make no camera call.
CameraProfile* createCameraProfile();

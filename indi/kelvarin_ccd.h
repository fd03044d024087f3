// indi_kelvarin_ccd: an INDI camera driver for every camera Kelvarin opens.
#pragma once

#include <libindi/indiccd.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "kelvarin/kelvarin.h"

#include "camera_models.h"
#include "camera_worker.h"
#include "controls.h"

namespace kelvarin_indi {

class KelvarinCCD : public INDI::CCD {
public:
    KelvarinCCD();

    const char* getDefaultName() override;
    bool initProperties() override;
    void ISGetProperties(const char* dev) override;
    bool updateProperties() override;
    bool ISNewNumber(const char* dev, const char* name, double values[], char* names[], int n) override;
    bool ISNewSwitch(const char* dev, const char* name, ISState* states, char* names[], int n) override;
    // The mount's pointing, snooped for the FITS header, also reaches the simulated cameras.
    bool ISSnoopDevice(XMLEle* root) override;

protected:
    bool Connect() override;
    bool Disconnect() override;
    void TimerHit() override;

    bool StartExposure(float duration) override;
    bool AbortExposure() override;
    bool UpdateCCDFrame(int x, int y, int w, int h) override;
    bool UpdateCCDBin(int hor, int ver) override;
    bool UpdateCCDFrameType(INDI::CCDChip::CCD_FRAME frameType) override;
    void addFITSKeywords(INDI::CCDChip* chip) override;

    int SetTemperature(double temperature) override;

    IPState GuideNorth(uint32_t ms) override;
    IPState GuideSouth(uint32_t ms) override;
    IPState GuideEast(uint32_t ms) override;
    IPState GuideWest(uint32_t ms) override;

    bool StartStreaming() override;
    bool StopStreaming() override;

private:
    // One frame request as the camera thread runs it, and what came back.
    struct FrameRequest {
        double exposureMs;
        int left, top, width, height;  // in binned pixels
        int fullWidth, fullHeight;     // the whole binned frame
        int binning, bits;
        bool settleFrame;  // read one frame first and drop it: it ran with the old settings
    };
    struct FrameResult {
        int32_t status = KELVARIN_FRAME_REFUSED;
        int width = 0, height = 0, bits = 8;
        double temperature = 0.0;
        std::vector<uint8_t> image;  // packed rows
    };
    static FrameResult readFrame(const FrameRequest& request, bool startLive);
    FrameRequest frameRequest(double exposureMs, bool wholeFrame) const;

    void listCameras();
    void deliverExposure(uint64_t generation, const FrameResult& result);
    bool setControls(double values[], char* names[], int n);
    void setCooler(bool on);
    void pollTemperature();
    IPState guide(int direction, uint32_t ms, INDI_EQ_AXIS axis);
    void postStreamFrame(bool first);
    void completeGuide(const char* property);
    static void completeGuideNS(void* self);
    static void completeGuideWE(void* self);

    CameraWorker worker_;

    // Cameras found before connecting: the one switched on is opened.
    std::vector<ISwitch> cameraS_;
    std::vector<int32_t> cameraTypes_;
    ISwitchVectorProperty cameraSP_{};

    const CameraModel* model_ = nullptr;
    bool colour_ = false;
    int sensorWidth_ = 0, sensorHeight_ = 0;
    int bits_ = 8;
    INDI_PIXEL_FORMAT streamFormat_ = INDI_MONO;

    std::vector<ControlElement> controls_;
    std::vector<INumber> controlsN_;
    INumberVectorProperty controlsNP_{};

    ISwitch coolerS_[2]{};
    ISwitchVectorProperty coolerSP_{};
    INumber coolerPowerN_[1]{};
    INumberVectorProperty coolerPowerNP_{};
    bool coolerOn_ = false;
    double coolerTarget_ = 0.0;
    int32_t coolerLevel_ = 0;

    uint64_t exposureGeneration_ = 0;
    std::chrono::steady_clock::time_point exposureStart_;
    double exposureSeconds_ = 0.0;
    bool streaming_ = false;
    double lastExposureMs_ = -1.0;  // programmed with the last frame request
    bool settingsChanged_ = true;   // controls set since the last frame request
    int timerId_ = -1;
    int ticksSinceTemperature_ = 0;
};

}  // namespace kelvarin_indi

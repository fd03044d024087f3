// indi_kelvarin_ccd: an INDI camera driver for every camera Kelvarin opens.
#pragma once

#include <libindi/indiccd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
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
    bool saveConfigItems(FILE* fp) override;

    bool StartExposure(float duration) override;
    bool AbortExposure() override;
    bool UpdateCCDFrame(int x, int y, int w, int h) override;
    bool UpdateCCDBin(int hor, int ver) override;
    bool UpdateCCDFrameType(INDI::CCDChip::CCD_FRAME frameType) override;
    bool SetCaptureFormat(uint8_t index) override;
    void addFITSKeywords(INDI::CCDChip* chip) override;

    int SetTemperature(double temperature) override;

    IPState GuideNorth(uint32_t ms) override;
    IPState GuideSouth(uint32_t ms) override;
    IPState GuideEast(uint32_t ms) override;
    IPState GuideWest(uint32_t ms) override;

    bool StartStreaming() override;
    bool StopStreaming() override;

private:
    using Clock = std::chrono::steady_clock;

    // One frame request as the camera thread runs it, and what came back.
    struct FrameRequest {
        double exposureMs;
        int left, top, width, height;  // in binned pixels, inside the mode's frame
        BinnedMode mode;               // the frame the camera delivers
        bool softwareBinning;          // SetBin(2, 2), else SetBin(1, 1)
        bool cutsFrames;               // rows padded to 4 bytes
        bool program;                  // SetResolution first: new mode, or settings taken at programming
        int bits;
    };
    struct FrameResult {
        int32_t status = KELVARIN_FRAME_REFUSED;
        int frameWidth = 0, frameHeight = 0;  // as delivered
        int width = 0, height = 0, bits = 8;
        double temperature = 0.0;
        std::vector<uint8_t> image;  // packed rows
    };
    // Skips the frame when aborted holds a negative value (an exposure aborted before its frame call).
    static FrameResult readFrame(const FrameRequest& request, bool startLive,
                                 const std::atomic<int64_t>* aborted = nullptr);
    bool cameraBusy() const { return framesReading_.load() > 0; }
    FrameRequest frameRequest(double exposureMs, bool wholeFrame);

    // A number property of controls (CCD_GAIN, CCD_OFFSET, CCD_CONTROLS) and its elements.
    struct ControlProperty {
        std::vector<INumber> numbers;
        std::vector<const ControlKind*> kinds;
        INumberVectorProperty vector{};
    };

    void listCameras();
    void deliverExposure(uint64_t generation, const FrameResult& result);
    bool setControls(ControlProperty& property, double values[], char* names[], int n);
    void keepSetting(int32_t id, double value);
    void setBits(int bits);
    void setClippedFrame(const BinnedMode& mode);
    void updateBayer();
    double cameraBusySeconds() const;
    void startCooling(double target);
    void setCooler(bool on);
    void pollTemperature();
    double rampSetPoint() const;
    IPState guide(int direction, uint32_t ms, INDI_EQ_AXIS axis);
    void postStreamFrame(bool first);
    void completeGuide(const char* property);
    static void completeGuideNS(void* self);
    static void completeGuideWE(void* self);

    // Frame calls running on the camera thread (declared before the worker, which outlives it).
    std::atomic<int> framesReading_{0};
    CameraWorker worker_;

    // Cameras found before connecting: the one switched on is opened.
    std::vector<ISwitch> cameraS_;
    std::vector<int32_t> cameraTypes_;
    ISwitchVectorProperty cameraSP_{};
    bool cameraConfigLoaded_ = false;

    const CameraModel* model_ = nullptr;
    bool colour_ = false;
    bool bayer_ = false;
    int bits_ = 8;
    int binning_ = 1;
    bool modeProgrammed_ = false;  // SetResolution has run for binning_
    struct {
        int x, y, width, height;
    } userFrame_{};  // CCD_FRAME as the user set it, before it is cut to a binned mode
    INDI_PIXEL_FORMAT streamFormat_ = INDI_MONO;

    std::array<ControlProperty, 3> controls_;  // in the order of controlProperties
    bool reopened_ = false;                    // the open model was open before in this session
    // The settings of each model while the driver runs, applied again when it is reopened.
    std::map<int32_t, std::map<int32_t, double>> keptSettings_;

    ISwitch coolerS_[2]{};
    ISwitchVectorProperty coolerSP_{};
    INumber coolerPowerN_[1]{};
    INumberVectorProperty coolerPowerNP_{};
    bool coolerOn_ = false;
    double coolerFinal_ = 0.0;  // the set point asked for
    double rampFrom_ = 0.0;     // the temperature the ramp started from
    Clock::time_point rampStart_;
    int settledReadings_ = 0;  // consecutive readings within the threshold of the set point
    int32_t coolerLevel_ = 0;

    uint64_t exposureGeneration_ = 0;
    // When the camera thread started the current exposure (nanoseconds of Clock, 0: not yet).
    std::shared_ptr<std::atomic<int64_t>> exposureStarted_;
    double exposureSeconds_ = 0.0;
    Clock::time_point busyUntil_;  // when the camera should be done with an aborted exposure
    bool streaming_ = false;
    double lastExposureMs_ = -1.0;  // programmed with the last frame request
    bool settingsChanged_ = true;   // controls set since the last frame request
    int timerId_ = -1;
    int ticksSinceTemperature_ = 0;
};

}  // namespace kelvarin_indi

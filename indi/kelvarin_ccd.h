// indi_kelvarin_ccd: an INDI camera driver for every camera Kelvarin opens. Every camera fact comes
// from the host layer (catalogue and session); frames come through one CameraSession on the camera
// thread; the FITS cards are the host layer's; the cooler is regulated by its CoolerController.
#pragma once

#include <libindi/indiccd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "camera_session.h"
#include "camera_worker.h"
#include "controls.h"
#include "cooler_controller.h"
#include "fits_header.h"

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
    // The mount's pointing and the focuser's position, snooped, also reach the simulated cameras.
    bool ISSnoopDevice(XMLEle* root) override;

protected:
    bool Connect() override;
    bool Disconnect() override;
    void TimerHit() override;
    bool saveConfigItems(FILE* fp) override;
    void activeDevicesUpdated() override;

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

    // A frame as the camera thread hands it over: its facts and its packed samples.
    struct FrameResult {
        std::string error;  // empty: delivered
        kelvarin_host::Frame frame;
        std::vector<uint8_t> samples;
    };

    // A number property of controls (CCD_GAIN, CCD_OFFSET, CCD_CONTROLS) and its elements.
    struct ControlProperty {
        std::vector<INumber> numbers;
        std::vector<const ControlKind*> kinds;
        INumberVectorProperty vector{};
    };

    // What a model had while the driver runs, applied again when it is reopened.
    struct KeptModel {
        kelvarin_host::Settings settings;
        std::map<int32_t, double> controls;  // controls the session does not carry
        std::optional<double> setPoint;      // the cooler regulated to it at disconnecting
    };

    const kelvarin_host::Model& model() const { return session_.model(); }
    const kelvarin_host::CameraFacts& facts() const { return session_.facts(); }
    void listCameras();
    bool chosenCamera(kelvarin_host::CameraChoice& choice, std::string& name) const;
    void defineControls(const std::vector<ControlElement>& controls);
    kelvarin_host::Settings exposureSettings() const;
    kelvarin_host::Rectangle binnedRectangle(int x, int y, int w, int h) const;
    void deliverExposure(uint64_t generation, const FrameResult& result);
    bool setControls(ControlProperty& property, double values[], char* names[], int n);
    bool applyControl(int32_t id, double value);
    void setBits(int bits);
    void setClippedFrame();
    void updateBayer();
    double cameraBusySeconds() const;
    static double coolerSeconds();
    void startCooling(double target);
    void setCooler(bool on);
    void showCoolerOff();
    void pollTemperature();
    IPState guide(kelvarin_host::CameraSession::GuideDirection direction, uint32_t ms, INDI_EQ_AXIS axis);
    void postStreamFrame();
    void sendOptics();
    void snoopFocuser(XMLEle* root);
    void completeGuide(const char* property);
    static void completeGuideNS(void* self);
    static void completeGuideWE(void* self);

    // The one camera, used on the camera thread (abort and progress from any thread), declared before
    // the worker so that the worker's thread ends first.
    kelvarin_host::CameraSession session_;
    // Frame calls running on the camera thread.
    std::atomic<int> framesReading_{0};
    CameraWorker worker_;

    // Cameras found before connecting: the one switched on is opened.
    std::vector<ISwitch> cameraS_;
    std::vector<std::string> cameraLabels_;
    ISwitchVectorProperty cameraSP_{};
    bool cameraConfigLoaded_ = false;

    kelvarin_host::Settings settings_;  // what the next exposure is taken with
    bool configure_ = true;              // settings_ changed since the camera thread took them
    struct {
        int x, y, width, height;
    } userFrame_{};  // CCD_FRAME as the user set it, before it is cut to a binned mode
    INDI_PIXEL_FORMAT streamFormat_ = INDI_MONO;
    kelvarin_host::Frame lastFrame_;  // the facts of the frame being delivered (FITS cards)

    std::array<ControlProperty, 3> controls_;  // in the order of controlProperties
    bool reopened_ = false;                    // the open model was open before in this session
    std::map<std::string, KeptModel, std::less<>> kept_;

    ISwitch coolerS_[2]{};
    ISwitchVectorProperty coolerSP_{};
    INumber coolerPowerN_[1]{};
    INumberVectorProperty coolerPowerNP_{};
    kelvarin_host::CoolerController cooler_;
    bool temperaturePending_ = false;  // a reading is on its way from the camera thread

    uint64_t exposureGeneration_ = 0;
    // The exposure's state, shared with its job: 0 queued, its start (Clock nanoseconds) once
    // running, -1 aborted.
    std::shared_ptr<std::atomic<int64_t>> exposureState_;
    double exposureSeconds_ = 0.0;
    Clock::time_point busyUntil_;      // when the camera should be done with an aborted exposure
    bool abortedRunning_ = false;      // an aborted exposure the camera cannot end is still running
    bool streaming_ = false;
    int timerId_ = -1;
    int ticksSinceTemperature_ = 0;

    // The optics the simulated cameras sit behind, as last sent.
    double sentFocalLength_ = 0, sentFocus_ = -1;
    double focuserPosition_ = -1;  // snooped ABS_FOCUS_POSITION, -1: none yet
    // The mount's J2000 pointing, for the FITS cards.
    std::optional<kelvarin_host::Observation::Pointing> pointing_;
};

}  // namespace kelvarin_indi

// One Alpaca camera device: the server's side of a camera that lives in a worker process. Every
// state a client reads is kept here and answered without waiting for the camera; commands go to
// the worker, which answers with messages read on a thread of this device. A worker that dies or
// stops answering is ended: the device is then disconnected, the running operation fails, and the
// next connect starts a new worker.
#ifndef KELVARIN_ALPACA_DEVICE_H
#define KELVARIN_ALPACA_DEVICE_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "camera_catalogue.h"
#include "reply.h"
#include "worker_process.h"

namespace kelvarin_alpaca {

// A delivered frame with its facts; shared by the responses that send it, so that a new frame
// never changes bytes a client is still receiving.
struct Image {
    int32_t width = 0, height = 0, bits = 8;
    double exposureSeconds = 0;
    std::chrono::system_clock::time_point start;
    std::string mosaic;
    // Column after column (x outermost, y fastest from the top), as the protocol's arrays go;
    // 16-bit samples little-endian.
    std::vector<uint8_t> samples;
    uint32_t sample(int32_t x, int32_t y) const {
        const std::size_t i = static_cast<std::size_t>(x) * static_cast<std::size_t>(height) + static_cast<std::size_t>(y);
        return bits == 16 ? static_cast<uint32_t>(samples[2 * i] | samples[2 * i + 1] << 8) : samples[i];
    }
};

// What identifies a listed camera: its place in the library's list, its model, and which camera of
// that model it is.
struct DeviceIdentity {
    int32_t index = 0;
    int32_t typeCode = 0;
    const kelvarin_host::Model* model = nullptr;  // nullptr outside the catalogue
    int32_t position = 0;                         // cameras of the same type before it
    std::string uniqueId() const;
};

// The depth the server takes a camera's frames at: 16 bits where the camera delivers them, so that
// MaxADU and the images agree.
inline int32_t frameBits(const kelvarin_host::Model& model) { return model.takesBits(16) ? 16 : 8; }

enum class CameraState : int32_t { idle = 0, waiting = 1, exposing = 2, reading = 3, download = 4, error = 5 };

class Device {
public:
    struct Options {
        std::string program;          // this program, started with --worker INDEX
        double workerTimeoutSeconds;  // silence past an operation's length before a worker is ended
    };
    Device(DeviceIdentity identity, Options options);
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    const DeviceIdentity& identity() const { return identity_; }
    std::string name() const;
    std::string description() const;

    // Connection: connect() starts a worker and returns; connectAndWait() until it answered.
    Reply connect();
    Reply connectAndWait();
    Reply disconnect();
    bool connected() const;
    bool connecting() const;

    // The camera's facts and the client's settings (members in binned pixels); each refuses with
    // notConnected before the worker has opened the camera.
    struct Facts {
        const kelvarin_host::Model* model = nullptr;
        std::string mosaic;
        bool fastReadout = false, cooler = false;
        double gainMin = 0, gainMax = 0;
        std::optional<std::pair<double, double>> offset;
    };
    struct Settings {
        int32_t binning = 1, numX = 0, numY = 0, startX = 0, startY = 0;
        int32_t gain = 0, offset = 0, readoutMode = 0;
        double setPoint = 0;
        bool coolerOn = false;
    };
    struct Status {
        CameraState state = CameraState::idle;
        double percent = 0;
        bool imageReady = false;
        bool pulseGuiding = false;
        double temperature = 0, coolerPower = 0;
        bool exposed = false;  // an exposure was delivered since connecting
        double lastExposure = 0;
        std::chrono::system_clock::time_point lastStart;
        std::string failure;  // why the last exposure gave no image
    };
    // nullopt when not connected.
    std::optional<Facts> facts() const;
    Settings settings() const;
    Status status() const;
    std::shared_ptr<const Image> image() const;  // nullptr unless imageready

    Reply setBinning(int32_t factor);
    Reply setNumX(int32_t value);
    Reply setNumY(int32_t value);
    Reply setStartX(int32_t value);
    Reply setStartY(int32_t value);
    Reply setGain(int32_t value);
    Reply setOffset(int32_t value);
    Reply setReadoutMode(int32_t value);
    Reply setCoolerOn(bool on);
    Reply setSetPoint(double celsius);
    Reply startExposure(double seconds, bool light);
    Reply abortExposure();
    Reply stopExposure();
    // direction: 0 north, 1 south, 2 east, 3 west
    Reply pulseGuide(int32_t direction, int32_t milliseconds);

    // The frame of a binning factor, in binned pixels (catalogue).
    std::pair<int32_t, int32_t> frameSize(int32_t binning) const;

private:
    enum class Link { disconnected, connecting, connected };
    enum class Phase { idle, waiting, exposing, download };
    void readMessages(WorkerProcess* worker);
    bool send(const nlohmann::json& command);  // false: the worker is not answering (and is ended)
    void watch();
    void endWorkerLocked(const std::string& why);
    void stopWorker();
    Reply needConnected() const;

    const DeviceIdentity identity_;
    const Options options_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::mutex sendMutex_;
    std::mutex connectionMutex_;  // one connect or disconnect at a time
    bool readerDone_ = true;
    int64_t exposureId_ = 0;
    std::unique_ptr<WorkerProcess> worker_;
    std::thread reader_;
    Link link_ = Link::disconnected;
    std::chrono::steady_clock::time_point linkSince_;
    std::string connectFailure_;
    Facts facts_;
    Settings settings_;
    Status status_;
    Phase phase_ = Phase::idle;
    std::chrono::steady_clock::time_point exposureStart_;
    double exposureSeconds_ = 0;
    std::shared_ptr<const Image> image_;
    std::chrono::steady_clock::time_point pulseEnd_;
    bool pulseInWorker_ = false;
    bool stopping_ = false;
    std::thread watcher_;
};

}  // namespace kelvarin_alpaca

#endif

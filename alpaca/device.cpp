/*
 * Keeps the server's picture of one camera and turns requests into commands for a worker process.
 * A request checks its values against the facts the worker sent, writes a JSON line and returns; a
 * reader thread later turns the worker's messages into link, phase, status and image.
 * connectionMutex_ admits one start or stop of the worker at a time, mutex_ guards the state and
 * sendMutex_ keeps command lines whole; where they are held together they are taken in that order.
 * A watcher thread ends an overdue worker, and the reader, seeing its output end, records the
 * disconnection.
 */
#include "device.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "worker_link.h"

namespace kelvarin_alpaca {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Direction names of the protocol's numbers, in that order.
constexpr const char* guideDirectionNames[]{"north", "south", "east", "west"};

// Counted from linkSince_ by watch, which looks at least about every 100 ms, so the end can come
// slightly later.
constexpr double connectTimeoutSeconds = 20;

// 64 bits of FNV-1a over the text.
uint64_t hash64(const std::string& text) {
    uint64_t h = 0xcbf29ce484222325ull;
    // Taken as unsigned so that bytes above 127 hash the same whether or not plain char is signed.
    for (const unsigned char c : text) {
        h ^= c;
        // The product wraps modulo 2^64, which unsigned arithmetic guarantees and the hash relies
        // on.
        h *= 0x100000001b3ull;
    }
    return h;
}

}  // namespace

std::string DeviceIdentity::uniqueId() const {
    // The model (by type code) and which camera of it this is: the same on every start and every
    // interface, different for a second camera of one model.
    const std::string what = "kelvarin camera " + std::to_string(typeCode) + " #" + std::to_string(position);
    // The two hashes give 128 bits, printed as 8, 4, 4, 4 and 12 hex digits: a fills the first
    // three groups, b the last two. With four hyphens and the final zero that is 37 characters.
    // Any change to the hashed text changes the id of every camera.
    const uint64_t a = hash64(what), b = hash64(what + " second half");
    char text[40];
    std::snprintf(text, sizeof text, "%08x-%04x-%04x-%04x-%012llx", static_cast<unsigned>(a >> 32),
                  static_cast<unsigned>((a >> 16) & 0xffff), static_cast<unsigned>(a & 0xffff),
                  static_cast<unsigned>(b >> 48), static_cast<unsigned long long>(b & 0xffffffffffffull));
    return text;
}

Device::Device(DeviceIdentity identity, Options options)
    : identity_(std::move(identity)), options_(std::move(options)) {
    // Started in the body, when all members are built, since the thread reads them straight away.
    watcher_ = std::thread([this] { watch(); });
}

Device::~Device() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the lock and then announced, so the watcher sees it at its next look. It is
        // joined before the worker is stopped; stopWorker then joins the reader.
        stopping_ = true;
        changed_.notify_all();
    }
    watcher_.join();
    stopWorker();
}

std::string Device::name() const {
    return identity_.model ? std::string(identity_.model->name) : "camera type " + std::to_string(identity_.typeCode);
}

std::string Device::description() const {
    std::string text = identity_.model ? std::string(identity_.model->description) : name();
    text += " camera";
    // The suffix is added before the cut, so a long description loses its end, suffix included,
    // and the result has at most 68 characters.
    return text.substr(0, 68);
}

bool Device::connected() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return link_ == Link::connected;
}

bool Device::connecting() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return link_ == Link::connecting;
}

// Starts the worker and returns while the camera is still opening. A call while the device is
// connecting or connected succeeds without doing anything.
Reply Device::connect() {
    std::lock_guard<std::mutex> connection(connectionMutex_);
    std::unique_lock<std::mutex> lock(mutex_);
    if (link_ != Link::disconnected) return Reply::done();
    if (!identity_.model) return Reply::fail(cameraFault, "camera type " + std::to_string(identity_.typeCode) + " is not supported");
    // The join below must not hold mutex_, because readMessages takes it once more before it
    // returns. Requests for the status are also answered while the process starts.
    lock.unlock();
    // The reader of an earlier worker has seen its end: collect it before the next one starts.
    if (reader_.joinable()) reader_.join();
    auto worker = std::make_unique<WorkerProcess>();
    if (!worker->start(options_.program, {"--worker", std::to_string(identity_.index)}))
        return Reply::fail(cameraFault, "the camera's worker process did not start");
    lock.lock();
    if (link_ != Link::disconnected) return Reply::done();  // another request connected meanwhile
    worker_ = std::move(worker);
    readerDone_ = false;
    link_ = Link::connecting;
    linkSince_ = Clock::now();
    connectFailure_.clear();
    // The reader gets the plain pointer so that it need not touch worker_ without the lock. The
    // object outlives it, because connect and stopWorker join the reader before they replace or
    // reset worker_.
    WorkerProcess* raw = worker_.get();
    reader_ = std::thread([this, raw] { readMessages(raw); });
    return Reply::done();
}

Reply Device::connectAndWait() {
    Reply started = connect();
    if (started.error) return started;
    std::unique_lock<std::mutex> lock(mutex_);
    // Needs no time limit of its own: watch kills a worker that takes too long to open, its output
    // ends, and the reader sets link_ to disconnected and notifies.
    changed_.wait(lock, [this] { return link_ != Link::connecting; });
    if (link_ == Link::connected) return Reply::done();
    return Reply::fail(cameraFault, connectFailure_.empty() ? "the camera did not open" : connectFailure_);
}

Reply Device::disconnect() {
    stopWorker();
    return Reply::done();
}

// Ends the worker and clears what belonged to the connection. With no worker it still leaves the
// device disconnected and idle. Facts and settings stay in place until the next opened message
// replaces them.
void Device::stopWorker() {
    std::lock_guard<std::mutex> connection(connectionMutex_);
    std::unique_lock<std::mutex> lock(mutex_);
    if (worker_ && worker_->running()) {
        {
            std::lock_guard<std::mutex> sending(sendMutex_);
            writeMessage(worker_->input(), json{{"op", "quit"}});
        }
        worker_->closeInput();
        // The worker ends when its input does; one that does not within a second is ended.
        if (!changed_.wait_for(lock, std::chrono::seconds(1), [this] { return readerDone_; }))
            endWorkerLocked("it did not quit");
    }
    lock.unlock();
    if (reader_.joinable()) reader_.join();
    lock.lock();
    // Cleared after the join, so no late message can fill these again. An image that a request
    // still holds lives on through its shared pointer.
    worker_.reset();
    link_ = Link::disconnected;
    phase_ = Phase::idle;
    status_ = {};
    image_.reset();
    pulseInWorker_ = false;
    changed_.notify_all();
}

// The caller holds mutex_. This only kills the process; link_, phase_ and the failure text are
// settled by readMessages when the output ends.
void Device::endWorkerLocked(const std::string& why) {
    if (worker_ && worker_->running()) {
        std::fprintf(stderr, "kelvarin_alpaca: device %s: %s: ending its worker\n", name().c_str(), why.c_str());
        worker_->kill();
    }
}

// The caller holds mutex_, which protects worker_. A failed write also ends the worker, so after
// false the device is on its way to disconnected.
bool Device::send(const json& command) {
    std::lock_guard<std::mutex> sending(sendMutex_);
    if (worker_ && writeMessage(worker_->input(), command)) return true;
    endWorkerLocked("the camera's worker does not take commands");
    return false;
}

// Runs on the reader thread for the life of one worker. Leaving the loop, whether at the end of
// the output or at a message that makes no sense, leads to the clean-up below it.
void Device::readMessages(WorkerProcess* worker) {
    LinkReader reader(worker->output());
    std::string line;
    std::string failure = "the camera's worker ended";
    while (reader.readLine(line)) {
        bool abandoned = false;  // a frame of an exposure that was aborted
        const json m = json::parse(line, nullptr, false);
        // Samples follow some lines as raw bytes, so after a broken line there is no telling where
        // the next message begins.
        if (!m.is_object()) break;
        const std::string type = m.value("type", "");
        if (type == "frame") {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // If exposure 4 was aborted and 5 has been started, a frame with id 4 does not
                // match; if nothing was started since, the idle phase gives it away. Its samples
                // are still read below, or the next readLine would take them for text.
                if (m.value("id", int64_t{0}) != exposureId_ || phase_ == Phase::idle) abandoned = true;
            }
            auto image = std::make_shared<Image>();
            try {
                image->width = m.at("width").get<int32_t>();
                image->height = m.at("height").get<int32_t>();
                image->bits = m.at("bits").get<int32_t>();
                image->exposureSeconds = m.at("exposure").get<double>();
                // system_clock counts in a unit of its own, coarser than nanoseconds on some
                // platforms, hence the cast.
                image->start = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
                    std::chrono::nanoseconds(m.at("startNs").get<int64_t>())));
                image->mosaic = m.at("mosaic").get<std::string>();
                const std::size_t bytes = m.at("bytes").get<std::size_t>();
                const std::size_t expected = static_cast<std::size_t>(image->width) * static_cast<std::size_t>(image->height) *
                                             (image->bits == 16 ? 2 : 1);
                // Tested before the resize, so a wrong count is neither allocated nor read. A 16
                // bit frame of 1000x800 has to announce 1,600,000 bytes.
                if (bytes != expected || image->width <= 0 || image->height <= 0) break;
                if (!abandoned) {
                    std::lock_guard<std::mutex> lock(mutex_);
                    phase_ = Phase::download;
                }
                image->samples.resize(bytes);
                // Read without mutex_, so other requests are answered while a large frame comes
                // in.
                if (!reader.readBytes(image->samples.data(), bytes)) {
                    failure = "the camera's worker ended in the middle of a frame";
                    break;
                }
            } catch (const std::exception&) {
                break;
            }
            std::lock_guard<std::mutex> lock(mutex_);
            if (!abandoned && phase_ == Phase::download) {  // not aborted meanwhile
                status_.exposed = true;
                status_.lastExposure = image->exposureSeconds;
                status_.lastStart = image->start;
                // Image, start time and imageReady change under one lock, so a request does not
                // see the new flag with the old image.
                image_ = std::move(image);
                status_.imageReady = true;
                status_.failure.clear();
                phase_ = Phase::idle;
            }
            changed_.notify_all();
            continue;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        if (type == "opened") {
            try {
                facts_ = {};
                // The worker sends the model's name, not its data, so both sides have to know it.
                // An unknown name leaves model null, and the handler below sets it null for a
                // missing field, so one test covers both.
                facts_.model = kelvarin_host::findModelByName(m.at("model").get<std::string>());
                facts_.mosaic = m.at("mosaic").get<std::string>();
                facts_.fastReadout = m.at("fastReadout").get<bool>();
                facts_.cooler = m.at("cooler").get<bool>();
                facts_.gainMin = m.at("gain").at(0).get<double>();
                facts_.gainMax = m.at("gain").at(1).get<double>();
                if (m.at("offset").is_array())
                    facts_.offset = std::make_pair(m.at("offset").at(0).get<double>(), m.at("offset").at(1).get<double>());
                status_ = {};
                status_.temperature = m.at("temperature").get<double>();
                settings_ = {};
                settings_.gain = m.at("gainValue").get<int32_t>();
                settings_.offset = m.at("offsetValue").get<int32_t>();
                settings_.setPoint = 0;
            } catch (const std::exception&) {
                facts_.model = nullptr;
            }
            // The break leaves the scope of the lock and releases it before the clean-up takes
            // mutex_ again.
            if (!facts_.model) break;
            const kelvarin_host::Mode& full = facts_.model->fullFrame();
            // The sub-frame's size starts as the model's full frame.
            settings_.numX = full.width;
            settings_.numY = full.height;
            link_ = Link::connected;
            linkSince_ = Clock::now();
        } else if (type == "error") {
            // Only the text is kept here. link_ stays at connecting until the worker's output
            // ends, and the clean-up then prefers this message to its general one.
            connectFailure_ = m.value("message", "the camera did not open");
        } else if (type == "exposing") {
            // The id keeps a late message of an aborted exposure from starting the clock of the
            // next one.
            if (phase_ == Phase::waiting && m.value("id", int64_t{0}) == exposureId_) {
                phase_ = Phase::exposing;
                // Set again here, so the time the command spent waiting in the worker does not
                // count as exposure.
                exposureStart_ = Clock::now();
            }
        } else if (type == "failed") {
            const std::string op = m.value("op", "");
            // After an abort the phase is idle, so the worker's report is passed over and the
            // failure text stays "aborted".
            if (op == "expose" && phase_ != Phase::idle && m.value("id", int64_t{0}) == exposureId_) {
                status_.failure = m.value("message", "the exposure failed");
                phase_ = Phase::idle;
            } else if (op == "guide") {
                // A failed pulse is over too; left set, the flag would block exposures and pulses
                // until watch ended the worker.
                pulseInWorker_ = false;
            }
        } else if (type == "guided") {
            pulseInWorker_ = false;
        } else if (type == "status") {
            status_.temperature = m.value("temperature", status_.temperature);
            status_.coolerPower = m.value("power", 0.0);
        }
        changed_.notify_all();
    }
    // The worker is gone (or spoke nonsense): whatever ran fails, and the device is disconnected.
    std::lock_guard<std::mutex> lock(mutex_);
    // The loop can be left while the process still runs. It gets a short wait to end by itself and
    // is then killed, as nothing reads its output any more.
    if (worker_.get() == worker && worker_->running() && !worker_->waitFor(200)) worker_->kill();
    readerDone_ = true;
    // A reason the worker gave itself is not overwritten.
    if (link_ == Link::connecting && connectFailure_.empty()) connectFailure_ = failure;
    if (phase_ != Phase::idle) status_.failure = failure;
    phase_ = Phase::idle;
    pulseInWorker_ = false;
    link_ = Link::disconnected;
    changed_.notify_all();
}

// Ends workers that stay silent: a connect that takes too long, an exposure or a pulse that should
// have ended long ago.
void Device::watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        // Releases mutex_ while waiting. Waking early does no harm, since every condition below is
        // worked out afresh from the clock.
        changed_.wait_for(lock, std::chrono::milliseconds(100));
        if (!worker_ || !worker_->running()) continue;
        const double grace = options_.workerTimeoutSeconds;
        if (link_ == Link::connecting && secondsSince(linkSince_) > connectTimeoutSeconds)
            endWorkerLocked("the camera did not open in time");
        else if ((phase_ == Phase::waiting || phase_ == Phase::exposing) &&
                 secondsSince(exposureStart_) > exposureSeconds_ + grace)
            endWorkerLocked("the exposure did not end");
        else if (pulseInWorker_ && Clock::now() > pulseEnd_ + std::chrono::duration_cast<Clock::duration>(
                                                                  std::chrono::duration<double>(grace)))
            endWorkerLocked("the guide pulse did not end");
    }
}

// Reads link_ without locking, so the caller has to hold mutex_.
Reply Device::needConnected() const {
    if (link_ != Link::connected) return Reply::fail(notConnected, "the camera is not connected");
    return Reply::done();
}

std::optional<Device::Facts> Device::facts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (link_ != Link::connected) return std::nullopt;
    return facts_;
}

Device::Settings Device::settings() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return settings_;
}

Device::Status Device::status() const {
    std::lock_guard<std::mutex> lock(mutex_);
    Status s = status_;
    switch (phase_) {
        case Phase::waiting:
            s.state = CameraState::waiting;
            s.percent = 0;
            break;
        case Phase::exposing: {
            const double elapsed = secondsSince(exposureStart_);
            // The worker sends nothing between exposing and the frame, so the state follows from
            // the clock. At 4 s of a 10 s exposure it is exposing at 40 percent; at 11 s it is
            // reading, held at 100.
            s.state = elapsed < exposureSeconds_ ? CameraState::exposing : CameraState::reading;
            // A duration of zero counts as complete, which avoids dividing by it.
            s.percent = exposureSeconds_ > 0 ? std::min(100.0, 100.0 * elapsed / exposureSeconds_) : 100.0;
            break;
        }
        case Phase::download:
            s.state = CameraState::download;
            s.percent = 100;
            break;
        case Phase::idle:
        default:
            s.state = CameraState::idle;
            s.percent = s.imageReady ? 100 : 0;
            break;
    }
    // Stays true until the worker has confirmed the pulse and its length has passed, whichever
    // comes later.
    s.pulseGuiding = pulseInWorker_ || Clock::now() < pulseEnd_;
    return s;
}

std::shared_ptr<const Image> Device::image() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // The shared pointer keeps the samples alive for the caller even if a new exposure drops
    // image_ meanwhile.
    return status_.imageReady ? image_ : nullptr;
}

// The size of the binned frame, or {0, 0} for a factor the model does not offer, which makes the
// range checks of the setters refuse every value. Reads facts_ without locking, so its callers
// here hold mutex_.
std::pair<int32_t, int32_t> Device::frameSize(int32_t binning) const {
    if (!facts_.model) return {0, 0};
    const std::optional<kelvarin_host::Binning> b = kelvarin_host::binningOf(*facts_.model, binning);
    if (!b) return {0, 0};
    // Software binning halves the size of the mode it reads: a mode of 3000x2000 gives 1500x1000.
    // An odd column or row is dropped by the division.
    const int32_t divisor = b->software ? 2 : 1;
    return {b->mode->width / divisor, b->mode->height / divisor};
}

// Expands to two statements that declare the lock in the calling function, so mutex_ stays held
// until that function returns. It has to stand at the top of a function body, not behind an if
// without braces.
#define KELVARIN_NEED_CONNECTED()                      \
    std::lock_guard<std::mutex> lock(mutex_);          \
    if (Reply r = needConnected(); r.error) return r

Reply Device::setBinning(int32_t factor) {
    KELVARIN_NEED_CONNECTED();
    if (!kelvarin_host::binningOf(*facts_.model, factor))
        return Reply::fail(invalidValue, name() + " does not bin " + std::to_string(factor) + "x" + std::to_string(factor));
    // The sub-frame is left as it was. With 3000 columns set and the binned frame now 1500 wide,
    // startExposure refuses until NumX is set again.
    settings_.binning = factor;
    return Reply::done();
}

Reply Device::setNumX(int32_t value) {
    KELVARIN_NEED_CONNECTED();
    // Checks the count by itself, not together with the start, so a client may set the four values
    // in any order. startExposure checks the sum.
    if (value < 1 || value > frameSize(settings_.binning).first)
        return Reply::fail(invalidValue, "NumX " + std::to_string(value) + " is outside the binned frame");
    settings_.numX = value;
    return Reply::done();
}

Reply Device::setNumY(int32_t value) {
    KELVARIN_NEED_CONNECTED();
    if (value < 1 || value > frameSize(settings_.binning).second)
        return Reply::fail(invalidValue, "NumY " + std::to_string(value) + " is outside the binned frame");
    settings_.numY = value;
    return Reply::done();
}

Reply Device::setStartX(int32_t value) {
    KELVARIN_NEED_CONNECTED();
    if (value < 0 || value >= frameSize(settings_.binning).first)
        return Reply::fail(invalidValue, "StartX " + std::to_string(value) + " is outside the binned frame");
    settings_.startX = value;
    return Reply::done();
}

Reply Device::setStartY(int32_t value) {
    KELVARIN_NEED_CONNECTED();
    if (value < 0 || value >= frameSize(settings_.binning).second)
        return Reply::fail(invalidValue, "StartY " + std::to_string(value) + " is outside the binned frame");
    settings_.startY = value;
    return Reply::done();
}

Reply Device::setGain(int32_t value) {
    KELVARIN_NEED_CONNECTED();
    if (value < facts_.gainMin || value > facts_.gainMax)
        return Reply::fail(invalidValue, "gain " + std::to_string(value) + " is outside the camera's range");
    settings_.gain = value;
    return Reply::done();
}

Reply Device::setOffset(int32_t value) {
    KELVARIN_NEED_CONNECTED();
    if (!facts_.offset) return Reply::fail(notImplemented, name() + " has no offset");
    if (value < facts_.offset->first || value > facts_.offset->second)
        return Reply::fail(invalidValue, "offset " + std::to_string(value) + " is outside the camera's range");
    settings_.offset = value;
    return Reply::done();
}

Reply Device::setReadoutMode(int32_t value) {
    KELVARIN_NEED_CONNECTED();
    // Mode 0 is there for every camera; mode 1 is sent to the worker as fast readout.
    const int32_t modes = facts_.fastReadout ? 2 : 1;
    if (value < 0 || value >= modes) return Reply::fail(invalidValue, "no readout mode " + std::to_string(value));
    settings_.readoutMode = value;
    return Reply::done();
}

Reply Device::setCoolerOn(bool on) {
    KELVARIN_NEED_CONNECTED();
    if (!facts_.cooler) return Reply::fail(notImplemented, name() + " has no cooler");
    settings_.coolerOn = on;
    if (!send(json{{"op", "cooler"}, {"on", on}, {"target", settings_.setPoint}}))
        return Reply::fail(cameraFault, "the camera's worker does not answer");
    return Reply::done();
}

Reply Device::setSetPoint(double celsius) {
    KELVARIN_NEED_CONNECTED();
    if (!facts_.cooler) return Reply::fail(notImplemented, name() + " has no cooler");
    // Written as a negated range so that NaN, for which every comparison is false, is refused as
    // well.
    if (!(celsius >= -273.15 && celsius < 100))
        return Reply::fail(invalidValue, "a set point from -273.15 to below 100 degrees Celsius");
    // With the cooler off the value is just stored, and the next setCoolerOn sends it along.
    settings_.setPoint = celsius;
    if (settings_.coolerOn && !send(json{{"op", "cooler"}, {"on", true}, {"target", celsius}}))
        return Reply::fail(cameraFault, "the camera's worker does not answer");
    return Reply::done();
}

Reply Device::startExposure(double seconds, bool) {
    KELVARIN_NEED_CONNECTED();
    const kelvarin_host::Model& m = *facts_.model;
    // The shortest exposure is one step of the model, given in milliseconds. The negated
    // comparison also refuses NaN.
    if (!(seconds >= m.exposureStepMs() / 1000.0) || seconds * 1000.0 > m.longestExposureMs)
        return Reply::fail(invalidValue, "a duration from the exposure minimum to maximum");
    if (phase_ != Phase::idle) return Reply::fail(invalidOperation, "an exposure is running");
    if (pulseInWorker_) return Reply::fail(invalidOperation, "a guide pulse is running");
    const auto [width, height] = frameSize(settings_.binning);
    const Settings& s = settings_;
    // The setters checked start and size apart, so their sum is checked here: start 100 with 2950
    // columns ends at 3050 and does not fit a width of 3000. Adding in 64 bits keeps large values
    // from overflowing.
    if (s.startX < 0 || s.startY < 0 || s.numX < 1 || s.numY < 1 || int64_t{s.startX} + s.numX > width ||
        int64_t{s.startY} + s.numY > height)
        return Reply::fail(invalidValue, "the sub-frame " + std::to_string(s.startX) + "," + std::to_string(s.startY) +
                                              " " + std::to_string(s.numX) + "x" + std::to_string(s.numY) +
                                              " does not fit the " + std::to_string(width) + "x" +
                                              std::to_string(height) + " frame");
    json command{{"op", "expose"},
                 {"id", ++exposureId_},
                 {"seconds", seconds},
                 {"binning", s.binning},
                 {"subframe", {s.startX, s.startY, s.numX, s.numY}},
                 {"gain", s.gain},
                 {"fast", s.readoutMode == 1},
                 {"bits", frameBits(m)}};
    command["offset"] = facts_.offset ? json(s.offset) : json();
    phase_ = Phase::waiting;
    // A first start time, so that watch has something to count from if the worker does not answer.
    exposureStart_ = Clock::now();
    exposureSeconds_ = seconds;
    status_.imageReady = false;
    status_.failure.clear();
    // The old image goes now, so a client cannot take it for the result of this exposure.
    image_.reset();
    // phase_ stays at waiting here. The failed send has ended the worker, and the reader's
    // clean-up sets it to idle.
    if (!send(command)) return Reply::fail(cameraFault, "the camera's worker does not answer");
    return Reply::done();
}

Reply Device::abortExposure() {
    KELVARIN_NEED_CONNECTED();
    if (!facts_.model->abortsExposure) return Reply::fail(notImplemented, name() + " cannot end a running exposure");
    if (phase_ == Phase::idle) return Reply::done();
    send(json{{"op", "abort"}});
    status_.failure = "aborted";
    // Idle at once, without waiting for the worker. A frame of this exposure that still arrives is
    // read and thrown away by readMessages.
    phase_ = Phase::idle;
    changed_.notify_all();
    return Reply::done();
}

Reply Device::stopExposure() {
    KELVARIN_NEED_CONNECTED();
    return Reply::fail(notImplemented, name() + " cannot end an exposure early and deliver it");
}

Reply Device::pulseGuide(int32_t direction, int32_t milliseconds) {
    KELVARIN_NEED_CONNECTED();
    const kelvarin_host::Model& m = *facts_.model;
    if (m.longestGuidePulseMs <= 0) return Reply::fail(notImplemented, name() + " has no guide port");
    // The range also protects the lookup in guideDirectionNames below, which has four entries.
    if (direction < 0 || direction > 3) return Reply::fail(invalidValue, "directions are 0 to 3");
    if (milliseconds < 0 || milliseconds > m.longestGuidePulseMs)
        return Reply::fail(invalidValue, "pulses from 0 to " + std::to_string(m.longestGuidePulseMs) + " ms");
    // The worker carries out its queue on one thread, so a pulse sent during an exposure would
    // start only after it.
    if (phase_ != Phase::idle) return Reply::fail(invalidOperation, name() + " guides only between exposures");
    if (pulseInWorker_) return Reply::fail(invalidOperation, "a guide pulse is running");
    // Cleared by the worker's guided or failed message, or by the end of the worker; pulseEnd_
    // holds the time at which the pulse itself should be over.
    pulseInWorker_ = true;
    pulseEnd_ = Clock::now() + std::chrono::milliseconds(milliseconds);
    if (!send(json{{"op", "guide"}, {"direction", guideDirectionNames[direction]}, {"ms", milliseconds}}))
        return Reply::fail(cameraFault, "the camera's worker does not answer");
    return Reply::done();
}

}  // namespace kelvarin_alpaca

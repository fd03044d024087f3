/*
 * Operates one camera for a server at the other end of two streams. It opens the session,
 * announces the camera's facts and then works with two threads: one reads command lines and queues
 * them, the other takes them from the queue, drives the session and writes the replies. Writing
 * stays with that second thread, so a frame's samples follow their message with nothing in
 * between. An exposure blocks it, which is why abort goes past the queue straight to the session.
 * Between commands the same loop regulates the cooler.
 */
#include "camera_worker.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "camera_session.h"
#include "cooler_controller.h"
#include "worker_link.h"
#include "worker_process.h"

namespace kelvarin_alpaca {
namespace {

using nlohmann::json;
using kelvarin_host::CameraSession;
using kelvarin_host::SessionError;

struct NamedDirection {
    const char* name;
    CameraSession::GuideDirection direction;
};
// guide looks a command's direction up by name here, so these words have to match the ones the
// device side sends.
constexpr NamedDirection guideDirections[]{{"north", CameraSession::GuideDirection::north},
                                           {"south", CameraSession::GuideDirection::south},
                                           {"east", CameraSession::GuideDirection::east},
                                           {"west", CameraSession::GuideDirection::west}};

// Seconds on the steady clock, which a change of the system time does not move. Differences
// between two calls give the intervals for the status and the cooler; the value alone means
// nothing.
double nowSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The frame's samples column after column (x outermost, y fastest), the order of the protocol's
// arrays, into a buffer kept between frames: the server then sends them as they lie. Row by row
// over a block of columns keeps the reads sequential and the written columns in cache.
const uint8_t* inColumnOrder(const kelvarin_host::Frame& f, std::vector<uint8_t>& columns) {
    const std::size_t sampleBytes = f.bits == 16 ? 2 : 1;
    const auto width = static_cast<std::size_t>(f.width), height = static_cast<std::size_t>(f.height);
    // The buffer grows but does not shrink, so it may be longer than this frame: the caller sends
    // f.bytes() of it, not its size.
    if (columns.size() < f.bytes()) columns.resize(f.bytes());
    constexpr std::size_t blockColumns = 32;
    for (std::size_t first = 0; first < width; first += blockColumns) {
        const std::size_t last = std::min(width, first + blockColumns);
        for (std::size_t y = 0; y < height; ++y) {
            const uint8_t* row = f.samples + (y * width + first) * sampleBytes;
            // Sample (x, y) goes to index x * height + y. A frame 3 wide and 2 high with the rows
            // a b c and d e f becomes a d b e c f: for y = 1 the writes start at index 1 and step
            // by 2.
            uint8_t* to = columns.data() + (first * height + y) * sampleBytes;
            if (sampleBytes == 1) {
                for (std::size_t x = first; x < last; ++x, to += height) *to = *row++;
            } else {
                for (std::size_t x = first; x < last; ++x, to += 2 * height, row += 2) std::memcpy(to, row, 2);
            }
        }
    }
    return columns.data();
}

json factsMessage(const kelvarin_host::CameraFacts& facts) {
    json m{{"type", "opened"},
           {"model", std::string(facts.model->name)},
           {"mosaic", facts.mosaic},
           {"fastReadout", facts.fastReadout},
           {"gain", {facts.gain.minimum, facts.gain.maximum}},
           {"cooler", facts.cooler}};
    // A camera without an offset gets null in place of a range; the device side tells the two
    // apart by testing for an array.
    m["offset"] = facts.offset ? json{facts.offset->minimum, facts.offset->maximum} : json();
    return m;
}

class Worker {
public:
    Worker(WorkerStreams streams) : streams_(streams) {}

    // Returns 1 if the camera does not open or the opened message cannot be written, and 0 once
    // serving has ended.
    int run(int32_t index) {
        try {
            session_.open(kelvarin_host::CameraChoice{index, std::nullopt, {}});
        } catch (const SessionError& e) {
            writeMessage(streams_.out, json{{"type", "error"}, {"message", e.what()}});
            return 1;
        }
            json opened = factsMessage(session_.facts());
        opened["gainValue"] = session_.settings().gain;
        opened["offsetValue"] = session_.settings().offset.value_or(0);
        opened["temperature"] = session_.temperature();
        if (!send(opened)) return 1;
        std::thread reader([this] { readCommands(); });
        serve();
        reader.join();
        // After the join no abort can reach the session any more, so this call has it to itself.
        session_.coolerOff();
        return 0;
    }

private:
    bool send(const json& message, const void* payload = nullptr, std::size_t bytes = 0) {
        return writeMessage(streams_.out, message, payload, bytes);
    }

    // The reader takes abort at once (the session allows it from any thread); the rest queues for
    // the camera thread. The end of the input is a quit.
    void readCommands() {
        LinkReader reader(streams_.in);
        std::string line;
        while (reader.readLine(line)) {
            json command = json::parse(line, nullptr, false);
            // With exceptions turned off, a line that is not valid JSON parses to a discarded
            // value, which is no object and is skipped here.
            if (!command.is_object()) continue;
            if (command.value("op", "") == "abort") {
                // In the queue the abort would be seen only after the exposure it is meant to end,
                // as the camera thread is inside session_.expose until then.
                session_.abort();
                continue;
            }
            // Tested before push, because the move leaves nothing in command to look at.
            const bool quit = command.value("op", "") == "quit";
            push(std::move(command));
            if (quit) return;
        }
        push(json{{"op", "quit"}});
    }

    void push(json command) {
        std::lock_guard<std::mutex> lock(mutex_);
        commands_.push_back(std::move(command));
        ready_.notify_one();
    }

    void serve() {
        for (;;) {
            if (!reportStatus()) return;
            json command;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                // The wait gives up after a second so that reportStatus gets its turn; command
                // then stays null and the rest of the pass is skipped.
                ready_.wait_for(lock, std::chrono::seconds(1), [this] { return !commands_.empty(); });
                if (!commands_.empty()) {
                    command = std::move(commands_.front());
                    commands_.pop_front();
                }
            }
            if (command.is_object()) {
                const std::string op = command.value("op", "");
                if (op == "quit") return;
                // An op other than these three is dropped without a reply. A missing or mistyped
                // field throws from json and goes out as failed, with the op and the id, so that
                // the device can match it to its request.
                try {
                    if (op == "expose") expose(command);
                    else if (op == "cooler") cooler(command);
                    else if (op == "guide") guide(command);
                } catch (const std::exception& e) {
                    if (!send(json{{"type", "failed"}, {"op", op}, {"id", command.value("id", int64_t{0})},
                                   {"message", e.what()}}))
                        return;
                }
            }
        }
    }

    void expose(const json& command) {
        // Starts from the session's current settings: a null offset leaves the offset as it is,
        // while the sub-frame is cleared first so that null means none.
        kelvarin_host::Settings s = session_.settings();
        s.binning = command.at("binning").get<int32_t>();
        s.gain = command.at("gain").get<int32_t>();
        if (!command.at("offset").is_null()) s.offset = command.at("offset").get<int32_t>();
        s.fastReadout = command.at("fast").get<bool>();
        s.bits = command.at("bits").get<int32_t>();
        s.subframe.reset();
        if (command.at("subframe").is_array()) {
            const json& r = command.at("subframe");
            s.subframe = kelvarin_host::Rectangle{r.at(0).get<int32_t>(), r.at(1).get<int32_t>(),
                                                  r.at(2).get<int32_t>(), r.at(3).get<int32_t>()};
        }
        session_.configure(s);
        const double seconds = command.at("seconds").get<double>();
        // Checked before exposing is announced, so a refused duration goes out as failed with no
        // exposing message ahead of it.
        session_.checkExposure(seconds);
        const int64_t id = command.value("id", int64_t{0});
        send(json{{"type", "exposing"}, {"id", id}});
        const kelvarin_host::Frame& f = session_.expose(seconds);
        if (f.temperature) temperature_ = *f.temperature;
        const auto startNs =
            std::chrono::duration_cast<std::chrono::nanoseconds>(f.start.time_since_epoch()).count();
        send(json{{"type", "frame"},
                  {"id", id},
                  {"width", f.width},
                  {"height", f.height},
                  {"bits", f.bits},
                  {"exposure", f.exposureSeconds},
                  {"startNs", startNs},
                  {"mosaic", f.mosaic},
                  {"binning", f.binning},
                  {"left", f.left},
                  {"top", f.top},
                  {"bytes", f.bytes()}},
             inColumnOrder(f, columns_), f.bytes());
    }

    void cooler(const json& command) {
        if (!session_.facts().cooler) throw SessionError("this camera has no cooler");
        if (command.at("on").get<bool>()) {
            const double now = nowSeconds();
            controller_.start(command.at("target").get<double>(), session_.temperature(), now);
        } else {
            // Both calls are needed: reportStatus sets a cooler level again for as long as the
            // controller is on.
            controller_.stop();
            session_.coolerOff();
        }
    }

    void guide(const json& command) {
        const std::string name = command.at("direction").get<std::string>();
        for (const NamedDirection& d : guideDirections)
            if (name == d.name) {
                session_.guide(d.direction, command.at("ms").get<int32_t>());
                // Sent once session_.guide has returned; until this or a failure arrives the
                // device refuses exposures and further pulses.
                send(json{{"type", "guided"}});
                return;
            }
        throw SessionError("no guide direction " + name);
    }

    // Between commands: the cooler's regulation step and the temperature for the server.
    bool reportStatus() {
        if (!session_.facts().cooler) return true;
        const double now = nowSeconds();
        // A little less than the one second wait in serve, so a pass after a full wait gets
        // through and passes after quick commands do not. With a status at 10.0 s and a short
        // command at 10.3 s, the next status goes out at about 11.3 s.
        if (now - lastStatus_ < 0.9) return true;
        lastStatus_ = now;
        temperature_ = session_.temperature();
        if (controller_.on()) session_.setCoolerLevel(controller_.update(temperature_, now));
        return send(json{{"type", "status"},
                         {"temperature", temperature_},
                         {"power", controller_.powerPercent()},
                         {"coolerOn", controller_.on()}});
    }

    WorkerStreams streams_;
    std::vector<uint8_t> columns_;  // the latest frame in column order
    CameraSession session_;
    kelvarin_host::CoolerController controller_;
    // lastStatus_ starts far in the past so that the first call of reportStatus does not hold
    // back.
    double temperature_ = 0, lastStatus_ = -1e9;
    // Guards commands_. The session and the controller go without a lock because the serving
    // thread alone uses them while the reader runs, apart from abort.
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<json> commands_;
};

}  // namespace

int runCameraWorker(int32_t index) {
    Worker worker(takeWorkerStreams());
    return worker.run(index);
}

}  // namespace kelvarin_alpaca

/*
 * Keeps the process-wide state behind the simulated cameras: which are connected, their faults,
 * the device clock, a prepared transfer, the journal of calls and the callers in flight. The
 * cameras and faults come from the environment on first use, or from simbus_configure, which also
 * resets the transfer, pointing, optics, stall and journal but leaves the clock and the callers
 * alone. Libraries notice a change by comparing the counters of simbus_generation and
 * simbus_configuration. Each group of state has its own non-recursive mutex; where two are held,
 * the bus lock is taken first, and code holding another must not ask for it.
 */
#include "simbus.h"

#include "pointing_state.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

namespace {

struct ArdenCamera {
    int subtype;
    int colour;
};

// The order of arden is the order in the text and gives the index for simbus_arden. Equal entries
// there are separate cameras, while a name occurs at most once in models.
struct Configuration {
    std::vector<std::string> models;  // one entry per connected VORNCAM or BALOR camera
    std::vector<ArdenCamera> arden;
};

const char* const knownModels[] = {"BALOR", "ESKAR", "CIRMA", "DELVO", "FENRO", "GALDI", "IRVEL",
                                   "HALVIX", "JOSKA", "KELMO", "LORVA", "MIRVA", "NESTO"};

// Tokens are read without regard to case: "kelmo", "Arden:6:Colour".
std::string upper(std::string token) {
    // Changes ASCII letters alone, so the result does not depend on the locale.
    for (char& c : token)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return token;
}

bool isKnownModel(const std::string& token) {
    for (const char* model : knownModels)
        if (token == model) return true;
    return false;
}

// "ARDEN:6:COLOUR" (upper case) -> sub-type 6, colour; "COLOR" is taken too.
bool parseArden(const std::string& token, ArdenCamera& camera) {
    // For "ARDEN:6:COLOUR" rest is "6:COLOUR", which splits into flavour "COLOUR" and rest "6".
    // Without a second colon the camera is mono. "ARDEN:6:" is refused, since its flavour is
    // empty.
    if (token.rfind("ARDEN:", 0) != 0) return false;
    std::string rest = token.substr(6);
    const size_t colon = rest.find(':');
    const std::string flavour = colon == std::string::npos ? "MONO" : rest.substr(colon + 1);
    rest = rest.substr(0, colon);
    // The sub-type is one EEPROM byte: 0 to 255.
    if (rest.empty() || rest.size() > 3 || rest.find_first_not_of("0123456789") != std::string::npos) return false;
    if (flavour != "MONO" && flavour != "COLOUR" && flavour != "COLOR") return false;
    // At most three digits reach atoi, so it cannot overflow; 256 to 999 are refused after the
    // conversion. camera may then already be changed, so it counts only when the result is true.
    camera.subtype = std::atoi(rest.c_str());
    if (camera.subtype > 255) return false;
    camera.colour = flavour == "MONO" ? 0 : 1;
    return true;
}

// The token as a warning can show it: bytes outside printable ASCII as \xNN.
std::string printable(const std::string& token) {
    std::string shown;
    // Unsigned, because a negative char would be widened with its sign and print as more than two
    // hex digits.
    for (const unsigned char c : token) {
        if (c >= 0x20 && c < 0x7F) {
            shown += static_cast<char>(c);
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            shown += escaped;
        }
    }
    return shown;
}

// Comments and separators become blanks first, so that splitting at white space is enough. "kelmo,
// arden:6 # spare" followed by a line "DELVO" gives KELMO, a mono ARDEN of sub-type 6, and DELVO.
// A bad token is reported and skipped without affecting the others.
Configuration parse(const std::string& text) {
    Configuration config;
    std::string cleaned;
    bool comment = false;
    for (char c : text) {
        if (c == '#') comment = true;
        if (c == '\n') comment = false;
        cleaned += (comment || c == ',' || c == ';' || c == '\r' || c == '\t') ? ' ' : c;
    }
    std::istringstream tokens(cleaned);
    for (std::string word; tokens >> word;) {
        const std::string token = upper(word);
        ArdenCamera camera{};
        // Just skipped: it lets a list say that it is empty, but does not remove cameras named
        // beside it.
        if (token == "NONE") continue;
        if (isKnownModel(token)) {
            if (std::find(config.models.begin(), config.models.end(), token) != config.models.end())
                std::fprintf(stderr, "simulated cameras: %s is listed more than once; it is one camera\n",
                             token.c_str());
            else
                config.models.push_back(token);
        } else if (parseArden(token, camera))
            config.arden.push_back(camera);
        else
            std::fprintf(stderr, "simulated cameras: ignoring unknown camera \"%s\"\n", printable(word).c_str());
    }
    return config;
}

std::string environmentConfiguration() {
    // The file takes precedence over KELVARIN_SIM_CAMERAS. When it cannot be used the default
    // cameras apply, not those of the other variable.
    if (const char* file = std::getenv("KELVARIN_SIM_CONFIG"); file && *file) {
        // Regular files only: a FIFO or device nobody writes would block the reader for good.
        struct stat status {};
        if (stat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
            std::fprintf(stderr, "simulated cameras: %s is not a readable file, using the default\n", file);
            return SIMBUS_DEFAULT_CAMERAS;
        }
        std::ifstream in(file);
        if (in) {
            std::stringstream text;
            text << in.rdbuf();
            return text.str();
        }
        std::fprintf(stderr, "simulated cameras: cannot read %s, using the default\n", file);
    } else if (const char* cameras = std::getenv("KELVARIN_SIM_CAMERAS")) {
        return cameras;
    }
    return SIMBUS_DEFAULT_CAMERAS;
}

// Each fault: off (-1), on (0), or on after this many more delivered frames.
struct Faults {
    std::mutex lock;
    // Every fault needs its own -1: an element left out would be initialised to 0, which means on.
    std::array<int, SIMBUS_FAULT_COUNT> countdown{-1, -1, -1, -1};
};

Faults& faults() {
    static Faults instance;
    return instance;
}

// The position of a name is its fault number and its index in countdown, so the order must match
// the SIMBUS_FAULT constants.
constexpr std::array<const char*, SIMBUS_FAULT_COUNT> faultNames{"unplugged", "endless-exposure", "short-transfer",
                                                                 "register-read"};

void clearFaults() {
    Faults& f = faults();
    std::lock_guard<std::mutex> guard(f.lock);
    f.countdown.fill(-1);
}

// "unplugged@5 short-transfer": the faults of KELVARIN_SIM_FAULTS; unknown names are reported and
// skipped.
void setEnvironmentFaults() {
    clearFaults();
    const char* text = std::getenv("KELVARIN_SIM_FAULTS");
    if (!text) return;
    std::string cleaned(text);
    std::replace(cleaned.begin(), cleaned.end(), ',', ' ');
    std::istringstream tokens(cleaned);
    for (std::string token; tokens >> token;) {
        const size_t at = token.find('@');
        const std::string name = token.substr(0, at);
        // "unplugged@5" stores 5 and "short-transfer" alone stores 0, which is on at once.
        const std::string frames = at == std::string::npos ? "0" : token.substr(at + 1);
        const auto known = std::find(faultNames.begin(), faultNames.end(), name);
        // Nine digits at most keep the value within an int for atoi. "unplugged@" is refused
        // because its count is empty.
        const bool countValid = !frames.empty() && frames.size() <= 9 &&
                                frames.find_first_not_of("0123456789") == std::string::npos;
        if (known == faultNames.end() || !countValid) {
            std::fprintf(stderr, "simulated cameras: ignoring unknown fault \"%s\"\n", token.c_str());
            continue;
        }
        Faults& f = faults();
        std::lock_guard<std::mutex> guard(f.lock);
        f.countdown[static_cast<size_t>(known - faultNames.begin())] = std::atoi(frames.c_str());
    }
}

struct Bus {
    std::mutex lock;
    bool configured = false;
    Configuration config;
    // Both counters start at 1, so that a library's own 0 means it has not seen any state yet: its
    // first look powers its devices up, and a camera does not count as opened.
    uint32_t generation = 1;
    uint32_t configurations = 1;
    std::vector<std::string> journal;

    // The caller must hold lock. The first read leaves the counters alone, since it establishes
    // the initial configuration and does not replace one.
    const Configuration& current() {
        if (!configured) {
            config = parse(environmentConfiguration());
            setEnvironmentFaults();
            configured = true;
        }
        return config;
    }
};

// Device time: the scaled monotonic clock, or the virtual one a test moves.
struct DeviceClock {
    std::mutex lock;
    bool virtualClock = false;
    double virtualNow = 0.0;
    // Real milliseconds per device millisecond: at 2, one real second is 500 ms of device time,
    // and at 0.5 it is 2000 ms.
    double scale = 1.0;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

    DeviceClock() {
        if (const char* text = std::getenv("KELVARIN_SIM_TIME_SCALE"); text && *text) {
            const double value = std::strtod(text, nullptr);
            if (value > 0.0 && value <= 1000.0) scale = value;
            else std::fprintf(stderr, "simulated cameras: ignoring KELVARIN_SIM_TIME_SCALE=%s\n", text);
        }
    }
    // Real milliseconds since start, as device milliseconds.
    double realNow() const {
        const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
        return elapsed.count() / scale;
    }
};

DeviceClock& deviceClock() {
    static DeviceClock instance;
    return instance;
}

// Atomic and without a mutex, so it can be read while any of the locks is held.
std::atomic<int> stalled{0};

// The known transfer a test set, if any.
struct KnownTransfer {
    // Empty bytes mean that no transfer is set.
    std::mutex lock;
    std::vector<uint8_t> bytes;
};

KnownTransfer& knownTransfer() {
    static KnownTransfer instance;
    return instance;
}

Bus& bus() {
    static Bus instance;
    return instance;
}

constexpr size_t journalLimit = 200000;

bool faultOn(int fault) {
    if (fault < 0 || fault >= SIMBUS_FAULT_COUNT) return false;
    Faults& f = faults();
    std::lock_guard<std::mutex> guard(f.lock);
    return f.countdown[static_cast<size_t>(fault)] == 0;
}

// The environment's cameras and faults are read on first use.
void ensureConfigured() {
    // Takes the bus lock, so it must not be called by code already holding that lock or the one of
    // the faults.
    Bus& b = bus();
    std::lock_guard<std::mutex> guard(b.lock);
    b.current();
}

// The callers the devices count as in flight: a key per thread, and the calls open per key.
struct Callers {
    // open has an entry only for keys with at least one call in flight, so its size is the number
    // of callers at this moment; most is the highest size seen.
    std::mutex lock;
    std::map<std::thread::id, int> keys;
    std::map<int, int> open;
    size_t most = 0;
};

Callers& callers() {
    static Callers instance;
    return instance;
}

}  // namespace

extern "C" {

// The bus lock is held throughout, so other threads see the cameras and counters change together.
// The functions called from here therefore must not take it themselves.
void simbus_configure(const char* cameras) {
    Bus& b = bus();
    std::lock_guard<std::mutex> guard(b.lock);
    b.config = parse(cameras ? std::string(cameras) : environmentConfiguration());
    b.configured = true;
    // Both counters move: devices return to their power-on state, and a camera opened under the
    // earlier configuration no longer counts as open.
    ++b.generation;
    ++b.configurations;
    b.journal.clear();
    stalled = 0;
    simbus_set_transfer(nullptr, 0);
    simbus_internal::resetPointing();
    simbus_internal::resetOptics();
    // An explicit list starts with every fault off; null goes back to the environment for the
    // cameras and the faults alike.
    if (cameras)
        clearFaults();
    else
        setEnvironmentFaults();
}

void simbus_set_fault(int fault, int afterFrames) {
    if (fault < 0 || fault >= SIMBUS_FAULT_COUNT) return;
    bool pluggedBack = false;
    {
        Faults& f = faults();
        std::lock_guard<std::mutex> guard(f.lock);
        int& countdown = f.countdown[static_cast<size_t>(fault)];
        // True only when the fault was in effect and now is not: going from 0 to -1 or to 5 plugs
        // the cameras back in, while 0 to 0 leaves them out.
        pluggedBack = fault == SIMBUS_FAULT_UNPLUGGED && countdown == 0 && afterFrames != 0;
        countdown = afterFrames < 0 ? -1 : afterFrames;
    }
    // Done after the fault lock is released. Elsewhere the bus lock is taken before it, and the
    // opposite order here could deadlock.
    if (pluggedBack) {
        // The cameras come back in their power-on state.
        Bus& b = bus();
        std::lock_guard<std::mutex> guard(b.lock);
        ++b.generation;
    }
}

int simbus_fault_active(int fault) {
    // The environment's faults must be loaded before the countdown is read. The configuration
    // functions that already hold the bus lock use faultOn directly, as this would lock it twice.
    ensureConfigured();
    return faultOn(fault);
}

void simbus_frame_delivered(void) {
    ensureConfigured();
    Faults& f = faults();
    std::lock_guard<std::mutex> guard(f.lock);
    // A fault set to 5 reaches 0 with the fifth delivered frame and is on from then. Zero and -1
    // are left alone, so a fault stays on until it is changed.
    for (int& countdown : f.countdown)
        if (countdown > 0) --countdown;
}

double simbus_now(void) {
    DeviceClock& clock = deviceClock();
    std::lock_guard<std::mutex> guard(clock.lock);
    return clock.virtualClock ? clock.virtualNow : clock.realNow();
}

void simbus_use_virtual_clock(int enabled) {
    DeviceClock& clock = deviceClock();
    std::lock_guard<std::mutex> guard(clock.lock);
    // Enabling twice must not copy the real time again, which would throw away the virtual time
    // reached so far.
    if (clock.virtualClock == (enabled != 0)) return;
    // Either way time goes on from where it stands.
    if (enabled)
        clock.virtualNow = clock.realNow();
    else
        clock.start = std::chrono::steady_clock::now() -
                      std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                          std::chrono::duration<double, std::milli>(clock.virtualNow * clock.scale));
    // Going back to real time moves start into the past: at virtual time 500 and scale 2 it lies
    // 1000 real ms back, so realNow gives 1000 / 2 = 500 again.
    clock.virtualClock = enabled != 0;
}

void simbus_advance(double ms) {
    DeviceClock& clock = deviceClock();
    std::lock_guard<std::mutex> guard(clock.lock);
    // Time moves forward only, and on the real clock the call has no effect.
    if (clock.virtualClock && ms > 0.0) clock.virtualNow += ms;
}

void simbus_wait_until(double t) {
    DeviceClock& clock = deviceClock();
    std::unique_lock<std::mutex> guard(clock.lock);
    if (clock.virtualClock) {
        // The virtual clock jumps to t instead of sleeping, so a test need not wait; a t already
        // passed leaves it where it is.
        if (t > clock.virtualNow) clock.virtualNow = t;
        return;
    }
    // Device time back to real time: 100 device ms at scale 2 are a sleep of 200 ms. It is
    // computed once, so a change of scale during the sleep does not alter it.
    const double remaining = (t - clock.realNow()) * clock.scale;
    // Sleeping with the lock held would block every other reader of the clock.
    guard.unlock();
    if (remaining > 0.0) std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(remaining));
}

double simbus_time_scale(void) {
    DeviceClock& clock = deviceClock();
    std::lock_guard<std::mutex> guard(clock.lock);
    return clock.scale;
}

void simbus_set_time_scale(double scale) {
    // Written as a negation so that NaN, for which both comparisons are false, is refused too.
    if (!(scale > 0.0 && scale <= 1000.0)) return;
    DeviceClock& clock = deviceClock();
    std::lock_guard<std::mutex> guard(clock.lock);
    // Device time goes on from where it stands.
    const double now = clock.realNow();
    clock.scale = scale;
    clock.start = std::chrono::steady_clock::now() - std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                         std::chrono::duration<double, std::milli>(now * scale));
}

void simbus_set_transfer(const uint8_t* bytes, size_t count) {
    KnownTransfer& known = knownTransfer();
    std::lock_guard<std::mutex> guard(known.lock);
    // The bytes are copied, so the caller may free its buffer. Null gives an empty range whatever
    // count is, which removes the transfer.
    known.bytes.assign(bytes, bytes ? bytes + count : bytes);
}

size_t simbus_apply_transfer(uint8_t* transfer, size_t count) {
    KnownTransfer& known = knownTransfer();
    std::lock_guard<std::mutex> guard(known.lock);
    if (!transfer) return 0;
    // A shorter transfer replaces just the beginning: 100 known bytes over a frame of 1000 leave
    // the other 900 as they were.
    const size_t n = std::min(count, known.bytes.size());
    if (n) std::memcpy(transfer, known.bytes.data(), n);
    return n;
}

int simbus_transfer_known(size_t count) {
    KnownTransfer& known = knownTransfer();
    std::lock_guard<std::mutex> guard(known.lock);
    // True when the known bytes cover the whole transfer, so a camera can skip drawing a frame
    // that would be overwritten completely.
    return count > 0 && known.bytes.size() >= count;
}

void simbus_set_stalled(int value) { stalled = value != 0; }
int simbus_stalled(void) { return stalled; }

// Counts calls of simbus_configure alone, unlike simbus_generation, which also moves when
// unplugged cameras return. An open camera can thus survive replugging although its settings are
// reset.
uint32_t simbus_configuration(void) {
    Bus& b = bus();
    std::lock_guard<std::mutex> guard(b.lock);
    return b.configurations;
}

uint32_t simbus_generation(void) {
    Bus& b = bus();
    std::lock_guard<std::mutex> guard(b.lock);
    return b.generation;
}

int simbus_connected(const char* model) {
    if (!model) return 0;
    Bus& b = bus();
    std::lock_guard<std::mutex> guard(b.lock);
    const Configuration& config = b.current();
    // Tested after current(), which may just have loaded the faults. An unplugged bus reports no
    // cameras but keeps its configuration for their return.
    if (faultOn(SIMBUS_FAULT_UNPLUGGED)) return 0;
    if (std::strcmp(model, "ARDEN") == 0) return static_cast<int>(config.arden.size());
    int count = 0;
    // The comparison is exact, so model must be in upper case, as parse stores it. Repeated names
    // were dropped there, which makes this 0 or 1.
    for (const std::string& connected : config.models) count += connected == model;
    return count;
}

int simbus_arden(int index, int* subtype, int* colour) {
    Bus& b = bus();
    std::lock_guard<std::mutex> guard(b.lock);
    const Configuration& config = b.current();
    if (faultOn(SIMBUS_FAULT_UNPLUGGED)) return 0;
    // The negative test comes first because the cast would turn -1 into a huge index.
    if (index < 0 || static_cast<size_t>(index) >= config.arden.size()) return 0;
    if (subtype) *subtype = config.arden[index].subtype;
    if (colour) *colour = config.arden[index].colour;
    return 1;
}

void simbus_record(const char* entry) {
    if (!entry) return;
    Bus& b = bus();
    std::lock_guard<std::mutex> guard(b.lock);
    // A host that runs all night must not grow without end: past the limit the oldest half goes.
    if (b.journal.size() >= journalLimit)
        b.journal.erase(b.journal.begin(), b.journal.begin() + static_cast<std::ptrdiff_t>(journalLimit / 2));
    // At 200000 entries the oldest 100000 are dropped before this one is added, so indexes held by
    // a reader then point to later entries.
    b.journal.emplace_back(entry);
    // The file is opened and closed for each entry, so it is complete up to the last call even if
    // the host crashes. Writing under the bus lock keeps the lines of different threads in journal
    // order. Clearing the journal does not touch the file.
    if (const char* file = std::getenv("KELVARIN_SIM_JOURNAL"); file && *file) {
        if (FILE* out = std::fopen(file, "a")) {
            std::fprintf(out, "%s\n", entry);
            std::fclose(out);
        }
    }
}

int simbus_journal_size(void) {
    Bus& b = bus();
    std::lock_guard<std::mutex> guard(b.lock);
    return static_cast<int>(b.journal.size());
}

// Returns the full length without the terminator, even when the copy is cut: "openUSB(0)" with
// capacity 8 copies "openUSB" and returns 10. A null text asks for the length alone; -1 means
// there is no such entry.
int simbus_journal_entry(int index, char* text, int capacity) {
    Bus& b = bus();
    std::lock_guard<std::mutex> guard(b.lock);
    if (index < 0 || static_cast<size_t>(index) >= b.journal.size()) return -1;
    const std::string& entry = b.journal[index];
    if (text && capacity > 0) {
        const size_t n = std::min(entry.size(), static_cast<size_t>(capacity - 1));
        std::memcpy(text, entry.data(), n);
        text[n] = '\0';
    }
    return static_cast<int>(entry.size());
}

void simbus_journal_clear(void) {
    Bus& b = bus();
    std::lock_guard<std::mutex> guard(b.lock);
    b.journal.clear();
}

int simbus_caller(void) {
    Callers& c = callers();
    std::lock_guard<std::mutex> guard(c.lock);
    // emplace keeps an existing key, so a thread gets the same number at each call. Keys start at
    // 1, which leaves 0 free to mean no caller.
    return c.keys.emplace(std::this_thread::get_id(), static_cast<int>(c.keys.size()) + 1).first->second;
}

void simbus_call_enter(int caller) {
    Callers& c = callers();
    std::lock_guard<std::mutex> guard(c.lock);
    // Calls of one key are nested, not added up as callers: a thread that polls an exposure and is
    // inside a call has a count of 2 but is one entry in open.
    ++c.open[caller];
    c.most = std::max(c.most, c.open.size());
}

void simbus_call_leave(int caller) {
    Callers& c = callers();
    std::lock_guard<std::mutex> guard(c.lock);
    const auto call = c.open.find(caller);
    // The entry goes with the last open call, which keeps the size of open equal to the number of
    // callers. A key without open calls is ignored.
    if (call != c.open.end() && --call->second == 0) c.open.erase(call);
}

int simbus_most_callers(void) {
    Callers& c = callers();
    std::lock_guard<std::mutex> guard(c.lock);
    return static_cast<int>(c.most);
}

void simbus_reset_most_callers(void) {
    Callers& c = callers();
    std::lock_guard<std::mutex> guard(c.lock);
    // Restarts from the callers still in flight and not from zero, as they count towards the next
    // maximum too.
    c.most = c.open.size();
}

}  // extern "C"

// The optics and the night the simulated cameras share: focal length, aperture, focuser position,
// seeing, guide rate, the noise seed and whether the sky is flat. Each value comes from what a host
// or test set, else from its KELVARIN_SIM_* variable, else from its default; simbus_configure
// returns to the variables.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string_view>

#include "pointing_state.h"
#include "simbus.h"

namespace {

// One instance serves the whole process, and lock guards every other field. The initialisers hold
// only until the first read of the environment, which overwrites the fields or clears seeded.
struct Optics {
    std::mutex lock;
    bool initialised = false;
    double focalLength = SIMBUS_FOCAL_LENGTH_MM;
    double aperture = 0;  // 0: the focal length over SIMBUS_DEFAULT_FOCAL_RATIO
    double focus = SIMBUS_BEST_FOCUS, bestFocus = SIMBUS_BEST_FOCUS;
    double seeing = SIMBUS_DEFAULT_SEEING_ARCSEC;
    double guideRate = SIMBUS_DEFAULT_GUIDE_RATE;
    bool flatSky = false;
    bool seeded = false;
    uint64_t seed = 0;
};

// A function-local static is built at the first call, so code running during static initialisation
// of another file can already use it.
Optics& optics() {
    static Optics instance;
    return instance;
}

// The variable's number when it is one and accepted, else fallback (and a warning when it is set).
double numberFrom(const char* name, double fallback, bool (*accepted)(double)) {
    const char* text = std::getenv(name);
    // A variable that is set but empty counts as unset and gives no warning.
    if (!text || !*text) return fallback;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    while (end && *end == ' ') ++end;
    // The whole text must be a number: "800mm" stops at the m and is refused, while "800  " passes
    // because trailing spaces were skipped. end == text catches text without any number.
    if (end == text || *end != '\0' || !accepted(value)) {
        std::fprintf(stderr, "simulated cameras: ignoring %s=%s\n", name, text);
        return fallback;
    }
    return value;
}

// The finiteness test matters because strtod also accepts "inf" and "nan", and infinity would pass
// v > 0.
bool positive(double v) { return std::isfinite(v) && v > 0; }
bool nonNegative(double v) { return std::isfinite(v) && v >= 0; }
bool isFinite(double v) { return std::isfinite(v); }

// Under the lock.
void loadEnvironment(Optics& o) {
    o.initialised = true;
    o.focalLength = numberFrom("KELVARIN_SIM_FOCAL_LENGTH", SIMBUS_FOCAL_LENGTH_MM, positive);
    o.aperture = numberFrom("KELVARIN_SIM_APERTURE", 0, nonNegative);
    // Read before the focuser position, which falls back to it: with KELVARIN_SIM_BEST_FOCUS=12000
    // alone, both become 12000 and the optics start in focus.
    o.bestFocus = numberFrom("KELVARIN_SIM_BEST_FOCUS", SIMBUS_BEST_FOCUS, isFinite);
    o.focus = numberFrom("KELVARIN_SIM_FOCUS", o.bestFocus, isFinite);
    o.seeing = numberFrom("KELVARIN_SIM_SEEING", SIMBUS_DEFAULT_SEEING_ARCSEC, nonNegative);
    o.guideRate = numberFrom("KELVARIN_SIM_GUIDE_RATE", SIMBUS_DEFAULT_GUIDE_RATE, nonNegative);
    const char* flat = std::getenv("KELVARIN_SIM_FLAT_SKY");
    // Off when unset, empty or exactly "0"; other text turns it on, even "false".
    o.flatSky = flat && *flat && std::string_view(flat) != "0";
    const char* seed = std::getenv("KELVARIN_SIM_SEED");
    // Cleared first, so that reloading also forgets a seed set earlier by a call. The old number
    // may stay in seed, but it is not reported while seeded is false.
    o.seeded = false;
    if (seed && *seed) {
        char* end = nullptr;
        // Base 0 takes the prefix into account: "0x10" is 16 and "010" is octal 8.
        const unsigned long long value = std::strtoull(seed, &end, 0);
        if (end != seed && *end == '\0') {
            o.seeded = true;
            o.seed = value;
        } else {
            std::fprintf(stderr, "simulated cameras: ignoring KELVARIN_SIM_SEED=%s (an unsigned integer)\n", seed);
        }
    }
}

// The state, read from the environment on first use; the caller holds the lock.
Optics& loaded(std::unique_lock<std::mutex>& guard) {
    Optics& o = optics();
    // The lock is moved into the caller's guard and so lasts until that guard goes out of scope.
    // The returned reference may be used only that long.
    guard = std::unique_lock<std::mutex>(o.lock);
    if (!o.initialised) loadEnvironment(o);
    return o;
}

}  // namespace

// Reloads even when the state was already initialised, which discards the values set by calls. It
// runs with the bus lock held when simbus_configure calls it, so it must not call back into
// functions that take that lock.
void simbus_internal::resetOptics() {
    Optics& o = optics();
    std::lock_guard<std::mutex> guard(o.lock);
    loadEnvironment(o);
}

extern "C" {

void simbus_set_focal_length(double mm) {
    std::unique_lock<std::mutex> guard;
    // The setters go through loaded() so that the environment is read before the value is stored;
    // otherwise the first getter would read it later and overwrite the value. A refused value
    // changes nothing and is not reported.
    if (positive(mm)) loaded(guard).focalLength = mm;
}

double simbus_focal_length(void) {
    std::unique_lock<std::mutex> guard;
    return loaded(guard).focalLength;
}

void simbus_set_aperture(double mm) {
    std::unique_lock<std::mutex> guard;
    // Zero is accepted here and returns the aperture to the one derived from the focal length.
    if (nonNegative(mm)) loaded(guard).aperture = mm;
}

double simbus_aperture(void) {
    std::unique_lock<std::mutex> guard;
    const Optics& o = loaded(guard);
    // Derived at each call, so an aperture left at 0 follows later changes of the focal length,
    // while an explicit one stays fixed.
    return o.aperture > 0 ? o.aperture : o.focalLength / SIMBUS_DEFAULT_FOCAL_RATIO;
}

void simbus_set_focus(double position) {
    std::unique_lock<std::mutex> guard;
    if (isFinite(position)) loaded(guard).focus = position;
}

double simbus_focus(void) {
    std::unique_lock<std::mutex> guard;
    return loaded(guard).focus;
}

void simbus_set_best_focus(double position) {
    std::unique_lock<std::mutex> guard;
    // The focuser stays where it is, so moving the best focus alone changes how far out of focus
    // the optics are.
    if (isFinite(position)) loaded(guard).bestFocus = position;
}

double simbus_best_focus(void) {
    std::unique_lock<std::mutex> guard;
    return loaded(guard).bestFocus;
}

void simbus_set_seeing(double arcsec) {
    std::unique_lock<std::mutex> guard;
    if (nonNegative(arcsec)) loaded(guard).seeing = arcsec;
}

double simbus_seeing(void) {
    std::unique_lock<std::mutex> guard;
    return loaded(guard).seeing;
}

void simbus_set_guide_rate(double arcsecPerSecond) {
    std::unique_lock<std::mutex> guard;
    if (nonNegative(arcsecPerSecond)) loaded(guard).guideRate = arcsecPerSecond;
}

double simbus_guide_rate(void) {
    std::unique_lock<std::mutex> guard;
    return loaded(guard).guideRate;
}

void simbus_set_flat_sky(int flat) {
    std::unique_lock<std::mutex> guard;
    loaded(guard).flatSky = flat != 0;
}

int simbus_flat_sky(void) {
    std::unique_lock<std::mutex> guard;
    return loaded(guard).flatSky ? 1 : 0;
}

// Zero is a seed like any other, because seeded and not the number tells whether there is one.
void simbus_set_seed(uint64_t seed) {
    std::unique_lock<std::mutex> guard;
    Optics& o = loaded(guard);
    o.seeded = true;
    o.seed = seed;
}

void simbus_clear_seed(void) {
    std::unique_lock<std::mutex> guard;
    loaded(guard).seeded = false;
}

// Returns 0 and leaves *seed untouched when no seed is set. A null pointer just asks whether there
// is one.
int simbus_seed(uint64_t* seed) {
    std::unique_lock<std::mutex> guard;
    const Optics& o = loaded(guard);
    if (!o.seeded) return 0;
    if (seed) *seed = o.seed;
    return 1;
}

}  // extern "C"

// The pointing of the simulated mount, shared by every simulated camera of the process.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "pointing_state.h"
#include "simbus.h"

namespace {

// initialised and set are separate because having no pointing is a state of its own: once it is
// known, the environment must not be consulted again.
struct Pointing {
    std::mutex lock;
    bool initialised = false;  // the environment was read
    bool set = false;
    double ra = 0, dec = 0;
};

Pointing& pointing() {
    static Pointing instance;
    return instance;
}

bool valid(double ra, double dec) { return std::isfinite(ra) && std::isfinite(dec) && dec >= -90 && dec <= 90; }

// fmod keeps the sign of its argument, hence the correction: -30 stays -30 and becomes 330, while
// 725 becomes 5.
double normalisedRa(double ra) {
    const double r = std::fmod(ra, 360.0);
    return r < 0 ? r + 360.0 : r;
}

// "RA,DEC" in degrees, nothing else on the line.
bool parsePointing(const char* text, double& ra, double& dec) {
    // "83.6,-5.4" gives 83.6 and -5.4. The comma must follow the first number directly; blanks
    // after it are skipped by strtod, and trailing spaces by the loop below.
    char* end = nullptr;
    ra = std::strtod(text, &end);
    if (end == text || *end != ',') return false;
    const char* second = end + 1;
    dec = std::strtod(second, &end);
    if (end == second) return false;
    while (*end == ' ') ++end;
    return *end == '\0' && valid(ra, dec);
}

// Under the lock: the pointing of the environment, or none.
void loadEnvironment(Pointing& p) {
    // Marked before the text is checked, so a missing or malformed variable is settled as no
    // pointing and its warning is not repeated at each query.
    p.initialised = true;
    p.set = false;
    const char* text = std::getenv("KELVARIN_SIM_POINTING");
    if (!text || !*text) return;
    double ra = 0, dec = 0;
    if (!parsePointing(text, ra, dec)) {
        std::fprintf(stderr, "simulated cameras: ignoring KELVARIN_SIM_POINTING=%s (RA,DEC in degrees)\n", text);
        return;
    }
    p.set = true;
    p.ra = normalisedRa(ra);
    p.dec = dec;
}

}  // namespace

void simbus_internal::resetPointing() {
    Pointing& p = pointing();
    std::lock_guard<std::mutex> guard(p.lock);
    loadEnvironment(p);
}

extern "C" {

const char* simbus_star_catalogue(void) {
    const char* path = std::getenv("KELVARIN_SIM_CATALOGUE");
    return path && *path ? path : SIMBUS_DEFAULT_CATALOGUE;
}

void simbus_set_pointing(double ra, double dec) {
    if (!valid(ra, dec)) return;
    Pointing& p = pointing();
    std::lock_guard<std::mutex> guard(p.lock);
    // Without this the first simbus_pointing would read the environment and replace the pointing
    // set here.
    p.initialised = true;
    p.set = true;
    p.ra = normalisedRa(ra);
    p.dec = dec;
}

void simbus_clear_pointing(void) {
    Pointing& p = pointing();
    std::lock_guard<std::mutex> guard(p.lock);
    // Clearing also counts as initialised, so KELVARIN_SIM_POINTING stays overridden until the
    // next simbus_configure.
    p.initialised = true;
    p.set = false;
}

int simbus_pointing(double* ra, double* dec) {
    Pointing& p = pointing();
    std::lock_guard<std::mutex> guard(p.lock);
    if (!p.initialised) loadEnvironment(p);
    // Without a pointing the output variables keep their old contents, so callers must test the
    // result.
    if (!p.set) return 0;
    if (ra) *ra = p.ra;
    if (dec) *dec = p.dec;
    return 1;
}

}  // extern "C"

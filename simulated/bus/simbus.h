/* The simulated camera bus: which cameras are connected, and the one ordered journal of every call
   the simulated maker libraries receive (and of every wait a test's virtual clock records).

   Connected cameras come from, in this order: simbus_configure(), the file named by
   KELVARIN_SIM_CONFIG (a regular file only: anything else is not read and the default answers),
   the variable KELVARIN_SIM_CAMERAS, or the default below. The list is a sequence of tokens
   separated by spaces, commas, semicolons or new lines ('#' starts a comment), in any case:
     BALOR                                 the BALOR camera (BALORDLL)
     ARDEN:<subtype>[:colour|:color|:mono] an ARDEN camera (Lumo) with EEPROM sub-type 1, 2, 6 or 9
     ESKAR CIRMA DELVO FENRO GALDI IRVEL HALVIX JOSKA KELMO LORVA MIRVA NESTO
                                           the VORNCAM models
     none                                  nothing connected
   A model listed twice is one camera; the bus warns about it on stderr. Each simulated device
   plays the camera it stands for from its own description (layout, timing, start and stop), not
   from what its host sends: frames come only once the device was started, as on the real one.
   When KELVARIN_SIM_JOURNAL names a file, every journal entry is also appended to it as a line. */
#ifndef SIMBUS_H
#define SIMBUS_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#if defined(SIMBUS_BUILD)
#define SIMBUS_API __declspec(dllexport)
#else
#define SIMBUS_API __declspec(dllimport)
#endif
#else
#define SIMBUS_API __attribute__((visibility("default")))
#endif

#define SIMBUS_DEFAULT_CAMERAS "BALOR ARDEN:6:colour ESKAR HALVIX KELMO"

#ifdef __cplusplus
extern "C" {
#endif

/* Replaces the connected cameras (NULL: back to the file, the variable or the default) and clears
   the journal. Every simulated device returns to its power-on state. */
SIMBUS_API void simbus_configure(const char* cameras);
/* Changes whenever the configuration does, so that the devices know to power up again. */
SIMBUS_API uint32_t simbus_generation(void);
/* Changes when the connected cameras are set anew, not when they come back after an unplug: a
   library's own state (an opened device) lasts as long as this. */
SIMBUS_API uint32_t simbus_configuration(void);

/* Number of connected cameras of a model ("BALOR", "ESKAR", "HALVIX", "MIRVA", ... or "ARDEN"). */
SIMBUS_API int simbus_connected(const char* model);
/* ARDEN camera number index: 1 and its sub-type and colour flag, or 0 when there is none. */
SIMBUS_API int simbus_arden(int index, int* subtype, int* colour);

/* Appends one entry, such as "LumoDbgI2CWrite(1, 9, 200)" or "wait(100)". The journal in memory
   holds at most 200,000 entries: the oldest 100,000 are dropped when it is full (the file keeps all). */
SIMBUS_API void simbus_record(const char* entry);
SIMBUS_API int simbus_journal_size(void);
/* Copies entry index (NUL-terminated, cut to capacity) and returns its full length, or -1. */
SIMBUS_API int simbus_journal_entry(int index, char* text, int capacity);
SIMBUS_API void simbus_journal_clear(void);

/* Device time in milliseconds, the clock every simulated camera runs on. By default it follows the
   system's monotonic clock, slowed or sped up by KELVARIN_SIM_TIME_SCALE (0.01: exposures take a
   hundredth of their time). A test switches to the virtual clock, which stands still until
   simbus_advance moves it, so that exposures end without anybody sleeping. */
SIMBUS_API double simbus_now(void);
SIMBUS_API void simbus_use_virtual_clock(int enabled);
SIMBUS_API void simbus_advance(double ms);
/* Blocks until device time reaches t: sleeps on the real clock, moves the virtual one. */
SIMBUS_API void simbus_wait_until(double t);
/* Real milliseconds per device millisecond: KELVARIN_SIM_TIME_SCALE, or what a test set. A device
   that is handed a duration in the host's real time (a guide output held on) converts with it; a
   test's virtual clock moves by a host's real wait divided by it. */
SIMBUS_API double simbus_time_scale(void);
SIMBUS_API void simbus_set_time_scale(double scale);

/* While stalled, the connected cameras stop delivering: exposures never end, no frame is ready
   and transfers fail. Reset by simbus_configure. */
SIMBUS_API void simbus_set_stalled(int stalled);
SIMBUS_API int simbus_stalled(void);

/* Faults the connected cameras show, switched on one by one:
     SIMBUS_FAULT_UNPLUGGED         the cameras are gone: probes do not answer, reads deliver nothing;
                                    when the fault ends they power up again, as if plugged back in
     SIMBUS_FAULT_ENDLESS_EXPOSURE  exposures never end: no frame becomes ready (VORNCAM's readUSB2B
                                    gives up after the exposure plus SIMBUS_BRIDGE_TIMEOUT_MS)
     SIMBUS_FAULT_SHORT_TRANSFER    transfers deliver half the bytes asked for (Lumo reports the
                                    length received, VORNCAM's readUSB2B fails with the position)
     SIMBUS_FAULT_REGISTER_READ     sensor register reads fail and answer 0 (Lumo)
   A fault switched on with afterFrames > 0 starts once that many more frames have been delivered,
   so that a camera can go away mid-stream. No fault call is journalled. KELVARIN_SIM_FAULTS sets
   them for a whole process: names separated by spaces or commas, each optionally followed by
   "@<frames>", e.g. "unplugged@5" or "short-transfer register-read". simbus_configure() with a
   list clears every fault; with NULL it takes them from KELVARIN_SIM_FAULTS again. */
#define SIMBUS_FAULT_UNPLUGGED 0
#define SIMBUS_FAULT_ENDLESS_EXPOSURE 1
#define SIMBUS_FAULT_SHORT_TRANSFER 2
#define SIMBUS_FAULT_REGISTER_READ 3
#define SIMBUS_FAULT_COUNT 4
#define SIMBUS_BRIDGE_TIMEOUT_MS 2000
/* Switches fault on after afterFrames more frames (0: at once), or off when afterFrames < 0. */
SIMBUS_API void simbus_set_fault(int fault, int afterFrames);
SIMBUS_API int simbus_fault_active(int fault);
/* Called by the devices for every frame they deliver; counts down the pending faults. */
SIMBUS_API void simbus_frame_delivered(void);

/* A known transfer instead of the sky: while set, every frame a simulated camera delivers (a
   readUSB2B transfer, a Lumo raw frame with its header, a BALOR frame) begins with these bytes,
   as many as it holds; the camera behaves as always otherwise (timing, lengths, faults). NULL or
   0 bytes: the sky again. No call is journalled; simbus_configure clears it. */
SIMBUS_API void simbus_set_transfer(const uint8_t* bytes, size_t count);
/* Called by the devices with each transfer: puts the test's bytes at its start; returns how many. */
SIMBUS_API size_t simbus_apply_transfer(uint8_t* transfer, size_t count);
/* 1 when the test's bytes fill a transfer of count bytes: the device then lays out no sky beneath. */
SIMBUS_API int simbus_transfer_known(size_t count);
/* Where the simulated mount points, J2000 degrees: the cameras then photograph the catalogue stars
   there (see the simulated sky) instead of the synthetic field. KELVARIN_SIM_POINTING="RA,DEC" sets
   it for a whole process; simbus_configure() returns to that (or to no pointing). A declination
   outside -90..90 or a value that is not finite is refused and changes nothing; RA is taken modulo
   360. */
SIMBUS_API void simbus_set_pointing(double ra, double dec);
SIMBUS_API void simbus_clear_pointing(void);
/* 1 and the pointing when there is one, else 0 (ra and dec untouched). */
SIMBUS_API int simbus_pointing(double* ra, double* dec);
/* The star catalogue the pointed sky is drawn from: the file KELVARIN_SIM_CATALOGUE names, else
   the star tree of Debian's astrometry-data-tycho2-07 index. A host can tell a user who points
   the mount without it installed. */
#define SIMBUS_DEFAULT_CATALOGUE "/usr/share/astrometry/index-tycho2-07.littleendian.fits"
SIMBUS_API const char* simbus_star_catalogue(void);

/* The optics every simulated camera sits behind and the night it looks at. Each value is what a host
   or test set last, else its variable, else the default; simbus_configure() returns to the
   variables. A value that is not finite, or out of its range, is refused and changes nothing (a
   variable holding one is ignored with a warning on stderr).

   Focal length, millimetres above 0 (KELVARIN_SIM_FOCAL_LENGTH, default 135): sets the pixel scale,
   206.265 x pixel um / focal length arcseconds, so that a host makes the image agree with the
   focal length it writes (a snooped telescope's, a --focal-length). */
#define SIMBUS_FOCAL_LENGTH_MM 135.0
SIMBUS_API void simbus_set_focal_length(double mm);
SIMBUS_API double simbus_focal_length(void);
/* Aperture diameter, millimetres (KELVARIN_SIM_APERTURE): its diffraction widens the stars
   (1.03 x 550 nm / aperture) and the focal ratio sets how fast defocus blurs them. 0, the default,
   is the focal length over SIMBUS_DEFAULT_FOCAL_RATIO; simbus_aperture() gives the one in use. */
#define SIMBUS_DEFAULT_FOCAL_RATIO 4.0
SIMBUS_API void simbus_set_aperture(double mm);
SIMBUS_API double simbus_aperture(void);
/* Focuser position, steps of 1 um of focuser travel, any finite value (KELVARIN_SIM_FOCUS; default
   the best focus). Away from the best focus (KELVARIN_SIM_BEST_FOCUS, default SIMBUS_BEST_FOCUS)
   the stars blur by a disc of |position - best| um / focal ratio on the sensor, added in quadrature
   to their width at focus: star width against position is a V with its minimum at the best focus. */
#define SIMBUS_BEST_FOCUS 50000.0
SIMBUS_API void simbus_set_focus(double position);
SIMBUS_API double simbus_focus(void);
SIMBUS_API void simbus_set_best_focus(double position);
SIMBUS_API double simbus_best_focus(void);
/* Seeing, FWHM in arcseconds, 0 or more (KELVARIN_SIM_SEEING, default 2.5). A star is a Moffat
   profile (beta 3) whose FWHM is the seeing, the aperture's diffraction, the lens's own blur at
   focus (SIMBUS_LENS_BLUR_UM on the sensor) and the defocus disc added in quadrature, sampled by
   each model's pixels. */
#define SIMBUS_DEFAULT_SEEING_ARCSEC 2.5
#define SIMBUS_LENS_BLUR_UM 16.0
SIMBUS_API void simbus_set_seeing(double arcsec);
SIMBUS_API double simbus_seeing(void);
/* Guide rate, arcseconds on the sky per second of pulse, 0 or more (KELVARIN_SIM_GUIDE_RATE,
   default half the sidereal rate, 7.52). North and south pulses move the pointing by rate x time in
   declination; east and west pulses by rate x time in right ascension, which is rate x time x
   cos(declination) on the sky (the equator's without a pointing). */
#define SIMBUS_DEFAULT_GUIDE_RATE 7.5205
SIMBUS_API void simbus_set_guide_rate(double arcsecPerSecond);
SIMBUS_API double simbus_guide_rate(void);
/* A flat sky: without it (the default) the background has a gradient (3 % per 10 mm on the sensor,
   brighter towards the bottom and the left, away from the image centre) and the lens vignettes
   stars and sky alike (1 - 0.15 (r / 15 mm)^2 at r mm from the centre). KELVARIN_SIM_FLAT_SKY=1 (any
   value but 0) or simbus_set_flat_sky(1) switches both off, for tests that need a flat background. */
SIMBUS_API void simbus_set_flat_sky(int flat);
SIMBUS_API int simbus_flat_sky(void);
/* The noise seed. Without one (the default) each camera seeds its noise from the time and its model,
   so that two runs differ; with KELVARIN_SIM_SEED=<unsigned integer> or simbus_set_seed, from the
   seed and its model, so that a run is reproduced frame by frame. A camera's hot pixels and fixed
   pattern come from its model alone and are the same in every run. simbus_seed gives 1 and the
   seed when there is one, else 0. A camera takes the seed when it first renders after a configure. */
SIMBUS_API void simbus_set_seed(uint64_t seed);
SIMBUS_API void simbus_clear_seed(void);
SIMBUS_API int simbus_seed(uint64_t* seed);

/* Callers in flight, for tests that check that a host takes turns with the cameras, which serve one
   caller at a time. A device counts its caller from the start of a call to its return
   (simbus_call_enter with the caller's key from simbus_caller, then simbus_call_leave), and may
   keep it counted while something the call started goes on, such as an exposure until its frame
   is collected. All calls of one thread are one caller. simbus_most_callers gives the largest
   number of callers counted at once since simbus_reset_most_callers. */
SIMBUS_API int simbus_caller(void);
SIMBUS_API void simbus_call_enter(int caller);
SIMBUS_API void simbus_call_leave(int caller);
SIMBUS_API int simbus_most_callers(void);
SIMBUS_API void simbus_reset_most_callers(void);

#ifdef __cplusplus
}
#endif

#endif

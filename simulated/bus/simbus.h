/* The simulated camera bus: which cameras are connected, and the one ordered journal of every call
   the simulated maker libraries receive (and of every wait a test's virtual clock records).

   Connected cameras come from, in this order: simbus_configure(), the file named by
   KELVARIN_SIM_CONFIG, the variable KELVARIN_SIM_CAMERAS, or the default below. The list is a
   sequence of tokens separated by spaces, commas, semicolons or new lines ('#' starts a comment):
     BALOR                          the BALOR camera (BALORDLL)
     ARDEN:<subtype>[:colour|:mono] an ARDEN camera (Lumo) with EEPROM sub-type 1, 2, 6 or 9
     ESKAR CIRMA DELVO FENRO GALDI IRVEL HALVIX JOSKA KELMO LORVA MIRVA NESTO
                                    the VORNCAM models
     none                           nothing connected
   When KELVARIN_SIM_JOURNAL names a file, every journal entry is also appended to it as a line. */
#ifndef SIMBUS_H
#define SIMBUS_H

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

/* Number of connected cameras of a model ("BALOR", "ESKAR", "HALVIX", "MIRVA", ... or "ARDEN"). */
SIMBUS_API int simbus_connected(const char* model);
/* ARDEN camera number index: 1 and its sub-type and colour flag, or 0 when there is none. */
SIMBUS_API int simbus_arden(int index, int* subtype, int* colour);

/* Appends one entry, such as "LumoDbgI2CWrite(1, 9, 200)" or "wait(100)". */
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

/* While stalled, the connected cameras stop delivering: exposures never end, no frame is ready
   and transfers fail. Reset by simbus_configure. */
SIMBUS_API void simbus_set_stalled(int stalled);
SIMBUS_API int simbus_stalled(void);

#ifdef __cplusplus
}
#endif

#endif

/* BALORDLL: the maker's library of the BALOR camera, linked at load time. */
#ifndef MAKER_BALORDLL_H
#define MAKER_BALORDLL_H

#include "maker_call.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Non-zero when a BALOR camera answers. */
MAKER_EXPORT int MAKER_CALL openUSB(int device);
/* Exposure (ms), two reserved zeros, frame size, and four gain values. */
MAKER_EXPORT int MAKER_CALL ProgramCamera(int exposureMs, int reserved1, int reserved2, int width, int height,
                                          int gain1, int gain2, int gain3, int gain4);
/* Starts one exposure in the background; the frame is written into frameBuffer (3,932,160 bytes). */
MAKER_EXPORT int MAKER_CALL ThreadedExposure(uint8_t* frameBuffer);
/* Non-zero while the exposure started by ThreadedExposure runs. */
MAKER_EXPORT int MAKER_CALL isExposing(void);
MAKER_EXPORT int MAKER_CALL CancelExposure(void);
MAKER_EXPORT int MAKER_CALL SetBinning(int binning);
MAKER_EXPORT int MAKER_CALL SETBUFFERMODE(int mode);
MAKER_EXPORT int MAKER_CALL SetNoiseReduction(int enabled);

#ifdef __cplusplus
}
#endif

#endif

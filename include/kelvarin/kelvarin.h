/*
 * Kelvarin: camera-control library for the maker's astronomy cameras.
 *
 * One camera is open at a time and every function acts on it: there is no handle and no close.
 * Open a camera with OpenCamera, OpenCameraById or OpeniCamera, then change its settings. All
 * functions run on the calling thread, take no lock and must be called from one thread at a time.
 * None reports errors beyond its result, writes text or logs; values outside the documented ranges
 * are passed on to the camera's own arithmetic (see each function).
 *
 * Windows: Kelvarin.dll, 32-bit x86, every function __stdcall (the callee removes its arguments).
 * Four functions are exported under decorated names: "_GetNumberOfCameras@0", "_GetFrame@32",
 * "_GetImageFormat@16" and "_SampleFunc@0"; this header's declarations link to them through the
 * import library. Linux: libkelvarin.so, plain C names. Both need the maker's libraries beside
 * them or on the loader's search path: BALORDLL (linked at load time), Lumo and VORNCAM (loaded
 * by name when a camera is opened or listed).
 *
 * Units: exposure in milliseconds; gain 0..1000 on every model; sizes in pixels.
 *
 * Type codes returned by the open functions (-1: no camera answered):
 *   0 ESKAR, 1 CIRMA, 2 DELVO, 3 FENRO, 10 GALDI, 20 IRVEL (legacy CCDs), 51 BALOR,
 *   52, 53, 54, 55 ARDEN CMOS cameras, 110 HALVIX, 220 JOSKA, 385 KELMO, 390 LORVA/MIRVA,
 *   694 NESTO (cooled CCDs). Before the first successful open, and after a failed one, the
 *   library acts as for type 0.
 */
#ifndef KELVARIN_H
#define KELVARIN_H

#include <stdint.h>

#if defined(_WIN32)
#define KELVARIN_CALL __stdcall
#if defined(KELVARIN_BUILD)
#define KELVARIN_API /* exported through the module definition file */
#else
#define KELVARIN_API __declspec(dllimport)
#endif
#else
#define KELVARIN_CALL
#define KELVARIN_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Discovery and opening ---------------------------------------------------------------- */

/* Probes every model once and returns how many answered (0..13); each model counts once. The list
   of their type codes is kept for OpeniCamera. The open camera and its settings are untouched. */
KELVARIN_API int32_t KELVARIN_CALL GetNumberOfCameras(void);

/* Opens the first camera that answers, probing BALOR, ARDEN, CIRMA, DELVO, ESKAR, FENRO, GALDI,
   IRVEL, HALVIX, JOSKA, KELMO, LORVA (or MIRVA), NESTO in that order, and brings it to its
   start-up configuration (exposure 0, gain 0, identity tone curve, 8 bits; 16 bits for the cooled
   CCDs). Returns its type code, or -1 when none answered. */
KELVARIN_API int32_t KELVARIN_CALL OpenCamera(void);

/* Opens a camera of the given type code; returns the code, or -1 when no camera of that code
   answered or the code is not in the list above (the library then acts as for type 0). */
KELVARIN_API int32_t KELVARIN_CALL OpenCameraById(int32_t typeCode);

/* Opens the camera at position index (0..15) of the last GetNumberOfCameras list, as
   OpenCameraById. Positions never filled hold 0 (ESKAR). An index outside 0..15 returns -1 and
   touches nothing. */
KELVARIN_API int32_t KELVARIN_CALL OpeniCamera(int32_t index);

/* ---- Exposure, gain, offset ----------------------------------------------------------------- */

/* Sets the exposure time in milliseconds (negative times count as 0) and programs the camera at
   once; the cooled CCDs take it at the next BeginLive, BALOR with the next frame. Returns the
   result of the last library call (for the cooled CCDs: the whole milliseconds stored). */
KELVARIN_API int32_t KELVARIN_CALL SetExposeTime(double milliseconds);

/* Sets the gain, 0..1000 (low 16 bits used), and programs the camera; the cooled CCDs take it at
   the next BeginLive. Returns the result of the last library call. */
KELVARIN_API int32_t KELVARIN_CALL SetGain(int32_t gain);

/* Sets the black level (low byte used) of the cooled CCDs, taken at the next BeginLive; other
   models store it only. Returns the open camera's type code. */
KELVARIN_API int32_t KELVARIN_CALL SetOffset(int32_t offset);

/* ---- Geometry, speed, depth ------------------------------------------------------------------ */

/* Picks the camera mode for the requested size (the smallest mode that holds it, the largest mode
   for larger requests), programs it and re-applies exposure, gain and colour balance. Types 54
   and 55 keep the requested size as given. Returns the result of the last library call. */
KELVARIN_API int32_t KELVARIN_CALL SetResolution(int32_t width, int32_t height);

/* Software 2x2 binning of each frame: (2, 2) on, (1, 1) off, for the legacy CCDs, BALOR and types
   52 and 53; any other pair or model changes nothing. Returns 0. */
KELVARIN_API int32_t KELVARIN_CALL SetBin(int32_t horizontal, int32_t vertical);

/* Fast readout when the low byte is non-zero, normal readout otherwise. Returns the result of the
   last library call (0 for models without a speed setting). */
KELVARIN_API int32_t KELVARIN_CALL SetSpeed(int32_t fast);

/* Bits per pixel of transfer and output: 8 or 16 for the legacy CCDs and type 53; the cooled CCDs
   always use 16 and the other models 8, whatever is asked. Returns the result of the last library
   call for the legacy CCDs and type 53, else 0. */
KELVARIN_API int32_t KELVARIN_CALL SetTransferBit(int32_t bits);

/* Type 52: row-noise removal on (low byte non-zero) or off; re-programs the current size.
   Returns the result of SetResolution, or 0 for other models. */
KELVARIN_API int32_t KELVARIN_CALL RowNoiseRe(int32_t enabled);

/* Type 53: high dynamic range on (low byte non-zero) or off (takes 3 ms). Returns the result of
   the last register write, or 0 for other models. */
KELVARIN_API int32_t KELVARIN_CALL HDRMode(int32_t enabled);

/* Types 52 and 53: USB traffic (line padding) 0..30 (low byte used); larger values lengthen the
   line time and lower the frame rate. Returns the result of the register write, or the type code
   for other models. */
KELVARIN_API int32_t KELVARIN_CALL UsbTraffic(int32_t traffic);

/* ---- Tone curve and image helpers -------------------------------------------------------------- */

/* The 8-bit tone curve applied to every 8-bit frame: gamma first, then brightness added, then
   contrast multiplied, clamped to 0..255. Defaults after an open: gamma 1, brightness 0,
   contrast 1 (identity). Each call rebuilds the curve at once; no range is checked. */
KELVARIN_API void KELVARIN_CALL SetGamma(double gamma);
KELVARIN_API void KELVARIN_CALL SetBrightness(int32_t brightness);
KELVARIN_API void KELVARIN_CALL SetContrast(double contrast);

/* Linear stretch of width x height 16-bit samples to bytes: samples at or below low give 0, the
   others (sample - low) / ((high - low) / 256), at most 255. low and high use their low 16 bits.
   Null pointers or a negative size write nothing. */
KELVARIN_API void KELVARIN_CALL Bit16To8_Stretch(const uint16_t* source, uint8_t* target, int32_t width,
                                                  int32_t height, uint32_t low, uint32_t high);

/* Draws the histogram of the high bytes of width x height 16-bit samples into target: a 192 x 130
   picture, 3 bytes per pixel (blue, green, red), 576 bytes per row, 74,880 bytes in all; red bars
   scaled to the largest of bins 0..254. When show is non-zero (low byte) it is also shown in a
   window "hist" where a display exists. Null pointers or a negative size write nothing. */
KELVARIN_API void KELVARIN_CALL HistInfo(int32_t width, int32_t height, const uint16_t* source, uint8_t* target,
                                         int32_t show);

/* Passes a one-channel image of width x height samples of depth bits (8 or 16) through a
   grey-colour-grey conversion into target, which then equals the source. Rows are width x bytes
   per sample rounded up to a multiple of 4 bytes, in source and target. When show is non-zero
   (low byte) source and result are shown in windows "Src" and "Dst" where a display exists.
   Another depth, null pointers or a negative size write nothing. */
KELVARIN_API void KELVARIN_CALL Smooth(int32_t width, int32_t height, int32_t depth, const void* source, void* target,
                                       int32_t show);

#ifdef __cplusplus
}
#endif

#endif

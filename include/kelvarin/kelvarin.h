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
 * import library. Kelvarin.dll carries its compiler runtime and imports only Windows' own DLLs
 * and BALORDLL.dll. A host may unload it and load it again any number of times: unloading forgets
 * the open camera and every setting (a reloaded Kelvarin has no camera open), while the Lumo
 * library and, after a successful open, VORNCAM stay loaded for the life of the process.
 * Linux: libkelvarin.so, plain C names. Both need the maker's libraries beside them or on the
 * loader's search path: BALORDLL (linked at load time), Lumo and VORNCAM (loaded by name when a
 * camera is opened or listed).
 *
 * Units: exposure in milliseconds; gain 0..1000 on every model; sizes in pixels.
 *
 * Type codes returned by the open functions (-1: no camera answered):
 *   0 ESKAR, 1 CIRMA, 2 DELVO, 3 FENRO, 10 GALDI, 20 IRVEL (legacy CCDs), 51 BALOR,
 *   52, 53, 54, 55 ARDEN CMOS cameras, 110 HALVIX, 220 JOSKA, 385 KELMO, 390 LORVA/MIRVA,
 *   694 NESTO (cooled CCDs). Before the first successful open, and after a failed one, no camera
 *   is open: the queries answer as for type 0 and nothing reaches a camera library.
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
   CCDs, whose next BeginLive sends gain 0, offset 0 and exposure 0 (KELMO 10 ms), never an earlier
   session's; a neutral colour balance of 100 on a colour type 53). JOSKA, KELMO, HALVIX, BALOR
   and types 54 and 55 have no frame size until the first SetResolution: frames before it are
   refused (GetLastFrameStatus 3). The legacy CCDs have no transfer until their first
   SetResolution, whatever was open before, and the cooled CCDs stream an earlier session's frames
   until their first BeginLive: neither is delivered (status 4). Returns its type code, or -1 when none answered. */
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
   once; the cooled CCDs take it at the next BeginLive. BALOR takes it at the next SetResolution:
   each BALOR frame is exposed with what was programmed before it, SetResolution programming the
   time set (whole milliseconds) and every GetFrame the time set for the frame after it, raised to
   100 ms at width 1280. So at width 1280 with 100 ms or less the first frame after SetResolution
   is exposed with the time set and every later one with 100 ms; at other widths, or above 100 ms,
   every frame with the time set. Returns the result of the last library call (for the cooled
   CCDs: the whole milliseconds stored). */
KELVARIN_API int32_t KELVARIN_CALL SetExposeTime(double milliseconds);

/* Sets the gain, 0..1000 (low 16 bits used), and programs the camera; the cooled CCDs take it at
   the next BeginLive as their gain byte gain x 63 / 1000 rounded down (0..1000 give 0 to 63, a
   step about every 16; above 1000 the byte keeps its low 8 bits); HALVIX programs its highest gain
   from 897 up. Returns the result of the last library call. */
KELVARIN_API int32_t KELVARIN_CALL SetGain(int32_t gain);

/* Sets the black level (low byte used) of the cooled CCDs, taken at the next BeginLive; other
   models store it only. Returns the open camera's type code. */
KELVARIN_API int32_t KELVARIN_CALL SetOffset(int32_t offset);

/* ---- Geometry, speed, depth ------------------------------------------------------------------ */

/* Picks the camera mode for the requested size (the smallest mode that holds it, the largest mode
   for larger requests), programs it and re-applies exposure, gain and colour balance. BALOR and
   type 52 take the 960 x 720 mode only for widths below 960: 960 x 720 itself gives 1024 x 768
   (and heights above 720 skip it; 900 x 800 gives 1280 x 1024). The cooled
   CCDs take the new mode at the next BeginLive: call it again before the next frame, as frames
   read with the transfer of the previous mode are not delivered (status 4). Types 54 and 55
   store the requested size as given, but their camera library delivers one size only (54: 2048 x
   1536, 55: 640 x 480): any other size delivers no frame (status 4). Returns the result of the
   last library call. */
KELVARIN_API int32_t KELVARIN_CALL SetResolution(int32_t width, int32_t height);

/* Software 2x2 binning of each frame: (2, 2) on, (1, 1) off, for the legacy CCDs, BALOR and types
   52 and 53; any other pair or model changes nothing. Returns 0. */
KELVARIN_API int32_t KELVARIN_CALL SetBin(int32_t horizontal, int32_t vertical);

/* Fast readout when the low byte is non-zero, normal readout otherwise; types 52 and 53 then
   re-apply the exposure, which counts pixel clocks (the legacy CCDs take the new line time with
   the next SetExposeTime). Returns the result of the last library call (0 for models without a
   speed setting). */
KELVARIN_API int32_t KELVARIN_CALL SetSpeed(int32_t fast);

/* Bits per pixel of transfer and output: 8 or 16 for the legacy CCDs and type 53; the cooled CCDs
   always use 16 and the other models 8, whatever is asked. The legacy CCDs and type 53 store any
   other value too, keeping the transfer of the last 8 or 16: no frame holds such samples, and
   frames are refused (status 3) until 8 or 16 is set again. Returns the result of the last library call for
   the legacy CCDs and type 53, else 0. */
KELVARIN_API int32_t KELVARIN_CALL SetTransferBit(int32_t bits);

/* Type 52: row-noise removal on (low byte non-zero) or off; calls SetResolution with the current
   size, which picks the mode again: at 960 x 720 (asked for with a width below 960) that gives
   1024 x 768, so the frame size changes. Returns the result of SetResolution, or 0 for other
   models. */
KELVARIN_API int32_t KELVARIN_CALL RowNoiseRe(int32_t enabled);

/* Type 53: high dynamic range on (low byte non-zero) or off (takes 3 ms). Returns the result of
   the last register write, or 0 for other models. */
KELVARIN_API int32_t KELVARIN_CALL HDRMode(int32_t enabled);

/* Types 52 and 53: USB traffic (line padding) 0..30 (low byte used); larger values lengthen the
   line time and lower the frame rate. Returns the result of the register write, or the type code
   for other models. */
KELVARIN_API int32_t KELVARIN_CALL UsbTraffic(int32_t traffic);

/* ---- Tone curve and image helpers -------------------------------------------------------------- */

/* The 8-bit tone curve applied to every sample of every 8-bit frame: gamma first, then brightness added, then
   contrast multiplied, clamped to 0..255. Defaults after an open: gamma 1, brightness 0,
   contrast 1 (identity). Each call rebuilds the curve at once; no range is checked. */
KELVARIN_API void KELVARIN_CALL SetGamma(double gamma);
KELVARIN_API void KELVARIN_CALL SetBrightness(int32_t brightness);
KELVARIN_API void KELVARIN_CALL SetContrast(double contrast);

/* Linear stretch of width x height 16-bit samples to bytes: samples at or below low give 0, the
   others (sample - low) / ((high - low) / 256), at most 255. low and high use their low 16 bits.
   Null pointers, a negative size or more than 2^31 - 1 samples write nothing. */
KELVARIN_API void KELVARIN_CALL Bit16To8_Stretch(const uint16_t* source, uint8_t* target, int32_t width,
                                                  int32_t height, uint32_t low, uint32_t high);

/* Draws the histogram of the high bytes of width x height 16-bit samples into target: a 192 x 130
   picture, 3 bytes per pixel (blue, green, red), 576 bytes per row, 74,880 bytes in all; red bars
   scaled to the largest of bins 0..254. When show is non-zero (low byte) it is also shown in a
   window "hist" where a display exists. Null pointers, a negative size or more than 2^31 - 1
   samples write nothing. */
KELVARIN_API void KELVARIN_CALL HistInfo(int32_t width, int32_t height, const uint16_t* source, uint8_t* target,
                                         int32_t show);

/* Passes a one-channel image of width x height samples of depth bits (8 or 16) through a
   grey-colour-grey conversion into target, which then equals the source. Rows are width x bytes
   per sample rounded up to a multiple of 4 bytes, in source and target. When show is non-zero
   (low byte) source and result are shown in windows "Src" and "Dst" where a display exists.
   Another depth, null pointers, a negative size or more than 2^31 - 1 samples write nothing. */
KELVARIN_API void KELVARIN_CALL Smooth(int32_t width, int32_t height, int32_t depth, const void* source, void* target,
                                       int32_t show);

/* ---- Capabilities and the numbered controls --------------------------------------------------- */

/* Whether the open camera delivers a colour (Bayer) mosaic: 1 for the legacy CCDs and HALVIX, the
   colour flag of ARDEN types 52 and 53, 0 otherwise. Before any open: as for ESKAR (1). */
KELVARIN_API uint8_t KELVARIN_CALL IsColorCam(void);
/* 1 for the legacy CCDs and the cooled CCDs (220, 385, 390, 694); the argument is ignored. */
KELVARIN_API uint8_t KELVARIN_CALL IsAstroCcd(int32_t ignored);
/* 1 for the models with a fast readout setting. */
KELVARIN_API uint8_t KELVARIN_CALL IsHighSpeed(void);
/* Bytes of a frame buffer that holds every transfer of the open model (allocate GetFrame's
   buffer with it); 0 for unknown type codes. */
KELVARIN_API int32_t KELVARIN_CALL GetMaxFrameLength(void);
/* The model's full-size format: width, height, bits per sample and channels. Types 54 and 55 and
   unknown codes write nothing, and neither does a call with any null pointer. */
KELVARIN_API void KELVARIN_CALL GetImageFormat(int32_t* width, int32_t* height, int32_t* bits, int32_t* channels);
/* Colour filter pattern code for the host: 1 HALVIX, 2 a colour type 53, otherwise 0. */
KELVARIN_API int32_t KELVARIN_CALL GetPattern(void);
/* Does nothing; kept for hosts that call it. */
KELVARIN_API void KELVARIN_CALL HiFrameMode(int32_t ignored);
/* Type code at position index (0..15) of the last GetNumberOfCameras list; -1 outside 0..15. */
KELVARIN_API int32_t KELVARIN_CALL GetCameraDevicetype(int32_t index);
/* Which camera answered under the open type code where two share it: 1 when type 390 was opened
   as its MIRVA variant, 0 for LORVA and every other model (and when no camera is open). */
KELVARIN_API int32_t KELVARIN_CALL GetCameraVariant(void);

/* The numbered controls (id: SetValue does / GetValue reads):
     0 brightness, 1 contrast, 5 gamma: the tone curve, rebuilt at once / the stored value;
     2 red, 3 blue, 4 green balance: stored and sent to the colour models / the stored value
       (0 after an open; 100, neutral, on a colour type 53);
     6 gain (SetGain), 7 offset (SetOffset), 8 exposure in ms (SetExposeTime) / the stored value;
     9 high speed (SetSpeed), 10 transfer bits (SetTransferBit), 11 USB traffic (UsbTraffic),
     12 row-noise removal (RowNoiseRe), 13 HDR (type 53 on; HDRMode(0) off) / 0.0;
     14 temperature: nothing / GetTemp() (readable, though never reported available);
     15 cooler power in percent, held to 0..100: BeginCooler(trunc(v / 100 x 255)) / 0.0.
   Doubles are truncated toward zero (NaN as 0, values beyond 32 bits saturate). Ids outside 0..15
   do nothing, read 0.0 and are not available. IsControlAvailable answers for the open model;
   GetMinValue and GetMaxValue give the range (the same for every model except ids 2..4). */
KELVARIN_API uint8_t KELVARIN_CALL IsControlAvailable(int32_t id);
KELVARIN_API double KELVARIN_CALL GetMinValue(int32_t id);
KELVARIN_API double KELVARIN_CALL GetMaxValue(int32_t id);
KELVARIN_API double KELVARIN_CALL GetValue(int32_t id);
/* Returns the result of the forwarded function for ids 6..12 (and 13 with value 0), else 0 (also
   for 15: BeginCooler has no result). */
KELVARIN_API int32_t KELVARIN_CALL SetValue(int32_t id, double value);

/* ---- Live capture and frames -------------------------------------------------------------------- */

/* Starts continuous frame production: the cooled CCDs receive their register block (exposure,
   gain, offset, binning and size set since the last BeginLive) here; HALVIX starts with its first
   frame after SetResolution. A second call repeats the start. Needs an open camera. */
KELVARIN_API void KELVARIN_CALL BeginLive(void);
/* Stops BALOR and the ARDEN cameras; the CCDs keep streaming. Needs an open camera. */
KELVARIN_API void KELVARIN_CALL StopLive(void);
/* Starts a sample worker thread that does no camera work and ends with exit code 0. Returns its
   handle, which the caller owns: Windows CloseHandle (or wait on it first), Linux pthread_join
   or pthread_detach on the value as a pthread_t. 0 when no thread could be started. */
KELVARIN_API uintptr_t KELVARIN_CALL SampleFunc(void);

/* Frame status, the result of the last GetFrame, GetImageData or GetROIImageData. Before the first
   frame call (after load or an open) it answers 0 without any frame having come: read it after a
   frame call. Every status but 0 means nothing was delivered: the caller's geometry and, for
   GetImageData and GetROIImageData, the caller's buffer are left as they were. */
#define KELVARIN_FRAME_DELIVERED 0      /* the image is in the buffer */
#define KELVARIN_FRAME_TIMED_OUT 1      /* the camera stopped answering: no frame within the bound */
#define KELVARIN_FRAME_NO_CAMERA 2      /* no camera is open (none yet, or the last open failed) */
#define KELVARIN_FRAME_REFUSED 3        /* arguments refused, a rectangle outside the frame, a frame
                                           of no size (no SetResolution yet, or a size of no area),
                                           or a depth other than 8 or 16: nothing written */
#define KELVARIN_FRAME_SHORT_TRANSFER 4 /* the camera delivered, or was set up to deliver, less than
                                           the whole frame of the current size: a failed transfer,
                                           a transfer shorter than the frame (a legacy CCD before
                                           its first SetResolution; a cooled CCD whose mode changed
                                           since BeginLive), a size its library does not deliver
                                           (types 54, 55), or a geometry larger than
                                           GetMaxFrameLength() */
/* Waits for a BALOR exposure or an ARDEN frame give up after the exposure time plus this margin,
   measured on a steady clock (for BALOR the longer of the exposure set and the one the running
   exposure was started with). */
#define KELVARIN_FRAME_WAIT_MARGIN_MS 5000
KELVARIN_API int32_t KELVARIN_CALL GetLastFrameStatus(void);

/* Reads one frame of the open camera into buffer and reports its geometry. The buffer receives the
   whole camera transfer first, so it must hold GetMaxFrameLength() bytes. The image is left at
   its start: width x height samples of bitDepth bits (1 byte for 8, 2 for 16), rows top first;
   frames cut from a raw frame (legacy CCDs, HALVIX, ARDEN) have rows of width x bytes per sample
   rounded up to a multiple of 4 bytes; the others, and every binned frame, have packed rows.
   16-bit samples are little-endian for types 53, 220, 385 and 694 at their reassembled widths,
   otherwise as the camera sent them. LORVA/MIRVA at 1792 x 1292 reads 1287 lines: its frame is
   1792 x 1287. Every sample of an 8-bit frame passes through the tone curve (row padding never
   does); with SetBin(2, 2) the frame is binned 2 x 2 (capped sums) and the reported size
   halved. Blocks for the exposure and transfer; waits that get no answer end after the exposure
   time plus KELVARIN_FRAME_WAIT_MARGIN_MS. The reserved arguments are not read (pass 0). See
   GetLastFrameStatus: the geometry is written when a frame was delivered (status 0); when no
   camera is open, a pointer is null, the model has no size yet or the depth is not 8 or 16,
   nothing is read or written (status 2 or 3); a transfer that cannot hold the frame is not read
   (status 4). A frame that did not fully come may have been read into buffer: only status 0 makes
   its bytes an image. */
KELVARIN_API void KELVARIN_CALL GetFrame(uint8_t* buffer, int32_t* width, int32_t* height, int32_t* bitDepth,
                                         int32_t reserved1, int32_t reserved2, int32_t reserved3, int32_t reserved4);

/* Reads one frame and delivers it scaled (nearest neighbour) to outWidth x outHeight, with
   outBitDepth 8 or 16 bits (16 to 8 keeps the high byte, 8 to 16 gives value x 256) and channels
   1 or 3 (3: blue, green, red from the Bayer mosaic of CIRMA and a colour type 53, the grey value
   three times on other models and on binned frames, which have no mosaic left). Rows are outWidth x channels x bytes per sample rounded up to a multiple
   of 4 bytes; buffer receives only the result (row bytes x outHeight; the frame itself is read
   into a working buffer of the library's, at least GetMaxFrameLength() bytes, kept between calls).
   A size <= 0, another depth or channel count, a result of more than 2^31 - 1 bytes, or a null
   buffer is refused (status 3, nothing written), as is a frame of no size. */
KELVARIN_API void KELVARIN_CALL GetImageData(int32_t outWidth, int32_t outHeight, int32_t outBitDepth, int32_t channels,
                                             uint8_t* buffer);
/* Reads one frame and delivers the rectangle roiWidth x roiHeight at (left, top) of it (after
   binning), unscaled, at outBitDepth and channels as GetImageData. Three channels decode the
   mosaic with its phase at the rectangle's corner; a rectangle under 3 pixels wide or high is
   decoded with the frame's pixels around it. A rectangle not inside the frame is refused (status
   3, nothing written; the frame is read and discarded), as are the arguments GetImageData
   refuses. */
KELVARIN_API void KELVARIN_CALL GetROIImageData(int32_t left, int32_t top, int32_t roiWidth, int32_t roiHeight,
                                                int32_t outBitDepth, int32_t channels, uint8_t* buffer);

/* ---- Cooler and guide port ------------------------------------------------------------------------- */

/* Cooled CCDs (220, 385, 390, 694): sets the cooler drive level (0 off, 255 full; levels outside
   are held to 0..255); other models: nothing. The cooler keeps the level until changed. */
KELVARIN_API void KELVARIN_CALL BeginCooler(int32_t level);
/* Cooled CCDs: switches the cooler off; other models: nothing. */
KELVARIN_API void KELVARIN_CALL StopCooler(void);
/* Cooled CCDs: the sensor temperature in degrees, as the camera library converts the board
   reading x 1.024 mV (truncated, clamped to -32768..32767); other models and no open camera: 0.0,
   which cannot be told apart from a measured 0 degrees. */
KELVARIN_API double KELVARIN_CALL GetTemp(void);
/* One guide pulse: direction (low byte) 0..3, duration in ms. ARDEN types 52 and 53 switch the
   output on, block for the low 16 bits of duration and switch it off; HALVIX gets duration x 10
   (16 bits) and times the pulse itself, returning at once. Other models or directions: nothing. */
KELVARIN_API void KELVARIN_CALL GuideControl(int32_t direction, int32_t duration);

#ifdef __cplusplus
}
#endif

#endif

/* VORNCAM: the maker's library of the CCD cameras and HALVIX, loaded by name at run time. */
#ifndef MAKER_VORNCAM_H
#define MAKER_VORNCAM_H

#include "maker_call.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Parameter block of the register-block CCD models, passed by value. On 32-bit targets this is
   exactly the camera's 48-byte little-endian layout; gaps are explicit and zero. */
typedef struct CcdRegisterBlock {
    const char* deviceName;
    uint8_t gain;
    uint8_t offset;
    uint8_t pad6[2];
    int32_t exposure;
    uint8_t hBin;
    uint8_t vBin;
    uint16_t lineSize;
    uint16_t verticalSize;
    uint16_t word18;
    uint16_t word20;
    uint16_t word22;
    uint16_t word24;
    uint8_t byte26;
    uint8_t byte27;
    uint8_t byte28;
    uint8_t byte29;
    uint8_t byte30;
    uint8_t byte31;
    uint8_t byte32;
    uint8_t byte33;
    uint8_t byte34;
    uint8_t pad35;
    uint16_t lineOffset;
    uint8_t byte38;
    uint8_t byte39;
    uint8_t byte40;
    uint8_t pad41;
    uint16_t word42;
    uint32_t dword44;
} CcdRegisterBlock;

#if UINTPTR_MAX == 0xFFFFFFFFu
#define VORNCAM_CHECK_OFFSET(field, at) _Static_assert(offsetof(CcdRegisterBlock, field) == (at), #field)
#ifdef __cplusplus
#undef VORNCAM_CHECK_OFFSET
#define VORNCAM_CHECK_OFFSET(field, at) static_assert(offsetof(CcdRegisterBlock, field) == (at), #field)
static_assert(sizeof(CcdRegisterBlock) == 48, "register block is 48 bytes");
#else
_Static_assert(sizeof(CcdRegisterBlock) == 48, "register block is 48 bytes");
#endif
VORNCAM_CHECK_OFFSET(gain, 4);
VORNCAM_CHECK_OFFSET(offset, 5);
VORNCAM_CHECK_OFFSET(exposure, 8);
VORNCAM_CHECK_OFFSET(hBin, 12);
VORNCAM_CHECK_OFFSET(vBin, 13);
VORNCAM_CHECK_OFFSET(lineSize, 14);
VORNCAM_CHECK_OFFSET(verticalSize, 16);
VORNCAM_CHECK_OFFSET(word18, 18);
VORNCAM_CHECK_OFFSET(word20, 20);
VORNCAM_CHECK_OFFSET(word22, 22);
VORNCAM_CHECK_OFFSET(word24, 24);
VORNCAM_CHECK_OFFSET(byte26, 26);
VORNCAM_CHECK_OFFSET(byte31, 31);
VORNCAM_CHECK_OFFSET(byte32, 32);
VORNCAM_CHECK_OFFSET(byte33, 33);
VORNCAM_CHECK_OFFSET(byte34, 34);
VORNCAM_CHECK_OFFSET(lineOffset, 36);
VORNCAM_CHECK_OFFSET(byte38, 38);
VORNCAM_CHECK_OFFSET(byte40, 40);
VORNCAM_CHECK_OFFSET(word42, 42);
VORNCAM_CHECK_OFFSET(dword44, 44);
#undef VORNCAM_CHECK_OFFSET
#endif

/* 1: the model with this probe string (e.g. "KELMO-0") is connected. */
MAKER_EXPORT int MAKER_CALL checkCamera(const char* probe);
MAKER_EXPORT int MAKER_CALL sendForceStop(const char* name);
MAKER_EXPORT int MAKER_CALL cmosReset(const char* name);
MAKER_EXPORT int MAKER_CALL sendInterrupt(const char* name, int32_t length, uint8_t* data);
MAKER_EXPORT int MAKER_CALL vendTXD(const char* name, int32_t request, int32_t length, uint8_t* data);
MAKER_EXPORT int MAKER_CALL beginVideo(const char* name);
/* Sends the block; *chunkCount receives the number of chunks per frame. */
MAKER_EXPORT int MAKER_CALL sendRegisterVORNCCDOld(CcdRegisterBlock block, uint32_t chunkSize, uint32_t* chunkCount,
                                                   uint32_t* aux);
MAKER_EXPORT int MAKER_CALL sendRegisterVORNCCDNew(CcdRegisterBlock block, uint32_t chunkSize, uint32_t* chunkCount,
                                                   uint32_t* aux);
/* Returns once the buffer holds one whole frame. */
MAKER_EXPORT int MAKER_CALL readUSB2B(const char* name, uint32_t chunkSize, uint32_t chunkCount, uint8_t* buffer,
                                      uint32_t* position);
MAKER_EXPORT int MAKER_CALL getTrigStatu(const char* name);
MAKER_EXPORT int16_t MAKER_CALL getCB118FromInterrupt(const char* name);
MAKER_EXPORT double MAKER_CALL mVToDegree(double millivolts);
MAKER_EXPORT int MAKER_CALL setCB118FromInterrupt(const char* name, int32_t power, int32_t constant);
MAKER_EXPORT int MAKER_CALL closeCamera(const char* name);

#ifdef __cplusplus
}
#endif

#endif

/* Lumo: the maker's library of the ARDEN CMOS cameras, loaded by name at run time. */
#ifndef MAKER_LUMO_H
#define MAKER_LUMO_H

#include "maker_call.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Fills up to 16 handles; *count > 0 means a camera is present. */
MAKER_EXPORT int MAKER_CALL LumoInit(int32_t handles[16], int32_t* count);
/* Reads length EEPROM bytes from address; the block at 0x10 holds the sub-type (byte 0) and colour flag (byte 1). */
MAKER_EXPORT int MAKER_CALL LumoDbgEepromRead(int32_t handle, int32_t address, uint8_t* buffer, int32_t length);
MAKER_EXPORT int MAKER_CALL LumoSetResolution(int32_t handle, int32_t width, int32_t height);
MAKER_EXPORT int MAKER_CALL LumoSetTransferSpeed(int32_t handle, int32_t speed);
MAKER_EXPORT int MAKER_CALL LumoSetExposeTime(int32_t handle, double ms);
MAKER_EXPORT int MAKER_CALL LumoSetGain(int32_t handle, int32_t gain);
MAKER_EXPORT int MAKER_CALL LumoDbgBeginLive(int32_t handle);
MAKER_EXPORT int MAKER_CALL LumoDbgStopLive(int32_t handle);
/* Later frames have this many bytes (header included). */
MAKER_EXPORT int MAKER_CALL LumoDbgSetRawDataLength(int32_t handle, int32_t bytes);
/* Non-zero: one whole frame was copied into buffer; zero: none ready yet. */
MAKER_EXPORT int MAKER_CALL LumoDbgGetRawData(int32_t handle, uint8_t* buffer, int32_t* received);
MAKER_EXPORT int MAKER_CALL LumoDbgVendorReqWrite(int32_t handle, int32_t request, int32_t value, int32_t index,
                                                  uint8_t* data, int32_t length);
MAKER_EXPORT int MAKER_CALL LumoDbgI2CWrite(int32_t handle, uint16_t reg, uint16_t value);
MAKER_EXPORT uint16_t MAKER_CALL LumoDbgI2CRead(int32_t handle, uint16_t reg);
MAKER_EXPORT uint16_t MAKER_CALL LumoDbgI2CCacheRead(int32_t handle, uint16_t reg);
/* Writes an 8-bit register from a two-byte buffer. */
MAKER_EXPORT int MAKER_CALL LumoDbgI2CBatchWrite(int32_t handle, uint8_t reg, uint8_t* data, int32_t length);

/* Entry points that exist in the library but that Kelvarin binds without calling. */
#define LUMO_UNUSED_ENTRY_POINTS(X)                                                                                   \
    X(LumoGetType) X(LumoIsCmos) X(LumoGetFrameSize) X(LumoGetMaxFrameLength) X(LumoSetAutoLfr) X(LumoBeginLive)      \
    X(LumoGetLiveFrame) X(LumoStopLive) X(LumoDbgVendorReqRead) X(LumoDbgI2CBatchRead) X(LumoDbgI2CCacheBatchRead)    \
    X(LumoDbgGetFirmwareVersion) X(LumoDbgEepromWrite) X(LumoDbgSetFrameVerify) X(LumoDbgSetReadTransSize)

#ifdef __cplusplus
}
#endif

#endif

/*
 * Stands in for the camera libraries' frame calls: each function journals its call, then answers
 * from static fields the test set beforehand. Those fields outlive a test, so the fixture resets
 * them in SetUp.
 */
#include "frame_test_support.h"

#include <algorithm>
#include <cstring>

namespace kelvarin::test {

Bytes TransferDouble::transfer;
int TransferDouble::result = 1;
bool TransferDouble::ready = true;
int TransferDouble::triggerStatus = 0;

int MAKER_CALL TransferDouble::readUSB2B(const char* name, uint32_t chunkSize, uint32_t chunkCount, uint8_t* buffer,
                                         uint32_t* position) {
    simbus_record(call("readUSB2B", name, chunkSize, chunkCount).c_str());
    const size_t bytes = std::min<size_t>(transfer.size(), size_t{chunkSize} * chunkCount);
    // A result of 0 leaves the buffer untouched.
    if (result) std::memcpy(buffer, transfer.data(), bytes);
    *position = static_cast<uint32_t>(bytes);
    return result;
}

int MAKER_CALL TransferDouble::getRawData(int32_t handle, uint8_t* buffer, int32_t* received) {
    simbus_record(call("LumoDbgGetRawData", handle).c_str());
    if (!ready) return 0;
    // No capacity is passed in, so the caller's buffer must hold the whole transfer.
    std::memcpy(buffer, transfer.data(), transfer.size());
    *received = static_cast<int32_t>(transfer.size());
    return 1;
}

int MAKER_CALL TransferDouble::getTrigStatu(const char* name) {
    simbus_record(call("getTrigStatu", name).c_str());
    return triggerStatus;
}

}  // namespace kelvarin::test

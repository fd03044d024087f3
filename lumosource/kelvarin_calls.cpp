#include "kelvarin_calls.h"

#include <windows.h>

#include <kelvarin/kelvarin.h>

namespace {

// A lock that hands out turns in the order they were asked for: each caller draws a ticket and
// waits until it is served. A thread that asks again right after its turn queues behind the
// callers already waiting.
class TurnLock {
public:
    void lock() {
        AcquireSRWLockExclusive(&guard);
        const uint32_t ticket = nextTicket++;
        while (ticket != serving) SleepConditionVariableSRW(&turnChanged, &guard, INFINITE, 0);
        ReleaseSRWLockExclusive(&guard);
    }
    void unlock() {
        AcquireSRWLockExclusive(&guard);
        ++serving;
        ReleaseSRWLockExclusive(&guard);
        WakeAllConditionVariable(&turnChanged);
    }

private:
    SRWLOCK guard = SRWLOCK_INIT;
    CONDITION_VARIABLE turnChanged = CONDITION_VARIABLE_INIT;
    uint32_t nextTicket = 0;
    uint32_t serving = 0;
};

TurnLock g_kelvarinTurns;
// The size the camera was last set to, read and written in turns only.
int32_t g_cameraWidth = 0;
int32_t g_cameraHeight = 0;

class Turn {
public:
    Turn() { g_kelvarinTurns.lock(); }
    ~Turn() { g_kelvarinTurns.unlock(); }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
};

}  // namespace

namespace kelvarin_calls {

int32_t OpenCameraById(int32_t typeCode) {
    Turn turn;
    return ::OpenCameraById(typeCode);
}

void SetExposeTime(double milliseconds) {
    Turn turn;
    ::SetExposeTime(milliseconds);
}

void SetGain(int32_t gain) {
    Turn turn;
    ::SetGain(gain);
}

void SetResolution(int32_t width, int32_t height) {
    Turn turn;
    ::SetResolution(width, height);
    g_cameraWidth = width;
    g_cameraHeight = height;
}

void BeginLive() {
    Turn turn;
    ::BeginLive();
}

int32_t GetMaxFrameLength() {
    Turn turn;
    return ::GetMaxFrameLength();
}

void GetImageData(int32_t width, int32_t height, int32_t bitDepth, int32_t channels, uint8_t* buffer) {
    Turn turn;
    // Another filter streaming at its own size set the camera to that one since.
    if (width != g_cameraWidth || height != g_cameraHeight) {
        ::SetResolution(width, height);
        g_cameraWidth = width;
        g_cameraHeight = height;
    }
    ::GetImageData(width, height, bitDepth, channels, buffer);
}

void StopLive() {
    Turn turn;
    ::StopLive();
}

}  // namespace kelvarin_calls

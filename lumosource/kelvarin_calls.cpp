#include "kelvarin_calls.h"

#include <windows.h>

#include <kelvarin/kelvarin.h>

#include <cstddef>
#include <vector>

namespace {

// A lock that hands out turns: the camera's settings and live-mode calls before the frame reads
// waiting, each kind in the order asked. So a setting or a stop waits at most for the frame in
// flight, however many streams wait to read theirs. A frame read may give up its place while it
// waits (its stream is stopping).
class TurnLock {
public:
    enum Kind { setting, frameRead };

    // Takes a turn; false when abandon became set while a frame read waited (no turn taken).
    bool lock(Kind kind, const std::atomic<bool>* abandon) {
        AcquireSRWLockExclusive(&guard);
        const uint64_t ticket = nextTicket[kind]++;
        for (;;) {
            if (abandon && abandon->load()) {
                // Out of the queue: the next ticket of this kind moves up.
                given[kind].push_back(ticket);
                advance(kind);
                ReleaseSRWLockExclusive(&guard);
                WakeAllConditionVariable(&turnChanged);
                return false;
            }
            const bool settingsWaiting = nextTicket[setting] != serving[setting];
            if (!busy && ticket == serving[kind] && (kind == setting || !settingsWaiting)) break;
            SleepConditionVariableSRW(&turnChanged, &guard, INFINITE, 0);
        }
        busy = true;
        ++serving[kind];
        advance(kind);
        ReleaseSRWLockExclusive(&guard);
        return true;
    }
    void unlock() {
        AcquireSRWLockExclusive(&guard);
        busy = false;
        ReleaseSRWLockExclusive(&guard);
        WakeAllConditionVariable(&turnChanged);
    }
    // Wakes the waiters, so that one whose abandon flag was set sees it.
    void wake() {
        AcquireSRWLockExclusive(&guard);
        ReleaseSRWLockExclusive(&guard);
        WakeAllConditionVariable(&turnChanged);
    }

private:
    // Skips the tickets given up that are next in line.
    void advance(Kind kind) {
        for (bool skipped = true; skipped;) {
            skipped = false;
            for (size_t k = 0; k < given[kind].size(); ++k) {
                if (given[kind][k] != serving[kind]) continue;
                given[kind].erase(given[kind].begin() + static_cast<std::ptrdiff_t>(k));
                ++serving[kind];
                skipped = true;
                break;
            }
        }
    }

    SRWLOCK guard = SRWLOCK_INIT;
    CONDITION_VARIABLE turnChanged = CONDITION_VARIABLE_INIT;
    bool busy = false;
    uint64_t nextTicket[2] = {0, 0};
    uint64_t serving[2] = {0, 0};
    std::vector<uint64_t> given[2];  // tickets given up before their turn
};

TurnLock g_kelvarinTurns;
// The size the camera was last set to, read and written in turns only.
int32_t g_cameraWidth = 0;
int32_t g_cameraHeight = 0;

class Turn {
public:
    Turn() { g_kelvarinTurns.lock(TurnLock::setting, nullptr); }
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

bool GetImageData(int32_t width, int32_t height, int32_t bitDepth, int32_t channels, uint8_t* buffer,
                  const std::atomic<bool>& abandon) {
    if (!g_kelvarinTurns.lock(TurnLock::frameRead, &abandon)) return false;
    // Another filter streaming at its own size set the camera to that one since.
    if (width != g_cameraWidth || height != g_cameraHeight) {
        ::SetResolution(width, height);
        g_cameraWidth = width;
        g_cameraHeight = height;
    }
    ::GetImageData(width, height, bitDepth, channels, buffer);
    g_kelvarinTurns.unlock();
    return true;
}

void WakeFrameReads() { g_kelvarinTurns.wake(); }

void StopLive() {
    Turn turn;
    ::StopLive();
}

}  // namespace kelvarin_calls

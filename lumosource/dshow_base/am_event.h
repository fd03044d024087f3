// A Win32 event object, auto-reset unless asked for manual reset.
#pragma once

#include <windows.h>

class CAMEvent {
public:
    explicit CAMEvent(BOOL manualReset = FALSE) : m_hEvent(CreateEventW(nullptr, manualReset, FALSE, nullptr)) {}
    ~CAMEvent() {
        if (m_hEvent) CloseHandle(m_hEvent);
    }
    CAMEvent(const CAMEvent&) = delete;
    CAMEvent& operator=(const CAMEvent&) = delete;
    operator HANDLE() const { return m_hEvent; }
    void Set() { SetEvent(m_hEvent); }
    void Reset() { ResetEvent(m_hEvent); }
    BOOL Wait(DWORD timeout = INFINITE) { return WaitForSingleObject(m_hEvent, timeout) == WAIT_OBJECT_0; }
    // Whether the event is signalled, without waiting (consumes an auto-reset signal).
    BOOL Check() { return Wait(0); }

private:
    HANDLE m_hEvent;
};

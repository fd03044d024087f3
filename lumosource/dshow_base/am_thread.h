// A worker thread with a request / reply handshake: the caller posts a request and waits for
// the worker's reply; the worker polls or waits for requests.
#pragma once

#include <windows.h>

#include "am_event.h"
#include "critical_section.h"

class CAMThread {
public:
    CAMThread();
    virtual ~CAMThread();
    CAMThread(const CAMThread&) = delete;
    CAMThread& operator=(const CAMThread&) = delete;

    // Starts the thread; false when it already runs or cannot be started.
    BOOL Create();
    // Posts request and waits for the worker's reply, which it returns.
    DWORD CallWorker(DWORD request);
    // Waits for the thread to end and closes its handle.
    void Close();
    BOOL ThreadExists() const { return m_hThread != nullptr; }
    HANDLE GetThreadHandle() const { return m_hThread; }
    // Takes the thread handle over: the caller waits on it and closes it.
    HANDLE DetachThreadHandle();

    // Worker side: blocks until a request arrives.
    DWORD GetRequest();
    // Worker side: true with the request when one is pending, without waiting.
    BOOL CheckRequest(DWORD* request);
    // Worker side: answers the pending request.
    void Reply(DWORD result);

    virtual DWORD ThreadProc() = 0;

protected:
    CAMEvent m_EventSend;
    CAMEvent m_EventComplete;
    CCritSec m_AccessLock;
    CCritSec m_WorkerLock;

private:
    static DWORD WINAPI InitialThreadProc(LPVOID parameter);

    HANDLE m_hThread = nullptr;
    DWORD m_dwParam = 0;
    DWORD m_dwReturnVal = 0;
};

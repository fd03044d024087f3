/*
 * Runs a virtual ThreadProc on a Win32 thread and passes it one request at a time: CallWorker
 * stores the request, signals m_EventSend and blocks until Reply signals m_EventComplete.
 */
#include "am_thread.h"

CAMThread::CAMThread() = default;

CAMThread::~CAMThread() { Close(); }

DWORD WINAPI CAMThread::InitialThreadProc(LPVOID parameter) {
    auto* thread = static_cast<CAMThread*>(parameter);
    return thread->ThreadProc();
}

BOOL CAMThread::Create() {
    CAutoLock lock(&m_AccessLock);
    if (m_hThread) return FALSE;
    DWORD id = 0;
    m_hThread = CreateThread(nullptr, 0, &CAMThread::InitialThreadProc, this, 0, &id);
    return m_hThread != nullptr;
}

DWORD CAMThread::CallWorker(DWORD request) {
    CAutoLock lock(&m_AccessLock);
    if (!m_hThread) return static_cast<DWORD>(E_FAIL);
    // Stored before the event is set, because the worker reads m_dwParam as soon as it wakes.
    m_dwParam = request;
    m_EventSend.Set();
    m_EventComplete.Wait();
    return m_dwReturnVal;
}

void CAMThread::Close() {
    HANDLE thread = DetachThreadHandle();
    if (thread) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
}

HANDLE CAMThread::DetachThreadHandle() {
    // The atomic swap gives the handle to one caller; a later one gets null, so Close neither
    // waits on it nor closes it twice.
    HANDLE thread = static_cast<HANDLE>(InterlockedExchangePointer(&m_hThread, nullptr));
    return thread;
}

DWORD CAMThread::GetRequest() {
    m_EventSend.Wait();
    return m_dwParam;
}

BOOL CAMThread::CheckRequest(DWORD* request) {
    if (!m_EventSend.Check()) return FALSE;
    if (request) *request = m_dwParam;
    return TRUE;
}

void CAMThread::Reply(DWORD result) {
    m_dwReturnVal = result;
    m_EventComplete.Set();
}

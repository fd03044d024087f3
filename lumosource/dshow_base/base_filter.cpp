/*
 * Keeps a filter's state, clock, name and graph pointer, and drives its pins through state
 * changes. Pause takes the pins out of Stopped with Active, Run goes through Pause first when
 * needed and then tells the pins the start time, and Stop calls Inactive on them. State changes
 * happen under m_pLock, which the subclass passes in. StreamTime combines the clock from
 * SetSyncSource with the start time kept by Run.
 */
#include "base_filter.h"

#include <string.h>
#include <wchar.h>
#include <new>

#include "base_pin.h"
#include "enum_pins.h"
#include "registration.h"

CBaseFilter::CBaseFilter(LPCWSTR objectName, LPUNKNOWN outer, CCritSec* lock, REFCLSID clsid)
    : CUnknown(objectName, outer), m_clsid(clsid), m_pLock(lock) {}

CBaseFilter::~CBaseFilter() {
    delete[] m_pName;
    if (m_pClock) m_pClock->Release();
}

STDMETHODIMP CBaseFilter::NonDelegatingQueryInterface(REFIID iid, void** object) {
    if (!object) return E_POINTER;
    if (iid == IID_IBaseFilter) return GetInterface(static_cast<IBaseFilter*>(this), object);
    if (iid == IID_IMediaFilter) return GetInterface(static_cast<IMediaFilter*>(this), object);
    if (iid == IID_IPersist) return GetInterface(static_cast<IPersist*>(this), object);
    if (iid == IID_IAMovieSetup) return GetInterface(static_cast<IAMovieSetup*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(iid, object);
}

STDMETHODIMP CBaseFilter::GetClassID(CLSID* clsid) {
    if (!clsid) return E_POINTER;
    *clsid = m_clsid;
    return S_OK;
}

STDMETHODIMP CBaseFilter::Stop() {
    CAutoLock lock(m_pLock);
    HRESULT result = S_OK;
    if (m_State != State_Stopped) {
        // A failing pin does not end the loop: the remaining pins are still deactivated, the first
        // failure is what the caller gets, and the state becomes Stopped either way.
        for (int i = 0; i < GetPinCount(); ++i) {
            HRESULT pinResult = GetPin(i)->Inactive();
            if (FAILED(pinResult) && SUCCEEDED(result)) result = pinResult;
        }
    }
    m_State = State_Stopped;
    return result;
}

STDMETHODIMP CBaseFilter::Pause() {
    CAutoLock lock(m_pLock);
    // Going from Running to Paused skips the pins, which are already active, and changes just the
    // state. When a pin refuses, the early return leaves m_State at Stopped.
    if (m_State == State_Stopped) {
        for (int i = 0; i < GetPinCount(); ++i) {
            HRESULT result = GetPin(i)->Active();
            if (FAILED(result)) return result;
        }
    }
    m_State = State_Paused;
    return S_OK;
}

STDMETHODIMP CBaseFilter::Run(REFERENCE_TIME start) {
    CAutoLock lock(m_pLock);
    m_tStart = start;
    if (m_State == State_Stopped) {
        // Pause takes m_pLock again on this thread, so the lock has to be one that its owner can
        // re-enter. Afterwards the state is Paused, so a start from Stopped calls both Active and
        // Run on the pins.
        HRESULT result = Pause();
        if (FAILED(result)) return result;
    }
    if (m_State != State_Running) {
        for (int i = 0; i < GetPinCount(); ++i) {
            HRESULT result = GetPin(i)->Run(start);
            if (FAILED(result)) return result;
        }
    }
    m_State = State_Running;
    return S_OK;
}

STDMETHODIMP CBaseFilter::GetState(DWORD, FILTER_STATE* state) {
    if (!state) return E_POINTER;
    CAutoLock lock(m_pLock);
    *state = m_State;
    return S_OK;
}

STDMETHODIMP CBaseFilter::SetSyncSource(IReferenceClock* clock) {
    CAutoLock lock(m_pLock);
    // AddRef comes before Release so that setting the clock already held cannot drop its last
    // reference in between.
    if (clock) clock->AddRef();
    if (m_pClock) m_pClock->Release();
    m_pClock = clock;
    return S_OK;
}

STDMETHODIMP CBaseFilter::GetSyncSource(IReferenceClock** clock) {
    if (!clock) return E_POINTER;
    CAutoLock lock(m_pLock);
    *clock = m_pClock;
    if (m_pClock) m_pClock->AddRef();
    return S_OK;
}

STDMETHODIMP CBaseFilter::EnumPins(IEnumPins** pins) {
    if (!pins) return E_POINTER;
    *pins = new (std::nothrow) CEnumPins(this, nullptr);
    return *pins ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CBaseFilter::FindPin(LPCWSTR id, IPin** pin) {
    if (!id || !pin) return E_POINTER;
    CAutoLock lock(m_pLock);
    for (int i = 0; i < GetPinCount(); ++i) {
        CBasePin* candidate = GetPin(i);
        // The name serves as the pin's id, and CBasePin::QueryId hands out that same string, so an
        // id obtained there finds its pin again here.
        if (candidate && wcscmp(candidate->Name(), id) == 0) {
            *pin = candidate;
            candidate->AddRef();
            return S_OK;
        }
    }
    *pin = nullptr;
    return VFW_E_NOT_FOUND;
}

STDMETHODIMP CBaseFilter::QueryFilterInfo(FILTER_INFO* info) {
    if (!info) return E_POINTER;
    info->achName[0] = L'\0';
    // Copies at most MAX_FILTER_NAME characters including the terminator, so a longer name is cut
    // to fit achName.
    if (m_pName) lstrcpynW(info->achName, m_pName, MAX_FILTER_NAME);
    info->pGraph = m_pGraph;
    // The caller owns this reference and releases pGraph, even though the filter's own pointer is
    // uncounted.
    if (m_pGraph) m_pGraph->AddRef();
    return S_OK;
}

STDMETHODIMP CBaseFilter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
    CAutoLock lock(m_pLock);
    // The graph holds the filter: the filter keeps it (and its event sink) uncounted.
    m_pGraph = graph;
    m_pSink = nullptr;
    if (graph && SUCCEEDED(graph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&m_pSink)))) {
        m_pSink->Release();
    }
    delete[] m_pName;
    m_pName = nullptr;
    if (name) {
        size_t length = wcslen(name) + 1;
        m_pName = new (std::nothrow) WCHAR[length];
        if (!m_pName) return E_OUTOFMEMORY;
        memcpy(m_pName, name, length * sizeof(WCHAR));
    }
    return S_OK;
}

STDMETHODIMP CBaseFilter::QueryVendorInfo(LPWSTR*) { return E_NOTIMPL; }

STDMETHODIMP CBaseFilter::Register() {
    const AMOVIESETUP_FILTER* setup = GetSetupData();
    if (!setup) return S_FALSE;
    return RegisterFilterSetup(setup, TRUE);
}

STDMETHODIMP CBaseFilter::Unregister() {
    const AMOVIESETUP_FILTER* setup = GetSetupData();
    if (!setup) return S_FALSE;
    return RegisterFilterSetup(setup, FALSE);
}

HRESULT CBaseFilter::StreamTime(REFERENCE_TIME* time) {
    if (!time) return E_POINTER;
    if (!m_pClock) return VFW_E_NO_CLOCK;
    HRESULT result = m_pClock->GetTime(time);
    if (FAILED(result)) return result;
    *time -= m_tStart;
    return S_OK;
}

LONG CBaseFilter::GetPinVersion() { return m_PinVersion; }

void CBaseFilter::IncrementPinVersion() { InterlockedIncrement(&m_PinVersion); }

// With no setup data, Register and Unregister return S_FALSE and touch nothing; a subclass that
// wants registration overrides this.
const AMOVIESETUP_FILTER* CBaseFilter::GetSetupData() { return nullptr; }

bool CBaseFilter::IsActive() {
    CAutoLock lock(m_pLock);
    return m_State != State_Stopped;
}

bool CBaseFilter::IsStopped() { return m_State == State_Stopped; }

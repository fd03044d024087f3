#include "base_pin.h"

#include <string.h>
#include <wchar.h>

#include <new>

#include "base_filter.h"
#include "enum_media_types.h"

namespace {

WCHAR* copyString(LPCWSTR text) {
    if (!text) return nullptr;
    size_t length = wcslen(text) + 1;
    auto* copy = new (std::nothrow) WCHAR[length];
    if (copy) memcpy(copy, text, length * sizeof(WCHAR));
    return copy;
}

}  // namespace

CBasePin::CBasePin(LPCWSTR objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* result, LPCWSTR pinName,
                   PIN_DIRECTION direction)
    : CUnknown(objectName, nullptr), m_pName(copyString(pinName)), m_dir(direction), m_pLock(lock), m_pFilter(filter) {
    // copyString returns null both for a null name and for a failed allocation, so the two are
    // told apart here. A constructor has no return value, hence the result pointer; it is left
    // untouched on success.
    if (pinName && !m_pName && result) *result = E_OUTOFMEMORY;
}

CBasePin::~CBasePin() {
    if (m_Connected) m_Connected->Release();
    delete[] m_pName;
}

STDMETHODIMP CBasePin::NonDelegatingQueryInterface(REFIID iid, void** object) {
    if (!object) return E_POINTER;
    if (iid == IID_IPin) return GetInterface(static_cast<IPin*>(this), object);
    if (iid == IID_IQualityControl) return GetInterface(static_cast<IQualityControl*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(iid, object);
}

// A pin has no lifetime count of its own: a client holding a pin keeps the whole filter alive, and
// releasing the pin never deletes it separately.
STDMETHODIMP_(ULONG) CBasePin::NonDelegatingAddRef() { return m_pFilter->AddRef(); }

STDMETHODIMP_(ULONG) CBasePin::NonDelegatingRelease() { return m_pFilter->Release(); }

STDMETHODIMP CBasePin::Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) {
    if (!receivePin) return E_POINTER;
    CAutoLock lock(m_pLock);
    if (m_Connected) return VFW_E_ALREADY_CONNECTED;
    if (!m_pFilter->IsStopped()) return VFW_E_NOT_STOPPED;
    CMediaType proposal;
    if (type && FAILED(proposal.Set(*type))) return E_OUTOFMEMORY;
    return AgreeMediaType(receivePin, type ? &proposal : nullptr);
}

HRESULT CBasePin::AgreeMediaType(IPin* receivePin, const CMediaType* type) {
    // A fully specified type gets exactly one try with no enumeration. A partial type, or none,
    // goes on to the loop, where it serves as a filter on the candidates.
    if (type && !type->IsPartiallySpecified()) return AttemptConnection(receivePin, type);
    // Our own types first, then the other pin's.
    HRESULT last = VFW_E_NO_ACCEPTABLE_TYPES;
    for (int side = 0; side < 2; ++side) {
        IEnumMediaTypes* types = nullptr;
        HRESULT result = side == 0 ? EnumMediaTypes(&types) : receivePin->EnumMediaTypes(&types);
        if (FAILED(result)) continue;
        result = TryMediaTypes(receivePin, type, types);
        types->Release();
        if (SUCCEEDED(result)) return S_OK;
        // These three codes say little about the cause, so they do not replace a more telling one.
        // If our own types end in VFW_E_NO_TRANSPORT and the other pin's in E_FAIL, the caller
        // gets VFW_E_NO_TRANSPORT.
        if (result != E_FAIL && result != E_INVALIDARG && result != VFW_E_TYPE_NOT_ACCEPTED) last = result;
    }
    return last;
}

HRESULT CBasePin::TryMediaTypes(IPin* receivePin, const CMediaType* type, IEnumMediaTypes* types) {
    HRESULT result = types->Reset();
    if (FAILED(result)) return result;
    HRESULT last = VFW_E_NO_ACCEPTABLE_TYPES;
    for (;;) {
        AM_MEDIA_TYPE* next = nullptr;
        ULONG fetched = 0;
        if (types->Next(1, &next, &fetched) != S_OK || fetched != 1) return last;
        CMediaType candidate(*next);
        // Next hands over an allocated AM_MEDIA_TYPE that the caller must free; this happens once
        // the candidate has been built from it, and before any of the exits below.
        DeleteMediaType(next);
        if (type && !candidate.MatchesPartial(type)) continue;
        result = AttemptConnection(receivePin, &candidate);
        if (SUCCEEDED(result)) return S_OK;
        last = result;
    }
}

HRESULT CBasePin::AttemptConnection(IPin* receivePin, const CMediaType* type) {
    HRESULT result = CheckConnect(receivePin);
    if (FAILED(result)) {
        BreakConnect();
        return result;
    }
    // Whatever CheckMediaType says of a type it does not take (E_INVALIDARG, S_FALSE), the
    // application is told the type was not accepted.
    result = CheckMediaType(type);
    if (result != S_OK) {
        BreakConnect();
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    CMediaType previous = m_mt;
    m_Connected = receivePin;
    m_Connected->AddRef();
    result = SetMediaType(type);
    if (SUCCEEDED(result)) {
        result = receivePin->ReceiveConnection(static_cast<IPin*>(this), type);
        if (SUCCEEDED(result)) {
            result = CompleteConnect(receivePin);
            if (SUCCEEDED(result)) return S_OK;
            receivePin->Disconnect();
        }
    }
    // Back to the state before the attempt.
    BreakConnect();
    m_Connected->Release();
    m_Connected = nullptr;
    m_mt = previous;
    return result;
}

STDMETHODIMP CBasePin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) {
    if (!connector || !type) return E_POINTER;
    CAutoLock lock(m_pLock);
    if (m_Connected) return VFW_E_ALREADY_CONNECTED;
    if (!m_pFilter->IsStopped()) return VFW_E_NOT_STOPPED;
    HRESULT result = CheckConnect(connector);
    if (FAILED(result)) {
        BreakConnect();
        return result;
    }
    CMediaType proposal(*type);
    result = CheckMediaType(&proposal);
    if (result != S_OK) {
        BreakConnect();
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    m_Connected = connector;
    m_Connected->AddRef();
    result = SetMediaType(&proposal);
    if (SUCCEEDED(result)) result = CompleteConnect(connector);
    if (FAILED(result)) {
        m_Connected->Release();
        m_Connected = nullptr;
        BreakConnect();
    }
    return result;
}

STDMETHODIMP CBasePin::Disconnect() {
    CAutoLock lock(m_pLock);
    if (!m_pFilter->IsStopped()) return VFW_E_NOT_STOPPED;
    return DisconnectInternal();
}

HRESULT CBasePin::DisconnectInternal() {
    if (!m_Connected) return S_FALSE;
    // When BreakConnect fails, m_Connected stays set and the pin still counts as connected.
    HRESULT result = BreakConnect();
    if (FAILED(result)) return result;
    m_Connected->Release();
    m_Connected = nullptr;
    return S_OK;
}

STDMETHODIMP CBasePin::ConnectedTo(IPin** pin) {
    if (!pin) return E_POINTER;
    CAutoLock lock(m_pLock);
    *pin = m_Connected;
    if (!m_Connected) return VFW_E_NOT_CONNECTED;
    m_Connected->AddRef();
    return S_OK;
}

STDMETHODIMP CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* type) {
    if (!type) return E_POINTER;
    CAutoLock lock(m_pLock);
    if (!m_Connected) {
        memset(type, 0, sizeof(*type));
        return VFW_E_NOT_CONNECTED;
    }
    // The caller gets its own copy, including the format block, and has to free that block.
    return CopyMediaType(type, &m_mt);
}

STDMETHODIMP CBasePin::QueryPinInfo(PIN_INFO* info) {
    if (!info) return E_POINTER;
    info->pFilter = m_pFilter;
    // The reference belongs to the caller, who releases info->pFilter.
    m_pFilter->AddRef();
    info->achName[0] = L'\0';
    if (m_pName) lstrcpynW(info->achName, m_pName, MAX_PIN_NAME);
    info->dir = m_dir;
    return S_OK;
}

STDMETHODIMP CBasePin::QueryDirection(PIN_DIRECTION* direction) {
    if (!direction) return E_POINTER;
    *direction = m_dir;
    return S_OK;
}

STDMETHODIMP CBasePin::QueryId(LPWSTR* id) {
    if (!id) return E_POINTER;
    // The extra character is the terminator: a three-letter name takes (3 + 1) * 2 = 8 bytes, and
    // a null name yields an empty string of 2 bytes. The caller frees the block with
    // CoTaskMemFree.
    size_t bytes = ((m_pName ? wcslen(m_pName) : 0) + 1) * sizeof(WCHAR);
    *id = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (!*id) return E_OUTOFMEMORY;
    memcpy(*id, m_pName ? m_pName : L"", bytes);
    return S_OK;
}

STDMETHODIMP CBasePin::QueryAccept(const AM_MEDIA_TYPE* type) {
    if (!type) return E_POINTER;
    CMediaType proposal(*type);
    HRESULT result = CheckMediaType(&proposal);
    // A refused type is an ordinary answer here, not an error, so failures become S_FALSE.
    return FAILED(result) ? S_FALSE : result;
}

STDMETHODIMP CBasePin::EnumMediaTypes(IEnumMediaTypes** types) {
    if (!types) return E_POINTER;
    *types = new (std::nothrow) CEnumMediaTypes(this, nullptr);
    return *types ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CBasePin::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }

STDMETHODIMP CBasePin::EndOfStream() { return S_OK; }

STDMETHODIMP CBasePin::BeginFlush() { return S_OK; }

STDMETHODIMP CBasePin::EndFlush() { return S_OK; }

STDMETHODIMP CBasePin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    m_tStart = start;
    m_tStop = stop;
    m_dRate = rate;
    return S_OK;
}

STDMETHODIMP CBasePin::Notify(IBaseFilter*, Quality) { return E_NOTIMPL; }

STDMETHODIMP CBasePin::SetSink(IQualityControl* sink) {
    CAutoLock lock(m_pLock);
    // Kept uncounted: the sink is normally the filter downstream, which holds us.
    m_pQSink = sink;
    return S_OK;
}

HRESULT CBasePin::SetMediaType(const CMediaType* type) { return m_mt.Set(*type); }

HRESULT CBasePin::CheckConnect(IPin* pin) {
    PIN_DIRECTION direction;
    HRESULT result = pin->QueryDirection(&direction);
    if (FAILED(result)) return result;
    return direction == m_dir ? VFW_E_INVALID_DIRECTION : S_OK;
}

HRESULT CBasePin::BreakConnect() { return S_OK; }

HRESULT CBasePin::CompleteConnect(IPin*) { return S_OK; }

// The base offers no preferred types; a pin that has some overrides this.
HRESULT CBasePin::GetMediaType(int, CMediaType*) { return E_UNEXPECTED; }

LONG CBasePin::GetMediaTypeVersion() { return m_TypeVersion; }

// Atomic because no lock is taken here, so two simultaneous changes both count.
void CBasePin::IncrementTypeVersion() { InterlockedIncrement(&m_TypeVersion); }

HRESULT CBasePin::Active() { return S_OK; }

HRESULT CBasePin::Inactive() { return S_OK; }

HRESULT CBasePin::Run(REFERENCE_TIME) { return S_OK; }

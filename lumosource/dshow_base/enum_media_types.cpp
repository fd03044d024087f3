/*
 * Walks a pin's media types by position, asking the pin for each one when it is needed instead of
 * holding a list. The pin's version number is recorded at creation, and Next, Skip and Clone
 * refuse to run once it differs; Reset takes the current number and starts again from position
 * zero. The types handed out are separate CoTaskMem copies that the caller owns.
 */
#include "enum_media_types.h"

#include <new>

#include "base_pin.h"

CEnumMediaTypes::CEnumMediaTypes(CBasePin* pin, const CEnumMediaTypes* from)
    : m_pPin(pin),
      m_Position(from ? from->m_Position : 0),
      m_Version(from ? from->m_Version : pin->GetMediaTypeVersion()) {
    m_pPin->AddRef();
}

CEnumMediaTypes::~CEnumMediaTypes() { m_pPin->Release(); }

STDMETHODIMP CEnumMediaTypes::QueryInterface(REFIID iid, void** object) {
    if (!object) return E_POINTER;
    if (iid == IID_IEnumMediaTypes || iid == IID_IUnknown) {
        *object = static_cast<IEnumMediaTypes*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CEnumMediaTypes::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_cRef)); }

STDMETHODIMP_(ULONG) CEnumMediaTypes::Release() {
    LONG count = InterlockedDecrement(&m_cRef);
    if (count == 0) delete this;
    return static_cast<ULONG>(count);
}

bool CEnumMediaTypes::OutOfSync() const { return m_Version != m_pPin->GetMediaTypeVersion(); }

STDMETHODIMP CEnumMediaTypes::Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) {
    if (!types) return E_POINTER;
    if (!fetched && count != 1) return E_INVALIDARG;
    if (OutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
    ULONG done = 0;
    while (done < count) {
        CMediaType type;
        if (m_pPin->GetMediaType(m_Position, &type) != S_OK) break;
        types[done] = CreateMediaType(&type);
        // Running out of memory ends the batch before m_Position moves, so a later call retries
        // the same type.
        if (!types[done]) break;
        ++m_Position;
        ++done;
    }
    if (fetched) *fetched = done;
    // With three types, Next(5) from position 0 stores three, sets fetched to 3 and returns
    // S_FALSE.
    return done == count ? S_OK : S_FALSE;
}

STDMETHODIMP CEnumMediaTypes::Skip(ULONG count) {
    if (OutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
    for (; count > 0; --count) {
        CMediaType type;
        // Types already stepped over stay skipped: with three types, Skip(5) from position 0
        // returns S_FALSE and leaves the position at 3.
        if (m_pPin->GetMediaType(m_Position, &type) != S_OK) return S_FALSE;
        ++m_Position;
    }
    return S_OK;
}

STDMETHODIMP CEnumMediaTypes::Reset() {
    m_Version = m_pPin->GetMediaTypeVersion();
    m_Position = 0;
    return S_OK;
}

STDMETHODIMP CEnumMediaTypes::Clone(IEnumMediaTypes** clone) {
    if (!clone) return E_POINTER;
    if (OutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
    *clone = new (std::nothrow) CEnumMediaTypes(m_pPin, this);
    return *clone ? S_OK : E_OUTOFMEMORY;
}

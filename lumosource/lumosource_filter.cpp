/*
 * Builds the filter with its single output pin and helper objects, and answers each interface
 * query with the part that implements it. The camera profile has to exist before the pin, and the
 * pin before its forwarder. The filter owns these parts until its destructor and lends the pin
 * m_StateLock as its lock. Frame rates are read from the pin's capability rows.
 */
#include "lumosource_filter.h"

#include <new>

#include "camera_control.h"
#include "camera_profile.h"
#include "lumosource_ids.h"
#include "lumosource_pin.h"
#include "pin_forwarder.h"
#include "video_proc_amp.h"

CUnknown* WINAPI LumoSource::CreateInstance(LPUNKNOWN outer, HRESULT* result) {
    HRESULT created = S_OK;
    auto* filter = new (std::nothrow) LumoSource(outer, &created);
    if (!filter) created = E_OUTOFMEMORY;
    // The constructor reports failure only through created, so a half-built filter can arrive
    // here; it is deleted outright, since nobody else holds its initial reference.
    if (filter && FAILED(created)) {
        delete filter;
        filter = nullptr;
    }
    if (result) *result = created;
    return filter;
}

LumoSource::LumoSource(LPUNKNOWN outer, HRESULT* result)
    : CBaseFilter(LUMOSOURCE_FILTER_NAME, outer, &m_StateLock, CLSID_LumoSource) {
    // The pin's constructor builds its first media type from this profile, so this comes first.
    if (!createCameraProfile()) {
        *result = E_OUTOFMEMORY;
        return;
    }
    m_pPin = new (std::nothrow) LumoSourcePin(result, this, &m_StateLock);
    if (!m_pPin) {
        *result = E_OUTOFMEMORY;
        return;
    }
    m_pCamCtrl = new (std::nothrow) LumoSourceCamCtrl(this);
    m_pVideoProcAmp = new (std::nothrow) LumoSourceVideoProcAmp(this);
    m_pPinForwarder = new (std::nothrow) LumoSourcePinForwarder(this, m_pPin);
    if (!m_pCamCtrl || !m_pVideoProcAmp || !m_pPinForwarder) *result = E_OUTOFMEMORY;
}

LumoSource::~LumoSource() {
    // Ends a streaming thread that is still running. Parts an early return in the constructor left
    // out are null, which delete accepts.
    delete m_pPin;
    delete m_pCamCtrl;
    delete m_pVideoProcAmp;
    delete m_pPinForwarder;
}

STDMETHODIMP LumoSource::NonDelegatingQueryInterface(REFIID iid, void** object) {
    if (!object) return E_POINTER;
    if (iid == IID_IAMFilterMiscFlags) return GetInterface(static_cast<IAMFilterMiscFlags*>(this), object);
    if (iid == IID_IAMVideoControl) return GetInterface(static_cast<IAMVideoControl*>(this), object);
    if (iid == IID_ISpecifyPropertyPages) return GetInterface(static_cast<ISpecifyPropertyPages*>(this), object);
    if (iid == CLSID_LumoSource) {
        // The object itself, for the property pages; counted on the filter.
        *object = this;
        // The delegating AddRef, so the reference lands on the outer object when there is one.
        AddRef();
        return S_OK;
    }
    // The pin's, through an object of the filter's identity.
    if (iid == IID_IKsPropertySet) return GetInterface(static_cast<IKsPropertySet*>(m_pPinForwarder), object);
    if (iid == IID_IAMStreamConfig) return GetInterface(static_cast<IAMStreamConfig*>(m_pPinForwarder), object);
    if (iid == IID_IAMCameraControl) return GetInterface(static_cast<IAMCameraControl*>(m_pCamCtrl), object);
    if (iid == IID_IAMVideoProcAmp) return GetInterface(static_cast<IAMVideoProcAmp*>(m_pVideoProcAmp), object);
    return CBaseFilter::NonDelegatingQueryInterface(iid, object);
}

STDMETHODIMP LumoSource::Pause() {
    CAutoLock lock(&m_StateLock);
    // Tested before the base call changes m_State. The pin drops its run clock here; later frames
    // carry no time if the graph has a clock, otherwise they continue at nominal intervals.
    if (m_State == State_Running && m_pPin) m_pPin->Paused();
    return CBaseFilter::Pause();
}

int LumoSource::GetPinCount() {
    CAutoLock lock(&m_StateLock);
    return 1;
}

CBasePin* LumoSource::GetPin(int index) {
    CAutoLock lock(&m_StateLock);
    // The pointer is lent: no reference is added.
    return index == 0 ? m_pPin : nullptr;
}

STDMETHODIMP_(ULONG) LumoSource::GetMiscFlags() { return AM_FILTER_MISC_FLAGS_IS_SOURCE; }

STDMETHODIMP LumoSource::GetCaps(IPin*, LONG*) { return E_NOTIMPL; }

STDMETHODIMP LumoSource::SetMode(IPin*, LONG) { return E_NOTIMPL; }

STDMETHODIMP LumoSource::GetMode(IPin*, LONG*) { return E_NOTIMPL; }

STDMETHODIMP LumoSource::GetCurrentActualFrameRate(IPin*, LONGLONG*) { return E_NOTIMPL; }

STDMETHODIMP LumoSource::GetMaxAvailableFrameRate(IPin*, LONG, SIZE, LONGLONG*) { return E_NOTIMPL; }

STDMETHODIMP LumoSource::GetFrameRateList(IPin*, LONG index, SIZE, LONG* listSize, LONGLONG** frameRates) {
    if (!listSize || !frameRates) return E_POINTER;
    int count = 0;
    int size = 0;
    m_pPin->GetNumberOfCapabilities(&count, &size);
    // The pin would answer an out-of-range index with row 0, so it is refused here.
    if (index < 0 || index >= count) return E_INVALIDARG;
    AM_MEDIA_TYPE* type = nullptr;
    VIDEO_STREAM_CONFIG_CAPS caps = {};
    HRESULT result = m_pPin->GetStreamCaps(index, &type, reinterpret_cast<BYTE*>(&caps));
    if (FAILED(result)) return result;
    // Copied out before DeleteMediaType frees the format block. The value is a frame duration in
    // 100 ns units: a row of 30 frames per second gives 10000000 / 30 = 333333.
    REFERENCE_TIME interval = reinterpret_cast<const VIDEOINFOHEADER*>(type->pbFormat)->AvgTimePerFrame;
    DeleteMediaType(type);
    auto* rates = static_cast<LONGLONG*>(CoTaskMemAlloc(sizeof(LONGLONG)));
    if (!rates) return E_OUTOFMEMORY;
    // A row has one rate, so the list has one entry; the caller frees it with CoTaskMemFree.
    rates[0] = interval;
    *listSize = 1;
    *frameRates = rates;
    return S_OK;
}

STDMETHODIMP LumoSource::GetPages(CAUUID* pages) {
    if (!pages) return E_POINTER;
    // With or without a camera: General, then About.
    pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(2 * sizeof(GUID)));
    // On failure the caller sees an empty list, with a null pointer and a zero count.
    if (!pages->pElems) {
        pages->cElems = 0;
        return E_OUTOFMEMORY;
    }
    pages->cElems = 2;
    pages->pElems[0] = CLSID_LumoSourceGeneralPage;
    pages->pElems[1] = CLSID_LumoSourceAboutPage;
    return S_OK;
}

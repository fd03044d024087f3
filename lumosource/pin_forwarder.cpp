/*
 * Relays the format and property-set calls made on the filter to the pin and returns the pin's
 * results as they come. Only the interface query is decided here.
 */
#include "pin_forwarder.h"

#include "lumosource_pin.h"

// The pin pointer is kept as given, without a reference taken, so the pin must outlive every call
// made through this object.
LumoSourcePinForwarder::LumoSourcePinForwarder(LumoSource* filter, LumoSourcePin* pin)
    : FilterCountedObject(L"LumoSourcePinForwarder", filter), m_pPin(pin) {}

// Each cast selects the base whose vtable the caller asked for; GetInterface then adds the
// caller's reference. Other identifiers go on to QueryFilter.
STDMETHODIMP LumoSourcePinForwarder::NonDelegatingQueryInterface(REFIID iid, void** object) {
    if (!object) return E_POINTER;
    if (iid == IID_IAMStreamConfig) return GetInterface(static_cast<IAMStreamConfig*>(this), object);
    if (iid == IID_IKsPropertySet) return GetInterface(static_cast<IKsPropertySet*>(this), object);
    return QueryFilter(iid, object);
}

// Arguments go on unchecked in this and the methods below, so judging null pointers or indexes is
// left to the pin.
STDMETHODIMP LumoSourcePinForwarder::SetFormat(AM_MEDIA_TYPE* type) { return m_pPin->SetFormat(type); }

STDMETHODIMP LumoSourcePinForwarder::GetFormat(AM_MEDIA_TYPE** type) { return m_pPin->GetFormat(type); }

STDMETHODIMP LumoSourcePinForwarder::GetNumberOfCapabilities(int* count, int* size) {
    return m_pPin->GetNumberOfCapabilities(count, size);
}

STDMETHODIMP LumoSourcePinForwarder::GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) {
    return m_pPin->GetStreamCaps(index, type, caps);
}

STDMETHODIMP LumoSourcePinForwarder::Set(REFGUID set, DWORD id, LPVOID instanceData, DWORD instanceSize, LPVOID data,
                                         DWORD dataSize) {
    return m_pPin->Set(set, id, instanceData, instanceSize, data, dataSize);
}

STDMETHODIMP LumoSourcePinForwarder::Get(REFGUID set, DWORD id, LPVOID instanceData, DWORD instanceSize, LPVOID data,
                                         DWORD dataSize, DWORD* returnedSize) {
    return m_pPin->Get(set, id, instanceData, instanceSize, data, dataSize, returnedSize);
}

STDMETHODIMP LumoSourcePinForwarder::QuerySupported(REFGUID set, DWORD id, DWORD* support) {
    return m_pPin->QuerySupported(set, id, support);
}

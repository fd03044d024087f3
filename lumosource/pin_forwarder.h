// LumoSourcePinForwarder: the pin's IAMStreamConfig and IKsPropertySet as the filter hands them
// out. The pin answers both itself, as a part of the pin; the filter's answer must be a part of
// the filter (QueryInterface through it leads to the filter's interfaces, IUnknown included), so
// the filter gives this object, which passes every call on to the pin.
#pragma once

#include <dshow.h>
#include <windows.h>

#include "filter_counted_object.h"

class LumoSourcePin;

class LumoSourcePinForwarder : public FilterCountedObject, public IAMStreamConfig, public IKsPropertySet {
public:
    LumoSourcePinForwarder(LumoSource* filter, LumoSourcePin* pin);

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID iid, void** object) override;

    // IAMStreamConfig
    STDMETHODIMP SetFormat(AM_MEDIA_TYPE* type) override;
    STDMETHODIMP GetFormat(AM_MEDIA_TYPE** type) override;
    STDMETHODIMP GetNumberOfCapabilities(int* count, int* size) override;
    STDMETHODIMP GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) override;
    // IKsPropertySet
    STDMETHODIMP Set(REFGUID set, DWORD id, LPVOID instanceData, DWORD instanceSize, LPVOID data,
                     DWORD dataSize) override;
    STDMETHODIMP Get(REFGUID set, DWORD id, LPVOID instanceData, DWORD instanceSize, LPVOID data, DWORD dataSize,
                     DWORD* returnedSize) override;
    STDMETHODIMP QuerySupported(REFGUID set, DWORD id, DWORD* support) override;

private:
    LumoSourcePin* m_pPin;
};

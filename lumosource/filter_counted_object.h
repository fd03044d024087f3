// FilterCountedObject: a COM object that lives inside the filter and has no reference count of
// its own: AddRef and Release go to the filter, so the object lasts exactly as long as the filter.
// It is a part of the filter's COM identity: any interface but its own is the filter's answer
// (IUnknown included), so a host that queries back from it reaches the filter.
#pragma once

#include <windows.h>

#include "dshow_base/unknown.h"

class LumoSource;

class FilterCountedObject : public CUnknown {
public:
    FilterCountedObject(LPCWSTR objectName, LumoSource* filter);

    STDMETHODIMP_(ULONG) NonDelegatingAddRef() override;
    STDMETHODIMP_(ULONG) NonDelegatingRelease() override;

protected:
    // The filter's answer, for every interface the object does not implement itself.
    HRESULT QueryFilter(REFIID iid, void** object);

    LumoSource* m_pFilter;
};

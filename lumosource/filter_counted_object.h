// FilterCountedObject: a COM object that lives inside the filter and has no reference count of
// its own: AddRef and Release go to the filter, so the object lasts exactly as long as the filter.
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
    LumoSource* m_pFilter;
};

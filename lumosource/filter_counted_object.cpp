/*
 * Passes counting and leftover queries to the filter through IBaseFilter, whose IUnknown methods
 * go to the filter's owner, so when the filter is aggregated the outer object does the counting.
 */
#include "filter_counted_object.h"

#include "lumosource_filter.h"

FilterCountedObject::FilterCountedObject(LPCWSTR objectName, LumoSource* filter)
    : CUnknown(objectName, nullptr), m_pFilter(filter) {}

STDMETHODIMP_(ULONG) FilterCountedObject::NonDelegatingAddRef() {
    return static_cast<IBaseFilter*>(m_pFilter)->AddRef();
}

STDMETHODIMP_(ULONG) FilterCountedObject::NonDelegatingRelease() {
    return static_cast<IBaseFilter*>(m_pFilter)->Release();
}

HRESULT FilterCountedObject::QueryFilter(REFIID iid, void** object) {
    return static_cast<IBaseFilter*>(m_pFilter)->QueryInterface(iid, object);
}

// IEnumPins over a filter's pins; holds a reference on the filter.
#pragma once

#include <dshow.h>
#include <windows.h>

class CBaseFilter;

class CEnumPins : public IEnumPins {
public:
    // A clone passes its original as from and so resumes at the same pin under the same version.
    CEnumPins(CBaseFilter* filter, const CEnumPins* from);
    virtual ~CEnumPins();
    CEnumPins(const CEnumPins&) = delete;
    CEnumPins& operator=(const CEnumPins&) = delete;

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP Next(ULONG count, IPin** pins, ULONG* fetched) override;
    STDMETHODIMP Skip(ULONG count) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumPins** clone) override;

private:
    bool OutOfSync() const;

    // The creator holds the first reference; Release deletes the object when the count reaches
    // zero.
    volatile LONG m_cRef = 1;
    CBaseFilter* m_pFilter;
    // Index of the next pin to hand out; it equals the pin count once the walk is finished.
    int m_Position = 0;
    LONG m_Version;
};

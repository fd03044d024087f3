// IEnumMediaTypes over a pin's GetMediaType positions; holds a reference on the pin.
#pragma once

#include <dshow.h>
#include <windows.h>

class CBasePin;

class CEnumMediaTypes : public IEnumMediaTypes {
public:
    // With from null the walk starts at position 0 under the pin's current version; otherwise both
    // values are copied from it.
    CEnumMediaTypes(CBasePin* pin, const CEnumMediaTypes* from);
    virtual ~CEnumMediaTypes();
    CEnumMediaTypes(const CEnumMediaTypes&) = delete;
    CEnumMediaTypes& operator=(const CEnumMediaTypes&) = delete;

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) override;
    STDMETHODIMP Skip(ULONG count) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumMediaTypes** clone) override;

private:
    bool OutOfSync() const;

    // Starts at one for the creator, so Clone can hand out its new object without an AddRef.
    volatile LONG m_cRef = 1;
    CBasePin* m_pPin;
    int m_Position = 0;
    // The pin version that m_Position belongs to; after construction only Reset changes it.
    LONG m_Version;
};

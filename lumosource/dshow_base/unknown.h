// Reference counting for the module's COM objects: a non-delegating IUnknown that may be
// aggregated, and the count of live objects that DllCanUnloadNow consults.
#pragma once

#include <unknwn.h>
#include <windows.h>

// The inner IUnknown of an aggregatable object: same slots as IUnknown, so a pointer to it can
// stand in for the object's own IUnknown when nobody aggregates it.
struct INonDelegatingUnknown {
    virtual STDMETHODIMP NonDelegatingQueryInterface(REFIID iid, void** object) = 0;
    virtual STDMETHODIMP_(ULONG) NonDelegatingAddRef() = 0;
    virtual STDMETHODIMP_(ULONG) NonDelegatingRelease() = 0;
    virtual ~INonDelegatingUnknown() = default;
};

// Counts every live object of the module (filters, pins, pages, class objects).
class CBaseObject {
public:
    explicit CBaseObject(LPCWSTR objectName);
    CBaseObject(const CBaseObject&) = delete;
    CBaseObject& operator=(const CBaseObject&) = delete;
    virtual ~CBaseObject();
    static LONG ObjectsActive();

private:
    LPCWSTR m_pName;
    static volatile LONG m_cObjects;
};

// Non-delegating IUnknown with the reference count; the interfaces' own IUnknown methods go to
// the owner, which is the aggregating object or this object's non-delegating IUnknown.
class CUnknown : public INonDelegatingUnknown, public CBaseObject {
public:
    CUnknown(LPCWSTR objectName, LPUNKNOWN outer);
    STDMETHODIMP NonDelegatingQueryInterface(REFIID iid, void** object) override;
    STDMETHODIMP_(ULONG) NonDelegatingAddRef() override;
    STDMETHODIMP_(ULONG) NonDelegatingRelease() override;
    LPUNKNOWN GetOwner() const { return m_pUnknown; }

protected:
    volatile LONG m_cRef = 1;

private:
    LPUNKNOWN const m_pUnknown;
};

// Hands out an interface pointer with one reference added.
HRESULT GetInterface(LPUNKNOWN unknown, void** object);

// The IUnknown methods of every interface a CUnknown-derived class implements.
#define DECLARE_IUNKNOWN                                                    \
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override {       \
        return GetOwner()->QueryInterface(iid, object);                     \
    }                                                                       \
    STDMETHODIMP_(ULONG) AddRef() override { return GetOwner()->AddRef(); } \
    STDMETHODIMP_(ULONG) Release() override { return GetOwner()->Release(); }

// The module's instance handle (of the DLL or program this layer is linked into).
HINSTANCE ModuleInstance();

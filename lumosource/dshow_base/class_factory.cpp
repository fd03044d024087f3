/*
 * Answers a request for a class object by scanning the template table and wrapping the matching
 * entry in a new factory, which then builds objects through that entry's creation function.
 * Factories derive from CBaseObject, so one held by a client counts as a live object, like any
 * CUnknown. CanUnloadNow combines that count with the lock count that the factories share.
 */
#include "class_factory.h"

#include <new>

volatile LONG CClassFactory::m_cLocked = 0;

CClassFactory::CClassFactory(const CFactoryTemplate* entry) : CBaseObject(L"Class factory"), m_pTemplate(entry) {}

STDMETHODIMP CClassFactory::QueryInterface(REFIID iid, void** object) {
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
        *object = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CClassFactory::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_cRef)); }

STDMETHODIMP_(ULONG) CClassFactory::Release() {
    LONG count = InterlockedDecrement(&m_cRef);
    if (count == 0) delete this;
    return static_cast<ULONG>(count);
}

STDMETHODIMP CClassFactory::CreateInstance(LPUNKNOWN outer, REFIID iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    // An aggregating object can only ask for the inner IUnknown.
    if (outer && iid != IID_IUnknown) return E_NOINTERFACE;
    HRESULT result = S_OK;
    CUnknown* created = m_pTemplate->CreateInstance(outer, &result);
    if (!created) return FAILED(result) ? result : E_OUTOFMEMORY;
    if (FAILED(result)) {
        // A creation function may return an object together with a failure code; the caller gets
        // no pointer to release, so it is destroyed here.
        delete created;
        return result;
    }
    // The new object starts with one reference; the answer adds one, and the first is dropped.
    result = created->NonDelegatingQueryInterface(iid, object);
    // If the query failed, no reference was added and this release destroys the object.
    created->NonDelegatingRelease();
    return result;
}

STDMETHODIMP CClassFactory::LockServer(BOOL lock) {
    if (lock) {
        InterlockedIncrement(&m_cLocked);
    } else {
        InterlockedDecrement(&m_cLocked);
    }
    return S_OK;
}

HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (iid != IID_IUnknown && iid != IID_IClassFactory) return E_NOINTERFACE;
    for (int i = 0; i < g_cTemplates; ++i) {
        if (!g_Templates[i].IsClassID(clsid)) continue;
        auto* factory = new (std::nothrow) CClassFactory(&g_Templates[i]);
        if (!factory) return E_OUTOFMEMORY;
        // The factory's count starts at zero and this query brings it to one. The interface test
        // above has already ruled out a refusal, which would leave the factory with no owner.
        return factory->QueryInterface(iid, object);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT CanUnloadNow() { return CClassFactory::IsLocked() || CBaseObject::ObjectsActive() > 0 ? S_FALSE : S_OK; }

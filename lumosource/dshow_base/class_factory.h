// The class objects of the module, one per entry of the template table the module defines
// (g_Templates, g_cTemplates), and the server's lock count.
#pragma once

#include <unknwn.h>
#include <windows.h>

#include "setup_data.h"
#include "unknown.h"

typedef CUnknown*(WINAPI* LPFNNewCOMObject)(LPUNKNOWN outer, HRESULT* result);
typedef void(WINAPI* LPFNInitRoutine)(BOOL loading, const CLSID* clsid);

class CFactoryTemplate {
public:
    const WCHAR* m_Name;
    const CLSID* m_ClsID;
    LPFNNewCOMObject m_lpfnNew;
    LPFNInitRoutine m_lpfnInit;
    const AMOVIESETUP_FILTER* m_pAMovieSetup_Filter;

    BOOL IsClassID(REFCLSID clsid) const { return IsEqualCLSID(*m_ClsID, clsid); }
    CUnknown* CreateInstance(LPUNKNOWN outer, HRESULT* result) const { return m_lpfnNew(outer, result); }
};

// Defined by the module: its classes, in registration order.
extern const CFactoryTemplate g_Templates[];
extern const int g_cTemplates;

class CClassFactory : public IClassFactory, public CBaseObject {
public:
    explicit CClassFactory(const CFactoryTemplate* entry);

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP CreateInstance(LPUNKNOWN outer, REFIID iid, void** object) override;
    STDMETHODIMP LockServer(BOOL lock) override;

    static BOOL IsLocked() { return m_cLocked > 0; }

private:
    volatile LONG m_cRef = 0;
    const CFactoryTemplate* m_pTemplate;
    static volatile LONG m_cLocked;
};

// The class object of a template's class; CLASS_E_CLASSNOTAVAILABLE for others.
HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** object);
// S_OK when no server lock and no live object remain, else S_FALSE.
HRESULT CanUnloadNow();

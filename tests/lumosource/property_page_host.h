// A host for one property page, as a property frame hosts it: a page site that records status
// changes, and a top-level window the page is activated into.
#pragma once

#include <ocidl.h>
#include <olectl.h>
#include <windows.h>

#include <string>

#include "lumosource_test.h"

class PageSite : public IPropertyPageSite {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP OnStatusChange(DWORD flags) override;
    STDMETHODIMP GetLocaleID(LCID* locale) override;
    STDMETHODIMP GetPageContainer(IUnknown** container) override;
    STDMETHODIMP TranslateAccelerator(MSG* message) override;

    int dirtyReports = 0;  // OnStatusChange calls with PROPPAGESTATUS_DIRTY
};

class PageHost {
public:
    ~PageHost();
    // Creates the page of clsid through the module's class object, gives it the site and object,
    // and activates it into a new visible window of the page's size.
    HRESULT open(REFCLSID clsid, IUnknown* object);
    // Deactivates the page and lets go of its object and site.
    void close();

    IPropertyPage* page() const { return propertyPage.get(); }
    HWND dialog() const;  // the page's dialog inside the host window
    HWND window() const { return host; }
    HWND control(int id) const { return GetDlgItem(dialog(), id); }
    std::wstring title;
    SIZE size = {0, 0};
    PageSite site;

private:
    ComPtr<IPropertyPage> propertyPage;
    HWND host = nullptr;
    bool active = false;
};

// Handles the messages waiting on this thread's windows.
void pumpMessages();
// The text of a window (an edit, a combo box's selection).
std::wstring windowText(HWND window);
// The texts of a drop-down list's items, in list order, and its selection (-1 for none).
std::wstring listItem(HWND list, int index);
int listCount(HWND list);
int listSelection(HWND list);

/*
 * Hosts a dialog template as a COM property page. The frame supplies a site and the object to
 * edit, then Activate creates the dialog and Deactivate destroys it, while subclasses act through
 * the On... hooks. DialogProc finds the page through a pointer stored in the window and forwards
 * messages to OnReceiveMessage. Edits are reported with MarkDirty, and Apply writes them through
 * OnApplyChanges.
 */
#include "base_property_page.h"

#include <string.h>

CBasePropertyPage::CBasePropertyPage(LPCWSTR objectName, LPUNKNOWN outer, int dialogId, int titleId)
    : CUnknown(objectName, outer), m_DialogId(dialogId), m_TitleId(titleId) {}

CBasePropertyPage::~CBasePropertyPage() {
    // Covers a page that is released while still active, without a Deactivate call.
    if (m_hwnd) DestroyWindow(m_hwnd);
    if (m_pPageSite) m_pPageSite->Release();
}

STDMETHODIMP CBasePropertyPage::NonDelegatingQueryInterface(REFIID iid, void** object) {
    if (!object) return E_POINTER;
    if (iid == IID_IPropertyPage) return GetInterface(static_cast<IPropertyPage*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(iid, object);
}

STDMETHODIMP CBasePropertyPage::SetPageSite(IPropertyPageSite* site) {
    if (site) {
        // A site cannot be replaced directly: the frame first passes null, which releases the old
        // one, and clearing twice is refused as well.
        if (m_pPageSite) return E_UNEXPECTED;
        m_pPageSite = site;
        m_pPageSite->AddRef();
    } else {
        if (!m_pPageSite) return E_UNEXPECTED;
        m_pPageSite->Release();
        m_pPageSite = nullptr;
    }
    return S_OK;
}

INT_PTR CALLBACK CBasePropertyPage::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    CBasePropertyPage* page;
    if (message == WM_INITDIALOG) {
        page = reinterpret_cast<CBasePropertyPage*>(lParam);
        // The page pointer arrives with WM_INITDIALOG alone, so it is stored for later messages.
        // DialogSize passes 0: its measuring window has no page, and none of its messages reach a
        // subclass.
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        if (!page) return TRUE;
        page->m_Dlg = window;
    } else {
        page = reinterpret_cast<CBasePropertyPage*>(GetWindowLongPtrW(window, DWLP_USER));
        // Windows sends some messages, such as WM_SETFONT, before WM_INITDIALOG; no pointer is
        // stored yet, and FALSE leaves them to the default handling.
        if (!page) return FALSE;
    }
    return page->OnReceiveMessage(window, message, wParam, lParam);
}

STDMETHODIMP CBasePropertyPage::Activate(HWND parent, LPCRECT rect, BOOL) {
    if (!rect) return E_POINTER;
    if (m_hwnd) return E_UNEXPECTED;
    m_hwnd = CreateDialogParamW(ModuleInstance(), MAKEINTRESOURCEW(m_DialogId), parent, &CBasePropertyPage::DialogProc,
                                reinterpret_cast<LPARAM>(this));
    if (!m_hwnd) return E_OUTOFMEMORY;
    // Runs before the dialog is moved and shown, so a subclass can fill the controls first. While
    // WM_INITDIALOG is handled, inside the create call above, m_Dlg is already set but m_hwnd is
    // not.
    OnActivate();
    Move(rect);
    return Show(SW_SHOWNORMAL);
}

STDMETHODIMP CBasePropertyPage::Deactivate() {
    if (!m_hwnd) return E_UNEXPECTED;
    // The hook comes before DestroyWindow so that a subclass can still read its controls.
    OnDeactivate();
    DestroyWindow(m_hwnd);
    m_hwnd = nullptr;
    m_Dlg = nullptr;
    return S_OK;
}

SIZE CBasePropertyPage::DialogSize() {
    // The dialog's size in pixels, measured on a hidden instance of it.
    SIZE size = {0, 0};
    HWND dialog = CreateDialogParamW(ModuleInstance(), MAKEINTRESOURCEW(m_DialogId), GetDesktopWindow(),
                                     &CBasePropertyPage::DialogProc, 0);
    if (dialog) {
        RECT bounds;
        GetWindowRect(dialog, &bounds);
        size.cx = bounds.right - bounds.left;
        size.cy = bounds.bottom - bounds.top;
        DestroyWindow(dialog);
    }
    return size;
}

STDMETHODIMP CBasePropertyPage::GetPageInfo(PROPPAGEINFO* info) {
    if (!info) return E_POINTER;
    WCHAR title[256] = L"";
    LoadStringW(ModuleInstance(), static_cast<UINT>(m_TitleId), title, 256);
    size_t bytes = (wcslen(title) + 1) * sizeof(WCHAR);
    // Allocated with the COM allocator because the caller frees the title. If the string resource
    // is missing, title stays empty and the copy holds just a terminator.
    auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
    if (!copy) return E_OUTOFMEMORY;
    memcpy(copy, title, bytes);
    info->cb = sizeof(PROPPAGEINFO);
    info->pszTitle = copy;
    info->size = DialogSize();
    info->pszDocString = nullptr;
    info->pszHelpFile = nullptr;
    info->dwHelpContext = 0;
    return S_OK;
}

STDMETHODIMP CBasePropertyPage::SetObjects(ULONG count, LPUNKNOWN* objects) {
    if (count == 1) {
        if (!objects || !*objects) return E_POINTER;
        m_bObjectSet = TRUE;
        return OnConnect(*objects);
    }
    if (count == 0) {
        m_bObjectSet = FALSE;
        return OnDisconnect();
    }
    return E_UNEXPECTED;
}

STDMETHODIMP CBasePropertyPage::Show(UINT command) {
    if (!m_hwnd) return E_UNEXPECTED;
    if (command != SW_SHOW && command != SW_SHOWNORMAL && command != SW_HIDE) return E_INVALIDARG;
    ShowWindow(m_hwnd, static_cast<int>(command));
    InvalidateRect(m_hwnd, nullptr, TRUE);
    return S_OK;
}

STDMETHODIMP CBasePropertyPage::Move(LPCRECT rect) {
    if (!rect) return E_POINTER;
    if (!m_hwnd) return E_UNEXPECTED;
    // MoveWindow takes a width and height, not corners: left 10 and right 310 give a width of 300.
    MoveWindow(m_hwnd, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, TRUE);
    return S_OK;
}

STDMETHODIMP CBasePropertyPage::IsPageDirty() { return m_bDirty ? S_OK : S_FALSE; }

STDMETHODIMP CBasePropertyPage::Apply() {
    if (!m_bObjectSet || !m_pPageSite) return E_UNEXPECTED;
    if (!m_bDirty) return S_OK;
    HRESULT result = OnApplyChanges();
    // A failed apply leaves the page dirty, so the next Apply tries again instead of returning
    // early.
    if (SUCCEEDED(result)) m_bDirty = FALSE;
    return result;
}

STDMETHODIMP CBasePropertyPage::Help(LPCOLESTR) { return E_NOTIMPL; }

STDMETHODIMP CBasePropertyPage::TranslateAccelerator(LPMSG) { return E_NOTIMPL; }

INT_PTR CBasePropertyPage::OnReceiveMessage(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

HRESULT CBasePropertyPage::OnConnect(IUnknown*) { return S_OK; }

HRESULT CBasePropertyPage::OnDisconnect() { return S_OK; }

HRESULT CBasePropertyPage::OnActivate() { return S_OK; }

HRESULT CBasePropertyPage::OnDeactivate() { return S_OK; }

HRESULT CBasePropertyPage::OnApplyChanges() { return S_OK; }

void CBasePropertyPage::MarkDirty() {
    // Set before the site is notified, because the site may call IsPageDirty from within
    // OnStatusChange. Without a site the flag is still kept.
    m_bDirty = TRUE;
    if (m_pPageSite) m_pPageSite->OnStatusChange(PROPPAGESTATUS_DIRTY);
}

/*
 * Plays the frame's part for a single property page. PageHost::open creates the page, attaches
 * site and object, sizes a popup window from the page's own info and activates the page in it;
 * PageHost::close takes this down again. Both finish by draining the thread's message queue, so
 * callers look at settled windows. The site is a member of the host with a fixed reference count,
 * so the page must let go of it before the host is gone.
 */
#include "property_page_host.h"

#include <vector>

namespace {

const wchar_t kHostClass[] = L"LumoSourcePageHost";

void registerHostClass() {
    static bool registered = false;
    if (registered) return;
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    windowClass.lpszClassName = kHostClass;
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    // A failed registration leaves the flag false, so the next open() tries again.
    registered = RegisterClassW(&windowClass) != 0;
}

}  // namespace

// Hands out the pointer without counting a reference: the PageHost that contains the site decides
// its lifetime.
STDMETHODIMP PageSite::QueryInterface(REFIID iid, void** object) {
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IPropertyPageSite) {
        *object = static_cast<IPropertyPageSite*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP PageSite::OnStatusChange(DWORD flags) {
    if (flags & PROPPAGESTATUS_DIRTY) ++dirtyReports;
    return S_OK;
}

STDMETHODIMP PageSite::GetLocaleID(LCID* locale) {
    if (!locale) return E_POINTER;
    *locale = MAKELCID(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), SORT_DEFAULT);
    return S_OK;
}

STDMETHODIMP PageSite::GetPageContainer(IUnknown** container) {
    if (container) *container = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP PageSite::TranslateAccelerator(MSG*) { return S_FALSE; }

// A failing step returns at once and keeps what was made so far; close(), which the destructor
// also runs, clears up such a half-open page. A null object skips SetObjects, so the page opens
// with nothing attached.
HRESULT PageHost::open(REFCLSID clsid, IUnknown* object) {
    HRESULT result = createObject(clsid, IID_IPropertyPage, propertyPage.outVoid());
    if (FAILED(result)) return result;
    if (FAILED(result = propertyPage->SetPageSite(&site))) return result;
    if (object && FAILED(result = propertyPage->SetObjects(1, &object))) return result;
    PROPPAGEINFO info = {};
    if (FAILED(result = propertyPage->GetPageInfo(&info))) return result;
    title = info.pszTitle ? info.pszTitle : L"";
    CoTaskMemFree(info.pszTitle);
    size = info.size;

    registerHostClass();
    RECT frame = {0, 0, size.cx, size.cy};
    // A captionless tool window that is never activated: Wine leaves it to no window manager,
    // so destroying it does not wait for one.
    const DWORD style = WS_POPUP | WS_CLIPCHILDREN;
    // The adjusted left and top can be negative, so the width and height below are taken as
    // differences.
    AdjustWindowRect(&frame, style, FALSE);
    host = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, kHostClass, title.c_str(), style, 0, 0,
                           frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
    if (!host) return HRESULT_FROM_WIN32(GetLastError());
    ShowWindow(host, SW_SHOWNOACTIVATE);
    const RECT pageRect = {0, 0, size.cx, size.cy};
    if (FAILED(result = propertyPage->Activate(host, &pageRect, FALSE))) return result;
    // Set only after Activate succeeds, so close() never deactivates a page that was not
    // activated.
    active = true;
    pumpMessages();
    return S_OK;
}

// A second call returns at once because propertyPage is empty by then. The page is deactivated and
// released before its parent window is destroyed.
void PageHost::close() {
    if (!propertyPage) return;
    if (active) propertyPage->Deactivate();
    active = false;
    propertyPage->SetObjects(0, nullptr);
    propertyPage->SetPageSite(nullptr);
    propertyPage.reset();
    if (host) DestroyWindow(host);
    host = nullptr;
    pumpMessages();
}

PageHost::~PageHost() { close(); }

HWND PageHost::dialog() const { return host ? GetWindow(host, GW_CHILD) : nullptr; }

void pumpMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

std::wstring windowText(HWND window) {
    wchar_t text[256] = L"";
    GetWindowTextW(window, text, 256);
    return text;
}

std::wstring listItem(HWND list, int index) {
    const LRESULT length = SendMessageW(list, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length == CB_ERR) return L"<none>";
    std::vector<wchar_t> text(static_cast<size_t>(length) + 1, L'\0');
    SendMessageW(list, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    return text.data();
}

int listCount(HWND list) { return static_cast<int>(SendMessageW(list, CB_GETCOUNT, 0, 0)); }

int listSelection(HWND list) { return static_cast<int>(SendMessageW(list, CB_GETCURSEL, 0, 0)); }

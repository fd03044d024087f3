// The property page plumbing: page site, objects, dirty flag and Apply, title and size from the
// resources, activation of the dialog into a parent window and its messages.
#include <gtest/gtest.h>

#include <dshow_base/base_property_page.h>

#include <string>
#include <vector>

#include "lumosource_test.h"

namespace {

// Dialogs and strings are separate resource types, so the dialog template and the title can share
// the number 1.
constexpr int kDialog = 1;
constexpr int kTitle = 1;
constexpr int kEdit = 10;

INT_PTR CALLBACK plainDialog(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// The hooks from OnConnect to OnApplyChanges add their names to calls, so a test can compare the
// whole list and see both which hooks the base class ran and in what order.
class TestPage : public CBasePropertyPage {
public:
    TestPage() : CBasePropertyPage(L"test page", nullptr, kDialog, kTitle) {}
    // Marks the page dirty when the edit control reports a change, then still passes the message
    // on, so the base class sees the same messages as without this override.
    INT_PTR OnReceiveMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_COMMAND && LOWORD(wParam) == kEdit && HIWORD(wParam) == EN_CHANGE) MarkDirty();
        return CBasePropertyPage::OnReceiveMessage(window, message, wParam, lParam);
    }
    HRESULT OnConnect(IUnknown* object) override {
        // The object is noted before it is judged, so a refused one leaves its entry in calls too.
        // The pointer kept in connected takes no reference.
        calls.push_back("connect");
        connected = object;
        return object == refusedObject ? E_NOINTERFACE : S_OK;
    }
    HRESULT OnDisconnect() override {
        calls.push_back("disconnect");
        return S_OK;
    }
    HRESULT OnActivate() override {
        // Tells whether the base class had already set both window handles when it ran this hook;
        // a page that fills its controls on activation depends on that order.
        calls.push_back(m_Dlg && m_hwnd == m_Dlg ? "activate with dialog" : "activate");
        return S_OK;
    }
    HRESULT OnDeactivate() override {
        calls.push_back("deactivate");
        return S_OK;
    }
    HRESULT OnApplyChanges() override {
        calls.push_back("apply");
        return S_OK;
    }
    void makeDirty() { MarkDirty(); }
    HWND window() const { return m_hwnd; }
    std::vector<std::string> calls;
    IUnknown* connected = nullptr;
    IUnknown* refusedObject = nullptr;
};

class Site : public IPropertyPageSite {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IUnknown || iid == IID_IPropertyPageSite) {
            *object = this;
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The count is kept for the tests to read and does not govern the object's life: Release
    // deletes nothing, so a Site can be a local variable.
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++references); }
    STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(--references); }
    STDMETHODIMP OnStatusChange(DWORD flags) override {
        changes.push_back(flags);
        return S_OK;
    }
    STDMETHODIMP GetLocaleID(LCID*) override { return E_NOTIMPL; }
    STDMETHODIMP GetPageContainer(IUnknown**) override { return E_NOTIMPL; }
    STDMETHODIMP TranslateAccelerator(MSG*) override { return E_NOTIMPL; }
    // The 1 stands for the test itself, so a page that holds the site brings the count to 2.
    LONG references = 1;
    std::vector<DWORD> changes;
};

class BasePropertyPage : public ::testing::Test {
protected:
    void TearDown() override { page->NonDelegatingRelease(); }
    TestPage* page = new TestPage;
    // The reference gained by the query is given back at once, so callers must not release the
    // pointer. It stays valid until TearDown releases the page.
    IPropertyPage* pageInterface() {
        IPropertyPage* answer = nullptr;
        page->NonDelegatingQueryInterface(IID_IPropertyPage, reinterpret_cast<void**>(&answer));
        answer->Release();
        return answer;
    }
};

TEST_F(BasePropertyPage, SetObjectsConnectsOneObjectAndDisconnectsOnNone) {
    IPropertyPage* p = pageInterface();
    Site object;
    IUnknown* objects[2] = {&object, &object};
    EXPECT_EQ(p->SetObjects(1, objects), S_OK);
    EXPECT_EQ(page->connected, static_cast<IUnknown*>(&object));
    EXPECT_EQ(p->SetObjects(0, nullptr), S_OK);
    // A page takes one object at a time. The count is refused before OnConnect runs, and so is the
    // null array on the next line.
    EXPECT_EQ(p->SetObjects(2, objects), E_UNEXPECTED);
    EXPECT_EQ(p->SetObjects(1, nullptr), E_POINTER);
    page->refusedObject = &object;
    // What OnConnect returns becomes the answer of SetObjects.
    EXPECT_EQ(p->SetObjects(1, objects), E_NOINTERFACE);
    // The second "connect" belongs to the refused object; the calls with two objects and with a
    // null array left no entry.
    EXPECT_EQ(page->calls, (std::vector<std::string>{"connect", "disconnect", "connect"}));
}

TEST_F(BasePropertyPage, DirtyPagesTellTheSiteAndApplyClearsTheFlag) {
    IPropertyPage* p = pageInterface();
    Site site;
    Site object;
    IUnknown* objects[1] = {&object};
    EXPECT_EQ(p->Apply(), E_UNEXPECTED);
    EXPECT_EQ(p->SetPageSite(&site), S_OK);
    EXPECT_EQ(site.references, 2);
    // A site must be taken away with null before another can be set, even if it is the same one.
    EXPECT_EQ(p->SetPageSite(&site), E_UNEXPECTED);
    EXPECT_EQ(p->Apply(), E_UNEXPECTED);  // no object yet
    ASSERT_EQ(p->SetObjects(1, objects), S_OK);
    EXPECT_EQ(p->IsPageDirty(), S_FALSE);
    // Applying a clean page succeeds without reaching OnApplyChanges, which is why calls holds a
    // single "apply" at the end although Apply succeeds twice.
    EXPECT_EQ(p->Apply(), S_OK);
    page->makeDirty();
    EXPECT_EQ(site.changes, (std::vector<DWORD>{PROPPAGESTATUS_DIRTY}));
    EXPECT_EQ(p->IsPageDirty(), S_OK);
    EXPECT_EQ(p->Apply(), S_OK);
    EXPECT_EQ(p->IsPageDirty(), S_FALSE);
    EXPECT_EQ(page->calls, (std::vector<std::string>{"connect", "apply"}));
    EXPECT_EQ(p->SetPageSite(nullptr), S_OK);
    // Taking the site away gives back its reference: from 2 to the 1 it started with.
    EXPECT_EQ(site.references, 1);
    EXPECT_EQ(p->SetPageSite(nullptr), E_UNEXPECTED);
    EXPECT_EQ(p->Help(L""), E_NOTIMPL);
    MSG message = {};
    EXPECT_EQ(p->TranslateAccelerator(&message), E_NOTIMPL);
}

// Pages with their dialogs need a display (the test runs under xvfb-run).
using BasePropertyPageWindow = BasePropertyPage;

TEST_F(BasePropertyPageWindow, InfoHoldsTheTitleAndTheDialogsSize) {
    IPropertyPage* p = pageInterface();
    PROPPAGEINFO info = {};
    ASSERT_EQ(p->GetPageInfo(&info), S_OK);
    EXPECT_EQ(info.cb, sizeof(PROPPAGEINFO));
    EXPECT_STREQ(info.pszTitle, L"Test page");
    // 100 x 40 dialog units at the dialog font's base units.
    HWND dialog = CreateDialogParamW(ModuleInstance(), MAKEINTRESOURCEW(kDialog), GetDesktopWindow(), plainDialog, 0);
    ASSERT_NE(dialog, nullptr);
    RECT units = {0, 0, 100, 40};
    // The conversion depends on the font of the dialog, so the expected pixels are measured on a
    // real dialog instead of being written down as numbers.
    MapDialogRect(dialog, &units);
    DestroyWindow(dialog);
    EXPECT_EQ(info.size.cx, units.right);
    EXPECT_EQ(info.size.cy, units.bottom);
    EXPECT_EQ(info.pszDocString, nullptr);
    EXPECT_EQ(info.pszHelpFile, nullptr);
    // The title was allocated for the caller, who has to free it.
    CoTaskMemFree(info.pszTitle);
    EXPECT_EQ(p->GetPageInfo(nullptr), E_POINTER);
}

TEST_F(BasePropertyPageWindow, ActivationCreatesTheDialogInTheParentAndForwardsItsMessages) {
    IPropertyPage* p = pageInterface();
    Site site;
    ASSERT_EQ(p->SetPageSite(&site), S_OK);
    RECT area = {10, 20, 210, 120};
    // Show, Move and Deactivate need a dialog, which exists between Activate and Deactivate.
    EXPECT_EQ(p->Show(SW_SHOW), E_UNEXPECTED);
    EXPECT_EQ(p->Move(&area), E_UNEXPECTED);
    EXPECT_EQ(p->Deactivate(), E_UNEXPECTED);
    HWND parent = CreateWindowExW(0, L"STATIC", L"frame", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr,
                                  nullptr, nullptr);
    ASSERT_NE(parent, nullptr);
    ASSERT_EQ(p->Activate(parent, &area, FALSE), S_OK);
    HWND dialog = page->window();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(GetParent(dialog), parent);
    RECT placed;
    GetWindowRect(dialog, &placed);
    // GetWindowRect answers in screen coordinates while the area was given relative to the parent.
    // The rectangle is mapped as two points, after which 10 to 210 is a width of 200 and 20 to 120
    // a height of 100.
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&placed), 2);
    EXPECT_EQ(placed.left, 10);
    EXPECT_EQ(placed.top, 20);
    EXPECT_EQ(placed.right - placed.left, 200);
    EXPECT_EQ(placed.bottom - placed.top, 100);
    EXPECT_EQ(p->Show(SW_HIDE), S_OK);
    EXPECT_FALSE(IsWindowVisible(dialog));
    EXPECT_EQ(p->Show(SW_SHOWNORMAL), S_OK);
    EXPECT_EQ(p->Show(SW_MAXIMIZE), E_INVALIDARG);
    EXPECT_EQ(p->Move(nullptr), E_POINTER);

    // Typing into the edit control reaches the page's handler.
    SetDlgItemTextW(dialog, kEdit, L"42");
    // The edit control sends EN_CHANGE while its text is being set, so the flag is up without a
    // message loop.
    EXPECT_EQ(p->IsPageDirty(), S_OK);
    EXPECT_EQ(site.changes, (std::vector<DWORD>{PROPPAGESTATUS_DIRTY}));

    EXPECT_EQ(p->Deactivate(), S_OK);
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_EQ(page->calls, (std::vector<std::string>{"activate with dialog", "deactivate"}));
    DestroyWindow(parent);
    // The site is a local that ends with this body, before TearDown releases the page, so the page
    // must let go of it here.
    p->SetPageSite(nullptr);
}

}  // namespace

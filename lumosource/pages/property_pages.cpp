// The property pages: each shows its dialog resource.
#include "property_pages.h"

#include <new>

#include "../dshow_base/base_property_page.h"
#include "resource.h"

namespace {

class LumoSourcePropPage : public CBasePropertyPage {
public:
    LumoSourcePropPage(LPUNKNOWN outer, int dialogId, int titleId) : CBasePropertyPage(L"", outer, dialogId, titleId) {}
};

class LumoSourcePinPropPage : public CBasePropertyPage {
public:
    explicit LumoSourcePinPropPage(LPUNKNOWN outer)
        : CBasePropertyPage(L"", outer, IDD_FORMAT_PAGE, IDS_FORMAT_TITLE) {}
};

CUnknown* reportCreated(CUnknown* page, HRESULT* result) {
    if (result) *result = page ? S_OK : E_OUTOFMEMORY;
    return page;
}

}  // namespace

CUnknown* WINAPI CreateLumoSourceGeneralPage(LPUNKNOWN outer, HRESULT* result) {
    return reportCreated(new (std::nothrow) LumoSourcePropPage(outer, IDD_GENERAL_PAGE, IDS_GENERAL_TITLE), result);
}

CUnknown* WINAPI CreateLumoSourceAboutPage(LPUNKNOWN outer, HRESULT* result) {
    return reportCreated(new (std::nothrow) LumoSourcePropPage(outer, IDD_ABOUT_PAGE, IDS_ABOUT_TITLE), result);
}

CUnknown* WINAPI CreateLumoSourceLineNoisePage(LPUNKNOWN outer, HRESULT* result) {
    return reportCreated(new (std::nothrow) LumoSourcePropPage(outer, IDD_LINE_NOISE_PAGE, IDS_LINE_NOISE_TITLE),
                         result);
}

CUnknown* WINAPI CreateLumoSourceFormatPage(LPUNKNOWN outer, HRESULT* result) {
    return reportCreated(new (std::nothrow) LumoSourcePinPropPage(outer), result);
}

// The creation functions of the four pages, as the class-factory template table calls them.
#include "property_pages.h"

#include <new>

#include "lumosource_pin_prop_page.h"
#include "lumosource_prop_page.h"
#include "resource.h"

namespace {

// Passes the page through and reports a failed allocation, which the non-throwing new delivers as
// null, as E_OUTOFMEMORY. The result pointer may be null.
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

// Shares its class with the General and About pages; the dialog id passed here is what later tells
// them apart.
CUnknown* WINAPI CreateLumoSourceLineNoisePage(LPUNKNOWN outer, HRESULT* result) {
    return reportCreated(new (std::nothrow) LumoSourcePropPage(outer, IDD_LINE_NOISE_PAGE, IDS_LINE_NOISE_TITLE),
                         result);
}

// The pin page's constructor supplies its own dialog and title ids, so only the outer object is
// passed.
CUnknown* WINAPI CreateLumoSourceFormatPage(LPUNKNOWN outer, HRESULT* result) {
    return reportCreated(new (std::nothrow) LumoSourcePinPropPage(outer), result);
}

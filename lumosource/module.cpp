// The module: its five classes, the class-object exports and registration.
#include <dshow.h>
#include <uuids.h>
#include <windows.h>

#include "dshow_base/class_factory.h"
#include "dshow_base/registration.h"
#include "lumosource_filter.h"
#include "lumosource_ids.h"
#include "pages/property_pages.h"

namespace {

// The filter is registered twice: AMovieDllRegisterServer2 uses this lower merit through
// kFilterSetup, and the video input category gets MERIT_NORMAL.
constexpr DWORD kDefaultCategoryMerit = 0x200000;
constexpr DWORD kVideoInputMerit = MERIT_NORMAL;

// The null subtype stands for any video subtype, since the actual ones depend on the camera's
// rows.
const AMOVIESETUP_MEDIATYPE kOutputTypes[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_NULL}};
// The flags describe one output pin that is not rendered, not optional and not repeatable, in
// keeping with GetPinCount.
const AMOVIESETUP_PIN kOutputPin[] = {
    {const_cast<LPWSTR>(LUMOSOURCE_PIN_NAME), FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, kOutputTypes}};
const AMOVIESETUP_FILTER kFilterSetup = {&CLSID_LumoSource, LUMOSOURCE_FILTER_NAME, kDefaultCategoryMerit, 1,
                                         kOutputPin};

}  // namespace

// The class factory code finds classes through this table and its count, so a class needs a row
// here to be created. Just the filter has setup data; the pages are registered as plain COM
// classes.
const CFactoryTemplate g_Templates[] = {
    {LUMOSOURCE_FILTER_NAME, &CLSID_LumoSource, &LumoSource::CreateInstance, nullptr, &kFilterSetup},
    {L"", &CLSID_LumoSourceGeneralPage, &CreateLumoSourceGeneralPage, nullptr, nullptr},
    {L"", &CLSID_LumoSourceAboutPage, &CreateLumoSourceAboutPage, nullptr, nullptr},
    {L"", &CLSID_LumoSourceLineNoisePage, &CreateLumoSourceLineNoisePage, nullptr, nullptr},
    {L"", &CLSID_LumoSourceFormatPage, &CreateLumoSourceFormatPage, nullptr, nullptr},
};
const int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

namespace {

// A null return means failure, with the reason in result; otherwise the caller must release the
// mapper.
IFilterMapper2* createMapper(HRESULT* result) {
    IFilterMapper2* mapper = nullptr;
    *result = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                               reinterpret_cast<void**>(&mapper));
    return SUCCEEDED(*result) ? mapper : nullptr;
}

}  // namespace

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) { return GetClassObject(clsid, iid, object); }

// S_OK once no object and no lock is left; COM may then unload the module. A module loaded again
// starts afresh: its first filter opens the camera again, with the opening exposure and gain.
STDAPI DllCanUnloadNow() { return CanUnloadNow(); }

STDAPI DllRegisterServer() {
    HRESULT result = AMovieDllRegisterServer2(TRUE);
    if (FAILED(result)) return result;
    // This fails if the thread already runs COM in another mode, but COM is usable then all the
    // same. The call is therefore not fatal, and CoUninitialize balances it only when it
    // succeeded.
    HRESULT initialised = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IFilterMapper2* mapper = createMapper(&result);
    if (mapper) {
        REGFILTER2 filter = {};
        // Version 1 says that the pins are described by AMOVIESETUP_PIN records.
        filter.dwVersion = 1;
        filter.dwMerit = kVideoInputMerit;
        filter.cPins = 1;
        filter.rgPins = kOutputPin;
        result = mapper->RegisterFilter(CLSID_LumoSource, LUMOSOURCE_FILTER_NAME, nullptr,
                                        &CLSID_VideoInputDeviceCategory, LUMOSOURCE_FILTER_NAME, &filter);
        // The mapper has to go before CoUninitialize, which may unload the server behind it.
        mapper->Release();
    }
    if (SUCCEEDED(initialised)) CoUninitialize();
    return result;
}

STDAPI DllUnregisterServer() {
    HRESULT result = AMovieDllRegisterServer2(FALSE);
    if (FAILED(result)) return result;
    HRESULT initialised = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IFilterMapper2* mapper = createMapper(&result);
    if (mapper) {
        // Category and instance name must equal those given to RegisterFilter, or the entry is not
        // found.
        result = mapper->UnregisterFilter(&CLSID_VideoInputDeviceCategory, LUMOSOURCE_FILTER_NAME, CLSID_LumoSource);
        mapper->Release();
    }
    if (SUCCEEDED(initialised)) CoUninitialize();
    return result;
}

/*
 * Writes or removes the registry entries and filter mapper records for the template table.
 * Registering goes through the classes first and then the filters with setup data; unregistering
 * takes the filters first and the classes last. Each step returns an HRESULT that the loops test
 * before going on, so the first failure stops the run, and steps already completed are not rolled
 * back. Entries that are already absent count as success when unregistering.
 */
#include "registration.h"

#include <dshow.h>
#include <string.h>
#include <uuids.h>

#include "class_factory.h"

namespace {

// Win32 error 5, for example, becomes 0x80070005.
HRESULT fromRegistry(LONG error) { return error == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(error); }

bool isNotFound(HRESULT result) {
    return result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) || result == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND) ||
           result == VFW_E_NOT_FOUND;
}

// "CLSID\{...}" of a class identifier.
void classKeyName(REFCLSID clsid, WCHAR (&name)[48]) {
    constexpr WCHAR prefix[] = L"CLSID\\";
    constexpr size_t prefixLength = sizeof(prefix) / sizeof(WCHAR) - 1;
    memcpy(name, prefix, prefixLength * sizeof(WCHAR));
    // The prefix takes 6 characters and the braced identifier 38 plus a terminator, so 45 of the
    // 48 are used.
    StringFromGUID2(clsid, name + prefixLength, 48 - prefixLength);
}

HRESULT setStringValue(HKEY key, LPCWSTR name, LPCWSTR value) {
    // The registry wants the size in bytes with the terminator included: for Both, (4 + 1) * 2 =
    // 10.
    DWORD bytes = static_cast<DWORD>((wcslen(value) + 1) * sizeof(WCHAR));
    return fromRegistry(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), bytes));
}

HRESULT registerClass(const CFactoryTemplate& entry, LPCWSTR modulePath) {
    WCHAR keyName[48];
    classKeyName(*entry.m_ClsID, keyName);
    HKEY classKey = nullptr;
    HRESULT result = fromRegistry(
        RegCreateKeyExW(HKEY_CLASSES_ROOT, keyName, 0, nullptr, 0, KEY_WRITE, nullptr, &classKey, nullptr));
    if (FAILED(result)) return result;
    result = setStringValue(classKey, nullptr, entry.m_Name);
    HKEY serverKey = nullptr;
    if (SUCCEEDED(result)) {
        result = fromRegistry(
            RegCreateKeyExW(classKey, L"InprocServer32", 0, nullptr, 0, KEY_WRITE, nullptr, &serverKey, nullptr));
    }
    if (SUCCEEDED(result)) result = setStringValue(serverKey, nullptr, modulePath);
    if (SUCCEEDED(result)) result = setStringValue(serverKey, L"ThreadingModel", L"Both");
    // The server key is still null if a step before its creation failed, whereas the class key is
    // open on every path that gets here.
    if (serverKey) RegCloseKey(serverKey);
    RegCloseKey(classKey);
    return result;
}

HRESULT unregisterClass(const CFactoryTemplate& entry) {
    WCHAR keyName[48];
    classKeyName(*entry.m_ClsID, keyName);
    HRESULT result = fromRegistry(RegDeleteTreeW(HKEY_CLASSES_ROOT, keyName));
    return isNotFound(result) ? S_OK : result;
}

HRESULT registerWithMapper2(IFilterMapper2* mapper, const AMOVIESETUP_FILTER* setup, BOOL doRegister) {
    // Runs in both directions. When registering, its result is ignored: a missing entry is normal
    // then, and an existing one is removed before the new one is written.
    HRESULT result = mapper->UnregisterFilter(&CLSID_LegacyAmFilterCategory, nullptr, *setup->clsID);
    if (!doRegister) return isNotFound(result) ? S_OK : result;
    REGFILTER2 filter;
    memset(&filter, 0, sizeof(filter));
    // Version 1 selects the union member holding a REGFILTERPINS array, which is the type of
    // lpPin.
    filter.dwVersion = 1;
    filter.dwMerit = setup->dwMerit;
    filter.cPins = setup->nPins;
    filter.rgPins = setup->lpPin;
    return mapper->RegisterFilter(*setup->clsID, setup->strName, nullptr, &CLSID_LegacyAmFilterCategory, nullptr,
                                  &filter);
}

// This interface takes no pin array, so the filter, its pins and their media types are registered
// by separate calls, in that order because the later ones refer to the earlier. Two pins with 1
// and 3 types take 1 + 2 + 4 = 7 calls.
HRESULT registerWithMapper(IFilterMapper* mapper, const AMOVIESETUP_FILTER* setup, BOOL doRegister) {
    HRESULT result = mapper->UnregisterFilter(*setup->clsID);
    if (!doRegister) return isNotFound(result) ? S_OK : result;
    result = mapper->RegisterFilter(*setup->clsID, setup->strName, setup->dwMerit);
    for (UINT p = 0; SUCCEEDED(result) && p < setup->nPins; ++p) {
        const AMOVIESETUP_PIN& pin = setup->lpPin[p];
        // The connecting filter is optional; a null pointer is passed on as CLSID_NULL instead of
        // being dereferenced.
        result =
            mapper->RegisterPin(*setup->clsID, pin.strName, pin.bRendered, pin.bOutput, pin.bZero, pin.bMany,
                                pin.clsConnectsToFilter ? *pin.clsConnectsToFilter : CLSID_NULL, pin.strConnectsToPin);
        for (UINT t = 0; SUCCEEDED(result) && t < pin.nMediaTypes; ++t) {
            result = mapper->RegisterPinType(*setup->clsID, pin.strName, *pin.lpMediaType[t].clsMajorType,
                                             *pin.lpMediaType[t].clsMinorType);
        }
    }
    return result;
}

}  // namespace

// COM must already be initialised on the calling thread.
HRESULT RegisterFilterSetup(const AMOVIESETUP_FILTER* setup, BOOL doRegister) {
    IFilterMapper2* mapper2 = nullptr;
    HRESULT result = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                      reinterpret_cast<void**>(&mapper2));
    // Once this mapper exists its result is final; a failed registration does not fall back to the
    // older interface.
    if (SUCCEEDED(result)) {
        result = registerWithMapper2(mapper2, setup, doRegister);
        mapper2->Release();
        return result;
    }
    IFilterMapper* mapper = nullptr;
    result = CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper,
                              reinterpret_cast<void**>(&mapper));
    if (FAILED(result)) return result;
    result = registerWithMapper(mapper, setup, doRegister);
    mapper->Release();
    return result;
}

HRESULT AMovieDllRegisterServer2(BOOL doRegister) {
    char pathAnsi[MAX_PATH];
    DWORD length = GetModuleFileNameA(ModuleInstance(), pathAnsi, MAX_PATH);
    // A length equal to the buffer size means the path was cut short, so it is rejected before it
    // can reach the registry.
    if (length == 0 || length >= MAX_PATH) return HRESULT_FROM_WIN32(GetLastError());
    WCHAR modulePath[MAX_PATH];
    if (!MultiByteToWideChar(CP_ACP, 0, pathAnsi, -1, modulePath, MAX_PATH)) return HRESULT_FROM_WIN32(GetLastError());

    // This fails if the thread already uses another apartment model, but COM is usable then, so
    // the work goes on. Success, including S_FALSE for a repeated initialisation, must be balanced
    // by CoUninitialize at the end.
    HRESULT initialised = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    HRESULT result = S_OK;
    if (doRegister) {
        for (int i = 0; SUCCEEDED(result) && i < g_cTemplates; ++i) result = registerClass(g_Templates[i], modulePath);
    }
    for (int i = 0; SUCCEEDED(result) && i < g_cTemplates; ++i) {
        if (g_Templates[i].m_pAMovieSetup_Filter)
            result = RegisterFilterSetup(g_Templates[i].m_pAMovieSetup_Filter, doRegister);
    }
    // Because the classes go last, a failure in the mapper leaves their registry keys in place.
    if (!doRegister) {
        for (int i = 0; SUCCEEDED(result) && i < g_cTemplates; ++i) result = unregisterClass(g_Templates[i]);
    }
    if (SUCCEEDED(initialised)) CoUninitialize();
    return result;
}

// Registration in the Wine prefix's registry: the five classes as in-process servers of the
// module, the filter in the default category and as a video input device; registering twice
// changes nothing; unregistering removes it all. Applications then find the device by
// enumeration.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "lumosource_ids.h"
#include "lumosource_test.h"

namespace {

// Expected merits, compared with what meritOf takes out of FilterData. The filter is registered in
// two categories with different merits, so each has its own constant.
constexpr DWORD kDefaultCategoryMerit = 0x200000;
constexpr DWORD kVideoInputMerit = 0x600000;
// Serves as the default value of the filter's class key, as FriendlyName in both categories and as
// the name of the video input instance key, so changing it also moves the key that videoInputKey
// looks up.
const wchar_t* const kFilterName = L"BALOR(Native WDM)";

std::wstring guidText(REFGUID guid) {
    // The braced text of a GUID has 38 characters and a terminating null, 39 in all, so 40 are
    // enough and the result of StringFromGUID2 needs no check.
    wchar_t text[40];
    StringFromGUID2(guid, text, 40);
    return text;
}

// A failure to open for whatever reason counts as absent, not only a missing key.
bool keyExists(const std::wstring& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// A value as text (REG_SZ) or as bytes in hex (REG_BINARY); "<none>" when missing.
std::wstring readValue(const std::wstring& path, const wchar_t* name) {
    BYTE data[4096];
    // In bytes, not characters: the capacity going in, the length of the data coming out. The hex
    // loop depends on the second meaning.
    DWORD size = sizeof(data);
    DWORD type = 0;
    // A null name reads the key's default value. RegGetValueW makes sure that string data ends in
    // a null, which the cast to text below relies on.
    if (RegGetValueW(HKEY_CLASSES_ROOT, path.c_str(), name, RRF_RT_ANY, &type, data, &size) != ERROR_SUCCESS)
        return L"<none>";
    if (type == REG_SZ) return reinterpret_cast<const wchar_t*>(data);
    std::wstring hex;
    // High half first, so the byte 0x3A becomes "3a". Every byte of the value takes part when two
    // registrations are compared.
    for (DWORD i = 0; i < size; ++i) {
        const wchar_t* digits = L"0123456789abcdef";
        hex += digits[data[i] >> 4];
        hex += digits[data[i] & 15];
    }
    return hex;
}

// The merit in a filter-data blob: the second 32-bit word.
DWORD meritOf(const std::wstring& path) {
    // A missing or non-binary value, or one too short to hold a second word, gives 0, which equals
    // neither expected merit and so fails the test.
    BYTE data[4096];
    DWORD size = sizeof(data);
    if (RegGetValueW(HKEY_CLASSES_ROOT, path.c_str(), L"FilterData", RRF_RT_REG_BINARY, nullptr, data, &size) !=
            ERROR_SUCCESS ||
        size < 8)
        return 0;
    DWORD merit;
    memcpy(&merit, data + 4, sizeof(merit));
    return merit;
}

// Pointers rather than copies, because the registration test picks out the filter by comparing
// addresses with &kLumoSource.
const CLSID* const kClasses[] = {&kLumoSource, &kGeneralPage, &kAboutPage, &kLineNoisePage, &kFormatPage};

std::wstring classKey(REFCLSID clsid) { return L"CLSID\\" + guidText(clsid); }
// In this category the instance key is named after the filter's CLSID, while videoInputKey below
// ends in the filter's name. Both are paths under HKEY_CLASSES_ROOT.
std::wstring defaultCategoryKey() {
    return L"CLSID\\" + guidText(CLSID_LegacyAmFilterCategory) + L"\\Instance\\" + guidText(kLumoSource);
}
std::wstring videoInputKey() {
    return L"CLSID\\" + guidText(CLSID_VideoInputDeviceCategory) + L"\\Instance\\" + kFilterName;
}

// Every value the registration writes.
std::map<std::wstring, std::wstring> registrationState() {
    std::map<std::wstring, std::wstring> state;
    for (const CLSID* clsid : kClasses) {
        std::wstring key = classKey(*clsid);
        state[key] = readValue(key, nullptr);
        state[key + L"\\InprocServer32"] = readValue(key + L"\\InprocServer32", nullptr);
        state[key + L"\\InprocServer32:ThreadingModel"] = readValue(key + L"\\InprocServer32", L"ThreadingModel");
    }
    for (const std::wstring& key : {defaultCategoryKey(), videoInputKey()}) {
        for (const wchar_t* name : {L"FriendlyName", L"CLSID", L"FilterData"})
            state[key + L":" + name] = readValue(key, name);
    }
    return state;
}

// The friendly names of a device category, as an application lists them.
std::vector<std::wstring> deviceNames(REFCLSID category, std::vector<ComPtr<IMoniker>>* monikers = nullptr) {
    // When monikers is given, names and monikers grow together, so an index found in one is valid
    // in the other. A failure to reach the enumerator gives an empty list, not a test failure of
    // its own.
    std::vector<std::wstring> names;
    ComPtr<ICreateDevEnum> devices;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                devices.outVoid())))
        return names;
    ComPtr<IEnumMoniker> list;
    // An empty category yields S_FALSE and no enumerator. That is a success code, so a FAILED test
    // would let the loop call through a null pointer.
    if (devices->CreateClassEnumerator(category, list.out(), 0) != S_OK) return names;
    IMoniker* moniker = nullptr;
    while (list->Next(1, &moniker, nullptr) == S_OK) {
        ComPtr<IPropertyBag> bag;
        VARIANT name;
        // VariantClear runs on every pass, even when the bag could not be opened, so the variant
        // has to be valid from the start.
        VariantInit(&name);
        if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.outVoid())) &&
            SUCCEEDED(bag->Read(L"FriendlyName", &name, nullptr)) && name.vt == VT_BSTR) {
            names.emplace_back(name.bstrVal);
        } else {
            // A device without a readable name still takes a place, which keeps the positions in
            // step with monikers.
            names.emplace_back();
        }
        VariantClear(&name);
        // Next hands over a reference with each moniker. It goes into the caller's list if there
        // is one and is released otherwise.
        if (monikers) {
            monikers->emplace_back(moniker);
        } else {
            moniker->Release();
        }
    }
    return names;
}

TEST(Registration, RegistersTheFiveClassesAndTheFilterTwiceOverAndUnregistersThemAll) {
    auto registerServer = lumoSourceEntry<HRESULT(WINAPI*)()>("DllRegisterServer");
    auto unregisterServer = lumoSourceEntry<HRESULT(WINAPI*)()>("DllUnregisterServer");
    ASSERT_NE(registerServer, nullptr);
    ASSERT_NE(unregisterServer, nullptr);
    wchar_t modulePath[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(lumoSourceModule(), modulePath, MAX_PATH), 0u);

    ASSERT_EQ(registerServer(), S_OK);
    // Looked up with operator[] below, which would add an entry for an unknown key and so upset
    // the comparison after the second registration. Use only keys that registrationState fills in.
    std::map<std::wstring, std::wstring> first = registrationState();
    EXPECT_EQ(first[classKey(kLumoSource)], kFilterName);
    for (const CLSID* clsid : kClasses) {
        std::wstring key = classKey(*clsid);
        if (clsid != &kLumoSource) {
            EXPECT_EQ(first[key], L"");
        }
        // File names ignore case on Windows, so the registered path may differ from the module's
        // in case.
        EXPECT_EQ(lstrcmpiW(first[key + L"\\InprocServer32"].c_str(), modulePath), 0)
            << first[key + L"\\InprocServer32"];
        EXPECT_EQ(first[key + L"\\InprocServer32:ThreadingModel"], L"Both");
    }
    EXPECT_EQ(first[defaultCategoryKey() + L":FriendlyName"], kFilterName);
    EXPECT_EQ(first[defaultCategoryKey() + L":CLSID"], guidText(kLumoSource));
    EXPECT_EQ(meritOf(defaultCategoryKey()), kDefaultCategoryMerit);
    EXPECT_EQ(first[videoInputKey() + L":FriendlyName"], kFilterName);
    EXPECT_EQ(first[videoInputKey() + L":CLSID"], guidText(kLumoSource));
    EXPECT_EQ(meritOf(videoInputKey()), kVideoInputMerit);

    ASSERT_EQ(registerServer(), S_OK);
    // Compares all 21 values at once, including the complete FilterData blobs as hex.
    EXPECT_EQ(registrationState(), first);

    ASSERT_EQ(unregisterServer(), S_OK);
    // Looks for the keys themselves, since a key left behind without values would also be a
    // leftover.
    for (const CLSID* clsid : kClasses) EXPECT_FALSE(keyExists(classKey(*clsid)));
    EXPECT_FALSE(keyExists(defaultCategoryKey()));
    EXPECT_FALSE(keyExists(videoInputKey()));
}

TEST(Registration, ApplicationsFindTheDeviceByEnumerationAndCreateIt) {
    auto registerServer = lumoSourceEntry<HRESULT(WINAPI*)()>("DllRegisterServer");
    auto unregisterServer = lumoSourceEntry<HRESULT(WINAPI*)()>("DllUnregisterServer");
    ASSERT_EQ(registerServer(), S_OK);

    std::vector<ComPtr<IMoniker>> monikers;
    std::vector<std::wstring> names = deviceNames(CLSID_VideoInputDeviceCategory, &monikers);
    // The size stands for "not found", which the assertion after the loop relies on before
    // monikers is indexed.
    size_t found = names.size();
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == kFilterName) found = i;
    }
    ASSERT_LT(found, names.size());
    ComPtr<IBaseFilter> filter;
    // Goes from the moniker to a running filter, the way a capture application does. The class ID
    // then proves that the name led to this filter and not to another of the same name.
    ASSERT_EQ(monikers[found]->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.outVoid()), S_OK);
    CLSID clsid;
    ASSERT_EQ(filter->GetClassID(&clsid), S_OK);
    EXPECT_TRUE(IsEqualCLSID(clsid, kLumoSource));
    ComPtr<IPin> pin(outputPin(filter.get()));
    EXPECT_TRUE(pin);
    filter.reset();
    monikers.clear();

    // The registered class is created by COM from the registry, and listed among all filters.
    ComPtr<IBaseFilter> created;
    EXPECT_EQ(CoCreateInstance(kLumoSource, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, created.outVoid()), S_OK);
    created.reset();
    // A separate enumeration, as the filter's entry here is independent of the one under video
    // input devices.
    names = deviceNames(CLSID_LegacyAmFilterCategory);
    EXPECT_NE(std::find(names.begin(), names.end(), kFilterName), names.end());

    ASSERT_EQ(unregisterServer(), S_OK);
    // The earlier list is only a snapshot, so the category has to be enumerated again to see the
    // removal.
    names = deviceNames(CLSID_VideoInputDeviceCategory);
    EXPECT_EQ(std::find(names.begin(), names.end(), kFilterName), names.end());
}

}  // namespace

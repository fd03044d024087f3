// Our DLLs loaded and unloaded many times by a host that has no compiler runtime of its own, as a
// DirectShow host that frees unused libraries does: every cycle must give back what the load took
// (the process has about 1,088 TLS slots), so the process survives and TlsAlloc still succeeds,
// and a module that did its work (a camera opened and a frame read, a filter created through COM)
// leaves no handle, no thread and no memory behind once unloaded. Each DLL carries its own runtime
// and gives back at unload what that runtime took (platform/dll_runtime_win32.cpp).
#include <objbase.h>
#include <strmif.h>
#include <tlhelp32.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr int cycles = 1100;  // more than the TLS slots of a process

// What a cycle may leave on the heap: the runtime's record of this thread in each DLL that used it
// (a few hundred bytes) and what the libraries allocate once per load and never free (Kelvarin.dll
// with the maker libraries it loads: about 3 KB). The runtime's emergency exception buffer, 20 KB
// at every load, must come back.
constexpr std::size_t heapLeftPerCycle = 8 * 1024;

// The toolchain's runtime DLLs. This program links its runtime statically, and no module of ours
// may bring them in: a host that has loaded other builds under these names would hand ours those.
constexpr const wchar_t* runtimeDlls[] = {L"libstdc++-6.dll", L"libgcc_s_dw2-1.dll", L"libwinpthread-1.dll"};

bool runtimeDllLoaded() {
    for (const wchar_t* name : runtimeDlls)
        if (GetModuleHandleW(name)) return true;
    return false;
}

const bool runtimeLoadedAtStart = runtimeDllLoaded();

// The TLS slots still free: taken one by one until none is left, then given back.
int freeTlsSlots() {
    std::vector<DWORD> taken;
    for (DWORD slot = TlsAlloc(); slot != TLS_OUT_OF_INDEXES; slot = TlsAlloc()) taken.push_back(slot);
    for (DWORD slot : taken) TlsFree(slot);
    return static_cast<int>(taken.size());
}

// Bytes in use in the process's heaps (the C runtime's allocations among them).
std::size_t heapInUse() {
    HANDLE heaps[64];
    const DWORD count = GetProcessHeaps(64, heaps);
    std::size_t total = 0;
    for (DWORD i = 0; i < count && i < 64; ++i) {
        if (!HeapLock(heaps[i])) continue;
        PROCESS_HEAP_ENTRY entry{};
        while (HeapWalk(heaps[i], &entry))
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) total += entry.cbData;
        HeapUnlock(heaps[i]);
    }
    return total;
}

// Handle values that name an object (Wine's GetProcessHandleCount answers 0).
DWORD handleCount() {
    DWORD count = 0;
    DWORD flags = 0;
    for (UINT_PTR value = 4; value < 0x20000; value += 4)
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
    return count;
}

DWORD threadCount() {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    DWORD count = 0;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
    CloseHandle(snapshot);
    return count;
}

using ProbeCamera = int(__stdcall*)(const char*);
using CountCameras = int32_t(__stdcall*)();
using CanUnloadNow = HRESULT(__stdcall*)();

// One module, the entry point called in each cycle and its result with the one simulated camera
// of the test's environment (NESTO, a VORNCAM model).
struct ModuleCase {
    const char* name;
    const wchar_t* file;
    const char* entry;
    int (*call)(void*);
    int expected;
};

constexpr ModuleCase moduleCases[] = {
    {"VORNCAM", L"VORNCAM.dll", "checkCamera", [](void* f) { return reinterpret_cast<ProbeCamera>(f)("NESTO-0"); }, 1},
    // Lists the cameras with none open: loads and releases VORNCAM.dll inside each cycle too.
    {"Kelvarin", L"Kelvarin.dll", "_GetNumberOfCameras@0",
     [](void* f) { return static_cast<int>(reinterpret_cast<CountCameras>(f)()); }, 1},
    {"LumoSource", L"LumoSource.ax", "DllCanUnloadNow",
     [](void* f) { return static_cast<int>(reinterpret_cast<CanUnloadNow>(f)()); }, S_OK},
};

// Loads the module, calls its entry point and unloads it; false (with a failure) if any step fails
// or the module stays loaded.
bool loadCallUnload(const ModuleCase& c, int cycle) {
    HMODULE module = LoadLibraryW(c.file);
    EXPECT_NE(module, nullptr) << "cycle " << cycle << ", error " << GetLastError();
    if (!module) return false;
    void* entry = reinterpret_cast<void*>(GetProcAddress(module, c.entry));
    EXPECT_NE(entry, nullptr) << c.entry;
    const int result = entry ? c.call(entry) : -1;
    EXPECT_EQ(result, c.expected) << c.entry << " in cycle " << cycle;
    const bool runtimeBroughtIn = runtimeDllLoaded();
    EXPECT_FALSE(runtimeBroughtIn) << "a runtime DLL came in with " << c.name;
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_EQ(GetModuleHandleW(c.file), nullptr) << "still loaded after cycle " << cycle;
    return entry && result == c.expected && !runtimeBroughtIn && !GetModuleHandleW(c.file);
}

TEST(ModuleCycleHost, StartsWithoutTheRuntimeDlls) { EXPECT_FALSE(runtimeLoadedAtStart); }

class ModuleCycleTest : public ::testing::TestWithParam<ModuleCase> {};

TEST_P(ModuleCycleTest, LoadAndUnloadKeepEveryTlsSlot) {
    const ModuleCase& c = GetParam();
    // The first load may take what stays for the process's lifetime; each later one must not.
    ASSERT_TRUE(loadCallUnload(c, 0));
    const int freeBefore = freeTlsSlots();
    ASSERT_GT(freeBefore, 0);
    const std::size_t heapBefore = heapInUse();
    for (int cycle = 1; cycle <= cycles; ++cycle) ASSERT_TRUE(loadCallUnload(c, cycle));
    EXPECT_EQ(freeTlsSlots(), freeBefore);
    const std::size_t heapAfter = heapInUse();
    EXPECT_LT(heapAfter, heapBefore + cycles * heapLeftPerCycle)
        << "heap grew from " << heapBefore << " to " << heapAfter;
    const DWORD slot = TlsAlloc();
    EXPECT_NE(slot, TLS_OUT_OF_INDEXES);
    if (slot != TLS_OUT_OF_INDEXES) TlsFree(slot);
}

INSTANTIATE_TEST_SUITE_P(OurModules, ModuleCycleTest, ::testing::ValuesIn(moduleCases),
                         [](const ::testing::TestParamInfo<ModuleCase>& param) {
                             return std::string(param.param.name);
                         });

// The work of one cycle: load the module, use it as a host does, unload it. False (with a
// failure) if a step fails or the module stays loaded.
struct WorkCase {
    const char* name;
    const wchar_t* file;
    bool (*cycle)(const wchar_t* file);
    // Heap bytes a cycle may leave: what the runtime's locks take at their first use (20 bytes a
    // lock, two in each DLL of the cycle) and, in Kelvarin.dll, objects its image library makes
    // at load and never frees (about 2 KB alone, up to 4 KB measured after other cycles in the process);
    // the thread records and handles all come back.
    std::size_t heapPerCycle;
};

template <typename Function>
Function entryOf(HMODULE module, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

bool unloaded(const wchar_t* file) {
    const bool gone = GetModuleHandleW(file) == nullptr;
    EXPECT_TRUE(gone) << "still loaded";
    return gone;
}

bool probeVorncam(const wchar_t* file) {
    const HMODULE module = LoadLibraryW(file);
    EXPECT_NE(module, nullptr);
    if (!module) return false;
    const auto probe = entryOf<ProbeCamera>(module, "checkCamera");
    const int found = probe ? probe("NESTO-0") : -1;
    EXPECT_EQ(found, 1);
    FreeLibrary(module);
    return unloaded(file) && found == 1;
}

// Opens the test's camera (NESTO, type 694) and reads one frame.
bool openAndReadFrame(const wchar_t* file) {
    const HMODULE module = LoadLibraryW(file);
    EXPECT_NE(module, nullptr);
    if (!module) return false;
    using Open = int32_t(__stdcall*)();
    using SetResolution = int32_t(__stdcall*)(int32_t, int32_t);
    using BeginLive = void(__stdcall*)();
    using GetFrame = void(__stdcall*)(uint8_t*, int32_t*, int32_t*, int32_t*, int32_t, int32_t, int32_t, int32_t);
    using Status = int32_t(__stdcall*)();
    using MaxLength = int32_t(__stdcall*)();
    const auto open = entryOf<Open>(module, "OpenCamera");
    const auto setResolution = entryOf<SetResolution>(module, "SetResolution");
    const auto beginLive = entryOf<BeginLive>(module, "BeginLive");
    const auto getFrame = entryOf<GetFrame>(module, "_GetFrame@32");
    const auto status = entryOf<Status>(module, "GetLastFrameStatus");
    const auto maxLength = entryOf<MaxLength>(module, "GetMaxFrameLength");
    bool done = open && setResolution && beginLive && getFrame && status && maxLength;
    EXPECT_TRUE(done) << "an entry point is missing";
    if (done) {
        EXPECT_EQ(open(), 694);
        setResolution(640, 480);
        beginLive();
        std::vector<uint8_t> frame(static_cast<size_t>(maxLength()));
        int32_t width = 0, height = 0, depth = 0;
        getFrame(frame.data(), &width, &height, &depth, 0, 0, 0, 0);
        EXPECT_EQ(status(), 0);
        EXPECT_GT(width, 0);
        done = !::testing::Test::HasFailure();
    }
    FreeLibrary(module);
    return unloaded(file) && done;
}

constexpr CLSID kLumoSource = {0x3f1b7c20, 0x9a44, 0x4e0b, {0xb6, 0xd2, 0x71, 0xc5, 0xe0, 0x8a, 0x3d, 0x94}};

// Creates the filter through COM, reads its pin's format (the first filter of a load opens the
// camera) and lets COM free the module.
bool createThroughCom(const wchar_t* file) {
    IBaseFilter* filter = nullptr;
    HRESULT result = CoCreateInstance(kLumoSource, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                      reinterpret_cast<void**>(&filter));
    EXPECT_EQ(result, S_OK);
    if (FAILED(result)) return false;
    IAMStreamConfig* config = nullptr;
    EXPECT_EQ(result = filter->QueryInterface(IID_IAMStreamConfig, reinterpret_cast<void**>(&config)), S_OK);
    if (config) {
        AM_MEDIA_TYPE* type = nullptr;
        EXPECT_EQ(result = config->GetFormat(&type), S_OK);
        if (type) {
            if (type->pbFormat) CoTaskMemFree(type->pbFormat);
            if (type->pUnk) type->pUnk->Release();
            CoTaskMemFree(type);
        }
        config->Release();
    }
    filter->Release();
    // COM may wait for a second call before it frees a module it found unused.
    for (int call = 0; call < 3 && GetModuleHandleW(file); ++call) CoFreeUnusedLibrariesEx(0, 0);
    return unloaded(file) && result == S_OK;
}

constexpr WorkCase workCases[] = {
    {"VORNCAM", L"VORNCAM.dll", probeVorncam, 256},
    {"Kelvarin", L"Kelvarin.dll", openAndReadFrame, 4096},
    {"LumoSource", L"LumoSource.ax", createThroughCom, 4096},
};

constexpr int censusCycles = 200;
// What the process itself may start or open meanwhile (a worker of Wine's thread pool, a handle of
// its own); a handle or thread left per cycle would add 200.
constexpr DWORD handleSlack = 4;
constexpr DWORD threadSlack = 2;

class ModuleWorkCycleTest : public ::testing::TestWithParam<WorkCase> {
protected:
    void SetUp() override {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        if (std::wstring(GetParam().file) == L"LumoSource.ax") {
            ASSERT_EQ(registration("DllRegisterServer"), S_OK);
        }
    }
    void TearDown() override {
        if (std::wstring(GetParam().file) == L"LumoSource.ax") {
            EXPECT_EQ(registration("DllUnregisterServer"), S_OK);
        }
        CoUninitialize();
    }
    static HRESULT registration(const char* entry) {
        const HMODULE module = LoadLibraryW(L"LumoSource.ax");
        if (!module) return HRESULT_FROM_WIN32(GetLastError());
        const auto call = entryOf<HRESULT(WINAPI*)()>(module, entry);
        const HRESULT result = call ? call() : E_FAIL;
        FreeLibrary(module);
        return result;
    }
};

TEST_P(ModuleWorkCycleTest, UnloadedModuleLeavesNoHandleThreadOrMemory) {
    const WorkCase& c = GetParam();
    // The first cycles may take what stays for the process's lifetime (system DLLs the modules
    // load, COM's and the heaps' own structures); each later one must take nothing.
    for (int cycle = 0; cycle < 3; ++cycle) ASSERT_TRUE(c.cycle(c.file)) << "warm-up cycle " << cycle;
    const DWORD handlesBefore = handleCount();
    const DWORD threadsBefore = threadCount();
    const std::size_t heapBefore = heapInUse();
    for (int cycle = 1; cycle <= censusCycles; ++cycle) ASSERT_TRUE(c.cycle(c.file)) << "cycle " << cycle;
    const DWORD handlesAfter = handleCount();
    const DWORD threadsAfter = threadCount();
    const std::size_t heapAfter = heapInUse();
    EXPECT_LE(handlesAfter, handlesBefore + handleSlack) << "handles from " << handlesBefore;
    EXPECT_LE(threadsAfter, threadsBefore + threadSlack) << "threads from " << threadsBefore;
    EXPECT_LE(heapAfter, heapBefore + censusCycles * c.heapPerCycle) << "heap bytes from " << heapBefore;
}

INSTANTIATE_TEST_SUITE_P(OurModules, ModuleWorkCycleTest, ::testing::ValuesIn(workCases),
                         [](const ::testing::TestParamInfo<WorkCase>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace

// Our DLLs loaded and unloaded many times by a host that has no compiler runtime of its own, as a
// DirectShow host that frees unused libraries does: every cycle must give back what the load took
// (the process has about 1,088 TLS slots), so the process survives and TlsAlloc still succeeds.
// Each DLL carries its own runtime and gives back at unload what that runtime took
// (platform/dll_runtime_win32.cpp).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstddef>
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

}  // namespace

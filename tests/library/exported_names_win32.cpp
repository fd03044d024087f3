/*
 * Keeps listed export names unchanged on Windows and gathers a loaded module's actual names by
 * following its in-memory PE headers to the export directory.
 */
#include <windows.h>

#include "exported_names.h"

std::string exportedName(const std::string& windowsName) { return windowsName; }

// Walks the PE export directory of the loaded module.
std::vector<std::string> listedExports(platform::Module module) {
    const auto* base = static_cast<const unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    std::vector<std::string> names;
    // A module that exports nothing has no directory, so the list stays empty.
    if (directory.VirtualAddress == 0) return names;
    const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + directory.VirtualAddress);
    // Table entries are offsets from the module base, not pointers.
    const auto* nameTable = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    for (DWORD i = 0; i < exports->NumberOfNames; ++i)
        names.emplace_back(reinterpret_cast<const char*>(base + nameTable[i]));
    return names;
}

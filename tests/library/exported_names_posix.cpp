#include <regex>

#include "exported_names.h"

std::string exportedName(const std::string& windowsName) {
    static const std::regex decorated("^_([A-Za-z0-9_]+)@[0-9]+$");
    return std::regex_replace(windowsName, decorated, "$1");
}

// The dynamic symbol table is compared by the exported_symbols test (nm) instead.
std::vector<std::string> listedExports(platform::Module) { return {}; }

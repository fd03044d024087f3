// Platform side of the export-table tests.
#pragma once

#include <string>
#include <vector>

#include "platform.h"

// The name a listed export has on this platform: Linux exports the decorated ones undecorated.
std::string exportedName(const std::string& windowsName);
// Every name in the module's export table, or an empty list where the table is not read here.
std::vector<std::string> listedExports(platform::Module module);

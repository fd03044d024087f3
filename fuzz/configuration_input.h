// Fuzzing the simulated devices' configuration reader: each input is a KELVARIN_SIM_CONFIG file.
// Any file must give a defined camera list (and at most a warning per token), never a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kelvarin::fuzz {

// Writes the input to the campaign's configuration file, has the bus read it and checks the list
// it gives, then lists the cameras through Kelvarin.
void readConfiguration(const uint8_t* data, size_t size);
// The file the campaign writes; removed when the process ends normally.
const std::string& configurationFile();

}  // namespace kelvarin::fuzz

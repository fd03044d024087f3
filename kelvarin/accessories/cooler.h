// Cooler drive and sensor temperature of the register-block CCD models (the CB118 board).
#pragma once

#include <cstdint>

namespace kelvarin {

void beginCooler(int32_t level);
void stopCooler();
double getTemp();

}  // namespace kelvarin

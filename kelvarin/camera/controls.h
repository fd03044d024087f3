// The numbered control interface: ids 0..15 stored in the state or forwarded to the setters.
#pragma once

#include <cstdint>

namespace kelvarin {

uint8_t isControlAvailable(int32_t id);
double getMinValue(int32_t id);
double getMaxValue(int32_t id);
double getValue(int32_t id);
int32_t setValue(int32_t id, double value);

}  // namespace kelvarin

// Placeholder until the control tables land.
#include "controls.h"

namespace kelvarin {

uint8_t isControlAvailable(int32_t) { return 0; }
double getMinValue(int32_t) { return 0.0; }
double getMaxValue(int32_t) { return 0.0; }
double getValue(int32_t) { return 0.0; }
int32_t setValue(int32_t, double) { return 0; }

}  // namespace kelvarin

// Placeholder until the cooler lands.
#include "cooler.h"

namespace kelvarin {

void beginCooler(int32_t) {}
void stopCooler() {}
double getTemp() { return 0.0; }

}  // namespace kelvarin

// Placeholder until the register programs land.
#include "register_programs.h"
namespace kelvarin {
void programWindow53(int32_t, int32_t) {}
void programSensor53Base() {}
int32_t programClock53(int) { return 1; }
void loadRegisterImage55() {}
}  // namespace kelvarin

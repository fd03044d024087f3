// Preloaded into the driver by the stall test: while the file named by KELVARIN_TEST_STALL_FILE
// exists, the simulated cameras stop answering, as a camera pulled from its cable does.
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "bus/simbus.h"

namespace {

struct StallSwitch {
    StallSwitch() {
        const char* file = std::getenv("KELVARIN_TEST_STALL_FILE");
        if (!file || !*file) return;
        std::thread([path = std::string(file)] {
            for (;;) {
                struct stat info;
                simbus_set_stalled(stat(path.c_str(), &info) == 0);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }).detach();
    }
} stallSwitch;

}  // namespace

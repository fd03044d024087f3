// Lists the connected cameras the way a host does: discovery, then each camera opened in turn.
#include <cstdio>

#include "kelvarin/kelvarin.h"

namespace {

const char* modelName(int32_t code) {
    switch (code) {
        case 0: return "ESKAR";
        case 1: return "CIRMA";
        case 2: return "DELVO";
        case 3: return "FENRO";
        case 10: return "GALDI";
        case 20: return "IRVEL";
        case 51: return "BALOR";
        case 52: return "ARDEN (sub-type 1)";
        case 53: return "ARDEN (sub-type 6)";
        case 54: return "ARDEN (sub-type 2)";
        case 55: return "ARDEN (sub-type 9)";
        case 110: return "HALVIX";
        case 220: return "JOSKA";
        case 385: return "KELMO";
        case 390: return "LORVA";
        case 694: return "NESTO";
        default: return "unknown";
    }
}

}  // namespace

int main() {
    const int32_t count = GetNumberOfCameras();
    std::printf("%d camera%s connected\n", count, count == 1 ? "" : "s");
    int failures = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t code = OpeniCamera(i);
        if (code < 0) {
            std::printf("  %d: did not open\n", i);
            ++failures;
            continue;
        }
        std::printf("  %d: type %d, %s\n", i, code, modelName(code));
    }
    return failures == 0 ? 0 : 1;
}

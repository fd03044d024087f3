// Lists the connected cameras the way a host does: discovery, then each camera opened in turn.
#include <cstdio>

#include "kelvarin/kelvarin.h"
#include "model_names.h"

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
        const std::string_view name = kelvarin_tools::modelNameOf(code);
        std::printf("  %d: type %d, %.*s\n", i, code, static_cast<int>(name.size()), name.data());
    }
    return failures == 0 ? 0 : 1;
}

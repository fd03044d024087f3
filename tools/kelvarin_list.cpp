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
        const kelvarin_tools::ModelName* model = kelvarin_tools::findModel(code);
        const std::string_view description = model ? model->description : std::string_view{"unknown"};
        std::printf("  %d: type %d, %.*s\n", i, code, static_cast<int>(description.size()), description.data());
    }
    return failures == 0 ? 0 : 1;
}

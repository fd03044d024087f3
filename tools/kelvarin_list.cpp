// Lists the connected cameras the way a host does: discovery, then each camera opened in turn.
#include <cstdio>
#include <cstring>
#include <string>

#include "camera_catalogue.h"
#include "kelvarin/kelvarin.h"

#ifndef KELVARIN_VERSION
// Must be a string literal, because --version prints it with %s.
#define KELVARIN_VERSION "0"
#endif

int main(int argc, char** argv) {
    // Any argument ends the run before a camera is touched. The options count only when alone:
    // "--help --version" is reported as an unknown option and returns 2.
    if (argc > 1) {
        if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
            std::printf("Usage: kelvarin_list\nLists the connected cameras: index, type code and model, each "
                        "opened in turn.\nExit status: 0 every camera opened, 1 one did not, 2 a bad option.\n");
            return 0;
        }
        if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
            std::printf("kelvarin_list %s\n", KELVARIN_VERSION);
            return 0;
        }
        std::fprintf(stderr, "kelvarin_list: unknown option '%s' (see --help)\n", argv[1]);
        return 2;
    }
    const int32_t count = GetNumberOfCameras();
    std::printf("%d camera%s connected\n", count, count == 1 ? "" : "s");
    int failures = 0;
    // With a count of 0 the loop is skipped and the exit status is 0.
    for (int32_t i = 0; i < count; ++i) {
        const int32_t code = OpeniCamera(i);
        // A negative result is a failure; otherwise it is the type code used for the lookup below.
        // One failure does not stop the listing.
        if (code < 0) {
            std::printf("  %d: did not open\n", i);
            ++failures;
            continue;
        }
        // Opened, the camera tells its variant: MIRVA answers under LORVA's type code.
        const kelvarin_host::Model* model = kelvarin_host::findModel(code, GetCameraVariant() == 1);
        // The temporary string lives until printf returns, which keeps its c_str() valid.
        std::printf("  %d: type %d, %s\n", i, code, model ? std::string(model->name).c_str() : "unknown");
    }
    // Three failures still give 1, since the status is not a count.
    return failures == 0 ? 0 : 1;
}

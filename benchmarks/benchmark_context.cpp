// What a benchmark run measured, in the context of its output: the build, the CPU's vector
// features, the kernel table in use and OpenCV's thread count. KELVARIN_BENCH_KERNELS=<name>
// (scalar, sse2, ssse3, avx2, avx512vbmi) forces a kernel table the CPU supports for the run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <opencv2/core.hpp>
#include <sstream>
#include <string>

#include "capture/kernel_variants.h"

namespace kelvarin::bench {
namespace {

// The vector features of /proc/cpuinfo's first "flags" line that the kernel tables can use.
std::string cpuFeatures() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line)) {
        if (line.rfind("flags", 0) != 0) continue;
        std::istringstream flags(line.substr(line.find(':') + 1));
        std::string flag, found;
        while (flags >> flag)
            for (const char* wanted : {"sse2", "ssse3", "sse4_2", "avx", "avx2", "avx512f", "avx512bw", "avx512vbmi"})
                if (flag == wanted) found += (found.empty() ? "" : " ") + flag;
        return found;
    }
    return "unknown";
}

bool setUpContext() {
    if (const char* wanted = std::getenv("KELVARIN_BENCH_KERNELS")) {
        bool forced = false;
        for (const KernelVariant variant : supportedKernelVariants())
            if (std::strcmp(kernelVariantName(variant), wanted) == 0) forced = forceKernelVariant(variant);
        if (!forced) {
            std::fprintf(stderr, "KELVARIN_BENCH_KERNELS=%s: not a kernel table this CPU runs\n", wanted);
            std::exit(2);
        }
    }
    benchmark::AddCustomContext("kelvarin_build", KELVARIN_BENCH_BUILD);
    benchmark::AddCustomContext("kelvarin_cpu_features", cpuFeatures());
    benchmark::AddCustomContext("kelvarin_kernels", frameKernels().name);
    benchmark::AddCustomContext("opencv_threads", std::to_string(cv::getNumThreads()));
    return true;
}

[[maybe_unused]] const bool contextSet = setUpContext();

}  // namespace
}  // namespace kelvarin::bench

// The fuzz campaigns without libFuzzer: the corpus first, then inputs drawn from a seeded random
// generator, until the number of calls (API) or inputs (configuration) asked for is reached. Runs
// wherever the project's compiler does (the win32 build under Wine too).
//   kelvarin_fuzz_campaign [--target api|configuration] [--calls N] [--seed S] [--corpus DIR]
//                          [--input K] [--call-bound-ms MS]
// A failed check or a hang names the seed and input number; --input K replays input K alone.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "call_bound.h"
#include "call_sequence.h"
#include "configuration_input.h"
#include "hostile_values.h"

#if !defined(_WIN32)
#include <unistd.h>
#include <csignal>
// Present under the sanitizers: called before a report ends the process.
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));
#endif

namespace {

using kelvarin::fuzz::CampaignCounts;

// Runs fuzz inputs one after another in a single process. parse turns the command line into
// Options, and main sets the target and the failure hooks, then either replays one generated input
// or runs the corpus followed by generated inputs until the call budget is met. Both paths go
// through run, which hands the bytes to the chosen target and keeps the count that ends the loop.
// currentInput is shared with the reporting callbacks, so it has to be set before each run.
struct Options {
    bool configuration = false;  // --target configuration
    // A budget checked between inputs, and corpus calls count towards it. The corpus is run in
    // full even when this is 0.
    uint64_t calls = 100000;
    uint64_t seed = 1;
    std::string corpus;
    // Any negative value means no replay, since input numbers start at 0.
    long long onlyInput = -1;
    uint32_t callBoundMs = 20000;
};

// Global because the failure callbacks have no parameter through which the input's name could
// reach them.
std::string currentInput = "(none)";
void reportInput() { std::fprintf(stderr, "while running %s\n", currentInput.c_str()); }

#if !defined(_WIN32)
// A crash outside the sanitizers (a guard page hit) names the input too.
void reportCrash(int signal) {
    // An array rather than a pointer, so that sizeof gives the text's length; the - 1 below drops
    // the terminating zero. The handler uses write because stdio is not async-signal-safe and may
    // be what was interrupted.
    const char prefix[] = "crashed while running ";
    [[maybe_unused]] ssize_t ignored = write(2, prefix, sizeof prefix - 1);
    ignored = write(2, currentInput.data(), currentInput.size());
    ignored = write(2, "\n", 1);
    // With the default action restored, raising the signal again ends the process by that signal,
    // so whoever started it still sees a crash.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}
#endif

Options parse(int argc, char** argv) {
    Options options;
    // Options come as name and value pairs, hence the step of two.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const char* value = argv[i + 1];
        if (name == "--target")
            options.configuration = std::string(value) == "configuration";
        else if (name == "--calls")
            options.calls = std::strtoull(value, nullptr, 10);
        else if (name == "--seed")
            options.seed = std::strtoull(value, nullptr, 10);
        else if (name == "--corpus")
            options.corpus = value;
        else if (name == "--input")
            options.onlyInput = std::strtoll(value, nullptr, 10);
        else if (name == "--call-bound-ms")
            options.callBoundMs = static_cast<uint32_t>(std::strtoul(value, nullptr, 10));
        else {
            std::fprintf(stderr, "unknown option %s\n", name.c_str());
            std::exit(2);
        }
    }
    return options;
}

// Input k of a seed: 16 to 527 bytes, the same on every platform.
std::vector<uint8_t> randomInput(uint64_t seed, uint64_t k) {
    // Each input has a generator of its own, so input K can be rebuilt without drawing the ones
    // before it. The standard fixes the output of mt19937_64 but not that of its distributions,
    // which is why plain % and >> are used here.
    std::mt19937_64 random(seed * 0x9E3779B97F4A7C15ull + k);
    std::vector<uint8_t> bytes(16 + random() % 512);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random() >> 56);
    return bytes;
}

// Configuration text k of a seed: camera tokens, ARDEN tokens with any digits, separators,
// comments and stray bytes.
std::vector<uint8_t> randomConfiguration(uint64_t seed, uint64_t k) {
    std::mt19937_64 random(seed * 0xD1B54A32D192ED03ull + k);
    std::string text;
    for (int pieces = 1 + static_cast<int>(random() % 24); pieces > 0; --pieces) {
        // Of six equally likely draws, two add a known token, one an ARDEN token with a random
        // number, one a separator, and two (4 and 5) a stray byte.
        switch (random() % 6) {
            case 0:
            case 1:
                text += kelvarin::fuzz::cameraTokens[random() % kelvarin::fuzz::cameraTokens.size()];
                break;
            case 2:
                // The random shift varies the length of the number: a shift of 0 leaves up to 20
                // digits, a shift of 63 leaves only 0 or 1.
                text += "ARDEN:" + std::to_string(random() >> (random() % 64)) + (random() % 2 ? ":colour" : ":mo");
                break;
            case 3:
                // The literal has eight characters plus its terminating zero, so index 8 appends a
                // zero byte, which std::string keeps as content.
                text += " ,;\n\t\r#:"[random() % 9];
                break;
            default:
                text += static_cast<char>(random() >> 56);
                break;
        }
    }
    return {text.begin(), text.end()};
}

bool configurationTarget = false;

void run(const std::vector<uint8_t>& input, CampaignCounts& counts) {
    if (configurationTarget) {
        kelvarin::fuzz::readConfiguration(input.data(), input.size());
        // The configuration reader is not given the counters, so each text counts as one call
        // here; without this the loop in main would never reach its budget.
        ++counts.calls;
    } else {
        kelvarin::fuzz::runCallSequence(input.data(), input.size(), {}, counts);
    }
}

// Used by both the replay and the main loop, so a seed and number name the same input in each. A
// replay needs the same target as well, because the two generators differ.
std::vector<uint8_t> generated(uint64_t seed, uint64_t k) {
    return configurationTarget ? randomConfiguration(seed, k) : randomInput(seed, k);
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    configurationTarget = options.configuration;
    kelvarin::fuzz::prepareCampaign();
    kelvarin::fuzz::setRealTimeBound(options.callBoundMs);
    kelvarin::fuzz::setFailureHook(reportInput);
#if !defined(_WIN32)
    // The symbol is weak, so its address is null when no sanitizer runtime is linked. Only then
    // are the signal handlers installed; otherwise the sanitizer keeps its own.
    if (__sanitizer_set_death_callback)
        __sanitizer_set_death_callback(reportInput);
    else
        for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) std::signal(signal, reportCrash);
#endif
    CampaignCounts counts;

    if (options.onlyInput >= 0) {
        currentInput = "input " + std::to_string(options.onlyInput) + " of seed " + std::to_string(options.seed);
        run(generated(options.seed, static_cast<uint64_t>(options.onlyInput)), counts);
        std::printf("%s: %llu calls\n", currentInput.c_str(), static_cast<unsigned long long>(counts.calls));
        return 0;
    }

    uint64_t corpusEntries = 0;
    if (!options.corpus.empty()) {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(options.corpus))
            if (entry.is_regular_file()) files.push_back(entry.path());
        // directory_iterator gives no particular order; sorting makes corpus runs repeatable.
        std::sort(files.begin(), files.end());
        for (const auto& file : files) {
            // Binary mode keeps Windows from translating line ends and so changing the input.
            std::ifstream in(file, std::ios::binary);
            // The extra parentheses stop this line from being read as a function declaration.
            const std::vector<uint8_t> input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            currentInput = file.string();
            run(input, counts);
            ++corpusEntries;
        }
    }
    uint64_t k = 0;
    // The last input may overshoot: with a budget of 100000 and 99990 calls made, an input of 30
    // calls ends the loop at 100020. If the corpus alone meets the budget, k stays 0.
    for (; counts.calls < options.calls; ++k) {
        currentInput = "input " + std::to_string(k) + " of seed " + std::to_string(options.seed) + " (replay: --seed " +
                       std::to_string(options.seed) + " --input " + std::to_string(k) + ")";
        run(generated(options.seed, k), counts);
    }
    // Here calls is corpusEntries + k, as each input counts once.
    if (configurationTarget) {
        std::printf("%llu configuration files from %llu corpus entries and %llu random texts (seed %llu)\n",
                    static_cast<unsigned long long>(counts.calls), static_cast<unsigned long long>(corpusEntries),
                    static_cast<unsigned long long>(k), static_cast<unsigned long long>(options.seed));
        return 0;
    }
    // The casts match %llu on platforms where uint64_t is a different type.
    std::printf(
        "%llu calls from %llu corpus entries and %llu random inputs (seed %llu): %llu frame calls, %llu frames "
        "delivered, %llu frame calls skipped after long exposures\n",
        static_cast<unsigned long long>(counts.calls), static_cast<unsigned long long>(corpusEntries),
        static_cast<unsigned long long>(k), static_cast<unsigned long long>(options.seed),
        static_cast<unsigned long long>(counts.frameCalls), static_cast<unsigned long long>(counts.framesDelivered),
        static_cast<unsigned long long>(counts.skippedFrameCalls));
    return 0;
}

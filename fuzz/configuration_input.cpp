/*
 * Feeds one input to the simulated bus as its configuration file and aborts if the resulting
 * camera list is impossible. readConfiguration writes the file, points KELVARIN_SIM_CONFIG at it
 * and has the bus configure itself, in that order. It then checks the counts, the ARDEN details
 * and the library's own camera count.
 */
#include "configuration_input.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "kelvarin/kelvarin.h"
#include "simbus.h"

namespace kelvarin::fuzz {
namespace {

constexpr const char* models[] = {"BALOR",  "ESKAR", "CIRMA", "DELVO", "FENRO", "GALDI", "IRVEL",
                                  "HALVIX", "JOSKA", "KELMO", "LORVA", "MIRVA", "NESTO", "ARDEN"};
// Shortest token that connects a camera ("BALOR", "ESKAR", ...).
constexpr size_t shortestToken = 5;

// Aborting skips static destructors, so the input file stays on disk after a failed check.
[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "configuration check failed: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

void setVariable(const char* name, const char* value) {
#if defined(_WIN32)
    _putenv_s(name, value);
#else
    setenv(name, value, 1);
#endif
}

struct FileRemover {
    std::string path;
    ~FileRemover() { std::remove(path.c_str()); }
};

}  // namespace

const std::string& configurationFile() {
    // Created on first use and kept for the whole process, so successive inputs overwrite the same
    // file. Its destructor removes it at normal exit.
    static const FileRemover file{
        (std::filesystem::temp_directory_path() / ("kelvarin-config-fuzz-" + std::to_string(std::rand()) + ".conf"))
            .string()};
    return file.path;
}

void readConfiguration(const uint8_t* data, size_t size) {
    {
        // The inner block closes the stream, and so flushes it, before the bus opens the file.
        // Truncating drops the tail of a longer previous input, and binary mode keeps line ends
        // unchanged.
        std::ofstream out(configurationFile(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    setVariable("KELVARIN_SIM_CONFIG", configurationFile().c_str());
    simbus_configure(nullptr);

    uint64_t connected = 0;
    for (const char* model : models) {
        const int count = simbus_connected(model);
        if (count < 0) fail(std::string(model) + " connected " + std::to_string(count) + " times");
        connected += static_cast<uint64_t>(count);
    }
    // An upper limit on what the text can name: 11 bytes allow 11 / 5 + 1 = 3 cameras, and "BALOR
    // BALOR" names two.
    if (connected > size / shortestToken + 1)
        fail(std::to_string(connected) + " cameras from " + std::to_string(size) + " bytes");
    for (int i = 0;; ++i) {
        // Starting at -1, outside both accepted ranges, also catches a call that succeeds without
        // filling these in.
        int subtype = -1, colour = -1;
        if (!simbus_arden(i, &subtype, &colour)) break;
        if (subtype < 0 || subtype > 255 || (colour != 0 && colour != 1))
            fail("ARDEN camera with sub-type " + std::to_string(subtype) + ", colour " + std::to_string(colour));
    }
    const int32_t answered = GetNumberOfCameras();
    if (answered < 0 || answered > 13) fail("GetNumberOfCameras gave " + std::to_string(answered));
    simbus_journal_clear();
}

}  // namespace kelvarin::fuzz

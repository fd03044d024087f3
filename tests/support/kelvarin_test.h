// Fixture of the in-process tests: the Kelvarin core against the simulated devices, with a virtual
// clock that writes every wait into the device journal instead of sleeping.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "camera/camera_state.h"
#include "kelvarin/kelvarin.h"
#include "journal_format.h"
#include "simbus.h"

namespace kelvarin::test {

using Bytes = std::vector<uint8_t>;

// One expected journal entry, formatted as the simulated libraries write it.
template <typename... Args>
std::string call(const char* name, const Args&... args) {
    return simjournal::formatCall(name, args...);
}
// The virtual clock's entry for a wait of ms milliseconds.
inline std::string wait(uint32_t ms) { return call("wait", ms); }

class KelvarinTest : public ::testing::Test {
protected:
    // Fresh state as after load, nothing connected, empty journal, virtual clock installed.
    void SetUp() override;
    void TearDown() override;

    // Connects these cameras (see simbus.h for the list format) and clears the journal.
    static void connect(const char* cameras);
    static std::vector<std::string> journal();
    // The journal so far, which is then cleared.
    static std::vector<std::string> takeJournal();
    static void clearJournal();
    // Only the entries whose text starts with one of these prefixes (e.g. "LumoDbgI2CWrite", "wait").
    static std::vector<std::string> journalOf(std::initializer_list<const char*> prefixes);
    static CameraState& state() { return cameraState(); }
};

// Concatenates journal fragments.
inline std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace kelvarin::test

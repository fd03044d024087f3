#include "kelvarin_test.h"

#include <cstring>

#include "platform.h"

namespace kelvarin::test {
namespace {

// The virtual clock: a wait is journalled and moves the devices' clock, so nobody sleeps. The host
// waits in real time, which the devices' clock runs 1 / scale times as fast.
void recordWait(uint32_t ms) {
    simbus_record(wait(ms).c_str());
    simbus_advance(ms / simbus_time_scale());
}

// Drops every reference an earlier test left on the VORNCAM library, so each test starts as after load.
void unloadVorncam() {
    for (int i = 0; i < 64 && platform::isModuleLoaded("VORNCAM"); ++i) {
        // The load is there to get a handle and adds a reference of its own, so two releases drop
        // one net reference per pass, for at most 64 passes.
        platform::Module module = platform::loadModule("VORNCAM");
        platform::releaseModule(module);
        platform::releaseModule(module);
    }
}

// Waits are bounded on the devices' clock.
double deviceNow() { return simbus_now(); }

}  // namespace

void KelvarinTest::SetUp() {
    platform::setModuleLoader(nullptr);
    platform::setWaitHandler(recordWait);
    platform::setClockHandler(deviceNow);
    simbus_use_virtual_clock(1);
    simbus_set_time_scale(1.0);
    unloadVorncam();
    std::memset(static_cast<void*>(&cameraState()), 0, sizeof(CameraState));
    connect("none");
}

void KelvarinTest::TearDown() {
    // A test's loader can be a local of its body, so the pointer is dropped before unloadVorncam
    // calls into platform again.
    platform::setModuleLoader(nullptr);
    unloadVorncam();
}

void KelvarinTest::connect(const char* cameras) { simbus_configure(cameras); }

std::vector<std::string> KelvarinTest::journal() {
    std::vector<std::string> entries;
    const int size = simbus_journal_size();
    for (int i = 0; i < size; ++i) {
        // The call with a null buffer gives the length; the second passes one byte more for the
        // terminator, which the string already has room for.
        std::string text(static_cast<size_t>(simbus_journal_entry(i, nullptr, 0)), '\0');
        simbus_journal_entry(i, text.data(), static_cast<int>(text.size()) + 1);
        entries.push_back(text);
    }
    return entries;
}

std::vector<std::string> KelvarinTest::takeJournal() {
    std::vector<std::string> entries = journal();
    clearJournal();
    return entries;
}

void KelvarinTest::clearJournal() { simbus_journal_clear(); }

std::vector<std::string> KelvarinTest::journalOf(std::initializer_list<const char*> prefixes) {
    std::vector<std::string> selected;
    for (const std::string& entry : journal())
        for (const char* prefix : prefixes)
            if (entry.rfind(prefix, 0) == 0) {
                selected.push_back(entry);
                // Keeps an entry once even when several prefixes match it.
                break;
            }
    return selected;
}

}  // namespace kelvarin::test

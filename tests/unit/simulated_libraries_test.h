// A fixture over the simulated Lumo and VORNCAM libraries, loaded by name like Kelvarin loads
// them, with typed lookup of their entry points.
#pragma once

#include "kelvarin_test.h"
#include "platform.h"

namespace kelvarin::test {

class SimulatedLibrariesTest : public KelvarinTest {
protected:
    void SetUp() override {
        KelvarinTest::SetUp();
        lumo = platform::loadModule("Lumo");
        vorncam = platform::loadModule("VORNCAM");
        ASSERT_NE(lumo, nullptr);
        ASSERT_NE(vorncam, nullptr);
    }
    void TearDown() override {
        platform::releaseModule(vorncam);
        platform::releaseModule(lumo);
        KelvarinTest::TearDown();
    }

public:
    // The entry point name of module, typed like Function.
    template <auto Function>
    static auto entry(platform::Module module, const char* name) {
        return reinterpret_cast<decltype(Function)>(platform::findEntry(module, name));
    }
    template <auto Function>
    auto lumoEntry(const char* name) {
        return entry<Function>(lumo, name);
    }
    template <auto Function>
    auto vorncamEntry(const char* name) {
        return entry<Function>(vorncam, name);
    }

    platform::Module lumo = nullptr;
    platform::Module vorncam = nullptr;
};

}  // namespace kelvarin::test

// The set-point controller against a small model of a cooled sensor: first order, relaxing towards
// ambient minus 40 degrees at full drive with a time constant of 60 s, read once a second.
#include <gtest/gtest.h>

#include <cmath>

#include "cooler_controller.h"

namespace {

using kelvarin_host::CoolerController;
using kelvarin_host::CoolerState;

struct Sensor {
    double ambient = 20, fullDrop = 40, timeConstant = 60;
    double temperature = 20;
    void run(int32_t level, double seconds) {
        const double target = ambient - fullDrop * level / 255.0;
        temperature = target + (temperature - target) * std::exp(-seconds / timeConstant);
    }
};

struct Regulation {
    double lowest = 1e9, highest = -1e9;  // after the first time it was held
    int readingsOutsideWhileHeld = 0;
    int firstHeld = -1;                    // second of the first held reading
    int heldWhileSaturated = 0;
};

Regulation regulate(CoolerController& controller, Sensor& sensor, int seconds) {
    Regulation run;
    for (int t = 0; t < seconds; ++t) {
        const int32_t level = controller.update(sensor.temperature, t);
        if (controller.held()) {
            if (run.firstHeld < 0) run.firstHeld = t;
            if (std::fabs(sensor.temperature - controller.target()) > 0.5) ++run.readingsOutsideWhileHeld;
            if (level >= 255) ++run.heldWhileSaturated;
        }
        if (run.firstHeld >= 0) {
            run.lowest = std::min(run.lowest, sensor.temperature);
            run.highest = std::max(run.highest, sensor.temperature);
        }
        sensor.run(level, 1.0);
    }
    return run;
}

TEST(CoolerController, SettlesWithoutOvershootAndHoldsEveryTarget) {
    for (double target : {-10.0, 0.0, 5.0, -15.0}) {
        SCOPED_TRACE(target);
        Sensor sensor;
        CoolerController controller;
        controller.start(target, sensor.temperature, 0);
        const Regulation run = regulate(controller, sensor, 900);
        ASSERT_GE(run.firstHeld, 0) << "never held";
        EXPECT_LT(run.firstHeld, 600);
        EXPECT_EQ(run.readingsOutsideWhileHeld, 0);
        EXPECT_EQ(run.heldWhileSaturated, 0);
        // Once held, the sensor stays within the threshold: no swing past it.
        EXPECT_GE(run.lowest, target - 0.5);
        EXPECT_LE(run.highest, target + 0.5);
        EXPECT_TRUE(controller.held());
    }
}

TEST(CoolerController, AtFullDriveItIsNeverHeld) {
    // -25 C lies beyond what the cooler reaches (ambient 20 - 40 = -20): it runs at 255, never held.
    Sensor sensor;
    CoolerController controller;
    controller.start(-25, sensor.temperature, 0);
    const Regulation run = regulate(controller, sensor, 900);
    EXPECT_EQ(run.firstHeld, -1);
    EXPECT_EQ(controller.level(), 255);
    EXPECT_EQ(controller.state(), CoolerState::settling);
}

TEST(CoolerController, RampMovesTheSetPointAtItsSlope) {
    Sensor sensor;
    CoolerController controller;
    controller.start(-10, 20, 0, 10.0);  // 10 degrees a minute: the set point reaches -10 after 3 min
    EXPECT_DOUBLE_EQ(controller.setPoint(60), 10.0);
    EXPECT_DOUBLE_EQ(controller.setPoint(90), 5.0);
    EXPECT_DOUBLE_EQ(controller.setPoint(600), -10.0);
    Regulation run = regulate(controller, sensor, 170);
    EXPECT_EQ(controller.state(), CoolerState::ramping);
    EXPECT_EQ(run.firstHeld, -1);
    // Warming back up ramps the other way.
    controller.start(15, -10, 0, 5.0);
    EXPECT_DOUBLE_EQ(controller.setPoint(120), 0.0);
}

TEST(CoolerController, LeavingTheThresholdEndsHeld) {
    Sensor sensor;
    CoolerController controller;
    controller.start(-5, sensor.temperature, 0);
    regulate(controller, sensor, 900);
    ASSERT_TRUE(controller.held());
    // A warm gust: the next reading outside the threshold is not held any more.
    controller.update(-3.0, 901);
    EXPECT_EQ(controller.state(), CoolerState::settling);
    controller.stop();
    EXPECT_FALSE(controller.on());
    EXPECT_EQ(controller.update(-3.0, 902), 0);
}

}  // namespace

namespace {

// A host that regulates only between exposures: once held, readings come 50 s apart and the
// sensor follows the level sent for the whole gap. The loop stays near the target instead of
// swinging wider each time.
TEST(CoolerController, ReadingsFarApartStayNearTheTarget) {
    Sensor sensor;
    CoolerController controller;
    controller.start(-10, sensor.temperature, 0);
    regulate(controller, sensor, 600);
    ASSERT_TRUE(controller.held());
    sensor.temperature += 1.5;  // a warm start of the first exposure
    double worst = 0;
    for (int exposure = 0; exposure < 20; ++exposure) {
        const int32_t level = controller.update(sensor.temperature, 650 + 50.0 * exposure);
        sensor.run(level, 50.0);
        worst = std::max(worst, std::fabs(sensor.temperature + 10));
    }
    EXPECT_LT(worst, 1.5);
    EXPECT_LT(std::fabs(sensor.temperature + 10), 0.5);
}

}  // namespace

// Camera control (exposure as log2 seconds) and video amplifier (gain in tenths, fixed gamma):
// ranges, clamps and what reaches the camera.
#include <gtest/gtest.h>

#include <kelvarin/kelvarin.h>

#include "lumosource_test.h"

namespace {

// Sets exposure and gain through the filter's DirectShow control interfaces and compares two views
// of the result: the step the interface reads back and the value GetValue reports from the
// Kelvarin library. Each test creates its own filter and queries both interfaces from it in SetUp.
// The camera behind them keeps its settings for the whole process, so a step set in one test can
// decide where the next filter starts. A test that depends on a starting value must set it first
// or run before the others.
constexpr int kExposureControl = 8;
constexpr int kGainControl = 6;

class Controls : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(createFilter(filter.out()), S_OK);
        ASSERT_EQ(filter->QueryInterface(IID_IAMCameraControl, camera.outVoid()), S_OK);
        ASSERT_EQ(filter->QueryInterface(IID_IAMVideoProcAmp, amplifier.outVoid()), S_OK);
    }
    // ASSERT macros need a void function, so a failed Get is recorded by EXPECT and the helper
    // still returns 0. As 0 is also a valid step (one second), look for the failed Get before
    // trusting a mismatch in the caller.
    LONG exposureStep() {
        LONG value = 0;
        LONG flags = 0;
        EXPECT_EQ(camera->Get(CameraControl_Exposure, &value, &flags), S_OK);
        EXPECT_EQ(flags, CameraControl_Flags_Manual);
        return value;
    }
    LONG gainStep() {
        LONG value = 0;
        LONG flags = 0;
        EXPECT_EQ(amplifier->Get(VideoProcAmp_Gain, &value, &flags), S_OK);
        EXPECT_EQ(flags, VideoProcAmp_Flags_Manual);
        return value;
    }
    ComPtr<IBaseFilter> filter;
    ComPtr<IAMCameraControl> camera;
    ComPtr<IAMVideoProcAmp> amplifier;
};

// Runs first in its process: the camera was just opened with 3 ms and gain 3.
TEST_F(Controls, StartAtTheStepNearestTheOpeningExposureAndGainZero) {
    // 3 ms lies nearest 2^-8 s = 3.90625 ms.
    EXPECT_EQ(exposureStep(), -8);
    // Gain 3 is below one tenth step.
    EXPECT_EQ(gainStep(), 0);
}

TEST_F(Controls, ExposureRangeAndOnlyExposure) {
    LONG minimum = 0, maximum = 0, step = 0, defaultValue = 0, flags = 0;
    EXPECT_EQ(camera->GetRange(CameraControl_Exposure, &minimum, &maximum, &step, &defaultValue, &flags), S_OK);
    EXPECT_EQ(minimum, -10);
    EXPECT_EQ(maximum, 6);
    EXPECT_EQ(step, 1);
    EXPECT_EQ(defaultValue, -10);
    EXPECT_EQ(flags, CameraControl_Flags_Manual);
    LONG value = 0;
    // The value 0 passed to Set lies inside the exposure range, so a refusal can only come from
    // the property. 99 is no CameraControl property at all.
    for (LONG property : {LONG(CameraControl_Pan), LONG(CameraControl_Focus), LONG(CameraControl_Iris), 99L}) {
        EXPECT_EQ(camera->GetRange(property, &minimum, &maximum, &step, &defaultValue, &flags), E_PROP_ID_UNSUPPORTED);
        EXPECT_EQ(camera->Get(property, &value, &flags), E_PROP_ID_UNSUPPORTED);
        EXPECT_EQ(camera->Set(property, 0, CameraControl_Flags_Manual), E_PROP_ID_UNSUPPORTED);
    }
}

TEST_F(Controls, ExposureIsClampedAndSentAsMilliseconds) {
    struct Case {
        LONG value;
        LONG stored;
        double milliseconds;  // 1000 x 2^stored
    };
    // A request of -20 is raised to -10, and 1000 / 1024 gives 0.9765625 ms. Every product in the
    // table is exact in a double, so the test can compare with EXPECT_EQ and needs no tolerance.
    const Case cases[] = {{99, 6, 64000.0}, {-20, -10, 0.9765625}, {0, 0, 1000.0}, {-3, -3, 125.0},
                          {6, 6, 64000.0},  {-10, -10, 0.9765625}, {2, 2, 4000.0}, {-1, -1, 500.0}};
    for (const Case& c : cases) {
        // The Auto flag is accepted but does not stick: exposureStep() still expects Manual on the
        // way back.
        EXPECT_EQ(camera->Set(CameraControl_Exposure, c.value, CameraControl_Flags_Auto), S_OK) << c.value;
        EXPECT_EQ(exposureStep(), c.stored) << c.value;
        EXPECT_EQ(GetValue(kExposureControl), c.milliseconds) << c.value;
    }
}

TEST_F(Controls, ANewFilterStartsFromTheExposureLastSet) {
    ASSERT_EQ(camera->Set(CameraControl_Exposure, 6, 0), S_OK);
    // 64000 ms: 2^5 s = 32000 ms is the nearest step from -10 to 5.
    ComPtr<IBaseFilter> second;
    ASSERT_EQ(createFilter(second.out()), S_OK);
    ComPtr<IAMCameraControl> secondCamera;
    ASSERT_EQ(second->QueryInterface(IID_IAMCameraControl, secondCamera.outVoid()), S_OK);
    LONG value = 0;
    LONG flags = 0;
    EXPECT_EQ(secondCamera->Get(CameraControl_Exposure, &value, &flags), S_OK);
    EXPECT_EQ(value, 5);
    // The first filter's control keeps its own step.
    EXPECT_EQ(exposureStep(), 6);
    // Both filters drive the same camera, but each control answers from the step it stored itself,
    // so the first still reports 6 after the second has moved on to -2.
    ASSERT_EQ(secondCamera->Set(CameraControl_Exposure, -2, 0), S_OK);
    EXPECT_EQ(exposureStep(), 6);
}

TEST_F(Controls, GainIsClampedAndSentInTenths) {
    struct Case {
        LONG value;
        LONG gain;  // 10 x clamped value
    };
    // 250 is cut to 100 and sent as 1000, -5 is raised to 0, and 37 goes out as 370 and reads back
    // as 370 / 10 = 37.
    const Case cases[] = {{50, 500}, {-5, 0}, {250, 1000}, {100, 1000}, {0, 0}, {37, 370}, {1, 10}};
    for (const Case& c : cases) {
        EXPECT_EQ(amplifier->Set(VideoProcAmp_Gain, c.value, VideoProcAmp_Flags_Manual), S_OK) << c.value;
        EXPECT_EQ(GetValue(kGainControl), c.gain) << c.value;
        EXPECT_EQ(gainStep(), c.gain / 10) << c.value;
    }
}

TEST_F(Controls, GammaIsFixedAndOtherPropertiesUnsupported) {
    LONG minimum = 0, maximum = 0, step = 0, defaultValue = 0, flags = 0, value = 0;
    // Gamma advertises the one value it has.
    EXPECT_EQ(amplifier->GetRange(VideoProcAmp_Gamma, &minimum, &maximum, &step, &defaultValue, &flags), S_OK);
    EXPECT_EQ(minimum, 1);
    EXPECT_EQ(maximum, 1);
    EXPECT_EQ(step, 1);
    EXPECT_EQ(defaultValue, 1);
    EXPECT_EQ(flags, VideoProcAmp_Flags_Manual);
    EXPECT_EQ(amplifier->GetRange(VideoProcAmp_Gain, &minimum, &maximum, &step, &defaultValue, &flags), S_OK);
    EXPECT_EQ(minimum, 0);
    EXPECT_EQ(maximum, 100);
    EXPECT_EQ(step, 1);
    EXPECT_EQ(defaultValue, 0);
    EXPECT_EQ(flags, VideoProcAmp_Flags_Manual);
    EXPECT_EQ(amplifier->Get(VideoProcAmp_Gamma, &value, &flags), S_OK);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(flags, VideoProcAmp_Flags_Manual);
    // Within that range is taken (nothing changes), every other value refused.
    EXPECT_EQ(amplifier->Set(VideoProcAmp_Gamma, 1, VideoProcAmp_Flags_Manual), S_OK);
    // Gamma refuses where gain and exposure clamp. 50 and 100 are valid gains, so their refusal
    // also shows that gamma is not checked against the gain range.
    for (LONG other : {0L, 2L, 50L, 100L, -1L}) {
        EXPECT_EQ(amplifier->Set(VideoProcAmp_Gamma, other, VideoProcAmp_Flags_Manual), E_INVALIDARG) << other;
    }
    EXPECT_EQ(amplifier->Get(VideoProcAmp_Gamma, &value, &flags), S_OK);
    EXPECT_EQ(value, 1);
    for (LONG property :
         {LONG(VideoProcAmp_Brightness), LONG(VideoProcAmp_Contrast), LONG(VideoProcAmp_WhiteBalance), 99L}) {
        EXPECT_EQ(amplifier->GetRange(property, &minimum, &maximum, &step, &defaultValue, &flags),
                  E_PROP_ID_UNSUPPORTED);
        EXPECT_EQ(amplifier->Get(property, &value, &flags), E_PROP_ID_UNSUPPORTED);
        // 1 would be accepted for gamma and for gain, so the refusal depends on the property
        // alone.
        EXPECT_EQ(amplifier->Set(property, 1, VideoProcAmp_Flags_Manual), E_PROP_ID_UNSUPPORTED);
    }
}

}  // namespace

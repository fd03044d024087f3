// LumoSourceCamCtrl: IAMCameraControl with exposure only, as log2 seconds from -10 to 6.
#pragma once

#include <dshow.h>
#include <windows.h>

#include "filter_counted_object.h"

class LumoSourceCamCtrl : public FilterCountedObject, public IAMCameraControl {
public:
    explicit LumoSourceCamCtrl(LumoSource* filter);

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID iid, void** object) override;

    STDMETHODIMP GetRange(LONG property, LONG* minimum, LONG* maximum, LONG* step, LONG* defaultValue,
                          LONG* capsFlags) override;
    STDMETHODIMP Set(LONG property, LONG value, LONG flags) override;
    STDMETHODIMP Get(LONG property, LONG* value, LONG* flags) override;

private:
    LONG exposureStep;
};

// The step whose exposure 2^step s is nearest to exposureMs (-10 to 5, first best wins).
LONG initialExposureStep(double exposureMs);
// 1000 x 2^step milliseconds.
double exposureMsOfStep(LONG step);

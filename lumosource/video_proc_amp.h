// LumoSourceVideoProcAmp: IAMVideoProcAmp with gain (0 to 100, tenths of the camera's gain)
// and a fixed gamma (range 1 to 1: Set takes that value and refuses any other).
#pragma once

#include <dshow.h>
#include <windows.h>

#include "filter_counted_object.h"

class LumoSourceVideoProcAmp : public FilterCountedObject, public IAMVideoProcAmp {
public:
    explicit LumoSourceVideoProcAmp(LumoSource* filter);

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID iid, void** object) override;

    STDMETHODIMP GetRange(LONG property, LONG* minimum, LONG* maximum, LONG* step, LONG* defaultValue,
                          LONG* capsFlags) override;
    STDMETHODIMP Set(LONG property, LONG value, LONG flags) override;
    STDMETHODIMP Get(LONG property, LONG* value, LONG* flags) override;
};

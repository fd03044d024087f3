// LumoSourcePinPropPage: the pin's Video Format page. Lists the format table's colour spaces and
// resolutions, shows the pin's current format, and on Apply fixes the chosen row on the pin.
#pragma once

#include <windows.h>

#include "../dshow_base/base_property_page.h"

class LumoSourcePin;

class LumoSourcePinPropPage : public CBasePropertyPage {
public:
    explicit LumoSourcePinPropPage(LPUNKNOWN outer);
    ~LumoSourcePinPropPage() override;

    HRESULT OnConnect(IUnknown* object) override;
    HRESULT OnDisconnect() override;
    HRESULT OnActivate() override;
    HRESULT OnApplyChanges() override;
    INT_PTR OnReceiveMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void SelectCurrentFormat();

    LumoSourcePin* cameraObject = nullptr;
};

// LumoSourcePropPage: the filter's General, About and Line Noise Removal pages, one class over
// three dialogs. General sets the camera's exposure and gain while the user moves the controls.
#pragma once

#include <windows.h>

#include "../dshow_base/base_property_page.h"

class LumoSource;

class LumoSourcePropPage : public CBasePropertyPage {
public:
    LumoSourcePropPage(LPUNKNOWN outer, int dialogId, int titleId);
    ~LumoSourcePropPage() override;

    HRESULT OnConnect(IUnknown* object) override;
    HRESULT OnDisconnect() override;
    HRESULT OnActivate() override;
    HRESULT OnDeactivate() override;
    INT_PTR OnReceiveMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void ActivateGeneral();
    void ActivateAbout();
    // The General page's three handlers.
    void ExposureTyped(HWND window);
    void ExposureSlid(HWND window);
    void GainSlid(HWND window);
    // Shows ms in the exposure edit and unit list by the unit rule.
    void ShowExposure(HWND window, double ms);
    void FreeAboutPicture();

    LumoSource* cameraObject = nullptr;
    BOOL updating = FALSE;
    HBITMAP aboutPicture = nullptr;
};

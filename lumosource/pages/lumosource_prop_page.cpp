#include "lumosource_prop_page.h"

#include <commctrl.h>

#include "camera_profile.h"
#include "exposure_ladder.h"
#include "kelvarin_calls.h"
#include "lumosource_filter.h"
#include "lumosource_ids.h"
#include "resource.h"

namespace {

// The last valid index: 82 entries give 81.
constexpr int kLadderTop = static_cast<int>(exposureLadder.size()) - 1;
constexpr int kGainTop = 100;
// The gain slider runs from 0 to 100 while the profile holds 0 to 1000, so position 37 means a
// gain of 370.
constexpr int kGainPerStep = 10;

// The trackbars, edits and lists live in comctl32; the host may not have registered them.
void registerControlClasses() {
    INITCOMMONCONTROLSEX classes = {sizeof(classes), ICC_BAR_CLASSES | ICC_LINK_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&classes);
}

void setSlider(HWND window, int id, int top, int position) {
    // The range has to be set before the position, because a trackbar limits a new position to the
    // range it has at that moment.
    SendDlgItemMessageW(window, id, TBM_SETRANGE, TRUE, MAKELPARAM(0, top));
    SendDlgItemMessageW(window, id, TBM_SETTICFREQ, 1, 0);
    SendDlgItemMessageW(window, id, TBM_SETPOS, TRUE, position);
}

int sliderPosition(HWND window, int id) { return static_cast<int>(SendDlgItemMessageW(window, id, TBM_GETPOS, 0, 0)); }

// A trackbar sends its own window handle with WM_HSCROLL, which is how the two sliders are told
// apart.
bool isFrom(LPARAM control, HWND window, int id) { return reinterpret_cast<HWND>(control) == GetDlgItem(window, id); }

}  // namespace

LumoSourcePropPage::LumoSourcePropPage(LPUNKNOWN outer, int dialogId, int titleId)
    : CBasePropertyPage(L"", outer, dialogId, titleId) {
    registerControlClasses();
}

LumoSourcePropPage::~LumoSourcePropPage() {
    // A frame that drops the page without SetObjects(0) still gives the filter back.
    OnDisconnect();
    FreeAboutPicture();
}

HRESULT LumoSourcePropPage::OnConnect(IUnknown* object) {
    if (!object) return E_POINTER;
    LumoSource* filter = nullptr;
    const HRESULT result = object->QueryInterface(CLSID_LumoSource, reinterpret_cast<void**>(&filter));
    if (FAILED(result)) return result;
    // As the new reference is already held, reconnecting the same filter cannot release its last
    // one.
    OnDisconnect();
    cameraObject = filter;
    return S_OK;
}

HRESULT LumoSourcePropPage::OnDisconnect() {
    if (cameraObject) static_cast<IBaseFilter*>(cameraObject)->Release();
    cameraObject = nullptr;
    return S_OK;
}

HRESULT LumoSourcePropPage::OnActivate() {
    // The Line Noise Removal dialog matches neither test, so activating it sets nothing up.
    if (m_DialogId == IDD_GENERAL_PAGE) ActivateGeneral();
    if (m_DialogId == IDD_ABOUT_PAGE) ActivateAbout();
    return S_OK;
}

HRESULT LumoSourcePropPage::OnDeactivate() {
    FreeAboutPicture();
    return S_OK;
}

void LumoSourcePropPage::FreeAboutPicture() {
    // The picture control does not own the bitmap it shows.
    if (aboutPicture) DeleteObject(aboutPicture);
    aboutPicture = nullptr;
}

void LumoSourcePropPage::ActivateGeneral() {
    const CameraProfile* profile = cameraProfile();
    if (!profile) return;  // no filter was ever created in this process: nothing to show
    // Writing the edit raises EN_CHANGE before the call returns. Without the flag, ExposureTyped
    // would run and store the whole number shown over a fractional exposure.
    updating = TRUE;
    setSlider(m_hwnd, IDC_EXPOSURE_SLIDER, kLadderTop, nearestLadderPosition(profile->exposureMs));
    // The entries must end up at kUnitMilliseconds and kUnitSeconds; "ms" comes before "s" both in
    // the order added and when sorted.
    SendDlgItemMessageW(m_hwnd, IDC_EXPOSURE_UNIT, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"ms"));
    SendDlgItemMessageW(m_hwnd, IDC_EXPOSURE_UNIT, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"s"));
    ShowExposure(m_hwnd, profile->exposureMs);
    // The division drops the remainder: a gain of 375 puts the slider at 37 while the edit shows
    // 375.
    setSlider(m_hwnd, IDC_GAIN_SLIDER, kGainTop, profile->gainSetting / kGainPerStep);
    SetDlgItemInt(m_hwnd, IDC_GAIN_EDIT, profile->gainSetting, FALSE);
    updating = FALSE;
}

void LumoSourcePropPage::ActivateAbout() {
    // Activating twice without a deactivation between would otherwise leak the first bitmap.
    FreeAboutPicture();
    aboutPicture = static_cast<HBITMAP>(LoadImageW(ModuleInstance(), MAKEINTRESOURCEW(IDB_ABOUT), IMAGE_BITMAP, 0, 0,
                                                   LR_LOADMAP3DCOLORS | LR_LOADTRANSPARENT));
    if (aboutPicture)
        SendDlgItemMessageW(m_hwnd, IDC_ABOUT_PICTURE, STM_SETIMAGE, IMAGE_BITMAP,
                            reinterpret_cast<LPARAM>(aboutPicture));
}

// Callers raise updating first, since setting the edit text sends EN_CHANGE.
void LumoSourcePropPage::ShowExposure(HWND window, double ms) {
    const ExposureDisplay shown = exposureDisplay(ms);
    SendDlgItemMessageW(window, IDC_EXPOSURE_UNIT, CB_SETCURSEL, shown.seconds ? kUnitSeconds : kUnitMilliseconds, 0);
    SetDlgItemInt(window, IDC_EXPOSURE_EDIT, shown.number, FALSE);
}

INT_PTR LumoSourcePropPage::OnReceiveMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The three handlers use the profile pointer without a test, so they depend on this check.
    if (m_DialogId == IDD_GENERAL_PAGE && cameraProfile()) {
        const int id = LOWORD(wParam);
        const int code = HIWORD(wParam);
        if (message == WM_COMMAND && !updating &&
            ((id == IDC_EXPOSURE_EDIT && code == EN_CHANGE) || (id == IDC_EXPOSURE_UNIT && code == CBN_SELCHANGE)))
            ExposureTyped(window);
        else if (message == WM_HSCROLL && !updating && isFrom(lParam, window, IDC_EXPOSURE_SLIDER))
            ExposureSlid(window);
        else if (message == WM_HSCROLL && isFrom(lParam, window, IDC_GAIN_SLIDER))
            GainSlid(window);
    }
    return CBasePropertyPage::OnReceiveMessage(window, message, wParam, lParam);
}

void LumoSourcePropPage::ExposureTyped(HWND window) {
    CameraProfile* profile = cameraProfile();
    // Not a number reads 0. Seconds are scaled in floating point, so a large count cannot wrap.
    double ms = GetDlgItemInt(window, IDC_EXPOSURE_EDIT, nullptr, FALSE);
    if (SendDlgItemMessageW(window, IDC_EXPOSURE_UNIT, CB_GETCURSEL, 0, 0) == kUnitSeconds) ms *= 1000.0;
    updating = TRUE;
    SendDlgItemMessageW(window, IDC_EXPOSURE_SLIDER, TBM_SETPOS, TRUE, nearestLadderPosition(ms));
    updating = FALSE;
    if (ms != profile->exposureMs) {
        profile->exposureMs = ms;
        kelvarin_calls::SetExposeTime(ms);
    }
    MarkDirty();
}

void LumoSourcePropPage::ExposureSlid(HWND window) {
    CameraProfile* profile = cameraProfile();
    int position = sliderPosition(window, IDC_EXPOSURE_SLIDER);
    if (position < 0) position = 0;
    if (position > kLadderTop) position = kLadderTop;
    const double ms = exposureLadder[static_cast<size_t>(position)];
    updating = TRUE;
    ShowExposure(window, ms);
    updating = FALSE;
    if (ms != profile->exposureMs) {
        profile->exposureMs = ms;
        kelvarin_calls::SetExposeTime(ms);
    }
    MarkDirty();
}

void LumoSourcePropPage::GainSlid(HWND window) {
    CameraProfile* profile = cameraProfile();
    const int gain = sliderPosition(window, IDC_GAIN_SLIDER) * kGainPerStep;
    SetDlgItemInt(window, IDC_GAIN_EDIT, static_cast<UINT>(gain), FALSE);
    if (gain != profile->gainSetting) {
        profile->gainSetting = static_cast<uint16_t>(gain);
        kelvarin_calls::SetGain(gain);
    }
    MarkDirty();
}

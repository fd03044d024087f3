/*
 * Fills two lists from the camera profile's format table, preselects the entries that fit the
 * pin's current media type, and on Apply turns the two chosen texts back into a table row. That
 * row is found by rebuilding the texts of each row and comparing them, so the lists carry no row
 * index. Reading or setting the pin's format needs the reference taken in OnConnect; the lists
 * fill from the profile alone.
 */
#include "lumosource_pin_prop_page.h"

#include <commctrl.h>
#include <dshow.h>

#include "camera_profile.h"
#include "combo_list.h"
#include "dshow_base/media_type.h"
#include "format_texts.h"
#include "lumosource_ids.h"
#include "lumosource_pin.h"
#include "resource.h"

namespace {

void registerControlClasses() {
    INITCOMMONCONTROLSEX classes = {sizeof(classes), ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&classes);
}

// The video-info header of a type, or null when its format block is not one.
const VIDEOINFOHEADER* videoInfoOf(const AM_MEDIA_TYPE* type) {
    // The length check comes before the cast, so a short block is not read as a full header.
    if (!type || type->formattype != FORMAT_VideoInfo || !type->pbFormat || type->cbFormat < sizeof(VIDEOINFOHEADER))
        return nullptr;
    return reinterpret_cast<const VIDEOINFOHEADER*>(type->pbFormat);
}

}  // namespace

LumoSourcePinPropPage::LumoSourcePinPropPage(LPUNKNOWN outer)
    : CBasePropertyPage(L"", outer, IDD_FORMAT_PAGE, IDS_FORMAT_TITLE) {
    registerControlClasses();
}

LumoSourcePinPropPage::~LumoSourcePinPropPage() {
    // A frame that drops the page without SetObjects(0) still gives the pin back.
    OnDisconnect();
}

HRESULT LumoSourcePinPropPage::OnConnect(IUnknown* object) {
    if (!object) return E_POINTER;
    LumoSourcePin* pin = nullptr;
    const HRESULT result = object->QueryInterface(IID_LumoSourcePin, reinterpret_cast<void**>(&pin));
    if (FAILED(result)) return result;
    // The old pin goes only after the query succeeded, so a failed connect keeps it. The new
    // reference is already held, so connecting the same pin again cannot drop its last one.
    OnDisconnect();
    cameraObject = pin;
    return S_OK;
}

HRESULT LumoSourcePinPropPage::OnDisconnect() {
    if (cameraObject) static_cast<IPin*>(cameraObject)->Release();
    // Clearing the pointer lets the destructor call this again after a normal disconnect without a
    // second Release.
    cameraObject = nullptr;
    return S_OK;
}

HRESULT LumoSourcePinPropPage::OnActivate() {
    const HWND colours = GetDlgItem(m_hwnd, IDC_COLOR_SPACE);
    const HWND resolutions = GetDlgItem(m_hwnd, IDC_RESOLUTION);
    if (const CameraProfile* profile = cameraProfile()) {
        for (int32_t i = 0; i < profile->formatCount; ++i) {
            const FormatRow& row = profile->formats[i];
            addUniqueItem(colours, colourName(row.compression, row.bitCount));
            addUniqueItem(resolutions, resolutionText(row));
        }
    }
    SelectCurrentFormat();
    return S_OK;
}

void LumoSourcePinPropPage::SelectCurrentFormat() {
    if (!cameraObject) return;
    AM_MEDIA_TYPE* current = nullptr;
    if (FAILED(static_cast<IAMStreamConfig*>(cameraObject)->GetFormat(&current)) || !current) return;
    if (const VIDEOINFOHEADER* info = videoInfoOf(current)) {
        const BITMAPINFOHEADER& header = info->bmiHeader;
        selectItemBeginningWith(GetDlgItem(m_hwnd, IDC_COLOR_SPACE),
                                colourName(static_cast<int32_t>(header.biCompression), header.biBitCount));
        // Matches by size alone, as the frame rate of the current type is not looked at: "640 x
        // 480" fits the line "640 x 480 @ 30 FPS".
        selectItemBeginningWith(GetDlgItem(m_hwnd, IDC_RESOLUTION), sizeText(header.biWidth, header.biHeight));
    }
    // GetFormat hands its caller an allocated type, freed here whether or not it held a video-info
    // header. It must come last because info points into it.
    DeleteMediaType(current);
}

INT_PTR LumoSourcePinPropPage::OnReceiveMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND && HIWORD(wParam) == CBN_SELCHANGE &&
        (LOWORD(wParam) == IDC_RESOLUTION || LOWORD(wParam) == IDC_COLOR_SPACE))
        MarkDirty();
    return CBasePropertyPage::OnReceiveMessage(window, message, wParam, lParam);
}

HRESULT LumoSourcePinPropPage::OnApplyChanges() {
    const CameraProfile* profile = cameraProfile();
    if (!cameraObject || !profile || !m_hwnd) return S_OK;
    const std::wstring colour = selectedItemText(GetDlgItem(m_hwnd, IDC_COLOR_SPACE));
    const std::wstring resolution = selectedItemText(GetDlgItem(m_hwnd, IDC_RESOLUTION));
    for (int32_t i = 0; i < profile->formatCount; ++i) {
        const FormatRow& row = profile->formats[i];
        // Both texts must belong to the same row. For a pair that no row has, the loop runs out
        // and the pin keeps its format.
        if (colourName(row.compression, row.bitCount) != colour || resolutionText(row) != resolution) continue;
        auto* config = static_cast<IAMStreamConfig*>(cameraObject);
        AM_MEDIA_TYPE* type = nullptr;
        VIDEO_STREAM_CONFIG_CAPS caps = {};
        // The table row number serves as the capability index, so the pin must list its
        // capabilities in the order of the format table.
        if (SUCCEEDED(config->GetStreamCaps(i, &type, reinterpret_cast<BYTE*>(&caps))) && type) {
            config->SetFormat(type);
            DeleteMediaType(type);
        }
        return S_OK;
    }
    return S_OK;
}

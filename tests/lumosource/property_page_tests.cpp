// The four property pages activated into a window of the test, as a property frame shows them:
// what the General page's controls send to the camera, the Video Format page's lists and what
// Apply fixes on the pin, the About and Line Noise Removal pages, and pictures of every page.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>
#include <kelvarin/kelvarin.h>
#include <olectl.h>
#include <prsht.h>

#include <wchar.h>
#include <algorithm>
#include <string>
#include <vector>

#include "lumosource_ids.h"
#include "lumosource_test.h"
#include "page_image.h"
#include "property_page_host.h"

namespace {

constexpr int kExposureControl = 8;  // Kelvarin's stored exposure in ms
constexpr int kGainControl = 6;

// Dialog controls, by the numbers of the dialog resources.
constexpr int kExposureSlider = 1004;
constexpr int kExposureEdit = 1007;
constexpr int kExposureUnit = 1009;
constexpr int kGainSlider = 1008;
constexpr int kGainEdit = 1010;
constexpr int kResolutionList = 1002;
constexpr int kColourList = 1005;
constexpr int kLineNoiseBox = 1015;
constexpr int kAboutPicture = 1022;
constexpr int kAboutLink = 1023;

// Pictures of the pages go beside the test's other output.
void savePicture(HWND window, const char* name) {
    CreateDirectoryA("page_images", nullptr);
    EXPECT_TRUE(saveWindowPng(window, std::string("page_images/") + name)) << name;
}

int sliderPosition(HWND slider) { return static_cast<int>(SendMessageW(slider, TBM_GETPOS, 0, 0)); }

// What a user does: drag a slider, type into an edit, pick from a list.
void slide(HWND dialog, int id, int position) {
    HWND slider = GetDlgItem(dialog, id);
    SendMessageW(slider, TBM_SETPOS, TRUE, position);
    SendMessageW(dialog, WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, position), reinterpret_cast<LPARAM>(slider));
    SendMessageW(dialog, WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0), reinterpret_cast<LPARAM>(slider));
}

void type(HWND dialog, int id, const wchar_t* text) { SetDlgItemTextW(dialog, id, text); }

void pick(HWND dialog, int id, int index) {
    HWND list = GetDlgItem(dialog, id);
    SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
}

int findItem(HWND list, const std::wstring& text) {
    for (int i = 0; i < listCount(list); ++i)
        if (listItem(list, i) == text) return i;
    return -1;
}

std::vector<std::wstring> listItems(HWND list) {
    std::vector<std::wstring> items;
    for (int i = 0; i < listCount(list); ++i) items.push_back(listItem(list, i));
    return items;
}

std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

class PageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(createFilter(filter.out()), S_OK);
        pin.reset();
        IPin* output = outputPin(filter.get());
        ASSERT_NE(output, nullptr);
        *pin.out() = output;
        ASSERT_EQ(pin->QueryInterface(IID_IAMStreamConfig, config.outVoid()), S_OK);
    }
    IUnknown* filterObject() const { return filter.get(); }
    IUnknown* pinObject() const { return pin.get(); }

    ComPtr<IBaseFilter> filter;
    ComPtr<IPin> pin;
    ComPtr<IAMStreamConfig> config;
};

// ---- General ----

class GeneralPage : public PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        ASSERT_EQ(host.open(kGeneralPage, filterObject()), S_OK);
        dialog = host.dialog();
        ASSERT_NE(dialog, nullptr);
    }
    // The exposure as the page shows it: slider position, unit and number.
    void expectShown(int position, const wchar_t* unit, const wchar_t* number, const std::string& what) {
        EXPECT_EQ(sliderPosition(host.control(kExposureSlider)), position) << what;
        EXPECT_EQ(listItem(host.control(kExposureUnit), listSelection(host.control(kExposureUnit))), unit) << what;
        EXPECT_EQ(windowText(host.control(kExposureEdit)), number) << what;
    }
    PageHost host;
    HWND dialog = nullptr;
};

// Runs first in its process: the camera was just opened at 3 ms and gain 3.
TEST_F(GeneralPage, OpensOnTheOpeningExposureAndGain) {
    EXPECT_EQ(host.title, L"General");
    HWND exposure = host.control(kExposureSlider);
    EXPECT_EQ(SendMessageW(exposure, TBM_GETRANGEMIN, 0, 0), 0);
    EXPECT_EQ(SendMessageW(exposure, TBM_GETRANGEMAX, 0, 0), 81);
    HWND unit = host.control(kExposureUnit);
    ASSERT_EQ(listCount(unit), 2);
    EXPECT_EQ(listItem(unit, 0), L"ms");
    EXPECT_EQ(listItem(unit, 1), L"s");
    // 3 ms is ladder position 2.
    expectShown(2, L"ms", L"3", "opening");
    HWND gain = host.control(kGainSlider);
    EXPECT_EQ(SendMessageW(gain, TBM_GETRANGEMIN, 0, 0), 0);
    EXPECT_EQ(SendMessageW(gain, TBM_GETRANGEMAX, 0, 0), 100);
    // Gain 3 is below one slider step of 10.
    EXPECT_EQ(sliderPosition(gain), 0);
    EXPECT_EQ(windowText(host.control(kGainEdit)), L"3");
    EXPECT_EQ(host.page()->IsPageDirty(), S_FALSE);
    EXPECT_EQ(host.site.dirtyReports, 0);
    savePicture(host.window(), "general.png");
}

TEST_F(GeneralPage, OpensOnTheNearestLadderPositionWithTheUnitOfTheTime) {
    struct Case {
        const wchar_t* typed;
        int unit;  // 0 ms, 1 s
        int position;
        const wchar_t* shownUnit;
        const wchar_t* shownNumber;
    };
    const Case cases[] = {
        {L"60", 1, 81, L"s", L"60"},       // 60000 ms, the top of the ladder
        {L"2", 1, 63, L"s", L"2"},         // 2000 ms
        {L"150000", 0, 81, L"s", L"150"},  // beyond the ladder: its top; a whole number of seconds
        {L"999", 0, 62, L"ms", L"999"},    // nearest 1000 (1 ms away)
        {L"1500", 0, 62, L"ms", L"1500"},  // 1000 and 2000 equally near: the lower position
        {L"95", 0, 32, L"ms", L"95"},      // on the ladder
        {L"0", 0, 0, L"s", L"0"},          // 0 is 0 whole seconds
        {L"37", 0, 20, L"ms", L"37"},      // 35 (2 away) before 40 (3 away)
    };
    for (const Case& c : cases) {
        pick(dialog, kExposureUnit, c.unit);
        type(dialog, kExposureEdit, c.typed);
        PageHost second;
        ASSERT_EQ(second.open(kGeneralPage, filterObject()), S_OK);
        EXPECT_EQ(sliderPosition(second.control(kExposureSlider)), c.position) << narrow(c.typed);
        HWND unit = second.control(kExposureUnit);
        EXPECT_EQ(listItem(unit, listSelection(unit)), c.shownUnit) << narrow(c.typed);
        EXPECT_EQ(windowText(second.control(kExposureEdit)), c.shownNumber) << narrow(c.typed);
    }
}

TEST_F(GeneralPage, OpensOnExposuresSetThroughCameraControl) {
    ComPtr<IAMCameraControl> camera;
    ASSERT_EQ(filter->QueryInterface(IID_IAMCameraControl, camera.outVoid()), S_OK);
    struct Case {
        LONG step;  // 2^step seconds
        int position;
        const wchar_t* unit;
        const wchar_t* number;
    };
    const Case cases[] = {
        {-10, 0, L"s", L"0"},    // 0.9765625 ms: 0 whole ms is 0 whole seconds
        {-4, 25, L"ms", L"62"},  // 62.5 ms: 60 and 65 equally near, the lower wins; 62 whole ms
        {6, 81, L"s", L"64"},    // 64000 ms
        {0, 62, L"s", L"1"},     // 1000 ms
    };
    for (const Case& c : cases) {
        ASSERT_EQ(camera->Set(CameraControl_Exposure, c.step, CameraControl_Flags_Manual), S_OK);
        PageHost second;
        ASSERT_EQ(second.open(kGeneralPage, filterObject()), S_OK);
        EXPECT_EQ(sliderPosition(second.control(kExposureSlider)), c.position) << c.step;
        HWND unit = second.control(kExposureUnit);
        EXPECT_EQ(listItem(unit, listSelection(unit)), c.unit) << c.step;
        EXPECT_EQ(windowText(second.control(kExposureEdit)), c.number) << c.step;
    }
}

TEST_F(GeneralPage, TypedExposureMovesTheSliderAndReachesTheCamera) {
    struct Case {
        const wchar_t* typed;
        int unit;
        int position;
        double ms;
    };
    const Case cases[] = {
        {L"95", 0, 32, 95.0},
        {L"2", 1, 63, 2000.0},
        {L"150000", 0, 81, 150000.0},  // typed times are not held to the ladder
        {L"12", 0, 10, 12.0},
        {L"5000000", 1, 0, 5.0e9},  // scaled without wrapping; 10^9 ms or more from every step: 0
        {L"abc", 0, 0, 0.0},        // not a number reads 0
    };
    for (const Case& c : cases) {
        pick(dialog, kExposureUnit, c.unit);
        type(dialog, kExposureEdit, c.typed);
        EXPECT_EQ(sliderPosition(host.control(kExposureSlider)), c.position) << narrow(c.typed);
        EXPECT_EQ(GetValue(kExposureControl), c.ms) << narrow(c.typed);
        // The edit keeps what was typed.
        EXPECT_EQ(windowText(host.control(kExposureEdit)), c.typed) << narrow(c.typed);
    }
    EXPECT_EQ(host.page()->IsPageDirty(), S_OK);
}

TEST_F(GeneralPage, SwitchingTheUnitScalesTheNumberInTheEdit) {
    pick(dialog, kExposureUnit, 0);
    type(dialog, kExposureEdit, L"3");
    ASSERT_EQ(GetValue(kExposureControl), 3.0);
    pick(dialog, kExposureUnit, 1);
    EXPECT_EQ(GetValue(kExposureControl), 3000.0);
    EXPECT_EQ(sliderPosition(host.control(kExposureSlider)), 64);
    pick(dialog, kExposureUnit, 0);
    EXPECT_EQ(GetValue(kExposureControl), 3.0);
    EXPECT_EQ(sliderPosition(host.control(kExposureSlider)), 2);
}

TEST_F(GeneralPage, ExposureSliderShowsAndSendsTheLadderTime) {
    struct Case {
        int position;
        const wchar_t* unit;
        const wchar_t* number;
        double ms;
    };
    const Case cases[] = {
        {20, L"ms", L"35", 35.0},   {62, L"s", L"1", 1000.0}, {81, L"s", L"60", 60000.0}, {0, L"ms", L"1", 1.0},
        {49, L"ms", L"350", 350.0}, {63, L"s", L"2", 2000.0}, {72, L"s", L"15", 15000.0}, {33, L"ms", L"100", 100.0},
        {48, L"ms", L"300", 300.0}, {10, L"ms", L"12", 12.0}, {61, L"ms", L"950", 950.0}, {71, L"s", L"10", 10000.0},
    };
    for (const Case& c : cases) {
        slide(dialog, kExposureSlider, c.position);
        // The page's own edit and list updates do not count as typing: the slider stays put.
        expectShown(c.position, c.unit, c.number, std::to_string(c.position));
        EXPECT_EQ(GetValue(kExposureControl), c.ms) << c.position;
    }
}

TEST_F(GeneralPage, GainSliderSendsTenTimesItsPosition) {
    ComPtr<IAMVideoProcAmp> amplifier;
    ASSERT_EQ(filter->QueryInterface(IID_IAMVideoProcAmp, amplifier.outVoid()), S_OK);
    for (int position : {37, 100, 0, 1, 64}) {
        slide(dialog, kGainSlider, position);
        EXPECT_EQ(windowText(host.control(kGainEdit)), std::to_wstring(10 * position)) << position;
        EXPECT_EQ(GetValue(kGainControl), 10.0 * position) << position;
        LONG value = -1;
        LONG flags = 0;
        EXPECT_EQ(amplifier->Get(VideoProcAmp_Gain, &value, &flags), S_OK);
        EXPECT_EQ(value, position);
    }
    // A page opened now shows the gain last set.
    PageHost second;
    ASSERT_EQ(second.open(kGeneralPage, filterObject()), S_OK);
    EXPECT_EQ(sliderPosition(second.control(kGainSlider)), 64);
    EXPECT_EQ(windowText(second.control(kGainEdit)), L"640");
}

TEST_F(GeneralPage, ChangesMarkThePageDirtyAndApplyOnlyClearsTheFlag) {
    EXPECT_EQ(host.page()->IsPageDirty(), S_FALSE);
    slide(dialog, kExposureSlider, 30);
    EXPECT_EQ(host.page()->IsPageDirty(), S_OK);
    EXPECT_GE(host.site.dirtyReports, 1);
    const double exposure = GetValue(kExposureControl);
    EXPECT_EQ(exposure, 85.0);
    EXPECT_EQ(host.page()->Apply(), S_OK);
    EXPECT_EQ(host.page()->IsPageDirty(), S_FALSE);
    EXPECT_EQ(GetValue(kExposureControl), exposure);
    for (auto change : {+[](HWND d) { slide(d, kGainSlider, 12); }, +[](HWND d) { type(d, kExposureEdit, L"7"); },
                        +[](HWND d) { pick(d, kExposureUnit, 1); }}) {
        const int reports = host.site.dirtyReports;
        change(dialog);
        EXPECT_EQ(host.page()->IsPageDirty(), S_OK);
        EXPECT_GT(host.site.dirtyReports, reports);
        EXPECT_EQ(host.page()->Apply(), S_OK);
    }
}

TEST_F(GeneralPage, SettingsReachTheCameraWithTheNextFrames) {
    slide(dialog, kExposureSlider, 20);  // 35 ms
    slide(dialog, kGainSlider, 37);      // 370
    const int journalStart = journalSize();
    CaptureGraph graph;
    ASSERT_EQ(graph.build(filter.get()), S_OK);
    ASSERT_TRUE(SUCCEEDED(graph.run()));
    ASSERT_TRUE(graph.recorder.waitFor(2));
    ASSERT_EQ(graph.stop(), S_OK);
    const std::vector<std::string> journal = journalFrom(journalStart);
    const std::string programmed = "ProgramCamera(35, 0, 0, 1280, 1024, 370, 370, 370, 370)";
    EXPECT_NE(std::find(journal.begin(), journal.end(), programmed), journal.end()) << "no " << programmed;
}

// ---- Video Format ----

class VideoFormatPage : public PageTest {
protected:
    void TearDown() override { config->SetFormat(nullptr); }
    // The pin's current type: subtype, size and frame interval.
    void expectCurrent(const GUID& subtype, LONG width, LONG height, REFERENCE_TIME interval, const std::string& what) {
        AM_MEDIA_TYPE* current = nullptr;
        ASSERT_EQ(config->GetFormat(&current), S_OK);
        const VIDEOINFOHEADER* info = videoInfo(current);
        ASSERT_NE(info, nullptr);
        EXPECT_TRUE(IsEqualGUID(current->subtype, subtype)) << what;
        EXPECT_EQ(info->bmiHeader.biWidth, width) << what;
        EXPECT_EQ(info->bmiHeader.biHeight, height) << what;
        EXPECT_EQ(info->AvgTimePerFrame, interval) << what;
        freeType(current);
    }
    // The number of types the pin offers now.
    int offeredTypes() {
        ComPtr<IEnumMediaTypes> types;
        EXPECT_EQ(pin->EnumMediaTypes(types.out()), S_OK);
        int count = 0;
        AM_MEDIA_TYPE* type = nullptr;
        ULONG fetched = 0;
        while (types->Next(1, &type, &fetched) == S_OK) {
            freeType(type);
            ++count;
        }
        return count;
    }
};

const std::vector<std::wstring> kResolutions = {L"1280 x 1024 @ 8 FPS", L"1024 x 768 @ 11 FPS", L"800 x 600 @ 15 FPS",
                                                L"640 x 480 @ 20 FPS", L"320 x 240 @ 48 FPS"};

TEST_F(VideoFormatPage, ListsTheColourSpacesAndResolutionsAndSelectsTheCurrentType) {
    PageHost host;
    ASSERT_EQ(host.open(kFormatPage, pinObject()), S_OK);
    EXPECT_EQ(host.title, L"Video Format");
    const std::vector<std::wstring> colours = {L"Y800", L"RGB8"};
    EXPECT_EQ(listItems(host.control(kColourList)), colours);
    EXPECT_EQ(listItems(host.control(kResolutionList)), kResolutions);
    // The current type is row 0's: Y800 at 1280 x 1024.
    EXPECT_EQ(listSelection(host.control(kColourList)), 0);
    EXPECT_EQ(listSelection(host.control(kResolutionList)), 0);
    EXPECT_EQ(host.page()->IsPageDirty(), S_FALSE);
    savePicture(host.window(), "video_format.png");
}

TEST_F(VideoFormatPage, ApplyFixesTheChosenRowOnThePin) {
    struct Case {
        const wchar_t* colour;
        const wchar_t* resolution;
        GUID subtype;
        LONG width, height;
        REFERENCE_TIME interval;  // 10,000,000 / fps
    };
    const Case cases[] = {
        {L"RGB8", L"320 x 240 @ 48 FPS", MEDIASUBTYPE_RGB8, 320, 240, 208333},
        {L"Y800", L"800 x 600 @ 15 FPS", kSubtypeY800, 800, 600, 666666},
        {L"RGB8", L"1024 x 768 @ 11 FPS", MEDIASUBTYPE_RGB8, 1024, 768, 909090},
    };
    for (const Case& c : cases) {
        const std::string what = narrow(c.colour) + " " + narrow(c.resolution);
        PageHost host;
        ASSERT_EQ(host.open(kFormatPage, pinObject()), S_OK);
        HWND dialog = host.dialog();
        pick(dialog, kColourList, findItem(host.control(kColourList), c.colour));
        pick(dialog, kResolutionList, findItem(host.control(kResolutionList), c.resolution));
        EXPECT_EQ(host.page()->IsPageDirty(), S_OK) << what;
        EXPECT_EQ(host.site.dirtyReports, 2) << what;
        EXPECT_EQ(host.page()->Apply(), S_OK) << what;
        EXPECT_EQ(host.page()->IsPageDirty(), S_FALSE) << what;
        expectCurrent(c.subtype, c.width, c.height, c.interval, what);
        // The format is fixed: the pin offers that type only.
        EXPECT_EQ(offeredTypes(), 1) << what;
        host.close();
        // A page opened now selects it.
        PageHost second;
        ASSERT_EQ(second.open(kFormatPage, pinObject()), S_OK);
        EXPECT_EQ(listItem(second.control(kColourList), listSelection(second.control(kColourList))), c.colour);
        EXPECT_EQ(listItem(second.control(kResolutionList), listSelection(second.control(kResolutionList))),
                  c.resolution);
    }
}

TEST_F(VideoFormatPage, ApplyWithoutAChangeLeavesThePinAsItIs) {
    PageHost host;
    ASSERT_EQ(host.open(kFormatPage, pinObject()), S_OK);
    // Selecting without the list's notification is not a change of the user's.
    SendMessageW(host.control(kResolutionList), CB_SETCURSEL, 4, 0);
    EXPECT_EQ(host.page()->Apply(), S_OK);
    expectCurrent(kSubtypeY800, 1280, 1024, 1250000, "not dirty");
    EXPECT_EQ(offeredTypes(), 10);
}

TEST_F(VideoFormatPage, ApplyOnAConnectedPinReconnectsItAtTheChosenFormat) {
    CaptureGraph graph;
    ASSERT_EQ(graph.build(filter.get()), S_OK);
    PageHost host;
    ASSERT_EQ(host.open(kFormatPage, pinObject()), S_OK);
    pick(host.dialog(), kColourList, 1);
    pick(host.dialog(), kResolutionList, 3);
    ASSERT_EQ(host.page()->Apply(), S_OK);
    AM_MEDIA_TYPE connection = {};
    ASSERT_EQ(pin->ConnectionMediaType(&connection), S_OK);
    const VIDEOINFOHEADER* info = videoInfo(&connection);
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(IsEqualGUID(connection.subtype, MEDIASUBTYPE_RGB8));
    EXPECT_EQ(info->bmiHeader.biWidth, 640);
    EXPECT_EQ(info->bmiHeader.biHeight, 480);
    CoTaskMemFree(connection.pbFormat);
    if (connection.pUnk) connection.pUnk->Release();
    ASSERT_TRUE(SUCCEEDED(graph.run()));
    ASSERT_TRUE(graph.recorder.waitFor(1));
    ASSERT_EQ(graph.stop(), S_OK);
    EXPECT_EQ(graph.recorder.take().front().size, 640 * 480);
}

// Runs in a process of its own: a run changes row 0 for the rest of the process.
TEST_F(VideoFormatPage, AfterARunRowZeroCarriesTheStreamedSize) {
    AM_MEDIA_TYPE* wanted = proposal(MEDIASUBTYPE_RGB8, 640, 480, 8, 500000);
    ASSERT_EQ(config->SetFormat(wanted), S_OK);
    freeType(wanted);
    // Row 0 carries the streamed size while the pin stays connected.
    CaptureGraph graph;
    ASSERT_EQ(graph.build(filter.get()), S_OK);
    ASSERT_TRUE(SUCCEEDED(graph.run()));
    ASSERT_TRUE(graph.recorder.waitFor(1));
    ASSERT_EQ(graph.stop(), S_OK);
    PageHost host;
    ASSERT_EQ(host.open(kFormatPage, pinObject()), S_OK);
    // Row 0 is now 640 x 480 at row 0's 8 frames per second; row 5's 1280 x 1024 comes last.
    const std::vector<std::wstring> resolutions = {L"640 x 480 @ 8 FPS",  L"1024 x 768 @ 11 FPS",
                                                   L"800 x 600 @ 15 FPS", L"640 x 480 @ 20 FPS",
                                                   L"320 x 240 @ 48 FPS", L"1280 x 1024 @ 8 FPS"};
    HWND list = host.control(kResolutionList);
    EXPECT_EQ(listItems(list), resolutions);
    // The current type (row 8, 640 x 480 RGB8) selects the first 640 x 480 line.
    EXPECT_EQ(listSelection(list), 0);
    EXPECT_EQ(listSelection(host.control(kColourList)), 1);
    // RGB8 at "640 x 480 @ 8 FPS" names no row: Apply changes nothing.
    pick(host.dialog(), kResolutionList, 0);
    ASSERT_EQ(host.page()->Apply(), S_OK);
    expectCurrent(MEDIASUBTYPE_RGB8, 640, 480, 500000, "no row");
    // Y800 at that line is row 0.
    pick(host.dialog(), kColourList, 0);
    ASSERT_EQ(host.page()->Apply(), S_OK);
    expectCurrent(kSubtypeY800, 640, 480, 1250000, "row 0");
}

// ---- About, Line Noise Removal, and what every page shares ----

class OtherPages : public PageTest {};

TEST_F(OtherPages, AboutShowsItsPictureAndLink) {
    PageHost host;
    ASSERT_EQ(host.open(kAboutPage, filterObject()), S_OK);
    EXPECT_EQ(host.title, L"About");
    auto picture = reinterpret_cast<HBITMAP>(SendMessageW(host.control(kAboutPicture), STM_GETIMAGE, IMAGE_BITMAP, 0));
    ASSERT_NE(picture, nullptr);
    BITMAP bitmap = {};
    ASSERT_NE(GetObjectW(picture, sizeof(bitmap), &bitmap), 0);
    EXPECT_EQ(bitmap.bmWidth, 249);
    EXPECT_EQ(bitmap.bmHeight, 72);
    ASSERT_NE(host.control(kAboutLink), nullptr);
    EXPECT_NE(windowText(host.control(kAboutLink)).find(L"kelvarin"), std::wstring::npos);
    savePicture(host.window(), "about.png");
    // The picture is freed with the page's dialog.
    host.close();
    EXPECT_EQ(GetObjectW(picture, sizeof(bitmap), &bitmap), 0);
}

TEST_F(OtherPages, LineNoiseRemovalShowsOneCheckboxThatDoesNothing) {
    PageHost host;
    ASSERT_EQ(host.open(kLineNoisePage, filterObject()), S_OK);
    EXPECT_EQ(host.title, L"BALOR");
    HWND box = host.control(kLineNoiseBox);
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(IsWindowEnabled(box));
    EXPECT_EQ(windowText(box), L"Line Noise Removal");
    savePicture(host.window(), "line_noise_removal.png");
    const int journalStart = journalSize();
    const double exposure = GetValue(kExposureControl);
    SendMessageW(box, BM_CLICK, 0, 0);
    pumpMessages();
    EXPECT_EQ(SendMessageW(box, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(journalSize(), journalStart);
    EXPECT_EQ(GetValue(kExposureControl), exposure);
    EXPECT_EQ(host.page()->IsPageDirty(), S_FALSE);
    // The filter lists General and About only.
    const std::vector<GUID> pages = listedPages(filter.get());
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_TRUE(IsEqualGUID(pages[0], kGeneralPage));
    EXPECT_TRUE(IsEqualGUID(pages[1], kAboutPage));
}

TEST_F(OtherPages, EachPageAttachesOnlyToItsOwnKindOfObject) {
    struct Case {
        CLSID page;
        bool onFilter;  // the object the page attaches to: the filter, else its pin
    };
    const Case cases[] = {{kGeneralPage, true}, {kAboutPage, true}, {kLineNoisePage, true}, {kFormatPage, false}};
    for (const Case& c : cases) {
        ComPtr<IPropertyPage> page;
        ASSERT_EQ(createObject(c.page, IID_IPropertyPage, page.outVoid()), S_OK);
        IUnknown* own = c.onFilter ? filterObject() : pinObject();
        IUnknown* other = c.onFilter ? pinObject() : filterObject();
        EXPECT_EQ(page->SetObjects(1, &other), E_NOINTERFACE);
        // Attaching holds one reference on the filter (the pin counts on it too) until detached.
        const ULONG before = refCount(filterObject());
        EXPECT_EQ(page->SetObjects(1, &own), S_OK);
        EXPECT_EQ(refCount(filterObject()), before + 1);
        EXPECT_EQ(page->SetObjects(0, nullptr), S_OK);
        EXPECT_EQ(refCount(filterObject()), before);
        // A page released while attached gives its reference back.
        EXPECT_EQ(page->SetObjects(1, &own), S_OK);
        page.reset();
        EXPECT_EQ(refCount(filterObject()), before);
    }
}

TEST_F(OtherPages, NullOutPointersAreRefused) {
    const CLSID pages[] = {kGeneralPage, kAboutPage, kLineNoisePage, kFormatPage};
    for (const CLSID& clsid : pages) {
        ComPtr<IPropertyPage> page;
        ASSERT_EQ(createObject(clsid, IID_IPropertyPage, page.outVoid()), S_OK);
        EXPECT_EQ(page->QueryInterface(IID_IPropertyPage, nullptr), E_POINTER);
        EXPECT_EQ(page->GetPageInfo(nullptr), E_POINTER);
        EXPECT_EQ(page->SetObjects(1, nullptr), E_POINTER);
        IUnknown* none = nullptr;
        EXPECT_EQ(page->SetObjects(1, &none), E_POINTER);
        EXPECT_EQ(page->Activate(GetDesktopWindow(), nullptr, FALSE), E_POINTER);
        EXPECT_EQ(page->Move(nullptr), E_POINTER);
    }
}

// Runs in a process where no filter was created: the pages have no camera record to show.
TEST(PagesWithoutAFilter, OpenEmptyAndSendNothing) {
    const int journalStart = journalSize();
    PageHost general;
    ASSERT_EQ(general.open(kGeneralPage, nullptr), S_OK);
    EXPECT_EQ(windowText(general.control(kExposureEdit)), L"");
    EXPECT_EQ(listCount(general.control(kExposureUnit)), 0);
    slide(general.dialog(), kExposureSlider, 20);
    slide(general.dialog(), kGainSlider, 37);
    type(general.dialog(), kExposureEdit, L"95");
    EXPECT_EQ(general.page()->IsPageDirty(), S_FALSE);
    PageHost format;
    ASSERT_EQ(format.open(kFormatPage, nullptr), S_OK);
    EXPECT_EQ(listCount(format.control(kColourList)), 0);
    EXPECT_EQ(listCount(format.control(kResolutionList)), 0);
    EXPECT_EQ(journalSize(), journalStart);
}

// ---- The pages in the system's property frame ----

// Works inside the frame's modal loop, from a timer on the test's thread: pictures of each tab,
// then Cancel.
struct FrameVisit {
    std::vector<std::string> pictures;  // one name per tab
    std::vector<std::wstring> tabTitles;
    bool closed = false;
};
FrameVisit* g_visit = nullptr;

BOOL CALLBACK findSheet(HWND window, LPARAM found) {
    wchar_t className[16] = L"";
    GetClassNameW(window, className, 16);
    if (IsWindowVisible(window) && wcscmp(className, L"#32770") == 0) {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK findExposureSlider(HWND window, LPARAM found) {
    wchar_t className[32] = L"";
    GetClassNameW(window, className, 32);
    if (GetDlgCtrlID(window) != kExposureSlider || wcscmp(className, TRACKBAR_CLASSW) != 0) return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
}

void CALLBACK visitFrame(HWND, UINT, UINT_PTR timer, DWORD) {
    HWND sheet = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), findSheet, reinterpret_cast<LPARAM>(&sheet));
    if (!sheet || !g_visit) return;  // not shown yet: the next tick looks again
    KillTimer(nullptr, timer);
    HWND tabs = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETTABCONTROL, 0, 0));
    const int count = tabs ? static_cast<int>(SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0)) : 0;
    if (count != static_cast<int>(g_visit->pictures.size())) {
        // Pages missing: a frame without pages ignores Cancel, so end it outright.
        ADD_FAILURE() << "the frame shows " << count << " pages";
        DestroyWindow(sheet);
        return;
    }
    for (int i = 0; i < count; ++i) {
        SendMessageW(sheet, PSM_SETCURSEL, static_cast<WPARAM>(i), 0);
        wchar_t title[64] = L"";
        TCITEMW item = {};
        item.mask = TCIF_TEXT;
        item.pszText = title;
        item.cchTextMax = 64;
        SendMessageW(tabs, TCM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
        g_visit->tabTitles.push_back(title);
        pumpMessages();
        savePicture(sheet, g_visit->pictures[static_cast<size_t>(i)].c_str());
    }
    // A change on the General page reaches the camera at once.
    SendMessageW(sheet, PSM_SETCURSEL, 0, 0);
    HWND slider = nullptr;
    EnumChildWindows(sheet, findExposureSlider, reinterpret_cast<LPARAM>(&slider));
    if (slider) {
        slide(GetParent(slider), kExposureSlider, 20);
        pumpMessages();
    }
    g_visit->closed = true;
    SendMessageW(sheet, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
}

// The frame creates the pages by their class identifiers, so the module is registered meanwhile.
class PropertyFrame : public PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        auto registerServer = lumoSourceEntry<HRESULT(STDAPICALLTYPE*)()>("DllRegisterServer");
        ASSERT_NE(registerServer, nullptr);
        ASSERT_EQ(registerServer(), S_OK);
    }
    void TearDown() override {
        auto unregisterServer = lumoSourceEntry<HRESULT(STDAPICALLTYPE*)()>("DllUnregisterServer");
        ASSERT_NE(unregisterServer, nullptr);
        EXPECT_EQ(unregisterServer(), S_OK);
    }
};

TEST_F(PropertyFrame, ShowsTheFiltersAndThePinsPages) {
    struct Case {
        bool filterPages;
        std::vector<std::string> pictures;
        std::vector<std::wstring> titles;
    };
    const Case cases[] = {{true, {"frame_general.png", "frame_about.png"}, {L"General", L"About"}},
                          {false, {"frame_video_format.png"}, {L"Video Format"}}};
    for (const Case& c : cases) {
        IUnknown* object = c.filterPages ? filterObject() : pinObject();
        ComPtr<ISpecifyPropertyPages> pages;
        ASSERT_EQ(object->QueryInterface(IID_ISpecifyPropertyPages, pages.outVoid()), S_OK);
        CAUUID list = {};
        ASSERT_EQ(pages->GetPages(&list), S_OK);
        const ULONG before = refCount(filterObject());
        FrameVisit visit;
        visit.pictures = c.pictures;
        g_visit = &visit;
        const UINT_PTR timer = SetTimer(nullptr, 0, 10, visitFrame);
        ASSERT_NE(timer, 0u);
        EXPECT_EQ(OleCreatePropertyFrame(nullptr, 0, 0, L"BALOR(Native WDM)", 1, &object, list.cElems, list.pElems, 0,
                                         0, nullptr),
                  S_OK);
        KillTimer(nullptr, timer);
        g_visit = nullptr;
        CoTaskMemFree(list.pElems);
        EXPECT_TRUE(visit.closed);
        EXPECT_EQ(visit.tabTitles, c.titles);
        if (c.filterPages) {
            EXPECT_EQ(GetValue(kExposureControl), 35.0);
        }
        // The frame let go of the object and of its pages.
        EXPECT_EQ(refCount(filterObject()), before);
    }
}

}  // namespace

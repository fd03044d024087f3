// Without a camera the filter is created and joins graphs, offers one fallback type, accepts
// none, and refuses exposure changes; gain still goes to Kelvarin.
#include <gtest/gtest.h>

#include <kelvarin/kelvarin.h>

#include "lumosource_ids.h"
#include "lumosource_test.h"

namespace {

// Holds only in a process that found no camera. It follows the fallback type from the stream
// configuration through the pin's enumerator to two connection attempts, one direct and one by the
// capture graph builder.
TEST(NoCamera, FilterOffersTheFallbackTypeAndAcceptsNone) {
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(createFilter(filter.out()), S_OK);
    int afterFirst = journalSize();
    ComPtr<IBaseFilter> second;
    ASSERT_EQ(createFilter(second.out()), S_OK);
    // The first filter's failed search for a camera is not repeated: a second filter adds nothing
    // to the journal.
    EXPECT_EQ(journalSize(), afterFirst);

    ComPtr<IAMStreamConfig> config;
    ASSERT_EQ(filter->QueryInterface(IID_IAMStreamConfig, config.outVoid()), S_OK);
    int count = 0;
    int size = 0;
    ASSERT_EQ(config->GetNumberOfCapabilities(&count, &size), S_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(size, 128);
    // Indexes 1 and 9 lie past the single capability reported above, yet they answer S_OK with the
    // same type as index 0.
    for (int index : {0, 1, 9}) {
        AM_MEDIA_TYPE* type = nullptr;
        VIDEO_STREAM_CONFIG_CAPS caps = {};
        ASSERT_EQ(config->GetStreamCaps(index, &type, reinterpret_cast<BYTE*>(&caps)), S_OK);
        EXPECT_TRUE(IsEqualGUID(type->subtype, MEDIASUBTYPE_RGB24));
        const VIDEOINFOHEADER* info = videoInfo(type);
        ASSERT_NE(info, nullptr);
        // The size of a whole VIDEOINFO: an 88-byte header and a 1036-byte colour union, rounded
        // up from 1124 to a multiple of 8.
        EXPECT_EQ(type->cbFormat, 1128u);
        // 30 frames per second in units of 100 ns: 10,000,000 / 30, rounded down.
        EXPECT_EQ(info->AvgTimePerFrame, 333333);
        EXPECT_EQ(info->bmiHeader.biWidth, 640);
        EXPECT_EQ(info->bmiHeader.biHeight, 480);
        EXPECT_EQ(info->bmiHeader.biBitCount, 24);
        EXPECT_EQ(info->bmiHeader.biCompression, 0u);
        // 640 * 480 * 3 bytes; a row of 1920 bytes is already a multiple of four, so it needs no
        // padding.
        EXPECT_EQ(info->bmiHeader.biSizeImage, 921600u);
        EXPECT_EQ(type->lSampleSize, 921600u);
        EXPECT_EQ(caps.InputSize.cx, 640);
        EXPECT_EQ(caps.InputSize.cy, 480);
        EXPECT_EQ(caps.MaxOutputSize.cx, 640);
        EXPECT_EQ(caps.MinOutputSize.cy, 480);
        // 921600 bytes * 8 * 10,000,000 / 333333
        EXPECT_EQ(caps.MaxBitsPerSecond, 221184221);
        // The pin accepts nothing, not even its own type.
        ComPtr<IPin> pin(outputPin(filter.get()));
        // S_FALSE is a success code, so a caller that tests with SUCCEEDED would take this refusal
        // for acceptance.
        EXPECT_EQ(pin->QueryAccept(type), S_FALSE);
        freeType(type);
    }

    ComPtr<IPin> pin(outputPin(filter.get()));
    ComPtr<IEnumMediaTypes> types;
    ASSERT_EQ(pin->EnumMediaTypes(types.out()), S_OK);
    AM_MEDIA_TYPE* offered[2] = {};
    ULONG fetched = 0;
    // Two types are asked for and one exists, hence S_FALSE with one fetched; only offered[0] is
    // there to free.
    EXPECT_EQ(types->Next(2, offered, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 1u);
    freeType(offered[0]);

    // Joins a graph, but cannot connect.
    CaptureGraph graph;
    ASSERT_EQ(graph.build(filter.get(), false), S_OK);
    // A connection failure an application expects; the builder fails too.
    const HRESULT direct = graph.connect();
    EXPECT_TRUE(direct == VFW_E_TYPE_NOT_ACCEPTED || direct == VFW_E_NO_ACCEPTABLE_TYPES) << std::hex << direct;
    ComPtr<ICaptureGraphBuilder2> builder;
    ASSERT_EQ(CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER, IID_ICaptureGraphBuilder2,
                               builder.outVoid()),
              S_OK);
    ASSERT_EQ(builder->SetFiltergraph(graph.graph()), S_OK);
    ComPtr<IBaseFilter> renderer;
    // Depends on build() having added the Null Renderer under this name.
    ASSERT_EQ(graph.graph()->FindFilterByName(L"renderer", renderer.out()), S_OK);
    const HRESULT rendered =
        builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, filter.get(), nullptr, renderer.get());
    EXPECT_TRUE(FAILED(rendered));
    ComPtr<IPin> connected;
    // Neither failed attempt may leave the pin half connected.
    EXPECT_EQ(pin->ConnectedTo(connected.out()), VFW_E_NOT_CONNECTED);
}

TEST(NoCamera, ExposureIsRefusedGainStillSetAndThePagesListed) {
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(createFilter(filter.out()), S_OK);
    ComPtr<IAMCameraControl> camera;
    ComPtr<IAMVideoProcAmp> amplifier;
    ASSERT_EQ(filter->QueryInterface(IID_IAMCameraControl, camera.outVoid()), S_OK);
    ASSERT_EQ(filter->QueryInterface(IID_IAMVideoProcAmp, amplifier.outVoid()), S_OK);
    // The value 0 means 2^0 = 1 s, a step that is accepted when a camera is present, so the
    // refusal is not about range.
    EXPECT_EQ(camera->Set(CameraControl_Exposure, 0, 0), S_FALSE);
    EXPECT_EQ(camera->Set(CameraControl_Pan, 0, 0), S_FALSE);
    LONG value = 0;
    LONG flags = 0;
    // Reading still works, and the refused step 0 was not stored.
    EXPECT_EQ(camera->Get(CameraControl_Exposure, &value, &flags), S_OK);
    // Exposure 0 ms lies nearest 2^-10 s.
    EXPECT_EQ(value, -10);
    EXPECT_EQ(amplifier->Set(VideoProcAmp_Gain, 50, 0), S_OK);
    EXPECT_EQ(amplifier->Get(VideoProcAmp_Gain, &value, &flags), S_OK);
    EXPECT_EQ(value, 50);

    // General comes before About; the Video Format page belongs to the pin and is not listed here.
    const std::vector<GUID> pages = listedPages(filter.get());
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_TRUE(IsEqualGUID(pages[0], kGeneralPage));
    EXPECT_TRUE(IsEqualGUID(pages[1], kAboutPage));
}

}  // namespace

// The pin's formats: the ten row types, their capabilities, enumeration, fixing a format through
// IAMStreamConfig, the pin-category property and the filter's frame-rate list.
#include <gtest/gtest.h>

#include <string.h>

#include "lumosource_ids.h"
#include "lumosource_test.h"

namespace {

// The rows of the BALOR format table as the pin offers them, worked out by hand:
// AvgTimePerFrame = 10,000,000 / fps, biSizeImage = ((width * 8 + 31) / 32) * 4 * height,
// bits per second = biSizeImage * 8 * 10,000,000 / AvgTimePerFrame (truncated).
struct RowType {
    LONG width;
    LONG height;
    bool y800;
    REFERENCE_TIME interval;
    DWORD imageSize;
    LONG bitsPerSecond;
};
constexpr RowType kRows[] = {
    {1280, 1024, true, 1250000, 1310720, 83886080}, {1024, 768, true, 909090, 786432, 69206085},
    {800, 600, true, 666666, 480000, 57600057},     {640, 480, true, 500000, 307200, 49152000},
    {320, 240, true, 208333, 76800, 29491247},      {1280, 1024, false, 1250000, 1310720, 83886080},
    {1024, 768, false, 909090, 786432, 69206085},   {800, 600, false, 666666, 480000, 57600057},
    {640, 480, false, 500000, 307200, 49152000},    {320, 240, false, 208333, 76800, 29491247},
};
// The size of a whole VIDEOINFO: 88 bytes up to the end of the bitmap header, 1036 for the union
// of palette and colour masks, rounded up from 1124 to a multiple of 8. Y800 types have this
// length too, although their palette is blank.
constexpr size_t kVideoInfoSize = 1128;

// The caller passes its own line, which the trace adds to each failure. A failed ASSERT leaves
// only this helper, so the calling test carries on and still frees the type.
void expectRowType(const AM_MEDIA_TYPE* type, const RowType& row, int line) {
    SCOPED_TRACE(::testing::Message() << "row checked at line " << line);
    ASSERT_NE(type, nullptr);
    EXPECT_TRUE(IsEqualGUID(type->majortype, MEDIATYPE_Video));
    EXPECT_TRUE(IsEqualGUID(type->subtype, row.y800 ? kSubtypeY800 : MEDIASUBTYPE_RGB8));
    EXPECT_TRUE(IsEqualGUID(type->formattype, FORMAT_VideoInfo));
    EXPECT_TRUE(type->bFixedSizeSamples);
    EXPECT_FALSE(type->bTemporalCompression);
    EXPECT_EQ(type->lSampleSize, row.imageSize);
    // Must hold before the cast below, because the palette loop reads all 256 entries of the
    // block.
    ASSERT_EQ(type->cbFormat, kVideoInfoSize);
    const auto* info = reinterpret_cast<const VIDEOINFO*>(type->pbFormat);
    EXPECT_TRUE(IsRectEmpty(&info->rcSource));
    EXPECT_TRUE(IsRectEmpty(&info->rcTarget));
    EXPECT_EQ(info->dwBitRate, 0u);
    EXPECT_EQ(info->AvgTimePerFrame, row.interval);
    const BITMAPINFOHEADER& header = info->bmiHeader;
    EXPECT_EQ(header.biSize, 40u);
    EXPECT_EQ(header.biWidth, row.width);
    EXPECT_EQ(header.biHeight, row.height);
    EXPECT_EQ(header.biPlanes, 1);
    EXPECT_EQ(header.biBitCount, 8);
    EXPECT_EQ(header.biCompression, row.y800 ? kY800 : 0u);
    EXPECT_EQ(header.biSizeImage, row.imageSize);
    EXPECT_EQ(header.biClrUsed, 0u);
    EXPECT_EQ(header.biClrImportant, 0u);
    // RGB8 carries the grey ramp, Y800 no palette at all.
    int wrongEntries = 0;
    // Counts the bad entries and reports them once, instead of up to 256 separate failures. For
    // RGB8, entry 100 has to be blue, green and red 100 with the reserved byte 0.
    for (int i = 0; i < 256; ++i) {
        const RGBQUAD& entry = info->bmiColors[i];
        BYTE level = row.y800 ? 0 : static_cast<BYTE>(i);
        if (entry.rgbBlue != level || entry.rgbGreen != level || entry.rgbRed != level || entry.rgbReserved != 0)
            ++wrongEntries;
    }
    EXPECT_EQ(wrongEntries, 0);
}

// Compares the three GUIDs and the format block byte by byte. The sample size and the two flags
// are left out.
bool sameType(const AM_MEDIA_TYPE* a, const AM_MEDIA_TYPE* b) {
    return IsEqualGUID(a->majortype, b->majortype) && IsEqualGUID(a->subtype, b->subtype) &&
           IsEqualGUID(a->formattype, b->formattype) && a->cbFormat == b->cbFormat &&
           memcmp(a->pbFormat, b->pbFormat, a->cbFormat) == 0;
}

// Each test gets a new filter, so a format fixed in one test does not carry over to the next. The
// types handed out by streamCaps and enumerate belong to the test, which releases them with
// freeType.
class StreamConfig : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(createFilter(filter.out()), S_OK);
        *pin.out() = outputPin(filter.get());
        // Asked of the filter, not of the pin, although the formats set through it are the pin's.
        ASSERT_EQ(filter->QueryInterface(IID_IAMStreamConfig, config.outVoid()), S_OK);
    }
    // Also expects S_OK, whatever the index. If the call fails, the result may be null, which
    // expectRowType checks for.
    AM_MEDIA_TYPE* streamCaps(int index, VIDEO_STREAM_CONFIG_CAPS* caps = nullptr) {
        // Room for the capabilities when the caller has no interest in them, so that the call
        // still gets a real buffer.
        VIDEO_STREAM_CONFIG_CAPS ignored;
        AM_MEDIA_TYPE* type = nullptr;
        EXPECT_EQ(config->GetStreamCaps(index, &type, reinterpret_cast<BYTE*>(caps ? caps : &ignored)), S_OK);
        return type;
    }
    std::vector<AM_MEDIA_TYPE*> enumerate() {
        std::vector<AM_MEDIA_TYPE*> types;
        ComPtr<IEnumMediaTypes> list;
        EXPECT_EQ(pin->EnumMediaTypes(list.out()), S_OK);
        AM_MEDIA_TYPE* type = nullptr;
        while (list->Next(1, &type, nullptr) == S_OK) types.push_back(type);
        return types;
    }
    ComPtr<IBaseFilter> filter;
    ComPtr<IPin> pin;
    ComPtr<IAMStreamConfig> config;
};

TEST_F(StreamConfig, OffersTheTenRowsWithTheirCapabilities) {
    int count = 0;
    int size = 0;
    ASSERT_EQ(config->GetNumberOfCapabilities(&count, &size), S_OK);
    EXPECT_EQ(count, 10);
    EXPECT_EQ(size, 128);
    EXPECT_EQ(size, static_cast<int>(sizeof(VIDEO_STREAM_CONFIG_CAPS)));
    for (int i = 0; i < 10; ++i) {
        VIDEO_STREAM_CONFIG_CAPS caps;
        memset(&caps, 0xCD, sizeof(caps));
        AM_MEDIA_TYPE* type = streamCaps(i, &caps);
        expectRowType(type, kRows[i], __LINE__);
        freeType(type);
        EXPECT_TRUE(IsEqualGUID(caps.guid, FORMAT_VideoInfo));
        EXPECT_EQ(caps.VideoStandard, 0u);
        for (const SIZE& s : {caps.InputSize, caps.MinCroppingSize, caps.MaxCroppingSize}) {
            EXPECT_EQ(s.cx, kRows[i].width);
            EXPECT_EQ(s.cy, kRows[i].height);
        }
        EXPECT_EQ(caps.CropGranularityX, 0);
        EXPECT_EQ(caps.CropGranularityY, 0);
        EXPECT_EQ(caps.CropAlignX, 0);
        EXPECT_EQ(caps.CropAlignY, 0);
        EXPECT_EQ(caps.MinFrameInterval, 10000);
        EXPECT_EQ(caps.MaxFrameInterval, 0x7FFFFFFFFFFFFFFF);
        // Every other member is set: the one output size, nothing to crop, stretch or shrink,
        // and the bit rate of the row's frames at its frame interval.
        for (const SIZE& s : {caps.MinOutputSize, caps.MaxOutputSize}) {
            EXPECT_EQ(s.cx, kRows[i].width);
            EXPECT_EQ(s.cy, kRows[i].height);
        }
        for (int member : {caps.OutputGranularityX, caps.OutputGranularityY, caps.StretchTapsX, caps.StretchTapsY,
                           caps.ShrinkTapsX, caps.ShrinkTapsY})
            EXPECT_EQ(member, 0);
        EXPECT_EQ(caps.MinBitsPerSecond, kRows[i].bitsPerSecond);
        EXPECT_EQ(caps.MaxBitsPerSecond, kRows[i].bitsPerSecond);
    }
}

TEST_F(StreamConfig, AnIndexOutOfRangeGivesRowZero) {
    // Just past the end, far past it, and negative. The call succeeds for each of them instead of
    // reporting an error.
    for (int index : {10, 57, -1}) {
        AM_MEDIA_TYPE* type = streamCaps(index);
        expectRowType(type, kRows[0], __LINE__);
        freeType(type);
    }
}

TEST_F(StreamConfig, EnumerationYieldsTheRgb8RowsFirstAndTheCurrentTypeIsRowZero) {
    // The palette rows (5-9) first, so that a renderer behind a tee connects; then Y800 (0-4).
    constexpr size_t kOffered[] = {5, 6, 7, 8, 9, 0, 1, 2, 3, 4};
    std::vector<AM_MEDIA_TYPE*> types = enumerate();
    ASSERT_EQ(types.size(), 10u);
    for (size_t i = 0; i < types.size(); ++i) {
        expectRowType(types[i], kRows[kOffered[i]], __LINE__);
        freeType(types[i]);
    }
    ComPtr<IEnumMediaTypes> list;
    ASSERT_EQ(pin->EnumMediaTypes(list.out()), S_OK);
    EXPECT_EQ(list->Skip(10), S_OK);
    AM_MEDIA_TYPE* past = nullptr;
    ULONG fetched = 7;
    EXPECT_EQ(list->Next(1, &past, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);

    AM_MEDIA_TYPE* current = nullptr;
    ASSERT_EQ(config->GetFormat(&current), S_OK);
    expectRowType(current, kRows[0], __LINE__);
    freeType(current);
}

TEST_F(StreamConfig, AcceptsExactlyTheRowTypes) {
    for (int i = 0; i < 10; ++i) {
        AM_MEDIA_TYPE* type = streamCaps(i);
        EXPECT_EQ(pin->QueryAccept(type), S_OK) << i;
        // One changed byte of the format block is another type.
        reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat)->AvgTimePerFrame += 1;
        // Refusal is S_FALSE, a success code, so a caller testing with SUCCEEDED would take it for
        // acceptance.
        EXPECT_EQ(pin->QueryAccept(type), S_FALSE) << i;
        freeType(type);
    }
    AM_MEDIA_TYPE* rgb24 = proposal(MEDIASUBTYPE_RGB24, 640, 480, 24, 333333);
    EXPECT_EQ(pin->QueryAccept(rgb24), S_FALSE);
    freeType(rgb24);
}

TEST_F(StreamConfig, SetFormatFixesTheRowOfTheProposedWidthAndDepth) {
    // 640 wide, RGB8, any height or rate: row 8 with its own height and rate.
    AM_MEDIA_TYPE* wanted = proposal(MEDIASUBTYPE_RGB8, 640, 123, 8, 1);
    // Width, subtype and depth pick the row. Row 3 is 640 wide as well but is Y800, so the choice
    // falls on row 8, and the proposed height 123 and interval 1 are replaced by 480 and 500000.
    ASSERT_EQ(config->SetFormat(wanted), S_OK);
    freeType(wanted);
    AM_MEDIA_TYPE* current = nullptr;
    ASSERT_EQ(config->GetFormat(&current), S_OK);
    expectRowType(current, kRows[8], __LINE__);

    std::vector<AM_MEDIA_TYPE*> types = enumerate();
    // With a format fixed, the enumeration shrinks from ten types to that one.
    ASSERT_EQ(types.size(), 1u);
    EXPECT_TRUE(sameType(types[0], current));
    freeType(types[0]);
    EXPECT_EQ(pin->QueryAccept(current), S_OK);
    for (int other : {0, 3, 9}) {
        // GetStreamCaps still answers for other indexes while a format is fixed, but QueryAccept
        // now turns those types down. Row 3 has the size of the fixed row and differs in subtype,
        // so size alone is not enough.
        AM_MEDIA_TYPE* type = streamCaps(other);
        EXPECT_EQ(pin->QueryAccept(type), S_FALSE) << other;
        freeType(type);
    }
    freeType(current);

    // Null lifts the fixed format: all rows again, row 0 current.
    ASSERT_EQ(config->SetFormat(nullptr), S_OK);
    ASSERT_EQ(config->GetFormat(&current), S_OK);
    expectRowType(current, kRows[0], __LINE__);
    freeType(current);
    types = enumerate();
    EXPECT_EQ(types.size(), 10u);
    for (AM_MEDIA_TYPE* type : types) freeType(type);
}

TEST_F(StreamConfig, SetFormatMatchesTheFirstRowOfTheSubtype) {
    struct Case {
        GUID subtype;
        LONG width;
        int row;
    };
    const Case cases[] = {
        {kSubtypeY800, 1280, 0}, {kSubtypeY800, 320, 4}, {MEDIASUBTYPE_RGB8, 1024, 6}, {MEDIASUBTYPE_RGB8, 800, 7}};
    for (const Case& c : cases) {
        // Height 1 and interval 0 occur in no row, so they cannot contribute to the match. For
        // RGB8 at width 1024 the search has to pass row 1, which is Y800, and end at row 6.
        AM_MEDIA_TYPE* wanted = proposal(c.subtype, c.width, 1, 8, 0);
        ASSERT_EQ(config->SetFormat(wanted), S_OK) << c.row;
        freeType(wanted);
        AM_MEDIA_TYPE* current = nullptr;
        ASSERT_EQ(config->GetFormat(&current), S_OK);
        // The returned type is the complete row, with its own height, interval and image size in
        // place of the proposed ones.
        expectRowType(current, kRows[c.row], __LINE__);
        freeType(current);
    }
}

TEST_F(StreamConfig, SetFormatRefusesWhatNoRowMatchesAndChangesNothing) {
    // Fixes row 2 first. Row 0 is what an unfixed pin reports, so a refused call that cleared the
    // format would show up in the checks below.
    AM_MEDIA_TYPE* fixed = proposal(kSubtypeY800, 800, 600, 8, 666666);
    ASSERT_EQ(config->SetFormat(fixed), S_OK);
    freeType(fixed);

    std::vector<AM_MEDIA_TYPE*> refused = {
        proposal(MEDIASUBTYPE_RGB8, 641, 480, 8, 500000),    // no row of that width
        proposal(MEDIASUBTYPE_RGB24, 640, 480, 24, 500000),  // no 24-bit row
        proposal(MEDIASUBTYPE_RGB8, 640, 480, 24, 500000),   // depth differs from the row's
    };
    AM_MEDIA_TYPE* otherMajor = proposal(MEDIASUBTYPE_RGB8, 640, 480, 8, 500000);
    // Everything else fits row 8, so the major type alone is the reason for refusal.
    otherMajor->majortype = MEDIATYPE_Audio;
    refused.push_back(otherMajor);
    // A video-info proposal without its header, or with less than the whole header.
    AM_MEDIA_TYPE* noBlock = proposal(MEDIASUBTYPE_RGB8, 640, 480, 8, 500000);
    CoTaskMemFree(noBlock->pbFormat);
    noBlock->pbFormat = nullptr;
    noBlock->cbFormat = 0;
    refused.push_back(noBlock);
    AM_MEDIA_TYPE* lengthOnly = proposal(MEDIASUBTYPE_RGB8, 640, 480, 8, 500000);
    CoTaskMemFree(lengthOnly->pbFormat);
    // The length stays as it was while the block is gone, so checking cbFormat alone would lead to
    // reading through a null pointer.
    lengthOnly->pbFormat = nullptr;
    refused.push_back(lengthOnly);
    AM_MEDIA_TYPE* shortBlock = proposal(MEDIASUBTYPE_RGB8, 640, 480, 8, 500000);
    // Only the stated length is one byte short; the allocation keeps its size and is still freed
    // through pbFormat.
    shortBlock->cbFormat = sizeof(VIDEOINFOHEADER) - 1;
    refused.push_back(shortBlock);

    for (size_t i = 0; i < refused.size(); ++i) {
        // Each proposal is tried against the same fixed row, so after every refusal the current
        // type must still be row 2 and the enumeration must still hold one entry.
        EXPECT_EQ(config->SetFormat(refused[i]), VFW_E_INVALIDMEDIATYPE) << i;
        // Makes length and pointer agree again before the type is released.
        if (refused[i] == lengthOnly) lengthOnly->cbFormat = 0;
        freeType(refused[i]);
        AM_MEDIA_TYPE* current = nullptr;
        ASSERT_EQ(config->GetFormat(&current), S_OK);
        expectRowType(current, kRows[2], __LINE__);
        freeType(current);
        std::vector<AM_MEDIA_TYPE*> types = enumerate();
        EXPECT_EQ(types.size(), 1u) << i;
        for (AM_MEDIA_TYPE* type : types) freeType(type);
    }
}

TEST_F(StreamConfig, PinCategoryIsCapture) {
    ComPtr<IKsPropertySet> properties;
    ASSERT_EQ(pin->QueryInterface(IID_IKsPropertySet, properties.outVoid()), S_OK);
    GUID category = GUID_NULL;
    DWORD returned = 0;
    EXPECT_EQ(
        properties->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, sizeof(category), &returned),
        S_OK);
    EXPECT_TRUE(IsEqualGUID(category, PIN_CATEGORY_CAPTURE));
    // The size of a GUID in bytes.
    EXPECT_EQ(returned, 16u);
    // Either output may be left out.
    returned = 0;
    // Without a buffer the call only reports the size needed, and a length of 0 is then no error.
    EXPECT_EQ(properties->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, nullptr, 0, &returned), S_OK);
    EXPECT_EQ(returned, 16u);
    EXPECT_EQ(properties->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, 16, nullptr), S_OK);

    DWORD support = 0;
    EXPECT_EQ(properties->QuerySupported(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, &support), S_OK);
    // Reading is the only access announced, which agrees with Set being refused below.
    EXPECT_EQ(support, static_cast<DWORD>(KSPROPERTY_SUPPORT_GET));
    EXPECT_EQ(properties->QuerySupported(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr), S_OK);

    // A pin category is a valid GUID but not a property set, so it serves as an unknown set. An
    // unknown set and an unknown property in the known set have different error codes, for Get as
    // well as QuerySupported.
    EXPECT_EQ(properties->Get(PIN_CATEGORY_CAPTURE, 0, nullptr, 0, &category, 16, &returned), E_PROP_SET_UNSUPPORTED);
    EXPECT_EQ(properties->Get(AMPROPSETID_Pin, 1, nullptr, 0, &category, 16, &returned), E_PROP_ID_UNSUPPORTED);
    EXPECT_EQ(properties->QuerySupported(PIN_CATEGORY_CAPTURE, 0, &support), E_PROP_SET_UNSUPPORTED);
    EXPECT_EQ(properties->QuerySupported(AMPROPSETID_Pin, 1, &support), E_PROP_ID_UNSUPPORTED);
    EXPECT_EQ(properties->Set(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, 16),
              E_PROP_SET_UNSUPPORTED);
}

TEST_F(StreamConfig, PinCategoryIntoATooSmallBufferWritesNothing) {
    ComPtr<IKsPropertySet> properties;
    ASSERT_EQ(pin->QueryInterface(IID_IKsPropertySet, properties.outVoid()), S_OK);
    // Nothing, part of the GUID, and one byte less than its 16. With a buffer given, even length 0
    // is an error, unlike the query without a buffer.
    for (DWORD size : {0u, 4u, 15u}) {
        BYTE buffer[32];
        memset(buffer, 0xAB, sizeof(buffer));
        // A recognisable value, so that a failed call writing the needed size here would be
        // noticed.
        DWORD returned = 0x5A5A5A5A;
        EXPECT_EQ(properties->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, buffer, size, &returned),
                  E_UNEXPECTED)
            << size;
        int touched = 0;
        // Checks all 32 bytes, so writing past the stated length is caught along with partial
        // writing inside it.
        for (BYTE b : buffer) touched += b != 0xAB;
        EXPECT_EQ(touched, 0) << size;
        EXPECT_EQ(returned, 0x5A5A5A5Au) << size;
    }
}

TEST_F(StreamConfig, FrameRateListHoldsTheRowsFrameInterval) {
    ComPtr<IAMVideoControl> video;
    ASSERT_EQ(filter->QueryInterface(IID_IAMVideoControl, video.outVoid()), S_OK);
    for (int index = 0; index < 10; ++index) {
        LONG listSize = 0;
        LONGLONG* rates = nullptr;
        // Matches no row, and the pin is null in this loop as well: the list depends on the index
        // alone.
        SIZE ignored = {1, 1};
        ASSERT_EQ(video->GetFrameRateList(nullptr, index, ignored, &listSize, &rates), S_OK) << index;
        ASSERT_EQ(listSize, 1);
        EXPECT_EQ(rates[0], kRows[index].interval) << index;
        // The list is allocated by the filter and has to be released by the caller.
        CoTaskMemFree(rates);
    }
    LONG listSize = 0;
    LONGLONG* rates = nullptr;
    // Here an index out of range is an error, whereas GetStreamCaps falls back to row 0.
    EXPECT_EQ(video->GetFrameRateList(pin.get(), 10, SIZE{640, 480}, &listSize, &rates), E_INVALIDARG);
    EXPECT_EQ(video->GetFrameRateList(pin.get(), -1, SIZE{640, 480}, &listSize, &rates), E_INVALIDARG);

    LONG value = 0;
    LONGLONG rate = 0;
    // The other methods of the interface answer that they are not implemented, so an application
    // can rely only on the frame-rate list.
    EXPECT_EQ(video->GetCaps(pin.get(), &value), E_NOTIMPL);
    EXPECT_EQ(video->SetMode(pin.get(), 0), E_NOTIMPL);
    EXPECT_EQ(video->GetMode(pin.get(), &value), E_NOTIMPL);
    EXPECT_EQ(video->GetCurrentActualFrameRate(pin.get(), &rate), E_NOTIMPL);
    EXPECT_EQ(video->GetMaxAvailableFrameRate(pin.get(), 0, SIZE{640, 480}, &rate), E_NOTIMPL);
}

}  // namespace

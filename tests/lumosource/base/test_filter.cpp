/*
 * Runs a worker thread while the connected pin is active and ends it in Inactive or, at the
 * latest, in the destructor. BuildType is the one source of both media types, so what GetMediaType
 * offers is what CheckMediaType accepts, and the type agreed on sets the buffer size. ThreadProc
 * looks for a request, then takes a buffer, fills, stamps and delivers it, and starts over. The
 * counters are atomic because a test reads them while the thread runs.
 */
#include "test_filter.h"

#include <string.h>
#include <uuids.h>

const CLSID kTestFilterClass = {0x5e1f0a11, 0x7c2b, 0x4d3e, {0x9f, 0x40, 0x51, 0x62, 0x73, 0x84, 0x95, 0xa6}};

namespace {

enum : DWORD { requestExit = 1 };

}  // namespace

TestPin::TestPin(TestFilter* filter, CCritSec* lock, HRESULT* result)
    : CBaseOutputPin(L"test pin", filter, lock, result, L"Out") {}

TestPin::~TestPin() {
    if (ThreadExists()) {
        CallWorker(requestExit);
        Close();
    }
}

void TestPin::BuildType(int position, CMediaType* type) {
    type->Clear();
    auto* info = reinterpret_cast<VIDEOINFOHEADER*>(type->AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
    info->AvgTimePerFrame = 1000;
    info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info->bmiHeader.biWidth = position == 0 ? 8 : 16;
    info->bmiHeader.biHeight = 2;
    info->bmiHeader.biPlanes = 1;
    info->bmiHeader.biBitCount = 8;
    // One byte per pixel and two rows: 8 x 2 = 16 bytes at position 0, 16 x 2 = 32 at position 1.
    info->bmiHeader.biSizeImage = static_cast<DWORD>(info->bmiHeader.biWidth * 2);
    type->SetType(&MEDIATYPE_Video);
    type->SetSubtype(&MEDIASUBTYPE_RGB8);
    type->SetFormatType(&FORMAT_VideoInfo);
    type->SetSampleSize(info->bmiHeader.biSizeImage);
}

HRESULT TestPin::GetMediaType(int position, CMediaType* type) {
    if (position < 0) return E_INVALIDARG;
    if (position > 1) return VFW_S_NO_MORE_ITEMS;
    BuildType(position, type);
    return S_OK;
}

HRESULT TestPin::CheckMediaType(const CMediaType* type) {
    for (int position = 0; position < 2; ++position) {
        CMediaType offered;
        BuildType(position, &offered);
        if (*type == offered) return S_OK;
    }
    return E_INVALIDARG;
}

HRESULT TestPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    ++bufferSizeCalls;
    request->cBuffers = 2;
    request->cbBuffer = static_cast<long>(reinterpret_cast<VIDEOINFOHEADER*>(m_mt.Format())->bmiHeader.biSizeImage);
    HRESULT result = allocator->SetProperties(request, &decided);
    if (FAILED(result)) return result;
    // An allocator may settle on other values than requested; a smaller buffer could not hold a
    // frame.
    return decided.cbBuffer < request->cbBuffer ? E_FAIL : S_OK;
}

HRESULT TestPin::Active() {
    ++activeCalls;
    // Without a connection there is no allocator to draw from, so no thread is started.
    if (!IsConnected()) return S_OK;
    HRESULT result = CBaseOutputPin::Active();
    if (FAILED(result)) return result;
    return Create() ? S_OK : E_FAIL;
}

HRESULT TestPin::Inactive() {
    ++inactiveCalls;
    if (!IsConnected()) return S_OK;
    // The base class goes first because it decommits the allocator, which frees a thread waiting
    // for a buffer. Otherwise CallWorker could wait for a reply from a thread that is still
    // blocked.
    HRESULT result = CBaseOutputPin::Inactive();
    if (ThreadExists()) {
        CallWorker(requestExit);
        Close();
    }
    return result;
}

DWORD TestPin::ThreadProc() {
    BYTE number = 0;
    for (;;) {
        DWORD request = 0;
        if (CheckRequest(&request)) {
            Reply(0);
            if (request == requestExit) return 0;
        }
        IMediaSample* sample = nullptr;
        if (FAILED(GetDeliveryBuffer(&sample, nullptr, nullptr, 0))) {
            Sleep(1);
            continue;
        }
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        memset(data, ++number, static_cast<size_t>(sample->GetSize()));
        // The first sample has number 1 and runs from 1000 to 2000.
        REFERENCE_TIME start = number * 1000, end = start + 1000;
        sample->SetTime(&start, &end);
        Deliver(sample);
        sample->Release();
        ++delivered;
    }
}

TestFilter::TestFilter(HRESULT* result) : CBaseFilter(L"test filter", nullptr, &lock, kTestFilterClass) {
    pin = new TestPin(this, &lock, result);
}

TestFilter::~TestFilter() { delete pin; }

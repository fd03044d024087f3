#include "lumosource_pin.h"

#include <amvideo.h>
#include <string.h>
#include <uuids.h>

#include <algorithm>
#include <new>
#include <vector>

#include "camera_profile.h"
#include "kelvarin_calls.h"
#include "lumosource_filter.h"
#include "lumosource_ids.h"

namespace {

constexpr REFERENCE_TIME kUnitsPerSecond = 10000000;
constexpr REFERENCE_TIME kMinFrameInterval = 10000;
constexpr REFERENCE_TIME kMaxFrameInterval = 0x7FFFFFFFFFFFFFFF;
constexpr DWORD kPinCategoryBytes = sizeof(GUID);
constexpr long kMinBuffers = 2;

// Without a camera: one 640 x 480 RGB24 type at 30 frames per second.
constexpr FormatRow kFallbackRow = {640, 480, 24, 0, 30};

// Connections a format change follows downstream at most (a graph has far fewer).
constexpr int kMostFollowedConnections = 64;

// Whether a connection's type carries the picture of this video type: the same subtype and
// image header size and depth (a pass-through filter's connections keep the source's picture).
bool carriesPicture(const AM_MEDIA_TYPE& connection, const AM_MEDIA_TYPE& picture) {
    if (connection.majortype != picture.majortype || connection.subtype != picture.subtype) return false;
    if (connection.formattype != FORMAT_VideoInfo || !connection.pbFormat ||
        connection.cbFormat < sizeof(VIDEOINFOHEADER) || picture.formattype != FORMAT_VideoInfo || !picture.pbFormat ||
        picture.cbFormat < sizeof(VIDEOINFOHEADER))
        return false;
    const BITMAPINFOHEADER& a = reinterpret_cast<const VIDEOINFOHEADER*>(connection.pbFormat)->bmiHeader;
    const BITMAPINFOHEADER& b = reinterpret_cast<const VIDEOINFOHEADER*>(picture.pbFormat)->bmiHeader;
    return a.biWidth == b.biWidth && a.biHeight == b.biHeight && a.biBitCount == b.biBitCount;
}

// Whether the output pin's connection carries the picture; false when it is not connected.
bool connectionCarries(IPin* output, const AM_MEDIA_TYPE& picture) {
    AM_MEDIA_TYPE connection = {};
    if (output->ConnectionMediaType(&connection) != S_OK) return false;
    const bool carries = carriesPicture(connection, picture);
    FreeMediaType(connection);
    return carries;
}

// The connected output pins of the filter that owns input, each with a reference.
std::vector<IPin*> connectedOutputs(IPin* input) {
    std::vector<IPin*> outputs;
    PIN_INFO info = {};
    if (FAILED(input->QueryPinInfo(&info)) || !info.pFilter) return outputs;
    IEnumPins* pins = nullptr;
    if (SUCCEEDED(info.pFilter->EnumPins(&pins))) {
        for (IPin* pin = nullptr; pins->Next(1, &pin, nullptr) == S_OK;) {
            PIN_DIRECTION direction = PINDIR_INPUT;
            IPin* peer = nullptr;
            if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_OUTPUT &&
                pin->ConnectedTo(&peer) == S_OK) {
                peer->Release();
                outputs.push_back(pin);
            } else {
                pin->Release();
            }
        }
        pins->Release();
    }
    info.pFilter->Release();
    return outputs;
}

// {XXXXXXXX-0000-0010-8000-00AA00389B71} with a FOURCC in the first field.
GUID fourccSubtype(int32_t fourcc) {
    GUID subtype = {static_cast<DWORD>(fourcc), 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
    return subtype;
}

HRESULT buildRowType(const FormatRow& row, bool withPalette, CMediaType* type) {
    type->Clear();
    auto* info = reinterpret_cast<VIDEOINFO*>(type->AllocFormatBuffer(sizeof(VIDEOINFO)));
    if (!info) return E_OUTOFMEMORY;
    // Integer division: 30 frames per second gives 333333. A row's rate must therefore not be
    // zero.
    info->AvgTimePerFrame = kUnitsPerSecond / row.framesPerSecond;
    BITMAPINFOHEADER& header = info->bmiHeader;
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = row.frameWidth;
    header.biHeight = row.frameHeight;
    header.biPlanes = 1;
    header.biBitCount = static_cast<WORD>(row.bitCount);
    header.biCompression = static_cast<DWORD>(row.compression);
    // Lines are padded to 4 bytes: 640 pixels of 24 bits are 15360 bits, (15360 + 31) / 32 is 480
    // words or 1920 bytes, and 480 lines make 921600. A negative height marks a top-down image, so
    // its magnitude is used.
    header.biSizeImage = static_cast<DWORD>(((header.biWidth * header.biBitCount + 31) / 32) * 4 *
                                            (header.biHeight < 0 ? -header.biHeight : header.biHeight));
    // Uncompressed 8-bit pixels are palette indexes; making entry i the grey level i lets a frame
    // byte show directly as brightness.
    if (withPalette && row.compression == 0 && row.bitCount == 8) {
        for (int i = 0; i < 256; ++i) {
            BYTE level = static_cast<BYTE>(i);
            info->bmiColors[i] = RGBQUAD{level, level, level, 0};
        }
    }
    type->SetType(&MEDIATYPE_Video);
    type->SetFormatType(&FORMAT_VideoInfo);
    if (row.compression != 0) {
        GUID subtype = fourccSubtype(row.compression);
        type->SetSubtype(&subtype);
    } else {
        // Uncompressed rows are told apart by depth alone: 8 bits is RGB8 and the rest are
        // labelled RGB24.
        type->SetSubtype(row.bitCount == 8 ? &MEDIASUBTYPE_RGB8 : &MEDIASUBTYPE_RGB24);
    }
    type->bFixedSizeSamples = TRUE;
    type->bTemporalCompression = FALSE;
    type->lSampleSize = header.biSizeImage;
    return S_OK;
}

const VIDEOINFOHEADER* videoInfo(const AM_MEDIA_TYPE& type) {
    return reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
}

// The capabilities of a row type: the one size and the one frame interval the row has, every
// member set, since applications choose their format by them.
void fillRowCaps(const CMediaType& type, VIDEO_STREAM_CONFIG_CAPS* caps) {
    const VIDEOINFOHEADER& info = *videoInfo(type);
    const SIZE size = {info.bmiHeader.biWidth, info.bmiHeader.biHeight};
    memset(caps, 0, sizeof(*caps));
    caps->guid = FORMAT_VideoInfo;
    caps->VideoStandard = 0;
    caps->InputSize = size;
    caps->MinCroppingSize = size;
    caps->MaxCroppingSize = size;
    caps->MinOutputSize = size;
    caps->MaxOutputSize = size;
    caps->MinFrameInterval = kMinFrameInterval;
    caps->MaxFrameInterval = kMaxFrameInterval;
    // Granularities, alignments and filter taps stay 0: there is no other size to crop or scale to.
    const LONG bitsPerSecond = static_cast<LONG>(static_cast<LONGLONG>(info.bmiHeader.biSizeImage) * 8 *
                                                 kUnitsPerSecond / info.AvgTimePerFrame);
    caps->MinBitsPerSecond = bitsPerSecond;
    caps->MaxBitsPerSecond = bitsPerSecond;
}

}  // namespace

LumoSourcePin::LumoSourcePin(HRESULT* result, LumoSource* filter, CCritSec* lock)
    : CBaseOutputPin(LUMOSOURCE_FILTER_NAME, filter, lock, result, LUMOSOURCE_PIN_NAME), m_pSource(filter) {
    // Starting from row 0, or the fallback type, gives m_mt a format block from the outset; the
    // other methods read videoInfo(m_mt) without a null check.
    CMediaType first;
    HRESULT built = BuildStreamType(0, &first, nullptr);
    if (FAILED(built)) {
        *result = built;
        return;
    }
    SetCurrentType(first);
}

LumoSourcePin::~LumoSourcePin() {
    // A filter released without being stopped still ends its thread.
    if (ThreadExists()) {
        m_stopping = true;
        kelvarin_calls::WakeFrameReads();
        CallWorker(requestExit);
        Close();
    }
    ForgetClock();
    if (m_holdsRowZero) releaseStreamedSize();
}

STDMETHODIMP LumoSourcePin::NonDelegatingQueryInterface(REFIID iid, void** object) {
    if (!object) return E_POINTER;
    if (iid == IID_IKsPropertySet) return GetInterface(static_cast<IKsPropertySet*>(this), object);
    if (iid == IID_IAMStreamConfig) return GetInterface(static_cast<IAMStreamConfig*>(this), object);
    if (iid == IID_ISpecifyPropertyPages) return GetInterface(static_cast<ISpecifyPropertyPages*>(this), object);
    if (iid == IID_IAMDroppedFrames) return GetInterface(static_cast<IAMDroppedFrames*>(this), object);
    if (iid == IID_LumoSourcePin) {
        // The object itself, for the Video Format page; counted on the filter.
        *object = this;
        AddRef();
        return S_OK;
    }
    return CBasePin::NonDelegatingQueryInterface(iid, object);
}

// The type must carry a video-info format block, since its interval is read unchecked. A running
// thread picks the new interval up with the next sample it stamps.
void LumoSourcePin::SetCurrentType(const CMediaType& type) {
    m_mt = type;
    m_frameInterval = videoInfo(m_mt)->AvgTimePerFrame;
}

HRESULT LumoSourcePin::BuildStreamType(int index, CMediaType* type, VIDEO_STREAM_CONFIG_CAPS* caps) {
    const CameraProfile* profile = cameraProfile();
    HRESULT result =
        profile->cameraOpened
            ? buildRowType(profile->formats[index >= 0 && index < profile->formatCount ? index : 0], true, type)
            : buildRowType(kFallbackRow, false, type);
    if (SUCCEEDED(result) && caps) fillRowCaps(*type, caps);
    return result;
}

HRESULT LumoSourcePin::GetMediaType(int position, CMediaType* type) {
    CAutoLock lock(m_pLock);
    if (!type) return E_POINTER;
    if (position < 0) return E_INVALIDARG;
    if (formatFixed) {
        if (position != 0) return VFW_S_NO_MORE_ITEMS;
        return type->Set(m_mt);
    }
    int count = 0;
    int size = 0;
    GetNumberOfCapabilities(&count, &size);
    if (position >= count) return VFW_S_NO_MORE_ITEMS;
    return BuildStreamType(OfferedRow(position, count), type, nullptr);
}

int LumoSourcePin::OfferedRow(int position, int count) const {
    const CameraProfile* profile = cameraProfile();
    if (!profile->cameraOpened) return position;
    // A renderer connected behind a tee takes the first type it can draw: the palette types
    // come first, so that a default preview graph connects; the capability rows keep their order.
    int offered = 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (int row = 0; row < count && row < profile->formatCount; ++row) {
            const bool uncompressed = profile->formats[row].compression == 0;
            if (uncompressed != (pass == 0)) continue;
            if (offered++ == position) return row;
        }
    }
    return position;
}

HRESULT LumoSourcePin::CheckMediaType(const CMediaType* type) {
    CAutoLock lock(m_pLock);
    if (!type) return E_POINTER;
    // Without a camera the fallback type is still listed, but it is refused here, so no connection
    // can be agreed on.
    if (!cameraProfile()->cameraOpened) return E_INVALIDARG;
    if (formatFixed) return *type == m_mt ? S_OK : E_INVALIDARG;
    int count = 0;
    int size = 0;
    GetNumberOfCapabilities(&count, &size);
    for (int i = 0; i < count; ++i) {
        CMediaType row;
        // Compares the whole media type, while SetFormat looks just at the identifiers, the bit
        // depth and the width.
        if (SUCCEEDED(BuildStreamType(i, &row, nullptr)) && *type == row) return S_OK;
    }
    return E_INVALIDARG;
}

HRESULT LumoSourcePin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    CAutoLock lock(m_pLock);
    if (!allocator || !request) return E_POINTER;
    // The sample being filled and at least one more: a Smart Tee (or any filter that passes a sample
    // on and asks for the next) holds one while the source fills the other.
    request->cBuffers = std::max(request->cBuffers, kMinBuffers);
    request->cbBuffer = static_cast<long>(videoInfo(m_mt)->bmiHeader.biSizeImage);
    ALLOCATOR_PROPERTIES actual;
    memset(&actual, 0, sizeof(actual));
    HRESULT result = allocator->SetProperties(request, &actual);
    if (FAILED(result)) return result;
    return actual.cbBuffer < request->cbBuffer ? E_FAIL : S_OK;
}

HRESULT LumoSourcePin::Active() {
    CAutoLock lock(m_pLock);
    FILTER_STATE state = State_Stopped;
    m_pSource->GetState(0, &state);
    if (state != State_Stopped) return S_FALSE;
    if (!IsConnected()) return S_OK;

    const BITMAPINFOHEADER& header = videoInfo(m_mt)->bmiHeader;
    kelvarin_calls::SetResolution(header.biWidth, header.biHeight);
    // Row 0 carries the streamed size while this pin stays connected. The thread streams the size
    // this pin connected with: another filter may write row 0 meanwhile.
    if (m_holdsRowZero) releaseStreamedSize();
    holdStreamedSize(header.biWidth, header.biHeight);
    m_holdsRowZero = true;
    m_streamWidth = header.biWidth;
    m_streamHeight = header.biHeight;
    kelvarin_calls::BeginLive();

    HRESULT result = CBaseOutputPin::Active();
    if (FAILED(result)) return result;
    if (ThreadExists()) return E_FAIL;
    m_frameInterval = videoInfo(m_mt)->AvgTimePerFrame;
    {
        CAutoLock counting(&m_droppedLock);
        m_framesDelivered = 0;
        m_framesDropped = 0;
    }
    m_discontinuity = true;
    m_stopping = false;
    {
        IReferenceClock* clock = nullptr;
        m_pSource->GetSyncSource(&clock);
        m_graphHasClock = clock != nullptr;
        if (clock) clock->Release();
    }
    return Create() ? S_OK : E_FAIL;
}

HRESULT LumoSourcePin::Run(REFERENCE_TIME start) {
    IReferenceClock* clock = nullptr;
    m_pSource->GetSyncSource(&clock);
    {
        CAutoLock guard(&m_clockLock);
        if (m_runClock) m_runClock->Release();
        m_runClock = clock;
        m_runStart = start;
    }
    m_discontinuity = true;
    return S_OK;
}

void LumoSourcePin::Paused() { ForgetClock(); }

void LumoSourcePin::ForgetClock() {
    CAutoLock guard(&m_clockLock);
    if (m_runClock) m_runClock->Release();
    m_runClock = nullptr;
}

bool LumoSourcePin::RunningStreamTime(REFERENCE_TIME* time) {
    CAutoLock guard(&m_clockLock);
    if (!m_runClock) return false;
    REFERENCE_TIME now = 0;
    if (FAILED(m_runClock->GetTime(&now))) return false;
    *time = now - m_runStart;
    return true;
}

HRESULT LumoSourcePin::BreakConnect() {
    // Disconnected: the pin no longer holds row 0, which takes back its own size when no other
    // pin holds it.
    if (m_holdsRowZero) releaseStreamedSize();
    m_holdsRowZero = false;
    return CBaseOutputPin::BreakConnect();
}

HRESULT LumoSourcePin::Inactive() {
    CAutoLock lock(m_pLock);
    if (!IsConnected()) return S_OK;
    HRESULT result = CBaseOutputPin::Inactive();
    if (FAILED(result)) return result;
    if (ThreadExists()) {
        m_stopping = true;
        kelvarin_calls::WakeFrameReads();
        CallWorker(requestExit);
        HANDLE thread = DetachThreadHandle();
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        kelvarin_calls::StopLive();
    }
    ForgetClock();
    return S_OK;
}

DWORD LumoSourcePin::ThreadProc() {
    const int32_t frameLength = kelvarin_calls::GetMaxFrameLength();
    // GetImageData leaves the buffer as it was when the camera delivers no frame (a timeout, a
    // failed transfer): the sample then repeats the last frame, or is black before the first one,
    // never whatever the allocation held.
    auto* frame = new (std::nothrow) BYTE[frameLength > 0 ? frameLength : 1]();
    const int32_t width = m_streamWidth;
    const int32_t height = m_streamHeight;
    const size_t frameBytes = static_cast<size_t>((width + 3) / 4) * 4 * static_cast<size_t>(height);
    REFERENCE_TIME start = 0;
    long frameNumber = 0;

    for (;;) {
        DWORD request = 0;
        if (CheckRequest(&request)) {
            Reply(0);
            if (request == requestExit) break;
            continue;
        }
        if (!frame) {
            // Nothing to stream into: only wait for the exit request.
            Sleep(1);
            continue;
        }
        // A stopping pin gives up its place behind another filter's frame.
        if (!kelvarin_calls::GetImageData(width, height, 8, 1, frame, m_stopping)) continue;
        // The frame is taken now: with the graph running on a clock, this is its stream time.
        REFERENCE_TIME taken = 0;
        const bool clocked = RunningStreamTime(&taken);
        // A graph with a clock that does not run yet (or paused) has no stream time to give.
        const bool unstamped = !clocked && m_graphHasClock;
        const long number = frameNumber++;
        IMediaSample* sample = nullptr;
        const HRESULT buffer = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
        if (FAILED(buffer)) {
            // Decommitted: the pin is stopping, and the frame belongs to no run.
            if (buffer != VFW_E_NOT_COMMITTED) NoteDropped(number);
            Sleep(1);
            continue;
        }
        BYTE* data = nullptr;
        if (SUCCEEDED(sample->GetPointer(&data))) {
            memcpy(data, frame, std::min(frameBytes, static_cast<size_t>(sample->GetSize())));
        }
        if (unstamped) {
            sample->SetTime(nullptr, nullptr);
        } else {
            if (clocked) start = taken;
            REFERENCE_TIME end = start + m_frameInterval.load();
            sample->SetTime(&start, &end);
            start = end;
        }
        if (m_discontinuity.exchange(false)) sample->SetDiscontinuity(TRUE);
        if (SUCCEEDED(Deliver(sample))) {
            CAutoLock counting(&m_droppedLock);
            ++m_framesDelivered;
        } else {
            NoteDropped(number);
        }
        sample->Release();
    }
    delete[] frame;
    return 0;
}

STDMETHODIMP LumoSourcePin::Notify(IBaseFilter*, Quality) { return E_NOTIMPL; }

void LumoSourcePin::NoteDropped(long frame) {
    CAutoLock counting(&m_droppedLock);
    m_droppedFrames[m_framesDropped % kDroppedRecords] = frame;
    ++m_framesDropped;
}

STDMETHODIMP LumoSourcePin::GetNumDropped(long* dropped) {
    if (!dropped) return E_POINTER;
    CAutoLock counting(&m_droppedLock);
    *dropped = m_framesDropped;
    return S_OK;
}

STDMETHODIMP LumoSourcePin::GetNumNotDropped(long* notDropped) {
    if (!notDropped) return E_POINTER;
    CAutoLock counting(&m_droppedLock);
    *notDropped = m_framesDelivered;
    return S_OK;
}

STDMETHODIMP LumoSourcePin::GetDroppedInfo(long size, long* frames, long* copied) {
    if (!frames || !copied) return E_POINTER;
    if (size < 0) return E_INVALIDARG;
    CAutoLock counting(&m_droppedLock);
    // The numbers of the last dropped frames this pin remembers, oldest first.
    const long remembered = std::min(m_framesDropped, kDroppedRecords);
    const long count = std::min(size, remembered);
    const long first = m_framesDropped - remembered;
    for (long k = 0; k < count; ++k) frames[k] = m_droppedFrames[(first + k) % kDroppedRecords];
    *copied = count;
    return S_OK;
}

STDMETHODIMP LumoSourcePin::GetAverageFrameSize(long* averageSize) {
    if (!averageSize) return E_POINTER;
    CAutoLock lock(m_pLock);
    *averageSize = static_cast<long>(videoInfo(m_mt)->bmiHeader.biSizeImage);
    return S_OK;
}

STDMETHODIMP LumoSourcePin::Set(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD) { return E_PROP_SET_UNSUPPORTED; }

STDMETHODIMP LumoSourcePin::Get(REFGUID set, DWORD id, LPVOID, DWORD, LPVOID data, DWORD dataSize,
                                DWORD* returnedSize) {
    if (set != AMPROPSETID_Pin) return E_PROP_SET_UNSUPPORTED;
    if (id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
    // A buffer too small for the category identifier gets nothing.
    if (data && dataSize < kPinCategoryBytes) return E_UNEXPECTED;
    // The size is given even when data is null, so a caller can ask for it before supplying a
    // buffer.
    if (returnedSize) *returnedSize = kPinCategoryBytes;
    if (data) *static_cast<GUID*>(data) = PIN_CATEGORY_CAPTURE;
    return S_OK;
}

STDMETHODIMP LumoSourcePin::QuerySupported(REFGUID set, DWORD id, DWORD* support) {
    if (set != AMPROPSETID_Pin) return E_PROP_SET_UNSUPPORTED;
    if (id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
    if (support) *support = KSPROPERTY_SUPPORT_GET;
    return S_OK;
}

HRESULT LumoSourcePin::ReconnectThroughGraph(const CMediaType& previous, std::vector<PinPair>* broken) {
    IFilterGraph* graph = m_pSource->GetFilterGraph();
    if (!IsConnected() || !graph) return S_OK;
    IPin* connectedBefore = m_Connected;
    connectedBefore->AddRef();
    HRESULT result = graph->Reconnect(static_cast<IPin*>(this));
    if (SUCCEEDED(result) && !IsConnected()) result = VFW_E_CANNOT_CONNECT;
    if (FAILED(result) && !IsConnected() && broken) {
        AddRef();
        broken->push_back({static_cast<IPin*>(this), connectedBefore});
    } else {
        connectedBefore->Release();
    }
    if (FAILED(result)) return result;
    if (carriesPicture(m_mt, previous)) return S_OK;
    // Behind a pass-through filter (a Smart Tee, a Sample Grabber) the connections keep the
    // previous picture until they too are made again: follow them downstream, and fail when one
    // cannot take the new picture rather than leave a graph that delivers nothing.
    std::vector<IPin*> inputs{m_Connected};
    m_Connected->AddRef();
    int followed = 0;
    while (!inputs.empty() && SUCCEEDED(result)) {
        IPin* input = inputs.back();
        inputs.pop_back();
        for (IPin* output : connectedOutputs(input)) {
            if (SUCCEEDED(result) && connectionCarries(output, previous)) {
                if (++followed > kMostFollowedConnections) result = VFW_E_CANNOT_CONNECT;
                IPin* former = nullptr;
                output->ConnectedTo(&former);
                if (SUCCEEDED(result)) result = graph->Reconnect(output);
                IPin* peer = nullptr;
                if (SUCCEEDED(result) && output->ConnectedTo(&peer) != S_OK) result = VFW_E_CANNOT_CONNECT;
                // A connection the graph took apart and could not make again.
                if (FAILED(result) && !peer && former && output->ConnectedTo(&peer) != S_OK && broken) {
                    output->AddRef();
                    former->AddRef();
                    broken->push_back({output, former});
                }
                if (former) former->Release();
                if (SUCCEEDED(result) && connectionCarries(output, previous)) result = VFW_E_CANNOT_CONNECT;
                if (peer) {
                    if (SUCCEEDED(result))
                        inputs.push_back(peer);
                    else
                        peer->Release();
                }
            }
            output->Release();
        }
        input->Release();
    }
    for (IPin* input : inputs) input->Release();
    return result;
}

STDMETHODIMP LumoSourcePin::SetFormat(AM_MEDIA_TYPE* type) {
    CAutoLock lock(m_pLock);
    // A running pin cannot change the type of the samples it is delivering.
    if (!m_pSource->IsStopped()) return VFW_E_NOT_STOPPED;
    if (!type) {
        CMediaType first;
        HRESULT result = BuildStreamType(0, &first, nullptr);
        if (FAILED(result)) return result;
        return ChangeFormat(first, FALSE);
    }
    // A video-info proposal must carry at least the header it is compared by.
    if (type->formattype == FORMAT_VideoInfo && (!type->pbFormat || type->cbFormat < sizeof(VIDEOINFOHEADER))) {
        return VFW_E_INVALIDMEDIATYPE;
    }
    int count = 0;
    int size = 0;
    GetNumberOfCapabilities(&count, &size);
    for (int i = 0; i < count; ++i) {
        CMediaType row;
        if (FAILED(BuildStreamType(i, &row, nullptr))) continue;
        if (row.majortype != type->majortype || row.subtype != type->subtype || row.formattype != type->formattype) {
            continue;
        }
        const BITMAPINFOHEADER& rowHeader = videoInfo(row)->bmiHeader;
        const BITMAPINFOHEADER& proposed = videoInfo(*type)->bmiHeader;
        if (rowHeader.biBitCount != proposed.biBitCount || rowHeader.biWidth != proposed.biWidth) continue;
        return ChangeFormat(row, TRUE);
    }
    return VFW_E_INVALIDMEDIATYPE;
}

HRESULT LumoSourcePin::ChangeFormat(const CMediaType& type, BOOL fixed) {
    // A connected pin keeps its connection: the pin it is connected to must take the new type
    // first, or nothing changes.
    if (IsConnected()) {
        const HRESULT accepted = m_Connected->QueryAccept(&type);
        if (accepted != S_OK) return FAILED(accepted) ? accepted : VFW_E_TYPE_NOT_ACCEPTED;
    }
    const CMediaType previous = m_mt;
    const BOOL previousFixed = formatFixed;
    formatFixed = fixed;
    SetCurrentType(type);
    std::vector<PinPair> broken;
    const HRESULT result = ReconnectThroughGraph(previous, &broken);
    if (FAILED(result)) {
        // The graph could not follow: the pin takes its previous type back and the graph is
        // made again with it, the connections taken apart included, as far as it goes.
        formatFixed = previousFixed;
        SetCurrentType(previous);
        ReconnectThroughGraph(type, nullptr);
        IFilterGraph* graph = m_pSource->GetFilterGraph();
        for (const PinPair& pair : broken) {
            if (graph) graph->ConnectDirect(pair.first, pair.second, nullptr);
            pair.first->Release();
            pair.second->Release();
        }
    }
    return result;
}

STDMETHODIMP LumoSourcePin::GetFormat(AM_MEDIA_TYPE** type) {
    if (!type) return E_POINTER;
    CAutoLock lock(m_pLock);
    *type = CreateMediaType(&m_mt);
    // The caller owns this copy and frees it with DeleteMediaType, so m_mt is not exposed to
    // changes.
    return *type ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP LumoSourcePin::GetNumberOfCapabilities(int* count, int* size) {
    if (!count || !size) return E_POINTER;
    // Without a camera the count is 1, for the fallback row that BuildStreamType then answers.
    const CameraProfile* profile = cameraProfile();
    *count = profile->cameraOpened ? profile->formatCount : 1;
    *size = sizeof(VIDEO_STREAM_CONFIG_CAPS);
    return S_OK;
}

STDMETHODIMP LumoSourcePin::GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) {
    if (!type || !caps) return E_POINTER;
    CAutoLock lock(m_pLock);
    CMediaType built;
    // caps must have room for a whole VIDEO_STREAM_CONFIG_CAPS, the size GetNumberOfCapabilities
    // reports.
    HRESULT result = BuildStreamType(index, &built, reinterpret_cast<VIDEO_STREAM_CONFIG_CAPS*>(caps));
    if (FAILED(result)) return result;
    *type = CreateMediaType(&built);
    return *type ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP LumoSourcePin::GetPages(CAUUID* pages) {
    if (!pages) return E_POINTER;
    pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
    if (!pages->pElems) {
        pages->cElems = 0;
        return E_OUTOFMEMORY;
    }
    pages->cElems = 1;
    pages->pElems[0] = CLSID_LumoSourceFormatPage;
    return S_OK;
}

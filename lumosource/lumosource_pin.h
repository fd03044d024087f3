// LumoSourcePin: the filter's capture pin. Offers the format table's rows as media types (the
// RGB8 rows first when it enumerates them for a connection: the Video Renderer takes those, not
// Y800), lets IAMStreamConfig fix one, and streams the camera's 8-bit frames from a worker thread.
// While the graph runs with a clock, a sample is stamped with the stream time at which its frame
// came from the camera, for one frame interval; without a clock (or while paused) samples are
// stamped one frame interval after the previous one, and a graph with a clock that is paused gets
// samples without time stamps. The first sample after the pin starts and
// after each Run is a discontinuity. When a frame does not come (timeout, camera gone) the sample
// repeats the previous frame, black before the first one. IAMDroppedFrames counts the frames the
// camera gave that no sample carried downstream.
// QueryInterface(IID_LumoSourcePin) answers the LumoSourcePin object itself, counted on the filter.
#pragma once

#include <dshow.h>
#include <ocidl.h>
#include <windows.h>

#include <stdint.h>

#include <atomic>
#include <utility>
#include <vector>

#include "dshow_base/am_thread.h"
#include "dshow_base/base_output_pin.h"

class LumoSource;

class LumoSourcePin : public CBaseOutputPin,
                      public CAMThread,
                      public IKsPropertySet,
                      public IAMStreamConfig,
                      public IAMDroppedFrames,
                      public ISpecifyPropertyPages {
public:
    LumoSourcePin(HRESULT* result, LumoSource* filter, CCritSec* lock);
    ~LumoSourcePin() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID iid, void** object) override;

    HRESULT Active() override;
    HRESULT Inactive() override;
    HRESULT Run(REFERENCE_TIME start) override;
    HRESULT BreakConnect() override;
    // The filter pauses from Running: samples go back to nominal stamps until the next Run.
    void Paused();
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    DWORD ThreadProc() override;
    STDMETHODIMP Notify(IBaseFilter* sender, Quality quality) override;

    // IKsPropertySet: the pin category, capture.
    STDMETHODIMP Set(REFGUID set, DWORD id, LPVOID instanceData, DWORD instanceSize, LPVOID data,
                     DWORD dataSize) override;
    STDMETHODIMP Get(REFGUID set, DWORD id, LPVOID instanceData, DWORD instanceSize, LPVOID data, DWORD dataSize,
                     DWORD* returnedSize) override;
    STDMETHODIMP QuerySupported(REFGUID set, DWORD id, DWORD* support) override;
    // IAMStreamConfig
    STDMETHODIMP SetFormat(AM_MEDIA_TYPE* type) override;
    STDMETHODIMP GetFormat(AM_MEDIA_TYPE** type) override;
    STDMETHODIMP GetNumberOfCapabilities(int* count, int* size) override;
    STDMETHODIMP GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) override;
    // IAMDroppedFrames, counted from the start of the current (or last) active period.
    STDMETHODIMP GetNumDropped(long* dropped) override;
    STDMETHODIMP GetNumNotDropped(long* notDropped) override;
    STDMETHODIMP GetDroppedInfo(long size, long* frames, long* copied) override;
    STDMETHODIMP GetAverageFrameSize(long* averageSize) override;
    // ISpecifyPropertyPages: the Video Format page.
    STDMETHODIMP GetPages(CAUUID* pages) override;

    enum Request : DWORD { requestExit = 1 };

private:
    // Row index's type (row 0 for an index out of range), or the fallback type without a camera.
    HRESULT BuildStreamType(int index, CMediaType* type, VIDEO_STREAM_CONFIG_CAPS* caps);
    // Replaces the current media type.
    void SetCurrentType(const CMediaType& type);
    // Asks the graph to reconnect the pin when it is connected, and the connections downstream
    // that still carry the previous type's picture; the first failure, or S_OK.
    // A connection the graph took apart and could not make again goes to broken (output, input;
    // each with a reference) when given.
    using PinPair = std::pair<IPin*, IPin*>;
    HRESULT ReconnectThroughGraph(const CMediaType& previous, std::vector<PinPair>* broken);
    // Makes type current (fixed or not) once the connected pin, if any, accepts it and the graph
    // could connect again with it; otherwise the previous type stays, with the failure.
    HRESULT ChangeFormat(const CMediaType& type, BOOL fixed);

    // The row offered at an enumeration position: RGB8 rows first, then the others, each in row order.
    int OfferedRow(int position, int count) const;
    // The stream time now when the graph runs with a clock; false otherwise.
    bool RunningStreamTime(REFERENCE_TIME* time);
    void ForgetClock();
    void NoteDropped(long frame);

    LumoSource* m_pSource;
    BOOL formatFixed = FALSE;
    // The current type's frame interval, for the streaming thread, which takes no lock.
    std::atomic<REFERENCE_TIME> m_frameInterval{0};
    // The size the pin streams, set in Active before the thread starts.
    int32_t m_streamWidth = 0;
    int32_t m_streamHeight = 0;
    // Whether this pin holds row 0 with its streamed size (from Active until disconnected).
    bool m_holdsRowZero = false;

    // The graph's clock and start time while running, for the streaming thread.
    CCritSec m_clockLock;
    IReferenceClock* m_runClock = nullptr;
    REFERENCE_TIME m_runStart = 0;
    std::atomic<bool> m_discontinuity{false};
    // Whether the graph had a clock when the pin started: samples taken before it runs, or while
    // it is paused, then carry no time.
    std::atomic<bool> m_graphHasClock{false};
    // Set while the pin stops: a frame read still waiting for its turn gives it up.
    std::atomic<bool> m_stopping{false};

    // Frames delivered and dropped in the active period, the last dropped frame numbers.
    static constexpr long kDroppedRecords = 64;
    CCritSec m_droppedLock;
    long m_framesDelivered = 0;
    long m_framesDropped = 0;
    long m_droppedFrames[kDroppedRecords] = {};
};

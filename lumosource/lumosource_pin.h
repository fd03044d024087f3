// LumoSourcePin: the filter's capture pin. Offers the format table's rows as media types, lets
// IAMStreamConfig fix one, and streams the camera's 8-bit frames from a worker thread. Samples
// are stamped one frame interval apart whatever the camera does; when a frame does not come
// (timeout, camera gone) the sample repeats the previous frame, black before the first one.
// QueryInterface(IID_LumoSourcePin) answers the LumoSourcePin object itself, counted on the filter.
#pragma once

#include <dshow.h>
#include <ocidl.h>
#include <windows.h>

#include <stdint.h>

#include <atomic>

#include "dshow_base/am_thread.h"
#include "dshow_base/base_output_pin.h"

class LumoSource;

class LumoSourcePin : public CBaseOutputPin,
                      public CAMThread,
                      public IKsPropertySet,
                      public IAMStreamConfig,
                      public ISpecifyPropertyPages {
public:
    LumoSourcePin(HRESULT* result, LumoSource* filter, CCritSec* lock);
    ~LumoSourcePin() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID iid, void** object) override;

    HRESULT Active() override;
    HRESULT Inactive() override;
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
    // ISpecifyPropertyPages: the Video Format page.
    STDMETHODIMP GetPages(CAUUID* pages) override;

    enum Request : DWORD { requestExit = 1 };

private:
    // Row index's type (row 0 for an index out of range), or the fallback type without a camera.
    HRESULT BuildStreamType(int index, CMediaType* type, VIDEO_STREAM_CONFIG_CAPS* caps);
    // Replaces the current media type.
    void SetCurrentType(const CMediaType& type);
    // Asks the graph to reconnect the pin when it is connected.
    void ReconnectIfConnected();
    // Makes type current (fixed or not) once the connected pin, if any, accepts it.
    HRESULT ChangeFormat(const CMediaType& type, BOOL fixed);

    LumoSource* m_pSource;
    BOOL formatFixed = FALSE;
    // The current type's frame interval, for the streaming thread, which takes no lock.
    std::atomic<REFERENCE_TIME> m_frameInterval{0};
    // The size the pin streams, set in Active before the thread starts.
    int32_t m_streamWidth = 0;
    int32_t m_streamHeight = 0;
};

// LumoSource: the capture source filter presenting the BALOR camera as a video input device.
// QueryInterface(CLSID_LumoSource) answers the LumoSource object itself, with a reference counted
// on the filter (release it through its IBaseFilter). Every interface it hands out, those of its
// pin and control objects too, leads back to the filter's own through QueryInterface.
#pragma once

#include <dshow.h>
#include <ocidl.h>
#include <windows.h>

#include "dshow_base/base_filter.h"
#include "dshow_base/critical_section.h"

class LumoSourcePin;
class LumoSourceCamCtrl;
class LumoSourceVideoProcAmp;
class LumoSourcePinForwarder;

class LumoSource : public CBaseFilter, public IAMFilterMiscFlags, public IAMVideoControl, public ISpecifyPropertyPages {
public:
    static CUnknown* WINAPI CreateInstance(LPUNKNOWN outer, HRESULT* result);
    ~LumoSource() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID iid, void** object) override;

    // From Running, the pin goes back to nominal stamps until the next Run.
    STDMETHODIMP Pause() override;

    int GetPinCount() override;
    CBasePin* GetPin(int index) override;

    // IAMFilterMiscFlags
    STDMETHODIMP_(ULONG) GetMiscFlags() override;
    // IAMVideoControl: only the frame-rate list is answered.
    STDMETHODIMP GetCaps(IPin* pin, LONG* flags) override;
    STDMETHODIMP SetMode(IPin* pin, LONG mode) override;
    STDMETHODIMP GetMode(IPin* pin, LONG* mode) override;
    STDMETHODIMP GetCurrentActualFrameRate(IPin* pin, LONGLONG* frameRate) override;
    STDMETHODIMP GetMaxAvailableFrameRate(IPin* pin, LONG index, SIZE dimensions, LONGLONG* frameRate) override;
    STDMETHODIMP GetFrameRateList(IPin* pin, LONG index, SIZE dimensions, LONG* listSize,
                                  LONGLONG** frameRates) override;
    // ISpecifyPropertyPages: General, then About.
    STDMETHODIMP GetPages(CAUUID* pages) override;

    LumoSourcePin* Pin() { return m_pPin; }

private:
    LumoSource(LPUNKNOWN outer, HRESULT* result);

    CCritSec m_StateLock;
    LumoSourcePin* m_pPin = nullptr;
    LumoSourceCamCtrl* m_pCamCtrl = nullptr;
    LumoSourceVideoProcAmp* m_pVideoProcAmp = nullptr;
    // The pin's IAMStreamConfig and IKsPropertySet as parts of the filter.
    LumoSourcePinForwarder* m_pPinForwarder = nullptr;
};

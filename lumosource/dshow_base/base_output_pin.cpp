/*
 * Connects an output pin to a downstream memory input pin and moves samples to it. CheckConnect
 * obtains the IMemInputPin, CompleteConnect uses it to agree on an allocator, and BreakConnect
 * gives both up. Active must commit that allocator before GetDeliveryBuffer can supply samples for
 * Deliver. Samples travel through m_pInputPin, while end of stream, flushes and segments go
 * through the connected IPin.
 */
#include "base_output_pin.h"

#include <string.h>

CBaseOutputPin::CBaseOutputPin(LPCWSTR objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* result,
                               LPCWSTR pinName)
    : CBasePin(objectName, filter, lock, result, pinName, PINDIR_OUTPUT) {}

CBaseOutputPin::~CBaseOutputPin() {
    if (m_pAllocator) m_pAllocator->Release();
    if (m_pInputPin) m_pInputPin->Release();
}

HRESULT CBaseOutputPin::CheckConnect(IPin* pin) {
    HRESULT result = CBasePin::CheckConnect(pin);
    if (FAILED(result)) return result;
    // Frees an interface left from an earlier check, since the query below overwrites the pointer.
    if (m_pInputPin) m_pInputPin->Release();
    m_pInputPin = nullptr;
    result = pin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&m_pInputPin));
    return FAILED(result) ? VFW_E_NO_TRANSPORT : S_OK;
}

HRESULT CBaseOutputPin::BreakConnect() {
    if (m_pAllocator) {
        // Decommitted before the release because the downstream pin may hold its own reference,
        // which would keep the allocator alive and committed.
        m_pAllocator->Decommit();
        m_pAllocator->Release();
        m_pAllocator = nullptr;
    }
    if (m_pInputPin) {
        m_pInputPin->Release();
        m_pInputPin = nullptr;
    }
    return S_OK;
}

HRESULT CBaseOutputPin::CompleteConnect(IPin*) { return DecideAllocator(m_pInputPin, &m_pAllocator); }

HRESULT CBaseOutputPin::InitAllocator(IMemAllocator** allocator) {
    return CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                            reinterpret_cast<void**>(allocator));
}

HRESULT CBaseOutputPin::DecideAllocator(IMemInputPin* input, IMemAllocator** allocator) {
    *allocator = nullptr;
    ALLOCATOR_PROPERTIES request;
    memset(&request, 0, sizeof(request));
    // The result is ignored because the downstream pin may have no requirements; the zeroed
    // request then stands, with the alignment raised from 0 to 1, the smallest valid one.
    input->GetAllocatorRequirements(&request);
    if (request.cbAlign == 0) request.cbAlign = 1;

    // Sizes the allocator the source gave and hands it downstream; releases it when that fails.
    const auto settle = [&](HRESULT result) {
        if (SUCCEEDED(result)) result = DecideBufferSize(*allocator, &request);
        // The allocator is sized before the downstream pin hears of it, so that pin sees the final
        // properties. FALSE says the samples are not read-only.
        if (SUCCEEDED(result)) result = input->NotifyAllocator(*allocator, FALSE);
        if (FAILED(result) && *allocator) {
            (*allocator)->Release();
            *allocator = nullptr;
        }
        return result;
    };
    // The downstream pin's own allocator first, then one of ours.
    if (SUCCEEDED(settle(input->GetAllocator(allocator)))) return S_OK;
    // Reached when the downstream pin offers no allocator, or when sizing or announcing its
    // allocator failed; settle has then already released it and reset the pointer to null.
    const HRESULT result = settle(InitAllocator(allocator));
    return SUCCEEDED(result) ? S_OK : result;
}

HRESULT CBaseOutputPin::Active() {
    if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->Commit();
}

HRESULT CBaseOutputPin::Inactive() {
    if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
    // Decommitting also makes a GetBuffer call that is waiting for a free sample return with an
    // error, so a streaming thread is not left blocked there.
    return m_pAllocator->Decommit();
}

HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end,
                                          DWORD flags) {
    if (!m_pAllocator) return E_NOINTERFACE;
    return m_pAllocator->GetBuffer(sample, start, end, flags);
}

HRESULT CBaseOutputPin::Deliver(IMediaSample* sample) {
    if (!m_pInputPin) return VFW_E_NOT_CONNECTED;
    return m_pInputPin->Receive(sample);
}

HRESULT CBaseOutputPin::DeliverEndOfStream() {
    if (!m_Connected) return VFW_E_NOT_CONNECTED;
    return m_Connected->EndOfStream();
}

HRESULT CBaseOutputPin::DeliverBeginFlush() {
    if (!m_Connected) return VFW_E_NOT_CONNECTED;
    return m_Connected->BeginFlush();
}

HRESULT CBaseOutputPin::DeliverEndFlush() {
    if (!m_Connected) return VFW_E_NOT_CONNECTED;
    return m_Connected->EndFlush();
}

HRESULT CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    if (!m_Connected) return VFW_E_NOT_CONNECTED;
    return m_Connected->NewSegment(start, stop, rate);
}

STDMETHODIMP CBaseOutputPin::EndOfStream() { return E_UNEXPECTED; }

STDMETHODIMP CBaseOutputPin::BeginFlush() { return E_UNEXPECTED; }

STDMETHODIMP CBaseOutputPin::EndFlush() { return E_UNEXPECTED; }

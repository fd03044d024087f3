// The base filter's state machine and the base pins' connection, type and allocator
// negotiation and delivery, through a test filter in Wine's filter graph.
#include <gtest/gtest.h>

#include "lumosource_test.h"
#include "test_filter.h"

namespace {

// Each test gets a fresh filter holding one reference that belongs to the fixture. Graphs are
// locals of the test bodies, so they are gone before TearDown gives that reference back.
class BaseFilterPin : public ::testing::Test {
protected:
    void SetUp() override {
        HRESULT result = S_OK;
        filter = new TestFilter(&result);
        // The pointer is stored before this check, so TearDown still releases the filter when
        // construction reports an error.
        ASSERT_EQ(result, S_OK);
    }
    void TearDown() override {
        if (filter) static_cast<IBaseFilter*>(filter)->Release();
    }
    FILTER_STATE state() {
        // Starting from running keeps a GetState that writes nothing from passing for stopped, the
        // first state expected.
        FILTER_STATE current = State_Running;
        EXPECT_EQ(filter->GetState(0, &current), S_OK);
        return current;
    }
    TestFilter* filter = nullptr;
};

// Walks one filter through a table of calls and compares its state and the pin's counters after
// each. Activation belongs to leaving the stopped state and deactivation to returning to it, so
// moves between paused and running must leave both counters alone.
TEST_F(BaseFilterPin, PausingFromStoppedActivatesThePinsAndStoppingDeactivatesThem) {
    struct Step {
        const char* call;
        FILTER_STATE after;
        int activeCalls;
        int inactiveCalls;
    };
    // The counts are running totals. The first pause makes activeCalls 1, and the repeated pause,
    // the run and the pause after it keep it there. The second stop in a row adds nothing to
    // inactiveCalls. Running straight from stopped passes through activation too, hence 2.
    const Step steps[] = {
        {"pause", State_Paused, 1, 0}, {"pause", State_Paused, 1, 0}, {"run", State_Running, 1, 0},
        {"pause", State_Paused, 1, 0}, {"stop", State_Stopped, 1, 1}, {"stop", State_Stopped, 1, 1},
        {"run", State_Running, 2, 1},  {"stop", State_Stopped, 2, 2},
    };
    EXPECT_EQ(state(), State_Stopped);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.call);
        std::string call = step.call;
        HRESULT result = call == "pause" ? filter->Pause() : call == "run" ? filter->Run(0) : filter->Stop();
        EXPECT_EQ(result, S_OK);
        EXPECT_EQ(state(), step.after);
        EXPECT_EQ(filter->pin->activeCalls, step.activeCalls);
        EXPECT_EQ(filter->pin->inactiveCalls, step.inactiveCalls);
    }
}

// Follows one connection through its whole life: type agreement, buffer negotiation, streaming,
// stopping and disconnecting. The order matters, as the refusals depend on the pin being connected
// or the graph running at that moment.
TEST_F(BaseFilterPin, ConnectsWithItsFirstTypeNegotiatesTheAllocatorAndDelivers) {
    CaptureGraph graph;
    ASSERT_EQ(graph.build(filter), S_OK);
    IPin* pin = filter->pin;
    AM_MEDIA_TYPE connected = {};
    ASSERT_EQ(pin->ConnectionMediaType(&connected), S_OK);
    CMediaType first;
    TestPin::BuildType(0, &first);
    EXPECT_TRUE(CMediaType(connected) == first);
    // ConnectionMediaType hands out a format block that the caller must free; the comparison above
    // worked on a temporary copy with its own block.
    FreeMediaType(connected);
    ComPtr<IPin> other;
    ASSERT_EQ(pin->ConnectedTo(other.out()), S_OK);
    PIN_DIRECTION direction;
    other->QueryDirection(&direction);
    EXPECT_EQ(direction, PINDIR_INPUT);
    // One successful connection asks for the buffer size once. The 16 bytes belong to type 0; type
    // 1 leads to 32 in a later test.
    EXPECT_EQ(filter->pin->bufferSizeCalls, 1);
    EXPECT_EQ(filter->pin->decided.cBuffers, 2);
    EXPECT_EQ(filter->pin->decided.cbBuffer, 16);

    // A second connection, and a disconnection while running, are refused.
    EXPECT_EQ(pin->Connect(other.get(), nullptr), VFW_E_ALREADY_CONNECTED);
    ASSERT_TRUE(SUCCEEDED(graph.run()));
    EXPECT_EQ(pin->Disconnect(), VFW_E_NOT_STOPPED);
    // Stopping before three samples have arrived could leave too few for the checks below.
    ASSERT_TRUE(graph.recorder.waitFor(3));
    ASSERT_EQ(graph.stop(), S_OK);
    std::vector<ReceivedSample> samples = graph.recorder.take();
    ASSERT_GE(samples.size(), 3u);
    // Samples are numbered from 1: the first is filled with 1 and starts at 1000, the third with 3
    // and starts at 3000, in units of 100 ns. Checking the first and last byte shows that the fill
    // reaches both ends of the buffer.
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(samples[k].size, 16);
        ASSERT_EQ(samples[k].bytes.size(), 16u);
        EXPECT_EQ(samples[k].bytes[0], static_cast<BYTE>(k + 1));
        EXPECT_EQ(samples[k].bytes[15], static_cast<BYTE>(k + 1));
        EXPECT_EQ(samples[k].start, static_cast<REFERENCE_TIME>(k + 1) * 1000);
    }
    // Stopping must have ended the streaming thread, not just paused delivery.
    EXPECT_EQ(filter->pin->ThreadExists(), FALSE);
    // The two ends are disconnected separately. Once the output pin has let go, a repeated call is
    // harmless and answers S_FALSE instead of an error.
    EXPECT_EQ(other->Disconnect(), S_OK);
    EXPECT_EQ(pin->Disconnect(), S_OK);
    EXPECT_EQ(pin->Disconnect(), S_FALSE);
    EXPECT_EQ(pin->ConnectedTo(other.out()), VFW_E_NOT_CONNECTED);
}

// Checks the deliver calls twice, first with no peer, where they report the missing connection,
// then in a running graph, where they must reach the next filter.
TEST_F(BaseFilterPin, PassesStreamCallsToTheConnectedPin) {
    EXPECT_EQ(filter->pin->DeliverEndOfStream(), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(filter->pin->DeliverBeginFlush(), VFW_E_NOT_CONNECTED);
    // An output pin receives no stream calls itself.
    EXPECT_EQ(filter->pin->EndOfStream(), E_UNEXPECTED);
    EXPECT_EQ(filter->pin->BeginFlush(), E_UNEXPECTED);
    EXPECT_EQ(filter->pin->EndFlush(), E_UNEXPECTED);

    CaptureGraph graph;
    ASSERT_EQ(graph.build(filter), S_OK);
    ComPtr<IMediaEvent> events;
    ASSERT_EQ(graph.graph()->QueryInterface(IID_IMediaEvent, events.outVoid()), S_OK);
    ASSERT_TRUE(SUCCEEDED(graph.run()));
    // The first sample proves that streaming is under way before the calls below are mixed into
    // it.
    ASSERT_TRUE(graph.recorder.waitFor(1));
    EXPECT_EQ(filter->pin->DeliverNewSegment(0, 1000000, 1.0), S_OK);
    // The flush is closed before the end of stream goes out, because a pin that is flushing does
    // not take stream data.
    EXPECT_EQ(filter->pin->DeliverBeginFlush(), S_OK);
    EXPECT_EQ(filter->pin->DeliverEndFlush(), S_OK);
    // The end of the stream reaches the renderer, which completes the graph.
    EXPECT_EQ(filter->pin->DeliverEndOfStream(), S_OK);
    LONG code = 0;
    // The wait is bounded to 60000 ms, so a lost end of stream fails the test instead of hanging
    // it.
    EXPECT_EQ(events->WaitForCompletion(60000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    EXPECT_EQ(graph.stop(), S_OK);
}

TEST_F(BaseFilterPin, ConnectsWithAFullySpecifiedTypeAndRefusesOthers) {
    CaptureGraph graph;
    // With false the filters are added but left unconnected, so the test can choose the type
    // itself.
    ASSERT_EQ(graph.build(filter, false), S_OK);
    ComPtr<IPin> input;
    {
        ComPtr<IPin> grabberInput;
        ComPtr<IEnumPins> pins;
        ComPtr<IBaseFilter> grabber;
        ASSERT_EQ(graph.graph()->FindFilterByName(L"grabber", grabber.out()), S_OK);
        grabber->EnumPins(pins.out());
        pins->Next(1, input.out(), nullptr);
    }
    // Type 1 is not the pin's first choice, so ending up with it shows that the requested type was
    // used and not the preferred one.
    CMediaType second;
    TestPin::BuildType(1, &second);
    CMediaType refused;
    TestPin::BuildType(1, &refused);
    // Only the width inside the format block differs, so the pin has to compare the format and not
    // just the type identifiers.
    reinterpret_cast<VIDEOINFOHEADER*>(refused.Format())->bmiHeader.biWidth = 12;
    EXPECT_TRUE(FAILED(graph.graph()->ConnectDirect(filter->pin, input.get(), &refused)));
    EXPECT_FALSE(filter->pin->IsConnected());
    ASSERT_EQ(graph.graph()->ConnectDirect(filter->pin, input.get(), &second), S_OK);
    AM_MEDIA_TYPE connected = {};
    ASSERT_EQ(filter->pin->ConnectionMediaType(&connected), S_OK);
    EXPECT_TRUE(CMediaType(connected) == second);
    FreeMediaType(connected);
    // The buffer size follows the connected type: 32 bytes here against 16 for type 0.
    EXPECT_EQ(filter->pin->decided.cbBuffer, 32);
}

TEST_F(BaseFilterPin, AFailedConnectionLeavesThePinUnconnected) {
    CaptureGraph graph;
    ASSERT_EQ(graph.build(filter, false), S_OK);
    ComPtr<IBaseFilter> grabberFilter;
    ASSERT_EQ(graph.graph()->FindFilterByName(L"grabber", grabberFilter.out()), S_OK);
    ComPtr<ISampleGrabber> grabber;
    ASSERT_EQ(grabberFilter->QueryInterface(IID_ISampleGrabber, grabber.outVoid()), S_OK);
    // The grabber now takes audio only, while the pin offers video, so no type can be agreed on.
    AM_MEDIA_TYPE audio = {};
    audio.majortype = MEDIATYPE_Audio;
    ASSERT_EQ(grabber->SetMediaType(&audio), S_OK);
    EXPECT_TRUE(FAILED(graph.connect()));
    EXPECT_FALSE(filter->pin->IsConnected());
    AM_MEDIA_TYPE connected = {};
    EXPECT_EQ(filter->pin->ConnectionMediaType(&connected), VFW_E_NOT_CONNECTED);
    // A count of zero places the failure at type agreement, before any allocator negotiation.
    EXPECT_EQ(filter->pin->bufferSizeCalls, 0);
}

TEST_F(BaseFilterPin, EnumeratesPinsAndTypesAndNoticesNothingMissing) {
    ComPtr<IEnumMediaTypes> types;
    ASSERT_EQ(filter->pin->EnumMediaTypes(types.out()), S_OK);
    AM_MEDIA_TYPE* got[3] = {};
    ULONG fetched = 0;
    // Three types are asked for and two exist, so the enumerator hands out both and answers
    // S_FALSE for the shortfall.
    EXPECT_EQ(types->Next(3, got, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    for (int i = 0; i < 2; ++i) {
        CMediaType expected;
        TestPin::BuildType(i, &expected);
        EXPECT_TRUE(CMediaType(*got[i]) == expected) << i;
        // Each type handed out belongs to the caller, structure and format block alike.
        DeleteMediaType(got[i]);
    }
    ComPtr<IEnumMediaTypes> clone;
    ASSERT_EQ(types->Reset(), S_OK);
    ASSERT_EQ(types->Skip(1), S_OK);
    // The clone takes over the position as well: after the skip it starts at type 1, and one Next
    // brings it to the end, where a further Skip fails.
    ASSERT_EQ(types->Clone(clone.out()), S_OK);
    EXPECT_EQ(clone->Next(1, got, nullptr), S_OK);
    CMediaType second;
    TestPin::BuildType(1, &second);
    EXPECT_TRUE(CMediaType(*got[0]) == second);
    DeleteMediaType(got[0]);
    EXPECT_EQ(clone->Skip(1), S_FALSE);

    // The enumerators hold the filter.
    IBaseFilter* base = filter;
    // This count already includes the references held by types and clone. The pin enumerator adds
    // one, and dropping all three leaves two fewer than at this point.
    ULONG before = refCount(base);
    ComPtr<IEnumPins> pins;
    ASSERT_EQ(filter->EnumPins(pins.out()), S_OK);
    EXPECT_EQ(refCount(base), before + 1);
    pins.reset();
    types.reset();
    clone.reset();
    EXPECT_EQ(refCount(base), before - 2);
}

}  // namespace

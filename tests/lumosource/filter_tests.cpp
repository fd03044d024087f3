// The filter object: its interfaces in order, identity, pins, flags, pages, state and the
// reference counts its pin and control objects keep on it.
#include <gtest/gtest.h>

#include <string.h>

#include "lumosource_ids.h"
#include "lumosource_test.h"

namespace {

// Checks the filter as a COM object, from the outside: which interfaces it answers, that they
// share one identity and one reference count, and how its pin, pages, state and clock behave. Each
// Filter test starts with a fresh filter from SetUp and compares reference counts with a baseline
// taken in the test. The FilterModule tests instead go through the server's DLL entry points,
// covering class objects, server locks and aggregation. They read a count that belongs to the
// whole process, so an object leaked by an earlier test makes DllCanUnloadNow fail there.
class Filter : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(createFilter(filter.out()), S_OK); }
    ComPtr<IBaseFilter> filter;
};

// The filter also answers for interfaces that its pin and control objects implement, such as
// IAMStreamConfig. The refused entries mark the limit: IPin and IQualityControl stay with the pin,
// and IPropertyPage belongs to the separate page classes.
TEST_F(Filter, AnswersItsInterfacesAndThoseOfItsPinAndControls) {
    struct Case {
        const IID* iid;
        bool supported;
    };
    const Case cases[] = {
        {&IID_IUnknown, true},        {&IID_IBaseFilter, true},           {&IID_IMediaFilter, true},
        {&IID_IPersist, true},        {&IID_IAMovieSetup, true},          {&IID_IAMFilterMiscFlags, true},
        {&IID_IAMVideoControl, true}, {&IID_ISpecifyPropertyPages, true}, {&IID_IKsPropertySet, true},
        {&IID_IAMStreamConfig, true}, {&IID_IAMCameraControl, true},      {&IID_IAMVideoProcAmp, true},
        {&IID_IPin, false},           {&IID_IQualityControl, false},      {&IID_IMemInputPin, false},
        {&IID_IPropertyPage, false},  {&IID_IReferenceClock, false},
    };
    for (const Case& c : cases) check_interface(filter.get(), *c.iid, c.supported);
}

// One COM identity: whatever interface the filter hands out, QueryInterface through it reaches
// the filter's IUnknown and IBaseFilter and every other interface the filter answers.
TEST_F(Filter, EveryInterfaceItHandsOutLeadsBackToTheFilter) {
    ComPtr<IUnknown> identity;
    ASSERT_EQ(filter->QueryInterface(IID_IUnknown, identity.outVoid()), S_OK);
    // IUnknown is left out because it is fetched above as the identity that the others are
    // compared with.
    const IID* handedOut[] = {&IID_IBaseFilter,         &IID_IMediaFilter,   &IID_IPersist,
                              &IID_IAMovieSetup,        &IID_IAMFilterMiscFlags, &IID_IAMVideoControl,
                              &IID_ISpecifyPropertyPages, &IID_IKsPropertySet, &IID_IAMStreamConfig,
                              &IID_IAMCameraControl,    &IID_IAMVideoProcAmp};
    for (const IID* from : handedOut) {
        // Every COM interface starts with the three IUnknown methods, so this pointer can hold any
        // of them and still be queried. It is not itself the identity: COM promises a stable
        // pointer only for an explicit query for IID_IUnknown, which is why that query follows.
        ComPtr<IUnknown> object;
        ASSERT_EQ(filter->QueryInterface(*from, object.outVoid()), S_OK);
        ComPtr<IUnknown> unknown;
        ASSERT_EQ(object->QueryInterface(IID_IUnknown, unknown.outVoid()), S_OK);
        EXPECT_EQ(unknown.get(), identity.get()) << "through interface " << (from - handedOut[0]);
        ComPtr<IBaseFilter> base;
        ASSERT_EQ(object->QueryInterface(IID_IBaseFilter, base.outVoid()), S_OK);
        EXPECT_EQ(base.get(), filter.get());
        // The same interface again is the same pointer, and every other is the filter's.
        for (const IID* to : handedOut) {
            // With eleven interfaces this makes 121 pairs. The check is stricter than COM, which
            // lets an object return a different pointer for the same interface as long as it is
            // not IUnknown.
            ComPtr<IUnknown> direct;
            ComPtr<IUnknown> through;
            ASSERT_EQ(filter->QueryInterface(*to, direct.outVoid()), S_OK);
            ASSERT_EQ(object->QueryInterface(*to, through.outVoid()), S_OK);
            EXPECT_EQ(through.get(), direct.get());
        }
        // Nothing of the pin's.
        check_interface(object.get(), IID_IPin, false);
    }
}

// The pin answers IAMStreamConfig and IKsPropertySet as a part of the pin, and the filter's
// answers (a part of the filter) act on the same pin.
TEST_F(Filter, PinInterfacesFromTheFilterActOnThePinAndLeadBackToTheFilter) {
    ComPtr<IPin> pin(outputPin(filter.get()));
    ASSERT_TRUE(pin);
    ComPtr<IAMStreamConfig> fromFilter;
    ComPtr<IAMStreamConfig> fromPin;
    ASSERT_EQ(filter->QueryInterface(IID_IAMStreamConfig, fromFilter.outVoid()), S_OK);
    ASSERT_EQ(pin->QueryInterface(IID_IAMStreamConfig, fromPin.outVoid()), S_OK);
    AM_MEDIA_TYPE* row3 = nullptr;
    VIDEO_STREAM_CONFIG_CAPS caps;
    // The returned media type belongs to the caller and is freed below, after its last use.
    // Setting it through the filter's interface and reading width 640 through the pin's shows that
    // both act on one format.
    ASSERT_EQ(fromFilter->GetStreamCaps(3, &row3, reinterpret_cast<BYTE*>(&caps)), S_OK);
    ASSERT_EQ(fromFilter->SetFormat(row3), S_OK);
    AM_MEDIA_TYPE* current = nullptr;
    ASSERT_EQ(fromPin->GetFormat(&current), S_OK);
    EXPECT_EQ(videoInfo(current)->bmiHeader.biWidth, 640);
    freeType(current);
    freeType(row3);
    // A null format is a valid request here and is answered with S_OK, unlike the null out
    // pointers tested further down.
    EXPECT_EQ(fromPin->SetFormat(nullptr), S_OK);
    ComPtr<IKsPropertySet> properties;
    ASSERT_EQ(filter->QueryInterface(IID_IKsPropertySet, properties.outVoid()), S_OK);
    GUID category = GUID_NULL;
    DWORD returned = 0;
    // The pin category needs no instance data, so null and 0 are passed for it.
    EXPECT_EQ(properties->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, sizeof(category),
                              &returned),
              S_OK);
    EXPECT_TRUE(IsEqualGUID(category, PIN_CATEGORY_CAPTURE));
    // Through the pin's own, QueryInterface stays with the pin.
    ComPtr<IPin> back;
    // The same query through fromFilter would be refused, as the filter does not answer IPin. The
    // two IAMStreamConfig pointers therefore belong to different COM identities although they
    // share the format.
    ASSERT_EQ(fromPin->QueryInterface(IID_IPin, back.outVoid()), S_OK);
    EXPECT_EQ(back.get(), pin.get());
    // The filter's own page list is not the pin's.
    ComPtr<ISpecifyPropertyPages> filterPages;
    ComPtr<ISpecifyPropertyPages> pinPages;
    filter->QueryInterface(IID_ISpecifyPropertyPages, filterPages.outVoid());
    pin->QueryInterface(IID_ISpecifyPropertyPages, pinPages.outVoid());
    EXPECT_NE(static_cast<void*>(filterPages.get()), static_cast<void*>(pinPages.get()));
}

// The class identifier is used here as an interface identifier. The caller gets an untyped
// pointer, so the extra reference is given back through the filter, whose count it raised.
TEST_F(Filter, ItsClassIdentifierGivesTheObjectWithOneReferenceMore) {
    ULONG before = refCount(filter.get());
    void* object = nullptr;
    ASSERT_EQ(filter->QueryInterface(kLumoSource, &object), S_OK);
    EXPECT_NE(object, nullptr);
    EXPECT_EQ(refCount(filter.get()), before + 1);
    filter->Release();
    EXPECT_EQ(refCount(filter.get()), before);
}

TEST_F(Filter, PinControlsAndInterfacesCountTheirReferencesOnTheFilter) {
    // The counts below are relative to this baseline, so the test does not depend on how many
    // references the fixture holds.
    ULONG base = refCount(filter.get());
    for (const IID* iid : {&IID_IAMCameraControl, &IID_IAMVideoProcAmp, &IID_IKsPropertySet, &IID_IAMStreamConfig,
                           &IID_IAMVideoControl, &IID_IAMFilterMiscFlags}) {
        IUnknown* object = nullptr;
        ASSERT_EQ(filter->QueryInterface(*iid, reinterpret_cast<void**>(&object)), S_OK);
        EXPECT_EQ(refCount(filter.get()), base + 1);
        // AddRef on the control or pin interface returns the filter's own new count. From a
        // baseline of 1 the count goes to 2 with the query, to 3 here, and back to 1 after the two
        // releases.
        EXPECT_EQ(object->AddRef(), base + 2);
        EXPECT_EQ(refCount(filter.get()), base + 2);
        object->Release();
        object->Release();
        EXPECT_EQ(refCount(filter.get()), base);
    }
    // The pin keeps no count of its own either: holding only the pin keeps the whole filter alive.
    ComPtr<IPin> pin(outputPin(filter.get()));
    EXPECT_EQ(refCount(filter.get()), base + 1);
}

TEST_F(Filter, HasOneOutputPinNamedOutput) {
    ComPtr<IEnumPins> pins;
    ASSERT_EQ(filter->EnumPins(pins.out()), S_OK);
    IPin* found[2] = {};
    ULONG fetched = 0;
    // Asking for two pins where one exists yields S_FALSE with fetched set to 1, so the count
    // tells how many entries of the array are valid.
    EXPECT_EQ(pins->Next(2, found, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 1u);
    ComPtr<IPin> pin(found[0]);
    // The enumerator is at its end now. COM allows a null fetched pointer only when a single
    // element is requested.
    EXPECT_EQ(pins->Next(1, found, nullptr), S_FALSE);
    EXPECT_EQ(pins->Reset(), S_OK);
    // After Reset the first Skip passes the one pin and succeeds; the second finds nothing left to
    // pass.
    EXPECT_EQ(pins->Skip(1), S_OK);
    EXPECT_EQ(pins->Skip(1), S_FALSE);

    PIN_INFO info;
    ASSERT_EQ(pin->QueryPinInfo(&info), S_OK);
    EXPECT_STREQ(info.achName, L"Output");
    EXPECT_EQ(info.dir, PINDIR_OUTPUT);
    EXPECT_EQ(info.pFilter, filter.get());
    // QueryPinInfo hands out the filter with a reference added, which the caller must release or
    // the filter outlives the test.
    info.pFilter->Release();
    LPWSTR id = nullptr;
    ASSERT_EQ(pin->QueryId(&id), S_OK);
    EXPECT_STREQ(id, L"Output");
    // The identifier string is allocated by the callee with the COM task allocator, so it must be
    // freed with the matching function.
    CoTaskMemFree(id);

    ComPtr<IPin> byName;
    EXPECT_EQ(filter->FindPin(L"Output", byName.out()), S_OK);
    EXPECT_EQ(byName.get(), pin.get());
    ComPtr<IPin> missing;
    // The search goes by pin identifier, the same string QueryId returned above.
    EXPECT_EQ(filter->FindPin(L"Input", missing.out()), VFW_E_NOT_FOUND);
    EXPECT_EQ(missing.get(), nullptr);

    check_interface(pin.get(), IID_IPin, true);
    check_interface(pin.get(), IID_IQualityControl, true);
    check_interface(pin.get(), IID_IKsPropertySet, true);
    check_interface(pin.get(), IID_IAMStreamConfig, true);
    check_interface(pin.get(), IID_ISpecifyPropertyPages, true);
    check_interface(pin.get(), kLumoSourcePin, true);
    // Pin and filter share a reference count but not an identity, so neither can be reached from
    // the other by QueryInterface. QueryPinInfo is the way from the pin to its filter.
    check_interface(pin.get(), IID_IBaseFilter, false);
    check_interface(pin.get(), IID_IAMCameraControl, false);
    check_interface(pin.get(), IID_IMemInputPin, false);
    ComPtr<IQualityControl> quality;
    pin->QueryInterface(IID_IQualityControl, quality.outVoid());
    Quality notice = {};
    // The pin offers IQualityControl but does not act on quality messages; the caller learns this
    // from the result.
    EXPECT_EQ(quality->Notify(filter.get(), notice), E_NOTIMPL);
}

TEST_F(Filter, IsASourceWithClassNameAndNoVendorInfo) {
    ComPtr<IAMFilterMiscFlags> flags;
    ASSERT_EQ(filter->QueryInterface(IID_IAMFilterMiscFlags, flags.outVoid()), S_OK);
    EXPECT_EQ(flags->GetMiscFlags(), 2u);
    CLSID clsid;
    EXPECT_EQ(filter->GetClassID(&clsid), S_OK);
    EXPECT_TRUE(IsEqualCLSID(clsid, kLumoSource));
    LPWSTR vendor = nullptr;
    EXPECT_EQ(filter->QueryVendorInfo(&vendor), E_NOTIMPL);
    // A filter instance has no setup data of its own to register.
    ComPtr<IAMovieSetup> setup;
    ASSERT_EQ(filter->QueryInterface(IID_IAMovieSetup, setup.outVoid()), S_OK);
    EXPECT_EQ(setup->Register(), S_FALSE);
    EXPECT_EQ(setup->Unregister(), S_FALSE);
}

// The order counts, as a property sheet shows its tabs in the order listed. The line noise page is
// a class of the server too, but neither list names it.
TEST_F(Filter, ListsTheGeneralThenTheAboutPageAndThePinTheFormatPage) {
    const std::vector<GUID> pages = listedPages(filter.get());
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_TRUE(IsEqualGUID(pages[0], kGeneralPage));
    EXPECT_TRUE(IsEqualGUID(pages[1], kAboutPage));

    ComPtr<IPin> pin(outputPin(filter.get()));
    const std::vector<GUID> pinPages = listedPages(pin.get());
    ASSERT_EQ(pinPages.size(), 1u);
    EXPECT_TRUE(IsEqualGUID(pinPages[0], kFormatPage));
}

TEST_F(Filter, JoinsAGraphAndReportsItsNameAndState) {
    // Starts at a value the filter is not in, so State_Stopped below must have been written by
    // GetState.
    FILTER_STATE state = State_Running;
    EXPECT_EQ(filter->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);
    FILTER_INFO info;
    ASSERT_EQ(filter->QueryFilterInfo(&info), S_OK);
    EXPECT_STREQ(info.achName, L"");
    // Outside a graph the pointer is null and there is nothing to release. Once the filter has
    // joined one, QueryFilterInfo adds a reference to the graph, which is released further down.
    EXPECT_EQ(info.pGraph, nullptr);

    ComPtr<IGraphBuilder> graph;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.outVoid()),
              S_OK);
    ASSERT_EQ(graph->AddFilter(filter.get(), L"camera"), S_OK);
    ASSERT_EQ(filter->QueryFilterInfo(&info), S_OK);
    EXPECT_STREQ(info.achName, L"camera");
    // IGraphBuilder derives from IFilterGraph, so both pointers hold the same address and can be
    // compared as untyped ones.
    EXPECT_EQ(static_cast<void*>(info.pGraph), static_cast<void*>(graph.get()));
    if (info.pGraph) info.pGraph->Release();

    // An unconnected pin starts nothing; the states still change.
    EXPECT_EQ(filter->Pause(), S_OK);
    EXPECT_EQ(filter->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Paused);
    EXPECT_EQ(filter->Run(0), S_OK);
    EXPECT_EQ(filter->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Running);
    EXPECT_EQ(filter->Stop(), S_OK);
    EXPECT_EQ(filter->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);
    // Takes the filter out while the graph still exists. A filter holds its graph without a
    // counted reference, since the graph already holds the filter and the two would otherwise keep
    // each other alive.
    ASSERT_EQ(graph->RemoveFilter(filter.get()), S_OK);
}

TEST_F(Filter, KeepsTheClockItIsGiven) {
    ComPtr<IReferenceClock> clock;
    ASSERT_EQ(CoCreateInstance(CLSID_SystemClock, nullptr, CLSCTX_INPROC_SERVER, IID_IReferenceClock, clock.outVoid()),
              S_OK);
    ComPtr<IReferenceClock> current;
    EXPECT_EQ(filter->GetSyncSource(current.out()), S_OK);
    // Having no clock is a normal state: the call succeeds and hands back null.
    EXPECT_EQ(current.get(), nullptr);
    EXPECT_EQ(filter->SetSyncSource(clock.get()), S_OK);
    EXPECT_EQ(filter->GetSyncSource(current.out()), S_OK);
    EXPECT_EQ(current.get(), clock.get());
    // Drops the reference GetSyncSource added. Otherwise the final count would be 2 even if the
    // filter had let go of the clock.
    current.reset();
    EXPECT_EQ(filter->SetSyncSource(nullptr), S_OK);
    // Only the test's own reference is left, so setting a null clock made the filter release the
    // one it held.
    EXPECT_EQ(refCount(clock.get()), 1u);
}

// Each call below is valid except for one null pointer, so E_POINTER can only be due to that
// pointer. Methods with several out parameters are tried with the null in different positions.
TEST_F(Filter, EveryMethodGivenANullOutPointerAnswersEPointer) {
    ComPtr<IPin> pin(outputPin(filter.get()));
    ComPtr<IAMStreamConfig> config;
    ComPtr<IKsPropertySet> properties;
    ComPtr<IAMVideoControl> video;
    ComPtr<ISpecifyPropertyPages> pages;
    ComPtr<ISpecifyPropertyPages> pinPages;
    ComPtr<IAMCameraControl> camera;
    ComPtr<IAMVideoProcAmp> amplifier;
    filter->QueryInterface(IID_IAMStreamConfig, config.outVoid());
    filter->QueryInterface(IID_IKsPropertySet, properties.outVoid());
    filter->QueryInterface(IID_IAMVideoControl, video.outVoid());
    filter->QueryInterface(IID_ISpecifyPropertyPages, pages.outVoid());
    pin->QueryInterface(IID_ISpecifyPropertyPages, pinPages.outVoid());
    filter->QueryInterface(IID_IAMCameraControl, camera.outVoid());
    filter->QueryInterface(IID_IAMVideoProcAmp, amplifier.outVoid());
    // One variable stands in for several out parameters at once, since only the returned codes are
    // checked.
    LONG value = 0;
    LONGLONG* rates = nullptr;
    int count = 0;
    AM_MEDIA_TYPE* type = nullptr;
    VIDEO_STREAM_CONFIG_CAPS caps;
    SIZE size = {640, 480};

    EXPECT_EQ(filter->QueryInterface(IID_IBaseFilter, nullptr), E_POINTER);
    EXPECT_EQ(pin->QueryInterface(IID_IPin, nullptr), E_POINTER);
    EXPECT_EQ(camera->QueryInterface(IID_IAMCameraControl, nullptr), E_POINTER);
    EXPECT_EQ(filter->GetClassID(nullptr), E_POINTER);
    EXPECT_EQ(filter->GetState(0, nullptr), E_POINTER);
    EXPECT_EQ(filter->GetSyncSource(nullptr), E_POINTER);
    EXPECT_EQ(filter->EnumPins(nullptr), E_POINTER);
    EXPECT_EQ(filter->FindPin(L"Output", nullptr), E_POINTER);
    EXPECT_EQ(filter->QueryFilterInfo(nullptr), E_POINTER);
    EXPECT_EQ(pages->GetPages(nullptr), E_POINTER);
    EXPECT_EQ(pinPages->GetPages(nullptr), E_POINTER);
    EXPECT_EQ(pin->ConnectedTo(nullptr), E_POINTER);
    EXPECT_EQ(pin->ConnectionMediaType(nullptr), E_POINTER);
    EXPECT_EQ(pin->QueryPinInfo(nullptr), E_POINTER);
    EXPECT_EQ(pin->QueryDirection(nullptr), E_POINTER);
    EXPECT_EQ(pin->QueryId(nullptr), E_POINTER);
    EXPECT_EQ(pin->EnumMediaTypes(nullptr), E_POINTER);
    EXPECT_EQ(config->GetFormat(nullptr), E_POINTER);
    EXPECT_EQ(config->GetNumberOfCapabilities(nullptr, &count), E_POINTER);
    EXPECT_EQ(config->GetNumberOfCapabilities(&count, nullptr), E_POINTER);
    EXPECT_EQ(config->GetStreamCaps(0, nullptr, reinterpret_cast<BYTE*>(&caps)), E_POINTER);
    EXPECT_EQ(config->GetStreamCaps(0, &type, nullptr), E_POINTER);
    EXPECT_EQ(video->GetFrameRateList(pin.get(), 0, size, nullptr, &rates), E_POINTER);
    EXPECT_EQ(video->GetFrameRateList(pin.get(), 0, size, &value, nullptr), E_POINTER);
    EXPECT_EQ(camera->Get(CameraControl_Exposure, nullptr, &value), E_POINTER);
    EXPECT_EQ(camera->Get(CameraControl_Exposure, &value, nullptr), E_POINTER);
    EXPECT_EQ(camera->GetRange(CameraControl_Exposure, nullptr, &value, &value, &value, &value), E_POINTER);
    EXPECT_EQ(amplifier->Get(VideoProcAmp_Gain, nullptr, &value), E_POINTER);
    EXPECT_EQ(amplifier->GetRange(VideoProcAmp_Gain, &value, &value, &value, &value, nullptr), E_POINTER);
    ComPtr<IEnumMediaTypes> types;
    ASSERT_EQ(pin->EnumMediaTypes(types.out()), S_OK);
    EXPECT_EQ(types->Next(1, nullptr, nullptr), E_POINTER);
    EXPECT_EQ(types->Clone(nullptr), E_POINTER);
    ComPtr<IEnumPins> pins;
    ASSERT_EQ(filter->EnumPins(pins.out()), S_OK);
    EXPECT_EQ(pins->Next(1, nullptr, nullptr), E_POINTER);
    EXPECT_EQ(pins->Clone(nullptr), E_POINTER);
}

// Follows the server's unload answer through the life of each kind of object that can hold it:
// pages, a class factory, a filter and an explicit lock. The first check already needs a server
// with no objects left from earlier tests.
TEST(FilterModule, ClassObjectsServeTheFiveClassesAndTheServerUnloadsWhenNothingIsLeft) {
    auto getClassObject = lumoSourceEntry<HRESULT(WINAPI*)(REFCLSID, REFIID, void**)>("DllGetClassObject");
    auto canUnloadNow = lumoSourceEntry<HRESULT(WINAPI*)()>("DllCanUnloadNow");
    ASSERT_NE(getClassObject, nullptr);
    ASSERT_NE(canUnloadNow, nullptr);
    EXPECT_EQ(canUnloadNow(), S_OK);

    for (const CLSID* page : {&kGeneralPage, &kAboutPage, &kLineNoisePage, &kFormatPage}) {
        // Lives for one pass of the loop, so the server must refuse to unload inside the pass and
        // agree again after the last one.
        ComPtr<IPropertyPage> object;
        EXPECT_EQ(createObject(*page, IID_IPropertyPage, object.outVoid()), S_OK);
        EXPECT_EQ(canUnloadNow(), S_FALSE);
    }
    EXPECT_EQ(canUnloadNow(), S_OK);

    ComPtr<IClassFactory> factory;
    ASSERT_EQ(getClassObject(kLumoSource, IID_IClassFactory, factory.outVoid()), S_OK);
    // A class factory alone keeps the server loaded, before any filter exists.
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IBaseFilter, filter.outVoid()), S_OK);
    // The factory keeps no reference to what it creates, so releasing this one destroys the
    // filter.
    EXPECT_EQ(refCount(filter.get()), 1u);
    ComPtr<IPin> wrong;
    // The filter does not answer IPin, so creation fails. Nothing may remain of the attempt, or
    // the last unload check below would not reach S_OK.
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IPin, wrong.outVoid()), E_NOINTERFACE);
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    factory.reset();
    filter.reset();
    // Factory and filter are both gone, so the lock is all that holds the server here.
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    // The lock belongs to the server and not to the factory object that took it, so a new factory
    // can undo it.
    ASSERT_EQ(getClassObject(kLumoSource, IID_IClassFactory, factory.outVoid()), S_OK);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    factory.reset();
    EXPECT_EQ(canUnloadNow(), S_OK);

    const CLSID unknownClass = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    void* object = reinterpret_cast<void*>(1);
    // An unknown class and an unsupported interface on a known class are told apart by their error
    // codes.
    EXPECT_EQ(getClassObject(unknownClass, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(getClassObject(kLumoSource, IID_IPin, &object), E_NOINTERFACE);
}

// An outer object that aggregates the filter and counts the references it receives.
class Outer : public IUnknown {
public:
    // Answers IUnknown with itself, which makes the outer object the identity of the whole
    // aggregate. All else goes to the inner object, so inner must be set before anything but
    // IUnknown is asked for.
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IUnknown) {
            *object = this;
            AddRef();
            return S_OK;
        }
        return inner->QueryInterface(iid, object);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++count); }
    // Reaching zero deletes nothing, because the test keeps this object on the stack.
    STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(--count); }
    // The aggregated object's own IUnknown, the one pointer whose AddRef and Release do not pass
    // to the outer object.
    IUnknown* inner = nullptr;
    // Starts at 1 for the reference the test itself stands for.
    LONG count = 1;
};

TEST(FilterModule, AnAggregatedFilterCountsItsReferencesOnTheOuterObject) {
    auto getClassObject = lumoSourceEntry<HRESULT(WINAPI*)(REFCLSID, REFIID, void**)>("DllGetClassObject");
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(getClassObject(kLumoSource, IID_IClassFactory, factory.outVoid()), S_OK);
    Outer outer;
    IUnknown* refused = nullptr;
    // An aggregated object must be created through IUnknown. Any other interface would forward its
    // calls to the outer object and leave the creator no way to control the inner one's lifetime.
    EXPECT_EQ(factory->CreateInstance(&outer, IID_IBaseFilter, reinterpret_cast<void**>(&refused)), E_NOINTERFACE);
    ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)), S_OK);
    IBaseFilter* filter = nullptr;
    ASSERT_EQ(outer.inner->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter)), S_OK);
    // The test's own reference plus the one from the query, which the filter counted on the outer
    // object and not on itself.
    EXPECT_EQ(outer.count, 2);
    // The filter's interfaces lead back to the outer object.
    IUnknown* identity = nullptr;
    ASSERT_EQ(filter->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    EXPECT_EQ(identity, static_cast<IUnknown*>(&outer));
    identity->Release();
    filter->Release();
    EXPECT_EQ(outer.count, 1);
    // The inner object's own count held only the reference from its creation, so this release
    // brings it to 0 and ends the filter. It comes last, while the outer object it refers to still
    // exists.
    EXPECT_EQ(outer.inner->Release(), 0u);
}

}  // namespace

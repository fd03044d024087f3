// Reference counting and aggregation, media types, the worker thread's handshake and the class
// factory with the server's object and lock counts.
#include <gtest/gtest.h>

#include <dshow_base/am_thread.h>
#include <dshow_base/class_factory.h>
#include <dshow_base/media_type.h>
#include <dshow_base/unknown.h>

#include <string.h>

#include <uuids.h>
#include <atomic>

#include "lumosource_test.h"

namespace {

const CLSID kTestObjectClass = {0x5e1f0a12, 0x7c2b, 0x4d3e, {0x9f, 0x40, 0x51, 0x62, 0x73, 0x84, 0x95, 0xa6}};

// An aggregatable object with one interface.
class TestObject : public CUnknown, public IPersist {
public:
    explicit TestObject(LPUNKNOWN outer) : CUnknown(L"test object", outer) {}
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID iid, void** object) override {
        // The cast selects the IPersist base, whose address may differ from that of the object.
        // Other interfaces, IUnknown among them, are left to the base class.
        if (iid == IID_IPersist) return GetInterface(static_cast<IPersist*>(this), object);
        return CUnknown::NonDelegatingQueryInterface(iid, object);
    }
    STDMETHODIMP GetClassID(CLSID* clsid) override {
        *clsid = kTestObjectClass;
        return S_OK;
    }
    // Has the signature the factory template expects. Construction has no failing step, so the
    // result is set to S_OK beforehand.
    static CUnknown* WINAPI Create(LPUNKNOWN outer, HRESULT* result) {
        *result = S_OK;
        return new TestObject(outer);
    }
};

// Stands in for an aggregating object. It lives on the stack, so Release just counts down and
// deletes nothing, and it refuses every interface so that a query forwarded to it can be told from
// one the inner object answered.
class Outer : public IUnknown {
public:
    STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++count); }
    STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(--count); }
    LONG count = 1;
};

}  // namespace

// The class factory code finds this table and its count by name, so they stay outside the
// anonymous namespaces.
const CFactoryTemplate g_Templates[] = {{L"test object", &kTestObjectClass, &TestObject::Create, nullptr, nullptr}};
const int g_cTemplates = 1;

namespace {

// Follows one count through its life: 1 from construction, 2 after the first query, 3 and back
// with AddRef and Release, then 4 with unknown and again. Three releases leave the creator's
// reference, and dropping that destroys the object.
TEST(BaseUnknown, CountsReferencesAndLiveObjects) {
    // Live objects are compared with this starting value, not with zero, so objects alive
    // elsewhere do not matter.
    LONG live = CBaseObject::ObjectsActive();
    auto* object = new TestObject(nullptr);
    EXPECT_EQ(CBaseObject::ObjectsActive(), live + 1);
    IPersist* persist = nullptr;
    ASSERT_EQ(object->NonDelegatingQueryInterface(IID_IPersist, reinterpret_cast<void**>(&persist)), S_OK);
    EXPECT_EQ(persist->AddRef(), 3u);
    EXPECT_EQ(persist->Release(), 2u);
    IUnknown* unknown = nullptr;
    ASSERT_EQ(persist->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    IPersist* again = nullptr;
    EXPECT_EQ(unknown->QueryInterface(IID_IPersist, reinterpret_cast<void**>(&again)), S_OK);
    EXPECT_EQ(again, persist);
    // Starts non-null to show that a failed query clears the caller's pointer.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(unknown->QueryInterface(IID_IBaseFilter, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(unknown->QueryInterface(IID_IPersist, nullptr), E_POINTER);
    again->Release();
    unknown->Release();
    persist->Release();
    EXPECT_EQ(object->NonDelegatingRelease(), 0u);
    EXPECT_EQ(CBaseObject::ObjectsActive(), live);
}

// The object keeps two counts apart: its interfaces count on the outer object, while its own
// non-delegating count stays at the 1 it was created with.
TEST(BaseUnknown, AnAggregatedObjectsInterfacesGoToTheOuterObject) {
    Outer outer;
    auto* object = new TestObject(&outer);
    IPersist* persist = nullptr;
    ASSERT_EQ(object->NonDelegatingQueryInterface(IID_IPersist, reinterpret_cast<void**>(&persist)), S_OK);
    // The answer's reference went to the outer object, and so do later ones.
    EXPECT_EQ(outer.count, 2);
    persist->AddRef();
    EXPECT_EQ(outer.count, 3);
    void* fromOuter = nullptr;
    // The object does implement IPersist, so this refusal can only come from the outer object.
    EXPECT_EQ(persist->QueryInterface(IID_IPersist, &fromOuter), E_NOINTERFACE);
    persist->Release();
    persist->Release();
    EXPECT_EQ(outer.count, 1);
    // The outer count is back at 1, yet the inner object is still alive until its own reference is
    // dropped here.
    EXPECT_EQ(object->NonDelegatingRelease(), 0u);
}

TEST(BaseMediaType, CopiesOwnTheirFormatAndCompareByIt) {
    CMediaType type;
    type.SetType(&MEDIATYPE_Video);
    type.SetSubtype(&MEDIASUBTYPE_RGB8);
    type.SetFormatType(&FORMAT_VideoInfo);
    BYTE* format = type.AllocFormatBuffer(8);
    ASSERT_NE(format, nullptr);
    for (int i = 0; i < 8; ++i) format[i] = static_cast<BYTE>(i);
    EXPECT_EQ(type.FormatLength(), 8u);

    CMediaType copy(type);
    EXPECT_NE(copy.Format(), type.Format());
    EXPECT_TRUE(copy == type);
    // Changing the last of the 8 bytes in the copy must make the two unequal, which shows that the
    // whole block is compared and that it is not shared.
    copy.Format()[7] = 99;
    EXPECT_FALSE(copy == type);
    // Assignment replaces the contents of a copy that already owns a block.
    copy = type;
    EXPECT_TRUE(copy == type);
    CMediaType otherSubtype(type);
    otherSubtype.SetSubtype(&MEDIASUBTYPE_RGB24);
    EXPECT_FALSE(otherSubtype == type);

    CMediaType partial;
    // With only the major type set, the subtype and format act as wildcards, so the full type
    // matches. Naming RGB24 as subtype then rules out the RGB8 type.
    partial.SetType(&MEDIATYPE_Video);
    EXPECT_TRUE(partial.IsPartiallySpecified());
    EXPECT_TRUE(type.MatchesPartial(&partial));
    partial.SetSubtype(&MEDIASUBTYPE_RGB24);
    EXPECT_FALSE(type.MatchesPartial(&partial));
    EXPECT_FALSE(type.IsPartiallySpecified());

    // The structure and its format block are separate allocations made for the receiver;
    // DeleteMediaType frees both.
    AM_MEDIA_TYPE* handed = CreateMediaType(&type);
    ASSERT_NE(handed, nullptr);
    EXPECT_NE(handed->pbFormat, type.pbFormat);
    EXPECT_EQ(memcmp(handed->pbFormat, type.pbFormat, 8), 0);
    DeleteMediaType(handed);
}

// A worker that doubles every request until asked to stop with 0.
class Doubler : public CAMThread {
public:
    // GetRequest blocks until a caller posts a request, and Reply lets that caller go on. Even the
    // stopping 0 is answered before the thread returns, as CallWorker would otherwise wait for
    // ever.
    DWORD ThreadProc() override {
        for (;;) {
            DWORD request = GetRequest();
            Reply(request * 2);
            if (request == 0) return 0;
        }
    }
};

// A worker that polls for requests between units of work.
class Poller : public CAMThread {
public:
    DWORD ThreadProc() override {
        for (;;) {
            DWORD request = 0;
            // Unlike GetRequest this does not block, so the loop keeps working while nothing is
            // asked. A request stays pending until Reply clears it, which is why each one found is
            // answered at once.
            if (CheckRequest(&request)) {
                Reply(passes);
                if (request == 0) return 0;
            }
            ++passes;
            Sleep(0);
        }
    }
    std::atomic<DWORD> passes{0};
};

TEST(BaseThread, CallWorkerWaitsForTheWorkersReply) {
    Doubler worker;
    EXPECT_FALSE(worker.ThreadExists());
    ASSERT_TRUE(worker.Create());
    EXPECT_TRUE(worker.ThreadExists());
    // A second worker cannot be started while the first still exists.
    EXPECT_FALSE(worker.Create());
    EXPECT_EQ(worker.CallWorker(21), 42u);
    EXPECT_EQ(worker.CallWorker(5), 10u);
    EXPECT_EQ(worker.CallWorker(0), 0u);
    // Close waits for the thread to end, so the request 0 has to come first; without it the worker
    // would stay blocked in GetRequest.
    worker.Close();
    EXPECT_FALSE(worker.ThreadExists());
    // A thread can be started again once closed.
    ASSERT_TRUE(worker.Create());
    EXPECT_EQ(worker.CallWorker(7), 14u);
    worker.CallWorker(0);
    // Detaching passes the handle to the caller, who now has to wait for the thread and close the
    // handle. The object no longer counts the thread as its own.
    HANDLE thread = worker.DetachThreadHandle();
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    CloseHandle(thread);
    EXPECT_FALSE(worker.ThreadExists());
}

TEST(BaseThread, APollingWorkerSeesEachRequestOnce) {
    Poller worker;
    ASSERT_TRUE(worker.Create());
    DWORD first = worker.CallWorker(3);
    DWORD second = worker.CallWorker(3);
    // The worker raises its counter after each reply, so the second answer cannot fall below the
    // first.
    EXPECT_GE(second, first);
    worker.CallWorker(0);
    worker.Close();
}

// Takes the server from unloadable to in use and back, holding it first by objects and then by a
// lock alone.
TEST(BaseClassFactory, CreatesTheTemplatesClassesAndCountsLocksAndObjects) {
    // Holds only if the tests run earlier in this process released their objects and locks.
    EXPECT_EQ(CanUnloadNow(), S_OK);
    IClassFactory* factory = nullptr;
    ASSERT_EQ(GetClassObject(kTestObjectClass, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    // The factory itself counts as a live object.
    EXPECT_EQ(CanUnloadNow(), S_FALSE);
    IPersist* persist = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IPersist, reinterpret_cast<void**>(&persist)), S_OK);
    CLSID clsid;
    persist->GetClassID(&clsid);
    EXPECT_TRUE(IsEqualCLSID(clsid, kTestObjectClass));
    EXPECT_EQ(refCount(persist), 1u);
    void* refused = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IBaseFilter, &refused), E_NOINTERFACE);
    EXPECT_EQ(refused, nullptr);
    Outer outer;
    // An object created for aggregation may be asked only for IUnknown, so IPersist is refused.
    EXPECT_EQ(factory->CreateInstance(&outer, IID_IPersist, &refused), E_NOINTERFACE);
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    factory->Release();
    persist->Release();
    // The factory and the object are gone, so the lock alone keeps the server loaded.
    EXPECT_EQ(CanUnloadNow(), S_FALSE);
    ASSERT_EQ(GetClassObject(kTestObjectClass, IID_IUnknown, reinterpret_cast<void**>(&factory)), S_OK);
    // The lock count belongs to the server, not to one factory, so this second factory can undo
    // the lock taken through the first.
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    factory->Release();
    EXPECT_EQ(CanUnloadNow(), S_OK);

    // An identifier absent from g_Templates gives a different error from a known class whose
    // factory lacks the requested interface.
    const CLSID other = {0x1, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}};
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(GetClassObject(other, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(GetClassObject(kTestObjectClass, IID_IPersist, &object), E_NOINTERFACE);
}

}  // namespace

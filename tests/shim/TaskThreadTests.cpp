// The task runner: a task on a thread and apartment of its own reaching the caller's callback
// object through the global interface table while the caller pumps, what keeps a task's object
// and library alive while it runs, and every way a task can end without running.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>
#include <comdef.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "BvParentalControlsTestAccess.h"
#include "PexloModule.h"
#include "ResultBag.h"
#include "ShimUnifiedThread.h"
#include "StaThread.h"
#include "UniqueHandle.h"
#include "sdk/LogCapture.h"
#include "support/UnknownOnly.h"

using Standins::ResultBag;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Two minutes, the bound on every wait and pump in this file, so a task that never ends fails its
// test instead of stalling the run.
constexpr DWORD kPatienceMs = 120000;  // only a hung task takes this long
// The method name NotifyProc resolves through GetIDsOfNames, and the name the tests expect the bag
// to have recorded.
constexpr wchar_t kNotify[] = L"NotifyWebsites";

// What the tasks of one test saw. Procedures are plain functions, so they report here.
struct TaskProbe {
    // Manual-reset and created signalled, so a task runs straight through unless a test resets it
    // first, and one SetEvent releases every waiting task at once.
    Vantor::UniqueKernelHandle go{CreateEventW(nullptr, TRUE, TRUE, nullptr)};  // tasks wait for it
    // Atomic like the fields below, because task threads write them while the test thread reads
    // them.
    std::atomic<int> runs{0};
    // Zero until a task starts, which is what a test polls to know the task is now held on go.
    std::atomic<DWORD> threadId{0};
    std::atomic<int> apartment{-1};
    std::atomic<bool> hadCallback{false};
    std::atomic<bool> tookReportLock{false};
    // Starts at E_PENDING, so a task that never reached the callback cannot be mistaken for one
    // that did.
    std::atomic<HRESULT> notified{E_PENDING};
};

// Set in the fixture's SetUp and cleared in TearDown only after every task has ended, since
// NotifyProc and EnterAfterGo dereference it on task threads.
TaskProbe* g_probe = nullptr;

// The runner's log lines are recorded from the first test on.
class LogCaptureEnvironment : public ::testing::Environment {
public:
    // Registered during static initialisation, so capture is installed once, before any fixture's
    // SetUp; gtest takes ownership of the environment.
    void SetUp() override { SdkTest::InstallLogCapture(); }
};
::testing::Environment* const kLogCapture = ::testing::AddGlobalTestEnvironment(new LogCaptureEnvironment);

// A task's work: after `go`, takes the owner's report lock and calls the callback by name with
// the context's arguments.
HRESULT NotifyProc(std::unique_ptr<CThreadContext> context, IDispatch* callback) noexcept
{
    TaskProbe& probe = *g_probe;
    // Thread and apartment are recorded before the wait on go, so a test can observe a task that
    // has started but is held.
    probe.threadId = GetCurrentThreadId();
    APTTYPE type = APTTYPE_CURRENT;
    APTTYPEQUALIFIER qualifier = APTTYPEQUALIFIER_NONE;
    if (SUCCEEDED(CoGetApartmentType(&type, &qualifier)))
        probe.apartment = type;
    probe.hadCallback = callback != nullptr;
    WaitForSingleObject(probe.go.get(), kPatienceMs);
    // Taking the owner's report lock, even after the object itself has been released, shows that
    // the shared part the context points to is still alive.
    context->Owner().ReportLock().lock();
    probe.tookReportLock = true;
    context->Owner().ReportLock().unlock();
    HRESULT hr = S_FALSE;
    if (callback) {
        DISPID id = DISPID_UNKNOWN;
        LPOLESTR name = const_cast<LPOLESTR>(kNotify);
        hr = callback->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id);
        if (SUCCEEDED(hr)) {
            std::vector<VARIANT> reversed;
            // Walks from the last argument down to index 0, because DISPPARAMS lists arguments in
            // reverse; `index-- > 0` tests before decrementing, so a count of 1 pushes Argument(0)
            // once and a count of 0 pushes nothing.
            for (size_t index = context->ArgumentCount(); index-- > 0;)
                reversed.push_back(context->Argument(index));
            DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
            // The callback lives in the caller's apartment, so this call only completes while the
            // caller pumps messages.
            hr = callback->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr, nullptr,
                                  nullptr);
        }
    }
    // Stored before runs is incremented, so a test that waits for runs == 1 then reads the final
    // result.
    probe.notified = hr;
    ++probe.runs;
    return hr;
}

// A callback that cannot cross apartments: it answers IUnknown only.
class Unmarshalable final : public TestSupport::UnknownOnly<IDispatch> {
public:
    // Every IDispatch method refuses, and the runner cannot register the object at all, as the
    // CallbackCannotBeRegistered case expects.
    STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return E_NOTIMPL;
    }
};

class TaskThread : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A task left running by an earlier test keeps the module locked; failing here keeps that
        // from being blamed on this test.
        ASSERT_EQ(S_OK, PexloModule().CanUnloadNow()) << "an earlier test left the module locked";
        g_probe = &probe;
        SdkTest::TakeLogLines();
    }
    void TearDown() override
    {
        // Releases any task still held because a test reset go and stopped at an assertion before
        // setting it again.
        SetEvent(probe.go.get());
        // Must finish before g_probe is cleared and bag released, since tasks may still use both.
        EXPECT_TRUE(TasksEnd());
        g_probe = nullptr;
        if (bag)
            bag->Release();
    }

    // Pumps, as the caller's apartment must for the tasks' calls to arrive, until every task
    // has ended: the module is unlocked when the last task thread lets go.
    static bool TasksEnd() { return Standins::PumpUntil([] { return PexloModule().CanUnloadNow() == S_OK; }, kPatienceMs); }

    // Builds a context on a new shared part with one argument, L"1001"; `watch`, when given,
    // receives a weak reference so a test can see when the last owner lets the shared part go.
    std::unique_ptr<CThreadContext> Context(std::weak_ptr<CBvParentalControlsShared>* watch = nullptr)
    {
        auto shared = CBvParentalControlsShared::Create();
        if (watch)
            *watch = shared;
        auto context = std::make_unique<CThreadContext>(shared, 1);
        context->Argument(0) = L"1001";
        return context;
    }

    // Takes, and so removes, every captured line, keeping those whose text from index 1 starts
    // with the runner's tag: "4:include\\ShimUnifiedThread:..." is kept, a TimeZoneManager line is
    // not.
    static std::vector<std::string> RunnerLogLines()
    {
        std::vector<std::string> lines;
        for (std::string& line : SdkTest::TakeLogLines())
            if (line.find(":include\\ShimUnifiedThread:") == 1)
                lines.push_back(std::move(line));
        return lines;
    }

    TaskProbe probe;
    ResultBag* bag = ResultBag::Create();
};

TEST_F(TaskThread, DeliversToTheCallbackInItsOwnApartmentWhileTheCallerPumps)
{
    // Baseline count: registering the callback and the task's proxy add references that must all
    // be returned once the task ends.
    const ULONG references = bag->RefCount();
    ASSERT_EQ(S_OK, CShimUnifiedThread::Instance().AddShimAsyncTask(&NotifyProc, Context(), bag));
    // This cannot race with the task finishing: its Invoke needs this thread to pump, which only
    // starts in TasksEnd.
    EXPECT_EQ(S_FALSE, PexloModule().CanUnloadNow()) << "a running task keeps the library";
    ASSERT_TRUE(TasksEnd());

    EXPECT_EQ(1, probe.runs);
    EXPECT_EQ(S_OK, probe.notified.load());
    EXPECT_NE(GetCurrentThreadId(), probe.threadId.load());
    EXPECT_EQ(APTTYPE_STA, probe.apartment.load()) << "a single-threaded apartment of the task's own";
    const auto calls = bag->Calls();
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(kNotify, calls[0].name);
    EXPECT_EQ(GetCurrentThreadId(), calls[0].threadId) << "the call arrives on the callback's own thread";
    ASSERT_EQ(1u, calls[0].arguments.size());
    EXPECT_EQ(std::wstring(L"1001"), static_cast<const wchar_t*>(_bstr_t(calls[0].arguments[0])));
    // Pumps until the count is back to the baseline, giving the task's final releases time to
    // arrive.
    EXPECT_TRUE(Standins::PumpUntil([&] { return bag->RefCount() == references; }, kPatienceMs))
        << "the registration is revoked and the proxy released: " << bag->RefCount();
    EXPECT_THAT(RunnerLogLines(), IsEmpty());
}

TEST_F(TaskThread, WithoutACallbackTheTaskStillHasAnApartmentOfItsOwn)
{
    ASSERT_EQ(S_OK, CShimUnifiedThread::Instance().AddShimAsyncTask(&NotifyProc, Context(), nullptr));
    ASSERT_TRUE(TasksEnd());
    EXPECT_EQ(1, probe.runs);
    EXPECT_FALSE(probe.hadCallback);
    EXPECT_EQ(APTTYPE_STA, probe.apartment.load());
    EXPECT_TRUE(probe.tookReportLock);
}

TEST_F(TaskThread, TaskOutlivesItsObjectAndTheClassObject)
{
    IClassFactory* factory = nullptr;
    ASSERT_EQ(S_OK, PexloModule().GetClassObject(CLSID_BvParentalControls, IID_IClassFactory,
                                                 reinterpret_cast<void**>(&factory)));
    IBvParentalControls* controls = nullptr;
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IBvParentalControls, reinterpret_cast<void**>(&controls)));
    auto& object = *static_cast<CBvParentalControls*>(controls);
    ASSERT_EQ(S_OK, controls->SetCallback(bag));
    const std::weak_ptr<CBvParentalControlsShared> shared = CBvParentalControlsTestAccess::Shared(object);

    // The task will record its thread and then wait, so it is still running when the object is
    // released below.
    ResetEvent(probe.go.get());
    ASSERT_EQ(S_OK, CBvParentalControlsTestAccess::PostTask(object, &NotifyProc, {_variant_t(L"1002")}));
    ASSERT_TRUE(Standins::PumpUntil([&] { return probe.threadId != 0; }, kPatienceMs));
    // Zero means this was the last reference to the object itself; only the task now keeps the
    // shared part and the library.
    EXPECT_EQ(0u, controls->Release());
    factory->Release();
    EXPECT_EQ(S_FALSE, PexloModule().CanUnloadNow()) << "DllCanUnloadNow must wait for the task";
    EXPECT_FALSE(shared.expired()) << "the task holds the object's shared part";

    SetEvent(probe.go.get());
    ASSERT_TRUE(TasksEnd());
    EXPECT_TRUE(probe.tookReportLock);
    // The bag set before posting is still called, though the object that held it is gone.
    EXPECT_EQ(S_OK, probe.notified.load()) << "the callback held when the task was posted";
    ASSERT_EQ(1u, bag->CallCount(kNotify));
    EXPECT_EQ(std::wstring(L"1002"), static_cast<const wchar_t*>(_bstr_t(bag->Calls()[0].arguments.at(0))));
    EXPECT_TRUE(shared.expired()) << "the last holder, the task, let it go";
}

TEST_F(TaskThread, ATaskPostedAfterTheCallbackChangesKeepsItsOwn)
{
    LinkedObject object;
    ASSERT_TRUE(object);
    ResultBag* later = ResultBag::Create();
    ASSERT_EQ(S_OK, object->SetCallback(bag));
    ResetEvent(probe.go.get());
    ASSERT_EQ(S_OK, CBvParentalControlsTestAccess::PostTask(object.Object(), &NotifyProc, {_variant_t(L"1001")}));
    // Replaces the object's callback while the task is held; the task must still call `bag`, which
    // it took at posting.
    ASSERT_EQ(S_OK, object->SetCallback(later));
    SetEvent(probe.go.get());
    ASSERT_TRUE(Standins::PumpUntil([&] { return probe.runs == 1; }, kPatienceMs));
    EXPECT_EQ(1u, bag->CallCount(kNotify));
    EXPECT_EQ(0u, later->CallCount(kNotify));
    object->SetCallback(nullptr);
    later->Release();
}

// Ways a task ends without running: the procedure never runs, and the context, the
// registration and the module lock are all given back.
HRESULT RefuseApartment() noexcept
{
    // An apartment entry that fails: the runner logs the returned code and never calls the
    // procedure.
    return E_OUTOFMEMORY;
}

// S_FALSE counts as a failed entry: the runner logs it as 0x1 and skips the procedure, even though
// this thread did enter an apartment.
HRESULT EnterAgain() noexcept
{
    // Entered, but reported as a second entry.
    return CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED) == S_OK ? S_FALSE : E_FAIL;
}

// One way for a task to end unrun: a null `enter` means the default runner, `posted` is what
// AddShimAsyncTask must return, and `logLine` is the one runner line it must leave.
struct UnrunCase {
    const char* name;
    CShimUnifiedThread::ApartmentEntry enter;
    bool withCallback;
    bool marshalable;
    HRESULT posted;
    const char* logLine;
};

// The last case fails while posting, with E_NOINTERFACE, because the callback answers IUnknown
// only; the others are accepted with S_OK and fail on the task thread when entering its apartment.
const UnrunCase kUnrunCases[] = {
    {"ApartmentRefused", &RefuseApartment, true, true, S_OK,
     "4:include\\ShimUnifiedThread:CShimUnifiedThread::ThreadProc:Failed to call CoInitialize, dwRet = 0x8007000e"},
    {"ApartmentEnteredTwice", &EnterAgain, true, true, S_OK,
     "4:include\\ShimUnifiedThread:CShimUnifiedThread::ThreadProc:Failed to call CoInitialize, dwRet = 0x1"},
    {"ApartmentRefusedWithoutCallback", &RefuseApartment, false, true, S_OK,
     "4:include\\ShimUnifiedThread:CShimUnifiedThread::ThreadProc:Failed to call CoInitialize, dwRet = 0x8007000e"},
    {"CallbackCannotBeRegistered", nullptr, true, false, E_NOINTERFACE,
     "4:include\\ShimUnifiedThread:CShimUnifiedThread::AddShimAsyncTask:Failed to register BvProtectionManager "
     "interface. dwRet = 0x80004002"},
};

class UnrunTask : public TaskThread, public ::testing::WithParamInterface<UnrunCase> {};

TEST_P(UnrunTask, GivesBackEverythingItHeld)
{
    const UnrunCase& test = GetParam();
    const CShimUnifiedThread runner = test.enter ? CShimUnifiedThread(test.enter) : CShimUnifiedThread();
    Unmarshalable unmarshalable;
    IDispatch* callback = !test.withCallback ? nullptr : test.marshalable ? static_cast<IDispatch*>(bag) : &unmarshalable;
    const ULONG references = bag->RefCount();
    std::weak_ptr<CBvParentalControlsShared> shared;

    EXPECT_EQ(test.posted, runner.AddShimAsyncTask(&NotifyProc, Context(&shared), callback));
    ASSERT_TRUE(TasksEnd());
    EXPECT_EQ(0, probe.runs);
    // The context is freed even though the procedure that would have owned it never ran.
    EXPECT_TRUE(shared.expired()) << "the context was freed";
    EXPECT_TRUE(Standins::PumpUntil([&] { return bag->RefCount() == references; }, kPatienceMs))
        << "the registration was revoked: " << bag->RefCount();
    EXPECT_EQ(1u, unmarshalable.count);
    EXPECT_THAT(RunnerLogLines(), ElementsAre(test.logLine));
}

INSTANTIATE_TEST_SUITE_P(, UnrunTask, ::testing::ValuesIn(kUnrunCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TaskThread, ATaskWithoutAProcedureOrContextIsRefused)
{
    const ULONG references = bag->RefCount();
    std::weak_ptr<CBvParentalControlsShared> shared;
    // The context passed alongside a null procedure is still freed.
    EXPECT_EQ(E_INVALIDARG, CShimUnifiedThread::Instance().AddShimAsyncTask(nullptr, Context(&shared), bag));
    EXPECT_TRUE(shared.expired()) << "the context was freed";
    EXPECT_EQ(E_INVALIDARG, CShimUnifiedThread::Instance().AddShimAsyncTask(&NotifyProc, nullptr, bag));
    // Both refusals happen synchronously: nothing is left locked and the bag's count never
    // changed, so no registration was made.
    EXPECT_EQ(S_OK, PexloModule().CanUnloadNow());
    EXPECT_EQ(references, bag->RefCount());
}

// The callback's apartment is gone before the task fetches it: the task runs without one.
HRESULT EnterAfterGo() noexcept
{
    // The task thread waits for go before entering its apartment, so the callback's apartment has
    // ended by the time the task looks the callback up.
    WaitForSingleObject(g_probe->go.get(), kPatienceMs);
    return CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
}

TEST_F(TaskThread, ACallbackWhoseApartmentHasEndedIsNotFetched)
{
    const CShimUnifiedThread runner(&EnterAfterGo);
    ResetEvent(probe.go.get());
    HRESULT posted = E_PENDING;
    // The bag is created and posted from the apartment StaThread::Run provides, and the test's own
    // reference is released there, all before go is set below.
    ASSERT_EQ(S_OK, Standins::StaThread::Run([&] {
        ResultBag* gone = ResultBag::Create();
        posted = runner.AddShimAsyncTask(&NotifyProc, Context(), gone);
        gone->Release();
    }));
    ASSERT_EQ(S_OK, posted);
    SetEvent(probe.go.get());
    ASSERT_TRUE(TasksEnd());
    EXPECT_EQ(1, probe.runs) << "the procedure runs all the same";
    EXPECT_FALSE(probe.hadCallback);
    const auto lines = RunnerLogLines();
    ASSERT_EQ(1u, lines.size());
    // Only the prefix is checked; the code after 0x is whatever the lookup failed with.
    EXPECT_EQ(0u, lines[0].find("4:include\\ShimUnifiedThread:CShimUnifiedThread::ThreadProc:Failed to get interface "
                                "from GIT, dwRet = 0x"))
        << lines[0];
}

}  // namespace

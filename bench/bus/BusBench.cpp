// Publish-to-delivery latency and request/reply round trips through the bus stand-in, raw and
// through the project's bus client, side by side with a bare in-process queue hand-off
// between two threads (the floor). The figures that matter are the ratios printed at the end:
// the machine is shared and noisy, absolute times are not.
#include <benchmark/benchmark.h>
#include <windows.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "FerrolinkAbi.h"
#include "MessageBusClient.h"
#include "MessageBusShimImpl.h"

namespace {

int64_t Ticks()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

double Seconds(int64_t ticks)
{
    // The counter frequency is fixed while the system runs, so it is queried once and kept in a
    // static.
    static const double frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart);
    }();
    return static_cast<double>(ticks) / frequency;
}

// One value handed back to the waiting benchmark thread.
class Signal {
public:
    // One slot, no queue: a second Post before a Take overwrites the first value. The notify comes
    // after the lock is dropped, so the woken thread does not block on it again.
    void Post(int64_t value)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_value = value;
            m_posted = true;
        }
        m_changed.notify_one();
    }
    // Blocks until a value has been posted, then clears the flag so the next Take waits for a new
    // Post. The predicate also covers a Post that came before the wait.
    int64_t Take()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_posted; });
        m_posted = false;
        return m_value;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_posted = false;
    int64_t m_value = 0;
};

// The floor: a consumer thread behind a mutex-guarded queue, as small as a hand-off gets.
class QueueWorker {
public:
    // m_thread is declared last, so the thread starts only after the callback, mutex, condition
    // variable, queue and flag are constructed.
    template <typename F>
    explicit QueueWorker(F onItem) : m_onItem(onItem), m_thread([this] { Run(); })
    {
    }
    // Stop is set under the lock before the notify, so the worker cannot miss it between testing
    // its predicate and sleeping. join waits for Run to return.
    ~QueueWorker()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_one();
        m_thread.join();
    }
    void Push(int64_t item)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.push_back(item);
        }
        m_changed.notify_one();
    }

private:
    void Run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [&] { return m_stop || !m_queue.empty(); });
            // Stop wins over pending items: whatever is still queued when the destructor runs is
            // dropped.
            if (m_stop)
                return;
            const int64_t item = m_queue.front();
            m_queue.pop_front();
            // The callback runs without the lock, so Push is not held up and the callback may take
            // other locks, such as a Signal's.
            lock.unlock();
            m_onItem(item);
            lock.lock();
        }
    }

    std::function<void(int64_t)> m_onItem;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<int64_t> m_queue;
    bool m_stop = false;
    std::thread m_thread;
};

// Ferrolink.dll beside this executable, loaded for the whole run.
class Bus {
public:
    Bus()
    {
        wchar_t path[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, path, MAX_PATH);
        std::wstring file = path;
        // Keeps the executable's folder, up to its last backslash, and names the DLL in it.
        file = file.substr(0, file.find_last_of(L'\\')) + L"\\Ferrolink.dll";
        m_module = LoadLibraryW(file.c_str());
        if (m_module == nullptr)
            throw std::runtime_error("Ferrolink.dll not found beside the benchmark");
        const auto create = reinterpret_cast<Ferrolink::CreateObjectFn>(
            reinterpret_cast<void*>(GetProcAddress(m_module, "CreateObject")));
        // CreateObject is given Ferrolink::kInterfaceVersion and returns the function table that
        // every raw benchmark calls through.
        m_table = create(Ferrolink::kInterfaceVersion);
    }
    // The library stays loaded until the static Bus is destroyed at exit.
    ~Bus() { FreeLibrary(m_module); }
    const Ferrolink::FunctionTable& table() const { return *m_table; }
    // Each call asks the table for a fresh handle; the result is nullptr if getHandle writes none.
    void* Open() const
    {
        void* handle = nullptr;
        m_table->getHandle(&handle);
        return handle;
    }

private:
    HMODULE m_module = nullptr;
    const Ferrolink::FunctionTable* m_table = nullptr;
};

Bus& TheBus()
{
    // Loaded on first use, inside the first benchmark that needs the bus.
    static Bus bus;
    return bus;
}

Ferrolink::Header RawHeader()
{
    return Ferrolink::NewHeader();
}

// Delivery callback: context is the Signal passed to subscribe. The timestamp is taken on the
// delivering thread, before the benchmark thread wakes.
uint32_t StampDelivery(void* context, const Ferrolink::Header*, const wchar_t*, const wchar_t*, const wchar_t*)
{
    static_cast<Signal*>(context)->Post(Ticks());
    return 0;
}

void BM_Floor_QueueHandoff(benchmark::State& state)
{
    Signal delivered;
    // The item is ignored; the consumer stamps the moment it got it.
    QueueWorker worker([&](int64_t) { delivered.Post(Ticks()); });
    for (auto _ : state) {
        const int64_t start = Ticks();
        worker.Push(start);
        // Manual time is the delivery stamp minus start, so the benchmark thread's own wake-up
        // after Take is not counted: 300 ticks at 10 MHz gives 30 us.
        state.SetIterationTime(Seconds(delivered.Take() - start));
    }
}
BENCHMARK(BM_Floor_QueueHandoff)->UseManualTime();

void BM_Bus_PublishToDelivery(benchmark::State& state)
{
    const auto& t = TheBus().table();
    void* publisher = TheBus().Open();
    // Each end has its own handle, so every message crosses from one handle to another.
    void* subscriber = TheBus().Open();
    Signal delivered;
    // &delivered is the context the callback receives; both handles are released before it goes
    // out of scope.
    t.subscribe(subscriber, &delivered, &StampDelivery, L"Bench.Event");
    // One header, built once outside the loop and sent with every publish.
    const Ferrolink::Header header = RawHeader();
    for (auto _ : state) {
        const int64_t start = Ticks();
        t.publish(publisher, &header, L"Bench.Event", L"Bench", L"{\"n\":1}");
        state.SetIterationTime(Seconds(delivered.Take() - start));
    }
    t.release(subscriber);
    t.release(publisher);
}
BENCHMARK(BM_Bus_PublishToDelivery)->UseManualTime();

// The project's client on both ends, each over its own handle.
std::unique_ptr<Halden::MessageBusClient> NewClient()
{
    auto* table = reinterpret_cast<const Halden::BusFunctionTable*>(&TheBus().table());
    // Each client wraps a shim over its own handle, with the bus function table viewed as the
    // client's table type.
    return std::make_unique<Halden::MessageBusClient>(
        std::make_shared<Halden::MessageBusShimImpl>(TheBus().Open(), table), nullptr);
}

void BM_Client_PublishToDelivery(benchmark::State& state)
{
    auto publisher = NewClient();
    auto subscriber = NewClient();
    Signal delivered;
    subscriber->subscribe(L"Bench.Event", [&](std::shared_ptr<Halden::Message>) {
        delivered.Post(Ticks());
        return DWORD{0};
    });
    for (auto _ : state) {
        const int64_t start = Ticks();
        // Building the message is inside the timed span.
        publisher->publish(Halden::Message::create(L"Bench.Event", L"Bench", L"{\"n\":1}"));
        state.SetIterationTime(Seconds(delivered.Take() - start));
    }
}
BENCHMARK(BM_Client_PublishToDelivery)->UseManualTime();

void BM_Floor_QueueRoundTrip(benchmark::State& state)
{
    Signal answered;
    // The responder posts the item straight back, so one iteration is a push and a wake-up each
    // way.
    QueueWorker responder([&](int64_t item) { answered.Post(item); });
    for (auto _ : state) {
        responder.Push(1);
        answered.Take();
    }
    // Items processed makes the report show round trips per second.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Floor_QueueRoundTrip)->UseRealTime();

// Context for AnswerRaw, so the responder publishes its reply through its own handle.
struct RawResponder {
    const Ferrolink::FunctionTable* table;
    void* handle;
};

uint32_t AnswerRaw(void* context, const Ferrolink::Header* header, const wchar_t* name, const wchar_t*,
                   const wchar_t*)
{
    const auto* responder = static_cast<RawResponder*>(context);
    // The reply starts as a copy of the request's header, takes the reply and no-copy flags, and
    // goes out under the request's name.
    Ferrolink::Header reply = *header;
    reply.flags |= Ferrolink::kFlagReply | Ferrolink::kFlagNoCopy;
    return responder->table->publish(responder->handle, &reply, name, L"Responder", L"{\"ok\":true}");
}

// Posts the reply's status; BM_Bus_RequestReply treats anything but 0 as a failure.
uint32_t ReplyArrived(void* context, uint64_t, const Ferrolink::Header*, const wchar_t*, const wchar_t*,
                      const wchar_t*, uint32_t status)
{
    static_cast<Signal*>(context)->Post(status);
    return 0;
}

void BM_Bus_RequestReply(benchmark::State& state)
{
    const auto& t = TheBus().table();
    void* requester = TheBus().Open();
    RawResponder responder{&t, TheBus().Open()};
    t.subscribe(responder.handle, &responder, &AnswerRaw, L"Bench.Query");
    const Ferrolink::Header header = RawHeader();
    Signal answered;
    // Each request gets a new id from this counter.
    uint64_t id = 0;
    for (auto _ : state) {
        // Asks with a 5000 ms timeout, then blocks on Take until ReplyArrived posts a status.
        t.request(requester, id++, &answered, &ReplyArrived, &header, L"Bench.Query", L"Bench", L"{}", 5000);
        if (answered.Take() != 0)
            state.SkipWithError("request failed");
    }
    state.SetItemsProcessed(state.iterations());
    t.release(responder.handle);
    t.release(requester);
}
BENCHMARK(BM_Bus_RequestReply)->UseRealTime();

void BM_Client_RequestReply(benchmark::State& state)
{
    auto requester = NewClient();
    auto responder = NewClient();
    // The callback gets a raw pointer to the responder, whose client lives until the end of the
    // function.
    Halden::MessageBusClient* answering = responder.get();
    responder->subscribe(L"Bench.Query", [answering](std::shared_ptr<Halden::Message> request) {
        auto reply = Halden::Message::create(request->getName(), L"Responder", L"{\"ok\":true}");
        reply->getHeader()->assign(request->getHeader());
        reply->getHeader()->setFlag(Halden::MESSAGE_FLAG_REPLY);
        reply->getHeader()->setFlag(Halden::MESSAGE_FLAG_NO_COPY);
        return answering->publish(reply);
    });
    for (auto _ : state) {
        std::shared_ptr<Halden::Reply> reply;
        requester->request(Halden::Message::create(L"Bench.Query", L"Bench", L"{}"), reply,
                           std::chrono::milliseconds(5000));
        // A missing reply, or a wait ending in any status but received, marks the run as failed.
        if (!reply || reply->wait() != Halden::REPLY_STATUS_RECEIVED)
            state.SkipWithError("request failed");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Client_RequestReply)->UseRealTime();

// Prints the usual table, then each bus figure as a multiple of its floor.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Prints the table first, then records times under the full run name. That name carries the
    // /manual_time or /real_time suffix the lookups in Finalize use.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        // A single run, or the median of repeated ones (--benchmark_repetitions).
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median")
                m_seconds[run.run_name.str()] = run.GetAdjustedRealTime();
        }
    }
    // The ratios are printed once, after every benchmark has reported.
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        Ratio("BM_Bus_PublishToDelivery/manual_time", "BM_Floor_QueueHandoff/manual_time", "publish to delivery, raw");
        Ratio("BM_Client_PublishToDelivery/manual_time", "BM_Floor_QueueHandoff/manual_time",
              "publish to delivery, client");
        Ratio("BM_Bus_RequestReply/real_time", "BM_Floor_QueueRoundTrip/real_time", "request/reply, raw");
        Ratio("BM_Client_RequestReply/real_time", "BM_Floor_QueueRoundTrip/real_time", "request/reply, client");
    }

private:
    void Ratio(const std::string& measured, const std::string& floor, const char* label)
    {
        const auto m = m_seconds.find(measured);
        const auto f = m_seconds.find(floor);
        // A pair is skipped if either name is missing, as when a filter leaves a benchmark out, or
        // if the floor time is not positive.
        if (m == m_seconds.end() || f == m_seconds.end() || f->second <= 0)
            return;
        // Times are in nanoseconds: 45000 against 9000 prints 5.0x, 45.0 us vs 9.0 us, 22222 vs
        // 111111 per second.
        std::printf("ratio %-30s %8.1fx the floor (%.1f us vs %.1f us; %.0f vs %.0f per second)\n", label,
                    m->second / f->second, m->second / 1000.0, f->second / 1000.0, 1e9 / m->second,
                    1e9 / f->second);
    }

    std::map<std::string, double> m_seconds;  // real time per iteration, in ns
};

}  // namespace

// The stand-in journals every call to a file by default; that is a test facility, not
// routing, so the run switches it off and puts the knob back afterwards.
class JournalOff {
public:
    JournalOff()
    {
        // Writes Journal = 0 under HKLM; the result is not checked, and the run goes on either
        // way.
        const DWORD off = 0;
        RegSetKeyValueW(HKEY_LOCAL_MACHINE, kKnobs, L"Journal", REG_DWORD, &off, sizeof(off));
    }
    ~JournalOff()
    {
        HKEY key = nullptr;
        // The value is deleted rather than set to a saved one, leaving the key without Journal.
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKnobs, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
            RegDeleteValueW(key, L"Journal");
            RegCloseKey(key);
        }
    }

private:
    static constexpr wchar_t kKnobs[] = L"SOFTWARE\\PexloStandins\\Ferrolink\\Knobs";
};

// Unless the command line says otherwise: the median of repeated runs, with the repetitions
// of all benchmarks shuffled together, so that the load of a shared machine falls on the
// floors and the bus paths alike.
std::vector<char*> WithRepetitions(int argc, char** argv)
{
    std::vector<char*> arguments(argv, argv + argc);
    // Any argument beginning with --benchmark_repetitions leaves the command line as given, with
    // none of the three defaults added.
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).rfind("--benchmark_repetitions", 0) == 0)
            return arguments;
    // Static arrays, because Initialize takes non-const char pointers that must stay valid after
    // this function returns.
    static char repetitions[] = "--benchmark_repetitions=9";
    static char interleaving[] = "--benchmark_enable_random_interleaving=true";
    static char aggregates[] = "--benchmark_report_aggregates_only=true";
    // Inserted after the program name, which must stay first.
    arguments.insert(arguments.begin() + 1, {repetitions, interleaving, aggregates});
    return arguments;
}

int main(int argc, char** argv)
{
    // Constructed before anything runs and destroyed at the end of main, after Shutdown.
    JournalOff journalOff;
    std::vector<char*> arguments = WithRepetitions(argc, argv);
    // Initialize may remove the flags it recognises and lower the count, so it gets a copy of the
    // count.
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

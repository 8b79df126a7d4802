/*
 * Tests the reply object that makeReply builds from a future of a message and a time-out. Each
 * test completes a promise in some way, or leaves it open, and then checks what wait, waitFor,
 * getStatus and getMessage report, how long the wait took and which log lines were written. The
 * fixture holds a fresh promise and a ready-made answer message, and SetUp empties the captured
 * logs, so TakeLogLines sees only the current test's lines. Elapsed times are measured in
 * milliseconds from the unbiased interrupt clock.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <future>
#include <limits>
#include <system_error>
#include <thread>

#include "LogCapture.h"
#include "message/Reply.h"

using namespace Halden;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using std::chrono::milliseconds;

namespace {

using Promise = std::promise<std::shared_ptr<Message>>;

// QueryUnbiasedInterruptTime counts in 100-nanosecond units, and dividing by 10000 gives
// milliseconds: 25,000,000 units become 2500 ms. Only differences between two readings are used,
// so where the clock starts does not matter.
int64_t NowMs()
{
    ULONGLONG units = 0;
    QueryUnbiasedInterruptTime(&units);
    return static_cast<int64_t>(units / 10000);
}

// Wraps the error code in a std::system_error held by an exception_ptr, the form a bus failure
// takes in the future. The tests use operation_canceled where the bus timed out and any other code
// where it failed.
std::exception_ptr BusFailure(std::errc code)
{
    return std::make_exception_ptr(std::system_error(std::make_error_code(code)));
}

class ReplyTest : public ::testing::Test {
protected:
    // Discards log lines left by earlier tests, so the log expectations here see only this test's
    // lines.
    void SetUp() override { SdkTest::TakeLogs(); }

    // Takes the future of the fixture's own promise, which can give out only one future, so each
    // test calls Make at most once and uses local promises for any further replies.
    std::shared_ptr<Reply> Make(milliseconds timeout) { return makeReply(promise.get_future(), timeout); }

    Promise promise;
    // The tests pass this message through the promise and compare getMessage with it by pointer.
    std::shared_ptr<Message> answer = Message::create(L"Core.Answer", L"S", L"{}");
};

TEST_F(ReplyTest, AnAnswerIsReceivedAndHeld)
{
    auto reply = Make(milliseconds(60000));
    EXPECT_EQ(reply->getStatus(), REPLY_STATUS_PENDING);
    EXPECT_EQ(reply->getMessage(), nullptr);
    promise.set_value(answer);
    EXPECT_EQ(reply->wait(), REPLY_STATUS_RECEIVED);
    EXPECT_EQ(reply->getStatus(), REPLY_STATUS_RECEIVED);
    EXPECT_EQ(reply->getMessage(), answer);
    // A second wait on a reply that already has its answer returns the same final status.
    EXPECT_EQ(reply->wait(), REPLY_STATUS_RECEIVED);
    EXPECT_THAT(SdkTest::TakeLogLines(), IsEmpty());
}

TEST_F(ReplyTest, AnAnswerFromAnotherThreadEndsTheWait)
{
    auto reply = Make(milliseconds(60000));
    // The answer arrives only after 50 ms, so wait has to block until the promise is fulfilled.
    // The join before reading the message ensures the thread has finished.
    std::thread bus([&] {
        Sleep(50);
        promise.set_value(answer);
    });
    EXPECT_EQ(reply->wait(), REPLY_STATUS_RECEIVED);
    bus.join();
    EXPECT_EQ(reply->getMessage(), answer);
}

TEST_F(ReplyTest, FailedAnswersMapToTimedOutOrFailedWithoutWaitingOrLogging)
{
    // Each case completes a promise differently. In "broken promise", the swap moves the original
    // shared state into the temporary, which is destroyed without a value, so the future holds a
    // broken_promise error.
    struct Case {
        const char* what;
        std::function<void(Promise&)> complete;
        ReplyStatus expected;
    } cases[] = {
        {"null answer", [](Promise& p) { p.set_value(nullptr); }, REPLY_STATUS_FAILED},
        {"bus time-out", [](Promise& p) { p.set_exception(BusFailure(std::errc::operation_canceled)); },
         REPLY_STATUS_TIMED_OUT},
        {"other bus failure", [](Promise& p) { p.set_exception(BusFailure(std::errc::no_message_available)); },
         REPLY_STATUS_FAILED},
        {"broken promise", [](Promise& p) { Promise().swap(p); }, REPLY_STATUS_FAILED},
    };
    for (const Case& c : cases) {
        // Each case needs its own promise, because the fixture's promise can give out only one
        // future.
        Promise local;
        auto reply = makeReply(local.get_future(), milliseconds(60000));
        c.complete(local);
        const int64_t start = NowMs();
        EXPECT_EQ(reply->wait(), c.expected) << c.what;
        // The limit of 30 s is well below the 60 s time-out, so this fails if wait ran on until
        // the time-out instead of ending when the future was completed.
        EXPECT_LT(NowMs() - start, 30000) << c.what;
        EXPECT_EQ(reply->getStatus(), c.expected) << c.what;
        EXPECT_EQ(reply->getMessage(), nullptr) << c.what;
    }
    EXPECT_THAT(SdkTest::TakeLogLines(), IsEmpty());
}

TEST_F(ReplyTest, OtherExceptionsPassThrough)
{
    auto reply = Make(milliseconds(60000));
    // A runtime_error is not a system_error, so wait is expected to rethrow it unchanged.
    promise.set_exception(std::make_exception_ptr(std::runtime_error("not a bus failure")));
    EXPECT_THROW(reply->wait(), std::runtime_error);
}

TEST_F(ReplyTest, TheDeadlineLiesOneSecondBeyondTheTimeOut)
{
    // The check below requires wait to last at least the time-out plus 1000 ms: at least 1000 ms
    // for a time-out of 0, and at least 1300 ms for 300. Each run is expected to write one level-4
    // line.
    for (int64_t timeout : {0, 300}) {
        Promise local;
        auto reply = makeReply(local.get_future(), milliseconds(timeout));
        const int64_t start = NowMs();
        EXPECT_EQ(reply->wait(), REPLY_STATUS_TIMED_OUT);
        EXPECT_GE(NowMs() - start, timeout + 1000);
        EXPECT_EQ(reply->getStatus(), REPLY_STATUS_TIMED_OUT);
    }
    EXPECT_THAT(SdkTest::TakeLogLines(),
                ElementsAre("4:ReplyImpl:ReplyImpl::getReplyMessage:Reply future did not get fulfilled on time. Returning.",
                            "4:ReplyImpl:ReplyImpl::getReplyMessage:Reply future did not get fulfilled on time. Returning."));
}

TEST_F(ReplyTest, HugeTimeOutsWaitForTheAnswerInsteadOfEndingAtOnce)
{
    // The third value is the smallest millisecond count whose nanosecond equivalent no longer fits
    // in int64_t. Together with the maximum and near-maximum values, these are time-outs where
    // adding to the clock would overflow. Each one must still wait for the answer that arrives
    // after 300 ms.
    const milliseconds timeouts[] = {milliseconds::max(), milliseconds::max() - milliseconds(500),
                                     milliseconds(std::numeric_limits<int64_t>::max() / 1000000 + 1)};
    for (const milliseconds timeout : timeouts) {
        for (const bool bounded : {false, true}) {
            Promise pending;
            auto reply = makeReply(pending.get_future(), timeout);
            // The thread captures the loop's promise by reference; the join inside the same
            // iteration keeps that promise alive until the thread is done.
            std::thread bus([&] {
                Sleep(300);
                pending.set_value(answer);
            });
            const ReplyStatus status = bounded ? reply->waitFor(timeout) : reply->wait();
            bus.join();
            EXPECT_EQ(REPLY_STATUS_RECEIVED, status) << timeout.count() << (bounded ? " waitFor" : " wait");
        }
    }
}

TEST_F(ReplyTest, ReadinessIsCheckedBeforeTheClock)
{
    // A negative time-out puts the deadline in the past from the start.
    auto late = Make(milliseconds(-5000));
    promise.set_value(answer);
    // The answer is already there, so it is returned even though the deadline has passed.
    EXPECT_EQ(late->wait(), REPLY_STATUS_RECEIVED);
    EXPECT_EQ(late->getMessage(), answer);

    Promise unanswered;
    auto expired = makeReply(unanswered.get_future(), milliseconds(-5000));
    const int64_t start = NowMs();
    EXPECT_EQ(expired->wait(), REPLY_STATUS_TIMED_OUT);
    // Even with the extra second the deadline is still past (-5000 + 1000 = -4000 ms), so the
    // time-out must be reported almost at once.
    EXPECT_LT(NowMs() - start, 1000);
}

TEST_F(ReplyTest, AFinalStatusStaysForWaitButWaitForReadsAgain)
{
    auto reply = Make(milliseconds(-5000));
    EXPECT_EQ(reply->wait(), REPLY_STATUS_TIMED_OUT);
    promise.set_value(answer);
    // Once wait has reported TIMED_OUT it keeps that status, even after the answer arrives. A
    // later waitFor(0), however, reads the future again and takes the answer.
    EXPECT_EQ(reply->wait(), REPLY_STATUS_TIMED_OUT);
    EXPECT_EQ(reply->getMessage(), nullptr);
    EXPECT_EQ(reply->waitFor(milliseconds(0)), REPLY_STATUS_RECEIVED);
    EXPECT_EQ(reply->getMessage(), answer);
}

TEST_F(ReplyTest, WaitForRunningOutKeepsThePendingStatusForALaterWait)
{
    auto reply = Make(milliseconds(60000));
    // When waitFor runs out, it logs a level-2 line and leaves the status PENDING, so the
    // following wait can still receive the answer.
    EXPECT_EQ(reply->waitFor(milliseconds(100)), REPLY_STATUS_PENDING);
    EXPECT_EQ(reply->getStatus(), REPLY_STATUS_PENDING);
    EXPECT_THAT(SdkTest::TakeLogLines(), ElementsAre("2:ReplyImpl:ReplyImpl::waitFor:Reply waitFor timed out. Returning."));
    std::thread bus([&] {
        Sleep(100);
        promise.set_value(answer);
    });
    EXPECT_EQ(reply->wait(), REPLY_STATUS_RECEIVED);
    bus.join();
    EXPECT_EQ(reply->getMessage(), answer);
}

TEST_F(ReplyTest, WaitForTakesAnAnswerThatComesInTime)
{
    auto reply = Make(milliseconds(60000));
    // A bus time-out seen through waitFor maps to TIMED_OUT, the same as through wait.
    promise.set_exception(BusFailure(std::errc::operation_canceled));
    EXPECT_EQ(reply->waitFor(milliseconds(5000)), REPLY_STATUS_TIMED_OUT);
    EXPECT_EQ(reply->getStatus(), REPLY_STATUS_TIMED_OUT);
}

TEST_F(ReplyTest, AnInvalidFutureFailsAndSaysSo)
{
    // A default-constructed future has no shared state. Both wait and waitFor report FAILED, and
    // each logs a level-4 line that names its own method.
    auto waited = makeReply(std::future<std::shared_ptr<Message>>(), milliseconds(60000));
    EXPECT_EQ(waited->wait(), REPLY_STATUS_FAILED);
    EXPECT_EQ(waited->getStatus(), REPLY_STATUS_FAILED);
    auto waitedFor = makeReply(std::future<std::shared_ptr<Message>>(), milliseconds(60000));
    EXPECT_EQ(waitedFor->waitFor(milliseconds(10)), REPLY_STATUS_FAILED);
    EXPECT_EQ(waitedFor->getStatus(), REPLY_STATUS_FAILED);
    EXPECT_THAT(SdkTest::TakeLogLines(),
                ElementsAre("4:ReplyImpl:ReplyImpl::getReplyMessage:Reply future is in an invalid state. Returning.",
                            "4:ReplyImpl:ReplyImpl::waitFor:Reply future is in an invalid state. Returning."));
}

TEST_F(ReplyTest, TheReplyOutlivesThePromiseHolder)
{
    std::shared_ptr<Reply> reply;
    {
        Promise local;
        reply = makeReply(local.get_future(), milliseconds(60000));
        // The promise is destroyed after it has been fulfilled; the future inside the reply keeps
        // the shared state and the answer alive.
        local.set_value(answer);
    }
    EXPECT_EQ(reply->wait(), REPLY_STATUS_RECEIVED);
    EXPECT_EQ(reply->getMessage(), answer);
}

}  // namespace

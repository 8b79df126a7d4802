// The transport over the bus library's table: which entry each operation takes, what the
// two callbacks build from the library's arguments, and the timing line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "FakeBusTable.h"
#include "LogCapture.h"
#include "MessageBus.h"
#include "MessageBusShimImpl.h"
#include "SubscribedHandler.h"
#include "dll/ModuleException.h"
#include "message/ModuleStatus.h"
#include "performance/PerfTimer.h"

using namespace Halden;
using namespace SdkTest;
using ::testing::ElementsAre;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

namespace {

// Any non-null pointer works here: the fake table only records the handle, so each recorded call
// can be checked to carry this same value.
void* const kHandle = reinterpret_cast<void*>(0xB05);

// Function pointers are turned into void* so the callback the shim hands to the table can be
// compared, with EXPECT_EQ, against the shim's static callbacks.
void* Address(BusMessageCallback callback)
{
    return reinterpret_cast<void*>(callback);
}

void* Address(BusReplyCallback callback)
{
    return reinterpret_cast<void*>(callback);
}

class ShimImpl : public ::testing::Test {
protected:
    // Resets the fake table's shared state and drops log lines left by earlier tests, so Calls and
    // TakeLogLines only see what this test does.
    void SetUp() override
    {
        FakeBusTable::Reset();
        TakeLogs();
    }
};

TEST_F(ShimImpl, RefusesANullHandleOrTable)
{
    struct Case {
        void* handle;
        const BusFunctionTable* table;
        const char* what;
        const char* log;
    };
    // Each case leaves exactly one constructor argument null. The constructor must throw before
    // using the table, which the final check on Calls confirms.
    const Case cases[] = {
        {nullptr, &FakeBusTable::Table(), "Invalid message bus handle",
         "4:MessageBusShimImpl:MessageBusShimImpl::MessageBusShimImpl:Invalid message bus handle. Throwing "
         "ModuleException."},
        {kHandle, nullptr, "Invalid message bus functions object",
         "4:MessageBusShimImpl:MessageBusShimImpl::MessageBusShimImpl:Invalid message bus functions object. "
         "Throwing ModuleException."},
    };
    for (const Case& c : cases) {
        try {
            MessageBusShimImpl shim(c.handle, c.table);
            ADD_FAILURE() << "no exception";
        } catch (const ModuleException& e) {
            EXPECT_STREQ(c.what, e.what());
        }
        // A refused construction writes exactly one line, naming the class, the method and the
        // message that the exception also carries.
        EXPECT_THAT(TakeLogLines(), ElementsAre(c.log));
    }
    EXPECT_TRUE(FakeBusTable::Calls().empty());
}

TEST_F(ShimImpl, EachOperationTakesItsEntryWithTheHandleAndCallbacks)
{
    // Held in a unique_ptr so it can be destroyed mid-test. The destructor's own BusCancelRequests
    // call becomes the ninth recorded entry.
    auto shim = std::make_unique<MessageBusShimImpl>(kHandle, &FakeBusTable::Table());
    auto message = Message::create(L"N", L"S", L"P");
    int context = 0;
    // The fake returns this status from every entry, so each operation is checked to pass the
    // library's status back unchanged.
    FakeBusTable::result = 0x80000013;
    EXPECT_EQ(0x80000013u, shim->publish(message, false));
    EXPECT_EQ(0x80000013u, shim->publish(message, true));
    EXPECT_EQ(0x80000013u, shim->request(message, 9, &context, 250, false));
    EXPECT_EQ(0x80000013u, shim->request(message, 10, &context, 0, true));
    // subscribe and subscribeFilter return the id the fake hands out, not the status. Setting the
    // two apart shows which one each call returns.
    FakeBusTable::subscriptionId = 44;
    EXPECT_EQ(44u, shim->subscribe(L"Name", &context));
    EXPECT_EQ(44u, shim->subscribeFilter(L"Pat.*", &context));
    EXPECT_EQ(0x80000013u, shim->unsubscribe(44));
    EXPECT_EQ(0x80000013u, shim->cancelRequests());
    shim.reset();
    // The bool argument picks the entry: false goes to BusPublish or BusRequest, and true goes to
    // the Ex variant.
    EXPECT_THAT(FakeBusTable::Entries(),
                ElementsAre("BusPublish", "BusPublishEx", "BusRequest", "BusRequestEx", "BusSubscribe",
                            "BusSubscribeFilter", "BusUnsubscribe", "BusCancelRequests", "BusCancelRequests"));

    const auto& calls = FakeBusTable::Calls();
    for (const TableCall& call : calls)
        EXPECT_EQ(kHandle, call.handle) << call.entry;
    // The same header pointer the message holds is given to the library, along with the name,
    // source and payload texts.
    EXPECT_EQ(message->getHeader(), calls[0].header);
    EXPECT_EQ(L"N", calls[0].name);
    EXPECT_EQ(L"S", calls[0].source);
    EXPECT_EQ(L"P", calls[0].payload);
    EXPECT_EQ(9u, calls[2].requestId);
    EXPECT_EQ(250u, calls[2].timeoutMs);
    EXPECT_EQ(&context, calls[2].context);
    // Requests and the cancel register the static onReply, while both kinds of subscription
    // register onMessage. The caller's context pointer is passed along as is.
    EXPECT_EQ(Address(&MessageBusShimImpl::onReply), calls[2].callback);
    EXPECT_EQ(10u, calls[3].requestId);
    EXPECT_EQ(L"Name", calls[4].name);
    EXPECT_EQ(&context, calls[4].context);
    EXPECT_EQ(Address(&MessageBusShimImpl::onMessage), calls[4].callback);
    EXPECT_EQ(L"Pat.*", calls[5].name);
    EXPECT_EQ(Address(&MessageBusShimImpl::onMessage), calls[5].callback);
    EXPECT_EQ(44u, calls[6].id);
    EXPECT_EQ(Address(&MessageBusShimImpl::onReply), calls[7].callback);
    EXPECT_EQ(Address(&MessageBusShimImpl::onReply), calls[8].callback);  // the destructor's cancel
}

TEST_F(ShimImpl, NullMessagesAreNotSent)
{
    MessageBusShimImpl shim(kHandle, &FakeBusTable::Table());
    EXPECT_EQ(MODULE_STATUS_INVALID_PARAMETER, shim.publish(nullptr, false));
    EXPECT_EQ(MODULE_STATUS_INVALID_PARAMETER, shim.request(nullptr, 1, nullptr, 0, true));
    EXPECT_TRUE(FakeBusTable::Calls().empty());
}

TEST_F(ShimImpl, DeliveriesCarryTheSendersHeaderAndNullTextsAsEmpty)
{
    std::shared_ptr<Message> seen;
    // onMessage receives the handler as its raw context pointer. The lambda keeps the rebuilt
    // message and returns a status that onMessage must hand back.
    auto handler = std::make_shared<SubscribedHandler>([&](std::shared_ptr<Message> message) {
        seen = message;
        return DWORD{0x80000011};
    });
    // Sent with version 1 and a total size of 150, the rebuilt message reports version 2 and a
    // total size of 158, while the reply flag carries over. So the receiving side's own header
    // values are checked, not the sender's.
    MessageHeader sent = MessageHeader::getTemplate();
    sent.version = 1;
    sent.setTotalSize(150);
    sent.setFlag(MESSAGE_FLAG_REPLY);
    EXPECT_EQ(0x80000011u, MessageBusShimImpl::onMessage(handler.get(), &sent, L"Name", nullptr, nullptr));
    ASSERT_TRUE(seen);
    EXPECT_EQ(L"Name", seen->getName());
    EXPECT_EQ(L"SdkBusBindingTests.exe", seen->getSource());  // empty: the default source
    // A null payload arrives as an empty string rather than a null text.
    EXPECT_EQ(L"", seen->getPayload());
    EXPECT_EQ(158u, seen->getHeader()->getTotalSize());
    EXPECT_EQ(2, seen->getHeader()->getVersion());
    EXPECT_TRUE(seen->getHeader()->testFlag(MESSAGE_FLAG_REPLY));

    // A null context yields INVALID_PARAMETER. A throwing handler, here paired with a null header,
    // yields MODULE_STATUS_UNKNOWN_EXCEPTION instead of an exception crossing back into the
    // library.
    EXPECT_EQ(MODULE_STATUS_INVALID_PARAMETER, MessageBusShimImpl::onMessage(nullptr, &sent, L"N", L"S", L"P"));
    auto throwing =
        std::make_shared<SubscribedHandler>([](std::shared_ptr<Message>) -> DWORD { throw std::runtime_error("handler"); });
    EXPECT_EQ(MODULE_STATUS_UNKNOWN_EXCEPTION,
              MessageBusShimImpl::onMessage(throwing.get(), nullptr, L"N", L"S", L"P"));
}

TEST_F(ShimImpl, AnswersBuildAMessageOnlyOnSuccess)
{
    struct Seen {
        uint64_t id = 0;
        std::shared_ptr<Message> message;
        DWORD status = 0;
    } seen;
    // onReply's context is a ReplyCallbackBinding. It receives the request id, the rebuilt answer
    // or null, and the library's status.
    ReplyCallbackBinding binding = [&](uint64_t id, const std::shared_ptr<Message>& message, DWORD status) {
        seen = {id, message, status};
        return DWORD{0};
    };
    MessageHeader sent = MessageHeader::getTemplate();
    sent.replyId = 12345;
    // Status 0 builds a message from the texts. It keeps the header's reply id (12345 in, 12345
    // out) and turns the null payload into an empty string.
    EXPECT_EQ(0u, MessageBusShimImpl::onReply(&binding, 7, &sent, L"Answer", L"Responder", nullptr, 0));
    EXPECT_EQ(7u, seen.id);
    ASSERT_TRUE(seen.message);
    EXPECT_EQ(L"Responder", seen.message->getSource());
    EXPECT_EQ(L"", seen.message->getPayload());
    EXPECT_EQ(12345u, seen.message->getHeader()->getReplyId());

    // A non-zero status, here a time-out, gives a null message even though texts are present. The
    // id and the status are still forwarded.
    EXPECT_EQ(0u, MessageBusShimImpl::onReply(&binding, 8, &sent, L"", L"", L"", MODULE_STATUS_TIMEOUT));
    EXPECT_EQ(8u, seen.id);
    EXPECT_EQ(nullptr, seen.message);
    EXPECT_EQ(MODULE_STATUS_TIMEOUT, seen.status);

    EXPECT_EQ(MODULE_STATUS_INVALID_PARAMETER,
              MessageBusShimImpl::onReply(nullptr, 9, &sent, L"A", L"B", L"C", 0));
    // Even std::bad_alloc is caught and reported as MODULE_STATUS_UNKNOWN_EXCEPTION.
    ReplyCallbackBinding throwing = [](uint64_t, const std::shared_ptr<Message>&, DWORD) -> DWORD {
        throw std::bad_alloc();
    };
    EXPECT_EQ(MODULE_STATUS_UNKNOWN_EXCEPTION, MessageBusShimImpl::onReply(&throwing, 9, &sent, L"A", L"B", L"C", 0));
}

TEST(PerfTimer, WritesOneLineHoweverOftenStopped)
{
    TakeLogs();
    {
        // Two explicit stops and the destructor still give a single line, so later stops write
        // nothing.
        internal::PerfTimer timer(L"MessageBusLib::MessageBusLib");
        timer.stop();
        timer.stop();
    }
    {
        // This timer is never stopped, so its destruction alone writes the line.
        internal::PerfTimer byScope(L"Scope");
    }
    const auto lines = TakeLogLines();
    ASSERT_EQ(2u, lines.size());
    // The line holds a fixed tag, the timer's name and then three numbers, all separated by bars.
    EXPECT_THAT(lines[0], MatchesRegex("1:PerfTimer:PerfTimer::stop:Q12ZPerfTimer\\|MessageBusLib::MessageBusLib\\|"
                                       "\\d+\\|\\d+\\|\\d+"));
    EXPECT_THAT(lines[1], StartsWith("1:PerfTimer:PerfTimer::stop:Q12ZPerfTimer|Scope|"));
}

}  // namespace

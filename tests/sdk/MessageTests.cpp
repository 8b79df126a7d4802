/*
 * Checks the wire layout of message headers and how Message::create fills them, by comparing each
 * header byte for byte against hand-built 108-byte images, so a change to any field offset, size
 * or default fails here. ReceivedHeader supplies headers with distinct bytes at an odd address to
 * feed assign. For a version 2 header, assign copies it whole. For any other version, assign keeps
 * the other bytes but rewrites the version, total size and extension. The last test runs a
 * scenario in a child process, so the default source is computed in a fresh process while a stale
 * last error is set.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <vector>

#include "SdkScenarios.h"
#include "message/Message.h"

using namespace Halden;
using ::testing::ElementsAre;

namespace {

// Copies sizeof(MessageHeader) bytes from the header, so comparing against a 108-byte image also
// fails if the struct size drifts.
std::vector<uint8_t> Bytes(const MessageHeader* header)
{
    const auto* first = reinterpret_cast<const uint8_t*>(header);
    return std::vector<uint8_t>(first, first + sizeof(MessageHeader));
}

// The bytes of a new header: tag 1, totalSize, flags 0, version 2, reserved zero, replyId 0,
// extension {11, 8, 0}; little-endian throughout.
std::vector<uint8_t> NewHeaderBytes(uint32_t totalSize)
{
    // Offsets as the tests use them: u16 tag at 0, u32 totalSize at 2, u32 flags at 6, u16 version
    // at 10, zeros through 91, the 8-byte replyId at 92, and the 8-byte extension at 100, whose
    // session id is the u32 at 104.
    std::vector<uint8_t> bytes(108, 0);
    bytes[0] = 1;
    // Low byte first: 202 gives 202, 0, 0, 0 at offsets 2 to 5.
    for (int i = 0; i < 4; ++i)
        bytes[2 + i] = static_cast<uint8_t>(totalSize >> (8 * i));
    bytes[10] = 2;
    // These are the extension's two leading 16-bit fields; its session id at 104 stays zero.
    bytes[100] = 11;
    bytes[102] = 8;
    return bytes;
}

// memcpy writes at any offset with no alignment requirement, in machine byte order, which is the
// little-endian order the images assume.
void PutU16(std::vector<uint8_t>& bytes, size_t offset, uint16_t value)
{
    std::memcpy(&bytes[offset], &value, sizeof(value));
}

// Same as PutU16, for a 32-bit field such as totalSize or the session id.
void PutU32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value)
{
    std::memcpy(&bytes[offset], &value, sizeof(value));
}

// A received header: every byte distinct, at an odd address as the bus library may hand it.
struct ReceivedHeader {
    // One spare byte in front, so the header that starts at offset 1 sits at an odd address, since
    // the buffer itself is allocated aligned.
    std::vector<uint8_t> storage = std::vector<uint8_t>(109);

    explicit ReceivedHeader(uint16_t version)
    {
        // 0x40 + i runs from 0x40 to 0xAB, so all 108 bytes differ and a byte copied to the wrong
        // place is visible.
        for (size_t i = 0; i < 108; ++i)
            storage[1 + i] = static_cast<uint8_t>(0x40 + i);
        // Index 1 + 10 is header offset 10, the version, which is the only field given a chosen
        // value.
        PutU16(storage, 1 + 10, version);
    }
    uint8_t* bytes() { return storage.data() + 1; }
    // Reinterprets the unaligned bytes, so the header's accessors are exercised at an odd address.
    const MessageHeader* header() { return reinterpret_cast<const MessageHeader*>(bytes()); }
    // The 108 header bytes without the spare one, for whole-header comparisons.
    std::vector<uint8_t> copy() { return std::vector<uint8_t>(bytes(), bytes() + 108); }
};

TEST(MessageHeader, NewMessageHeaderHasTheWireLayout)
{
    const auto message = Message::create(L"Core.ParentalControls.State", L"GVS", L"{\"state\":\"on\"}");
    ASSERT_TRUE(message);
    // 202 = 114 + 2 * 44, where the three strings hold 27 + 3 + 14 characters.
    EXPECT_EQ(Bytes(message->getHeader()), NewHeaderBytes(202));
    EXPECT_EQ(message->getHeader()->getTotalSize(), 202u);
    // The template equals a new header except that its total size is 0.
    EXPECT_EQ(Bytes(&MessageHeader::getTemplate()), NewHeaderBytes(0));
}

TEST(MessageHeader, TotalSizeCountsTheThreeStringsWithTerminators)
{
    // 114 is the 108-byte header plus three 2-byte terminators, and each character adds two bytes;
    // for example, 1 + 1 + 1000 characters give 2 * 1002 + 114. The first case uses a non-empty
    // source because create replaces an empty one.
    struct Case {
        std::wstring name, source, payload;
        uint32_t expected;
    } cases[] = {
        {L"", L"x", L"", 2 * 1 + 114},
        {L"Core.ParentalControls.State", L"GVS", L"{\"state\":\"on\"}", 202},
        {L"a", L"b", std::wstring(1000, L'p'), 2 * 1002 + 114},
    };
    for (const Case& c : cases) {
        const auto message = Message::create(c.name, c.source, c.payload);
        ASSERT_TRUE(message);
        EXPECT_EQ(message->getHeader()->getTotalSize(), c.expected);
    }
    // The constructor itself keeps an empty source empty.
    Message empty(L"", L"", L"");
    // Built directly, all-empty strings give only the header and the terminators: 114.
    EXPECT_EQ(empty.getHeader()->getTotalSize(), 114u);
    EXPECT_EQ(empty.getSource(), L"");
}

TEST(MessageHeader, FlagsAreBitNumbersOfTheUnalignedFlagsField)
{
    auto message = Message::create(L"n", L"s", L"p");
    MessageHeader* header = message->getHeader();
    header->setFlag(MESSAGE_FLAG_COPY_MADE);
    EXPECT_TRUE(header->testFlag(MESSAGE_FLAG_COPY_MADE));
    header->setFlag(MESSAGE_FLAG_REPLY);
    header->setFlag(31);
    header->clearFlag(MESSAGE_FLAG_REPLY);
    EXPECT_TRUE(header->testFlag(MESSAGE_FLAG_COPY_MADE));
    EXPECT_FALSE(header->testFlag(MESSAGE_FLAG_REPLY));
    EXPECT_FALSE(header->testFlag(MESSAGE_FLAG_NO_COPY));
    const std::vector<uint8_t> bytes = Bytes(header);
    // Flags form a little-endian word at offsets 6 to 9, and setFlag takes bit numbers. Bit 31 is
    // 0x80 in byte 9, and the 0x10 in byte 6 is the COPY_MADE bit, the only other bit left once
    // REPLY is cleared.
    EXPECT_THAT(std::vector<uint8_t>(bytes.begin() + 6, bytes.begin() + 10), ElementsAre(0x10, 0, 0, 0x80));
    // Neighbouring fields are untouched.
    EXPECT_EQ(header->getTotalSize(), 2u * 3 + 114);
    EXPECT_EQ(header->getVersion(), 2);
}

TEST(MessageHeader, ClearReplyIdZeroesOnlyTheReplyId)
{
    ReceivedHeader received(2);
    auto message = Message::create(L"n", L"s", L"p");
    MessageHeader* header = message->getHeader();
    // Fills every field with the received header's distinct bytes first, so a clear that strays
    // outside the reply id changes a visible byte.
    header->assign(received.header());
    header->clearReplyId();
    std::vector<uint8_t> expected = received.copy();
    // The reply id occupies bytes 92 to 99.
    std::fill(expected.begin() + 92, expected.begin() + 100, 0);
    EXPECT_EQ(Bytes(header), expected);
}

TEST(MessageHeader, AssignCopiesAVersionTwoHeaderWhole)
{
    ReceivedHeader received(2);
    PutU32(received.storage, 1 + 104, 3);  // session 3
    auto message = Message::create(L"n", L"s", L"p");
    message->getHeader()->assign(received.header());
    // A version 2 header is copied byte for byte, including the 80 reserved bytes.
    EXPECT_EQ(Bytes(message->getHeader()), received.copy());
    const MessageHeaderExtension* extension = message->getHeader()->getExtension(2);
    ASSERT_NE(extension, nullptr);
    EXPECT_EQ(extension->sessionId, 3u);
    // getExtension answers only when asked for version 2.
    EXPECT_EQ(message->getHeader()->getExtension(1), nullptr);
}

TEST(MessageHeader, AssignUpgradesAnOlderHeader)
{
    // Versions 0, 1 and 3 all take the rewriting path; only version 2 is copied whole.
    for (uint16_t version : {uint16_t{1}, uint16_t{0}, uint16_t{3}}) {
        ReceivedHeader received(version);
        PutU32(received.storage, 1 + 2, 150);
        auto message = Message::create(L"n", L"s", L"p");
        message->getHeader()->assign(received.header());

        std::vector<uint8_t> expected = received.copy();
        // The rewrite grows the total by the 8-byte extension (150 + 8 = 158), sets version 2, and
        // writes the new-header extension with session 0; every other byte keeps its received
        // value.
        PutU32(expected, 2, 158);
        PutU16(expected, 10, 2);
        const std::vector<uint8_t> extension = {11, 0, 8, 0, 0, 0, 0, 0};
        std::copy(extension.begin(), extension.end(), expected.begin() + 100);
        EXPECT_EQ(Bytes(message->getHeader()), expected) << "version " << version;
        EXPECT_EQ(message->getHeader()->getTotalSize(), 158u);
        ASSERT_NE(message->getHeader()->getExtension(2), nullptr);
        EXPECT_EQ(message->getHeader()->getExtension(2)->sessionId, 0u);
    }
}

TEST(MessageHeader, AssignFromNullGivesTheTemplate)
{
    ReceivedHeader received(2);
    auto message = Message::create(L"n", L"s", L"p");
    message->getHeader()->assign(received.header());
    // A null source resets the whole header to the template, total size 0 included, discarding the
    // earlier assign.
    message->getHeader()->assign(nullptr);
    EXPECT_EQ(Bytes(message->getHeader()), NewHeaderBytes(0));
}

TEST(MessageHeader, ExtensionOnlyForVersionTwoAskedAsVersionTwo)
{
    auto message = Message::create(L"n", L"s", L"p");
    MessageHeader* header = message->getHeader();
    // The extension is returned only when both the argument and the header's version are 2.
    EXPECT_EQ(header->getExtension(2), &header->extension);
    EXPECT_EQ(header->getExtension(1), nullptr);
    EXPECT_EQ(header->getExtension(3), nullptr);
    header->version = 1;
    EXPECT_EQ(header->getExtension(2), nullptr);
    EXPECT_EQ(header->getExtension(1), nullptr);
}

TEST(Message, CreateKeepsTheStringsAndFillsAnEmptySourceWithTheModuleFileName)
{
    const auto named = Message::create(L"Core.ParentalControls.State", L"GVS", L"{}");
    ASSERT_TRUE(named);
    EXPECT_EQ(named->getName(), L"Core.ParentalControls.State");
    EXPECT_EQ(named->getSource(), L"GVS");
    EXPECT_EQ(named->getPayload(), L"{}");

    const auto unnamed = Message::create(L"Core.X", L"", L"body");
    ASSERT_TRUE(unnamed);
    // An empty source becomes the module's file name without its folder. The total size then
    // counts its 19 characters: 2 * (6 + 19 + 4) + 114 = 172.
    EXPECT_EQ(unnamed->getSource(), L"SdkMessageTests.exe");
    EXPECT_EQ(unnamed->getHeader()->getTotalSize(), 2u * (6 + 19 + 4) + 114);
}

// Registered for RunScenarioInChild, so it runs in a separate process, where this create is that
// process's first message.
SdkTest::ScenarioRegistration staleError("stale_last_error", [] {
    // The first message of the process computes the default source while an old error is set.
    SetLastError(ERROR_ACCESS_DENIED);
    const auto message = Halden::Message::create(L"n", L"", L"p");
    const std::wstring& source = message->getSource();
    // The child reports the source by printing it; the parent compares the printed lines.
    SdkTest::Say("source=%ls\n", source.c_str());
    return 0;
});

TEST(Message, AStaleLastErrorDoesNotEmptyTheDefaultSource)
{
    // The child's output lines end with its exit code. The source must still be the file name
    // despite the error set beforehand.
    EXPECT_THAT(SdkTest::RunScenarioInChild("stale_last_error"), ElementsAre("source=SdkMessageTests.exe", "exit=0"));
}

}  // namespace

// The multiplexer's TCP messages: frame checksums, the host side's and the client side's readers
// over byte streams cut at every size (message lengths, the 256-byte data cases, bad types and
// ID bytes that drop the connection, a held reply), and the builders read back by the readers.
#include <network/multiplexerwire.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace multiplexerwire_test {

using namespace qvmultiplexer;

TEST(MultiplexerWire, Checksums) {
    struct Case {
        std::vector<uint8> bytes;
        uint8 sum;
    };
    const Case data[] = {{{}, 0x55}, {{1, 2, 3}, 0x5B}, {{0xFF, 0xFF}, 0x53}, {std::vector<uint8>(256, 0x01), 0x55}};
    for (const Case& c : data)
        EXPECT_EQ(ComputeDataFrameChecksum(c.bytes.data(), (uint32)c.bytes.size()), c.sum) << c.bytes.size();
    EXPECT_EQ(ComputeReplyChecksum(0x41, 0x00), 0xC1);
    EXPECT_EQ(ComputeReplyChecksum(0x80, 0x80), 0x80);
    EXPECT_EQ(ComputeReplyChecksum(0x01, 0x00), 0x81);  // the client's command acknowledge $01 $00 $81
}

// Feeds the stream in pieces of at most chunk bytes; records each event as "name:length" and
// stops at a bad message, as the connection would be dropped there.
template<class Reader, class Event, uint32 kSize>
std::string Feed(Reader& reader, const std::vector<uint8>& stream, uint32 chunk, const char* const* names) {
    std::string log;
    size_t pos = 0;
    for (int guard = 0; guard < 100000; ++guard) {
        uint32 room = 0;
        uint8* space = reader.GetReceiveSpace(room);
        EXPECT_LE(space + room, reader.GetMessage() + kSize);
        const uint32 n = std::min<uint32>({room, chunk, (uint32)(stream.size() - pos)});
        if (!n)
            break;
        std::copy_n(stream.begin() + pos, n, space);
        pos += n;
        const Event ev = reader.OnReceived(n);
        if (ev == Event::None)
            continue;
        log += std::string(names[(int)ev]) + ":" + std::to_string(reader.GetLength()) + " ";
        if (names[(int)ev][0] == '!')
            break;
        reader.Restart();
    }
    return log;
}

std::vector<uint8> Command(uint8 id, uint8 status, uint8 countLo, uint32 dataBytes) {
    std::vector<uint8> m = {0xA0, 0x05, id, 0x31, 0x01, 0x52, status, 0x00, 0x06, 0x07, 0x00, countLo, 0x00, 0x01, 0x00, 0x00};
    for (uint32 i = 0; i < dataBytes; ++i)
        m.push_back((uint8)i);
    return m;
}

std::vector<uint8> Cat(std::initializer_list<std::vector<uint8>> parts) {
    std::vector<uint8> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST(MultiplexerWire, HostReaderFramesAndDrops) {
    static const char* const names[] = {"-", "cancel", "command", "!type", "!id"};
    struct Case {
        const char* what;
        std::vector<uint8> stream;
        const char* log;
    };
    const Case cases[] = {
        {"read sector", Command(0x01, 0x40, 0x80, 0), "command:16 "},
        {"write of 4 bytes", Command(0x04, 0x80, 0x04, 4), "command:20 "},
        {"byte count low byte 0 carries 256", Command(0x80, 0x80, 0x00, 256), "command:272 "},
        {"status bit 7 off carries none", Cat({Command(0x02, 0x00, 0x00, 0), {0xA1}}), "command:16 cancel:1 "},
        {"cancel is one byte", {0xA1, 0xA1}, "cancel:1 cancel:1 "},
        {"ID $03", Cat({Command(0x03, 0x40, 0x80, 0), Command(0x01, 0x40, 0x80, 0)}), "!id:16 "},
        {"ID 0", Command(0x00, 0x40, 0x80, 0), "!id:16 "},
        {"unknown type", {0x42, 0xA1}, "!type:1 "},
        {"a command after a command", Cat({Command(0x01, 0x40, 0x80, 0), Command(0x01, 0x80, 0x02, 2)}),
         "command:16 command:18 "},
        {"cut short", Command(0x01, 0x80, 0x10, 5), ""},
    };
    for (const Case& c : cases)
        for (uint32 chunk : {1u, 3u, 17u, 1000u}) {
            HostReader reader;
            const std::string log = Feed<HostReader, HostEvent, kHostBufferSize>(reader, c.stream, chunk, names);
            EXPECT_EQ(log, c.log) << c.what << " in " << chunk;
        }

    // The complete message stays readable until Restart.
    HostReader reader;
    const std::vector<uint8> write = Command(0x04, 0x80, 0x03, 3);
    uint32 room = 0;
    uint8* space = reader.GetReceiveSpace(room);
    ASSERT_EQ(room, 1u);
    space[0] = write[0];
    ASSERT_EQ(reader.OnReceived(1), HostEvent::None);
    space = reader.GetReceiveSpace(room);
    ASSERT_EQ(room, 15u);
    std::copy_n(write.begin() + 1, 15, space);
    ASSERT_EQ(reader.OnReceived(15), HostEvent::None);
    space = reader.GetReceiveSpace(room);
    ASSERT_EQ(room, 3u);
    std::copy_n(write.begin() + 16, 3, space);
    ASSERT_EQ(reader.OnReceived(3), HostEvent::Command);
    reader.GetReceiveSpace(room);
    EXPECT_EQ(room, 0u);
    EXPECT_EQ(reader.GetRequestCounter(), 0x05);
    EXPECT_EQ(reader.GetIDBit(), 0x04);
    EXPECT_EQ(reader.GetBlock()[kBlockCommand], 0x52);
    EXPECT_EQ(std::vector<uint8>(reader.GetData(), reader.GetData() + 3), (std::vector<uint8>{0, 1, 2}));
    reader.Restart();
    reader.GetReceiveSpace(room);
    EXPECT_EQ(room, 1u);
}

TEST(MultiplexerWire, ClientReaderFramesAndHolds) {
    // Resume and pause restart the reader at once, so they leave nothing to read (length 0).
    static const char* const names[] = {"-", "reply", "data", "timeout", "resume", "pause", "!type"};
    std::vector<uint8> withData = {0xA1, 0x07, 0x01, 0x00, 0x03, 9, 8, 7};
    std::vector<uint8> full = {0xA1, 0x07, 0x01, 0x00, 0x00};
    full.resize(261, 0xEE);
    struct Case {
        const char* what;
        std::vector<uint8> stream;
        const char* log;
    };
    const Case cases[] = {
        {"reply", {0xA0, 0x06, 0x01, 0x00}, "reply:4 "},
        {"reply with 3 bytes", withData, "data:8 "},
        {"reply with 256 bytes", Cat({full, {0xA3}}), "data:261 resume:0 "},
        {"timeout", {0xA2, 0x06}, "timeout:2 "},
        {"pause and resume", {0xA4, 0xA3, 0xA4}, "pause:0 resume:0 pause:0 "},
        {"unknown type", {0xA3, 0xA5, 0xA0}, "resume:0 !type:1 "},
        {"cut short", {0xA1, 0x07, 0x01, 0x00, 0x09, 1, 2}, ""},
    };
    for (const Case& c : cases)
        for (uint32 chunk : {1u, 2u, 5u, 1000u}) {
            ClientReader reader;
            const std::string log = Feed<ClientReader, ClientEvent, kClientBufferSize>(reader, c.stream, chunk, names);
            EXPECT_EQ(log, c.log) << c.what << " in " << chunk;
        }

    // A reply is held: nothing more is taken until it is consumed.
    ClientReader reader;
    uint32 room = 0;
    const std::vector<uint8> two = {0xA2, 0x06, 0xA3};
    for (size_t i = 0; i < 2; ++i) {
        reader.GetReceiveSpace(room)[0] = two[i];
        ASSERT_EQ(reader.OnReceived(1), i ? ClientEvent::ReplyTimeout : ClientEvent::None);
    }
    EXPECT_TRUE(reader.IsHolding());
    reader.GetReceiveSpace(room);
    EXPECT_EQ(room, 0u);
    EXPECT_EQ(reader.OnReceived(1), ClientEvent::None);
    EXPECT_EQ(reader.GetRequestCounter(), 0x06);
    reader.Restart();
    reader.GetReceiveSpace(room)[0] = two[2];
    EXPECT_EQ(reader.OnReceived(1), ClientEvent::Resume);
}

TEST(MultiplexerWire, BuildersReadBack) {
    const uint8 block[kBlockSize] = {0x31, 0x02, 0x57, 0x80, 0x00, 0x06, 0x07, 0x00, 0x00, 0x01, 0x05, 0x00, 0x5A};
    uint8 data[256];
    for (uint32 i = 0; i < 256; ++i)
        data[i] = (uint8)(i * 7);
    uint8 command[kHostBufferSize];
    const uint32 length = BuildRemoteCommand(command, 0x11, 0x08, block, data);
    ASSERT_EQ(length, 272u);
    HostReader host;
    uint32 room = 0;
    uint32 pos = 0;
    HostEvent ev = HostEvent::None;
    while (ev == HostEvent::None && pos < length) {
        uint8* space = host.GetReceiveSpace(room);
        ASSERT_GT(room, 0u);
        std::copy_n(command + pos, room, space);
        pos += room;
        ev = host.OnReceived(room);
    }
    ASSERT_EQ(ev, HostEvent::Command);
    EXPECT_EQ(pos, 272u);
    EXPECT_EQ(host.GetIDBit(), 0x08);
    EXPECT_TRUE(std::equal(block, block + kBlockSize, host.GetBlock()));
    EXPECT_TRUE(std::equal(data, data + 256, host.GetData()));

    uint8 block2[kBlockSize];
    std::copy_n(block, kBlockSize, block2);
    block2[kBlockStatus] = 0x40;
    EXPECT_EQ(BuildRemoteCommand(command, 0x12, 0x08, block2, nullptr), 16u);
    EXPECT_EQ(command[15], 0x5A);  // the thirteenth byte travels unchanged

    uint8 reply[kClientBufferSize];
    EXPECT_EQ(BuildReply(reply, 3, 0x01, 0x02), 4u);
    EXPECT_EQ(std::vector<uint8>(reply, reply + 4), (std::vector<uint8>{0xA0, 3, 1, 2}));
    EXPECT_EQ(BuildReplyTimeout(reply, 9), 2u);
    EXPECT_EQ(std::vector<uint8>(reply, reply + 2), (std::vector<uint8>{0xA2, 9}));
    EXPECT_EQ(BuildReplyWithData(reply, 3, 0x01, 0x00, data, 0), 0u);
    EXPECT_EQ(BuildReplyWithData(reply, 3, 0x01, 0x00, data, 257), 0u);
    ASSERT_EQ(BuildReplyWithData(reply, 4, 0x01, 0x00, data, 256), 261u);
    EXPECT_EQ(reply[4], 0x00);
    ClientReader client;
    pos = 0;
    ClientEvent cev = ClientEvent::None;
    while (cev == ClientEvent::None && pos < 261) {
        uint8* space = client.GetReceiveSpace(room);
        ASSERT_GT(room, 0u);
        std::copy_n(reply + pos, room, space);
        pos += room;
        cev = client.OnReceived(room);
    }
    ASSERT_EQ(cev, ClientEvent::ReplyWithData);
    EXPECT_EQ(client.GetDataLength(), 256u);
    EXPECT_EQ(client.GetRequestCounter(), 4);
    EXPECT_TRUE(std::equal(data, data + 256, client.GetData()));
}

}  // namespace multiplexerwire_test

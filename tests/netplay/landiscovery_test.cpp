// LAN discovery on the loopback addresses: adverts sent to a python listener, adverts from a
// python sender heard, the own echo skipped, the per-poll limit and the advert layout.

#include <netplay/landiscovery.h>

#include "childprocess.h"

#include <support/testfiles.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace QVNetplay;
using qvnetplaytest::ChildProcess;

namespace {

// Runs LanDiscovery over UDP sockets on loopback with a python process as the other side, then
// checks the encoder and decoder byte by byte. A test broadcast address steers the adverts to
// loopback; it lives outside the LanDiscovery object, so the fixture resets it after each test.
// The time handed to Poll decides when an advert is due, so the one-second spacing is tested
// without waiting. The python side prints a line when it is ready or done, and the tests read that
// line before they go on, because the datagrams' order depends on it.
LanAd OwnAd() {
    LanAd ad;
    ad.words[0] = 1;
    ad.words[1] = 7;
    ad.bytes[0] = 1;
    ad.bytes[1] = 2;
    ad.bytes[2] = 3;
    ad.bytes[3] = 4;
    // Eight different bytes, so a wrong byte order would show both on the wire and in the
    // listener's output.
    ad.values[0] = 0x1122334455667788ull;
    ad.values[1] = 2;
    ad.values[2] = 3;
    ad.firstText = "Host Game";
    ad.secondText = "ann";
    ad.thirdText = std::string(32, 'Z');
    return ad;
}

// The expected line separates its fields with spaces and "Host Game" contains one, so texts are
// compared as hex digits.
std::string Hex(const std::string& s) {
    static const char k[] = "0123456789abcdef";
    std::string out;
    for (const char c : s) {
        // The cast comes first because char may be signed: a byte above 0x7F would shift to a
        // negative index.
        out += k[(uint8)c >> 4];
        out += k[(uint8)c & 15];
    }
    return out;
}

// Starts lan_peer.py from the directory of this source file; the first argument picks its mode:
// listen, send or flood.
std::unique_ptr<ChildProcess> Peer(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {QV_PYTHON3, QVTestSourceDir(__FILE__) + "/lan_peer.py"};
    argv.insert(argv.end(), args.begin(), args.end());
    return std::make_unique<ChildProcess>(argv);
}

class LanDiscoveryTest : public testing::Test {
protected:
    // Runs even when an ASSERT ends the test early, so the address cannot carry over into the next
    // test.
    void TearDown() override { SetLanTestBroadcastAddress(0); }
};

TEST_F(LanDiscoveryTest, AdvertsReachAListenerOncePerSecond) {
    const uint16 port = qvnetplaytest::FreeUdpPort();
    LanDiscovery d;
    ASSERT_TRUE(d.Begin(port)) << d.LastError();
    SetLanTestBroadcastAddress(htonl(0x7F000002));  // 127.0.0.2, where python listens
    auto listener = Peer({"listen", "127.0.0.2", std::to_string(port), "3"});
    // The listener has to be up before the first Poll: UDP keeps nothing for a socket that is not
    // bound yet.
    ASSERT_EQ(listener->ReadLine(), "ready");
    d.Advertise(OwnAd());
    std::vector<LanAd> heard;
    d.Poll(5000, heard);  // sends at once
    d.Poll(5999, heard);  // 999 ms later: nothing
    d.Poll(6000, heard);  // 1,000 ms: the second
    // Numbers arrive in decimal, so 0x1122334455667788 shows as 1234605616436508552; the last one,
    // 180, equals the encoded size.
    const std::string expected = "1 7 1 2 3 4 1234605616436508552 2 3 " + Hex("Host Game") + " " + Hex("ann") + " " +
                                 Hex(std::string(32, 'Z')) + " 180";
    EXPECT_EQ(listener->ReadLine(), expected);
    EXPECT_EQ(listener->ReadLine(), expected);
    d.StopAdvertising();
    // Three seconds after the last advert another would be long due, so silence here comes from
    // StopAdvertising.
    d.Poll(9000, heard);
    // A marker sent after the polls must be the listener's third datagram: no advert came
    // between the two above, nor after advertising stopped.
    LanAd marker;
    // DecodeLanAd refuses an advert whose second word is 0, so the marker gets a 1.
    marker.words[1] = 1;
    marker.firstText = "marker";
    uint8 wire[kLanAdSize];
    ASSERT_EQ(EncodeLanAd(marker, wire, sizeof wire), kLanAdSize);
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(0x7F000002);
    to.sin_port = htons(port);
    ASSERT_EQ(sendto(s, wire, sizeof wire, 0, (sockaddr*)&to, sizeof to), (ssize_t)sizeof wire);
    close(s);
    const std::string third = listener->ReadLine();
    EXPECT_NE(third.find(Hex("marker")), std::string::npos) << third;
    EXPECT_TRUE(heard.empty());
}

TEST_F(LanDiscoveryTest, HearsOtherHostsSkipsItsOwnEchoAndBadDatagrams) {
    const uint16 port = qvnetplaytest::FreeUdpPort();
    LanDiscovery d;
    ASSERT_TRUE(d.Begin(port)) << d.LastError();
    SetLanTestBroadcastAddress(htonl(INADDR_LOOPBACK));  // our adverts come back to us
    d.Advertise(OwnAd());
    std::vector<LanAd> heard;
    // This poll sends our advert to our own socket, where it waits until the second poll has to
    // drop it.
    d.Poll(0, heard);
    auto sender = Peer({"send", "127.0.0.1", std::to_string(port)});
    ASSERT_EQ(sender->ReadLine(), "sent");
    // Once the sender has exited, its datagrams are queued on our socket, so a single poll can
    // meet them all.
    ASSERT_EQ(sender->Wait(), 0);
    d.Poll(10, heard);
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_EQ(heard[0].firstText, "Other Game");
    EXPECT_EQ(heard[0].secondText, "bob");
    // The length is given because the text holds a zero byte, at which a plain literal would end.
    EXPECT_EQ(heard[0].thirdText, std::string("x\0y", 3));
    EXPECT_EQ(heard[0].words[0], 3);
    EXPECT_EQ(heard[0].words[1], 4);
    EXPECT_EQ(heard[0].bytes[0], 9);
    EXPECT_EQ(heard[0].bytes[3], 6);
    EXPECT_EQ(heard[0].values[0], 5u);
    EXPECT_EQ(heard[0].values[2], 7u);
    EXPECT_EQ(heard[0].senderAddress, "127.0.0.1");
    EXPECT_EQ(heard[1].firstText, std::string(63, 'L'));  // length byte 200, read as 63
    // Same text as our own advert but a different first value, 99: the echo is not recognised by
    // its name.
    EXPECT_EQ(heard[2].firstText, "Host Game");
    EXPECT_EQ(heard[2].values[0], 99u);
}

TEST_F(LanDiscoveryTest, AtMost64DatagramsAPoll) {
    const uint16 port = qvnetplaytest::FreeUdpPort();
    LanDiscovery d;
    ASSERT_TRUE(d.Begin(port));
    auto flood = Peer({"flood", "127.0.0.1", std::to_string(port), "80"});
    ASSERT_EQ(flood->ReadLine(), "sent");
    ASSERT_EQ(flood->Wait(), 0);
    std::vector<LanAd> heard;
    // Of the 80 queued datagrams 64 are read and 16 stay in the socket. Poll appends to the
    // vector, so the second call brings it to 80, in sending order.
    d.Poll(1, heard);
    EXPECT_EQ(heard.size(), 64u);
    d.Poll(2, heard);
    EXPECT_EQ(heard.size(), 80u);
    EXPECT_EQ(heard[79].values[0], 79u);
}

TEST_F(LanDiscoveryTest, BeginFailsOnAPortTakenWithoutReuse) {
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    // Port 0 lets the system pick a free one, which getsockname then reports; a fixed number might
    // be in use. SO_REUSEADDR is not set, so Begin cannot share the port.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ASSERT_EQ(bind(s, (sockaddr*)&a, sizeof a), 0);
    socklen_t len = sizeof a;
    getsockname(s, (sockaddr*)&a, &len);
    const uint16 port = ntohs(a.sin_port);
    LanDiscovery d;
    EXPECT_FALSE(d.Begin(port));
    EXPECT_EQ(d.LastError(), "bind(" + std::to_string(port) + ") failed: " + std::to_string(EADDRINUSE));
    EXPECT_FALSE(d.IsRunning());
    EXPECT_EQ(d.Port(), 0);
    std::vector<LanAd> heard;
    d.Advertise(OwnAd());
    d.Poll(1, heard);  // stopped: nothing
    EXPECT_TRUE(heard.empty());
    close(s);
}

TEST(LanAdvert, LayoutCapsAndDecoding) {
    LanAd ad = OwnAd();
    ad.firstText = std::string(70, 'a');
    ad.secondText = std::string(40, 'b');
    ad.thirdText = std::string("ab\0\0cd", 6);
    uint8 wire[200];
    // The filler shows where the encoder wrote: byte 0 must survive the refused 179-byte call, and
    // byte 180 the successful one.
    memset(wire, 0xEE, sizeof wire);
    EXPECT_EQ(EncodeLanAd(ad, wire, 179), 0u);
    EXPECT_EQ(wire[0], 0xEE);
    EXPECT_EQ(EncodeLanAd(ad, nullptr, 200), 0u);
    ASSERT_EQ(EncodeLanAd(ad, wire, sizeof wire), kLanAdSize);
    EXPECT_EQ(memcmp(wire, "QNLD", 4), 0);
    EXPECT_EQ(wire[6], 7);
    // Values are stored low byte first: 0x88 at byte 12, 0x11 at byte 19.
    EXPECT_EQ(wire[12], 0x88);
    EXPECT_EQ(wire[19], 0x11);
    // The first text has its length at byte 36 and fills 37 to 99, so 70 characters are cut to 63.
    // The second has its length at 100 and fills 101 to 131, cut to 31. The third starts at 132,
    // so its six bytes end at 137.
    EXPECT_EQ(wire[36], 63);
    EXPECT_EQ(wire[99], 'a');
    EXPECT_EQ(wire[100], 31);
    EXPECT_EQ(wire[131], 'b');
    EXPECT_EQ(wire[137], 'd');
    for (size_t i = 138; i < kLanAdSize; ++i)
        EXPECT_EQ(wire[i], 0) << i;
    EXPECT_EQ(wire[180], 0xEE);

    LanAd back;
    // The sender's address is not part of the datagram, so decoding must leave this field alone.
    back.senderAddress = "kept";
    ASSERT_TRUE(DecodeLanAd(wire, 200, back));
    EXPECT_EQ(back.firstText, std::string(63, 'a'));
    EXPECT_EQ(back.secondText, std::string(31, 'b'));
    EXPECT_EQ(back.thirdText, std::string("ab\0\0cd", 6));
    EXPECT_EQ(back.senderAddress, "kept");
    EXPECT_EQ(back.values[0], ad.values[0]);

    ad.thirdText = std::string(32, 'q');
    EncodeLanAd(ad, wire, sizeof wire);
    ASSERT_TRUE(DecodeLanAd(wire, kLanAdSize, back));
    EXPECT_EQ(back.thirdText, std::string(32, 'q'));
    // The length 200 is capped at 63, then the zero at byte 40 ends the text after bytes 37, 38
    // and 39.
    wire[36] = 200;
    wire[40] = 0;  // a zero inside the first text ends it
    ASSERT_TRUE(DecodeLanAd(wire, kLanAdSize, back));
    EXPECT_EQ(back.firstText, "aaa");

    // A short datagram or a wrong tag is refused before anything is written to the output.
    LanAd untouched;
    untouched.firstText = "same";
    EXPECT_FALSE(DecodeLanAd(wire, kLanAdSize - 1, untouched));
    EXPECT_EQ(untouched.firstText, "same");
    wire[3] = 'X';
    EXPECT_FALSE(DecodeLanAd(wire, kLanAdSize, untouched));
    EXPECT_EQ(untouched.firstText, "same");
    wire[3] = 'D';
    wire[6] = wire[7] = 0;
    EXPECT_FALSE(DecodeLanAd(wire, kLanAdSize, untouched));  // decoded, but not valid
    // This refusal comes after the fields were filled, so a false result does not mean the output
    // is unchanged.
    EXPECT_EQ(untouched.firstText, "aaa");
}

}  // namespace

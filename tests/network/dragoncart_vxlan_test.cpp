// The Ethernet cartridge's segment reached from outside through its VXLAN tunnel: a scapy
// station on 127.0.0.1 (dragoncart_vxlan_peer.py) takes a DHCP lease, asks for the gateway,
// pings it and fetches the 8,103-byte test page, while the cartridge captures the segment. tshark
// then reads the capture with checksum validation: every frame scapy sent or received is there
// byte for byte, every frame there reached scapy (bursts of the gateway's TCP data too), tshark
// decodes each as scapy did, and the gateway's answers lie 100 ms after the frames they answer.
// Emulated time passes only while the peer waits for the network, so the exchange does not
// depend on how fast either side runs.
#include "dragoncarttestsupport.h"
#include "nettestsupport.h"

#include <core/propertyset.h>
#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace dragoncart_vxlan_test {

using namespace qvdragoncarttest;

std::vector<std::string> Split(const std::string& line, char sep) {
    std::vector<std::string> out(1);
    for (char c : line) {
        if (c == sep)
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

std::string Hex(const std::vector<uint8>& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string s;
    for (uint8 b : bytes) {
        s += kDigits[b >> 4];
        s += kDigits[b & 15];
    }
    return s;
}

class DragonCartVxlan : public qvnettest::NetLayerTest {
protected:
    void TearDown() override {
        if (mpDevice)
            mpDevice->Shutdown();
        mManager.mDispatcher.RunCallbacks();
        if (mControl >= 0)
            close(mControl);
        NetLayerTest::TearDown();
    }

    qvnettest::FakeDeviceManager mManager;
    QVScheduler mFast, mSlow;
    kqrefptr<QVDeviceDragonCart> mpDevice;
    int mControl = -1;
};

TEST_F(DragonCartVxlan, AScapyStationThroughTheTunnel) {
    if (QVTestRunCommand(std::string(QV_PYTHON3) + " -c 'import scapy.all' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "scapy (package python3-scapy) is not installed";
    if (QVTestRunCommand("command -v tshark >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "tshark (package tshark) is not installed";

    const uint16 tunnelPort = qvnettest::FreePort(AF_INET, SOCK_DGRAM);
    uint16 peerPort = qvnettest::FreePort(AF_INET, SOCK_DGRAM);
    uint16 controlPort = 0;
    mControl = qvnettest::RawUdp(AF_INET, controlPort);
    ASSERT_GE(mControl, 0);
    ASSERT_NE(tunnelPort, 0);
    ASSERT_NE(peerPort, 0);

    IQVDevice* raw = nullptr;
    ASSERT_TRUE(QVCreateDeviceDragonCart(QVPropertySet(), &raw));
    mpDevice = static_cast<QVDeviceDragonCart*>(raw);
    raw->Release();
    mpDevice->SetManager(&mManager);
    QVPropertySet props;
    props.SetUint32("tunaddr", 0x7F000001);
    props.SetUint32("tunsrcport", tunnelPort);
    props.SetUint32("tuntgtport", peerPort);
    mpDevice->SetSettings(props);
    mpDevice->InitScheduling(&mFast, &mSlow);
    mpDevice->InitMemMap(nullptr);
    mpDevice->Init();
    mpDevice->ColdReset();
    QVDragonCartEmulator& core = mpDevice->GetCore();
    ASSERT_NE(core.GetTunnel(), nullptr);
    ASSERT_NE(core.GetGateway(), nullptr);

    QVTestTempDir dir{"qvdragonvxlan"};
    ASSERT_TRUE(dir.ok());
    const std::string pcap = dir / "segment.pcap", out = dir / "peer.txt";
    core.OpenPacketTrace(KQTextU8ToW(pcap.c_str(), -1).c_str());

    const std::string script = std::string(QVTestSourceRoot()) + "/tests/network/dragoncart_vxlan_peer.py";
    qvnettest::PeerProcess peer({std::string(QV_PYTHON3), script, std::to_string(tunnelPort), std::to_string(peerPort),
                                 std::to_string(controlPort), out});
    ASSERT_TRUE(peer.Started());
    // Each "W" runs the segment 10 ms (157 scan lines) on; the loop is bounded by the peer's
    // own 60 s and this count.
    bool done = false;
    for (int i = 0; i < 60000 && !done; ++i) {
        if (!qvnettest::WaitReadable(mControl, 1)) {
            mManager.mDispatcher.RunCallbacks();
            continue;
        }
        char c = 0;
        if (recv(mControl, &c, 1, 0) != 1)
            continue;
        if (c == 'D') {
            done = true;
            break;
        }
        mManager.mDispatcher.RunCallbacks();
        {
            // The socket worker is held while the segment runs, as a loaded host may keep it
            // waiting: whatever the gateway sends in these 10 ms waits in the tunnel's socket.
            std::lock_guard lock(Worker().GetSyncContext().mStateMutex);
            AdvanceTicks(mSlow, 157);
        }
        mManager.mDispatcher.RunCallbacks();
    }
    ASSERT_TRUE(done);
    EXPECT_EQ(peer.Wait(), 0);
    core.ClosePacketTrace();

    // The peer's frames and its result.
    std::ifstream peerText(out);
    std::string line;
    std::vector<std::vector<std::string>> frames;
    std::vector<std::string> result;
    while (std::getline(peerText, line)) {
        std::vector<std::string> f = Split(line, ';');
        if (f[0] == "result")
            result = f;
        else
            frames.push_back(f);
    }
    ASSERT_EQ(result.size(), 5u);
    EXPECT_EQ(result[1], "192.168.0.101");  // the pool's next lease after the last handed out (none)
    EXPECT_EQ(result[2], "02:e6:27:c1:32:11");
    EXPECT_EQ(result[3], "8103");
    EXPECT_EQ(result[4], "HTTP/1.0 200 OK");

    // The capture's records, in order.
    std::ifstream in(pcap, std::ios::binary);
    const std::vector<uint8> file{std::istreambuf_iterator<char>(in), {}};
    std::vector<std::vector<uint8>> records;
    for (size_t at = 24; at + 16 <= file.size();) {
        const uint32 n = file[at + 8] | (file[at + 9] << 8) | (file[at + 10] << 16);
        ASSERT_LE(at + 16 + n, file.size());
        records.emplace_back(file.begin() + at + 16, file.begin() + at + 16 + n);
        at += 16 + n;
    }

    std::string text;
    const std::string cmd =
        "tshark -r '" + pcap +
        "' -o ip.check_checksum:TRUE -o udp.check_checksum:TRUE -o tcp.check_checksum:TRUE -T fields -E separator=';'"
        " -e eth.src -e eth.dst -e ip.src -e ip.dst -e ip.proto -e udp.srcport -e udp.dstport -e tcp.srcport"
        " -e tcp.dstport -e tcp.flags -e icmp.type -e arp.opcode -e dhcp.option.dhcp -e frame.time_epoch"
        " -e frame.len -e ip.checksum.status -e udp.checksum.status -e tcp.checksum.status -e icmp.checksum.status"
        " -e _ws.malformed -e tcp.seq_raw 2>/dev/null";
    ASSERT_EQ(QVTestRunCommand(cmd, &text), 0) << text;
    std::vector<std::vector<std::string>> rows;
    std::istringstream rowText(text);
    while (std::getline(rowText, line))
        rows.push_back(Split(line, ';'));
    ASSERT_EQ(rows.size(), records.size());

    // Every frame scapy saw is in the capture (identical ones as often), decoded alike.
    std::multimap<std::string, size_t> byHex;
    for (size_t i = 0; i < records.size(); ++i)
        byHex.emplace(Hex(records[i]), i);
    std::vector<bool> matched(records.size());
    std::map<std::string, double> times;  // by scapy's description of the frame
    for (const std::vector<std::string>& f : frames) {
        ASSERT_EQ(f.size(), 15u);
        auto it = byHex.find(f[1]);
        ASSERT_NE(it, byHex.end()) << f[0] << " frame not in the capture: " << f[1];
        const size_t index = it->second;
        byHex.erase(it);
        const std::vector<std::string>& row = rows[index];
        ASSERT_EQ(row.size(), 21u);
        matched[index] = true;
        // eth.src ... the DHCP message type, as scapy and tshark read them.
        for (size_t k = 0; k < 13; ++k)
            EXPECT_EQ(row[k], f[k + 2]) << "field " << k << " of " << f[1];
        EXPECT_EQ(row[14], std::to_string(records[index].size()));
        for (size_t k = 15; k < 19; ++k)
            EXPECT_TRUE(row[k].empty() || row[k] == "1") << "checksum field " << k << " of " << f[1];
        EXPECT_EQ(row[19], "");
        times[f[0] + " " + f[13] + f[12] + f[11] + f[10]] = std::stod(row[13]);
    }
    // Nothing was lost on the way: every frame of the segment, the gateway's bursts of TCP
    // data included, reached the peer.
    for (size_t i = 0; i < records.size(); ++i)
        EXPECT_TRUE(matched[i]) << "frame " << i + 1 << " never reached the peer; its headers: "
                                << Hex({records[i].begin(), records[i].begin() + std::min<size_t>(54, records[i].size())});
    if (HasFailure())
        QVTestRunCommand("tshark -r '" + pcap + "' >&2");

    // The gateway answers ARP and echo requests 100 ms after they reach the segment; the
    // capture's times never go back.
    auto gap = [&](const std::string& answer, const std::string& question) {
        EXPECT_TRUE(times.count(answer) && times.count(question)) << answer << " / " << question;
        return times[answer] - times[question];
    };
    const double kHop = 1570 * 6.3695246353745461e-05;  // 100 ms in scan lines; each time to 1 us
    EXPECT_NEAR(gap("recv 2", "sent 1"), kHop, 1.5e-6);  // ARP reply / request
    EXPECT_NEAR(gap("recv 0", "sent 8"), kHop, 1.5e-6);  // ICMP echo reply / request
    for (size_t i = 1; i < rows.size(); ++i)
        EXPECT_LE(std::stod(rows[i - 1][13]), std::stod(rows[i][13]));
}

}  // namespace dragoncart_vxlan_test

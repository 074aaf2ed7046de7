#include <frontend/platform/midisink.h>

#include <support/testfiles.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace midisink_test {

std::vector<std::vector<uint8>> g_sent;
bool g_opens = true;

class RecordingBackend final : public IQVMidiBackend {
public:
    bool Open() override { return g_opens; }
    void Send(const uint8* bytes, size_t count) override { g_sent.emplace_back(bytes, bytes + count); }
};

std::unique_ptr<IQVMidiBackend> MakeRecording() { return std::make_unique<RecordingBackend>(); }

class MidiSinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_sent.clear();
        g_opens = true;
        QVMidiSinkSetBackendFactory(MakeRecording);
    }
    void TearDown() override { QVMidiSinkSetBackendFactory(nullptr); }
};

TEST_F(MidiSinkTest, ShortMessagesSendTheirBytesInOrder) {
    QVMidiSink* sink = QVMidiSink_Create();
    struct Case {
        uint32 mMessage;
        std::vector<uint8> mBytes;
    };
    const Case cases[] = {
        {0xFF000AC5, {0xC5, 0x0A}},          // program change; bits 24-31 ignored
        {0x00643C90, {0x90, 0x3C, 0x64}},    // note on
        {0x000000F8, {0xF8}},                // timing clock
        {0x00402DE3, {0xE3, 0x2D, 0x40}},    // pitch bend
        {0x00007FD0, {0xD0, 0x7F}},          // channel pressure
        {0x00020140, {0x40, 0x01, 0x02}},    // below $80: three bytes
    };
    for (const Case& c : cases)
        QVMidiSink_SendShort(sink, c.mMessage);
    ASSERT_EQ(g_sent.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(g_sent[i], cases[i].mBytes) << i;

    g_sent.clear();
    QVMidiSink_Reset(sink);
    ASSERT_EQ(g_sent.size(), 16u);
    for (uint8 channel = 0; channel < 16; ++channel)
        EXPECT_EQ(g_sent[channel], (std::vector<uint8>{(uint8)(0xB0 + channel), 0x7B, 0x00})) << (int)channel;
    QVMidiSink_Destroy(sink);
}

TEST_F(MidiSinkTest, WithoutASourceNothingIsSent) {
    g_opens = false;
    QVMidiSink* sink = QVMidiSink_Create();
    ASSERT_TRUE(sink);
    QVMidiSink_SendShort(sink, 0x643C90);
    QVMidiSink_Reset(sink);
    EXPECT_TRUE(g_sent.empty());
    QVMidiSink_Destroy(sink);
    // Null handles are taken.
    QVMidiSink_SendShort(nullptr, 0xF8);
    QVMidiSink_Reset(nullptr);
    QVMidiSink_Destroy(nullptr);
    EXPECT_TRUE(g_sent.empty());
}

bool HaveSequencer() { return access("/dev/snd/seq", R_OK | W_OK) == 0; }

// Without the sequencer device the ALSA sink writes one line of its own and alsa-lib none.
TEST(MidiSinkAlsa, NoSequencerFailsCleanly) {
    if (HaveSequencer())
        GTEST_SKIP() << "this machine has an ALSA sequencer";
    testing::internal::CaptureStderr();
    QVMidiSink* sink = QVMidiSink_Create();
    QVMidiSink_SendShort(sink, 0x643C90);
    QVMidiSink_Reset(sink);
    QVMidiSink_Destroy(sink);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("[MIDI] No ALSA sequencer (", 0), 0u) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    EXPECT_FALSE(QVCreateAlsaMidiBackend()->Open());
}

// With a sequencer, aseqdump subscribed to the port prints the events the sink sent.
TEST(MidiSinkAlsa, ASubscriberSeesTheEvents) {
    if (!HaveSequencer())
        GTEST_SKIP() << "no ALSA sequencer (/dev/snd/seq) on this machine";
    if (QVTestRunCommand("command -v aseqdump >/dev/null && command -v aconnect >/dev/null") != 0)
        GTEST_SKIP() << "aseqdump and aconnect (alsa-utils) are not installed";
    QVTestTempDir dir("qvmidi");
    ASSERT_TRUE(dir.ok());
    QVMidiSink* sink = QVMidiSink_Create();
    const std::string log = dir / "dump.txt";
    const std::string pidFile = dir / "dump.pid";
    ASSERT_EQ(QVTestRunCommand("timeout 10 aseqdump > " + log + " 2>&1 & echo $! > " + pidFile + "; sleep 1"), 0);
    ASSERT_EQ(QVTestRunCommand("aconnect 'Quelvan:DedaVive Out' aseqdump"), 0);
    QVMidiSink_SendShort(sink, 0x0AC5);
    QVMidiSink_SendShort(sink, 0x643C90);
    QVMidiSink_SendShort(sink, 0xF8);
    QVMidiSink_Reset(sink);
    std::string out;
    for (int i = 0; i < 50; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        QVTestRunCommand("cat " + log, &out);
        if (out.find("15, controller 123") != std::string::npos)
            break;
    }
    QVMidiSink_Destroy(sink);
    // The dump ends by its own timeout at the latest; ended here by the id it was started with.
    QVTestRunCommand("kill $(cat " + pidFile + ")");
    EXPECT_NE(out.find("Program change          5, program 10"), std::string::npos) << out;
    EXPECT_NE(out.find("Note on                 0, note 60, velocity 100"), std::string::npos) << out;
    EXPECT_NE(out.find("Clock"), std::string::npos) << out;
    EXPECT_NE(out.find("Control change          0, controller 123, value 0"), std::string::npos) << out;
    EXPECT_NE(out.find("Control change         15, controller 123, value 0"), std::string::npos) << out;
}

}  // namespace midisink_test

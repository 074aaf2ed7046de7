// The browser device B:: what reaches the question and the host's opener, the back-off after a
// refusal on a pinned clock, and the whole machine with the built-in OS, where boot sectors
// print addresses to B: through CIOV.
#include "support/ciomachine.h"
#include "support/osmachine.h"

#include <base/text.h>
#include <core/devicedefinitions.h>
#include <core/devicemanager.h>
#include <core/deviceuiservices.h>
#include <core/propertyset.h>
#include <devices/host/browser.h>
#include <devices/host/hostfs.h>
#include <machine/simulator.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace browser_test {

// Both tests that pin the clock share this global, so each sets it before its first write. It
// moves only when a test assigns to it, which lets a back-off be checked to the exact millisecond.
uint32 g_tick = 0;
uint32 PinnedTick() { return g_tick; }

// Answers from a script (deny once it runs out) and records the questions and the launches.
class RecordingUIServices final : public IQVDeviceUIServices {
public:
    // The object installs itself as the global UI services and clears the pointer when it dies.
    // The tests declare it ahead of the device, so it is destroyed after it, and only one may live
    // at a time.
    RecordingUIServices() { QVSetDeviceUIServices(this); }
    ~RecordingUIServices() { QVSetDeviceUIServices(nullptr); }

    void CopyTextToClipboard(const wchar_t*) override {}
    bool GetClipboardText(KQStringW&) override { return false; }
    void ShowDiskExplorer(IQVBlockDevice&, const wchar_t*) override {}
    bool CanMountVHDImage() override { return false; }
    bool IsElevationRequiredForMountVHDImage() override { return false; }
    void TemporarilyMountVHDImage(const wchar_t*, bool) override {}
    void RegisterDeviceConfigurers(QVDeviceManager&) override {}
    int ShowDialog(const QVDeviceUIDialog& d) override {
        mQuestions.push_back(KQTextWToU8(d.mpMessage, -1).c_str());
        // These checks run on every question, so each test that asks also verifies the dialog. The
        // mask 12 is 4 + 8, bits 2 and 3, matching the answers used here: 2 allows and 3 denies.
        EXPECT_EQ(d.mpTitle, nullptr);
        EXPECT_STREQ(d.mpCaption, L"Browser request");
        EXPECT_STREQ(d.mpRememberTag, "browser");
        EXPECT_EQ(d.mAnswerMask, 12u);
        EXPECT_EQ(d.mIconKind, 1);
        if (mAnswers.empty())
            return 3;
        const int a = mAnswers.front();
        // One answer is used up per question: with {2} the first is allowed and the second denied.
        mAnswers.erase(mAnswers.begin());
        return a;
    }
    void LaunchURL(const wchar_t* url) override { mLaunched.push_back(KQTextWToU8(url, -1).c_str()); }

    std::vector<int> mAnswers;
    std::vector<std::string> mQuestions;
    std::vector<std::string> mLaunched;
};

// The site is what stands between "://" and the first '/' or '?', port included.
std::string Question(const std::string& site) {
    return "The running program would like to open the website:\n\n\t" + site;
}

// The caller's value of taken is passed in as the starting count, so a test can preset it and see
// whether the device changed it.
sint32 Put(QVDeviceBrowser& b, const std::string& bytes, uint32* taken = nullptr) {
    uint32 actual = taken ? *taken : 0;
    const sint32 r = b.OnCIOPutBytes(1, 1, bytes.data(), (uint32)bytes.size(), actual);
    if (taken)
        *taken = actual;
    return r;
}

TEST(Browser, AsksAboutTheSiteOfValidAddressesOnly) {
    const struct {
        std::string bytes;
        const char* site;  // null: no question
    } cases[] = {
        {"https://example.org/path/x?q=1\x9B", "example.org"},
        {"http://example.org:8080?x\x9B", "example.org:8080"},
        {"HTTP://example.org\x9B", nullptr},
        {"ftp://example.org\x9B", nullptr},
        {"http://exa mple.org\x9B", nullptr},
        {"http://example.org\x7F\x9B", nullptr},
        {"http://example.org/" + std::string(1030 - 19, 'a') + "\x9B", nullptr},
        {"http://example.org/" + std::string(1024 - 19, 'a') + "\x9B", "example.org"},
    };
    for (const auto& c : cases) {
        RecordingUIServices ui;
        ui.mAnswers = {2};
        QVDeviceBrowser b;
        uint32 taken = 0;
        EXPECT_EQ(Put(b, c.bytes, &taken), 1);
        // An invalid address is still taken whole and reported as success; only the question and
        // the launch are missing.
        EXPECT_EQ(taken, c.bytes.size());
        if (c.site) {
            ASSERT_EQ(ui.mQuestions.size(), 1u) << c.bytes.substr(0, 40);
            EXPECT_EQ(ui.mQuestions[0], Question(c.site));
            ASSERT_EQ(ui.mLaunched.size(), 1u);
            // The closing 0x9B ends the line and is not part of the launched address.
            EXPECT_EQ(ui.mLaunched[0], c.bytes.substr(0, c.bytes.size() - 1));
        } else {
            EXPECT_TRUE(ui.mQuestions.empty()) << c.bytes.substr(0, 40);
            EXPECT_TRUE(ui.mLaunched.empty());
        }
    }
}

TEST(Browser, RefusalsHoldWritesBackLonger) {
    RecordingUIServices ui;
    QVDeviceBrowser b;
    b.SetTickSource(PinnedTick);
    g_tick = 10001;  // odd: the refusal time is the tick itself
    // 0 -> 2,000 -> 4,000 -> 4,000 ms; an allowed request clears the back-off.
    const uint32 backOffs[] = {2000, 4000, 4000};
    // First round: refused at 10001, still busy at 12000 (1999 ms), open at 12001. The back-offs
    // are even, so the tick at each refusal stays odd.
    for (uint32 backOff : backOffs) {
        ASSERT_EQ(Put(b, "http://a.example\x9B"), 1);
        EXPECT_EQ(b.GetBackOff(), backOff);
        g_tick += backOff - 1;
        uint32 taken = 99;
        EXPECT_EQ(Put(b, "x", &taken), -1);
        EXPECT_EQ(taken, 99u);  // nothing taken while busy
        g_tick += 1;
        // Writes pass again exactly backOff ms after the refusal. A line that is no address
        // neither asks nor clears the back-off, so the next refusal still lengthens it.
        EXPECT_EQ(Put(b, "\x9B"), 1);  // "x" alone is not an address
    }
    ui.mAnswers = {2};
    ASSERT_EQ(Put(b, "http://b.example\x9B"), 1);
    EXPECT_EQ(b.GetBackOff(), 0u);
    // The clock has not moved since the allowed request, so this passes at once. It leaves an
    // unfinished "x" in the device.
    EXPECT_EQ(Put(b, "x"), 1);
    EXPECT_EQ(ui.mLaunched, std::vector<std::string>{"http://b.example"});
    // Bit 0 of the refusal time is forced on: a refusal at tick 0 still holds writes, for one
    // millisecond longer.
    g_tick = 0;
    // The leading 0x9B ends that "x", which would otherwise run into the address and spoil it.
    ASSERT_EQ(Put(b, "\x9Bhttp://c.example\x9B"), 1);
    // The refusal counts from tick 1, so only 1999 ms have passed here.
    g_tick = 2000;
    EXPECT_EQ(Put(b, "x"), -1);
    g_tick = 2001;
    EXPECT_EQ(Put(b, "x"), 1);
}

// The clock is not pinned in this test, so the one refusal comes with the last write, where its
// back-off can hold up nothing.
TEST(Browser, OpenCloseStatusAndReads) {
    RecordingUIServices ui;
    ui.mAnswers = {2};
    QVDeviceBrowser b;
    Put(b, "http://half");
    EXPECT_EQ(b.OnCIOOpen(1, 1, 8, 0, (const uint8*)"B:"), 1);
    Put(b, "http://whole\x9B");
    EXPECT_EQ(ui.mLaunched, std::vector<std::string>{"http://whole"});
    Put(b, "bad address");
    EXPECT_EQ(b.OnCIOClose(1, 1), 1);
    Put(b, "http://again\x9B");
    EXPECT_EQ(ui.mQuestions.size(), 2u);  // no answers left: denied, but asked
    // The nonzero presets here and in actual show that the device really writes its zeros.
    uint8 status[4] = {9, 9, 9, 9};
    EXPECT_EQ(b.OnCIOGetStatus(1, 1, status), 1);
    EXPECT_EQ(std::vector<uint8>(status, status + 4), (std::vector<uint8>{0, 0, 15, 0}));
    uint8 buf[4];
    uint32 actual = 7;
    EXPECT_EQ(b.OnCIOGetBytes(1, 1, buf, 4, actual), 146);
    EXPECT_EQ(actual, 0u);
    uint8 aux[6] = {};
    EXPECT_EQ(b.OnCIOSpecial(1, 1, 0x20, 0, 0, aux), 146);
}

// One CIO call through the boot sectors' request block; its status, -1 when it did not return
// within the frames.
int Call(QVHeadlessMachine& m, uint8 command, const std::string& data, uint8 aux1 = 0, int frames = 120) {
    QVSimulator& sim = m.Sim();
    for (size_t i = 0; i < data.size(); ++i)
        sim.DebugGlobalWriteByte((uint32)(0x700 + i), (uint8)data[i]);
    // Command at 0x602, buffer address 0x0700 low byte first, then the length, whose high byte is
    // fixed at 0, so data must stay under 256 bytes.
    const uint8 block[] = {0x10, command, 0x00, 0x07, (uint8)data.size(), 0, aux1, 0};
    for (size_t i = 0; i < sizeof block; ++i)
        sim.DebugGlobalWriteByte((uint32)(0x601 + i), block[i]);
    // The flag goes in last, once the request is complete. It reads zero again when the call has
    // returned, and the status is then at 0x609.
    sim.DebugGlobalWriteByte(0x600, 1);
    for (int i = 0; i < frames && m.Peek(0x600); ++i)
        m.RunFrames(1);
    return m.Peek(0x600) ? -1 : m.Peek(0x609);
}

TEST(BrowserMachine, ProgramPrintsAddressesToB) {
    RecordingUIServices ui;
    QVTestBusFactory factory;
    auto machine = QVTestMakeBuiltInOSMachine(factory);
    ASSERT_TRUE(machine && factory.mpBus);
    QVBindHostDeviceFactories();
    QVDeviceManager& devices = *machine->Sim().GetDeviceManager();
    QVRegisterDevices(devices);
    ASSERT_TRUE(devices.AddDevice("browser", QVPropertySet(), false));
    auto* browser = static_cast<QVDeviceBrowser*>(devices.GetDeviceByTag("browser", 0, false, false));
    ASSERT_TRUE(browser);
    browser->SetTickSource(PinnedTick);
    g_tick = 5001;
    machine->Sim().ColdReset();
    const std::vector<uint8> sectors = QVTestReadBootSectors("vscreenboot");
    const auto drive = QVTestBootDrive(*factory.mpBus, sectors);
    for (int frame = 0; frame < 600 && machine->Peek(0x60B) != 0x42; ++frame)
        machine->RunFrames(1);
    ASSERT_EQ(machine->Peek(0x60B), 0x42);

    // Command 0x03 opens, 0x09 writes a line, 0x07 reads and 0x0C closes.
    ASSERT_EQ(Call(*machine, 0x03, "B:\x9B", 8), 1);
    ui.mAnswers = {2};
    EXPECT_EQ(Call(*machine, 0x09, "https://example.org:8080/a?b\x9B"), 1);
    EXPECT_EQ(ui.mQuestions, std::vector<std::string>{Question("example.org:8080")});
    EXPECT_EQ(ui.mLaunched, std::vector<std::string>{"https://example.org:8080/a?b"});
    // Refused: the next write waits until the pinned clock has moved 2 s on.
    EXPECT_EQ(Call(*machine, 0x09, "http://x.example\x9B"), 1);
    // This call stays pending inside the machine after its 30 frames, with the flag still set.
    Call(*machine, 0x09, "http://y.example\x9B", 0, 30);
    EXPECT_EQ(machine->Peek(0x600), 1);
    g_tick += 2000;
    // The same bytes are written over the pending request, so the held call is the one that
    // finishes: three questions in all, not four.
    EXPECT_EQ(Call(*machine, 0x09, "http://y.example\x9B"), 1);
    EXPECT_EQ(ui.mQuestions.size(), 3u);
    EXPECT_EQ(ui.mLaunched.size(), 1u);
    // Opened for reading too, B: still refuses reads.
    EXPECT_EQ(Call(*machine, 0x0C, ""), 1);
    // Mode 12 is 8 for writing plus 4 for reading. The last refusal's back-off is still running on
    // the pinned clock, but it does not hold up open, read or close.
    ASSERT_EQ(Call(*machine, 0x03, "B:\x9B", 12), 1);
    EXPECT_EQ(Call(*machine, 0x07, std::string(4, '\0')), 146);
    EXPECT_EQ(Call(*machine, 0x0C, ""), 1);
}

}  // namespace browser_test

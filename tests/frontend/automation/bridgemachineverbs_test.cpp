// The bridge's machine verbs on a headless machine running the tests' kernel: media and save
// states queued as the user interface's deferred actions (recorded by a stand-in machine), the
// resets and the pause state, the bare-boot program's file, CONFIG, the banking register read
// out and the memory map it selects, GTIA's and POKEY's registers, the profiler on a routine
// called a known number of times, the verifier, and the screen captures against the frame.
#include "bridgetestsupport.h"
#include "../ui/uitestsupport.h"

#include <frontend/automation/bridgepng.h>

#include <chips/video/gtia.h>
#include <machine/verifier.h>
#include <pixmap/blt.h>
#include <trace/cpuprofiler.h>

#include <sys/stat.h>

namespace bridgemachineverbs_test {

using namespace QVBridge;
using bridgetest::Call;
using bridgetest::MakeMachine;
using bridgetest::Narrow;
using bridgetest::Reply;

using Handler = std::string (*)(QVSimulator&, const Tokens&);

struct ErrorCase {
    Handler mpHandler;
    const char* mpLine;
    const char* mpError;
};

void ExpectErrors(QVSimulator& sim, std::initializer_list<ErrorCase> cases) {
    for (const ErrorCase& c : cases) {
        const Reply reply(Call(c.mpHandler, sim, c.mpLine));
        EXPECT_FALSE(reply.Ok()) << c.mpLine;
        EXPECT_EQ(reply.Error(), c.mpError) << c.mpLine;
    }
}

std::vector<uint8> Decode64(const std::string& text) {
    std::vector<uint8> bytes;
    EXPECT_TRUE(Base64Decode(text, bytes));
    return bytes;
}

// A CPU store, so the chips see the write.
void Store(QVSimulator& sim, uint32 address, uint8 value) {
    char line[40];
    snprintf(line, sizeof line, "HWPOKE $%04x $%02x", address, value);
    ASSERT_TRUE(Reply(Call(CmdHwPoke, sim, line)).Ok()) << line;
}

// Port B programmed as outputs holding the value.
void SetPortB(QVSimulator& sim, uint8 value) {
    Store(sim, 0xD303, 0x30);  // PBCTL: the direction register
    Store(sim, 0xD301, 0xFF);  // all outputs
    Store(sim, 0xD303, 0x34);  // PBCTL: the port
    Store(sim, 0xD301, value);
}

std::string Names(const KQJSONValueRef& regions) {
    std::string names;
    for (size_t i = 0; i < regions.GetArrayLength(); ++i)
        names += (i ? "," : "") + Narrow(regions[i]["name"]);
    return names;
}

// ---- media, save states, resets -----------------------------------------------------------

TEST(BridgeMediaVerbs, PathVerbsQueueTheDeferredActions) {
    std::unique_ptr<QVHeadlessMachine> m = MakeMachine();
    QVSimulator& sim = m->Sim();
    QVUIPollDeferredActions();  // nothing left from before
    ScopedUIMachine ui;
    struct Case {
        Handler mpHandler;
        const char* mpLine;
        const char* mpReply;
        const char* mpAction;  // what the stand-in machine was asked, from the start
    };
    const Case cases[] = {
        {CmdBoot, "BOOT /x/a b", "{\"ok\":true,\"path\":\"/x/a b\"}\n", "load(/x/a b "},
        {CmdBoot, "BOOT  /x/a   b\t c", "{\"ok\":true,\"path\":\"/x/a b c\"}\n", "load(/x/a b c "},
        {CmdMount, "MOUNT $0 /d/one.atr", "{\"ok\":true,\"drive\":0,\"path\":\"/d/one.atr\"}\n", "mount(0,/d/one.atr,"},
        {CmdMount, "MOUNT 14 /d/f.atr", "{\"ok\":true,\"drive\":14,\"path\":\"/d/f.atr\"}\n", "mount(14,/d/f.atr,"},
        {CmdStateSave, "STATE_SAVE /s/q.qvstate", "{\"ok\":true,\"path\":\"/s/q.qvstate\"}\n", "savestate(/s/q.qvstate)"},
        {CmdStateLoad, "STATE_LOAD /s/q.qvstate", "{\"ok\":true,\"path\":\"/s/q.qvstate\"}\n", "loadstate(/s/q.qvstate)"},
    };
    for (const Case& c : cases) {
        ui->mLog.clear();
        EXPECT_EQ(Call(c.mpHandler, sim, c.mpLine), c.mpReply);
        // Queued, not run: the main loop carries it out after the server's pass.
        EXPECT_TRUE(ui->mLog.empty()) << c.mpLine;
        EXPECT_TRUE(TakeDeferredQueued()) << c.mpLine;
        EXPECT_FALSE(TakeDeferredQueued());
        QVUIPollDeferredActions();
        bool found = false;
        for (const std::string& line : ui->mLog)
            found |= line.rfind(c.mpAction, 0) == 0;
        EXPECT_TRUE(found) << c.mpLine << " gave " << testing::PrintToString(ui->mLog);
    }
    ui->mLog.clear();
    ExpectErrors(sim, {
                          {CmdBoot, "BOOT", "BOOT: usage: BOOT path"},
                          {CmdMount, "MOUNT 1", "MOUNT: usage: MOUNT drive path"},
                          {CmdMount, "MOUNT 15 /d/x.atr", "MOUNT: drive must be 0..14"},
                          {CmdMount, "MOUNT x /d/x.atr", "MOUNT: drive must be 0..14"},
                          {CmdStateSave, "STATE_SAVE", "STATE_SAVE: usage: STATE_SAVE path"},
                          {CmdStateLoad, "STATE_LOAD", "STATE_LOAD: usage: STATE_LOAD path"},
                      });
    EXPECT_FALSE(TakeDeferredQueued());
    EXPECT_FALSE(QVBridgeDispatchBoot(sim, ""));
    EXPECT_FALSE(QVBridgeDispatchMount(sim, "", 0));
    EXPECT_FALSE(QVBridgeDispatchStateLoad(sim, ""));
    EXPECT_FALSE(QVBridgeDispatchStateSave(sim, ""));
    QVUIPollDeferredActions();
    EXPECT_TRUE(ui->mLog.empty()) << testing::PrintToString(ui->mLog);
}

// Lines after a queued action wait for the main loop's next pass, so that the action has run
// before them.
TEST(BridgeMediaVerbs, TheNextLineWaitsForTheMainLoop) {
    bridgetest::Harness h;
    ScopedUIMachine ui;
    const int fd = h.Authenticated();
    h.Send(fd, "STATE_SAVE /s/a\nPING\n");
    h.Pump(1);
    ASSERT_TRUE(h.Drain(fd));
    EXPECT_EQ(h.ReadLine(fd, 1), "{\"ok\":true,\"path\":\"/s/a\"}\n");
    // PING is still waiting after this pass.
    EXPECT_EQ(h.ReadLine(fd, 1), "");
    EXPECT_TRUE(ui->mLog.empty());
    QVUIPollDeferredActions();
    EXPECT_EQ(ui->mLog, std::vector<std::string>{"savestate(/s/a)"});
    EXPECT_EQ(h.ReadLine(fd), "{\"ok\":true}\n");
}

TEST(BridgeMediaVerbs, ResetsKeepThePauseState) {
    std::unique_ptr<QVHeadlessMachine> m = MakeMachine();
    QVSimulator& sim = m->Sim();
    ASSERT_TRUE(m->RunFrames(2));
    for (Handler reset : {CmdColdReset, CmdWarmReset}) {
        sim.Pause();
        EXPECT_EQ(reset(sim, {"RESET"}), "{\"ok\":true}\n");
        EXPECT_TRUE(sim.IsPaused());
        EXPECT_FALSE(sim.IsRunning());
        sim.Resume();
        EXPECT_EQ(reset(sim, {"RESET"}), "{\"ok\":true}\n");
        EXPECT_TRUE(sim.IsRunning());
        EXPECT_FALSE(sim.IsPaused());
    }
    // A cold reset clears memory (the machine's clear mode is zero); a warm one keeps it.
    sim.DebugGlobalWriteByte(0x3000, 0x5A);
    CmdWarmReset(sim, {"WARM_RESET"});
    EXPECT_EQ(sim.DebugGlobalReadByte(0x3000), 0x5A);
    CmdColdReset(sim, {"COLD_RESET"});
    EXPECT_EQ(sim.DebugGlobalReadByte(0x3000), 0x00);
}

// The program's file: this user's own, mode 0600, exactly its 30 bytes, rewritten when changed
// or gone, never written through a link planted at its name, removed at shutdown.
TEST(BridgeMediaVerbs, BareStubFileIsPrivateAndChecked) {
    QVTestTempDir dir;
    ASSERT_TRUE(dir.ok());
    RemoveBareStubXex();
    setenv("TMPDIR", (dir / "//").c_str(), 1);
    const std::string expected = dir / ("quelvan-bridge-bare-" + std::to_string(getpid()) + ".xex");
    const std::vector<uint8> stub = {0xFF, 0xFF, 0x00, 0x06, 0x11, 0x06, 0x78, 0xD8, 0xA9, 0xFF,
                                     0x8D, 0x01, 0xD3, 0xA9, 0x00, 0x8D, 0x0E, 0xD4, 0x8D, 0x00,
                                     0xD4, 0x4C, 0x0F, 0x06, 0xE0, 0x02, 0xE1, 0x02, 0x00, 0x06};
    auto check = [&](const char* when) {
        EXPECT_EQ(EnsureBareStubXexPath(), expected) << when;
        EXPECT_EQ(QVTestReadFile(expected), stub) << when;
        struct stat st;
        ASSERT_EQ(lstat(expected.c_str(), &st), 0) << when;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << when;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << when;
    };
    check("first");
    check("again");
    {
        std::ofstream(expected, std::ios::binary) << "changed";
    }
    check("after a change");
    unlink(expected.c_str());
    check("after removal");
    RemoveBareStubXex();
    EXPECT_NE(access(expected.c_str(), F_OK), 0);

    // Someone else's link at the name: not followed, the boot refused.
    const std::string target = dir / "target";
    std::ofstream(target) << "keep";
    ASSERT_EQ(symlink(target.c_str(), expected.c_str()), 0);
    EXPECT_EQ(EnsureBareStubXexPath(), "");
    EXPECT_EQ(QVTestReadFile(target), (std::vector<uint8>{'k', 'e', 'e', 'p'}));
    std::unique_ptr<QVHeadlessMachine> m = MakeMachine();
    EXPECT_EQ(Reply(Call(CmdBootBare, m->Sim(), "BOOT_BARE")).Error(), "BOOT_BARE: failed to materialise stub xex");
    RemoveBareStubXex();
    EXPECT_EQ(QVTestReadFile(target), (std::vector<uint8>{'k', 'e', 'e', 'p'}));
    unsetenv("TMPDIR");
}

// A kernel that cannot boot the program: the whole budget is spent, the pause state kept, and
// the boot was queued and run before the settling.
TEST(BridgeMediaVerbs, BareBootThatNeverParksFails) {
    QVTestTempDir dir;
    ASSERT_TRUE(dir.ok());
    setenv("TMPDIR", dir.operator/("").c_str(), 1);
    std::unique_ptr<QVHeadlessMachine> m = MakeMachine();
    QVSimulator& sim = m->Sim();
    ScopedUIMachine ui;
    sim.Pause();
    const Reply reply(Call(CmdBootBare, sim, "BOOT_BARE"));
    EXPECT_EQ(reply.Error(), "BOOT_BARE: stub did not reach its JMP * park loop within the settle budget "
                             "\xE2\x80\x94 is the kernel missing or the bootloader broken?");
    EXPECT_TRUE(sim.IsPaused());
    const std::string path = dir / ("quelvan-bridge-bare-" + std::to_string(getpid()) + ".xex");
    ASSERT_FALSE(ui->mLog.empty());
    bool loaded = false;
    for (const std::string& line : ui->mLog)
        loaded |= line.rfind("load(" + path + " ", 0) == 0;
    EXPECT_TRUE(loaded) << testing::PrintToString(ui->mLog);
    EXPECT_FALSE(TakeDeferredQueued());
    RemoveBareStubXex();
    unsetenv("TMPDIR");
}

}  // namespace bridgemachineverbs_test

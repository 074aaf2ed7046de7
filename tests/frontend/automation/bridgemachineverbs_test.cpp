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

// One refused line: the handler to call, the line given to it and the exact error text of the
// reply.
struct ErrorCase {
    Handler mpHandler;
    const char* mpLine;
    const char* mpError;
};

// The rows run in order on the caller's simulator, so they see the state the test has built up so
// far. The line is attached to each failure to show which row it was.
void ExpectErrors(QVSimulator& sim, std::initializer_list<ErrorCase> cases) {
    for (const ErrorCase& c : cases) {
        const Reply reply(Call(c.mpHandler, sim, c.mpLine));
        EXPECT_FALSE(reply.Ok()) << c.mpLine;
        EXPECT_EQ(reply.Error(), c.mpError) << c.mpLine;
    }
}

std::vector<uint8> Decode64(const std::string& text) {
    std::vector<uint8> bytes;
    // A non-fatal check, because the fatal ASSERT form can't be used in a function that returns a
    // value. Callers compare the bytes afterwards.
    EXPECT_TRUE(Base64Decode(text, bytes));
    return bytes;
}

// A CPU store, so the chips see the write.
void Store(QVSimulator& sim, uint32 address, uint8 value) {
    char line[40];
    snprintf(line, sizeof line, "HWPOKE $%04x $%02x", address, value);
    // A fatal failure here returns only from this helper, not from the test that called it.
    ASSERT_TRUE(Reply(Call(CmdHwPoke, sim, line)).Ok()) << line;
}

// Port B programmed as outputs holding the value.
void SetPortB(QVSimulator& sim, uint8 value) {
    // The direction register and the port share $D301, and bit 2 of PBCTL selects between them:
    // clear in $30, set in $34. The order of the four stores therefore matters; without the second
    // PBCTL store the value would go to the direction register.
    Store(sim, 0xD303, 0x30);  // PBCTL: the direction register
    Store(sim, 0xD301, 0xFF);  // all outputs
    Store(sim, 0xD303, 0x34);  // PBCTL: the port
    Store(sim, 0xD301, value);
}

// Joins the region names with commas in reply order, so one string comparison checks names, number
// and order together.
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
    // Paths are joined again from the tokens, so runs of blanks and tabs inside them become single
    // spaces. The action texts are only beginnings of log lines; what follows them is not
    // compared.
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
        // Reading the mark also clears it, so the second call must return false. It tells that the
        // line has queued something the main loop still has to do.
        EXPECT_TRUE(TakeDeferredQueued()) << c.mpLine;
        EXPECT_FALSE(TakeDeferredQueued());
        QVUIPollDeferredActions();
        bool found = false;
        // The log may hold other calls too, so it is enough that one entry starts with the
        // expected action.
        for (const std::string& line : ui->mLog)
            found |= line.rfind(c.mpAction, 0) == 0;
        EXPECT_TRUE(found) << c.mpLine << " gave " << testing::PrintToString(ui->mLog);
    }
    ui->mLog.clear();
    // 14 was accepted above as the highest drive and 15 is refused here. A drive that isn't a
    // number gets the same message as one out of range.
    ExpectErrors(sim, {
                          {CmdBoot, "BOOT", "BOOT: usage: BOOT path"},
                          {CmdMount, "MOUNT 1", "MOUNT: usage: MOUNT drive path"},
                          {CmdMount, "MOUNT 15 /d/x.atr", "MOUNT: drive must be 0..14"},
                          {CmdMount, "MOUNT x /d/x.atr", "MOUNT: drive must be 0..14"},
                          {CmdStateSave, "STATE_SAVE", "STATE_SAVE: usage: STATE_SAVE path"},
                          {CmdStateLoad, "STATE_LOAD", "STATE_LOAD: usage: STATE_LOAD path"},
                      });
    // A NUL inside a path would hand the queue a shorter one.
    using namespace std::string_literals;
    // The s suffix builds a std::string of the full length. As a plain literal the text would end
    // at the NUL and the line would look like an ordinary path.
    EXPECT_EQ(Reply(Call(CmdStateSave, sim, "STATE_SAVE /s/a\0b"s)).Error(), "STATE_SAVE: dispatch failed");
    EXPECT_EQ(Reply(Call(CmdBoot, sim, "BOOT \0/x"s)).Error(), "BOOT: dispatch failed");
    EXPECT_EQ(Reply(Call(CmdMount, sim, "MOUNT 1 /d\0"s)).Error(), "MOUNT: dispatch failed");
    // A refused action must not set the mark, or the server would hold back the next line for
    // nothing.
    EXPECT_FALSE(TakeDeferredQueued());
    // The dispatch functions also refuse an empty path when called directly, not only through the
    // verbs' usage checks.
    EXPECT_FALSE(QVBridgeDispatchBoot(sim, ""));
    EXPECT_FALSE(QVBridgeDispatchMount(sim, "", 0));
    EXPECT_FALSE(QVBridgeDispatchStateLoad(sim, ""));
    EXPECT_FALSE(QVBridgeDispatchStateSave(sim, ""));
    // Polling is needed before the log is examined, since a wrongly queued action would show up
    // only when the queue runs.
    QVUIPollDeferredActions();
    EXPECT_TRUE(ui->mLog.empty()) << testing::PrintToString(ui->mLog);
}

// Lines after a queued action wait for the main loop's next pass, so that the action has run
// before them.
TEST(BridgeMediaVerbs, TheNextLineWaitsForTheMainLoop) {
    bridgetest::Harness h;
    ScopedUIMachine ui;
    const int fd = h.Authenticated();
    // Both commands go out in one send, so the second is already there when the first has been
    // answered. Only the waiting rule holds it back.
    h.Send(fd, "STATE_SAVE /s/a\nPING\n");
    h.Pump(1);
    ASSERT_TRUE(h.Drain(fd));
    EXPECT_EQ(h.ReadLine(fd, 1), "{\"ok\":true,\"path\":\"/s/a\"}\n");
    // PING is still waiting after this pass.
    EXPECT_EQ(h.ReadLine(fd, 1), "");
    EXPECT_TRUE(ui->mLog.empty());
    // Stands for the main loop's pass: it carries out the save, and after that the server may go
    // on to the next line.
    QVUIPollDeferredActions();
    EXPECT_EQ(ui->mLog, std::vector<std::string>{"savestate(/s/a)"});
    EXPECT_EQ(h.ReadLine(fd), "{\"ok\":true}\n");
}

TEST(BridgeMediaVerbs, ResetsKeepThePauseState) {
    std::unique_ptr<QVHeadlessMachine> m = MakeMachine();
    QVSimulator& sim = m->Sim();
    ASSERT_TRUE(m->RunFrames(2));
    // Both handlers go through the same two rounds, first paused and then running. A reset that
    // always resumed or always paused would fail in one of them.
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
    // The warm reset has to come first, because the byte must still be there for the cold reset to
    // clear.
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
    // Starts without a stub from an earlier test, before TMPDIR is pointed at this test's own
    // directory.
    RemoveBareStubXex();
    // The directory is passed with extra slashes at its end, while the expected path has a single
    // one, so the path has to be normalised.
    setenv("TMPDIR", (dir / "//").c_str(), 1);
    const std::string expected = dir / ("quelvan-bridge-bare-" + std::to_string(getpid()) + ".xex");
    const std::vector<uint8> stub = {0xFF, 0xFF, 0x00, 0x06, 0x11, 0x06, 0x78, 0xD8, 0xA9, 0xFF,
                                     0x8D, 0x01, 0xD3, 0xA9, 0x00, 0x8D, 0x0E, 0xD4, 0x8D, 0x00,
                                     0xD4, 0x4C, 0x0F, 0x06, 0xE0, 0x02, 0xE1, 0x02, 0x00, 0x06};
    // Runs the function under test and then examines the file on disk. It uses lstat, which does
    // not follow links, so a link at that name would fail the regular-file check.
    auto check = [&](const char* when) {
        EXPECT_EQ(EnsureBareStubXexPath(), expected) << when;
        EXPECT_EQ(QVTestReadFile(expected), stub) << when;
        struct stat st;
        ASSERT_EQ(lstat(expected.c_str(), &st), 0) << when;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << when;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << when;
    };
    check("first");
    // The second call finds an intact file and must return the same path with the same contents
    // and mode.
    check("again");
    {
        // The stream is a temporary that closes at once, so the altered contents are on disk
        // before the next check.
        std::ofstream(expected, std::ios::binary) << "changed";
    }
    check("after a change");
    unlink(expected.c_str());
    check("after removal");
    RemoveBareStubXex();
    // access returns 0 for an existing file, so a nonzero result shows that the removal worked.
    EXPECT_NE(access(expected.c_str(), F_OK), 0);

    // Someone else's link at the name: not followed, the boot refused.
    const std::string target = dir / "target";
    std::ofstream(target) << "keep";
    // The link points to a file with known contents. If the stub were written through it, "keep"
    // would be overwritten.
    ASSERT_EQ(symlink(target.c_str(), expected.c_str()), 0);
    // An empty path is how the function reports failure, and BOOT_BARE below turns it into its
    // error reply.
    EXPECT_EQ(EnsureBareStubXexPath(), "");
    EXPECT_EQ(QVTestReadFile(target), (std::vector<uint8>{'k', 'e', 'e', 'p'}));
    std::unique_ptr<QVHeadlessMachine> m = MakeMachine();
    EXPECT_EQ(Reply(Call(CmdBootBare, m->Sim(), "BOOT_BARE")).Error(), "BOOT_BARE: failed to materialise stub xex");
    RemoveBareStubXex();
    // Removing the stub must not reach through the link either, so the target is compared a second
    // time.
    EXPECT_EQ(QVTestReadFile(target), (std::vector<uint8>{'k', 'e', 'e', 'p'}));
    // The environment belongs to the whole process, so the variable must not outlive the temporary
    // directory it names.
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
    // Pausing first makes the later check meaningful: the verb has to run frames while it waits
    // and must then return to the paused state.
    sim.Pause();
    const Reply reply(Call(CmdBootBare, sim, "BOOT_BARE"));
    EXPECT_EQ(reply.Error(), "BOOT_BARE: stub did not reach its JMP * park loop within the settle budget "
                             "\xE2\x80\x94 is the kernel missing or the bootloader broken?");
    EXPECT_TRUE(sim.IsPaused());
    // The process id is part of the file name, so the test builds the same name to recognise the
    // load in the log.
    const std::string path = dir / ("quelvan-bridge-bare-" + std::to_string(getpid()) + ".xex");
    ASSERT_FALSE(ui->mLog.empty());
    bool loaded = false;
    for (const std::string& line : ui->mLog)
        loaded |= line.rfind("load(" + path + " ", 0) == 0;
    EXPECT_TRUE(loaded) << testing::PrintToString(ui->mLog);
    // The verb ran its queued boot itself. Nothing is left for the main loop, so the next line
    // need not wait.
    EXPECT_FALSE(TakeDeferredQueued());
    RemoveBareStubXex();
    unsetenv("TMPDIR");
}

// ---- CONFIG --------------------------------------------------------------------------------

TEST(BridgeConfigVerb, ReadsSetsAndRefuses) {
    std::unique_ptr<QVHeadlessMachine> m = MakeMachine();
    QVSimulator& sim = m->Sim();
    ASSERT_TRUE(m->RunFrames(1));
    // Sets a known state, so the full report can be compared as one string.
    sim.SetBASICEnabled(true);
    EXPECT_EQ(Call(CmdConfig, sim, "CONFIG"),
              "{\"ok\":true,\"basic\":true,\"machine\":\"800XL\",\"memory\":\"64K\",\"debugbrkrun\":false}\n");
    // Keys are matched without regard to case, and a key alone returns just its own member. With a
    // further token it becomes a set, which is why "extra" in the next line is refused as a memory
    // mode.
    EXPECT_EQ(Call(CmdConfig, sim, "CONFIG MACHINE"), "{\"ok\":true,\"machine\":\"800XL\"}\n");
    EXPECT_EQ(Call(CmdConfig, sim, "CONFIG memory extra"), "{\"ok\":false,\"error\":\"CONFIG: unknown memory mode 'extra' (valid: 8K, 16K, 24K, 32K, 40K, 48K, 52K, 64K, 128K, 256K, 320K, 320K_Compy, 576K, 576K_Compy, 1088K)\"}\n");
    // Reading the switch works without a debugger and gives false; setting it is refused further
    // down.
    EXPECT_EQ(Call(CmdConfig, sim, "CONFIG debugbrkrun"), "{\"ok\":true,\"debugbrkrun\":false}\n");

    struct Case {
        const char* mpLine;
        const char* mpMember;  // the member to read afterwards, and its value
        const char* mpValue;
    };
    // The lines build on each other. Mode names ignore case and the reply gives the usual
    // spelling, so 320KCOMPY comes back as 320K_Compy. For BASIC, "on" and "1" enable, while "yes"
    // and "True" disable; alternating them shows that each line took effect.
    const Case cases[] = {
        {"CONFIG MEMORY 128K", "memory", "128K"},
        {"CONFIG memory 320KCOMPY", "memory", "320K_Compy"},
        {"CONFIG memory 576k_compy extra", "memory", "576K_Compy"},
        {"CONFIG machine 130xe", "machine", "130XE"},
        {"CONFIG Machine XEGS", "machine", "XEGS"},
        {"CONFIG basic on", "basic", "true"},
        {"CONFIG basic yes", "basic", "false"},
        {"CONFIG basic 1", "basic", "true"},
        {"CONFIG basic True", "basic", "false"},
    };
    for (const Case& c : cases) {
        const Reply reply(Call(CmdConfig, sim, c.mpLine));
        ASSERT_TRUE(reply.Ok()) << reply.Line();
        const KQJSONValueRef v = reply[c.mpMember];
        // The members are strings or booleans, so booleans are turned into text to fit the one
        // table.
        EXPECT_EQ(v.IsBool() ? (v.AsBool() ? "true" : "false") : Narrow(v), c.mpValue) << c.mpLine;
        // The whole report follows a change.
        EXPECT_TRUE(reply["basic"].IsBool() && reply["machine"].IsString() && reply["memory"].IsString() &&
                    reply["debugbrkrun"].IsBool())
            << reply.Line();
    }
    // Looks at the simulator itself, so a reply that only echoed the request would not pass.
    EXPECT_EQ(sim.GetMemoryMode(), kQVMemoryMode_576K_Compy);
    EXPECT_EQ(sim.GetHardwareMode(), kQVHardwareMode_XEGS);
    ExpectErrors(sim, {
                          {CmdConfig, "CONFIG memory 512k",
                           "CONFIG: unknown memory mode '512k' (valid: 8K, 16K, 24K, 32K, 40K, 48K, 52K, 64K, "
                           "128K, 256K, 320K, 320K_Compy, 576K, 576K_Compy, 1088K)"},
                          {CmdConfig, "CONFIG machine 800xe",
                           "CONFIG: unknown machine '800xe' (valid: 800, 800XL, 1200XL, 130XE, XEGS, 1400XL, 5200)"},
                          {CmdConfig, "CONFIG Foo", "CONFIG: unknown key 'Foo'"},
                          {CmdConfig, "CONFIG foo bar", "CONFIG: unknown key 'foo'"},
                          {CmdConfig, "CONFIG debugbrkrun true", "CONFIG: debugger unavailable"},
                      });
    // The refused lines above must have left the settings alone.
    EXPECT_EQ(sim.GetMemoryMode(), kQVMemoryMode_576K_Compy);
    EXPECT_EQ(sim.GetHardwareMode(), kQVHardwareMode_XEGS);

    // With the debugger's switch registered, debugbrkrun reads and sets it.
    static bool sBreakOnRun = false;
    // The switch takes plain function pointers, so its lambdas can't capture. They reach the flag
    // because it is static.
    static const QVBridge::DebuggerSwitch kSwitch = {[] { return sBreakOnRun; },
                                                     [](bool enabled) { sBreakOnRun = enabled; }};
    // The switch is registered globally by address. It is taken out again below, so that other
    // tests find the debugger unavailable.
    QVBridge::SetDebuggerSwitch(&kSwitch);
    EXPECT_EQ(Call(CmdConfig, sim, "CONFIG debugbrkrun on"), "{\"ok\":true,\"basic\":false,\"machine\":\"XEGS\",\"memory\":\"576K_Compy\",\"debugbrkrun\":true}\n");
    EXPECT_TRUE(sBreakOnRun);
    sBreakOnRun = false;
    EXPECT_EQ(Call(CmdConfig, sim, "CONFIG debugbrkrun"), "{\"ok\":true,\"debugbrkrun\":false}\n");
    QVBridge::SetDebuggerSwitch(nullptr);

    // A machine or memory set cold-resets, also to the same value, and keeps the pause state.
    for (const char* line : {"CONFIG memory 576k_compy", "CONFIG machine xegs"}) {
        // Each line is tried from both states, because the cold reset it causes must not change
        // whether the machine runs.
        for (bool paused : {true, false}) {
            if (paused)
                sim.Pause();
            else
                sim.Resume();
            // A marker byte in RAM: the cold reset clears it to zero, so its absence proves that
            // the reset took place even though the mode is unchanged.
            sim.DebugGlobalWriteByte(0x3000, 0x5A);
            ASSERT_TRUE(Reply(Call(CmdConfig, sim, line)).Ok());
            EXPECT_EQ(sim.DebugGlobalReadByte(0x3000), 0x00) << line;
            EXPECT_EQ(sim.IsPaused(), paused) << line;
            EXPECT_EQ(sim.IsRunning(), !paused) << line;
        }
    }
    // BASIC waits for the next cold reset.
    sim.DebugGlobalWriteByte(0x3000, 0x5A);
    ASSERT_TRUE(Reply(Call(CmdConfig, sim, "CONFIG basic off")).Ok());
    // The marker is still there, so changing BASIC did not reset the machine.
    EXPECT_EQ(sim.DebugGlobalReadByte(0x3000), 0x5A);
}

// ---- memory map and chips ------------------------------------------------------------------

TEST(BridgeInspectVerbs, BankingBitsAndTheMemoryMap) {
    std::unique_ptr<QVHeadlessMachine> m = MakeMachine();
    QVSimulator& sim = m->Sim();
    ASSERT_TRUE(m->RunFrames(2));
    struct Case {
        uint8 mPortB;
        const char* mpBankInfo;
        const char* mpRegions;
        const char* mpOsKind;
    };
    // Most bits are active low. $7D has bit 0 set for the OS ROM, bits 1 and 7 clear for BASIC and
    // self-test, and bits 2 and 3 set for bank 3. $46 has bit 0 clear for RAM, bits 4 and 5 clear
    // for both bank windows, and bits 2 and 3 equal to 01 for bank 1.
    const Case cases[] = {
        {0xFF,
         "{\"ok\":true,\"portb\":\"$ff\",\"os_rom\":true,\"basic_enabled\":false,\"selftest_rom\":false,"
         "\"cpu_bank_at_window\":false,\"antic_bank_at_window\":false,\"xe_bank\":3}\n",
         "low RAM,bank RAM,high RAM,hardware,OS area", "rom"},
        {0x7D,
         "{\"ok\":true,\"portb\":\"$7d\",\"os_rom\":true,\"basic_enabled\":true,\"selftest_rom\":true,"
         "\"cpu_bank_at_window\":false,\"antic_bank_at_window\":false,\"xe_bank\":3}\n",
         "low RAM,bank RAM,BASIC,self-test,hardware,OS area", "rom"},
        {0x46,
         "{\"ok\":true,\"portb\":\"$46\",\"os_rom\":false,\"basic_enabled\":false,\"selftest_rom\":true,"
         "\"cpu_bank_at_window\":true,\"antic_bank_at_window\":true,\"xe_bank\":1}\n",
         "low RAM,bank RAM,high RAM,self-test,hardware,OS area", "ram"},
    };
    for (const Case& c : cases) {
        SetPortB(sim, c.mPortB);
        EXPECT_EQ(Call(CmdBankInfo, sim, "BANK_INFO ignored"), c.mpBankInfo);
        const Reply map(Call(CmdMemMap, sim, "MEMMAP"));
        EXPECT_EQ(map.Text("portb"), "$" + bridgetest::Hex2(c.mPortB));
        const KQJSONValueRef regions = map["regions"];
        EXPECT_EQ(Names(regions), c.mpRegions) << (int)c.mPortB;
        // The OS area is the last region in all the cases, so it is taken from the end; the number
        // of regions before it varies.
        const KQJSONValueRef os = regions[regions.GetArrayLength() - 1];
        EXPECT_EQ(Narrow(os["kind"]), c.mpOsKind);
    }
    // Every member of the regions at $7D, notes only where there are any.
    SetPortB(sim, 0x7D);
    EXPECT_EQ(Call(CmdMemMap, sim, "MEMMAP"),
              "{\"ok\":true,\"portb\":\"$7d\",\"regions\":["
              "{\"name\":\"low RAM\",\"lo\":\"$0000\",\"hi\":\"$3fff\",\"kind\":\"ram\"},"
              "{\"name\":\"bank RAM\",\"lo\":\"$4000\",\"hi\":\"$7fff\",\"kind\":\"ram\",\"note\":\"130XE bank window (see BANK_INFO)\"},"
              "{\"name\":\"BASIC\",\"lo\":\"$a000\",\"hi\":\"$bfff\",\"kind\":\"rom\",\"note\":\"PORTB bit1=0\"},"
              "{\"name\":\"self-test\",\"lo\":\"$5000\",\"hi\":\"$57ff\",\"kind\":\"rom\",\"note\":\"PORTB bit7=0\"},"
              "{\"name\":\"hardware\",\"lo\":\"$d000\",\"hi\":\"$d7ff\",\"kind\":\"io\",\"note\":\"GTIA/POKEY/PIA/ANTIC\"},"
              "{\"name\":\"OS area\",\"lo\":\"$d800\",\"hi\":\"$ffff\",\"kind\":\"rom\",\"note\":\"OS ROM (PORTB bit0=1)\"}]}\n");
    // Only bit 0 is clear, so neither BASIC nor self-test is mapped and the list has five regions,
    // which puts the OS area at index 4.
    SetPortB(sim, 0xFE);
    const Reply ram(Call(CmdMemMap, sim, "MEMMAP"));
    EXPECT_EQ(Narrow(ram["regions"][4]["note"]), "RAM (PORTB bit0=0)");
}

TEST(BridgeInspectVerbs, CartridgeSlotAbsent) {
    std::unique_ptr<QVHeadlessMachine> m = MakeMachine();
    // States the precondition. With no cartridge in slot 0 the reply must still be a success, with
    // present false and mode 0.
    ASSERT_EQ(m->Sim().GetCartridgeSlot(0), nullptr);
    EXPECT_EQ(Call(CmdCartInfo, m->Sim(), "CART_INFO"), "{\"ok\":true,\"present\":false,\"mode\":0}\n");
}

TEST(BridgeInspectVerbs, PlayerMissileRegistersAndCollisions) {
    std::unique_ptr<QVHeadlessMachine> m = MakeMachine();
    QVSimulator& sim = m->Sim();
    ASSERT_TRUE(m->RunFrames(2));
    // Registers 0-29 written with distinct values; after a frame GTIA holds them as its
    // register state reports them (sizes and graphics latched, colours without bit 0).
    for (uint8 r = 0; r < 30; ++r)
        Store(sim, 0xD000 + r, (uint8)(0x40 + r));
    // The registers are read back after a full frame, so the writes have taken effect by then.
    ASSERT_TRUE(m->RunFrames(1));
    QVGTIARegisterState regs;
    sim.GetGTIA().GetRegisterState(regs);
    const Reply reply(Call(CmdPmg, sim, "PMG"));
    ASSERT_TRUE(reply.Ok()) << reply.Line();
    // Compares a four-element member with four consecutive registers beginning at first. The fatal
    // length check protects the indexing but leaves only the lambda.
    auto array = [&](const char* key, int first) {
        const KQJSONValueRef a = reply[key];
        ASSERT_EQ(a.GetArrayLength(), 4u) << key;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(Narrow(a[i]), "$" + bridgetest::Hex2(regs.mReg[first + i])) << key << i;
    };
    // Two fixed values guard the reference itself: if the register state were all zeros, comparing
    // the reply with it would prove little. $40 + 22 is $56, which is even and so keeps its value
    // without bit 0.
    EXPECT_EQ(regs.mReg[0], 0x40);  // HPOSP0
    EXPECT_EQ(regs.mReg[22], 0x56);  // COLPF0
    array("hposp", 0);
    array("hposm", 4);
    array("sizep", 8);
    array("grafp", 13);
    array("colpm", 18);
    array("colpf", 22);
    const std::pair<const char*, int> singles[] = {{"sizem", 12}, {"grafm", 17}, {"colbk", 26},
                                                   {"prior", 27}, {"vdelay", 28}, {"gractl", 29}};
    for (const auto& [key, index] : singles)
        EXPECT_EQ(reply.Text(key), "$" + bridgetest::Hex2(regs.mReg[index])) << key;
    // Players and missiles drawn over the playfield collide; the values are GTIA's read registers.
    ASSERT_TRUE(m->RunFrames(2));
    const Reply after(Call(CmdPmg, sim, "PMG"));
    uint8 any = 0;
    // Runs on through all four groups and is not reset per key, so the groups correspond to GTIA's
    // read registers 0 to 15 in this order.
    int index = 0;
    for (const char* key : {"coll_mpf", "coll_ppf", "coll_mpl", "coll_ppl"}) {
        const KQJSONValueRef a = after[key];
        ASSERT_EQ(a.GetArrayLength(), 4u) << key;
        for (int i = 0; i < 4; ++i, ++index) {
            const uint8 value = sim.GetGTIA().ReadByte((uint8)index);
            EXPECT_EQ(Narrow(a[i]), "$" + bridgetest::Hex2(value)) << key << i;
            any |= value;
        }
    }
    // At least one collision must have been recorded; otherwise the comparisons above would only
    // have matched zeros with zeros.
    EXPECT_NE(any, 0);
}

TEST(BridgeInspectVerbs, SoundChannelsAndClocks) {
    std::unique_ptr<QVHeadlessMachine> m = MakeMachine();
    QVSimulator& sim = m->Sim();
    ASSERT_TRUE(m->RunFrames(1));
    const uint8 audc[4] = {0xAF, 0x10, 0xE3, 0x00};
    for (int i = 0; i < 4; ++i) {
        // The registers come in pairs, frequency at the even address and control at the odd one.
        // The channels get $11, $22, $33 and $44, so a mixed-up channel is noticed.
        Store(sim, 0xD200 + 2 * i, (uint8)(0x11 * (i + 1)));
        Store(sim, 0xD201 + 2 * i, audc[i]);
    }
    struct Case {
        uint8 mAudctl;
        const char* mpClocks;  // channels 1-4
        const char* mpFlags;   // nine_bit_poly, join_1_2, join_3_4, highpass_1_3, highpass_2_4, base_15khz
    };
    // Bits 6 and 5 switch channels 1 and 3 to 1.79MHz, and bit 0 lowers the base clock of the
    // others to 15kHz. $41 sets bits 6 and 0, so only channel 1 is fast. $A6 sets bits 7, 5, 2 and
    // 1: the nine-bit poly, channel 3's fast clock and both high-pass filters.
    const Case cases[] = {
        {0x60, "1.79MHz,64kHz,1.79MHz,64kHz", "000000"},
        {0x41, "1.79MHz,15kHz,15kHz,15kHz", "000001"},
        {0x18, "64kHz,64kHz,64kHz,64kHz", "011000"},
        {0xA6, "64kHz,64kHz,1.79MHz,64kHz", "100110"},
    };
    for (const Case& c : cases) {
        Store(sim, 0xD208, c.mAudctl);
        const Reply reply(Call(CmdAudioState, sim, "AUDIO_STATE"));
        EXPECT_EQ(reply.Text("audctl"), "$" + bridgetest::Hex2(c.mAudctl));
        std::string flags;
        for (const char* key : {"nine_bit_poly", "join_1_2", "join_3_4", "highpass_1_3", "highpass_2_4", "base_15khz"})
            flags += reply[key].AsBool() ? '1' : '0';
        // The flags are joined into a string of digits in the order of the key list, so a mismatch
        // shows all six at once.
        EXPECT_EQ(flags, c.mpFlags) << (int)c.mAudctl;
        std::string clocks;
        const KQJSONValueRef channels = reply["channels"];
        ASSERT_EQ(channels.GetArrayLength(), 4u);
        for (int i = 0; i < 4; ++i)
            clocks += (i ? "," : "") + Narrow(channels[i]["clock"]);
        EXPECT_EQ(clocks, c.mpClocks) << (int)c.mAudctl;
    }
    const Reply reply(Call(CmdAudioState, sim, "AUDIO_STATE"));
    const std::string line = reply.Line();
    // The control byte $AF splits into volume 15 in the low four bits, a clear bit 4 and 101 in
    // the top three bits, which is distortion 5. The clock is 64kHz because AUDCTL still holds $A6
    // from the last case.
    EXPECT_NE(line.find("{\"channel\":1,\"audf\":\"$11\",\"audc\":\"$af\",\"volume\":15,\"volume_only\":false,"
                        "\"distortion\":5,\"clock\":\"64kHz\"}"),
              std::string::npos)
        << line;
    // $10 has only bit 4 set: volume-only output with volume 0.
    EXPECT_NE(line.find("{\"channel\":2,\"audf\":\"$22\",\"audc\":\"$10\",\"volume\":0,\"volume_only\":true,"
                        "\"distortion\":0,"),
              std::string::npos)
        << line;
    EXPECT_NE(line.find("{\"channel\":3,\"audf\":\"$33\",\"audc\":\"$e3\",\"volume\":3,\"volume_only\":false,"
                        "\"distortion\":7,"),
              std::string::npos)
        << line;
}

// ---- profiler and verifier -----------------------------------------------------------------

// $2000: LDX #10; loop: JSR $2010; DEX; BNE loop; park: JMP park. $2010: NOP; RTS.
void LoadCaller(QVSimulator& sim) {
    const uint8 code[] = {0xA2, 0x0A, 0x20, 0x10, 0x20, 0xCA, 0xD0, 0xFA, 0x4C, 0x08, 0x20};
    for (uint32 i = 0; i < sizeof code; ++i)
        sim.DebugGlobalWriteByte(0x2000 + i, code[i]);
    sim.DebugGlobalWriteByte(0x2010, 0xEA);
    sim.DebugGlobalWriteByte(0x2011, 0x60);
    // The CPU is sent to the program directly. The profile tests call this between frames, and the
    // next RunFrames carries on from here.
    sim.GetCPU().SetPC(0x2000);
}

TEST(BridgeProfileVerbs, StartStopDumpAndTheirRefusals) {
    // Binding must come before PROFILE_START, which needs the factory to create the profiler.
    QVBindCPUProfilerFactory();
    std::unique_ptr<QVHeadlessMachine> m = MakeMachine();
    QVSimulator& sim = m->Sim();
    ASSERT_TRUE(m->RunFrames(2));
    ExpectErrors(sim, {
                          {CmdProfileStart, "PROFILE_START mode=calls", "PROFILE_START: bad mode"},
                          {CmdProfileStart, "PROFILE_START mode=Insns", "PROFILE_START: bad mode"},
                          {CmdProfileStart, "PROFILE_START insns", "PROFILE_START: unknown option: insns"},
                          {CmdProfileStart, "PROFILE_START mode=insns top=1", "PROFILE_START: unknown option: top=1"},
                          {CmdProfileStop, "PROFILE_STOP", "PROFILE_STOP: profiler not running"},
                          {CmdProfileDump, "PROFILE_DUMP", "PROFILE_DUMP: profiler not enabled"},
                          {CmdProfileDump, "PROFILE_DUMP top=x", "PROFILE_DUMP: bad top"},
                          {CmdProfileDump, "PROFILE_DUMP Top=1", "PROFILE_DUMP: unknown option: Top=1"},
                          {CmdProfileDumpTree, "PROFILE_DUMP_TREE", "PROFILE_DUMP_TREE: profiler not enabled"},
                      });
    // A bad mode creates no profiler.
    EXPECT_EQ(sim.GetProfiler(), nullptr);
    // The status has three states in this test: neither flag set before the start, both while it
    // runs, and enabled without running after the stop, when the data waits to be dumped.
    EXPECT_EQ(Call(CmdProfileStatus, sim, "PROFILE_STATUS"), "{\"ok\":true,\"enabled\":false,\"running\":false}\n");

    // With mode= given twice the last one counts, as the reply shows.
    EXPECT_EQ(Call(CmdProfileStart, sim, "PROFILE_START mode=callgraph mode=insns"), "{\"ok\":true,\"mode\":\"insns\"}\n");
    EXPECT_EQ(Call(CmdProfileStatus, sim, "PROFILE_STATUS"), "{\"ok\":true,\"enabled\":true,\"running\":true}\n");
    ExpectErrors(sim, {
                          {CmdProfileDump, "PROFILE_DUMP", "PROFILE_DUMP: call PROFILE_STOP first"},
                          {CmdProfileDumpTree, "PROFILE_DUMP_TREE", "PROFILE_DUMP_TREE: call PROFILE_STOP first"},
                      });
    ASSERT_TRUE(m->RunFrames(3));
    EXPECT_EQ(Call(CmdProfileStop, sim, "PROFILE_STOP"), "{\"ok\":true}\n");
    EXPECT_EQ(Call(CmdProfileStatus, sim, "PROFILE_STATUS"), "{\"ok\":true,\"enabled\":true,\"running\":false}\n");
    // An insns profile has no call tree, and asking consumes it.
    EXPECT_EQ(Reply(Call(CmdProfileDumpTree, sim, "PROFILE_DUMP_TREE")).Error(),
              "PROFILE_DUMP_TREE: profiler is not in callgraph mode");
    // The refused tree request above has already taken the profile, so this dump succeeds but is
    // empty.
    EXPECT_EQ(Call(CmdProfileDump, sim, "PROFILE_DUMP"),
              "{\"ok\":true,\"total_cycles\":0,\"total_insns\":0,\"count\":0,\"hot\":[]}\n");

    // Rows sorted by cycles, cut at top (0 gives one, above 4096 gives at most 4096).
    for (const char* line : {"PROFILE_DUMP top=0", "PROFILE_DUMP top=3", "PROFILE_DUMP top=10000", "PROFILE_DUMP"}) {
        // Each round records a new profile, because a dump takes the data out and leaves nothing
        // for the next line.
        ASSERT_TRUE(Reply(Call(CmdProfileStart, sim, "PROFILE_START")).Ok());
        ASSERT_TRUE(m->RunFrames(2));
        ASSERT_TRUE(Reply(Call(CmdProfileStop, sim, "PROFILE_STOP")).Ok());
        const Reply dump(Call(CmdProfileDump, sim, line));
        ASSERT_TRUE(dump.Ok()) << dump.Line();
        const KQJSONValueRef hot = dump["hot"];
        const size_t count = hot.GetArrayLength();
        EXPECT_EQ((size_t)dump.Int("count"), count);
        // Derives the limit from the text of the line: top=0 gives 1, top=3 gives 3, top=10000 is
        // recognised by "=1" and gives 4096, and without top= the limit is 32.
        const size_t cap = strstr(line, "=0") ? 1 : strstr(line, "=3") ? 3 : strstr(line, "=1") ? 4096 : 32;
        EXPECT_GE(count, 1u);
        EXPECT_LE(count, cap) << line;
        uint64 sum = 0;
        for (size_t i = 0; i < count; ++i) {
            if (i) {
                EXPECT_LE(hot[i]["cycles"].AsInt64(), hot[i - 1]["cycles"].AsInt64());
            }
            sum += (uint64)hot[i]["cycles"].AsInt64();
        }
        // The total covers all recorded instructions, so when the list has been cut the rows may
        // add up to less.
        EXPECT_LE(sum, (uint64)dump.Int("total_cycles"));
        EXPECT_GT(dump.Int("total_insns"), 0);
        if (cap == 4096) {
            // Everything fits: the rows add up to the instruction total.
            uint64 insns = 0;
            for (size_t i = 0; i < count; ++i)
                insns += (uint64)hot[i]["insns"].AsInt64();
            EXPECT_EQ(insns, (uint64)dump.Int("total_insns"));
        }
    }
}

TEST(BridgeProfileVerbs, CallGraphCountsTheCalls) {
    QVBindCPUProfilerFactory();
    std::unique_ptr<QVHeadlessMachine> m = MakeMachine();
    QVSimulator& sim = m->Sim();
    ASSERT_TRUE(m->RunFrames(2));
    // Profiling starts before the program is entered, so that all ten calls fall inside the
    // recording.
    ASSERT_TRUE(Reply(Call(CmdProfileStart, sim, "PROFILE_START mode=callgraph")).Ok());
    LoadCaller(sim);
    ASSERT_TRUE(m->RunFrames(2));
    ASSERT_TRUE(Reply(Call(CmdProfileStop, sim, "PROFILE_STOP")).Ok());
    const Reply tree(Call(CmdProfileDumpTree, sim, "PROFILE_DUMP_TREE"));
    ASSERT_TRUE(tree.Ok()) << tree.Line();
    const KQJSONValueRef nodes = tree["nodes"];
    ASSERT_EQ((size_t)tree.Int("count"), nodes.GetArrayLength());
    int found = -1;
    for (size_t i = 0; i < nodes.GetArrayLength(); ++i) {
        // The context number must equal the position in the array, because parents are given as
        // such numbers.
        EXPECT_EQ(nodes[i]["ctx"].AsInt64(), (sint64)i);
        if (Narrow(nodes[i]["addr"]) == "$2010")
            found = (int)i;
    }
    ASSERT_GE(found, 0) << tree.Line();
    const KQJSONValueRef node = nodes[(size_t)found];
    // The loop counter starts at 10 and the routine is called once per pass, so a single node
    // collects ten calls.
    EXPECT_EQ(node["calls"].AsInt64(), 10);
    EXPECT_EQ(node["excl_insns"].AsInt64(), 20);  // NOP and RTS, ten times
    EXPECT_GE(node["incl_insns"].AsInt64(), 20);
    // A parent comes before its children in the list, so the tree can be built in one pass from
    // the front.
    EXPECT_LT(node["parent"].AsInt64(), found);
    // Taken out: a second dump finds no frames.
    EXPECT_EQ(Reply(Call(CmdProfileDumpTree, sim, "PROFILE_DUMP_TREE")).Error(), "PROFILE_DUMP_TREE: no frames recorded");
}

TEST(BridgeProfileVerbs, HotAddressesOfTheCaller) {
    QVBindCPUProfilerFactory();
    std::unique_ptr<QVHeadlessMachine> m = MakeMachine();
    QVSimulator& sim = m->Sim();
    ASSERT_TRUE(m->RunFrames(2));
    LoadCaller(sim);
    // Taken before the start, while the second reading comes after the stop, so the difference
    // can't be smaller than the profiled time.
    const uint32 start = sim.GetTimestamp();
    ASSERT_TRUE(Reply(Call(CmdProfileStart, sim, "PROFILE_START mode=insns")).Ok());
    ASSERT_TRUE(m->RunFrames(2));
    ASSERT_TRUE(Reply(Call(CmdProfileStop, sim, "PROFILE_STOP")).Ok());
    const uint32 elapsed = sim.GetTimestamp() - start;
    // The highest limit is requested so that no row is cut and the rows can be added up to the
    // total below.
    const Reply dump(Call(CmdProfileDump, sim, "PROFILE_DUMP top=4096"));
    ASSERT_TRUE(dump.Ok());
    const KQJSONValueRef hot = dump["hot"];
    // The park loop ran the whole time after the calls: the hottest address.
    EXPECT_EQ(Narrow(hot[0]["addr"]), "$2008");
    uint64 insns = 0;
    for (size_t i = 0; i < hot.GetArrayLength(); ++i)
        insns += (uint64)hot[i]["insns"].AsInt64();
    EXPECT_EQ(insns, (uint64)dump.Int("total_insns"));
    // Every machine cycle of the run, up to the newest instruction, which waits for the next update.
    EXPECT_LE((uint32)dump.Int("total_cycles"), elapsed);
    // Allows the total to lag by fewer than 16 cycles, room for the last instruction that has not
    // been counted yet. Together with the line above this brackets the total from both sides.
    EXPECT_GT((uint32)dump.Int("total_cycles") + 16, elapsed);
}

TEST(BridgeVerifierVerbs, SetAndStatus) {
    std::unique_ptr<QVHeadlessMachine> m = MakeMachine();
    QVSimulator& sim = m->Sim();
    EXPECT_EQ(Call(CmdVerifierStatus, sim, "VERIFIER_STATUS"), "{\"ok\":true,\"enabled\":false}\n");
    // An empty value counts as no value and gives the usage text. "off" is recognised only in
    // lower case and only after flags=.
    ExpectErrors(sim, {
                          {CmdVerifierSet, "VERIFIER_SET", "VERIFIER_SET: usage: VERIFIER_SET flags=HEX|off"},
                          {CmdVerifierSet, "VERIFIER_SET flags=", "VERIFIER_SET: usage: VERIFIER_SET flags=HEX|off"},
                          {CmdVerifierSet, "VERIFIER_SET flags=$zz", "VERIFIER_SET: bad flags"},
                          {CmdVerifierSet, "VERIFIER_SET flags=Off", "VERIFIER_SET: bad flags"},
                          {CmdVerifierSet, "VERIFIER_SET off", "VERIFIER_SET: unknown option: off"},
                      });
    // The refused lines must not have created a verifier on the way to their errors.
    EXPECT_EQ(sim.GetVerifier(), nullptr);
    struct Case {
        const char* mpLine;
        const char* mpReply;
        uint32 mFlags;
    };
    // The reply shows only the low 12 bits, while the verifier gets the full value: $1234 is
    // reported as $234. "00" and "$0" install a verifier with no flags, unlike "0" and "off"
    // further down. A number without a prefix is decimal, so 1024 becomes $400.
    const Case cases[] = {
        {"VERIFIER_SET flags=$3FF", "{\"ok\":true,\"flags\":\"$3ff\"}\n", 0x3FF},
        {"VERIFIER_SET flags=$1234", "{\"ok\":true,\"flags\":\"$234\"}\n", 0x1234},
        {"VERIFIER_SET flags=00", "{\"ok\":true,\"flags\":\"$000\"}\n", 0},
        {"VERIFIER_SET flags=$0", "{\"ok\":true,\"flags\":\"$000\"}\n", 0},
        {"VERIFIER_SET flags=off flags=0x40", "{\"ok\":true,\"flags\":\"$040\"}\n", 0x40},
        {"VERIFIER_SET flags=1024", "{\"ok\":true,\"flags\":\"$400\"}\n", 0x400},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Call(CmdVerifierSet, sim, c.mpLine), c.mpReply);
        ASSERT_NE(sim.GetVerifier(), nullptr);
        EXPECT_EQ(sim.GetVerifier()->GetFlags(), c.mFlags) << c.mpLine;
    }
    EXPECT_EQ(Call(CmdVerifierStatus, sim, "VERIFIER_STATUS x"), "{\"ok\":true,\"enabled\":true,\"flags\":\"$400\"}\n");
    for (const char* off : {"VERIFIER_SET flags=off", "VERIFIER_SET flags=0"}) {
        // Turned on anew in each round, so that each spelling of off has a verifier to remove.
        ASSERT_TRUE(Reply(Call(CmdVerifierSet, sim, "VERIFIER_SET flags=1")).Ok());
        EXPECT_EQ(Call(CmdVerifierSet, sim, off), "{\"ok\":true}\n");
        EXPECT_EQ(sim.GetVerifier(), nullptr);
    }
}

// ---- screen capture ------------------------------------------------------------------------

struct MemoryFiles {
    // The hook is a plain function without a context argument, so the files are kept in a static
    // map. It outlives the test, which is why the test clears it at the end.
    static std::map<std::string, std::vector<uint8>>& Files() {
        static std::map<std::string, std::vector<uint8>> files;
        return files;
    }
    static bool Write(const char* path, const void* data, size_t size) {
        // An empty path fails as it would on a real disk, and any path containing "fail" simulates
        // a write error.
        if (!*path || strstr(path, "fail"))
            return false;
        Files()[path].assign((const uint8*)data, (const uint8*)data + size);
        return true;
    }
};

TEST(BridgeCaptureVerbs, OptionsAndRefusals) {
    std::unique_ptr<QVHeadlessMachine> m = MakeMachine();
    QVSimulator& sim = m->Sim();
    // Before the first frame is complete.
    ExpectErrors(sim, {
                          {CmdScreenshot, "SCREENSHOT", "SCREENSHOT: no frame available yet"},
                          {CmdRawScreen, "RAWSCREEN path=/x", "RAWSCREEN: no frame available yet"},
                          {CmdRenderFrame, "RENDER_FRAME", "SCREENSHOT: no frame available yet"},
                      });
    ASSERT_TRUE(m->RunFrames(2));
    // Only the write function is replaced; the other hooks keep their defaults. Hooks are global,
    // so the defaults are put back at the end of the test.
    Hooks hooks = DefaultHooks();
    hooks.mpWriteFile = MemoryFiles::Write;
    SetHooks(hooks);
    ExpectErrors(sim, {
                          {CmdScreenshot, "SCREENSHOT inline=false", "SCREENSHOT: must specify path= or inline=true"},
                          {CmdScreenshot, "SCREENSHOT inline=TRUE", "SCREENSHOT: must specify path= or inline=true"},
                          {CmdRawScreen, "RAWSCREEN inline=", "RAWSCREEN: must specify path= or inline=true"},
                          {CmdRawScreen, "RAWSCREEN inline=1 path", "RAWSCREEN: unknown option: path"},
                          {CmdScreenshot, "SCREENSHOT Path=/x", "SCREENSHOT: unknown option: Path=/x"},
                          {CmdScreenshot, "SCREENSHOT path=", "SCREENSHOT: failed to write "},
                          {CmdRawScreen, "RAWSCREEN path=/x/fail", "RAWSCREEN: failed to write /x/fail"},
                          {CmdRenderFrame, "RENDER_FRAME inline=true", "RENDER_FRAME: unknown option: inline=true"},
                      });
    using namespace std::string_literals;
    // The writer takes a C string and would see just "/x", which it would accept. The verb must
    // refuse before calling it, and the empty map below confirms that nothing was written.
    EXPECT_EQ(Call(CmdScreenshot, sim, "SCREENSHOT path=/x\0y"s),
              "{\"ok\":false,\"error\":\"SCREENSHOT: failed to write /x\\u0000y\"}\n");
    EXPECT_TRUE(MemoryFiles::Files().empty());
    for (const char* value : {"1", "on", "yes", "true"}) {
        // Begins with inline=no, so the success also shows that the last inline= counts.
        const Reply reply(Call(CmdScreenshot, sim, std::string("SCREENSHOT inline=no inline=") + value));
        EXPECT_EQ(reply.Text("encoding"), "base64") << value;
    }
    // path= wins over inline=, a later path over an earlier one.
    const Reply file(Call(CmdScreenshot, sim, "SCREENSHOT path=/a.png inline=true path=/b.png"));
    ASSERT_TRUE(file.Ok()) << file.Line();
    EXPECT_EQ(file.Text("path"), "/b.png");
    EXPECT_TRUE(file["data"].IsNull());
    // Exactly one file exists, so the earlier path /a.png was not written as well.
    ASSERT_EQ(MemoryFiles::Files().size(), 1u);
    const std::vector<uint8>& png = MemoryFiles::Files()["/b.png"];
    EXPECT_EQ((size_t)file.Int("bytes"), png.size());
    // The same frame inline, and RENDER_FRAME gives exactly that.
    const std::string inlined = Call(CmdScreenshot, sim, "SCREENSHOT");
    // No frame has run since the file was written, so the inline data must be byte for byte the
    // same PNG.
    EXPECT_EQ(Decode64(Reply(inlined).Text("data")), png);
    EXPECT_EQ(Call(CmdRenderFrame, sim, "RENDER_FRAME"), inlined);
    const Reply raw(Call(CmdRawScreen, sim, "RAWSCREEN path=/r.bin"));
    // Four bytes per pixel without padding, so the size follows from width and height alone.
    EXPECT_EQ((size_t)raw.Int("bytes"), (size_t)(raw.Int("width") * raw.Int("height") * 4));
    SetHooks(DefaultHooks());
    MemoryFiles::Files().clear();
}

// The PNG and the raw pixels are the frame GTIA completed last, converted to XRGB8888.
TEST(BridgeCaptureVerbs, PngAndRawPixelsAreTheFrame) {
    std::unique_ptr<QVHeadlessMachine> m = MakeMachine();
    QVSimulator& sim = m->Sim();
    // Player 0 as a bright stripe over a dark background.
    Store(sim, 0xD000, 0x80);  // HPOSP0
    Store(sim, 0xD00D, 0xFF);  // GRAFP0
    Store(sim, 0xD012, 0x0E);  // COLPM0
    Store(sim, 0xD01A, 0x84);  // COLBK
    ASSERT_TRUE(m->RunFrames(3));
    const Reply raw(Call(CmdRawScreen, sim, "RAWSCREEN"));
    ASSERT_TRUE(raw.Ok()) << raw.Line().substr(0, 200);
    const uint32 width = (uint32)raw.Int("width"), height = (uint32)raw.Int("height");
    EXPECT_EQ(raw.Text("format"), "xrgb8888");
    EXPECT_EQ(raw.Text("endian"), "little");
    EXPECT_EQ(raw.Int("stride"), (sint64)width * 4);
    const std::vector<uint8> bytes = Decode64(raw.Text("data"));
    // Fatal, because the loops below index the bytes by the reported width and height.
    ASSERT_EQ(bytes.size(), (size_t)width * height * 4);

    // The reference is the machine's own last frame, converted here separately to the format the
    // verb claims to return.
    KQPixmap frame;
    ASSERT_TRUE(m->GetLastFrame(frame));
    ASSERT_EQ((uint32)frame.width, width);
    ASSERT_EQ((uint32)frame.height, height);
    KQPixmapBuffer rgb;
    rgb.init(frame.width, frame.height, kKQPixmapFormat_XRGB8888);
    KQPixmapBlt(rgb, frame);
    size_t wrong = 0, colours = 0;
    uint32 first = 0;
    for (uint32 y = 0; y < height; ++y) {
        // Rows are found through the pitch in bytes, since a pixmap row may be longer than its
        // visible pixels. The verb's data is packed, so it is indexed by width.
        const uint32* row = (const uint32*)((const uint8*)rgb.data + (ptrdiff_t)y * rgb.pitch);
        for (uint32 x = 0; x < width; ++x) {
            const uint8* b = &bytes[((size_t)y * width + x) * 4];
            // Rebuilds the pixel from little-endian bytes. The unused top byte is left out here
            // and masked off in the reference.
            const uint32 v = (uint32)b[0] | (uint32)b[1] << 8 | (uint32)b[2] << 16;
            wrong += v != (row[x] & 0xFFFFFF);
            if (!x && !y)
                first = v;
            // Counts pixels that differ from the top left one. A blank picture could match its
            // reference too, so some variation is demanded below.
            colours += v != first;
        }
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_GT(colours, 0u);  // the kernel's display is not one flat colour

    const Reply shot(Call(CmdScreenshot, sim, "SCREENSHOT"));
    EXPECT_EQ(shot.Text("format"), "png");
    EXPECT_EQ(shot.Int("width"), (sint64)width);
    const std::vector<uint8> png = Decode64(shot.Text("data"));
    std::vector<uint32> pixels(width * height);
    // The raw bytes were checked against the frame above, so they can serve as the input for the
    // expected PNG.
    memcpy(pixels.data(), bytes.data(), bytes.size());
    std::vector<uint8> expected;
    EncodePng(pixels.data(), width, height, expected);
    // The same encoder with the same pixels must give identical bytes, so the files are compared
    // without decoding the PNG.
    EXPECT_EQ(png, expected);
}

}  // namespace bridgemachineverbs_test

/*
 * Drives the Online Play boot actions through the deferred-action queue and checks the exact
 * sequence of steps they cause. The recording machine and the fake services write to one log, so a
 * test can prove, for instance, that a session ends before its failure is reported. Each test
 * scripts load results in mLoads, sets the service flags, and passes one action to Run, which
 * returns that action's log alone. Flags keep their value between Run calls, so later cases in a
 * test inherit them.
 */
#include "../uitestsupport.h"

#include <frontend/ui/menus/uinetplayboot.h>

#include <frontend/ui/uideferred.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace uinetplayboot_test {

// Online play's side, recorded into the machine's log so that the order of both shows.
class FakeServices final : public IQVNetplayBootServices {
public:
    explicit FakeServices(RecordingUIMachine& m) : mM(m) {}
    bool mbConfigValid = true;
    bool mbSessionOK = true;
    bool mbGamePresent = true;
    void SubmitHostGameFile(const std::string& game) override { mM.Note("submit(%s)", game.c_str()); }
    // Leaves no log entry, as do the two query methods below that only return a flag, so the
    // expected logs say nothing about those calls.
    void AttachInputEventLogger() override {}
    bool IsJoinBootConfigValid() override { return mbConfigValid; }
    bool BeginJoinerSession() override {
        // Noted before the result is returned, so a refused session still shows "begin" in the
        // log.
        mM.Note("begin");
        return mbSessionOK;
    }
    bool IsHostedGamePresent(const std::string&) override { return mbGamePresent; }
    bool BeginHostSession(const std::string& game) override {
        mM.Note("begin(%s)", game.c_str());
        return mbSessionOK;
    }
    void EndSession() override { mM.Note("end"); }
    void RegisterSessionImage(const std::wstring&) override { mM.Note("register"); }
    void JoinerSnapshotFailed(const std::string& e) override { mM.Note("joinfailed(%s)", e.c_str()); }
    void JoinerSnapshotApplied() override { mM.Note("applied"); }
    void HostBootFailed(const std::string& g, const std::string& e) override { mM.Note("hostfailed(%s,%s)", g.c_str(), e.c_str()); }
    void ShowGameInGamingMode() override { mM.Note("game shown"); }

private:
    RecordingUIMachine& mM;
};

class NetplayBootTest : public ::testing::Test {
protected:
    ScopedUIMachine mMachine;
    // Must stay declared after mMachine: members are built in order, and this one keeps a
    // reference to the machine.
    FakeServices mServices{*mMachine};
    void SetUp() override { QVUISetNetplayBootServices(&mServices); }
    void TearDown() override {
        // The registered pointer is to a fixture member, so it is withdrawn before the fixture is
        // destroyed.
        QVUISetNetplayBootServices(nullptr);
        ClearSettingsValues("MRU List", {"Order", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J"});
    }
    // For the host boot, path carries the game's id and path2 the image. Only a null path2 selects
    // the single-string push; an empty string still travels as a second argument, which the
    // empty-path case relies on.
    std::vector<std::string> Run(QVDeferredActionType type, const char* path, const char* path2 = nullptr) {
        (*mMachine).mLog.clear();
        if (path2)
            QVUIPushDeferred2(type, path, path2);
        else
            QVUIPushDeferred(type, path, 0);
        QVUIPollDeferredActions();
        return (*mMachine).mLog;
    }
    using Log = std::vector<std::string>;
};

TEST_F(NetplayBootTest, JoinerColdBoot) {
    auto& m = *mMachine;
    m.mLoads = {{true}};
    EXPECT_EQ(Run(kQVDeferredAction_NetplayJoinerColdBoot, "/g.atr"),
              (Log{"begin", "unload(7)", "load(/g.atr probe=0 mode=0 basic=0 disk=0)", "register", "coldreset", "pause",
                   "game shown", "applied"}));
    // Another profile version is refused before anything is unloaded.
    mServices.mbConfigValid = false;
    const Log refused = Run(kQVDeferredAction_NetplayJoinerColdBoot, "/g.atr");
    // A single entry means that not even "begin" was logged: the profile check comes before the
    // session starts.
    ASSERT_EQ(refused.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this compares the prefix
    // and leaves the rest of the message free.
    EXPECT_EQ(refused[0].rfind("joinfailed(Host is running a different Online Play profile version.", 0), 0u);
    mServices.mbConfigValid = true;
    // A failed load ends the session.
    m.mLoads = {{false}};
    EXPECT_EQ(Run(kQVDeferredAction_NetplayJoinerColdBoot, "/g.atr"),
              (Log{"begin", "unload(7)", "load(/g.atr probe=0 mode=0 basic=0 disk=0)", "end",
                   "joinfailed(could not load the game file)"}));
    mServices.mbSessionOK = false;
    // No "end" is expected here, since no session was established; the failed load above did have
    // one to end.
    EXPECT_EQ(Run(kQVDeferredAction_NetplayJoinerColdBoot, "/g.atr"),
              (Log{"begin", "joinfailed(could not establish Online Play profile (missing firmware or settings flush failed))"}));
}

TEST_F(NetplayBootTest, HostBootRetriesAndNeverSwitchesHardware) {
    auto& m = *mMachine;
    // A BASIC conflict and an unsupported disk format are retried; the disk-format stop is off.
    RecordingUIMachine::LoadResult basic, disk, ok;
    basic.mbBASICConflict = true;
    disk.mbUnsupportedDiskFormat = true;
    ok.mbSuccess = true;
    // The three results answer three loads in turn. The conflict switches BASIC off, so the second
    // load has basic=0 and probe=0; the disk-format failure then repeats the load with the same
    // arguments.
    m.mLoads = {basic, disk, ok};
    EXPECT_EQ(Run(kQVDeferredAction_NetplayHostBoot, "game1", "/h.xex"),
              (Log{"begin(game1)", "unload(7)", "load(/h.xex probe=1 mode=1 basic=1 disk=0)", "basic(0)",
                   "load(/h.xex probe=0 mode=1 basic=0 disk=0)", "load(/h.xex probe=0 mode=1 basic=0 disk=0)",
                   "register", "coldreset", "pause", "game shown"}));

    // A 5200 game on a computer: refused, the hardware stays.
    RecordingUIMachine::LoadResult needs5200;
    needs5200.mbNeeds5200 = true;
    m.mLoads = {needs5200};
    const Log refused = Run(kQVDeferredAction_NetplayHostBoot, "game1", "/c.car");
    EXPECT_EQ(refused.back().rfind("hostfailed(game1,this game requires 5200 mode", 0), 0u) << refused.back();
    // Next to last, so the session is closed before the host hears of the failure.
    EXPECT_EQ(refused[refused.size() - 2], "end");
    EXPECT_EQ(m.mHardware, kQVHardwareMode_800XL);

    // Five failed loads of a matching mode exhaust the budget.
    RecordingUIMachine::LoadResult computer;
    computer.mbNeedsComputer = true;
    m.mLoads = {computer, computer, computer, computer, computer, computer};
    EXPECT_EQ(Run(kQVDeferredAction_NetplayHostBoot, "game1", "/d.atr").back(),
              "hostfailed(game1,retry budget exhausted)");
    // Other failures name the cartridge mapper or the image.
    RecordingUIMachine::LoadResult cart;
    cart.mLoadedType = kQVImageType_Cartridge;
    // A plain failure comes first, then one that reports a cartridge; two plain failures, as
    // below, give the image message instead.
    m.mLoads = {{false}, cart};
    EXPECT_EQ(Run(kQVDeferredAction_NetplayHostBoot, "game1", "/e.car").back(),
              "hostfailed(game1,cartridge mapper not recognised)");
    m.mLoads = {{false}, {false}};
    EXPECT_EQ(Run(kQVDeferredAction_NetplayHostBoot, "game1", "/e.atr").back(),
              "hostfailed(game1,image could not be loaded)");

    // The only entry is the failure: the boot stops before a session begins, so there is nothing
    // to end or unload.
    EXPECT_EQ(Run(kQVDeferredAction_NetplayHostBoot, "game1", ""), (Log{"hostfailed(game1,internal: empty image path)"}));
    mServices.mbGamePresent = false;
    EXPECT_EQ(Run(kQVDeferredAction_NetplayHostBoot, "game1", "/h.xex"), (Log{"hostfailed(game1,internal: hosted game vanished)"}));
    EXPECT_EQ(Run(kQVDeferredAction_NetplayHostSubmitGame, "game7"), (Log{"submit(game7)"}));
}

}  // namespace uinetplayboot_test

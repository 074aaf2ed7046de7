// The SCSI bus: line combination and monitor calls, selection, command block lengths by group,
// DATA IN / DATA OUT / STATUS / MESSAGE IN by the REQ/ACK handshake against a scripted target,
// target delays in machine cycles, the end of a command, RST in the middle of a transfer, and
// moving targets between IDs.
#include <core/devicesnapshot.h>
#include <devices/drives/chips/scsi.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace scsi_test {

// A target that plays a script of bus services, one per AdvanceCommand.
class ScriptTarget final : public kqrefcounted<IQVSCSIDevice> {
public:
    void* AsInterface(uint32) override { return nullptr; }
    void Attach(QVSCSIBusEmulator* bus) override { mpBus = bus; }
    void Detach() override { mpBus = nullptr; }
    // The block is copied so that a test can compare it after the transfer is over. The script is
    // built anew for each command from its bytes; without mScriptFor it is empty, and the target
    // then leaves the bus as it is.
    void BeginCommand(const uint8* cdb, uint32 length) override {
        mCommands.emplace_back(cdb, cdb + length);
        mStep = 0;
        mScript = mScriptFor ? mScriptFor(mCommands.back()) : std::vector<std::function<void()>>{};
    }
    // mStep moves on before the step runs, so a bus call that leads straight back into
    // AdvanceCommand finds the next step and not the same one. Calls past the end of the script
    // are still counted, which lets a test notice surplus ones.
    void AdvanceCommand() override {
        ++mAdvances;
        if (mStep < mScript.size())
            mScript[mStep++]();
    }
    void AbortCommand() override { ++mAborts; }
    void SetBlockSize(uint32) override {}
    void SetUIRenderer(IQVDeviceIndicatorManager*) override {}

    QVSCSIBusEmulator* mpBus = nullptr;
    std::function<std::vector<std::function<void()>>(const std::vector<uint8>&)> mScriptFor;
    std::vector<std::function<void()>> mScript;
    size_t mStep = 0;
    std::vector<std::vector<uint8>> mCommands;
    int mAdvances = 0;
    int mAborts = 0;
    // The bus writes DATA OUT bytes here after the script step has returned, so the buffer belongs
    // to the target and not to the step.
    uint8 mReceived[16] = {};
};

// Initiator 0: follows REQ with ACK, records the bytes it takes per phase.
struct ScsiBench final : IQVSCSIBusMonitor {
    // The rate is 3579545 / 2, about 1.79 million cycles a second. Delays given in microseconds
    // are turned into cycles with it, so the numbers in the handshake test depend on this line.
    ScsiBench() {
        mScheduler.SetRate(3579545, 2);
        mBus.Init(&mScheduler);
        mBus.SetBusMonitor(this);
    }
    // Tests declare their targets after the bench, so their own references go first. The bus still
    // holds its reference until Shutdown detaches the target and lets it go.
    ~ScsiBench() { mBus.Shutdown(); }

    // The state is stored before the answer is given. Respond changes the lines and so calls this
    // method again from inside, and storing first keeps mStates and mStateTimes in the order in
    // which the changes happened.
    void OnSCSIControlStateChanged(uint32 state) override {
        mStates.push_back(state);
        mStateTimes.push_back(mScheduler.GetTick());
        if (mbAnswerInMonitor)
            Respond();
    }

    // One machine cycle: the scheduler's countdown runs upwards and an event is due when it
    // reaches zero.
    void Tick() {
        if (++mScheduler.mCountdown == 0)
            mScheduler.ProcessNextEvent();
    }

    // The target is addressed by its bit on the data lines, so ID 3 puts out 0x08. BSY has to be
    // sampled while SEL is still held, since releasing SEL lets the target go on to the COMMAND
    // phase. The masks leave the initiator's other lines alone.
    bool Select(uint32 id) {
        mBus.SetControl(0, kQVSCSICtrl_SEL | (1u << id), kQVSCSICtrl_SEL | kQVSCSICtrl_Data);
        const bool answered = (mBus.GetBusState() & kQVSCSICtrl_BSY) != 0;
        mBus.SetControl(0, 0, kQVSCSICtrl_SEL | kQVSCSICtrl_Data);
        return answered;
    }

    // One initiator step on the current state: ACK for a REQ (taking or placing the byte), or
    // ACK released once REQ has gone.
    void Respond() {
        const uint32 s = mBus.GetBusState();
        const bool req = s & kQVSCSICtrl_REQ, ack = s & kQVSCSICtrl_ACK;
        if (req && !ack) {
            const uint32 phase = s & (kQVSCSICtrl_IO | kQVSCSICtrl_CD | kQVSCSICtrl_MSG);
            if (s & kQVSCSICtrl_IO) {
                // The bus state carries the data lines inverted, while SetControl takes them
                // upright: a target sending 0x5A shows 0xA5 here.
                const uint8 b = (uint8)~s;
                if (phase == kQVSCSICtrl_IO)
                    mDataIn.push_back(b);
                else if (phase == (kQVSCSICtrl_IO | kQVSCSICtrl_CD))
                    mStatus.push_back(b);
                else if (phase == (kQVSCSICtrl_IO | kQVSCSICtrl_CD | kQVSCSICtrl_MSG))
                    mMessage.push_back(b);
                mBus.SetControl(0, kQVSCSICtrl_ACK, kQVSCSICtrl_ACK);
            } else {
                const bool cmd = phase == kQVSCSICtrl_CD;
                // Taking a byte advances the index before SetControl below, because that call may
                // re-enter Respond and ask for the next one. Once the supplied bytes run out,
                // zeros are sent, so a transfer longer than expected still completes.
                const uint8 b = cmd ? (mCmdIndex < mCommand.size() ? mCommand[mCmdIndex++] : 0)
                                    : (mOutIndex < mDataOut.size() ? mDataOut[mOutIndex++] : 0);
                // The tick of the ACK is noted before the ACK is given, as a re-entrant answer
                // could already move on to the following byte.
                if (cmd)
                    mCommandTimes.push_back(mScheduler.GetTick());
                mBus.SetControl(0, kQVSCSICtrl_ACK | b, kQVSCSICtrl_ACK | kQVSCSICtrl_Data);
            }
        } else if (!req && ack) {
            // Data and ACK are released together, which returns the initiator's data lines to idle
            // before the next request.
            mBus.SetControl(0, 0, kQVSCSICtrl_ACK | kQVSCSICtrl_Data);
        }
    }

    // Plays the initiator, one step a cycle, until the bus is free or the budget runs out.
    void Drive(const std::vector<uint8>& command, const std::vector<uint8>& dataOut, uint32 budget = 100000) {
        mCommand = command;
        mDataOut = dataOut;
        mCmdIndex = mOutIndex = 0;
        // After selection the first REQ is already up and no further change would report it. In
        // the re-entrant mode this call is what sets the chain of answers going.
        Respond();
        // BSY falls when the target ends the command. The budget stops a target that hangs, and a
        // small one lets a test break off in the middle of a transfer.
        for (uint32 i = 0; i < budget && (mBus.GetBusState() & kQVSCSICtrl_BSY); ++i) {
            if (!mbAnswerInMonitor)
                Respond();
            Tick();
        }
    }

    bool mbAnswerInMonitor = false;
    std::vector<uint8> mCommand, mDataOut;
    size_t mCmdIndex = 0, mOutIndex = 0;
    QVScheduler mScheduler;
    QVSCSIBusEmulator mBus;
    std::vector<uint32> mStates;
    std::vector<uint32> mStateTimes;
    std::vector<uint32> mCommandTimes;
    std::vector<uint8> mDataIn, mStatus, mMessage;
};

// Four reports are expected from seven calls. The lines of the participants are ORed and the data
// inverted: 0x0F with 0x30 gives 0x3F and reads 0xC0. When participant 0 lets go of its data, 0x30
// remains and reads 0xCF.
TEST(SCSIBus, LinesAreOredAndEachChangeIsReportedOnce) {
    ScsiBench b;
    b.mBus.SetControl(0, 0x0F | kQVSCSICtrl_ACK, kQVSCSICtrl_All);
    b.mBus.SetControl(1, 0x30 | kQVSCSICtrl_ACK, kQVSCSICtrl_All);
    b.mBus.SetControl(1, 0x30, 0xFF);  // unchanged
    // Participant 1 still pulls ACK, so the combined state stays the same and nothing is reported.
    b.mBus.SetControl(0, 0, kQVSCSICtrl_ACK);                                    // ACK still from 1
    b.mBus.SetControl(1, kQVSCSICtrl_MSG, kQVSCSICtrl_MSG | kQVSCSICtrl_ACK);
    b.mBus.SetControl(0, 0, 0xFF);
    b.mBus.SetControl(9, kQVSCSICtrl_RST, kQVSCSICtrl_RST);  // no such participant
    const std::vector<uint32> expected = {
        kQVSCSICtrl_ACK | 0xF0,
        kQVSCSICtrl_ACK | 0xC0,
        kQVSCSICtrl_MSG | 0xC0,
        kQVSCSICtrl_MSG | 0xCF,
    };
    EXPECT_EQ(b.mStates, expected);
}

TEST(SCSIBus, SelectionByIdBitAnswersWithBusy) {
    ScsiBench b;
    kqrefptr<ScriptTarget> t(new ScriptTarget);
    b.mBus.AttachDevice(3, t.get());
    EXPECT_EQ(t->mpBus, &b.mBus);

    EXPECT_FALSE(b.Select(2));
    EXPECT_TRUE(b.Select(3));
    // SEL dropped: COMMAND phase with REQ.
    EXPECT_EQ(b.mBus.GetBusState() & 0xFF00, kQVSCSICtrl_BSY | kQVSCSICtrl_CD | kQVSCSICtrl_REQ);

    // SEL while another holds BSY selects nobody.
    b.mBus.SetControl(0, kQVSCSICtrl_RST, kQVSCSICtrl_RST);
    // The reset ended the command begun by the selection above. It accounts for the single abort
    // checked at the end; the blocked selection adds none.
    b.mBus.SetControl(0, 0, kQVSCSICtrl_RST);
    b.mBus.SetControl(1, kQVSCSICtrl_BSY, kQVSCSICtrl_BSY);
    b.mBus.SetControl(0, kQVSCSICtrl_SEL | 0x08, kQVSCSICtrl_SEL | kQVSCSICtrl_Data);
    b.mBus.SetControl(0, 0, kQVSCSICtrl_SEL | kQVSCSICtrl_Data);
    b.mBus.SetControl(1, 0, kQVSCSICtrl_BSY);
    // 0xFF is the free bus: no control line set and the inverted data lines at idle.
    EXPECT_EQ(b.mBus.GetBusState(), 0xFFu);
    EXPECT_EQ(t->mAborts, 1);
}

// The top three bits of the opcode are the group. 0x28 is in group 1 and takes 10 bytes, 0xA8 in
// group 5 takes 12, and 0x7F in group 3 falls back to 6.
TEST(SCSIBus, CommandBlockLengthFollowsTheGroup) {
    const struct {
        uint8 opcode;
        uint32 length;
    } cases[] = {{0x08, 6}, {0x1A, 6}, {0x28, 10}, {0x3F, 10}, {0x55, 10}, {0xA8, 12}, {0x7F, 6}, {0xC0, 6}};
    for (const auto& c : cases) {
        ScsiBench b;
        kqrefptr<ScriptTarget> t(new ScriptTarget);
        t->mScriptFor = [&t](const std::vector<uint8>&) -> std::vector<std::function<void()>> {
            // The bytes are static because the bus reads them after the script step has returned.
            // One Status transfer of two bytes covers both the STATUS and the MESSAGE IN phase.
            static const uint8 kGood[2] = {0, 0};
            return {[&t] { t->mpBus->CommandSendData(QVSCSITransferMode::Status, kGood, 2); },
                    [&t] { t->mpBus->CommandEnd(); }};
        };
        b.mBus.AttachDevice(0, t.get());
        ASSERT_TRUE(b.Select(0));
        // Sixteen bytes are on offer, more than the longest block, so it is the target side that
        // decides how many are taken. The values 0x11, 0x12 and so on show a skipped or repeated
        // position.
        std::vector<uint8> cdb(16);
        for (uint32 i = 0; i < 16; ++i)
            cdb[i] = (uint8)(i == 0 ? c.opcode : 0x10 + i);
        b.Drive(cdb, {});
        ASSERT_EQ(t->mCommands.size(), 1u) << std::hex << (int)c.opcode;
        EXPECT_EQ(t->mCommands[0], std::vector<uint8>(cdb.begin(), cdb.begin() + c.length));
        EXPECT_EQ(b.mStatus, std::vector<uint8>{0});
        EXPECT_EQ(b.mMessage, std::vector<uint8>{0});
        EXPECT_EQ(b.mBus.GetBusState(), 0xFFu);
    }
}

class SCSIBusHandshake : public ::testing::TestWithParam<bool> {};

// The host answers either a cycle later or from inside the monitor call (re-entrant).
TEST_P(SCSIBusHandshake, ReadWithDelayThenWriteThroughTheHandshake) {
    ScsiBench b;
    const bool reentrant = GetParam();
    kqrefptr<ScriptTarget> t(new ScriptTarget);
    static const uint8 kData[5] = {0x00, 0xFF, 0x5A, 0x81, 0x7E};
    static const uint8 kGood[2] = {0x00, 0x00};
    static const uint8 kError[2] = {0x02, 0x00};
    t->mScriptFor = [&t](const std::vector<uint8>& cdb) -> std::vector<std::function<void()>> {
        ScriptTarget& x = *t;
        if (cdb[0] == 0x08)
            return {[&x] { x.mpBus->CommandDelay(100.0f); },
                    [&x] { x.mpBus->CommandSendData(QVSCSITransferMode::DataIn, kData, 5); },
                    [&x] { x.mpBus->CommandSendData(QVSCSITransferMode::Status, kGood, 2); },
                    [&x] { x.mpBus->CommandEnd(); }};
        return {[&x] { x.mpBus->CommandReceiveData(QVSCSITransferMode::DataOut, x.mReceived, 3); },
                [&x] { x.mpBus->CommandSendData(QVSCSITransferMode::Status, kError, 2); },
                [&x] { x.mpBus->CommandEnd(); }};
    };
    b.mBus.AttachDevice(6, t.get());

    ASSERT_TRUE(b.Select(6));
    const size_t firstState = b.mStates.size();
    // Answering from the monitor starts after the selection. Otherwise the REQ that follows the
    // release of SEL would be answered inside Select, before Drive has put the command in place.
    b.mbAnswerInMonitor = reentrant;
    b.Drive({0x08, 0x00, 0x00, 0x05, 0x01, 0x00}, {});
    EXPECT_EQ(b.mDataIn, std::vector<uint8>(kData, kData + 5));
    EXPECT_EQ(b.mStatus, std::vector<uint8>{0x00});
    EXPECT_EQ(b.mMessage, std::vector<uint8>{0x00});
    // One advance for each step of the read script: delay, data, status and end.
    EXPECT_EQ(t->mAdvances, 4);

    // The first DATA IN request comes 100 µs (179 cycles) after the last command byte's ACK.
    uint32 firstDataReq = 0;
    for (size_t i = firstState; i < b.mStates.size(); ++i) {
        // CD is part of the mask so that a STATUS request, which has REQ and IO set too, is not
        // taken for data.
        if ((b.mStates[i] & (kQVSCSICtrl_REQ | kQVSCSICtrl_IO | kQVSCSICtrl_CD)) ==
            (kQVSCSICtrl_REQ | kQVSCSICtrl_IO)) {
            firstDataReq = b.mStateTimes[i];
            break;
        }
    }
    ASSERT_EQ(b.mCommandTimes.size(), 6u);
    const uint32 delay = firstDataReq - b.mCommandTimes.back();
    // 100 µs at 1.7897725 MHz are 178.98 cycles, rounded to 179. The re-entrant host adds nothing
    // to that, the stepping host up to two cycles.
    EXPECT_GE(delay, 179u);
    EXPECT_LE(delay, reentrant ? 179u : 181u);  // plus the handshake's own cycles

    // Each reported state differs from the one before.
    for (size_t i = 1; i < b.mStates.size(); ++i)
        EXPECT_NE(b.mStates[i], b.mStates[i - 1]);
    EXPECT_EQ(b.mBus.GetBusState(), 0xFFu);

    // The bench collects over several commands, so the results of the read are dropped before the
    // write is checked.
    b.mStatus.clear();
    b.mMessage.clear();
    // Turned off again for the selection, for the same reason as before the read.
    b.mbAnswerInMonitor = false;
    ASSERT_TRUE(b.Select(6));
    b.mbAnswerInMonitor = reentrant;
    b.Drive({0x0A, 0x00, 0x00, 0x01, 0x01, 0x00}, {0xC3, 0x3C, 0x00});
    EXPECT_EQ(t->mReceived[0], 0xC3);
    EXPECT_EQ(t->mReceived[1], 0x3C);
    EXPECT_EQ(t->mReceived[2], 0x00);
    EXPECT_EQ(b.mStatus, std::vector<uint8>{0x02});
    EXPECT_EQ(b.mMessage, std::vector<uint8>{0x00});
    EXPECT_EQ(b.mBus.GetBusState(), 0xFFu);
}

INSTANTIATE_TEST_SUITE_P(HostTiming, SCSIBusHandshake, ::testing::Values(false, true));

TEST(SCSIBus, ResetInTheMiddleOfATransferAbortsAndFreesTheBus) {
    ScsiBench b;
    kqrefptr<ScriptTarget> t(new ScriptTarget);
    static uint8 kBlock[512];
    t->mScriptFor = [&t](const std::vector<uint8>&) -> std::vector<std::function<void()>> {
        ScriptTarget& x = *t;
        return {[&x] { x.mpBus->CommandSendData(QVSCSITransferMode::DataIn, kBlock, 512); },
                [&x] { x.mpBus->CommandDelay(1000.0f); }};
    };
    b.mBus.AttachDevice(1, t.get());
    ASSERT_TRUE(b.Select(1));
    // 200 cycles are far too few for 512 bytes at one handshake each, so the command stops
    // partway. The two asserts below make sure of it.
    b.Drive({0x08, 0, 0, 0, 1, 0}, {}, 200);
    ASSERT_GT(b.mDataIn.size(), 0u);
    ASSERT_LT(b.mDataIn.size(), 512u);

    b.mBus.SetControl(0, kQVSCSICtrl_RST, kQVSCSICtrl_RST | kQVSCSICtrl_ACK);
    EXPECT_EQ(t->mAborts, 1);
    EXPECT_EQ(b.mBus.GetBusState(), (uint32)(kQVSCSICtrl_RST | 0xFF));
    QVSnapshotStatus st;
    b.mBus.GetSnapshotStatus(st);
    // The snapshot counts as inaccurate while a target is selected, as the end of this test shows.
    // The reset must therefore have let the target go.
    EXPECT_FALSE(st.mbInaccurate);
    b.mBus.SetControl(0, 0, kQVSCSICtrl_RST);
    EXPECT_EQ(b.mBus.GetBusState(), 0xFFu);

    // No selection while RST is held; afterwards the target answers again.
    b.mBus.SetControl(0, kQVSCSICtrl_RST, kQVSCSICtrl_RST);
    EXPECT_FALSE(b.Select(1));
    b.mBus.SetControl(0, 0, kQVSCSICtrl_RST);
    const int advances = t->mAdvances;
    // 5000 cycles are longer than the script's next step, a delay of 1000 µs or about 1790 cycles.
    // An event left over from the aborted transfer would show up as another advance.
    for (int i = 0; i < 5000; ++i)
        b.Tick();
    EXPECT_EQ(t->mAdvances, advances);
    ASSERT_TRUE(b.Select(1));
    b.mBus.GetSnapshotStatus(st);
    EXPECT_TRUE(st.mbInaccurate);
}

TEST(SCSIBus, SwapDetachAndShutdown) {
    ScsiBench b;
    kqrefptr<ScriptTarget> t2(new ScriptTarget), t5(new ScriptTarget);
    b.mBus.AttachDevice(2, t2.get());
    b.mBus.AttachDevice(5, t5.get());
    // After the swap t2 answers to ID 5 and t5 to ID 2, which is why the selection below uses 5.
    b.mBus.SwapDevices(2, 5);
    EXPECT_EQ(b.mBus.GetDevice(5), t2.get());
    EXPECT_EQ(b.mBus.GetDevice(2), t5.get());

    ASSERT_TRUE(b.Select(5));
    b.mBus.DetachDevice(t2.get());  // the selected target: aborted, bus free
    EXPECT_EQ(t2->mAborts, 1);
    EXPECT_EQ(t2->mpBus, nullptr);
    EXPECT_EQ(b.mBus.GetBusState(), 0xFFu);
    EXPECT_FALSE(b.Select(5));

    b.mBus.Shutdown();
    EXPECT_EQ(t5->mpBus, nullptr);
    EXPECT_EQ(b.mBus.GetDevice(2), nullptr);
    // AddRef returns the new count, so 2 means that the bus has dropped its reference. The Release
    // that follows takes back the extra one.
    EXPECT_EQ(t5->AddRef(), 2);  // only the test's reference and this one are left
    t5->Release();
}

TEST(SCSIBus, LoadStateRestoresTheHostLinesAndFreesTheTargetSide) {
    ScsiBench a;
    kqrefptr<ScriptTarget> t(new ScriptTarget);
    a.mBus.AttachDevice(4, t.get());
    // A participant other than the initiator and the target holds lines, so the test can tell
    // restored host lines from those of the selected target.
    a.mBus.SetControl(2, 0x81 | kQVSCSICtrl_MSG, kQVSCSICtrl_All);
    ASSERT_TRUE(a.Select(4));
    const kqrefptr<QVSaveStateSCSIBus> saved = a.mBus.SaveState();
    EXPECT_EQ(saved->mParticipantLines[2], 0x81u | kQVSCSICtrl_MSG);

    a.mStates.clear();
    QVSnapshotContext context;
    a.mBus.LoadState(saved.get(), context);
    EXPECT_EQ(t->mAborts, 1);
    // Loading reports one change, straight to the final state: MSG and the inverse of 0x81, which
    // is 0x7E. BSY, CD and REQ of the target are gone, as its command was aborted and not resumed.
    EXPECT_EQ(a.mStates, std::vector<uint32>{(uint32)kQVSCSICtrl_MSG | 0x7E});

    // A null state releases the host lines as well and leaves a free bus.
    a.mBus.LoadState(nullptr, context);
    EXPECT_EQ(a.mBus.GetBusState(), 0xFFu);
    const kqrefptr<QVSaveStateMemoryBuffer> wrong(new QVSaveStateMemoryBuffer);
    EXPECT_THROW(a.mBus.LoadState(wrong.get(), context), QVSerializationCastException);
}

}  // namespace scsi_test

// Save states of the bus: the partial command frame and a device's active command, through the
// save-state document and back, with the checks that refuse inconsistent records.
#include "support/savestatedoc.h"
#include "support/siobench.h"

#include <base/stream.h>
#include <core/savestatepackage.h>
#include <sio/siosavestate.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace siosavestate_test {

using Kind = SIOBenchEvent::Kind;

kqrefptr<IQVObjectState> SIOSaveCommand(IQVDeviceSIOInterface& sio) {
    IQVObjectState* p = nullptr;
    sio.SaveActiveCommandState(&p);
    kqrefptr<IQVObjectState> r(p);
    if (p)
        p->Release();
    return r;
}

kqrefptr<IQVObjectState> SIOSaveBus(QVSIOManager& bus) {
    IQVObjectState* p = nullptr;
    bus.SaveState(&p);
    kqrefptr<IQVObjectState> r(p);
    if (p)
        p->Release();
    return r;
}

std::vector<uint8> SIOSaveBytes(const kqfastvector<uint8>& v) { return std::vector<uint8>(v.begin(), v.end()); }

std::vector<uint8> SIOSaveSector() {
    std::vector<uint8> v(128);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = (uint8)(i * 3 + 1);
    return v;
}
// The frame record exists only while the line is held or 1-4 bytes are collected; loaded, the
// frame goes on where it stopped. While a state loads, POKEY's line changes leave the frame.
TEST(SIOSaveState, PartialFrame) {
    SIOBench bench;
    EXPECT_FALSE(SIOSaveBus(bench.mBus));
    bench.Play({{1000, Kind::kAssert}, {1930, Kind::kByte, 0x31}, {2860, Kind::kByte, 0x52}, {3790, Kind::kByte, 1}});
    kqrefptr<IQVObjectState> saved = SIOSaveBus(bench.mBus);
    ASSERT_TRUE(saved);
    const std::string doc = QVTestSaveDocument(*saved);

    SIOBench other;
    SIOBenchDevice dev(other.mBus, [](SIOBenchDevice&, const QVDeviceSIOCommand&) { return QVSIOCommandReply::Accepted; });
    other.mBus.PreLoadState();
    other.mBus.PokeyBeginCommand();  // POKEY's own state restoring the line
    other.mBus.LoadState(QVTestReadDocument<IQVObjectState>(doc).get());
    other.mBus.PokeyEndCommand();
    other.mBus.PokeyBeginCommand();
    other.mBus.PostLoadState();
    EXPECT_EQ(QVTestSaveDocument(*SIOSaveBus(other.mBus)), doc) << "save, load, save: the same document";
    other.Play({{4720, Kind::kByte, 0}, {5650, Kind::kByte, QVComputeSIOChecksum((const uint8[]){0x31, 0x52, 1, 0}, 4)},
                {5950, Kind::kRelease}});
    ASSERT_EQ(dev.mCommands.size(), 1u);
    EXPECT_EQ(dev.mCommands[0].mCommand, 0x52);
    EXPECT_EQ(dev.mCommands[0].mCyclesPerBit, 93u);

    // Between frames nothing is stored; loading null leaves the emptied frame.
    other.mBus.PreLoadState();
    other.mBus.LoadState(nullptr);
    other.mBus.PostLoadState();
    EXPECT_FALSE(SIOSaveBus(other.mBus));

    // More than five bytes is refused; a record of another type too.
    EXPECT_THROW(QVTestReadDocument<IQVObjectState>(QVTestReplaceText(doc, "\"command_buffer_index\": 3", "\"command_buffer_index\": 6")),
                 QVInvalidSaveStateException);
    kqrefptr<QVSaveStateSioCommandStep> wrong(new QVSaveStateSioCommandStep);
    EXPECT_THROW(other.mBus.LoadState(wrong.get()), QVSerializationCastException);
}

// A 129-byte sector frame saved after 40 bytes: all 129 bytes in the running step, index 40,
// the cycles to byte 41; loaded on another bus, byte 41 goes out exactly that much later and
// the rest at the byte rate; saving right after loading gives the same document.
TEST(SIOSaveState, SendInProgress) {
    const std::vector<uint8> sector = SIOSaveSector();
    auto drive = [&](SIOBenchDevice& d, const QVDeviceSIOCommand&) {
        d.Sio().BeginCommand();
        d.Sio().SendData(sector.data(), 128, true);
        d.Sio().InsertFence(4);
        d.Sio().SendComplete(true);
        d.Sio().EndCommand();
        return QVSIOCommandReply::Accepted;
    };
    SIOBench bench;
    SIOBenchDevice dev(bench.mBus, drive);
    bench.Play(SIOBench::Frame(1000, 0x31, 0x52, 1, 0));
    // Byte k (from 0) goes out at 5950 + 932 k; stop 300 cycles after byte 39.
    bench.RunTo(5950 + 932 * 39 + 300);
    ASSERT_EQ(bench.Received().size(), 40u);
    kqrefptr<IQVObjectState> saved = SIOSaveCommand(dev.Sio());
    ASSERT_TRUE(saved);
    const auto* rec = static_cast<const QVSaveStateSioActiveCommand*>(saved.get());
    ASSERT_TRUE(rec->mpCurrentStep);
    EXPECT_EQ(rec->mpCurrentStep->mStepType, QVSIOManager::kStepSendAuto);
    EXPECT_EQ(rec->mpCurrentStep->mArg1, 129u);
    EXPECT_EQ(rec->mpCurrentStep->mTransferData.size(), 129u);
    EXPECT_EQ(rec->mTransferIndex, 40u);
    EXPECT_EQ(rec->mStepDelay, 632u);
    ASSERT_EQ(rec->mSteps.size(), 4u);
    EXPECT_EQ(rec->mSteps[0]->mStepType, QVSIOManager::kStepFence);
    EXPECT_EQ(SIOSaveBytes(rec->mSteps[2]->mTransferData), std::vector<uint8>{0x43});
    const std::string doc = QVTestSaveDocument(*saved);

    SIOBench other;
    other.Run(12345);
    SIOBenchDevice copy(other.mBus, drive);
    copy.Sio().LoadActiveCommandState(QVTestReadDocument<IQVObjectState>(doc).get());
    EXPECT_EQ(QVTestSaveDocument(*SIOSaveCommand(copy.Sio())), doc);
    const uint64 loadedAt = other.Now();
    other.Run(200000);
    const std::vector<SIOBenchByte> got = other.Received();
    ASSERT_EQ(got.size(), 89u + 1);
    std::vector<uint8> full(sector);
    full.push_back(QVComputeSIOChecksum(sector.data(), 128));
    for (size_t i = 0; i < 89; ++i)
        ASSERT_EQ(got[i], (SIOBenchByte{loadedAt + 632 + 932 * i, full[40 + i]})) << i;
    EXPECT_EQ(got[89], (SIOBenchByte{loadedAt + 632 + 932 * 89 + 450, 0x43}));
    EXPECT_EQ(copy.mFences, std::vector<uint32>{4});
    EXPECT_EQ(copy.mAborts, 0);
}

// A write saved while its data frame arrives, with the delay and the automatic ACK queued
// behind the receive: after loading, the rest of the frame completes and 'A' follows.
TEST(SIOSaveState, ReceiveInProgressKeepsItsQueuedAck) {
    auto drive = [](SIOBenchDevice& d, const QVDeviceSIOCommand&) {
        d.Sio().BeginCommand();
        d.Sio().SendACK();
        d.Sio().SetTransferRate(40, 400);
        d.Sio().SetTransferRate(93, 932);
        d.Sio().ReceiveData(2, 4, true);
        return QVSIOCommandReply::Accepted;
    };
    SIOBench bench;
    SIOBenchDevice dev(bench.mBus, drive);
    bench.Play(SIOBench::Frame(1000, 0x31, 0x57, 1, 0));
    const uint8 data[5] = {9, 8, 7, 6, QVComputeSIOChecksum((const uint8[]){9, 8, 7, 6}, 4)};
    bench.RunTo(8000);
    bench.Byte(data[0]);
    bench.Byte(data[1]);
    kqrefptr<IQVObjectState> saved = SIOSaveCommand(dev.Sio());
    const auto* rec = static_cast<const QVSaveStateSioActiveCommand*>(saved.get());
    ASSERT_TRUE(rec->mpCurrentStep);
    EXPECT_EQ(rec->mpCurrentStep->mStepType, QVSIOManager::kStepReceiveAuto);
    EXPECT_EQ(SIOSaveBytes(rec->mpCurrentStep->mTransferData), (std::vector<uint8>{9, 8}));
    ASSERT_EQ(rec->mSteps.size(), 2u);
    EXPECT_EQ(rec->mSteps[0]->mStepType, QVSIOManager::kStepDelay);
    EXPECT_EQ(SIOSaveBytes(rec->mSteps[1]->mTransferData), std::vector<uint8>{0x41}) << "the queued ACK's byte behind the receive";
    const std::string doc = QVTestSaveDocument(*saved);

    SIOBench other;
    SIOBenchDevice copy(other.mBus, drive);
    copy.Sio().LoadActiveCommandState(QVTestReadDocument<IQVObjectState>(doc).get());
    other.RunTo(3000);
    other.Byte(data[2]);
    other.Byte(data[3]);
    other.Byte(data[4]);
    ASSERT_EQ(copy.mReceived.size(), 1u);
    EXPECT_EQ(copy.mReceived[0].mData, (std::vector<uint8>{9, 8, 7, 6}));
    EXPECT_TRUE(copy.mReceived[0].mbChecksumOK);
    other.Run(3000);
    EXPECT_EQ(other.Received(), (std::vector<SIOBenchByte>{{3000 + 1530, 0x41}}));
}

// Rate steps keep cycles per byte in arg1 and cycles per bit in arg2, and load back in order.
TEST(SIOSaveState, RateStepArguments) {
    SIOBench bench;
    SIOBenchDevice dev(bench.mBus, nullptr);
    dev.Sio().BeginCommand();
    dev.Sio().SendData("\1", 1, false);
    dev.Sio().SetTransferRate(40, 400);
    kqrefptr<IQVObjectState> saved = SIOSaveCommand(dev.Sio());
    const auto* rec = static_cast<const QVSaveStateSioActiveCommand*>(saved.get());
    ASSERT_EQ(rec->mSteps.size(), 1u);
    EXPECT_EQ(rec->mSteps[0]->mArg1, 400u);
    EXPECT_EQ(rec->mSteps[0]->mArg2, 40u);

    SIOBench other;
    SIOBenchDevice copy(other.mBus, nullptr);
    copy.Sio().LoadActiveCommandState(QVTestReadDocument<IQVObjectState>(QVTestSaveDocument(*saved)).get());
    copy.Sio().SendData("\2\3", 2, false);
    other.Run(3000);
    // The loaded send has no bytes left; at its end the rate step runs, and the new bytes go
    // 400 cycles apart at 40 cycles per bit.
    const std::vector<SIOBenchByte> got = other.Received();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].mCycle - got[0].mCycle, 400u);
    EXPECT_EQ(other.mPokey.mCalls[0].mText, "receive 2 40 sim");
}

// Between commands nothing is stored, and loading nothing leaves the interface idle.
TEST(SIOSaveState, IdleInterface) {
    SIOBench bench;
    SIOBenchDevice dev(bench.mBus, nullptr);
    EXPECT_FALSE(SIOSaveCommand(dev.Sio()));
    dev.Sio().LoadActiveCommandState(nullptr);
    dev.Sio().SendData("\1", 1, false);
    bench.Run(2000);
    EXPECT_TRUE(bench.Received().empty());
    kqrefptr<QVSaveStateSioManager> wrong(new QVSaveStateSioManager);
    EXPECT_THROW(dev.Sio().LoadActiveCommandState(wrong.get()), QVSerializationCastException);
}

// Records the loader refuses, read from the document or applied.
TEST(SIOSaveState, InvalidRecords) {
    SIOBench bench;
    SIOBenchDevice dev(bench.mBus, nullptr);
    dev.Sio().BeginCommand();
    dev.Sio().Delay(10);
    dev.Sio().SendData("\1\2", 2, false);
    dev.Sio().SetTransferRate(40, 400);
    const std::string doc = QVTestSaveDocument(*SIOSaveCommand(dev.Sio()));

    SIOBench other;
    SIOBenchDevice copy(other.mBus, nullptr);
    const auto load = [&](const std::string& text) {
        copy.Sio().LoadActiveCommandState(QVTestReadDocument<IQVObjectState>(text).get());
    };
    EXPECT_NO_THROW(load(doc));
    struct Row {
        const char* name;
        const char* from;
        const char* to;
    };
    const Row rows[] = {
        {"send data shorter than its count", "\"arg1\": 2", "\"arg1\": 3"},
        {"rate step with 0", "\"arg1\": 400", "\"arg1\": 0"},
        {"cycles per byte below 8 bits", "\"transfer_cycles_per_byte\": 932", "\"transfer_cycles_per_byte\": 500"},
        {"cycles per bit too large", "\"transfer_cycles_per_bit\": 93", "\"transfer_cycles_per_bit\": 100001"},
        {"index past the end", "\"transfer_index\": 0", "\"transfer_index\": 1"},
        {"index past the buffer", "\"transfer_index\": 0", "\"transfer_index\": 65537"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_THROW(load(QVTestReplaceText(doc, row.from, row.to)), QVInvalidSaveStateException);
    }
    // "transfer_cycles_per_bit" 100 with 500 per byte is refused too (500 < 800).
    EXPECT_THROW(load(QVTestReplaceText(QVTestReplaceText(doc, "\"transfer_cycles_per_bit\": 93", "\"transfer_cycles_per_bit\": 100"),
                                     "\"transfer_cycles_per_byte\": 932", "\"transfer_cycles_per_byte\": 500")),
                 QVInvalidSaveStateException);

    // An unknown step name loads as "none".
    kqrefptr<QVSaveStateSioActiveCommand> named =
        QVTestReadDocument<QVSaveStateSioActiveCommand>(QVTestReplaceText(doc, "\"step_type\": \"delay\"", "\"step_type\": \"warp\""));
    ASSERT_TRUE(named && named->mpCurrentStep);
    EXPECT_EQ(named->mpCurrentStep->mStepType, QVSIOManager::kStepNone);

    // Receives reserve their whole count: more than 64 KiB in all is refused.
    kqrefptr<QVSaveStateSioActiveCommand> big(new QVSaveStateSioActiveCommand);
    for (uint32 count : {40000u, 30000u}) {
        kqrefptr<QVSaveStateSioCommandStep> step(new QVSaveStateSioCommandStep);
        step->mStepType = QVSIOManager::kStepReceive;
        step->mArg1 = count;
        big->mSteps.push_back(step);
    }
    EXPECT_THROW(copy.Sio().LoadActiveCommandState(big.get()), QVInvalidSaveStateException);
    big->mSteps[0]->mArg1 = 0xFFFFFFFFu;
    EXPECT_THROW(copy.Sio().LoadActiveCommandState(big.get()), QVInvalidSaveStateException);
    big->mSteps[0]->mArg1 = 30000;
    EXPECT_NO_THROW(copy.Sio().LoadActiveCommandState(big.get()));
}

// A send or a delay saved when its event was due at that very cycle goes on at once after
// loading, instead of waiting for an event that was never set.
TEST(SIOSaveState, StepDueAtTheSaveRunsAtOnce) {
    for (QVSIOManager::StepType type : {QVSIOManager::kStepSend, QVSIOManager::kStepDelay}) {
        SCOPED_TRACE(type);
        kqrefptr<QVSaveStateSioActiveCommand> rec(new QVSaveStateSioActiveCommand);
        rec->mpCurrentStep = new QVSaveStateSioCommandStep;
        rec->mpCurrentStep->mStepType = type;
        rec->mpCurrentStep->mArg1 = type == QVSIOManager::kStepSend ? 2 : 100;
        if (type == QVSIOManager::kStepSend) {
            rec->mpCurrentStep->mTransferData.assign((const uint8*)"\x11\x22", 2);
        } else {
            kqrefptr<QVSaveStateSioCommandStep> send(new QVSaveStateSioCommandStep);
            send->mStepType = QVSIOManager::kStepSend;
            send->mArg1 = 1;
            send->mTransferData.assign((const uint8*)"\x33", 1);
            rec->mSteps.push_back(send);
        }
        rec->mTransferIndex = type == QVSIOManager::kStepSend ? 1 : 0;
        rec->mStepDelay = 0;

        SIOBench bench;
        SIOBenchDevice dev(bench.mBus, nullptr);
        dev.Sio().LoadActiveCommandState(rec.get());
        bench.Run(5);
        ASSERT_EQ(bench.Received().size(), 1u);
        EXPECT_LE(bench.Received()[0].mCycle, 1u);
        EXPECT_EQ(bench.Received()[0].mValue, type == QVSIOManager::kStepSend ? 0x22 : 0x33);
    }
}

}  // namespace siosavestate_test

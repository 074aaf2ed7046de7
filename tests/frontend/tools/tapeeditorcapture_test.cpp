// The tape editor's capture of the deck's decoded bytes against tapecapture_model.py, and C:
// file extraction over tapes of standard records.
#include "taperecord.h"

#include <frontend/tools/tapeeditorcapture.h>
#include <base/exception.h>
#include <media/cassetteimage.h>
#include <sio/cassette/cassette.h>
#include <machine/headlessmachine.h>
#include <machine/simulator.h>
#include <cpu/cpu.h>
#include <sio/siomanager.h>
#include <support/cassettefactory.h>
#include <support/osmachine.h>
#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>


namespace tapeeditorcapture_test {

std::vector<uint8> MakeRecord(uint8 control, uint8 seed, uint8 partialLength = 0) {
    return TapeTestRecord(control, seed, 11, partialLength);
}

struct CaptureEvent {
    bool mbDump;
    uint32 mStart, mEnd;
    uint8 mValue;
    bool mbFraming;
    uint32 mHalfBit;
};

// Bytes as the deck delivers them: one every 533 samples, each 530 long.
struct CaptureScript {
    void Bytes(const std::vector<uint8>& bytes, uint32 halfBit = 1491, int framingAt = -1) {
        for (size_t i = 0; i < bytes.size(); ++i) {
            mEvents.push_back({false, mPos, mPos + 530, bytes[i], (int)i == framingAt, halfBit});
            mPos += 533;
        }
        mPos -= 3;
    }
    void Gap(uint32 samples) { mPos += samples; }
    void Dump() { mEvents.push_back({true, 0, 0, 0, false, 0}); }

    uint32 mPos = 1000;
    std::vector<CaptureEvent> mEvents;
};

std::string DumpCapture(const TapeDecodedBlocks& r) {
    std::ostringstream s;
    char line[256];
    snprintf(line, sizeof line, "range %u %u\n", r.mSampleStart, r.mSampleEnd);
    s << line;
    for (const TapeDecodedBlock& b : r.mBlocks) {
        snprintf(line, sizeof line, "block %u %u %u %.3f %u %u %u %d %u %u\n", b.mSampleStart, b.mSampleEnd,
                 b.mSampleValidatedEnd, (double)b.mBaudRate, b.mStartByte, b.mByteCount, b.mChecksumPos, b.mbValid ? 1 : 0,
                 b.mSuspiciousBit, b.mSuspiciousBitValue);
        s << line;
    }
    for (const TapeDecodedByte& y : r.mBytes) {
        s << "rec " << y.mStartSample;
        for (uint16 o : y.mBitSampleOffsets)
            s << ' ' << o;
        s << ' ' << (unsigned)y.mData << ' ' << (unsigned)y.mFlags << '\n';
    }
    return s.str();
}

TEST(TapeCapture, BlocksOfTheDecodedBytesMatchTheModel) {
    CaptureScript sc;
    // A byte without a rate is no byte.
    sc.mEvents.push_back({false, 200, 700, 0x55, false, 0});
    const std::vector<uint8> a = MakeRecord(0xFC, 3);
    sc.Bytes(a);
    // One sync byte missed: the checksum is byte 130. A gap of exactly 1,599 samples opens it.
    sc.Gap(1599);
    std::vector<uint8> b = MakeRecord(0xFA, 40, 17);
    b.erase(b.begin());
    sc.Bytes(b);
    // 1,598 samples later: still the same block.
    sc.Gap(1598);
    sc.Bytes({0x12, 0x34});
    // Both missed, at another rate: byte 129.
    sc.Gap(4000);
    std::vector<uint8> c = MakeRecord(0xFE, 9);
    c.erase(c.begin(), c.begin() + 2);
    sc.Bytes(c, 1300);
    // A flipped data bit: no valid checksum, the suspicious bit instead.
    sc.Gap(2000);
    std::vector<uint8> d = MakeRecord(0xFC, 77);
    d[40] ^= 0x08;
    sc.Bytes(d);
    // A stop bit read as 0: the checksum matches but the block is not valid.
    sc.Gap(2000);
    sc.Bytes(MakeRecord(0xFC, 120), 1491, 20);
    // One sync byte missed and a flipped bit: the suspicious bit, and the checksum byte's own
    // index, 130, not 131.
    sc.Gap(2000);
    std::vector<uint8> e = MakeRecord(0xFC, 66);
    e.erase(e.begin());
    e[70] ^= 0x40;
    sc.Bytes(e);
    sc.Dump();
    // The tape went back: the capture starts again.
    sc.mPos = 5000;
    sc.Bytes(MakeRecord(0xFC, 200));
    sc.Dump();

    QVTestTempDir dir("qv_tapecapture");
    const std::string events = dir / "events.txt";
    std::string ours;
    {
        std::ofstream f(events);
        QVTapeCapture capture;
        for (const CaptureEvent& e : sc.mEvents) {
            if (!e.mbDump) {
                f << "byte " << e.mStart << ' ' << e.mEnd << ' ' << (unsigned)e.mValue << ' ' << (e.mbFraming ? 1 : 0)
                  << ' ' << e.mHalfBit << '\n';
                capture.OnByteDecoded(e.mStart, e.mEnd, e.mValue, e.mbFraming, e.mHalfBit);
                continue;
            }
            f << "dump\n";
            const TapeDecodedBlocks& r = capture.GetResults();
            ours += DumpCapture(r);
            if (ours.find("range 5000 ") != std::string::npos)
                continue;
            // Before the restart: the six blocks as recorded.
            ASSERT_EQ(r.mBlocks.size(), 6u);
            const struct {
                uint32 count, checksumPos;
                bool valid;
                uint8 suspicious;
            } expected[] = {{132, 131, true, 0}, {133, 130, true, 0}, {130, 129, true, 0}, {132, 131, false, 4},
                            {132, 131, false, 0}, {131, 130, false, 7}};
            for (size_t i = 0; i < 6; ++i) {
                EXPECT_EQ(r.mBlocks[i].mByteCount, expected[i].count) << i;
                EXPECT_EQ(r.mBlocks[i].mChecksumPos, expected[i].checksumPos) << i;
                EXPECT_EQ(r.mBlocks[i].mbValid, expected[i].valid) << i;
                EXPECT_EQ(r.mBlocks[i].mSuspiciousBit, expected[i].suspicious) << i;
            }
            EXPECT_NEAR(r.mBlocks[0].mBaudRate, 600.2f, 0.1f);
            EXPECT_NEAR(r.mBlocks[2].mBaudRate, 688.4f, 0.1f);
        }
    }
    std::string model;
    ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) + "/tapecapture_model.py < " +
                                   events,
                               &model),
              0)
        << model;
    EXPECT_EQ(ours, model);
    // After the restart only the new pass remains.
    EXPECT_NE(ours.find("range 5000 "), std::string::npos);
}

// ---- C: file extraction ----

struct ExtractTape {
    ExtractTape() {
        mImage->InitNew();
        mImage->WriteBlankData(mCursor, 8000, false);
    }
    void Record(const std::vector<uint8>& bytes) {
        for (uint8 b : bytes)
            mImage->WriteStdData(mCursor, b, 600, false);
        mImage->WriteBlankData(mCursor, 6000, false);
    }
    std::vector<uint8> Extract() {
        QVTapeDecoder decoder(mDeck, *mImage, false);
        std::vector<uint8> out = {1, 2, 3};
        TapeExtractCFile(decoder, 0, mImage->GetDataLength(), out);
        return out;
    }

    QVCassetteEmulator mDeck;
    kqrefptr<QVCassetteImage> mImage{new QVCassetteImage};
    QVCassetteWriteCursor mCursor;
};

TEST(TapeExtract, DataOfFullAndPartialRecordsUpToTheEndOfFile) {
    const std::vector<uint8> r1 = MakeRecord(0xFC, 1), r2 = MakeRecord(0xFC, 2), p = MakeRecord(0xFA, 3, 10);
    std::vector<uint8> want(r1.begin() + 3, r1.begin() + 131);
    want.insert(want.end(), r2.begin() + 3, r2.begin() + 131);

    ExtractTape two;
    two.Record(r1);
    two.Record(r2);
    // The end of file is not checked for its checksum, and what follows it is not read.
    std::vector<uint8> eof = MakeRecord(0xFE, 0);
    eof[131] ^= 1;
    two.Record(eof);
    two.Record({0x55, 0x12});
    EXPECT_EQ(two.Extract(), want);

    ExtractTape partial;
    partial.Record(r1);
    partial.Record(r2);
    partial.Record(p);
    want.insert(want.end(), p.begin() + 3, p.begin() + 13);
    EXPECT_EQ(partial.Extract(), want);

    // Nothing decodable: an empty result.
    ExtractTape blank;
    EXPECT_TRUE(blank.Extract().empty());
}

// Decoded blocks of the given bytes, one after another; a stop bit of 0 on one byte.
TapeDecodedBlocks BlocksOf(const std::vector<std::vector<uint8>>& records, int framingRecord = -1, int framingByte = -1) {
    TapeDecodedBlocks r;
    uint32 pos = 0;
    for (size_t k = 0; k < records.size(); ++k) {
        TapeDecodedBlock& b = r.mBlocks.emplace_back();
        b.mSampleStart = pos;
        b.mStartByte = (uint32)r.mBytes.size();
        b.mByteCount = (uint32)records[k].size();
        for (size_t i = 0; i < records[k].size(); ++i, pos += 533) {
            TapeDecodedByte& y = r.mBytes.emplace_back();
            y.mStartSample = pos;
            y.mData = records[k][i];
            y.mFlags = (int)k == framingRecord && (int)i == framingByte ? 1 : 0;
        }
        r.mBytes.emplace_back().mStartSample = pos;
        b.mSampleEnd = pos;
        pos += 5000;
    }
    return r;
}

TEST(TapeExtract, TheFirstBadRecordIsNamed) {
    const std::vector<uint8> good = MakeRecord(0xFC, 5);
    std::vector<uint8> badSum = good;
    badSum[131] ^= 0x40;
    std::vector<uint8> badSync = good;
    badSync[1] = 0x54;
    std::vector<uint8> badSyncShort = {0x55, 0x54, 0xFC};
    const std::vector<uint8> shortRecord(good.begin(), good.begin() + 131);
    const std::vector<uint8> badControl = MakeRecord(0xFB, 5);
    std::vector<uint8> badLength = MakeRecord(0xFA, 5, 128);
    std::vector<uint8> badControlAndSum = badControl;
    badControlAndSum[131] ^= 1;
    std::vector<uint8> eofBadSum = MakeRecord(0xFE, 5);
    eofBadSum[131] ^= 1;
    const struct {
        std::vector<uint8> record;
        int framingByte;
        const char* message;
    } cases[] = {
        {{0x55, 0x55}, -1, "Block #2 is too short"},
        {badSyncShort, -1, "Sync error on block #2"},
        {badSync, 3, "Sync error on block #2"},
        {shortRecord, 3, "Block #2 is too short"},
        {badLength, 131, "Block #2 has a framing error."},
        {badControl, -1, "Block #2 has unrecognized control byte."},
        {badLength, -1, "Block #2 has invalid length for a partial block."},
        {badControlAndSum, -1, "Block #2 has unrecognized control byte."},
        {badSum, -1, "Block #2 has a checksum error."},
        // The end of file ends the file before its checksum is looked at.
        {eofBadSum, -1, nullptr},
        {eofBadSum, 7, "Block #2 has a framing error."},
    };
    for (const auto& tc : cases) {
        const TapeDecodedBlocks blocks = BlocksOf({good, tc.record, badSum}, 1, tc.framingByte);
        std::vector<uint8> out;
        try {
            TapeExtractCFile(blocks, out);
            EXPECT_EQ(tc.message, nullptr) << "no error";
            EXPECT_EQ(out, std::vector<uint8>(good.begin() + 3, good.begin() + 131));
        } catch (const KQException& e) {
            ASSERT_NE(tc.message, nullptr) << e.c_str();
            EXPECT_STREQ(e.c_str(), tc.message);
        }
    }
}

// The records are decoded to their first framing error: a record cut there is short.
TEST(TapeExtract, ARecordEndsAtAFramingError) {
    ExtractTape tape;
    std::vector<uint8> r = MakeRecord(0xFB, 5);
    for (size_t i = 0; i < 40; ++i)
        tape.mImage->WriteStdData(tape.mCursor, r[i], 600, false);
    // A byte whose stop bit is 0: ten bit cells of 0 where the byte and its stop bit belong.
    const uint32 bit = 53;
    for (uint32 i = 0; i < 10; ++i)
        tape.mImage->WritePulse(tape.mCursor, false, bit, false, true);
    tape.mImage->WritePulse(tape.mCursor, true, bit * 4, false, true);
    for (size_t i = 41; i < r.size(); ++i)
        tape.mImage->WriteStdData(tape.mCursor, r[i], 600, false);
    tape.mImage->WriteBlankData(tape.mCursor, 6000, false);
    try {
        tape.Extract();
        ADD_FAILURE() << "no error";
    } catch (const KQException& e) {
        EXPECT_STREQ(e.c_str(), "Block #1 is too short");
    }
}


// ---- A tape the built-in OS writes and reads back ----


// Opens "C:" (at $3080) on IOCB 1 with ICAX1 as given, moves 200 bytes between $3100 and the
// handler, closes, and leaves the three statuses at $2F00-$2F02 and $42 at $2F03.
std::vector<uint8> OSTapeProgram(uint8 icax1, uint8 command) {
    return {
        0xA2, 0x10, 0xA9, 0x03, 0x9D, 0x42, 0x03,  // LDX #$10; LDA #OPEN; STA ICCOM,X
        0xA9, 0x80, 0x9D, 0x44, 0x03,              // LDA #<name; STA ICBAL,X
        0xA9, 0x30, 0x9D, 0x45, 0x03,              // LDA #>name; STA ICBAH,X
        0xA9, icax1, 0x9D, 0x4A, 0x03,             // LDA #icax1; STA ICAX1,X
        0xA9, 0x00, 0x9D, 0x4B, 0x03,              // LDA #0; STA ICAX2,X
        0x20, 0x56, 0xE4, 0x8C, 0x00, 0x2F,        // JSR CIOV; STY $2F00
        0xA9, command, 0x9D, 0x42, 0x03,           // LDA #GET/PUT CHARACTERS; STA ICCOM,X
        0xA9, 0x00, 0x9D, 0x44, 0x03,              // LDA #<$3100; STA ICBAL,X
        0xA9, 0x31, 0x9D, 0x45, 0x03,              // LDA #>$3100; STA ICBAH,X
        0xA9, 200, 0x9D, 0x48, 0x03,               // LDA #200; STA ICBLL,X
        0xA9, 0x00, 0x9D, 0x49, 0x03,              // LDA #0; STA ICBLH,X
        0x20, 0x56, 0xE4, 0x8C, 0x01, 0x2F,        // JSR CIOV; STY $2F01
        0xA9, 0x0C, 0x9D, 0x42, 0x03,              // LDA #CLOSE; STA ICCOM,X
        0x20, 0x56, 0xE4, 0x8C, 0x02, 0x2F,        // JSR CIOV; STY $2F02
        0xA9, 0x42, 0x8D, 0x03, 0x2F,              // LDA #$42; STA $2F03
        0x4C, 0x50, 0x30,                          // JMP *
    };
}

// Runs the program at $3000 until it marks $2F03, pressing a key for the handler's prompt.
void RunOSTapeProgram(QVHeadlessMachine& machine, const std::vector<uint8>& program) {
    QVSimulator& sim = machine.Sim();
    for (size_t i = 0; i < program.size(); ++i)
        sim.DebugGlobalWriteByte(0x3000 + (uint32)i, program[i]);
    for (uint8 i = 0; i < 3; ++i)
        sim.DebugGlobalWriteByte(0x3080 + i, (uint8)"C:\x9B"[i]);
    for (uint32 a = 0x2F00; a < 0x2F04; ++a)
        sim.DebugGlobalWriteByte(a, 0);
    sim.GetCPU().SetPC(0x3000);
    for (uint32 frame = 0; frame < 2400 && machine.Peek(0x2F03) != 0x42; ++frame) {
        ASSERT_TRUE(machine.RunFrames(1));
        if (frame % 30 == 29 && !machine.Peek(0x2F00))
            sim.GetPokey().PushKey(0x21, false, false, true, true);
    }
    ASSERT_EQ(machine.Peek(0x2F03), 0x42);
    EXPECT_EQ(machine.Peek(0x2F00), 1);
    EXPECT_EQ(machine.Peek(0x2F01), 1);
    EXPECT_EQ(machine.Peek(0x2F02), 1);
}


TEST(TapeCapture, AFileTheOSWroteIsCapturedWhileReadAndExtractedWhole) {
    QVTestCassetteFactory factory;
    auto machine = QVTestMakeBuiltInOSMachine(factory);
    if (!machine)
        GTEST_SKIP() << "no built-in OS";
    QVSimulator& sim = machine->Sim();
    factory.mpBus->SetSIOPatchEnabled(true);
    // Bit-timed through POKEY, so that the deck's own decoder reads every byte.
    sim.SetCassetteSIOPatchEnabled(false);
    ASSERT_TRUE(machine->RunFrames(120));
    auto* deck = dynamic_cast<QVCassetteEmulator*>(sim.GetCassette());
    ASSERT_TRUE(deck);

    std::vector<uint8> file(200);
    for (uint32 i = 0; i < 200; ++i) {
        file[i] = (uint8)(i * 29 + 7);
        sim.DebugGlobalWriteByte(0x3100 + i, file[i]);
    }
    deck->LoadNew();
    ASSERT_TRUE(deck->IsRecording());
    RunOSTapeProgram(*machine, OSTapeProgram(0x08, 0x0B));
    if (HasFatalFailure())
        return;
    deck->Stop();

    // Extracted from the tape: the file, byte for byte.
    QVTapeDecoder decoder(*deck, *deck->GetImage(), false);
    std::vector<uint8> extracted;
    TapeExtractCFile(decoder, 0, deck->GetImage()->GetDataLength(), extracted);
    EXPECT_EQ(extracted, file);

    // Read back while the capture listens to the deck.
    for (uint32 i = 0; i < 200; ++i)
        sim.DebugGlobalWriteByte(0x3100 + i, 0);
    QVTapeCapture capture;
    const QVCassetteEmulator::ByteDecodedFn listener = [&](uint32 start, uint32 end, uint8 value, bool framing,
                                                           uint32 halfBit) {
        capture.OnByteDecoded(start, end, value, framing, halfBit);
    };
    deck->mByteDecoded.Add(&listener);
    deck->SeekToTime(0);
    deck->Play();
    RunOSTapeProgram(*machine, OSTapeProgram(0x04, 0x07));
    deck->mByteDecoded.Remove(&listener);
    if (HasFatalFailure())
        return;
    for (uint32 i = 0; i < 200; ++i)
        ASSERT_EQ(machine->Peek(0x3100 + i), file[i]) << i;

    // The records as the OS received them, each with its valid checksum.
    const TapeDecodedBlocks& r = capture.GetResults();
    TapeDecodedBlocks records;
    decoder.DecodeFSK(0, deck->GetImage()->GetDataLength(), false, records);
    ASSERT_EQ(records.mBlocks.size(), 3u);
    // The handler had its 200 bytes after the partial record, so it never read the end of file.
    ASSERT_EQ(r.mBlocks.size(), 2u);
    for (size_t k = 0; k < 2; ++k) {
        const TapeDecodedBlock& got = r.mBlocks[k];
        const TapeDecodedBlock& want = records.mBlocks[k];
        EXPECT_TRUE(got.mbValid) << k;
        EXPECT_NEAR(got.mBaudRate, 600.0f, 10.0f) << k;
        // The bytes the capture holds end with the record's checksum.
        ASSERT_LE(got.mByteCount, want.mByteCount) << k;
        const uint32 skipped = want.mByteCount - got.mByteCount;
        EXPECT_EQ(got.mChecksumPos + skipped, 131u) << k;
        for (uint32 i = 0; i < got.mByteCount; ++i)
            EXPECT_EQ(r.mBytes[got.mStartByte + i].mData, records.mBytes[want.mStartByte + skipped + i].mData) << k << " " << i;
        // Where the deck saw the byte start, the tape's decoder did too, within a bit.
        EXPECT_NEAR((double)r.mBytes[got.mStartByte + 5].mStartSample,
                    (double)records.mBytes[want.mStartByte + skipped + 5].mStartSample, 54.0) << k;
    }
}

}  // namespace tapeeditorcapture_test

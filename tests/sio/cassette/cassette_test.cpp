// The cassette deck on the tape bench: tapes written by tests/sio/cassette/cassette_tapes.py (the
// CAS writer of the tape tests) played bit by bit into the POKEY stand-in, read a record at a
// time for the OS call, recorded and saved as CAS (read back by the script), and heard.
#include "cassettebench.h"

#include <base/stream.h>
#include <core/randomfill.h>
#include <support/testfiles.h>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

namespace cassette_test {

std::string TapeScript() { return QVTestSourceDir(__FILE__) + "/cassette_tapes.py"; }

struct TapeRecord {
    uint32 mBaud;
    uint32 mStart;
    uint32 mEnd;
    std::vector<uint8> mBytes;
};

// The tapes, made once per process.
struct Tapes {
    QVTestTempDir mDir{"qv_cassette"};
    std::map<std::string, std::vector<TapeRecord>> mRecords;
    std::string mError;

    Tapes() {
        std::string out;
        if (QVTestRunCommand(std::string(QV_PYTHON3) + " " + TapeScript() + " make " + mDir.operator/("") + " 2>&1",
                             &out) != 0) {
            mError = out;
            return;
        }
        std::ifstream f(mDir / "records.txt");
        for (std::string line; std::getline(f, line);) {
            std::istringstream in(line);
            std::string name, hex;
            TapeRecord r;
            in >> name >> r.mBaud >> r.mStart >> r.mEnd >> hex;
            for (size_t i = 0; i + 1 < hex.size(); i += 2)
                r.mBytes.push_back((uint8)std::stoul(hex.substr(i, 2), nullptr, 16));
            mRecords[name].push_back(r);
        }
    }

    std::string Path(const std::string& name) const { return mDir / name; }
};

const Tapes& GetTapes() {
    static Tapes sTapes;
    return sTapes;
}

kqrefptr<IQVCassetteImage> LoadTape(const std::string& name) {
    const std::string path = GetTapes().Path(name);
    const std::wstring wpath(path.begin(), path.end());
    return QVLoadCassetteImage(wpath.c_str(), nullptr, QVCassetteLoadContext{});
}

class CassetteTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(GetTapes().mError.empty()) << GetTapes().mError; }

    void Mount(const std::string& name) {
        kqrefptr<IQVCassetteImage> image = LoadTape(name);
        mBench.mDeck.Load(image.get(), L"tape.cas", true);
    }

    // The OS's read of one record into $0400 (DAUX2 as given).
    uint8 Read(uint16 length = 131, float timeout = -1.0f, uint8 daux2 = 0) {
        mBench.mMemory.mRAM[0x030B] = daux2;
        return mBench.mDeck.ReadBlock(0x0400, length, mBench.mMemory, timeout);
    }
    std::vector<uint8> Buffer(size_t n) const {
        return std::vector<uint8>(mBench.mMemory.mRAM.begin() + 0x400, mBench.mMemory.mRAM.begin() + 0x400 + (long)n);
    }

    CassetteBench mBench;
};

// ---- Bit-timed play through POKEY ----

TEST_F(CassetteTest, BootTapePlaysEveryRecordIntoPokeyInOrder) {
    Mount("boot600.cas");
    std::vector<std::pair<uint32, uint32>> spans;
    const QVCassetteEmulator::ByteDecodedFn onByte = [&](uint32 start, uint32 end, uint8, bool, uint32) {
        spans.push_back({start, end});
    };
    mBench.mDeck.mByteDecoded.Add(&onByte);

    // POKEY at 600 baud: AUDF3/4 = $05CC gives a half-bit period of 1,491 cycles.
    mBench.mDeck.PokeyChangeSerialRate(1491);
    mBench.Motor(true);
    EXPECT_TRUE(mBench.mDeck.IsMotorRunning());
    mBench.Run((uint64)mBench.mDeck.GetSampleLength() * 56 + 1000);
    mBench.mDeck.mByteDecoded.Remove(&onByte);

    std::vector<uint8> expected;
    std::vector<std::pair<uint32, uint32>> expectedSpans;
    for (const TapeRecord& r : GetTapes().mRecords.at("boot600.cas")) {
        const double perByte = 10 * 31960.22265625 / r.mBaud;
        for (size_t i = 0; i < r.mBytes.size(); ++i) {
            expected.push_back(r.mBytes[i]);
            expectedSpans.push_back({r.mStart + (uint32)std::floor(i * perByte),
                                     r.mStart + (uint32)std::floor((i + 1) * perByte)});
        }
    }
    std::vector<uint8> got;
    for (const CassetteBenchByte& b : mBench.mDeckPokey.mReceived) {
        got.push_back(b.mValue);
        EXPECT_FALSE(b.mbFramingError);
    }
    EXPECT_EQ(got, expected);
    ASSERT_EQ(spans.size(), expectedSpans.size());
    for (size_t i = 0; i < spans.size(); ++i) {
        EXPECT_NEAR((double)spans[i].first, (double)expectedSpans[i].first, 53.0) << i;
        EXPECT_NEAR((double)spans[i].second, (double)expectedSpans[i].second, 53.0) << i;
    }
    // At the end of the tape the data line rests at mark.
    EXPECT_EQ(mBench.mDeck.GetSamplePosition(), mBench.mDeck.GetSampleLength());
    EXPECT_TRUE(mBench.mDeckPokey.mLevel);
}

TEST_F(CassetteTest, MotorLineStopsAndResumesThePlayHead) {
    Mount("boot600.cas");
    mBench.mDeck.PokeyChangeSerialRate(1491);
    mBench.Motor(true);
    mBench.Run(56 * 1000);
    const uint32 p = mBench.mDeck.GetSamplePosition();
    EXPECT_NEAR((double)p, 1000.0, 2.0);

    mBench.mDeck.SetPaused(true);
    EXPECT_FALSE(mBench.mDeck.IsMotorRunning());
    EXPECT_FLOAT_EQ(mBench.mDeck.GetLastStopPosition(), (float)(p / kQVTapeSampleRate));
    mBench.Run(56 * 500);
    EXPECT_EQ(mBench.mDeck.GetSamplePosition(), p);

    mBench.mDeck.SetPaused(false);
    EXPECT_TRUE(mBench.mDeck.IsMotorRunning());
    mBench.Motor(false);
    EXPECT_FALSE(mBench.mDeck.IsMotorRunning());
    EXPECT_TRUE(mBench.mDeckPokey.mLevel);
}

TEST_F(CassetteTest, TransportSeeksClampAndColdResetArmsPlay) {
    Mount("boot600.cas");
    QVCassetteEmulator& deck = mBench.mDeck;
    const uint32 length = deck.GetSampleLength();

    deck.SeekToTime(2.0f);
    EXPECT_EQ(deck.GetSamplePosition(), 63920u);  // 63,920.446 samples
    mBench.mEvents.FlushPendingEvents();
    bool moved = false;
    const kqfunction<void()> onMove = [&] { moved = true; };
    deck.mPositionChanged += &onMove;
    deck.SeekToTime(2.0f);
    mBench.mEvents.FlushPendingEvents();
    EXPECT_FALSE(moved);
    deck.SeekToTime(-3.0f);
    mBench.mEvents.FlushPendingEvents();
    EXPECT_TRUE(moved);
    EXPECT_EQ(deck.GetSamplePosition(), 0u);
    deck.SeekToTime(1.0e6f);
    EXPECT_EQ(deck.GetSamplePosition(), length);
    deck.mPositionChanged -= &onMove;

    // Without auto-rewind the head stays; play is armed either way.
    deck.SeekToTime(5.0f);
    deck.Stop();
    deck.SetAutoRewindEnabled(false);
    deck.ColdReset();
    EXPECT_EQ(deck.GetSamplePosition(), 159801u);
    EXPECT_TRUE(deck.IsPlaying());
    deck.SetAutoRewindEnabled(true);
    deck.ColdReset();
    EXPECT_EQ(deck.GetSamplePosition(), 0u);

    // Randomised starts: the old seed modulo 3,196 samples, stepped by the xorshift.
    QVSetRandomizationSeeds(12345);
    deck.SetRandomizedStartEnabled(true);
    std::vector<uint32> starts;
    for (int i = 0; i < 4; ++i) {
        const uint32 seed = g_QVRandomizationSeeds[7];
        deck.ColdReset();
        const uint32 expected = seed % 3196;
        EXPECT_EQ(deck.GetSamplePosition(), expected);
        uint32 x = seed;
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        EXPECT_EQ(g_QVRandomizationSeeds[7], x);
        starts.push_back(deck.GetSamplePosition());
    }
    EXPECT_NE(starts[0], starts[1]);
}

TEST_F(CassetteTest, LoadingFromAFileAndNewTapes) {
    QVCassetteEmulator& deck = mBench.mDeck;
    int changing = 0, changed = 0;
    const kqfunction<void()> onChanging = [&] { ++changing; };
    const kqfunction<void()> onChanged = [&] { ++changed; };
    deck.mTapeChanging.Add(&onChanging);
    deck.mTapeChanged.Add(&onChanged);

    const std::string path = GetTapes().Path("boot600.cas");
    const std::wstring wpath(path.begin(), path.end());
    deck.Load(wpath.c_str());
    EXPECT_TRUE(deck.IsImagePersistent());
    EXPECT_EQ(std::wstring(deck.GetPath()), wpath);
    EXPECT_EQ(deck.GetSampleLength(), LoadTape("boot600.cas")->GetDataLength());
    EXPECT_EQ(changing, 1);
    EXPECT_EQ(changed, 1);

    // A new tape records; a second one while recording keeps recording.
    deck.LoadNew();
    EXPECT_TRUE(deck.IsRecording());
    EXPECT_EQ(deck.GetSampleLength(), 0u);
    EXPECT_FALSE(deck.IsImagePersistent());
    deck.LoadNew();
    EXPECT_TRUE(deck.IsRecording());
    deck.Unload();
    EXPECT_FALSE(deck.IsLoaded());
    EXPECT_EQ(changed, 4);
    deck.mTapeChanging.Remove(&onChanging);
    deck.mTapeChanged.Remove(&onChanged);
}

TEST_F(CassetteTest, SerialRateSetsTheBitWindow) {
    // 600 baud: a half-bit of 1,491 cycles is 27 samples, thresholds 12 and 15.
    const QVTapeSlidingWindowCursor c = mBench.mDeck.GetFSKBitCursor(27);
    EXPECT_EQ(c.mWindowLen, 27u);
    EXPECT_EQ(c.mWindowLag, 13u);
    EXPECT_EQ(c.mLowThreshold, 12u);
    EXPECT_EQ(c.mHighThreshold, 15u);
    const QVTapeSlidingWindowCursor one = mBench.mDeck.GetFSKBitCursor(0);
    EXPECT_EQ(one.mWindowLen, 1u);
    EXPECT_EQ(one.mLowThreshold, 1u);
}

TEST_F(CassetteTest, BasicDetectionReadsTheFirstRecord) {
    const struct {
        const char* mTape;
        uint16 mResult;
    } cases[] = {{"basic.cas", 0x0101}, {"boot600.cas", 0x0100}};
    for (const auto& c : cases) {
        Mount(c.mTape);
        EXPECT_EQ(mBench.mDeck.AutodetectBasicNeeded(), c.mResult) << c.mTape;
    }
    mBench.mDeck.Unload();
    EXPECT_EQ(mBench.mDeck.AutodetectBasicNeeded(), 0);
}

// A tape of FSK pulses (data level, samples), after a second of mark.
kqrefptr<IQVCassetteImage> PulseTape(const std::vector<std::pair<bool, uint32>>& pulses) {
    kqrefptr<QVCassetteImage> image(new QVCassetteImage);
    QVCassetteWriteCursor cursor;
    image->WriteBlankData(cursor, 31960, false);
    for (const auto& [level, n] : pulses)
        image->WritePulse(cursor, level, n, false, true);
    image->WriteBlankData(cursor, 3000, false);
    return kqrefptr<IQVCassetteImage>(image.get());
}

// A 600-baud frame of the byte with the given stop bit.
std::vector<std::pair<bool, uint32>> FramePulses(uint8 value, bool stop) {
    std::vector<std::pair<bool, uint32>> p{{false, 53}};
    for (int i = 0; i < 8; ++i)
        p.push_back({((value >> i) & 1) != 0, 53});
    p.push_back({stop, 53});
    return p;
}

TEST_F(CassetteTest, SerialDecoderRejectsGlitchesAndFlagsFramingErrors) {
    const struct {
        std::vector<std::pair<bool, uint32>> mPulses;
        std::vector<std::pair<uint8, bool>> mBytes;
    } cases[] = {
        {FramePulses(0xA7, true), {{0xA7, false}}},
        {FramePulses(0x3C, false), {{0x3C, true}}},
        // A 20-sample dip, shorter than half a bit: the start bit samples as 1.
        {{{false, 20}, {true, 300}}, {}},
    };
    for (const auto& c : cases) {
        CassetteBench bench;
        kqrefptr<IQVCassetteImage> image = PulseTape(c.mPulses);
        bench.mDeck.Load(image.get(), L"p.cas", false);
        bench.mDeck.PokeyChangeSerialRate(1491);
        bench.Motor(true);
        bench.Run((uint64)image->GetDataLength() * 56 + 500);
        std::vector<std::pair<uint8, bool>> got;
        for (const CassetteBenchByte& b : bench.mDeckPokey.mReceived)
            got.push_back({b.mValue, b.mbFramingError});
        EXPECT_EQ(got, c.mBytes);
    }
}

TEST_F(CassetteTest, VBIAvoidanceHoldsADataLineChangeUntilTheVerticalBlank) {
    for (const uint32 ahead : {50u, 200u}) {
        CassetteBench bench;
        kqrefptr<IQVCassetteImage> image = PulseTape({{false, 400}});
        bench.mDeck.Load(image.get(), L"p.cas", false);
        bench.mDeck.SetVBIAvoidanceEnabled(true);
        bench.Motor(true);
        // The next vertical blank is always `ahead` cycles away until the line drops.
        bool dropped = false;
        for (uint64 i = 0; i < 40000ull * 56 && !dropped; ++i) {
            bench.mDeck.SetNextVerticalBlankTime(bench.Now() + ahead);
            bench.Cycle();
            dropped = !bench.mDeckPokey.ReadLevel(bench.Now() + 1000);
        }
        ASSERT_TRUE(dropped);
        const uint64 now = bench.Now();
        if (ahead <= 114) {
            // Still mark until the vertical blank, space from it on.
            const uint64 vbi = bench.mDeckPokey.mChangeTick;
            EXPECT_GT(vbi, now - 1);
            EXPECT_LE(vbi, now + ahead);
            EXPECT_TRUE(bench.mDeckPokey.ReadLevel(vbi - 1));
            EXPECT_FALSE(bench.mDeckPokey.ReadLevel(vbi));
        } else {
            EXPECT_FALSE(bench.mDeckPokey.ReadLevel(now));
        }
    }
}

TEST_F(CassetteTest, ProceedSenseDrivesTheProceedLineAndReleasesIt) {
    Mount("boot600.cas");
    QVCassetteEmulator& deck = mBench.mDeck;
    deck.SetTurboMode(QVCassetteTurboMode::ProceedSense);
    deck.PokeyChangeSerialRate(1491);
    deck.SeekToTime(19.9f);
    mBench.Motor(true);
    mBench.Run(56 * 10000);
    // The deck drove the line (CA1) with the tape's level.
    const auto& calls = mBench.mPIA.mCalls;
    ASSERT_GE(calls.size(), 2u);
    deck.SetTurboMode(QVCassetteTurboMode::None);
    // Leaving the mode releases it: the line ends opposite to the deck's first assertion.
    EXPECT_NE(calls.back().mText, calls.front().mText);
    const size_t n = calls.size();
    mBench.Run(56 * 2000);
    EXPECT_EQ(calls.size(), n);
}

// ---- Whole records for the OS call ----

TEST_F(CassetteTest, ReadBlockReturnsEachRecordAtTheMeasuredRate) {
    for (const char* tape : {"boot600.cas", "boot660.cas"}) {
        Mount(tape);
        std::vector<uint32> halfBits;
        const QVCassetteEmulator::ByteDecodedFn onByte = [&](uint32, uint32, uint8, bool, uint32 h) {
            halfBits.push_back(h);
        };
        mBench.mDeck.mByteDecoded.Add(&onByte);
        for (const TapeRecord& r : GetTapes().mRecords.at(tape)) {
            halfBits.clear();
            ASSERT_EQ(Read(), 1) << tape;
            EXPECT_EQ(Buffer(131), std::vector<uint8>(r.mBytes.begin(), r.mBytes.begin() + 131)) << tape;
            EXPECT_EQ(mBench.mMemory.mRAM[0x31], r.mBytes[131]);
            EXPECT_EQ(mBench.mDeckPokey.mSERIN, r.mBytes[131]);
            ASSERT_FALSE(halfBits.empty());
            EXPECT_NEAR(894886.25 / halfBits[0], (double)r.mBaud, r.mBaud * 0.02) << tape;
            // The motor goes off after the record (DAUX2 bit 7 clear).
            EXPECT_FALSE(mBench.mDeck.IsMotorRunning());
        }
        mBench.mDeck.mByteDecoded.Remove(&onByte);
        EXPECT_EQ(Read(), 0x8A);
    }
}

TEST_F(CassetteTest, ReadBlockChecksumErrorTimeoutsAndShortLeaders) {
    Mount("corrupt.cas");
    const TapeRecord& r = GetTapes().mRecords.at("corrupt.cas")[0];
    EXPECT_EQ(Read(131, -1.0f, 0x80), 0x8F);
    EXPECT_EQ(Buffer(131), std::vector<uint8>(r.mBytes.begin(), r.mBytes.begin() + 131));
    EXPECT_EQ(mBench.mMemory.mRAM[0x31], r.mBytes[131]);
    EXPECT_TRUE(mBench.mDeck.IsMotorRunning());  // DAUX2 bit 7 keeps it on

    // The second record's 5 ms leader is too short to be taken for a record.
    Mount("shortmark.cas");
    EXPECT_EQ(Read(), 1);
    EXPECT_EQ(Read(), 0x8A);
    EXPECT_EQ(mBench.mDeck.GetSamplePosition(), mBench.mDeck.GetSampleLength());

    // A timeout stops the search after its time.
    Mount("boot600.cas");
    EXPECT_EQ(Read(131, 1.0f), 0x8A);
    EXPECT_EQ(mBench.mDeck.GetSamplePosition(), 31960u);
}

TEST_F(CassetteTest, ReadBlockTouchesNothingWhenNotPlayingAndKeepsToShortBuffers) {
    Mount("boot600.cas");
    mBench.mDeck.Stop();
    const uint32 writes = mBench.mMemory.mWrites;
    EXPECT_EQ(Read(), 0x8A);
    EXPECT_EQ(mBench.mMemory.mWrites, writes);
    EXPECT_EQ(mBench.mDeck.GetSamplePosition(), 0u);

    // A one-byte buffer gets one sync byte, not two.
    mBench.mDeck.Play();
    mBench.mMemory.mRAM[0x401] = 0xEE;
    EXPECT_EQ(Read(1), 1);
    EXPECT_EQ(mBench.mMemory.mRAM[0x400], 0x55);
    EXPECT_EQ(mBench.mMemory.mRAM[0x401], 0xEE);
}

// ---- Recording ----

TEST_F(CassetteTest, RecordedBytesAndGapsSaveAsCAS) {
    QVCassetteEmulator& deck = mBench.mDeck;
    deck.LoadNew();
    EXPECT_TRUE(deck.IsRecording());
    mBench.Motor(true);

    // POKEY in two-tone mode at 600 baud: 2,982 cycles per bit.
    const auto send = [&](const std::vector<uint8>& bytes, uint32 pause) {
        for (uint8 b : bytes) {
            deck.PokeyBeginCassetteData(0x08);
            mBench.Run(29820);
            deck.PokeyWriteCassetteData(b, 2982);
            mBench.Run(pause);
        }
    };
    const std::vector<uint8> first = {0x55, 0x55, 0xFC, 1, 2, 3};
    const std::vector<uint8> second = {0x55, 0x55, 0xFE, 9, 8};
    mBench.Run(1789773);  // a second of leader
    send(first, 0);
    mBench.Run(1789773 / 2);  // half a second of gap
    send(second, 0);
    deck.PokeyWriteCassetteData(0x77, 0);  // no bit period: ignored
    mBench.Motor(false);
    EXPECT_TRUE(deck.IsDirty());

    QVTestTempDir dir("qv_casrec");
    const std::vector<CassetteBenchCASChunk> chunks = CassetteBenchReadBack(dir, deck.GetImage());
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].mBytes, first);
    EXPECT_EQ(chunks[1].mBytes, second);
    EXPECT_EQ(chunks[0].mBaud, 600u);
    EXPECT_NEAR(chunks[0].mGap, 1000.0, 20.0);
    EXPECT_NEAR(chunks[1].mGap, 500.0, 20.0);
}

TEST_F(CassetteTest, PausesBelowTwoMillisecondsAreNotGaps) {
    uint32 lengths[2];
    const uint32 pauses[2] = {1790, 3580};  // 1 ms and 2 ms
    for (int i = 0; i < 2; ++i) {
        CassetteBench bench;
        bench.mDeck.LoadNew();
        bench.Motor(true);
        for (int k = 0; k < 4; ++k) {
            bench.mDeck.PokeyBeginCassetteData(0x08);
            bench.Run(29820);
            bench.mDeck.PokeyWriteCassetteData(0xA5, 2982);
            bench.Run(pauses[i]);
        }
        bench.Motor(false);
        lengths[i] = bench.mDeck.GetSampleLength();
    }
    // Three 2 ms gaps of 64 samples each; the 1 ms pauses vanish (the last pause is the
    // trailing flush at the stop in both).
    EXPECT_NEAR((double)lengths[1] - lengths[0], 3 * 64.0 + 32.0, 3.0);
}

TEST_F(CassetteTest, WriteBlockWritesAStandardRecordWithItsLeader) {
    std::vector<uint8> record(131);
    record[0] = record[1] = 0x55;
    record[2] = 0xFC;
    for (size_t i = 3; i < record.size(); ++i)
        record[i] = (uint8)(i * 7);
    uint32 sum = 0;
    for (uint8 b : record) {
        sum += b;
        if (sum > 255)
            sum -= 255;
    }

    for (const uint8 daux2 : {(uint8)0x80, (uint8)0x00}) {
        CassetteBench bench;
        std::copy(record.begin(), record.end(), bench.mMemory.mRAM.begin() + 0x500);
        bench.mMemory.mRAM[0x30B] = daux2;

        // Only playing: nothing is written.
        bench.mDeck.LoadNew();
        bench.mDeck.Play();
        bench.Motor(true);
        EXPECT_EQ(bench.mDeck.WriteBlock(0x500, 131, bench.mMemory), 1);
        EXPECT_EQ(bench.mDeck.GetImage()->GetDataLength(), 0u);

        bench.mDeck.Record();
        EXPECT_EQ(bench.mDeck.WriteBlock(0x500, 131, bench.mMemory), 1);
        bench.Motor(false);

        QVTestTempDir dir("qv_casblk");
        const std::vector<CassetteBenchCASChunk> chunks = CassetteBenchReadBack(dir, bench.mDeck.GetImage());
        ASSERT_EQ(chunks.size(), 1u);
        std::vector<uint8> expected = record;
        expected.push_back((uint8)sum);
        EXPECT_EQ(chunks[0].mBytes, expected);
        EXPECT_EQ(chunks[0].mBaud, 600u);
        EXPECT_NEAR(chunks[0].mGap, daux2 ? 250.0 : 3000.0, 2.0);
        // The long form leaves a second of blank tape after the record.
        const double recordSamples = 132 * 10 * 31960.22265625 / 600;
        const double trailing = bench.mDeck.GetImage()->GetDataLength() - (daux2 ? 7990 : 95880) - recordSamples;
        EXPECT_NEAR(trailing, daux2 ? 0.0 : 31960.0, 2.0);
    }
}

// ---- Turbo interfaces ----

TEST_F(CassetteTest, CommandControlSwitchesSerialInputToTurboData) {
    QVCassetteEmulator& deck = mBench.mDeck;
    deck.SetTurboMode(QVCassetteTurboMode::CommandControl);
    EXPECT_TRUE(deck.IsFSKDecodingEnabled());
    deck.OnCommandStateChanged(true);
    EXPECT_FALSE(deck.IsFSKDecodingEnabled());
    deck.OnCommandStateChanged(false);
    EXPECT_TRUE(deck.IsFSKDecodingEnabled());

    deck.SetTurboMode(QVCassetteTurboMode::Always);
    EXPECT_FALSE(deck.IsFSKDecodingEnabled());
    deck.SetTurboMode(QVCassetteTurboMode::DataControl);
    EXPECT_TRUE(deck.IsFSKDecodingEnabled());
    deck.PokeyChangeForceBreak(true);
    EXPECT_FALSE(deck.IsFSKDecodingEnabled());
}

TEST_F(CassetteTest, KSOTurbo2000RunsTheMotorFromThePortAndCarriesTheData) {
    Mount("boot600.cas");
    QVCassetteEmulator& deck = mBench.mDeck;
    deck.SetTurboMode(QVCassetteTurboMode::KSOTurbo2000);
    ASSERT_EQ(mBench.mPorts.mInputs.size(), 1u);
    EXPECT_FALSE(deck.IsMotorRunning());
    mBench.mPorts.Drive(0xFF & ~0x20);  // PORTA bit 5 low
    EXPECT_TRUE(deck.IsMotorRunning());

    // Over the first record the pin goes low (bit 7 only) and back.
    deck.SeekToTime(19.9f);
    bool sawLow = false;
    for (int i = 0; i < 3000 && !sawLow; ++i) {
        mBench.Run(56 * 10);
        const uint32 v = mBench.mPorts.mInputs[0];
        EXPECT_TRUE(v == ~(uint32)0 || v == ~(uint32)0x80) << std::hex << v;
        sawLow = v == ~(uint32)0x80;
    }
    EXPECT_TRUE(sawLow);

    mBench.mPorts.Drive(0xFF);
    EXPECT_FALSE(deck.IsMotorRunning());
    deck.SetTurboMode(QVCassetteTurboMode::None);
    EXPECT_EQ(mBench.mPorts.mInputs[0], ~(uint32)0);
}

// ---- Sound ----

// Output samples of the tape from sample `pos` on, mixed in blocks of `block` samples as the
// machine runs.
std::vector<float> RenderFrom(const std::string& tape, uint32 pos, uint32 total, uint32 block) {
    CassetteBench bench;
    kqrefptr<IQVCassetteImage> image = LoadTape(tape);
    bench.mDeck.Load(image.get(), L"t.cas", true);
    bench.mDeck.SetLoadDataAsAudioEnable(true);
    bench.mDeck.SeekToTime((float)(pos / kQVTapeSampleRate));
    EXPECT_EQ(bench.mDeck.GetSamplePosition(), pos);
    bench.Motor(true);
    const uint64 t0 = bench.Now();
    std::vector<float> out(total, 0.0f);
    const float levels[kQVAudioMixCount] = {1, 1, 1, 1, 1};
    for (uint32 done = 0; done < total; done += block) {
        const uint32 n = std::min(block, total - done);
        bench.RunTo(t0 + 28 * (uint64)(done + n));
        QVSyncAudioMixInfo mi{t0 + 28 * (uint64)done, n, 28 * n, 63920.0f, out.data() + done, nullptr, levels,
                              nullptr, nullptr};
        bench.mDeck.WriteAudio(mi);
    }
    return out;
}

// The mean frequency between two output sample positions, by the script (numpy, scipy).
double MeanFrequency(const std::vector<float>& samples, double a, double b) {
    QVTestTempDir dir("qv_castone");
    const std::string path = dir / "tone.f32";
    {
        std::ofstream f(path, std::ios::binary);
        f.write(reinterpret_cast<const char*>(samples.data()), (std::streamsize)(samples.size() * sizeof(float)));
    }
    std::string out;
    EXPECT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + TapeScript() + " freq " + path + " " +
                                   std::to_string(a) + " " + std::to_string(b),
                               &out),
              0)
        << out;
    return std::atof(out.c_str());
}

TEST_F(CassetteTest, TapeSoundIsTheMarkToneAndTheDataTones) {
    // A second of leader: the mark tone; one call or many small ones give the same samples.
    const std::vector<float> mark = RenderFrom("tones.cas", 31960, 63920, 63920);
    EXPECT_NEAR(MeanFrequency(mark, 2000, 62000), 5326.7, 1.0);
    EXPECT_EQ(RenderFrom("tones.cas", 31960, 63920, 1000), mark);

    // Frames of $00 carry nine 0 bits and one 1 bit each, frames of $FF the other way round:
    // over whole frames the mean frequencies give both tones.
    double mean[2];
    for (int i = 0; i < 2; ++i) {
        const TapeRecord& r = GetTapes().mRecords.at("tones.cas")[(size_t)i];
        const double perByte = 10 * 31960.22265625 / r.mBaud;
        const uint32 pos = r.mStart + (uint32)(10 * perByte);
        const std::vector<float> s = RenderFrom("tones.cas", pos, 2 * 63920, 2 * 63920);
        const std::vector<float> pieces = RenderFrom("tones.cas", pos, 2 * 63920, 997);
        float worst = 0;
        for (size_t k = 0; k < s.size(); ++k)
            worst = std::max(worst, std::fabs(pieces[k] - s[k]));
        // Rendering in pieces continues the tone: at most a rounding step of the phase apart.
        EXPECT_LE(worst, 1.0f / 127 + 1e-6f);
        // Output samples are two per tape sample from pos on.
        const double a = 2 * (r.mStart + 20 * perByte - pos);
        const double b = 2 * (r.mStart + 120 * perByte - pos);
        mean[i] = MeanFrequency(s, a, b);
    }
    const double space = (0.9 * mean[0] - 0.1 * mean[1]) / 0.8;
    const double markTone = (0.9 * mean[1] - 0.1 * mean[0]) / 0.8;
    EXPECT_NEAR(space, 3995.0, 1.0);
    EXPECT_NEAR(markTone, 5327.0, 1.0);
}

}  // namespace cassette_test

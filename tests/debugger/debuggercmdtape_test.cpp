// .tapedata on the machine's deck: tapes written by tapedata_tapes.py (the CAS writer of the
// tape tests) with the samples where each byte and stop bit lies, read as raw bits, transitions
// and decoded bytes.
#include "debuggercmdtest.h"

#include <media/cassetteimage.h>
#include <sio/cassette/cassette.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>

namespace debuggercmdtape_test {

using debuggercmdtest::CommandMachine;
using debuggercmdtest::Line;

struct Tapes {
    QVTestTempDir mDir{"qv_tapedata"};
    std::string mError;

    Tapes() {
        const std::string script = QVTestSourceDir(__FILE__) + "/tapedata_tapes.py";
        std::string out;
        if (QVTestRunCommand(std::string(QV_PYTHON3) + " " + script + " " + mDir.operator/("") + " 2>&1", &out) != 0)
            mError = out;
    }

    std::string Path(const std::string& name) const { return mDir / name; }

    std::vector<std::vector<std::string>> Rows(const std::string& name) const {
        std::vector<std::vector<std::string>> rows;
        std::ifstream f(Path(name));
        for (std::string line; std::getline(f, line);) {
            std::istringstream in(line);
            std::vector<std::string> row;
            for (std::string w; in >> w;)
                row.push_back(w);
            rows.push_back(row);
        }
        return rows;
    }
};

const Tapes& GetTapes() {
    static Tapes sTapes;
    return sTapes;
}

std::string Seconds(uint32 samples) {
    char buf[32];
    snprintf(buf, sizeof buf, "%.6f", samples / kQVTapeSampleRate);
    return buf;
}

class DebuggerCmdTape : public CommandMachine {
protected:
    void SetUp() override {
        ASSERT_TRUE(GetTapes().mError.empty()) << GetTapes().mError;
        mFactory.mbCassette = true;
        CommandMachine::SetUp();
        Dbg().Break();
        TakeOut();
    }

    QVCassetteEmulator& Deck() { return *dynamic_cast<QVCassetteEmulator*>(Sim().GetCassette()); }

    void Mount(const std::string& name) {
        const std::string path = GetTapes().Path(name);
        const std::wstring wpath(path.begin(), path.end());
        kqrefptr<IQVCassetteImage> image = QVLoadCassetteImage(wpath.c_str(), nullptr, QVCassetteLoadContext{});
        Deck().Load(image.get(), wpath.c_str(), false);
        ASSERT_EQ(Deck().GetSamplePosition(), 0u);
    }

    std::string Caret(uint32 start) {
        return std::string(30, ' ') + "^ " + std::to_string(start) + "/" + std::to_string(Deck().GetSampleLength());
    }
};

TEST_F(DebuggerCmdTape, ArgumentsAndTheMissingTape) {
    RunTranscript({
        {".tapedata", "No cassette tape mounted.\n"},
        {".tapedata -b 7000", "Numeric switch argument out of range: -b:7000\n"},
    });
    Mount("std.cas");
    RunTranscript({
        {".tapedata -p 1000 -r 5", "Extraneous argument: -r\n"},
        {".tapedata -s 0 $10", "Extraneous argument: $10\n"},
    });
}

// The strip's 61 samples centred on the start, "." outside the tape, and the start rules.
TEST_F(DebuggerCmdTape, RawBitsAroundTheStart) {
    Mount("std.cas");
    const std::string leader(41, '1');
    const uint32 length = Deck().GetSampleLength();
    RunTranscript({
        {".tapedata -s 10", std::string(20, '.') + leader + "\n" + Caret(10) + "\n"},
        {".tapedata", std::string(30, '.') + std::string(31, '1') + "\n" + Caret(0) + "\n"},
        {".tapedata -p 1000", std::string(61, '1') + "\n" + Caret(31960) + "\n"},
    });
    // Past the end: dots from the middle on.
    const std::vector<std::string> end = debuggertest::SplitLines(RunLine(".tapedata -s " + std::to_string(length - 1)));
    ASSERT_EQ(end.size(), 2u);
    EXPECT_EQ(end[0].substr(31), std::string(30, '.'));
    EXPECT_EQ(end[0].find('.'), 31u);
    EXPECT_EQ(end[1], Caret(length - 1));

    // Relative to the deck: back past the start clamps to 0; forward rounds to the sample.
    Deck().SeekToTime(1000 / (float)kQVTapeSampleRate);
    const uint32 at = Deck().GetSamplePosition();
    ASSERT_GT(at, 900u);
    EXPECT_EQ(debuggertest::SplitLines(RunLine(".tapedata -r -1000"))[1], Caret(0));
    EXPECT_EQ(debuggertest::SplitLines(RunLine(".tapedata -r 10"))[1], Caret(at + 320));
    EXPECT_EQ(debuggertest::SplitLines(RunLine(".tapedata -r -10"))[1], Caret(at - 320));
    EXPECT_EQ(debuggertest::SplitLines(RunLine(".tapedata"))[1], Caret(at));
    EXPECT_EQ(Deck().GetSamplePosition(), at);
}

// Every byte of the three records decoded in order, each printed at its stop bit, a gap line
// before each record's first byte, and the end of the tape reported after the last.
TEST_F(DebuggerCmdTape, DecodedBytesAreTheTapesBytes) {
    Mount("std.cas");
    const std::regex data(R"(^(\d+) \((\d+\.\d{6})s / \+(\d+\.\d{6})s\): bit\[9\] = 1 \| data = \$([0-9A-F]{2}) \(ok\)$)");
    const std::regex gap(R"(^-- gap of (\d+) samples \((\d+\.\d)ms\) --$)");
    const std::vector<std::string> lines = debuggertest::SplitLines(RunLine(".tapedata -b 600 -d L$200"));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "End of tape reached.");

    size_t at = 0;
    uint32 last = 0;
    for (const auto& rec : GetTapes().Rows("std.txt")) {
        const uint32 start = std::stoul(rec[0]);
        const uint32 end = std::stoul(rec[1]);
        const std::string& hex = rec[2];
        const size_t bytes = hex.size() / 2;
        const double perBit = (end - start) / (bytes * 10.0);
        for (size_t k = 0; k < bytes; ++k) {
            ASSERT_LT(at, lines.size());
            std::smatch m;
            if (k == 0) {
                // The record's leader: at least a tenth of a second without a line.
                ASSERT_TRUE(std::regex_match(lines[at], m, gap)) << lines[at];
                const uint32 n = std::stoul(m[1]);
                ASSERT_TRUE(std::regex_match(lines[at + 1], m, data)) << lines[at + 1];
                EXPECT_EQ(n, std::stoul(m[1]) - last);
                char ms[32];
                snprintf(ms, sizeof ms, "%.1f", n / kQVTapeSampleRate * 1000.0);
                std::regex_match(lines[at], m, gap);
                EXPECT_EQ(m[2], ms);
                ++at;
            }
            ASSERT_TRUE(std::regex_match(lines[at], m, data)) << lines[at];
            const uint32 pos = std::stoul(m[1]);
            EXPECT_EQ(m[4], hex.substr(2 * k, 2)) << "byte " << k << " at " << pos;
            EXPECT_EQ(m[2], Seconds(pos));
            EXPECT_EQ(m[3], Seconds(pos));
            // Sampled inside the stop bit.
            EXPECT_GE(pos, start + (k * 10 + 9) * perBit);
            EXPECT_LT(pos, start + (k * 10 + 10) * perBit);
            last = pos;
            ++at;
        }
    }
    EXPECT_EQ(at + 1, lines.size());

    // A count stops the scan: three lines and the first record's gap, no end of tape.
    const std::vector<std::string> three = debuggertest::SplitLines(RunLine(".tapedata -b 600 -d L3"));
    ASSERT_EQ(three.size(), 4u);
    EXPECT_EQ(three[1], lines[1]);
    EXPECT_EQ(three[3], lines[3]);
}

// A 0 stop bit: the framing error, then nothing until a 1 bit, and the next byte decoded.
TEST_F(DebuggerCmdTape, AFramingErrorWaitsForAOneBit) {
    Mount("framing.cas");
    const auto rows = GetTapes().Rows("framing.txt");
    ASSERT_EQ(rows.size(), 2u);
    const std::regex line(R"(^(\d+) \((\d+\.\d{6})s / \+(\d+\.\d{6})s\): bit\[(\d+)\] = ([01])(.*)$)");

    const std::vector<std::string> bytes = debuggertest::SplitLines(RunLine(".tapedata -b 625 -d"));
    ASSERT_EQ(bytes.size(), 5u);
    const char* const tails[] = {" | data = $55 (framing error)", " | data = $A5 (ok)"};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(bytes[2 * i].rfind("-- gap of ", 0), 0u) << bytes[2 * i];
        std::smatch m;
        ASSERT_TRUE(std::regex_match(bytes[2 * i + 1], m, line)) << bytes[2 * i + 1];
        const uint32 pos = std::stoul(m[1]);
        EXPECT_GE(pos, std::stoul(rows[i][0]));
        EXPECT_LT(pos, std::stoul(rows[i][1]));
        EXPECT_EQ(m[4], "9");
        EXPECT_EQ(m[5], i ? "1" : "0");
        EXPECT_EQ(m[6], tails[i]);
    }
    EXPECT_EQ(bytes[4], "End of tape reached.");

    // Every strobe from just before the bad byte: the start bit, eight data bits, the stop bit,
    // the extra 0 bit in state 10, then a 1 bit that ends it.
    const uint32 from = std::stoul(rows[0][0]) - (uint32)std::lround(9 * 16 * kQVTapeSampleRate / 10000) - 10;
    const std::vector<std::string> bits = debuggertest::SplitLines(RunLine(".tapedata -b 625 L$C -s " + std::to_string(from)));
    ASSERT_EQ(bits.size(), 12u);
    const char expectBits[] = "010101010001";
    const int expectStates[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10};
    uint32 prev = from;
    for (size_t i = 0; i < bits.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(bits[i], m, line)) << bits[i];
        EXPECT_EQ(m[4], std::to_string(expectStates[i])) << bits[i];
        EXPECT_EQ(m[5], std::string(1, expectBits[i])) << bits[i];
        EXPECT_EQ(m[6], i == 9 ? tails[0] : "") << bits[i];
        EXPECT_EQ(m[3], Seconds(std::stoul(m[1]) - from));
        // One strobe a bit: about 51 samples apart once the start bit is found.
        if (i > 0 && i < 11) {
            EXPECT_NEAR((double)(std::stoul(m[1]) - prev), 16 * kQVTapeSampleRate / 10000, 2.0) << bits[i];
        }
        prev = std::stoul(m[1]);
    }
}

// Transitions: the first sample, then every change, each with its distance from the start and
// from the line before.
TEST_F(DebuggerCmdTape, TransitionsAtTheBitEdges) {
    Mount("framing.cas");
    const auto rows = GetTapes().Rows("framing.txt");
    const double bit = 16 * kQVTapeSampleRate / 10000;
    const double byteStart = std::stoul(rows[0][0]) - 9 * bit;
    const uint32 from = (uint32)byteStart - 100;
    const std::vector<std::string> lines = debuggertest::SplitLines(RunLine(".tapedata -t L5 -s " + std::to_string(from)));
    ASSERT_EQ(lines.size(), 5u);
    const std::regex line(R"(^(\d+) \((\d+\.\d{6})s\) \| \+ *(\d+) \(\+(\d+\.\d{6})s\) \[\+ *(\d+)\]: ([01])$)");
    // Expected edges: the start, then the space, mark, space, mark of the first four bits.
    const double edges[] = {0, byteStart, byteStart + bit, byteStart + 2 * bit, byteStart + 3 * bit};
    uint32 prev = from;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[i], m, line)) << lines[i];
        const uint32 pos = std::stoul(m[1]);
        if (i == 0) {
            EXPECT_EQ(pos, from);
        } else {
            EXPECT_NEAR((double)pos, edges[i], 2.0) << lines[i];
        }
        EXPECT_EQ(m[2], Seconds(pos));
        EXPECT_EQ(std::stoul(m[3]), pos - from);
        EXPECT_EQ(m[4], Seconds(pos - from));
        EXPECT_EQ(std::stoul(m[5]), pos - prev);
        EXPECT_EQ(m[6], i % 2 ? "0" : "1");
        prev = pos;
    }
    // The widths of the fields.
    EXPECT_EQ(lines[0], std::to_string(from) + " (" + Seconds(from) + "s) | +   0 (+0.000000s) [+   0]: 1");
}

}  // namespace debuggercmdtape_test

// Importing monitor trace logs of the other emulator. The emulator itself is not at hand: a
// python writer turns a history recorded on our machine (a kernel that works SEROUT, SERIN and
// PBCTL by hand and takes timer and vertical-blank interrupts) into logs of both layouts, and
// the import must give back the machine's registers, opcode bytes and interrupts, the video
// standard, and the serial bus events at the times the python model of the log's rules gives.
// Hand-made lines cover the opcode lookup, the operands, the serial rules' corners and bad input.
#include <machine/simtesthelpers.h>

#include <base/text.h>
#include <cpu/opcodelength.h>
#include <support/testfiles.h>
#include <support/testpaths.h>
#include <trace/cpuhistorychannel.h>
#include <trace/tracelogimport.h>

#include "tracetesthelpers.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tracelogimport_test {

// The loader hands over a reference the caller owns. The smart pointer takes its own first and
// only then is the loader's dropped; in the other order the count could reach zero and destroy the
// collection before it is returned.
kqrefptr<QVTraceCollection> Adopt(QVTraceCollection* c) {
    kqrefptr<QVTraceCollection> ref(c);
    c->Release();
    return ref;
}

// Goes through the loader's stream overload; the path overload is exercised by the machine history
// and missing file tests.
kqrefptr<QVTraceCollection> ImportText(const std::string& text) {
    KQMemoryStream stream(text.data(), (uint32)text.size());
    return Adopt(QVLoadTraceFromAtari800(stream));
}

// Null when the log gave no CPU history group, as for a log without a single trace line. The
// pointer is borrowed: it is good only while the collection lives.
QVTraceChannelCPUHistory* History(const QVTraceCollection& c) {
    QVTraceGroup* g = c.GetGroupByType(kQVTraceGroupType_CPUHistory);
    return g ? static_cast<QVTraceChannelCPUHistory*>(g->GetChannel(0)) : nullptr;
}

// Copies the entries out in batches of up to 256. The number already copied is the offset of the
// next batch from the fixed start cursor, and a batch of zero ends the loop. The copies stay
// usable after the channel is gone.
std::vector<QVCPUHistoryEntry> Entries(QVTraceChannelCPUHistory& c) {
    std::vector<QVCPUHistoryEntry> out;
    const QVTraceChannelCPUHistoryCursor start = c.StartHistoryIteration(0, 0);
    const QVCPUHistoryEntry* batch[256];
    while (uint32 n = c.ReadHistoryEvents(start, batch, (uint32)out.size(), 256)) {
        for (uint32 i = 0; i < n; ++i)
            out.push_back(*batch[i]);
    }
    return out;
}

// One event on the serial bus, with times in cycles from the start of the log. The kind is spelled
// as the python model writes it, since both sides are compared as whole structs; the value is 0
// for a command event.
struct BusEvent {
    std::string mKind;
    uint64 mStart;
    uint64 mEnd;
    uint32 mValue;

    bool operator==(const BusEvent&) const = default;
};

// Found by googletest through the argument's namespace, so that a failed comparison reads, for
// example, "send 114..1046 65" instead of a dump of bytes.
void PrintTo(const BusEvent& e, std::ostream* os) {
    *os << e.mKind << " " << e.mStart << ".." << e.mEnd << " " << e.mValue;
}

// The "SIO Bus" group's events, in cycles, in the order command, send, receive.
std::vector<BusEvent> BusEvents(const QVTraceCollection& c) {
    std::vector<BusEvent> events;
    QVTraceGroup* sio = QVTestFindGroup(c, L"SIO Bus");
    // A fatal ASSERT needs a function returning void, so a missing group is recorded as a failure
    // here and the empty list returned below keeps the null pointer from being used.
    EXPECT_NE(sio, nullptr);
    if (!sio)
        return events;
    EXPECT_EQ(sio->GetChannelCount(), 3u);
    const char* kinds[3] = {"command", "send", "receive"};
    const uint32 colours[3] = {0xC02020, 0xFF9050, 0xA0FFC0};
    for (size_t i = 0; i < 3 && i < sio->GetChannelCount(); ++i) {
        auto* channel = static_cast<QVTraceChannelTickBased*>(sio->GetChannel(i));
        const double spt = channel->GetSecondsPerTick();
        for (const QVTestTraceEvent& e : QVTestReadEvents(*channel)) {
            EXPECT_EQ(e.mEventColor, colours[i]);
            // Send and receive events carry their byte as a hexadecimal label, which stoul reads
            // in base 16; it throws on a label without digits. Command events are not parsed and
            // count as 0.
            const uint32 value = i ? (uint32)std::stoul(e.mLabel, nullptr, 16) : 0;
            // Event times come back as seconds in floating point. Dividing by the tick length can
            // land just below a whole cycle, so the result is rounded; truncating could turn cycle
            // 114 into 113.
            events.push_back({kinds[i], (uint64)std::llround(e.mStart / spt), (uint64)std::llround(e.mEnd / spt), value});
        }
    }
    return events;
}

// ---- a history of our machine, written as logs ---------------------------------------------

struct Recorded {
    std::vector<QVCPUHistoryEntry> mEntries;
    std::vector<uint32> mCycles;         // as the logs' beam positions give them
    std::vector<uint8> mMarks;           // the interrupts the stack shows
    std::vector<BusEvent> mBusEvents;    // by the python model
    // The "frames" value of the writer's output; above 288 it stands for a PAL log. It stays 0 if
    // the writer gives none.
    uint32 mLastFrameLine = 0;
};

// Runs the test kernel for three frames, saves the CPU history, lets the python writer turn it
// into logs in the directory, and reads back what the import should find. Failures here are only
// recorded, so the caller still gets whatever was gathered.
Recorded RecordAndWrite(QVVideoStandard standard, const QVTestTempDir& dir) {
    Recorded r;
    const std::vector<uint8> rom = SimTestRom("sioirq");
    QVHeadlessMachine::Config config = SimTestConfig(rom);
    config.mVideoStandard = standard;
    QVHeadlessMachine m(config);
    QVCPUEmulator& cpu = m.Sim().GetCPU();
    // Must be on before the frames are run, since the entries between the two counter readings are
    // the recording.
    cpu.SetHistoryEnabled(true);
    const uint32 first = cpu.GetHistoryCounter();
    EXPECT_TRUE(m.RunFrames(3));
    const uint32 end = cpu.GetHistoryCounter();
    // The history is a ring. Had the run produced as many entries as it holds or more, the oldest
    // could be overwritten and the copy below would mix them up. The unsigned difference stays
    // right even if the counter wraps.
    EXPECT_LT(end - first, QVCPUEmulator::kHistoryLength);
    // The counter runs on without being reduced, so each index is masked into the ring; the mask
    // works only because the length is a power of two.
    for (uint32 n = first; n != end; ++n)
        r.mEntries.push_back(cpu.GetHistory()[n & (QVCPUEmulator::kHistoryLength - 1)]);
    const QVCPUTimestampDecoder decoder = m.Sim().GetTimestampDecoder();

    const std::string entries = dir / "entries.bin";
    // The entries go out as raw memory, so the python writer depends on the layout of
    // QVCPUHistoryEntry: a changed field there needs a change in the script. The temporary stream
    // closes at the end of the statement, which puts the whole file on disk before the script
    // starts.
    std::ofstream(entries, std::ios::binary)
        .write((const char*)r.mEntries.data(), (std::streamsize)(r.mEntries.size() * sizeof(QVCPUHistoryEntry)));
    // The frame base and the frame length let the script turn the entries' timestamps into beam
    // positions. The last argument is the directory that receives both logs and expected.txt.
    EXPECT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) + "/tracelog_writer.py " +
                               entries + " " + std::to_string(decoder.mFrameTimestampBase) + " " +
                               std::to_string(decoder.mCyclesPerFrame) + " " + (dir / "")),
              0);

    std::ifstream expected(dir / "expected.txt");
    std::string kind;
    // Each record starts with a word: "cycle" has a cycle and a mark, "frames" one number, and any
    // other word is the kind of a bus event followed by start, end and value.
    while (expected >> kind) {
        if (kind == "cycle") {
            // The mark is read as a 32-bit number and narrowed afterwards. Reading straight into a
            // uint8 would take one character, so "2" would become 50.
            uint32 cycle, mark;
            expected >> cycle >> mark;
            r.mCycles.push_back(cycle);
            r.mMarks.push_back((uint8)mark);
        } else if (kind == "frames") {
            expected >> r.mLastFrameLine;
        } else {
            BusEvent e{kind, 0, 0, 0};
            expected >> e.mStart >> e.mEnd >> e.mValue;
            r.mBusEvents.push_back(e);
        }
    }
    // The caller indexes the cycles and marks by entry, so there must be one of each per recorded
    // instruction.
    EXPECT_EQ(r.mCycles.size(), r.mEntries.size());
    // In the channels' order.
    const auto rank = [](const BusEvent& e) { return e.mKind == "command" ? 0 : e.mKind == "send" ? 1 : 2; };
    // BusEvents lists one channel after the other, so the model's events are grouped the same way.
    // The sort has to be stable to keep the order of events within a kind.
    std::stable_sort(r.mBusEvents.begin(), r.mBusEvents.end(),
                     [&](const BusEvent& a, const BusEvent& b) { return rank(a) < rank(b); });
    return r;
}

TEST(TraceLogImport, MachineHistoryFromBothLayouts) {
    for (const QVVideoStandard standard : {kQVVideoStandard_NTSC, kQVVideoStandard_PAL}) {
        const bool pal = standard == kQVVideoStandard_PAL;
        SCOPED_TRACE(pal ? "PAL" : "NTSC");
        // A fresh directory for each standard, so that the logs and expected.txt of one run can't
        // be taken for those of the other.
        QVTestTempDir dir;
        ASSERT_TRUE(dir.ok());
        const Recorded r = RecordAndWrite(standard, dir);
        ASSERT_GT(r.mEntries.size(), 20480u);  // more than one buffer of the import
        EXPECT_EQ(r.mLastFrameLine > 288, pal);
        uint32 kinds[3] = {};
        for (const BusEvent& e : r.mBusEvents)
            ++kinds[e.mKind == "command" ? 0 : e.mKind == "send" ? 1 : 2];
        // Lower bounds on the recording itself: without enough events of each kind, the comparison
        // of bus events at the end would prove little.
        ASSERT_GT(kinds[0], 3u);
        ASSERT_GT(kinds[1], 20u);
        ASSERT_GT(kinds[2], 10u);

        for (const char* name : {"registers.log", "disassembly.log"}) {
            SCOPED_TRACE(name);
            // The loader's path overload takes a wide string, hence the conversion.
            const kqrefptr<QVTraceCollection> c = Adopt(QVLoadTraceFromAtari800(KQTextU8ToW((dir / name).c_str(), -1).c_str()));
            std::vector<std::wstring> groups;
            for (size_t i = 0; i < c->GetGroupCount(); ++i)
                groups.emplace_back(c->GetGroup(i)->GetName());
            EXPECT_EQ(groups, (std::vector<std::wstring>{L"CPU", L"CPU History", L"Frames", L"SIO Bus"}));

            QVTraceChannelCPUHistory* history = History(*c);
            ASSERT_NE(history, nullptr);
            const double spt = pal ? 1.0 / 1773447.0 : 1.0 / 1789772.5;
            // Lines per frame times 114 cycles per line: 312 * 114 = 35568 for PAL and 262 * 114 =
            // 29868 for NTSC.
            const uint32 perFrame = pal ? 35568 : 29868;
            EXPECT_EQ(history->GetSecondsPerTick(), spt);
            EXPECT_EQ(history->GetTimestampDecoder().mCyclesPerFrame, perFrame);
            EXPECT_EQ(history->GetDisasmMode(), QVDebugDisasmMode::k6502);

            // Every line but the last, which only follows the one before.
            const std::vector<QVCPUHistoryEntry> got = Entries(*history);
            ASSERT_EQ(got.size(), r.mEntries.size() - 1);
            // The stack shows an interrupt unless the instruction before moved it too (an RTS
            // right before an NMI, say): most of the CPU's marks, and none it did not make.
            uint32 marks[3] = {};
            uint32 machineMarks = 0;
            for (size_t i = 0; i < got.size(); ++i) {
                const QVCPUHistoryEntry& g = got[i];
                const QVCPUHistoryEntry& e = r.mEntries[i];
                // The history always holds three opcode bytes, but the import fills in only those
                // that belong to the instruction. Bytes beyond its length are therefore expected
                // as 0, whatever the machine recorded there.
                const uint32 length = QVGetOpcodeLength(e.mOpcode[0], e.mP, true, QVDebugDisasmMode::k6502);
                const uint8 op1 = length > 1 ? e.mOpcode[1] : 0;
                const uint8 op2 = length > 2 ? e.mOpcode[2] : 0;
                // Bits 4 and 5 of P are expected set whatever the machine had, so 0x81 must come
                // back as 0xB1. The logs give no effective address, which the import has to say
                // with its marker value.
                ASSERT_TRUE(g.mA == e.mA && g.mX == e.mX && g.mY == e.mY && g.mS == e.mS && g.mPC == e.mPC &&
                            g.mP == (e.mP | 0x30) && g.mOpcode[0] == e.mOpcode[0] && g.mOpcode[1] == op1 &&
                            g.mOpcode[2] == op2 && g.mEA == QVCPUHistoryEntry::kNoEffectiveAddress)
                    << "line " << i << " PC " << std::hex << e.mPC;
                // The flags must match the marks the model derives from the stack. Where there is
                // one, it must also be the same kind of interrupt as the CPU itself recorded in
                // its two low flag bits.
                ASSERT_EQ(g.mFlags, r.mMarks[i]) << "line " << i;
                if (g.mFlags) {
                    ASSERT_EQ(g.mFlags, e.mFlags & 3) << "line " << i;
                }
                machineMarks += (e.mFlags & 3) != 0;
                ASSERT_EQ(g.mCycle, r.mCycles[i]) << "line " << i;
                // A log line has only one time, its beam position, so both cycle counters get the
                // same value.
                ASSERT_EQ(g.mUnhaltedCycle, r.mCycles[i]) << "line " << i;
                ++marks[g.mFlags & 3];
            }
            EXPECT_GT(marks[QVCPUHistoryEntry::kFlagIRQ], 3u);
            EXPECT_GE(marks[QVCPUHistoryEntry::kFlagNMI], 1u);
            // At least 70 percent of the interrupts the CPU recorded must be found, in whole
            // numbers: with 10 recorded, 7 found gives 70 >= 70 and passes, 6 does not.
            EXPECT_GE((marks[1] + marks[2]) * 10, machineMarks * 7);

            // Frames of the standard's length from the start until the last line.
            QVTraceGroup* frames = c->GetGroupByType(kQVTraceGroupType_Frames);
            ASSERT_NE(frames, nullptr);
            const std::vector<QVTestTraceEvent> f = QVTestReadEvents(*frames->GetChannel(0));
            // Rounds up, so a frame that has only begun counts. For NTSC a last line at cycle
            // 59736 gives two frames, and one at 59737 gives three.
            ASSERT_EQ(f.size(), (r.mCycles.back() + perFrame - 1) / perFrame);
            for (size_t i = 0; i < f.size(); ++i) {
                // The last frame is drawn at full length too, even where the log stops inside it.
                // The expected times are computed as whole ticks times the tick length, since the
                // comparison of doubles is exact.
                EXPECT_EQ(f[i], (QVTestTraceEvent{(double)(i * perFrame) * spt, (double)((i + 1) * perFrame) * spt,
                                                  0x000000, 0xFFFFFF, true, L"Frame"}));
            }

            EXPECT_EQ(BusEvents(*c), r.mBusEvents);
        }
    }
}

// ---- hand-made lines --------------------------------------------------------------------------

std::string LineA(uint32 scanLine, uint32 cycle, uint8 a, uint8 s, uint16 pc, const char* bytes) {
    char buf[128];
    snprintf(buf, sizeof buf, "%3u %3u A=%02X X=11 Y=22 S=%02X P=N-*-D-ZC PC=%04X: %s\n", scanLine, cycle, a, s, pc,
             bytes);
    return buf;
}

// A line of the disassembly layout, 74 columns long for a three-letter mnemonic. The operand is
// padded to 18 columns so that the registers after it stay in place. These come in another order
// than in LineA, and the fixed flags "-V*B-I--" stand for 0x74: 0x40 + 0x20 + 0x10 + 0x04.
std::string LineB(uint16 pc, const char* insn, uint8 s = 0xF0, uint32 scanLine = 10, uint32 cycle = 20) {
    char buf[160];
    const char* space = strchr(insn, ' ');
    const std::string mnemonic = space ? std::string(insn, space) : std::string(insn);
    snprintf(buf, sizeof buf, "%3u %3u %04X %s %-18s; 4cyc ; A=01 S=%02X X=02 Y=03 P=-V*B-I--\n", scanLine, cycle, pc,
             mnemonic.c_str(), space ? space + 1 : "", s);
    return buf;
}

// The opcode from the mnemonic and the operand's form; where opcodes share both the highest
// is taken; a branch's target becomes its offset.
TEST(TraceLogImport, DisassemblyLinesGiveOpcodesAndOperands) {
    // The instruction sits at $1200, so a branch counts from $1202: BNE $1234 gives 0x34 - 0x02 =
    // 0x32, and BPL $11F0 goes back 0x12 bytes, which is 0xEE.
    const struct {
        const char* mInsn;
        uint8 mBytes[3];
    } cases[] = {
        {"BNE $1234", {0xD0, 0x32, 0x00}},   {"BPL $11F0", {0x10, 0xEE, 0x00}},  {"NOP", {0xFA, 0, 0}},
        {"SBC #$12", {0xEB, 0x12, 0}},       {"LDA #$7F", {0xA9, 0x7F, 0}},      {"LDA $12", {0xA5, 0x12, 0}},
        {"LDA $12,X", {0xB5, 0x12, 0}},      {"LDX $12,Y", {0xB6, 0x12, 0}},     {"LDA $1234", {0xAD, 0x34, 0x12}},
        {"LDA $1234,X", {0xBD, 0x34, 0x12}}, {"LDA $1234,Y", {0xB9, 0x34, 0x12}}, {"JMP ($1234)", {0x6C, 0x34, 0x12}},
        {"LDA ($12,X)", {0xA1, 0x12, 0}},    {"LDA ($12),Y", {0xB1, 0x12, 0}},   {"ASL A", {0x0A, 0, 0}},
        {"JSR $E456", {0x20, 0x56, 0xE4}},   {"RTI", {0x40, 0, 0}},
        // "$" followed by another character where a space or comma belongs: no operand form, the
        // first pair as the operand byte.
        {"ASL $12,Z", {0x0A, 0x12, 0}},      {"ROL $1234;X", {0x2A, 0x12, 0}},
        // Not an instruction: opcode and operands 0.
        {"XYZ $1234", {0, 0, 0}},
    };
    for (const auto& k : cases) {
        // The RTS line is there only to follow: the last line of a log yields no entry, so a
        // single line would give an empty history.
        const kqrefptr<QVTraceCollection> c = ImportText(LineB(0x1200, k.mInsn) + LineB(0x1203, "RTS", 0xF0, 10, 30));
        const std::vector<QVCPUHistoryEntry> e = Entries(*History(*c));
        ASSERT_EQ(e.size(), 1u) << k.mInsn;
        EXPECT_EQ(e[0].mOpcode[0], k.mBytes[0]) << k.mInsn;
        EXPECT_EQ(e[0].mOpcode[1], k.mBytes[1]) << k.mInsn;
        EXPECT_EQ(e[0].mOpcode[2], k.mBytes[2]) << k.mInsn;
        // The registers whatever the instruction.
        EXPECT_TRUE(e[0].mA == 1 && e[0].mS == 0xF0 && e[0].mX == 2 && e[0].mY == 3 && e[0].mPC == 0x1200 &&
                    e[0].mP == 0x74 && e[0].mCycle == 10 * 114 + 20)
            << k.mInsn;
    }
}

// Stores and loads by hand at the serial port and the command line's PIA register.
TEST(TraceLogImport, SerialBusRules) {
    // Line and cycle become line * 114 + cycle, and a byte lasts 932 cycles. A send starts at its
    // store or, if later, at the end of the previous send. A receive is placed back from the line
    // that shows the loaded value: seen at 30 * 114 = 3420, it runs from 3420 - 1864 = 1556 to
    // 2488. In the last case the second byte would start at 2288 - 1864 = 424, inside the first,
    // so it is moved to 1352, where that one ends.
    const struct {
        const char* mName;
        std::string mLog;
        std::vector<BusEvent> mEvents;
    } cases[] = {
        {"two stores at one time go one after the other",
         LineA(1, 0, 0x41, 0xF0, 0x2000, "8D 0D D2") + LineA(1, 0, 0x42, 0xF0, 0x2003, "8D 0D D2") +
             LineA(20, 0, 0, 0xF0, 0x2006, "EA      "),
         {{"send", 114, 114 + 932, 0x41}, {"send", 114 + 932, 114 + 1864, 0x42}}},
        {"$34 asserts the command line, $3C releases it; the mirror counts, $D302 does not",
         LineA(1, 0, 0x34, 0xF0, 0x2000, "8D 03 D3") + LineA(2, 0, 0x3C, 0xF0, 0x2003, "8D 02 D3") +
             LineA(3, 0, 0x3C, 0xF0, 0x2006, "8D 07 D3") + LineA(4, 0, 0, 0xF0, 0x2009, "EA      "),
         {{"command", 114, 342, 0}}},
        {"a release stamped before the command line was asserted ends no event",
         LineA(2, 10, 0x34, 0xF0, 0x2000, "8D 03 D3") + LineA(2, 4, 0x3C, 0xF0, 0x2003, "8D 03 D3") +
             LineA(3, 0, 0x34, 0xF0, 0x2006, "8D 03 D3") + LineA(3, 0, 0x3C, 0xF0, 0x2009, "8D 03 D3") +
             LineA(4, 0, 0, 0xF0, 0x2009, "EA      "),
         {{"command", 342, 342, 0}}},
        {"a receive waits for the load's stack level, past an interrupt",
         LineA(20, 0, 0x00, 0xF0, 0x2000, "AD 0D D2") + LineA(20, 4, 0x00, 0xED, 0x3000, "48      ") +
             LineA(30, 0, 0x99, 0xF0, 0x2003, "EA      ") + LineA(40, 0, 0x00, 0xF0, 0x2004, "EA      "),
         {{"receive", 30 * 114 - 1864, 30 * 114 - 932, 0x99}}},
        {"back to back receives start where the last ended",
         LineA(20, 0, 0, 0xF0, 0x2000, "AD 0D D2") + LineA(20, 4, 0x57, 0xF0, 0x2003, "AD 0D D2") +
             LineA(20, 8, 0x58, 0xF0, 0x2006, "EA      ") + LineA(21, 0, 0, 0xF0, 0x2007, "EA      "),
         {{"receive", 20 * 114 + 4 - 1864, 20 * 114 + 4 - 932, 0x57},
          {"receive", 20 * 114 + 4 - 932, 20 * 114 + 4, 0x58}}},
    };
    for (const auto& k : cases)
        EXPECT_EQ(BusEvents(*ImportText(k.mLog)), k.mEvents) << k.mName;
}

// Three bytes pushed mark the first instruction of a handler, an NMI's when it reads NMIST; not
// after BRK or TXS.
TEST(TraceLogImport, InterruptMarks) {
    // The stack pointer drops by three, a return address and the status, at four places. From F0
    // to ED the new instruction reads $D40F, so it is an NMI; from ED to EA it does not, so an
    // IRQ. EA to E7 follows opcode 9A (TXS) and E7 to E4 follows 00 (BRK), and neither counts.
    const std::string log = LineA(1, 0, 0, 0xF0, 0x2000, "EA      ") + LineA(1, 2, 0, 0xED, 0x3000, "2C 0F D4") +
                            LineA(1, 6, 0, 0xEA, 0x3100, "48      ") + LineA(1, 9, 0, 0xEA, 0x3101, "9A      ") +
                            LineA(1, 11, 0, 0xE7, 0x3102, "00      ") + LineA(1, 13, 0, 0xE4, 0x3103, "EA      ") +
                            LineA(1, 15, 0, 0xE4, 0x3104, "EA      ");
    // The temporary collection lives until the end of this statement, long enough for the entries
    // to be copied out of its channel.
    const std::vector<QVCPUHistoryEntry> e = Entries(*History(*ImportText(log)));
    ASSERT_EQ(e.size(), 6u);
    const uint8 flags[6] = {0, QVCPUHistoryEntry::kFlagNMI, QVCPUHistoryEntry::kFlagIRQ, 0, 0, 0};
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(e[i].mFlags, flags[i]) << i;
}

// The first frame decides the standard: a frame whose last line lies past 288 is PAL.
TEST(TraceLogImport, FramesAndTheStandard) {
    // The two last lines lie on either side of the limit of 288, giving one log of each standard.
    for (const uint32 lastLine : {261u, 311u}) {
        std::string log;
        for (uint32 line = 0; line <= lastLine; line += 10)
            log += LineA(line, 5, 0, 0xF0, 0x2000, "EA      ");
        log += LineA(lastLine, 100, 0, 0xF0, 0x2000, "EA      ");
        log += LineA(3, 7, 0, 0xF0, 0x2000, "EA      ");
        log += LineA(4, 0, 0, 0xF0, 0x2000, "EA      ");
        const kqrefptr<QVTraceCollection> c = ImportText(log);
        const uint32 perFrame = lastLine > 288 ? 35568 : 29868;
        const std::vector<QVCPUHistoryEntry> e = Entries(*History(*c));
        ASSERT_FALSE(e.empty());
        // The second frame starts one full frame length after the first, not where the first one's
        // lines stopped: 29868 + 342 + 7 = 30217 for NTSC and 35917 for PAL. The line at 4, 0 is
        // the last and has no entry.
        EXPECT_EQ(e.back().mCycle, perFrame + 3 * 114 + 7) << lastLine;
        EXPECT_EQ(History(*c)->GetTimestampDecoder().mCyclesPerFrame, perFrame);
        EXPECT_EQ(QVTestReadEvents(*c->GetGroupByType(kQVTraceGroupType_Frames)->GetChannel(0)).size(), 2u);
    }
}

// ---- bad input ----------------------------------------------------------------------------------

TEST(TraceLogImport, NothingToImport) {
    // Without a trace line the import still succeeds, but makes only the bus group with its three
    // empty channels. There is no CPU history group, so History would return null here.
    for (const std::string& text : {std::string(), std::string("\n\r\n"), std::string("no trace here\n")}) {
        const kqrefptr<QVTraceCollection> c = ImportText(text);
        ASSERT_EQ(c->GetGroupCount(), 1u);
        EXPECT_STREQ(c->GetGroup(0)->GetName(), L"SIO Bus");
        ASSERT_EQ(c->GetGroup(0)->GetChannelCount(), 3u);
        for (size_t i = 0; i < 3; ++i)
            EXPECT_TRUE(c->GetGroup(0)->GetChannel(i)->IsEmpty());
    }
    // A file that can't be opened is an error, unlike one that has nothing to import.
    EXPECT_THROW(QVLoadTraceFromAtari800(L"/nonexistent/trace.log"), KQException);
}

TEST(TraceLogImport, LinesOfAnyLengthAndContent) {
    const std::string good = LineA(1, 2, 0x12, 0xF0, 0x2000, "A9 12   ");
    const std::string next = LineA(1, 4, 0x12, 0xF0, 0x2002, "EA      ");
    std::string garbage;
    // As 37 is odd, the sequence passes through all 256 byte values before it repeats. The garbage
    // thus also has NULs and line ends in it and falls apart into many lines.
    for (int i = 0; i < 3000; ++i)
        garbage += (char)((i * 37) % 256);
    // Each text must give exactly the entry of the good line: the line after it is the last and
    // yields none, and a broken line wrongly accepted would add one. The cuts at 55 and 73
    // characters leave one column less than the layouts need. The NUL takes the place of the space
    // after A, and its string is built with an explicit length because it would otherwise end
    // there.
    const struct {
        const char* mName;
        std::string mText;
        size_t mEntries;
    } cases[] = {
        {"cut one column short", good.substr(0, 55) + "\n" + good + next, 1},
        {"a long line before", std::string(100000, 'x') + "\n" + good + next, 1},
        {"a long valid line", good.substr(0, good.size() - 1) + std::string(5000, ' ') + "\n" + next, 1},
        {"control characters and bytes above 127", garbage + "\n" + good + next, 1},
        {"a NUL in a line", std::string("  1   2 A=12\0", 13) + good.substr(13) + good + next, 1},
        {"CR line ends", good.substr(0, good.size() - 1) + "\r" + next, 1},
        {"LF CR line ends", good + "\r" + next, 1},
        {"no end of line at the end", good + next.substr(0, next.size() - 1), 1},
        {"a layout B line cut short", LineB(0x1200, "LDA #$12").substr(0, 73) + "\n" + good + next, 1},
    };
    for (const auto& k : cases) {
        const kqrefptr<QVTraceCollection> c = ImportText(k.mText);
        QVTraceChannelCPUHistory* h = History(*c);
        ASSERT_NE(h, nullptr) << k.mName;
        const std::vector<QVCPUHistoryEntry> e = Entries(*h);
        ASSERT_EQ(e.size(), k.mEntries) << k.mName;
        // Shows that the one entry comes from the good line, not from the text around it.
        EXPECT_EQ(e[0].mOpcode[0], 0xA9) << k.mName;
        EXPECT_EQ(e[0].mOpcode[1], 0x12) << k.mName;
    }
}

// A stream of one endless line: reading keeps only the columns the layouts look at.
class EndlessLine final : public IKQStream {
public:
    explicit EndlessLine(uint64 bytes) : mLeft(bytes) {}
    const wchar_t* GetNameForError() override { return L"endless"; }
    sint64 Pos() override { return 0; }
    // Does nothing, so the bytes reach a reader only through ReadData.
    void Read(void*, sint32) override {}
    sint32 ReadData(void* buffer, sint32 n) override {
        // The minimum is taken in 64 bits, as the bytes left may not fit in 32; the result is at
        // most n. Once nothing is left the count is 0, which tells the reader that the stream has
        // ended.
        const sint32 count = (sint32)std::min<uint64>(mLeft, (uint64)n);
        memset(buffer, 'A', (size_t)count);
        mLeft -= (uint64)count;
        return count;
    }
    void Write(const void*, sint32) override {}

private:
    uint64 mLeft;
};

// The highest resident size the process has had so far, which Linux reports in KiB. It never goes
// down, so a use of memory shows only as a rise between two calls.
long PeakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST(TraceLogImport, AnEndlessLineTakesNoMemory) {
    const long before = PeakKiB();
    // 256 MiB without a line end. An import that gathered the whole line before looking at it
    // would raise the peak by at least that much, four times the limit of 64 MiB below.
    EndlessLine stream(256ull << 20);
    const kqrefptr<QVTraceCollection> c = Adopt(QVLoadTraceFromAtari800(stream));
    EXPECT_EQ(c->GetGroupCount(), 1u);
    EXPECT_LT(PeakKiB() - before, 64 * 1024);
}

}  // namespace tracelogimport_test

// .tapedata reads the tape image through its bit query only: it never moves the deck or
// changes the tape. Its byte decoder is a plain half-bit strobe, simpler than the filtering the
// emulated serial input does, so it shows what is on the tape rather than what a program reads.
#include <debugger/commands/cmdtape.h>

#include <cpu/cpuconsole.h>
#include <debugger/commands/cmdargs.h>
#include <debugger/debuggercore.h>
#include <machine/simulator.h>
#include <media/cassetteimage.h>
#include <sio/cassette/cassette.h>

#include <base/exception.h>

#include <algorithm>
#include <cmath>

namespace cmdtape {

// Thirty seconds of tape: the longest scan of one command.
constexpr uint32 kScanSamples = 958806;
// A tenth of a second: a quieter stretch than this before a line is reported as a gap.
constexpr uint32 kGapSamples = 3196;

double Seconds(uint32 samples) { return samples / kQVTapeSampleRate; }

class BitReader {
public:
    BitReader(const IQVCassetteImage& image, bool bypassFSK) : mImage(image), mbBypassFSK(bypassFSK) {}
    // Each query continues from the bit the previous one returned.
    bool Next(uint32 pos) {
        mbPrev = mImage.GetBit(pos, 2, 1, mbPrev, mbBypassFSK);
        return mbPrev;
    }
    bool Prev() const { return mbPrev; }

private:
    const IQVCassetteImage& mImage;
    const bool mbBypassFSK;
    bool mbPrev = true;
};

void PrintStrip(BitReader& bits, uint32 start, uint32 length) {
    char strip[62];
    for (int i = 0; i < 61; ++i) {
        const sint64 pos = (sint64)start + i - 30;
        strip[i] = pos < 0 || pos >= length ? '.' : bits.Next((uint32)pos) ? '1' : '0';
    }
    strip[61] = 0;
    QVConsolePrintfImpl("%s\n", strip);
    QVConsolePrintfImpl("%30s^ %u/%u\n", "", start, length);
}

// Returns the position the scan stopped at.
uint32 PrintTransitions(BitReader& bits, uint32 start, uint32 end, sint32 count) {
    uint32 lines = 0;
    uint32 last = start;
    for (uint32 pos = start; pos < end; ++pos) {
        if ((sint32)lines >= count)
            return pos - 1;
        const bool prev = bits.Prev();
        const bool bit = bits.Next(pos);
        if (pos != start && bit == prev)
            continue;
        QVConsolePrintfImpl("%u (%.6fs) | +%4u (+%.6fs) [+%4u]: %c\n", pos, Seconds(pos), pos - start,
                            Seconds(pos - start), pos - last, bit ? '1' : '0');
        last = pos;
        ++lines;
    }
    return end;
}

uint32 DecodeBytes(BitReader& bits, uint32 start, uint32 end, sint32 count, uint32 baud, bool dataOnly) {
    const uint32 step = (uint32)(baud / kQVTapeSampleRate * 256.0 + 0.5);
    uint32 phase = 0;
    bool skip = false;
    uint32 state = 0;
    uint8 shift = 0;
    uint32 last = start;
    uint32 lines = 0;
    for (uint32 pos = start; pos < end; ++pos) {
        if ((sint32)lines >= count)
            return pos - 1;
        const bool prev = bits.Prev();
        const bool bit = bits.Next(pos);
        if (bit != prev) {
            phase = 0;
            skip = false;
        }
        phase += step;
        if (phase <= 127)
            continue;
        phase -= 128;
        if (skip) {
            skip = false;
            continue;
        }
        skip = true;

        KQStringA line;
        const bool startLine = !dataOnly || state == 9;
        if (startLine) {
            if (pos - last >= kGapSamples)
                QVConsolePrintfImpl("-- gap of %u samples (%.1fms) --\n", pos - last, Seconds(pos - last) * 1000.0);
            last = pos;
            line.sprintf("%u (%.6fs / +%.6fs): bit[%u] = %c", pos, Seconds(pos), Seconds(pos - start), state,
                         bit ? '1' : '0');
        }
        if (state == 0) {
            if (!bit)
                state = 1;
        } else if (state <= 8) {
            shift = (uint8)((shift >> 1) | (bit ? 0x80 : 0));
            ++state;
        } else if (state == 9) {
            if (bit) {
                line.append_sprintf(" | data = $%02X (ok)", shift);
                state = 0;
            } else {
                line.append_sprintf(" | data = $%02X (framing error)", shift);
                state = 10;
            }
        } else if (bit) {
            state = 0;
        }
        if (startLine) {
            line += '\n';
            QVConsoleWrite(line.c_str());
            ++lines;
        }
    }
    return end;
}

}  // namespace cmdtape

void QVConsoleCmdTapeData(QVDebuggerCmdParser& parser) {
    QVDebuggerCmdSwitch dataOnly("d");
    QVDebuggerCmdSwitch transitions("t");
    QVDebuggerCmdSwitchNumArg baud("b", 1, 6000, 600);
    QVDebuggerCmdSwitchNumArg absMs("p", 0, 10000000);
    QVDebuggerCmdSwitchNumArg absSample("s", 0, 10000000);
    QVDebuggerCmdSwitch bypassFSK("y");
    QVDebuggerCmdLength count(50, false);
    QVDebuggerCmdSwitchNumArg relMs("r", -10000000, 10000000);
    parser >> dataOnly >> transitions >> baud >> absMs >> absSample >> bypassFSK >> count;
    if (!absMs.mbPresent)
        parser >> relMs;
    parser >> 0;

    QVSimulator* sim = QVGetDebuggerObject().GetSimulator();
    auto* deck = sim ? dynamic_cast<QVCassetteEmulator*>(sim->GetCassette()) : nullptr;
    const IQVCassetteImage* image = deck ? deck->GetImage() : nullptr;
    if (!image)
        throw KQException("No cassette tape mounted.");

    const uint32 current = deck->GetSamplePosition();
    const uint32 length = deck->GetSampleLength();
    uint32 start = current;
    if (relMs.mbPresent) {
        const sint64 d = std::llround(relMs.mValue * kQVTapeSampleRate / 1000.0);
        start = d < 0 && (uint64)-d >= current ? 0 : (uint32)(current + d);
    } else if (absMs.mbPresent) {
        start = (uint32)std::llround(absMs.mValue * 31.960222);
    } else if (absSample.mbPresent) {
        start = (uint32)absSample.mValue;
    }

    cmdtape::BitReader bits(*image, bypassFSK.mbPresent);
    if (!transitions.mbPresent && !baud.mbPresent) {
        cmdtape::PrintStrip(bits, start, length);
        return;
    }
    const uint32 end = (uint32)std::min<uint64>((uint64)start + cmdtape::kScanSamples, length);
    const uint32 stopped = baud.mbPresent
                               ? cmdtape::DecodeBytes(bits, start, end, count.mLength, (uint32)baud.mValue,
                                                      dataOnly.mbPresent)
                               : cmdtape::PrintTransitions(bits, start, end, count.mLength);
    if (stopped >= length)
        QVConsoleWrite("End of tape reached.\n");
}

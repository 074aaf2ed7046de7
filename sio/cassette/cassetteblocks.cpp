// Whole tape records for the OS's cassette SIO call: a record read from the tape under the head
// at the rate its sync bytes show, or written as a standard 600-baud record.
#include <sio/cassette/cassette.h>

#include <cpu/cpumemory.h>
#include <core/logchannel.h>

#include <algorithm>
#include <cmath>

extern QVLogChannel g_QVLCCassette;
extern QVLogChannel g_QVLCCassetteData;

namespace cassette_blocks {

// PACTL controls the cassette motor line through its CA2 bits. Bit 7 of DAUX2 asks for short gaps
// between records, and CHKSUM receives the checksum byte read from the tape.
constexpr uint16 kPACTL = 0xD302;
constexpr uint16 kDAUX2 = 0x030B;
constexpr uint16 kCHKSUM = 0x0031;

// The OS's checksum of a record: the byte sum with every carry added back in.
uint8 FoldChecksum(uint32 sum) {
    // The three low bytes are enough, as 65535 bytes of $FF add up to $FEFF01. Two more folds
    // follow because one can still carry: $01FFFF gives $1FF, then $100, then $01.
    uint32 s = (sum & 0xFF) + ((sum >> 8) & 0xFF) + ((sum >> 16) & 0xFF);
    s = (s & 0xFF) + (s >> 8);
    s = (s & 0xFF) + (s >> 8);
    return (uint8)s;
}

}  // namespace cassette_blocks

// Runs the tape forward without machine time passing: finds the sync, measures its rate, then
// decodes bytes through ProcessBit. Returns 1 on success, $8A on a timeout or when not playing,
// and $8F on a bad checksum. The head stays wherever the read ended, also after a failure.
uint8 QVCassetteEmulator::ReadBlock(uint16 address, uint16 length, QVCPUEmulatorMemory& memory, float timeoutSeconds) {
    using namespace cassette_blocks;

    if (!mbPlay)
        return 0x8A;

    // Bits 5-3 become 110, which holds CA2 low and so turns the motor on.
    memory.CPUWriteByte(kPACTL, (uint8)((memory.CPUReadByte(kPACTL) & 0xC7) | 0x30));

    uint32 end = mLength;
    // The timeout is tape time counted from the head, and a negative one allows reading to the
    // tape's end. The sum is 64 bits wide so that a long timeout can't wrap before it is cut to
    // the length.
    if (timeoutSeconds >= 0) {
        const uint64 limit = (uint64)mPosition + (uint64)((double)timeoutSeconds * kQVTapeSampleRate);
        end = (uint32)std::min<uint64>(end, limit);
    }

    // The sync: 318 samples of steady mark, then the 20 alternating levels of $55 $55.
    uint32 holdOff = 318;
    // An even count waits for space and an odd one for mark, so the count starts at the first
    // start bit (20) and ends at the second stop bit (1).
    uint32 edges = 20;
    // Longest wait for the next level, renewed at each edge: 106 samples are 5936 cycles, about
    // two bit cells at 600 baud.
    uint32 patience = 106;
    uint32 syncStart = mPosition;
    bool found = false;
    while (mPosition < end) {
        UpdateDirectSense(mPosition);
        ++mPosition;
        const bool level = mbDataLineLevel;

        // Any space sample during the leader starts the count of steady mark again.
        if (holdOff) {
            holdOff = level ? holdOff - 1 : 318;
            continue;
        }

        if (level == ((edges & 1) != 0)) {
            if (edges == 20)
                syncStart = mPosition;
            patience = 106;
            if (!--edges) {
                found = true;
                break;
            }
        } else if (!--patience) {
            // After six or more matched levels the run is taken as data, and a full stretch of
            // mark is demanded again. With fewer, the search for the first start bit resumes at
            // once, so a long leader merely renews the patience.
            holdOff = edges < 15 ? 318 : 0;
            edges = 20;
            patience = 106;
        }
    }

    if (!found) {
        g_QVLCCassette("Timeout receiving block while waiting for sync mark (pos = %.3fs)\n",
                       mPosition / kQVTapeSampleRate);
        mPositionChanged.Post();
        SeekAudio(mPosition);
        if (mpPokey)
            mpPokey->SetDataLine(true, ~(uint64)0);
        return 0x8A;
    }

    // The rate from the sync's 19 bit cells.
    const uint32 syncSamples = mPosition - syncStart;
    // From the first to the last of 20 levels there are 19 cells, so a half bit is samples * 56 /
    // 38 cycles. At 600 baud the sync spans about 1012 samples, giving 1491 cycles.
    const uint32 halfBit = (uint32)std::nearbyint(1.4736842 * syncSamples);
    PokeyChangeSerialRate(halfBit);
    // The decoder must be idle with its last level at mark, or the next falling edge would not
    // count as a start bit.
    mUARTState = 0;
    mbSerialInputLevel = true;
    const double baud = syncSamples ? 607244.25 / syncSamples : 0.0;

    // The first sync byte takes 10 of the 19 measured cells, the second the remaining 9.
    const uint32 mid = syncStart + (10 * syncSamples + 9) / 19;
    mByteDecoded.InvokeAll(syncStart, mid, (uint8)0x55, false, halfBit);
    mByteDecoded.InvokeAll(mid, mPosition, (uint8)0x55, false, halfBit);

    // Only the bytes the caller's buffer holds.
    for (uint32 i = 0; i < std::min<uint32>(length, 2); ++i)
        memory.CPUWriteByte((uint16)(address + i), 0x55);

    // The two sync bytes count towards the checksum: $55 + $55 = $AA.
    uint32 sum = 0xAA;
    uint8 last = 0x55;
    uint8 control = 0;
    uint8 status = 1;
    uint32 framingErrors = 0;
    uint32 firstFramingPos = 0;
    uint32 firstFramingIndex = 0;
    const uint32 syncPos = syncStart;

    // The pass with i equal to length reads the checksum, which follows the buffer's bytes. For
    // length 131, bytes 2 to 130 go to the buffer and byte 131 to CHKSUM.
    for (uint32 i = 2; length >= 2 && i <= length; ++i) {
        uint32 r = 0;
        for (;;) {
            if (mPosition >= end) {
                g_QVLCCassette("Timeout receiving block after receiving %u/%u bytes (pos = %.3fs)\n", i, (uint32)length,
                               mPosition / kQVTapeSampleRate);
                mPositionChanged.Post();
                UpdateDirectSense(mPosition - 1);
                SeekAudio(mPosition);
                if (mpPokey)
                    mpPokey->SetDataLine(true, ~(uint64)0);
                return 0x8A;
            }
            r = ProcessBit();
            // A byte with a bad stop bit is counted but not stored, and i stays where it is, so
            // the next good byte takes its place.
            if (r == 2) {
                if (!framingErrors++) {
                    firstFramingPos = mPosition;
                    firstFramingIndex = i;
                }
                continue;
            }
            if (r)
                break;
        }

        const uint8 value = mUARTShift;
        last = value;
        if (i < length) {
            memory.CPUWriteByte((uint16)(address + i), value);
            sum += value;
            if (i == 2)
                control = value;
            g_QVLCCassetteData("Receiving byte[%3d]: %02X (accelerated) (pos=%.3fs)\n", (int)(i - 2), (unsigned)value,
                               mPosition / kQVTapeSampleRate);
        } else {
            memory.CPUWriteByte(kCHKSUM, value);
            const uint8 expected = FoldChecksum(sum);
            if (expected != value) {
                g_QVLCCassette("Checksum error encountered (got $%02X, expected $%02X).\n", (unsigned)value,
                               (unsigned)expected);
                g_QVLCCassette("Sector sync pos: %.3f s | End pos: %.3f s | Control: $%02X | Baud rate: %.2f baud | "
                               "Framing errors: %d (first at %.02f, offset %d)\n",
                               syncPos / kQVTapeSampleRate, mPosition / kQVTapeSampleRate, (unsigned)control, baud,
                               (int)framingErrors, firstFramingPos / kQVTapeSampleRate, (int)firstFramingIndex);
                status = 0x8F;
            }
        }
    }

    // ProcessBit moved the head without the turbo lookahead following, so the remembered
    // transition has to be dropped before the level is sampled again.
    ResetCursors();
    UpdateDirectSense(mPosition - 1);
    if (mpPokey)
        mpPokey->SetSERIN(last);
    SeekAudio(mPosition);
    g_QVLCCassette("Read complete | Status %02X | Buffer $%04X len $%04X | Control=%02X, position=%.2fs (cycle %u), "
                   "baud=%.2fs, checksum=%02X\n",
                   (unsigned)status, (unsigned)address, (unsigned)length, (unsigned)control,
                   mPosition / kQVTapeSampleRate, (uint32)Now(), baud, (unsigned)FoldChecksum(sum));

    // With long gaps the motor is switched off by setting CA2 high; with short gaps it keeps
    // running into the next record.
    if (!(memory.CPUReadByte(kDAUX2) & 0x80))
        memory.CPUWriteByte(kPACTL, (uint8)(memory.CPUReadByte(kPACTL) | 0x38));

    // A motor still running goes on from the record's end in a new span.
    UpdateTrace(true);
    return status;
}

// Writes leader, data and checksum at the write cursor. The status is 1 in every case, also when
// nothing could be written or the tape filled up midway.
uint8 QVCassetteEmulator::WriteBlock(uint16 address, uint16 length, QVCPUEmulatorMemory& memory) {
    using namespace cassette_blocks;

    if (!mpRecordEvent || !mpImage)
        return 1;

    SetImageDirty();
    // The time since the last write goes onto the tape as blank first, so that the record lands
    // after it.
    FlushRecording(true);

    const bool shortGaps = (memory.CPUReadByte(kDAUX2) & 0x80) != 0;
    try {
        // At about 31960 samples a second the leader lasts 0.25 s with short gaps and 3 s with
        // long ones; long gaps also get 1 s of blank after the record.
        mpImage->WriteBlankData(mWriteCursor, shortGaps ? 7990 : 95880, false);
        uint8 sum = 0;
        for (uint32 i = 0; i < length; ++i) {
            const uint8 value = memory.CPUReadByte((uint16)(address + i));
            mpImage->WriteStdData(mWriteCursor, value, 600, false);
            const uint32 t = (uint32)sum + value;
            // The carry goes back in at each step: $F0 + $20 = $110 becomes $11. Even $FF + $FF =
            // $1FE ends at $FF, so one fold per byte is enough.
            sum = (uint8)(t + (t >> 8));
        }
        mpImage->WriteStdData(mWriteCursor, sum, 600, false);
        if (!shortGaps)
            mpImage->WriteBlankData(mWriteCursor, 31960, false);
    } catch (const QVCassetteTooLongException&) {
        g_QVLCCassette <<= "Recording stopped: the tape is full.\n";
    }

    mLastWriteTime = (uint32)Now();
    return 1;
}

/*
 * Plays the POKEY writes of a VGM file into the machine's POKEY, controlled through a small
 * register block at $D240-$D27F. Load checks the header and turns the commands into mEvents,
 * sorted by machine cycle. Command $A2 starts the clock, and from then on OnScheduledEvent sends
 * at most one write per call and schedules the next call. A pending mpEvent is what marks playback
 * as running. Replies wait in mReply and are read byte by byte. Init must have fetched the
 * scheduler before commands are handled.
 */
#include <machine/music/vgmplayer.h>

#include <base/exception.h>
#include <base/stream.h>
#include <chips/audio/pokey.h>
#include <core/devicedefinitions.h>
#include <machine/memorymanager.h>
#include <machine/simulator.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace vgmplayer {

constexpr uint32 kHeaderBase = 64;
constexpr uint32 kHeaderMax = 256;
constexpr uint32 kSampleRate = 44100;
constexpr uint32 kMaxGap = 1000000;
// As large as the biggest SAP file accepted.
constexpr size_t kMaxEvents = 16 * 1024 * 1024 / sizeof(QVDeviceVGMPlayer::Event);

constexpr uint32 kStatusAddress = 0xD240;
constexpr uint32 kReplyAddress = 0xD241;
constexpr uint32 kLastAddress = 0xD27F;

// Argument bytes after each command byte.
constexpr std::array<uint8, 256> MakeArgLenTable() {
    // Zero means no argument bytes, which also covers commands without an entry here. The longest
    // entry, 11, must fit the args buffer in Load.
    std::array<uint8, 256> t{};
    for (int c = 0x30; c <= 0x3F; ++c)
        t[c] = 1;
    for (int c = 0x40; c <= 0x4E; ++c)
        t[c] = 2;
    t[0x4F] = t[0x50] = 1;
    for (int c = 0x51; c <= 0x5F; ++c)
        t[c] = 2;
    t[0x61] = 2;
    t[0x67] = 6;
    t[0x68] = 11;
    t[0x90] = t[0x91] = t[0x95] = 4;
    t[0x92] = 5;
    t[0x93] = 10;
    t[0x94] = 1;
    t[0xA0] = 2;
    for (int c = 0xB0; c <= 0xBF; ++c)
        t[c] = 2;
    for (int c = 0xC0; c <= 0xDF; ++c)
        t[c] = 3;
    for (int c = 0xE0; c <= 0xFF; ++c)
        t[c] = 4;
    return t;
}

constexpr std::array<uint8, 256> kBaseCommandArgLenTable = MakeArgLenTable();

uint32 LE32(const uint8* p) {
    return p[0] | (uint32)p[1] << 8 | (uint32)p[2] << 16 | (uint32)p[3] << 24;
}

uint8 ToBCD(uint32 v) {
    return (uint8)(((v / 10) << 4) | (v % 10));
}

// False when the stream ended first.
bool SkipBytes(KQBufferedStream& stream, sint64 n) {
    // A stream that ends early counts as the end of the data, not as a load error.
    try {
        stream.Skip(n);
        return true;
    } catch (const KQException&) {
        return false;
    }
}

}  // namespace vgmplayer

// Called once the header has passed its checks, so a file refused for its header leaves the
// previous events in place.
void QVDeviceVGMPlayer::FinishLoad(QVPokeyEmulator& pokey, uint32 clockField, bool pal) {
    mpPokey = &pokey;
    mbPAL = pal;
    mbDualChip = (clockField & 0x40000000) != 0;
    mEvents.clear();
}

void QVDeviceVGMPlayer::GetDeviceInfo(QVDeviceInfo& info) {
    info.mpDef = QVGetBuiltInDeviceDefinition("vgmplayer");
}

void QVDeviceVGMPlayer::Load(QVPokeyEmulator& pokey, double cyclesPerSecond, IKQStream& source) {
    using namespace vgmplayer;
    KQBufferedStream stream(&source, 4096);

    uint8 header[kHeaderMax] = {};
    if (stream.ReadData(header, kHeaderBase) < (sint32)kHeaderBase || memcmp(header, "Vgm ", 4) != 0 ||
        LE32(header + 8) <= 0xFF)
        throw KQException(L"File is not a VGM format file.");

    const uint32 version = LE32(header + 8);
    const uint32 dataOffset = LE32(header + 0x34);
    // From version 1.50 on the data offset counts from $34, so 12 means data at $40, right after
    // the base header. Older files must have zero here and start at $40 too.
    if (version < 0x150 ? dataOffset != 0 : dataOffset < 12)
        throw KQException(L"Unable to parse VGM file as the header is invalid.");
    bool atData = true;
    if (version >= 0x150 && dataOffset > 12) {
        const uint32 extra = std::min<uint32>(dataOffset - 12, kHeaderMax - kHeaderBase);
        stream.ReadData(header + kHeaderBase, (sint32)extra);
        if (dataOffset - 12 > extra)
            atData = SkipBytes(stream, dataOffset - 12 - extra);
    }

    const uint32 clockField = LE32(header + 0xB0);
    const uint32 clock = clockField & 0x3FFFFFFF;
    if (!clock)
        throw KQException(L"The VGM file does not contain POKEY commands.");
    // The ranges reach about 50 Hz either side of the machine clocks, 1789772.5 Hz for NTSC and
    // 1773447.5 Hz for PAL.
    const bool ntsc = clock >= 1789723 && clock <= 1789822;
    const bool pal = clock >= 1773398 && clock <= 1773497;
    if (!ntsc && !pal)
        throw KQException(L"The VGM file contains POKEY commands, but the clock rate is too far out of range (%u Hz).",
                          clock);

    FinishLoad(pokey, clockField, pal);
    if (!atData)
        return;

    // The data ends at the header's end-of-file offset, or quietly where the file really ends.
    const sint64 end = (sint64)LE32(header + 4) + 4;
    const double cyclesPerSample = cyclesPerSecond / kSampleRate;
    uint32 samples = 0;
    uint8 args[16];
    while (stream.Pos() < end) {
        uint8 cmd;
        if (stream.ReadData(&cmd, 1) != 1 || cmd == 0x66)
            break;
        const uint32 argLen = kBaseCommandArgLenTable[cmd];
        if (stream.Pos() + argLen > end || (argLen && stream.ReadData(args, (sint32)argLen) != (sint32)argLen))
            break;

        if (cmd == 0x61) {
            samples += args[0] | (uint32)args[1] << 8;
        } else if (cmd == 0x62) {
            samples += 735;
        } else if (cmd == 0x63) {
            samples += 882;
        } else if ((cmd & 0xF0) == 0x70) {
            samples += (cmd & 15) + 1;
        } else if (cmd == 0x67) {
            // Data block: $66, type, 32-bit size, then the data.
            const uint32 size = LE32(args + 2);
            if (stream.Pos() + size > end || !SkipBytes(stream, size))
                break;
        } else if (cmd == 0xBB) {
            const uint32 reg = args[0] & 15;
            // Only the sound registers 0-8 and SKCTL pass; others, such as IRQEN or SEROUT, would
            // disturb the machine's own interrupts and serial I/O.
            if (reg > 8 && reg != 15)
                continue;
            const bool second = mbDualChip && (args[0] & 0x80);
            if (mEvents.size() >= kMaxEvents)
                throw KQException(L"The VGM file holds too many POKEY writes to play.");
            // Writes to the second chip go half a sample later than those to the first. At
            // 1789772.5 cycles per second, sample 735 becomes cycle 29830 for the first chip and
            // 29850 for the second; the final 0.5 rounds.
            const double t = (samples + (second ? 0.5 : 0.0)) * cyclesPerSample + 0.5;
            mEvents.push_back({(uint64)t, (uint8)((second ? 16 : 0) + reg), args[1]});
        }
        // $68 (PCM RAM write) carries its size only as a field: its 11 bytes are all there is.
    }

    // The half-sample shift can give a second-chip write a later time than a first-chip write that
    // follows it in the file, so the order must be restored. Stability keeps writes for the same
    // cycle in file order.
    std::stable_sort(mEvents.begin(), mEvents.end(),
                     [](const Event& a, const Event& b) { return a.mTime < b.mTime; });
}

void QVDeviceVGMPlayer::Init() {
    auto* scheduling = static_cast<IQVDeviceSchedulingService*>(GetService(kQVServiceID_SchedulingService));
    mpScheduler = scheduling->GetMachineScheduler();
    mpMemory = static_cast<QVMemoryManager*>(GetService(kQVServiceID_MemoryManager));

    QVMemoryHandlerTable handlers;
    handlers.mbPassReads = true;
    handlers.mbPassAnticReads = true;
    handlers.mbPassWrites = true;
    handlers.mpThis = this;
    handlers.BindDebugReadHandler<&QVDeviceVGMPlayer::OnDebugRead>();
    handlers.BindReadHandler<&QVDeviceVGMPlayer::OnRead>();
    handlers.BindWriteHandler<&QVDeviceVGMPlayer::OnWrite>();
    mpLayer = mpMemory->CreateLayer(57, handlers, 0xD2, 1);
    mpMemory->SetLayerName(mpLayer, "VGM player");
    mpMemory->EnableLayer(mpLayer, true);
}

void QVDeviceVGMPlayer::Shutdown() {
    // The layer goes first so that no further command can arrive, and the scheduler last because
    // Stop needs it.
    if (mpMemory)
        mpMemory->DeleteLayerPtr(&mpLayer);
    mpMemory = nullptr;
    Stop();
    mpScheduler = nullptr;
}

void QVDeviceVGMPlayer::Stop() {
    if (mpScheduler)
        mpScheduler->UnsetEvent(mpEvent);
}

void QVDeviceVGMPlayer::WarmReset() {
    Stop();
    mReplyPos = mReplyLen = 0;
}

void QVDeviceVGMPlayer::ColdReset() {
    WarmReset();
}

void QVDeviceVGMPlayer::OnScheduledEvent(uint32) {
    // The event has fired, so the handle is stale; if it stays null, the status register shows
    // that playback has ended.
    mpEvent = nullptr;
    const uint64 elapsed = mpScheduler->GetTick64() - mStartTime;
    if (mNextEvent >= mEvents.size())
        return;
    const Event& ev = mEvents[mNextEvent];
    if (ev.mTime > elapsed) {
        // Time is measured from mStartTime, so delays don't add up. A gap of 2500000 cycles is
        // waited out as 1000000, 1000000 and 500000, which also keeps the wait within 32 bits.
        mpScheduler->SetEvent((uint32)std::min<uint64>(ev.mTime - elapsed, vgmplayer::kMaxGap), this, 1, mpEvent);
        return;
    }
    mpPokey->WriteByte(ev.mReg, ev.mValue);
    ++mNextEvent;
    // Writes due at the same moment go out one cycle apart. After the last write, this extra event
    // finds nothing left and ends playback.
    mpScheduler->SetEvent(1, this, 1, mpEvent);
}

void QVDeviceVGMPlayer::ReplyTime(uint64 cycles) {
    // Hundredths of a second at the scheduler's rate, rounded.
    const double perSecond = (double)mpScheduler->GetRateNumerator() / (double)mpScheduler->GetRateDenominator();
    const uint64 h = (uint64)llround((double)cycles * 100.0 / perSecond);
    // 8345 hundredths give the bytes $00 $01 $23 $45; hours wrap at 100.
    mReply[0] = vgmplayer::ToBCD((uint32)(h / 360000 % 100));
    mReply[1] = vgmplayer::ToBCD((uint32)(h / 6000 % 60));
    mReply[2] = vgmplayer::ToBCD((uint32)(h / 100 % 60));
    mReply[3] = vgmplayer::ToBCD((uint32)(h % 100));
    mReplyLen = 4;
}

sint32 QVDeviceVGMPlayer::OnDebugRead(uint32 address) const {
    if (address < vgmplayer::kStatusAddress || address > vgmplayer::kLastAddress)
        return -1;
    // Bit 7 is set while playing and bit 6 while reply bytes remain: $3F when idle, $FF with both.
    if (address == vgmplayer::kStatusAddress)
        return 0x3F | (mpEvent ? 0x80 : 0) | (mReplyPos < mReplyLen ? 0x40 : 0);
    if (address == vgmplayer::kReplyAddress)
        return mReplyPos < mReplyLen ? mReply[mReplyPos] : 0xFF;
    return 0xFF;
}

sint32 QVDeviceVGMPlayer::OnRead(uint32 address) {
    // The value is fetched before the position moves. Debugger reads use OnDebugRead alone and so
    // consume nothing.
    const sint32 v = OnDebugRead(address);
    if (address == vgmplayer::kReplyAddress && mReplyPos < mReplyLen)
        ++mReplyPos;
    return v;
}

bool QVDeviceVGMPlayer::OnWrite(uint32 address, uint8 value) {
    if (address < vgmplayer::kStatusAddress || address > vgmplayer::kLastAddress)
        return false;
    if (address != vgmplayer::kStatusAddress)
        return true;

    // A command drops any unread reply, even if its value is unknown.
    mReplyPos = mReplyLen = 0;
    switch (value) {
        case 0xA0:
            memcpy(mReply, "VGM ", 4);
            mReplyLen = 4;
            break;
        case 0xA1:
            Stop();
            break;
        case 0xA2:
            mpScheduler->SetEvent(1, this, 1, mpEvent);
            mStartTime = mpScheduler->GetTick64();
            mNextEvent = 0;
            break;
        case 0xA3:
            ReplyTime(mpEvent ? mpScheduler->GetTick64() - mStartTime : 0);
            break;
        case 0xA4:
            ReplyTime(mEvents.empty() ? 0 : mEvents.back().mTime);
            // The events are sorted, so the last one gives the length; silence after it isn't
            // counted.
            break;
        default:
            break;
    }
    return true;
}

// The caller receives the new device with one reference already taken.
bool QVCreateDeviceVGMPlayer(const QVPropertySet&, IQVDevice** device) {
    *device = new QVDeviceVGMPlayer;
    (*device)->AddRef();
    return true;
}

/*
 * Turns CPU accesses in the mapped window into register operations, and the registers into stereo
 * level edges and interrupts. WindowOffset reduces an address to an offset, which goes to the 1.x
 * or the 2.0 register code. Writes to offsets up to $13 first call Flush, which steps the running
 * channels from mLastRunTime to the present and records level changes in the two edge buffers;
 * WriteAudio flushes again and passes the buffers on. Interrupts do not wait for that stepping:
 * ComputeDeadline predicts when a one-shot channel ends, and UpdateIrq turns the nearest
 * prediction into a scheduler event or an asserted line.
 */
#include <devices/audio/soundboard.h>

#include <base/string.h>
#include <core/devicedefinitions.h>
#include <core/propertyset.h>
#include <machine/irqcontroller.h>
#include <machine/memorymanager.h>
#include <machine/simulator.h>

#include <algorithm>
#include <cstring>

namespace {

// Both sizes must stay powers of two, because size - 1 serves as the address mask. Two copies of
// the larger one exactly fill kMemorySize.
constexpr uint32 kSB1xMemorySize = 0x80000;
constexpr uint32 kSB20MemorySize = 0x200000;
constexpr uint32 kSB1xStepCycles = 6;
constexpr uint32 kSBEventId = 1;
// A deadline further off than this is reached in several events, re-armed by OnScheduledEvent:
// 2,500,000 cycles take events after 1,000,000, 2,000,000 and 2,500,000.
constexpr uint32 kSBMaxEventDelay = 1000000;

// Replaces one byte of a wider register and keeps the rest: $12345 with shift 8 and value $AB
// becomes $1AB45.
inline void SBSetByte(uint32& reg, uint32 shift, uint8 value) {
    reg = (reg & ~(0xFFu << shift)) | (uint32)value << shift;
}

// P + step, saturating at the top instead of wrapping.
inline uint64 SBAddPosition(uint64 p, uint64 step) {
    // ~step is the largest p that can take step without overflow. Saturating keeps a one-shot
    // channel that ends near 2^64 at or past its limit; a wrapped position would land near the
    // start of the sample.
    return p > ~step ? ~(uint64)0 : p + step;
}

}  // namespace

QVSoundBoardEmulator::QVSoundBoardEmulator()
    : mpLeftEdges(new QVSyncAudioEdgeBuffer(1.0f, 0.0f, "SoundBoard L")),
      mpRightEdges(new QVSyncAudioEdgeBuffer(0.0f, 1.0f, "SoundBoard R")) {
    // mDeadlines has no initializer in the class, and a zero entry would read as a deadline that
    // has already passed.
    std::fill(std::begin(mDeadlines), std::end(mDeadlines), kNoDeadline);
}

QVSoundBoardEmulator::~QVSoundBoardEmulator() {
    Shutdown();
}

void QVSoundBoardEmulator::GetDeviceInfo(QVDeviceInfo& info) {
    info.mpDef = QVGetBuiltInDeviceDefinition("soundboard");
}

void QVSoundBoardEmulator::GetSettingsBlurb(KQStringW& text) {
    text += mVersion == kVersion11 ? L"1.1" : mVersion == kVersion12 ? L"1.2" : L"2.0 Preview";
    text.append_sprintf(L" @ $%04X", mBase);
}

void QVSoundBoardEmulator::GetSettings(QVPropertySet& settings) {
    settings.SetUint32("base", mBase);
    settings.SetUint32("version", mVersion == kVersion11 ? 110 : mVersion == kVersion12 ? 120 : 200);
}

// A missing base keeps the current one, but a missing or unknown version selects 1.2. The count of
// 6 is set only on a change to 2.0, so applying 2.0 again keeps the count the program chose.
bool QVSoundBoardEmulator::SetSettings(const QVPropertySet& settings) {
    const uint32 base = settings.GetUint32("base", mBase);
    if (base != mBase) {
        mBase = base;
        UpdateControlLayer();
    }

    const uint32 version = settings.GetUint32("version", 120);
    if (version == 200) {
        if (mVersion != kVersion20)
            mActiveCount = 6;
        mVersion = kVersion20;
    } else {
        mVersion = version == 110 ? kVersion11 : kVersion12;
    }
    ApplyCoreLimitations();
    UpdateControlLayer();
    return true;
}

void QVSoundBoardEmulator::InitAudioOutput(IQVAudioMixer* mixer) {
    mpMixer = mixer;
    if (mixer)
        mixer->AddSyncAudioSource(this);
}

// The end is exclusive: base $D280 gives $D280 to $D2C0. The $D5, $D6 and $D7 bases report their
// whole page, although the registers answer only in its first 32 or 64 bytes.
bool QVSoundBoardEmulator::GetMappedRange(uint32 index, uint32& start, uint32& end) const {
    if (index)
        return false;
    const uint32 base = GetEffectiveBase();
    uint32 blockEnd;
    switch (base) {
        case 0xD280:
            blockEnd = 0xD2C0;
            break;
        case 0xD2C0:
            blockEnd = 0xD300;
            break;
        case 0xD500:
        case 0xD600:
        case 0xD700:
            blockEnd = base + 0x100;
            break;
        default:
            return false;
    }
    start = base;
    end = blockEnd;
    return true;
}

// A negative value cancels the override. On 1.x, a value that matches no supported base, such as
// 0, takes the board out of the address space. Without a memory manager the value is just stored,
// and InitRegisters builds the layer later.
void QVSoundBoardEmulator::SetU1MBControl(int control, sint32 value) {
    if (control != 0 || value == mU1MBOverride)
        return;
    mU1MBOverride = value;
    if (mpMemory)
        UpdateControlLayer();
}

void QVSoundBoardEmulator::SetMemBase(uint32 base) {
    mBase = base;
    if (mpMemory)
        UpdateControlLayer();
}

uint32 QVSoundBoardEmulator::GetEffectiveBase() const {
    return mU1MBOverride >= 0 && mVersion != kVersion20 ? (uint32)mU1MBOverride : mBase;
}

uint64 QVSoundBoardEmulator::Now() const {
    return mpScheduler ? mpScheduler->GetTick64() : 0;
}

bool QVSoundBoardEmulator::IsIRQAsserted() const {
    return mpIRQ && mIRQLine && mpIRQ->IsAsserted(mIRQLine);
}

// ---------------------------------------------------------------------------------------------
// Lifecycle

void QVSoundBoardEmulator::Init() {
    // The full 4 MB is allocated for every version, so SetSettings can switch versions without
    // reallocating. The clear below must come before InitRegisters, whose ApplyCoreLimitations
    // copies part of this memory upwards.
    mpSampleMemory.reset(new uint8[kMemorySize]);
    mpIRQ = static_cast<QVIRQController*>(GetService(kQVServiceID_IRQController));
    if (mpIRQ)
        mIRQLine = mpIRQ->AllocateIRQ();
    memset(mpSampleMemory.get(), 0, kMemorySize);
    InitRegisters();
}

// The part of Init that ColdReset repeats.
void QVSoundBoardEmulator::InitRegisters() {
    ApplyCoreLimitations();
    mActiveCount = mVersion == kVersion20 ? 6 : 8;
    mMemoryAddress = 0;
    mChannelIndex = 0;
    mMathOp = 0;
    mMathA = -1;
    mMathB = -1;
    mMathResult = 0xFFFFFFFF;
    UpdateControlLayer();
    ResetChannels();
}

// Restarts the playback clock at the present, so time before the reset is not stepped afterwards.
// Sample memory, the memory address and the channel index survive, which is what sets a warm reset
// apart from a cold one.
void QVSoundBoardEmulator::ResetChannels() {
    for (Channel& ch : mChannels)
        ch = Channel();
    // Must come before UpdateAllIrqDeadlines, which only moves an active channel's deadline
    // earlier and would keep the old ones.
    std::fill(std::begin(mDeadlines), std::end(mDeadlines), kNoDeadline);
    mGlobalControl = 0;
    mpLeftEdges->mEdges.clear();
    mpRightEdges->mEdges.clear();
    mLastRunTime = Now();
    UpdateAllIrqDeadlines();
}

void QVSoundBoardEmulator::ColdReset() {
    if (mpSampleMemory)
        memset(mpSampleMemory.get(), 0, kMemorySize);
    InitRegisters();
}

void QVSoundBoardEmulator::WarmReset() {
    ResetChannels();
}

// Can run twice, since the destructor calls it too, so each pointer is tested and then cleared.
// The mixer source, memory layer and scheduler event refer to this object and must be withdrawn
// before it goes away.
void QVSoundBoardEmulator::Shutdown() {
    if (mpIRQ) {
        if (mIRQLine)
            mpIRQ->FreeIRQ(mIRQLine);
        mIRQLine = 0;
        mpIRQ = nullptr;
    }
    if (mpMixer) {
        mpMixer->RemoveSyncAudioSource(this);
        mpMixer = nullptr;
    }
    if (mpMemory)
        mpMemory->DeleteLayerPtr(&mpLayer);
    mpMemory = nullptr;
    mpSampleMemory.reset();
    if (mpScheduler)
        mpScheduler->UnsetEvent(mpEvent);
    mpScheduler = nullptr;
}

// Makes the channels and memory fit the selected version. For 1.x it clears channels 8 to 31,
// keeps the run bit and 19-bit start addresses of the others, and drops every deadline. The second
// copy of sample memory is rebuilt at the version's own size: at $80000 for 1.x, at $200000 for
// 2.0.
void QVSoundBoardEmulator::ApplyCoreLimitations() {
    uint8* mem = mpSampleMemory.get();
    if (mVersion == kVersion20) {
        if (mem)
            memcpy(mem + kSB20MemorySize, mem, kSB20MemorySize);
    } else {
        for (uint32 i = 8; i < 32; ++i)
            mChannels[i] = Channel();
        for (Channel& ch : mChannels) {
            ch.mControl &= 1;
            ch.mStart &= 0x7FFFF;
        }
        mActiveCount = 8;
        if (mem)
            memcpy(mem + kSB1xMemorySize, mem, kSB1xMemorySize);
        std::fill(std::begin(mDeadlines), std::end(mDeadlines), kNoDeadline);
        mNearestDeadline = kNoDeadline;
    }
    if (mpIRQ)
        UpdateIrq();
}

// Rebuilds the layer from nothing, so it has to follow every change of base, override or version.
// An unsupported base leaves the board without a layer.
void QVSoundBoardEmulator::UpdateControlLayer() {
    if (!mpMemory)
        return;
    mpMemory->DeleteLayerPtr(&mpLayer);
    mWindowSize = mVersion == kVersion20 ? 32 : 64;

    uint32 page;
    switch (GetEffectiveBase()) {
        case 0xD280:
        case 0xD2C0:
            page = 0xD2;
            break;
        case 0xD500:
            page = 0xD5;
            break;
        case 0xD600:
            page = 0xD6;
            break;
        case 0xD700:
            page = 0xD7;
            break;
        default:
            return;
    }

    // The layer covers a whole page but the board answers only in its window, so the pass flags go
    // with the -1 or false that the handlers return for the page's other addresses.
    QVMemoryHandlerTable handlers;
    handlers.mbPassReads = true;
    handlers.mbPassAnticReads = true;
    handlers.mbPassWrites = true;
    handlers.mpThis = this;
    handlers.BindDebugReadHandler<&QVSoundBoardEmulator::OnDebugRead>();
    handlers.BindReadHandler<&QVSoundBoardEmulator::OnRead>();
    handlers.BindWriteHandler<&QVSoundBoardEmulator::OnWrite>();
    mpLayer = mpMemory->CreateLayer(57, handlers, page, 1);
    mpMemory->SetLayerName(mpLayer, "SoundBoard");
    mpMemory->EnableLayer(mpLayer, true);
}

// ---------------------------------------------------------------------------------------------
// Register access

uint32 QVSoundBoardEmulator::WindowOffset(uint32 address) const {
    // The subtraction is unsigned, so an address below the base becomes a huge offset and counts
    // as outside: with base $D2C0, $D2C5 gives 5 and $D2BF gives $FFFFFFFF.
    const uint32 offset = address - GetEffectiveBase();
    return offset < mWindowSize ? offset & 0x3F : mWindowSize;
}

sint32 QVSoundBoardEmulator::OnDebugRead(uint32 address) {
    const uint32 offset = WindowOffset(address);
    return offset < mWindowSize ? DebugReadRegister(offset) : -1;
}

sint32 QVSoundBoardEmulator::OnRead(uint32 address) {
    const uint32 offset = WindowOffset(address);
    return offset < mWindowSize ? ReadRegister(offset) : -1;
}

bool QVSoundBoardEmulator::OnWrite(uint32 address, uint8 value) {
    const uint32 offset = WindowOffset(address);
    if (offset >= mWindowSize)
        return false;
    WriteRegister(offset, value);
    return true;
}

sint32 QVSoundBoardEmulator::ReadRegister(uint32 offset) {
    return mVersion == kVersion20 ? ReadRegister20(offset, false) : ReadRegister1x(offset, false);
}

sint32 QVSoundBoardEmulator::DebugReadRegister(uint32 offset) {
    return mVersion == kVersion20 ? ReadRegister20(offset, true) : ReadRegister1x(offset, true);
}

void QVSoundBoardEmulator::WriteRegister(uint32 offset, uint8 value) {
    // Channels run up to now with the old values before a channel or memory register changes.
    if (offset <= 0x13)
        Flush();
    if (mVersion == kVersion20)
        WriteRegister20(offset, value);
    else
        WriteRegister1x(offset, value);
}

// The address counter runs on unmasked and is reduced only on use: on 1.x, $7FFFF is followed by
// $80000, which the mask turns into 0. A debug read leaves the counter alone, so inspecting the
// port does not disturb the running program.
uint8 QVSoundBoardEmulator::ReadDataPort(bool debug) {
    const uint32 mask = mVersion == kVersion20 ? kSB20MemorySize - 1 : kSB1xMemorySize - 1;
    const uint8 v = mpSampleMemory ? mpSampleMemory[mMemoryAddress & mask] : 0xFF;
    if (!debug)
        ++mMemoryAddress;
    return v;
}

void QVSoundBoardEmulator::WriteDataPort(uint8 value) {
    const uint32 size = mVersion == kVersion20 ? kSB20MemorySize : kSB1xMemorySize;
    if (mpSampleMemory) {
        const uint32 a = mMemoryAddress & (size - 1);
        mpSampleMemory[a] = value;
        // Stepping adds an offset of up to 64K (1.x) or 128K (2.0) to the start address without
        // masking the sum, so both copies must stay equal. On 1.x a byte written at $10 also goes
        // to $80010.
        mpSampleMemory[a + size] = value;
    }
    ++mMemoryAddress;
}

sint32 QVSoundBoardEmulator::ReadRegister1x(uint32 offset, bool debug) {
    // Reads decode five bits, so the 64-byte window shows the registers twice and $33 reads the
    // data port as $13 does. Writes decode the full offset and ignore $20 to $3F.
    offset &= 0x1F;
    switch (offset) {
        case 0x00:
            return 0x53;
        case 0x01:
            return 0x42;
        case 0x02:
            return 0x01;
        case 0x03:
            return mVersion == kVersion11 ? 1 : 2;
        case 0x13:
            return ReadDataPort(debug);
        case 0x1A:
        case 0x1B:
        case 0x1C:
        case 0x1D:
            // The result reads low byte first: for $00018000, $1B gives $80 and $1C gives $01.
            return mVersion == kVersion11 ? 0xFF : (uint8)(mMathResult >> (8 * (offset - 0x1A)));
        default:
            return 0xFF;
    }
}

sint32 QVSoundBoardEmulator::ReadRegister20(uint32 offset, bool debug) {
    const Channel& ch = mChannels[mChannelIndex];
    const uint64 now = Now();
    switch (offset) {
        case 0x00:
        case 0x01:
        case 0x02:
            return (uint8)(ch.mStart >> (8 * offset));
        case 0x03:
        case 0x04:
            return (uint8)(ch.mEnd >> (8 * (offset - 0x03)));
        case 0x05:
        case 0x06:
            return (uint8)(ch.mRepeat >> (8 * (offset - 0x05)));
        case 0x07:
        case 0x08:
            return (uint8)(ch.mFrequency >> (8 * (offset - 0x07)));
        case 0x09:
            return ch.mVolume;
        case 0x0A:
            return ch.mPan;
        case 0x0B:
        case 0x0C:
            return (uint8)(ch.mLoopEnd >> (8 * (offset - 0x0B)));
        case 0x0D:
        case 0x0E:
            return (uint8)(ch.mKeyOffPosition >> (8 * (offset - 0x0D)));
        case 0x0F: {
            // Bit 7 is not stored but worked out from the deadline, so it is current even if the
            // channel has not been stepped yet.
            const bool due = (ch.mControl & 0x40) && mDeadlines[mChannelIndex] <= now;
            return ch.mControl | (due ? 0x80 : 0);
        }
        case 0x10:
        case 0x11:
            return (uint8)(mMemoryAddress >> (8 * (offset - 0x10)));
        case 0x12:
            return (mMemoryAddress >> 16) & 0x1F;
        case 0x13:
            return ReadDataPort(debug);
        case 0x14:
            return mChannelIndex;
        case 0x15:
            return mGlobalControl | (mNearestDeadline <= now ? 0x80 : 0);
        case 0x16:
            return mActiveCount - 1;
        case 0x1D:
            return 0x53;
        case 0x1E:
            return 0x42;
        case 0x1F:
            return 0x20;
        default:
            return 0xFF;
    }
}

void QVSoundBoardEmulator::WriteRegister1x(uint32 offset, uint8 value) {
    Channel& ch = mChannels[mChannelIndex];
    switch (offset) {
        case 0x00:
        case 0x01:
            SBSetByte(ch.mStart, 8 * offset, value);
            break;
        case 0x02:
            SBSetByte(ch.mStart, 16, value & 7);
            break;
        case 0x03:
        case 0x04:
            SBSetByte(ch.mEnd, 8 * (offset - 0x03), value);
            break;
        case 0x05:
        case 0x06:
            SBSetByte(ch.mRepeat, 8 * (offset - 0x05), value);
            break;
        case 0x07:
        case 0x08:
            SBSetByte(ch.mFrequency, 8 * (offset - 0x07), value);
            break;
        case 0x09:
            ch.mVolume = value;
            break;
        case 0x0A:
            ch.mPan = value;
            break;
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x0E:
            ch.mSpare[offset - 0x0B] = value;
            break;
        case 0x0F:
            ch.mControl = value & 1;
            // Clearing the run bit rewinds the sample. Writing 1 to a running channel lets it
            // continue from where it is.
            if (!(value & 1)) {
                ch.mPosition = 0;
                ch.mLooped = 0;
            }
            break;
        case 0x10:
        case 0x11:
            SBSetByte(mMemoryAddress, 8 * (offset - 0x10), value);
            break;
        case 0x12:
            mMemoryAddress = (mMemoryAddress & 0xFFFF) | (uint32)(value & 7) << 16;
            break;
        case 0x13:
            WriteDataPort(value);
            break;
        case 0x14:
            mChannelIndex = value & 7;
            break;
        case 0x15:
            mMathOp = value;
            break;
        case 0x16:
            mMathA = (sint16)((mMathA & 0xFF00) | value);
            break;
        case 0x17:
            mMathA = (sint16)((mMathA & 0x00FF) | value << 8);
            break;
        case 0x18:
            mMathB = (sint16)((mMathB & 0xFF00) | value);
            break;
        case 0x19:
            mMathB = (sint16)((mMathB & 0x00FF) | value << 8);
            // The high byte of B starts the operation, so the op, A and the low byte of B must be
            // written before it.
            RunMath();
            break;
        default:
            break;
    }
}

// Ops 0 and 1 multiply signed values, op 1 adding to the old result modulo 2^32. Op 2 gives a
// signed 16.16 quotient: 3 / 2 gives $18000, or 1.5. Op 4 is its unsigned form. Any other op
// leaves the result unchanged.
void QVSoundBoardEmulator::RunMath() {
    const sint32 a = mMathA;
    const sint32 b = mMathB;
    switch (mMathOp) {
        case 0:
            mMathResult = (uint32)(a * b);
            break;
        case 1:
            mMathResult += (uint32)(a * b);
            break;
        case 2:
            // Division by zero gives the extreme value with the sign of A. -32768 / -1 would be
            // 2^31, one more than sint32 holds, so it saturates; every other quotient fits.
            if (b == 0)
                mMathResult = a >= 0 ? 0x7FFFFFFF : 0x80000000;
            else if (a == -32768 && b == -1)
                mMathResult = 0x7FFFFFFF;
            else
                mMathResult = (uint32)(sint32)(((sint64)a * 65536) / b);
            break;
        case 4:
            if (b == 0)
                mMathResult = 0xFFFFFFFF;
            else
                mMathResult = ((uint32)(uint16)a << 16) / (uint16)b;
            break;
        default:
            break;
    }
}

void QVSoundBoardEmulator::WriteRegister20(uint32 offset, uint8 value) {
    const uint32 index = mChannelIndex;
    Channel& ch = mChannels[index];
    bool timing = false;
    switch (offset) {
        case 0x00:
        case 0x01:
            SBSetByte(ch.mStart, 8 * offset, value);
            break;
        case 0x02:
            SBSetByte(ch.mStart, 16, value & 0x1F);
            break;
        case 0x03:
        case 0x04:
            SBSetByte(ch.mEnd, 8 * (offset - 0x03), value);
            timing = true;
            break;
        case 0x05:
        case 0x06:
            SBSetByte(ch.mRepeat, 8 * (offset - 0x05), value);
            break;
        case 0x07:
        case 0x08:
            SBSetByte(ch.mFrequency, 8 * (offset - 0x07), value);
            timing = true;
            break;
        case 0x09:
            ch.mVolume = value;
            break;
        case 0x0A:
            ch.mPan = value;
            break;
        case 0x0B:
        case 0x0C:
            SBSetByte(ch.mLoopEnd, 8 * (offset - 0x0B), value);
            break;
        case 0x0D:
        case 0x0E:
            SBSetByte(ch.mKeyOffPosition, 8 * (offset - 0x0D), value);
            break;
        case 0x0F: {
            // ComputeDeadline reads mControl, so the new value must be stored first. Unlike end
            // and frequency writes, this one can also move the deadline later or remove it: with
            // bit 0 or bit 6 clear the result is kNoDeadline, and UpdateIrq releases the line if
            // no other channel is due.
            ch.mControl = value & 0x4F;
            const uint64 deadline = ComputeDeadline(ch);
            if (deadline != mDeadlines[index]) {
                mDeadlines[index] = deadline;
                UpdateNearestDeadline();
                UpdateIrq();
            }
            if (!(value & 1)) {
                // Key-off loads the position for the next run in the units bit 3 selects: $100 is
                // byte 256 in 1-byte units and byte 512 in 2-byte units. It may follow the
                // deadline update because a stopped channel has no deadline.
                ch.mPosition = (uint64)ch.mKeyOffPosition << (value & 8 ? 48 : 47);
                ch.mLooped = 0;
            }
            break;
        }
        case 0x10:
        case 0x11:
            SBSetByte(mMemoryAddress, 8 * (offset - 0x10), value);
            break;
        case 0x12:
            mMemoryAddress = (mMemoryAddress & 0xFFFF) | (uint32)(value & 0x1F) << 16;
            break;
        case 0x13:
            WriteDataPort(value);
            break;
        case 0x14:
            mChannelIndex = value & 0x1F;
            break;
        case 0x15:
            if ((value ^ mGlobalControl) & 0x40) {
                mGlobalControl ^= 0x40;
                UpdateAllIrqDeadlines();
            }
            break;
        case 0x16: {
            // The count stays within 1 to 32: 5 gives 6, and anything from 31 up gives 32. Flush
            // divides by it, so it must not become 0.
            const uint8 count = value >= 31 ? 32 : value + 1;
            if (count != mActiveCount) {
                mActiveCount = count;
                UpdateAllIrqDeadlines();
            }
            break;
        }
        default:
            break;
    }

    // Here a deadline can only come forward. One that has already passed stays pending, so
    // changing the end or frequency does not acknowledge an interrupt.
    if (timing && (ch.mControl & 0x40)) {
        const uint64 deadline = ComputeDeadline(ch);
        if (deadline < mDeadlines[index]) {
            mDeadlines[index] = deadline;
            UpdateNearestDeadline();
            UpdateIrq();
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Playback

void QVSoundBoardEmulator::Flush() {
    // Runs whole steps only and advances mLastRunTime by just those, so leftover cycles carry
    // over: on 1.x, 20 cycles give 3 steps of 6 and leave 2 for the next call.
    if (!mpScheduler || !mpSampleMemory)
        return;
    // The 32-bit difference stays right when the tick counter wraps, provided fewer than 2^32
    // cycles have passed. t0 is read before mLastRunTime moves, because edge times count from the
    // old value.
    const uint32 elapsed = mpScheduler->GetTick() - (uint32)mLastRunTime;
    const uint32 t0 = (uint32)mLastRunTime;

    if (mVersion != kVersion20) {
        if (elapsed < 8)
            return;
        const uint32 n = elapsed / kSB1xStepCycles;
        mLastRunTime += (uint64)kSB1xStepCycles * n;
        for (uint32 i = 0; i < 8; ++i)
            if (mChannels[i].mControl & 1)
                StepChannel1x(mChannels[i], n, t0);
        return;
    }

    const uint32 c = mActiveCount;
    if (elapsed < c)
        return;
    const uint32 n = elapsed / c;
    mLastRunTime += (uint64)c * n;
    const bool interrupts = (mGlobalControl & 0x40) != 0;
    for (uint32 i = 0; i < c; ++i) {
        Channel& ch = mChannels[i];
        if (ch.mControl & 1)
            StepChannel20(ch, n, t0, interrupts && (ch.mControl & 0x40));
    }
}

// Sample 128 is silence; pan 0 is all left and 255 all right. Edges carry differences, so a steady
// level adds none, and a stopped channel holds its last level because it is no longer stepped.
// Levels are whole numbers of at most 128 x 255 x 255 = 8,323,200, which a float holds exactly, so
// the comparisons are exact.
void QVSoundBoardEmulator::OutputSample(Channel& ch, uint8 sample, uint32 time) {
    const float v = (float)((int)sample - 128) * (float)ch.mVolume;
    const float left = v * (float)(255 - ch.mPan);
    const float right = v * (float)ch.mPan;
    if (left != ch.mLastLeft)
        mpLeftEdges->mEdges.push_back({time, left - ch.mLastLeft});
    if (right != ch.mLastRight)
        mpRightEdges->mEdges.push_back({time, right - ch.mLastRight});
    ch.mLastLeft = left;
    ch.mLastRight = right;
}

// mFrequency counts 1/65536 byte per step, so $8000 plays each byte twice. Reaching the end jumps
// to mRepeat and drops the fraction; with mRepeat at or past mEnd, the channel stays on that one
// byte.
void QVSoundBoardEmulator::StepChannel1x(Channel& ch, uint32 steps, uint32 t0) {
    const uint8* mem = mpSampleMemory.get() + (ch.mStart & 0x7FFFF);
    const uint64 limit = (uint64)ch.mEnd << 16;
    uint64 p = ch.mPosition >> 31;  // 16.16 bytes
    uint32 t = t0;
    for (uint32 k = 0; k < steps; ++k) {
        const uint8 s = mem[p >> 16];
        p += ch.mFrequency;
        if (p >= limit) {
            ch.mLooped = 1;
            p = (uint64)ch.mRepeat << 16;
        }
        t += kSB1xStepCycles;
        OutputSample(ch, s, t);
    }
    ch.mPosition = p << 31;
}

void QVSoundBoardEmulator::StepChannel20(Channel& ch, uint32 steps, uint32 t0, bool oneShot) {
    const uint32 c = mActiveCount;
    // More active channels mean fewer steps per second for each, so the step doubles above 8
    // channels and again above 16. Frequency $8000 advances half a byte, one byte or two bytes.
    // ComputeDeadline uses the same shifts and must agree.
    const uint32 stepShift = c <= 8 ? 31 : c <= 16 ? 32 : 33;
    const uint64 step = (uint64)ch.mFrequency << stepShift;
    const uint32 unitShift = ch.mControl & 8 ? 48 : 47;
    // The first pass runs to mEnd; after a wrap, bit 2 selects mLoopEnd.
    const uint32 afterWrapEnd = ch.mControl & 4 ? ch.mLoopEnd : ch.mEnd;
    uint64 limit = (uint64)(ch.mLooped ? afterWrapEnd : ch.mEnd) << unitShift;
    // Flipping the top bit turns signed samples into the unsigned form OutputSample expects: $00
    // becomes 128.
    const uint8 flip = ch.mControl & 2 ? 0x80 : 0;
    const uint8* mem = mpSampleMemory.get() + (ch.mStart & 0x1FFFFF);
    uint64 p = ch.mPosition;
    uint32 t = t0;

    for (uint32 k = 0; k < steps; ++k) {
        t += c;
        // Compared before adding: near the top of a 2-byte-unit range P + step passes 2^64.
        const bool reaches = p >= limit || limit - p <= step;
        if (oneShot) {
            // The step that reaches the limit outputs no sample and clears the run bit. It has to
            // be the same step that ComputeDeadline predicts, or the interrupt and the stop would
            // drift apart.
            if (reaches) {
                p = SBAddPosition(p, step);
                ch.mControl &= ~1;
                break;
            }
            const uint8 s = mem[p >> 47] ^ flip;
            p += step;
            OutputSample(ch, s, t);
        } else {
            const uint8 s = mem[p >> 47] ^ flip;
            if (reaches) {
                ch.mLooped = 1;
                p = (uint64)ch.mRepeat << unitShift;
                limit = (uint64)afterWrapEnd << unitShift;
            } else {
                p += step;
            }
            OutputSample(ch, s, t);
        }
    }
    ch.mPosition = p;
}

void QVSoundBoardEmulator::WriteAudio(const QVSyncAudioMixInfo& mixInfo) {
    Flush();
    const float g = mixInfo.mpMixLevels[kQVAudioMix_Other] * kOutputScale;
    mpLeftEdges->mLeftVolume = g;
    mpRightEdges->mRightVolume = g;
    IQVSyncAudioEdgePlayer* player = mpMixer ? mpMixer->GetEdgePlayer() : nullptr;
    if (player) {
        if (!mpLeftEdges->mEdges.empty())
            player->AddEdgeBuffer(mpLeftEdges.get());
        if (!mpRightEdges->mEdges.empty())
            player->AddEdgeBuffer(mpRightEdges.get());
    } else {
        // Without a player nothing takes the edges, so they are dropped here; otherwise the
        // buffers would grow with every block.
        mpLeftEdges->mEdges.clear();
        mpRightEdges->mEdges.clear();
    }
}

// ---------------------------------------------------------------------------------------------
// Interrupts (2.0)

// When a running one-shot channel stops: the step at which P + k x step reaches its limit, k
// steps of c cycles from now.
uint64 QVSoundBoardEmulator::ComputeDeadline(const Channel& ch) const {
    // A zero frequency would never reach the end and would divide by zero below.
    if (!(mGlobalControl & 0x40) || !ch.mFrequency || (ch.mControl & 0x41) != 0x41)
        return kNoDeadline;
    const uint32 c = mActiveCount;
    const uint64 step = (uint64)ch.mFrequency << (c <= 8 ? 31 : c <= 16 ? 32 : 33);
    const uint32 unitShift = ch.mControl & 8 ? 48 : 47;
    const uint32 end = (ch.mControl & 4) && ch.mLooped ? ch.mLoopEnd : ch.mEnd;
    const uint64 limit = (uint64)end << unitShift;
    const uint64 p = ch.mPosition;
    // Rounds (limit - p) / step up; the - 1 keeps an exact multiple from costing an extra step.
    // With 8 channels, frequency $8000 and 4 bytes to go, this gives 8 steps, or 64 cycles. A
    // position already at the limit still needs one step to stop.
    const uint64 steps = p >= limit ? 1 : (limit - p - 1) / step + 1;
    return Now() + steps * c;
}

// Has to run between a change to mDeadlines and UpdateIrq, which looks only at this cached
// minimum.
void QVSoundBoardEmulator::UpdateNearestDeadline() {
    mNearestDeadline = *std::min_element(std::begin(mDeadlines), std::end(mDeadlines));
}

void QVSoundBoardEmulator::UpdateIrq() {
    if (!mpScheduler)
        return;
    // A deadline ahead arms the event and releases the line. A passed one keeps the line asserted
    // until the deadline is replaced or dropped.
    if ((mGlobalControl & 0x40) && mNearestDeadline != kNoDeadline) {
        const uint64 now = Now();
        if (mNearestDeadline > now) {
            // The minimum is taken in 64 bits before the cast, since a slow channel's delay can
            // exceed 2^32 cycles.
            mpScheduler->SetEvent((uint32)std::min<uint64>(mNearestDeadline - now, kSBMaxEventDelay), this, kSBEventId,
                                  mpEvent);
            if (mpIRQ && mIRQLine)
                mpIRQ->Negate(mIRQLine, false);
        } else {
            mpScheduler->UnsetEvent(mpEvent);
            if (mpIRQ && mIRQLine)
                mpIRQ->Assert(mIRQLine, false);
        }
        return;
    }
    mpScheduler->UnsetEvent(mpEvent);
    if (mpIRQ && mIRQLine)
        mpIRQ->Negate(mIRQLine, false);
}

void QVSoundBoardEmulator::OnScheduledEvent(uint32) {
    // The event has fired, so its pointer must be cleared before UpdateIrq uses it again. Firing
    // ahead of the deadline is normal after a capped delay and just re-arms.
    mpEvent = nullptr;
    if (mNearestDeadline > Now())
        UpdateIrq();
    else if (mpIRQ && mIRQLine)
        mpIRQ->Assert(mIRQLine, false);
}

void QVSoundBoardEmulator::UpdateAllIrqDeadlines() {
    const uint64 now = Now();
    for (uint32 i = 0; i < 32; ++i) {
        // An active channel's deadline can only come forward. Beyond the active count, a passed
        // deadline is dropped and a future one stays.
        if (i < mActiveCount) {
            const uint64 deadline = ComputeDeadline(mChannels[i]);
            if (deadline < mDeadlines[i])
                mDeadlines[i] = deadline;
        } else if (mDeadlines[i] <= now) {
            mDeadlines[i] = kNoDeadline;
        }
    }
    UpdateNearestDeadline();
    UpdateIrq();
}

bool QVCreateDeviceSoundBoard(const QVPropertySet&, IQVDevice** device) {
    *device = new QVSoundBoardEmulator;
    (*device)->AddRef();
    return true;
}

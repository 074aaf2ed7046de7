// The script methods of threads, conditions, segments, memory layers, the network link, the SIO
// port, the PBI device, the clock, the console, controller ports, the debug log and the
// emulator command hook, with the class descriptors that bind them for the compiler.
#include <devices/custom/customdevice.h>
#include <devices/custom/vm/vmbinding.h>

#include <base/date.h>
#include <core/deviceuiservices.h>
#include <machine/irqcontroller.h>
#include <machine/memorymanager.h>
#include <machine/portmanager.h>
#include <machine/simulator.h>
#include <chips/audio/pokey.h>
#include <chips/video/gtia.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace {

constexpr uint32 kAny = kQVVMMethodSuspendAny;
constexpr uint32 kSIOCmd = kQVVMMethodSuspendSIOCommand;
constexpr uint32 kSIORaw = kQVVMMethodSuspendSIORaw;

// count bytes from offset inside a segment of the given length (all compared unsigned).
bool InRange(sint32 offset, sint32 count, uint32 length) {
    return offset >= 0 && count > 0 && (uint32)offset < length && (uint32)count <= length - (uint32)offset;
}

constexpr std::array<uint8, 256> MakeReverseTable() {
    std::array<uint8, 256> t{};
    for (uint32 i = 0; i < 256; ++i) {
        uint32 r = 0;
        for (uint32 b = 0; b < 8; ++b)
            r |= ((i >> b) & 1) << (7 - b);
        t[i] = (uint8)r;
    }
    return t;
}
constexpr std::array<uint8, 256> kReverseBits = MakeReverseTable();

QVDeviceCustom* Host(QVVMDomain& domain) { return static_cast<QVDeviceCustom*>(domain.mpHost); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Thread

sint32 QVDeviceCustomThreadObject::VMCallIsRunning() {
    return mThread.mbSuspended || (mThread.mpDomain && mThread.mpDomain->mpCurrentThread == &mThread) ? 1 : 0;
}

void QVDeviceCustomThreadObject::VMCallRun(const QVVMFunction* function) {
    if (!function || !mpOwner || (mThread.mpDomain && mThread.mpDomain->mpCurrentThread == &mThread))
        return;
    mThread.Abort();
    mThread.StartVoid(*function);
    mpOwner->ScheduleThread(mThread);
}

void QVDeviceCustomThreadObject::VMCallInterrupt() {
    if (!mpOwner || (mThread.mpDomain && mThread.mpDomain->mpCurrentThread == &mThread) || mThread.mFrames.empty())
        return;
    mThread.Abort();
    mpOwner->ScheduleThreads(mThread.mJoinQueue);
}

void QVDeviceCustomThreadObject::VMCallSleep(sint32 cycles, QVVMDomain& domain) {
    QVVMThread* thread = domain.mpCurrentThread;
    QVDeviceCustom* owner = Host(domain);
    if (cycles < 1 || !thread || !owner)
        return;
    owner->SleepThread(*thread, owner->GetTick64() + (uint64)cycles);
}

void QVDeviceCustomThreadObject::VMCallJoin(QVVMDomain& domain) {
    if (mThread.mFrames.empty() || !domain.mpCurrentThread || domain.mpCurrentThread == &mThread)
        return;
    mThread.mJoinQueue.Suspend(*domain.mpCurrentThread);
}

// ---------------------------------------------------------------------------------------------
// Condition

void QVDeviceCustomCondition::VMCallWait(QVVMDomain& domain) {
    if (domain.mpCurrentThread)
        mQueue.Suspend(*domain.mpCurrentThread);
}

void QVDeviceCustomCondition::VMCallSignal() {
    if (mpOwner)
        mpOwner->ScheduleNextThread(mQueue);
}

void QVDeviceCustomCondition::VMCallBroadcast() {
    if (mpOwner)
        mpOwner->ScheduleThreads(mQueue);
}

// ---------------------------------------------------------------------------------------------
// Segment

sint32 QVDeviceCustomSegment::VMCallGetLength() { return (sint32)mSize; }

void QVDeviceCustomSegment::VMCallClear(sint32 value) {
    if (mpData && mSize)
        memset(mpData, (uint8)value, mSize);
}

void QVDeviceCustomSegment::VMCallFill(sint32 offset, sint32 value, sint32 count) {
    if (mpData && InRange(offset, count, mSize))
        memset(mpData + offset, (uint8)value, (uint32)count);
}

void QVDeviceCustomSegment::VMCallXorConst(sint32 offset, sint32 value, sint32 count) {
    if (!mpData || !InRange(offset, count, mSize))
        return;
    const uint8 v = (uint8)value;
    for (uint8 *p = mpData + offset, *end = p + count; p != end; ++p)
        *p ^= v;
}

void QVDeviceCustomSegment::VMCallReverseBits(sint32 offset, sint32 count) {
    if (!mpData || !InRange(offset, count, mSize))
        return;
    for (uint8 *p = mpData + offset, *end = p + count; p != end; ++p)
        *p = kReverseBits[*p];
}

void QVDeviceCustomSegment::VMCallTranslate(sint32 dstOffset, QVDeviceCustomSegment* src, sint32 srcOffset, sint32 count,
                                            QVDeviceCustomSegment* table, sint32 tableOffset) {
    if (!src || !table || !mpData || !src->mpData || !table->mpData)
        return;
    if (!InRange(dstOffset, count, mSize) || !InRange(srcOffset, count, src->mSize))
        return;
    if (tableOffset < 0 || (uint32)tableOffset >= table->mSize || table->mSize - (uint32)tableOffset < 256)
        return;
    const uint32 n = (uint32)count;
    if (table == this) {
        // The destination may not reach into the 256 table bytes.
        const uint32 d = (uint32)dstOffset - (uint32)tableOffset;
        if ((uint64)d < (uint64)n + 256 || (uint64)d > 0x100000000ull - n - 256)
            return;
    }
    if (src == this && dstOffset != srcOffset) {
        const uint32 d = (uint32)dstOffset - (uint32)srcOffset;
        if (d < n || (uint64)d > 0x100000000ull - n)
            return;
    }
    uint8* dst = mpData + dstOffset;
    const uint8* s = src->mpData + srcOffset;
    const uint8* t = table->mpData + tableOffset;
    for (uint32 i = 0; i < n; ++i)
        dst[i] = t[s[i]];
}

void QVDeviceCustomSegment::VMCallCopy(sint32 dstOffset, QVDeviceCustomSegment* src, sint32 srcOffset, sint32 count) {
    if (!src || !mpData || !src->mpData || !InRange(dstOffset, count, mSize) || !InRange(srcOffset, count, src->mSize))
        return;
    memmove(mpData + dstOffset, src->mpData + srcOffset, (uint32)count);
}

void QVDeviceCustomSegment::VMCallCopyRect(sint32 dstOffset, sint32 dstSkip, QVDeviceCustomSegment* src, sint32 srcOffset,
                                           sint32 srcSkip, sint32 width, sint32 height) {
    if (!src || !mpData || !src->mpData)
        return;
    if (dstOffset < 0 || dstSkip < 0 || srcOffset < 0 || srcSkip < 0 || width < 1 || height < 1)
        return;
    const uint64 dstPitch = (uint64)width + (uint64)dstSkip;
    const uint64 srcPitch = (uint64)width + (uint64)srcSkip;
    const uint64 dstEnd = (uint64)dstOffset + dstPitch * (uint64)(height - 1) + (uint64)width;
    const uint64 srcEnd = (uint64)srcOffset + srcPitch * (uint64)(height - 1) + (uint64)width;
    if (dstEnd > mSize || srcEnd > src->mSize)
        return;
    uint8* dst = mpData + dstOffset;
    const uint8* s = src->mpData + srcOffset;
    const uint32 rows = (uint32)height;
    if (src == this && (uint64)srcOffset < dstEnd && (uint64)dstOffset < srcEnd) {
        // Overlapping areas: with equal pitches row moves in the right order suffice; with
        // different pitches a destination row can cover source rows still to be read, so the
        // source goes through a temporary buffer.
        if (dstPitch == srcPitch) {
            if (srcOffset < dstOffset) {
                for (uint32 r = rows; r-- > 0;)
                    memmove(dst + dstPitch * r, s + srcPitch * r, (uint32)width);
            } else {
                for (uint32 r = 0; r < rows; ++r)
                    memmove(dst + dstPitch * r, s + srcPitch * r, (uint32)width);
            }
            return;
        }
        std::vector<uint8> temp((size_t)width * rows);
        for (uint32 r = 0; r < rows; ++r)
            memcpy(temp.data() + (size_t)width * r, s + srcPitch * r, (uint32)width);
        for (uint32 r = 0; r < rows; ++r)
            memcpy(dst + dstPitch * r, temp.data() + (size_t)width * r, (uint32)width);
        return;
    }
    if (dstPitch == (uint64)width && srcPitch == (uint64)width) {
        memcpy(dst, s, (size_t)width * rows);
        return;
    }
    for (uint32 r = 0; r < rows; ++r)
        memcpy(dst + dstPitch * r, s + srcPitch * r, (uint32)width);
}

sint32 QVDeviceCustomSegment::VMCallReadByte(sint32 offset) {
    return mpData && offset >= 0 && (uint32)offset < mSize ? mpData[offset] : 0;
}

void QVDeviceCustomSegment::VMCallWriteByte(sint32 offset, sint32 value) {
    if (mpData && offset >= 0 && (uint32)offset < mSize)
        mpData[offset] = (uint8)value;
}

sint32 QVDeviceCustomSegment::VMCallReadWord(sint32 offset) {
    if (!mpData || offset < 0 || (uint64)offset + 1 >= mSize)
        return 0;
    return mpData[offset] + 256 * mpData[offset + 1];
}

void QVDeviceCustomSegment::VMCallWriteWord(sint32 offset, sint32 value) {
    if (!mpData || offset < 0 || (uint64)offset + 1 >= mSize)
        return;
    mpData[offset] = (uint8)value;
    mpData[offset + 1] = (uint8)(value >> 8);
}

sint32 QVDeviceCustomSegment::VMCallReadRevWord(sint32 offset) {
    if (!mpData || offset < 0 || (uint64)offset + 1 >= mSize)
        return 0;
    return 256 * mpData[offset] + mpData[offset + 1];
}

void QVDeviceCustomSegment::VMCallWriteRevWord(sint32 offset, sint32 value) {
    if (!mpData || offset < 0 || (uint64)offset + 1 >= mSize)
        return;
    mpData[offset] = (uint8)(value >> 8);
    mpData[offset + 1] = (uint8)value;
}

// ---------------------------------------------------------------------------------------------
// MemoryLayer

void QVDeviceCustomMemoryLayer::VMCallSetOffset(sint32 offset) {
    if (!mpLayer || offset < 0 || (offset & 0xFF) || !mpSegment || (uint32)offset > mMaxSegmentOffset)
        return;
    mSegmentOffset = (uint32)offset;
    if (!mbWriteThrough && mpOwner)
        mpOwner->SetLayerSegmentMemory(*this);
}

void QVDeviceCustomMemoryLayer::VMCallSetSegmentAndOffset(QVDeviceCustomSegment* segment, sint32 offset) {
    if (!mpLayer || !segment || !mpSegment || offset < 0 || (offset & 0xFF) || (uint32)offset >= segment->mSize ||
        segment->mSize - (uint32)offset < mSize)
        return;
    mpSegment = segment;
    mMaxSegmentOffset = segment->mSize - mSize;
    mSegmentOffset = (uint32)offset;
    if (!mbWriteThrough && mpOwner)
        mpOwner->SetLayerSegmentMemory(*this);
}

void QVDeviceCustomMemoryLayer::VMCallSetModes(sint32 read, sint32 write) {
    if (!mpLayer)
        return;
    const uint8 modes = (uint8)((read ? kQVMemoryAccessMode_AR : 0) | (write ? kQVMemoryAccessMode_W : 0));
    if (modes == mEnableModes)
        return;
    mEnableModes = modes;
    if (mpOwner)
        mpOwner->UpdateLayerModes(*this);
}

void QVDeviceCustomMemoryLayer::VMCallSetReadOnly(sint32 readOnly) {
    if (mpLayer && mpOwner)
        mpOwner->SetLayerReadOnly(*this, readOnly != 0);
}

void QVDeviceCustomMemoryLayer::VMCallSetBaseAddress(sint32 address) {
    if (!mpLayer || ((uint32)address & 0xFFFF00FF) || !mpSegment || (uint32)address > 0x10000 - mSize ||
        (uint32)address == mAddress)
        return;
    mAddress = (uint32)address;
    if (mpOwner)
        mpOwner->SetLayerAddress(*this);
}

// ---------------------------------------------------------------------------------------------
// Network

sint32 QVDeviceCustomNetwork::VMCallSendMessage(sint32 p1, sint32 p2) {
    return mpOwner ? (sint32)mpOwner->SendNetCommand((uint32)p1, (uint32)p2, QVDeviceCustom::kNetScriptEvent) : p2;
}

sint32 QVDeviceCustomNetwork::VMCallPostMessage(sint32 p1, sint32 p2) {
    return mpOwner && mpOwner->PostNetCommand((uint32)p1, (uint32)p2, QVDeviceCustom::kNetScriptPostEvent) ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// SIO

void QVDeviceCustomSIO::VMCallAck() {
    IQVDeviceSIOInterface* sio = mbInCommand && mpOwner ? mpOwner->mpSIOInterface.get() : nullptr;
    if (!sio)
        return;
    if (mbReceivePending) {
        mbReceivePending = false;
        sio->Delay(1530);
    }
    sio->SendACK();
}

void QVDeviceCustomSIO::VMCallNak() {
    IQVDeviceSIOInterface* sio = mbInCommand && mpOwner ? mpOwner->mpSIOInterface.get() : nullptr;
    if (!sio)
        return;
    if (mbReceivePending) {
        mbReceivePending = false;
        sio->Delay(1530);
    }
    sio->SendNAK();
}

void QVDeviceCustomSIO::VMCallError() {
    if (mbInCommand && mpOwner && mpOwner->mpSIOInterface)
        mpOwner->mpSIOInterface->SendError(true);
}

void QVDeviceCustomSIO::VMCallComplete() {
    if (mbInCommand && mpOwner && mpOwner->mpSIOInterface)
        mpOwner->mpSIOInterface->SendComplete(true);
}

void QVDeviceCustomSIO::VMCallSendFrame(QVDeviceCustomSegment* segment, sint32 offset, sint32 length, QVVMDomain&) {
    IQVDeviceSIOInterface* sio = mbInCommand && mpOwner ? mpOwner->mpSIOInterface.get() : nullptr;
    if (!sio || !segment || !segment->mpData || offset < 0 || length < 1 || length > 8192 ||
        (uint32)offset > segment->mSize || (uint32)length > segment->mSize - (uint32)offset)
        return;
    sio->SendData(segment->mpData + offset, (uint32)length, true);
    sio->InsertFence(3);
    mpOwner->SuspendSIOThread();
}

void QVDeviceCustomSIO::VMCallRecvFrame(sint32 length, QVVMDomain&) {
    IQVDeviceSIOInterface* sio = mbInCommand && mpOwner ? mpOwner->mpSIOInterface.get() : nullptr;
    if (!sio || length < 1 || length > 8192)
        return;
    mbReceivePending = true;
    sio->ReceiveData(2, (uint32)length, true);
    mpOwner->SuspendSIOThread();
}

void QVDeviceCustomSIO::VMCallDelay(sint32 cycles, QVVMDomain&) {
    IQVDeviceSIOInterface* sio = mbInCommand && mpOwner ? mpOwner->mpSIOInterface.get() : nullptr;
    if (!sio || cycles < 1 || cycles > 0x4000000)
        return;
    sio->Delay((uint32)cycles);
    sio->InsertFence(3);
    mpOwner->SuspendSIOThread();
}

void QVDeviceCustomSIO::VMCallEnableRaw(sint32 on) {
    if (mpOwner && mpOwner->IsSIORegistered())
        mpOwner->SetRawMode(on != 0);
}

void QVDeviceCustomSIO::VMCallSetProceed(sint32 state) {
    if (mpOwner && mpOwner->IsRawMode() && mpOwner->mpSIOManager)
        mpOwner->mpSIOManager->SetSIOProceed(mpOwner, state != 0);
}

void QVDeviceCustomSIO::VMCallSetInterrupt(sint32 state) {
    if (mpOwner && mpOwner->IsRawMode() && mpOwner->mpSIOManager)
        mpOwner->mpSIOManager->SetSIOInterrupt(mpOwner, state != 0);
}

sint32 QVDeviceCustomSIO::VMCallCommandAsserted() {
    return mpOwner && mpOwner->IsSIORegistered() && mpOwner->mpSIOManager && mpOwner->mpSIOManager->IsSIOCommandAsserted() ? 1 : 0;
}

sint32 QVDeviceCustomSIO::VMCallMotorAsserted() {
    return mpOwner && mpOwner->IsSIORegistered() && mpOwner->mpSIOManager && mpOwner->mpSIOManager->IsSIOMotorAsserted() ? 1 : 0;
}

void QVDeviceCustomSIO::VMCallSendRawByte(sint32 value, sint32 cyclesPerBit, QVVMDomain& domain) {
    if (!mpOwner || !mpOwner->IsRawMode() || !domain.mpCurrentThread || cyclesPerBit < 4 || cyclesPerBit > 100000)
        return;
    mpOwner->SendRawByte(*domain.mpCurrentThread, (uint8)value, (uint32)cyclesPerBit);
}

sint32 QVDeviceCustomSIO::VMCallRecvRawByte(QVVMDomain& domain) {
    if (mpOwner && mpOwner->IsRawMode() && domain.mpCurrentThread)
        mpOwner->ReceiveRawByte(*domain.mpCurrentThread);
    return 0;
}

sint32 QVDeviceCustomSIO::VMCallWaitCommand(QVVMDomain& domain) {
    if (mpOwner && mpOwner->IsRawMode() && domain.mpCurrentThread)
        mpOwner->mCommandAssertedQueue.Suspend(*domain.mpCurrentThread);
    return 0;
}

sint32 QVDeviceCustomSIO::VMCallWaitCommandOff(QVVMDomain& domain) {
    if (mpOwner && mpOwner->IsRawMode() && domain.mpCurrentThread && mpOwner->mpSIOManager &&
        mpOwner->mpSIOManager->IsSIOCommandAsserted())
        mpOwner->mCommandDeassertedQueue.Suspend(*domain.mpCurrentThread);
    return 0;
}

sint32 QVDeviceCustomSIO::VMCallWaitMotorChanged(QVVMDomain& domain) {
    if (mpOwner && mpOwner->IsRawMode() && domain.mpCurrentThread)
        mpOwner->mMotorChangedQueue.Suspend(*domain.mpCurrentThread);
    return 0;
}

void QVDeviceCustomSIO::VMCallResetRecvChecksum() {
    mReceiveChecksum = 0;
    mLastReceivedByte = 0;
}

void QVDeviceCustomSIO::VMCallResetSendChecksum() { mSendChecksum = 0; }

sint32 QVDeviceCustomSIO::VMCallGetRecvChecksum() { return (sint32)Checksum(mReceiveChecksum); }

sint32 QVDeviceCustomSIO::VMCallCheckRecvChecksum() {
    return Checksum(mReceiveChecksum - mLastReceivedByte) == mLastReceivedByte ? 1 : 0;
}

sint32 QVDeviceCustomSIO::VMCallGetSendChecksum() { return (sint32)Checksum(mSendChecksum); }

void QVDeviceCustomSIO::VMCallSetExternalClock(sint32 offset, sint32 period) {
    if (!mpOwner || !mpOwner->IsRawMode() || !mpOwner->mpSIOManager)
        return;
    if (period >= 1 && period <= 100000) {
        sint32 o = offset % period;
        if (o < 0)
            o += period;
        mpOwner->mpSIOManager->SetExternalClock(mpOwner, (uint32)o, (uint32)period);
    } else {
        mpOwner->mpSIOManager->SetExternalClock(mpOwner, 0, 0);
    }
}

// ---------------------------------------------------------------------------------------------
// PBIDevice

void QVDeviceCustomPBIDevice::VMCallAssertIRQ() {
    if (mpOwner)
        mpOwner->SetPBIInterrupt(true);
}

void QVDeviceCustomPBIDevice::VMCallNegateIRQ() {
    if (mpOwner)
        mpOwner->SetPBIInterrupt(false);
}

// ---------------------------------------------------------------------------------------------
// Clock

void QVDeviceCustomClock::VMCallCaptureLocalTime() {
    if (!mpOwner)
        return;
    const uint64 tick = mpOwner->GetTick64();
    if (tick == mCaptureTick)
        return;
    mCaptureTick = tick;
    const KQExpandedDate date = KQGetLocalDate(KQGetCurrentDate());
    mYear = date.mYear;
    mMonth = date.mMonth;
    mDayOfWeek = date.mDayOfWeek;
    mDay = date.mDay;
    mHour = date.mHour;
    mMinute = date.mMinute;
    mSecond = date.mSecond;
}

// ---------------------------------------------------------------------------------------------
// Console

void QVDeviceCustomConsole::VMCallSetConsoleButtonState(sint32 button, sint32 pressed, QVVMDomain& domain) {
    if (button != 1 && button != 2 && button != 4)
        return;
    if (QVSimulator* sim = Host(domain) ? Host(domain)->GetSimulator() : nullptr)
        sim->GetGTIA().SetConsoleSwitch((uint8)button, pressed != 0);
}

void QVDeviceCustomConsole::VMCallSetKeyState(sint32 scanCode, sint32 pressed, QVVMDomain& domain) {
    if (scanCode < 0 || scanCode > 255)
        return;
    QVSimulator* sim = Host(domain) ? Host(domain)->GetSimulator() : nullptr;
    if (!sim)
        return;
    if (pressed)
        sim->GetPokey().PushRawKey((uint8)scanCode, false);
    else
        sim->GetPokey().ReleaseRawKey((uint8)scanCode, false);
}

void QVDeviceCustomConsole::VMCallPushBreak(QVVMDomain& domain) {
    if (QVSimulator* sim = Host(domain) ? Host(domain)->GetSimulator() : nullptr)
        sim->GetPokey().PushBreak();
}

// ---------------------------------------------------------------------------------------------
// ControllerPort

void QVDeviceCustomControllerPort::VMCallSetPaddleA(sint32 position) {
    if (mpPort)
        mpPort->SetPotPosition(false, position);
}

void QVDeviceCustomControllerPort::VMCallSetPaddleB(sint32 position) {
    if (mpPort)
        mpPort->SetPotPosition(true, position);
}

void QVDeviceCustomControllerPort::VMCallSetTrigger(sint32 pressed) {
    if (mpPort)
        mpPort->SetTriggerDown(pressed != 0);
}

void QVDeviceCustomControllerPort::VMCallSetDirs(sint32 bits) {
    if (mpPort)
        mpPort->SetDirInput((uint8)(bits & 15));
}

// ---------------------------------------------------------------------------------------------
// Debug

void QVDeviceCustomDebug::VMCallLog(const char* text) { g_QVLCCustomDevice("%s\n", text ? text : ""); }

void QVDeviceCustomDebug::VMCallLogInt(const char* text, sint32 value) {
    g_QVLCCustomDevice("%s%d\n", text ? text : "", value);
}

// ---------------------------------------------------------------------------------------------
// Emulator

QVDeviceCustomEmulatorObj::QVDeviceCustomEmulatorObj() {
    mCancel.mpObject = this;
    mCancel.mpFn = [](QVVMThreadAbortCallback* self, QVVMThread&) {
        static_cast<CancelCallback*>(self)->mpObject->mPendingCommand.clear();
    };
}

void QVDeviceCustomEmulatorObj::VMCallRunCommand(const char* command, QVVMDomain& domain) {
    QVVMThread* thread = domain.mpCurrentThread;
    if (!thread || !command)
        return;
    // 1-2. The thread stays parked until the device aborts, restarts or resets it.
    thread->mbSuspended = true;
    thread->mpAbortCallback = &mCancel;
    mPendingCommand = command;
    // 3. The step keeps this object alive after the device dropped it.
    kqrefptr<QVDeviceCustomEmulatorObj> self(this);
    QVGetDeviceUIServices().PushUIStep([self] { self->RunPendingCommand(); });
    // 4. So that the run loop returns and the main loop runs the step.
    if (QVSimulator* sim = mpOwner ? mpOwner->GetSimulator() : nullptr)
        sim->PostInterruptingEvent(kQVSimEvent_AnonymousInterrupt);
}

void QVDeviceCustomEmulatorObj::RunPendingCommand() {
    if (mPendingCommand.empty())
        return;
    KQStringA command(mPendingCommand);
    bool flag = false;
    if (!command.empty() && command.back() == '!') {
        command.pop_back();
        flag = true;
    }
    QVGetDeviceUIServices().ExecuteCommandString(command.c_str(), flag);
}

// ---------------------------------------------------------------------------------------------
// Class descriptors

#define QV_METHODS(type, name, ...)                                                          \
    namespace {                                                                              \
    constexpr QVVMExternalMethod k##type##Methods[] = {__VA_ARGS__};                          \
    }                                                                                        \
    const QVVMObjectClass type::kVMObjectClass{name, k##type##Methods, std::size(k##type##Methods)};

using QVThread_ = QVDeviceCustomThreadObject;
QV_METHODS(QVDeviceCustomThreadObject, "Thread",
           QVVMBindMethod<&QVThread_::VMCallIsRunning>("is_running"),
           QVVMBindMethod<&QVThread_::VMCallRun>("run"),
           QVVMBindMethod<&QVThread_::VMCallInterrupt>("interrupt"),
           QVVMBindMethod<&QVThread_::VMCallSleep>("sleep", kAny),
           QVVMBindMethod<&QVThread_::VMCallJoin>("join", kAny))

QV_METHODS(QVDeviceCustomCondition, "Condition",
           QVVMBindMethod<&QVDeviceCustomCondition::VMCallWait>("wait", kAny),
           QVVMBindMethod<&QVDeviceCustomCondition::VMCallSignal>("signal"),
           QVVMBindMethod<&QVDeviceCustomCondition::VMCallBroadcast>("broadcast"))

using QVSeg_ = QVDeviceCustomSegment;
QV_METHODS(QVDeviceCustomSegment, "Segment",
           QVVMBindMethod<&QVSeg_::VMCallGetLength>("get_length"),
           QVVMBindMethod<&QVSeg_::VMCallClear>("clear"),
           QVVMBindMethod<&QVSeg_::VMCallFill>("fill"),
           QVVMBindMethod<&QVSeg_::VMCallXorConst>("xor_const"),
           QVVMBindMethod<&QVSeg_::VMCallReverseBits>("reverse_bits"),
           QVVMBindMethod<&QVSeg_::VMCallTranslate>("translate"),
           QVVMBindMethod<&QVSeg_::VMCallCopy>("copy"),
           QVVMBindMethod<&QVSeg_::VMCallCopyRect>("copy_rect"),
           QVVMBindMethod<&QVSeg_::VMCallReadByte>("read_byte"),
           QVVMBindMethod<&QVSeg_::VMCallWriteByte>("write_byte"),
           QVVMBindMethod<&QVSeg_::VMCallReadWord>("read_word"),
           QVVMBindMethod<&QVSeg_::VMCallWriteWord>("write_word"),
           QVVMBindMethod<&QVSeg_::VMCallReadRevWord>("read_rev_word"),
           QVVMBindMethod<&QVSeg_::VMCallWriteRevWord>("write_rev_word"))

using QVLayer_ = QVDeviceCustomMemoryLayer;
QV_METHODS(QVDeviceCustomMemoryLayer, "MemoryLayer",
           QVVMBindMethod<&QVLayer_::VMCallSetOffset>("set_offset"),
           QVVMBindMethod<&QVLayer_::VMCallSetSegmentAndOffset>("set_segment_and_offset"),
           QVVMBindMethod<&QVLayer_::VMCallSetModes>("set_modes"),
           QVVMBindMethod<&QVLayer_::VMCallSetReadOnly>("set_readonly"),
           QVVMBindMethod<&QVLayer_::VMCallSetBaseAddress>("set_base_address"))

QV_METHODS(QVDeviceCustomNetwork, "Network",
           QVVMBindMethod<&QVDeviceCustomNetwork::VMCallSendMessage>("send_message"),
           QVVMBindMethod<&QVDeviceCustomNetwork::VMCallPostMessage>("post_message"))

using QVSIO_ = QVDeviceCustomSIO;
QV_METHODS(QVDeviceCustomSIO, "SIO",
           QVVMBindMethod<&QVSIO_::VMCallAck>("ack"),
           QVVMBindMethod<&QVSIO_::VMCallNak>("nak"),
           QVVMBindMethod<&QVSIO_::VMCallError>("error"),
           QVVMBindMethod<&QVSIO_::VMCallComplete>("complete"),
           QVVMBindMethod<&QVSIO_::VMCallSendFrame>("send_frame", kSIOCmd),
           QVVMBindMethod<&QVSIO_::VMCallRecvFrame>("recv_frame", kSIOCmd),
           QVVMBindMethod<&QVSIO_::VMCallDelay>("delay", kSIOCmd),
           QVVMBindMethod<&QVSIO_::VMCallEnableRaw>("enable_raw"),
           QVVMBindMethod<&QVSIO_::VMCallSetProceed>("set_proceed"),
           QVVMBindMethod<&QVSIO_::VMCallSetInterrupt>("set_interrupt"),
           QVVMBindMethod<&QVSIO_::VMCallCommandAsserted>("command_asserted"),
           QVVMBindMethod<&QVSIO_::VMCallMotorAsserted>("motor_asserted"),
           QVVMBindMethod<&QVSIO_::VMCallSendRawByte>("send_raw_byte", kSIORaw),
           QVVMBindMethod<&QVSIO_::VMCallRecvRawByte>("recv_raw_byte", kSIORaw),
           QVVMBindMethod<&QVSIO_::VMCallWaitCommand>("wait_command", kSIORaw),
           QVVMBindMethod<&QVSIO_::VMCallWaitCommandOff>("wait_command_off", kSIORaw),
           QVVMBindMethod<&QVSIO_::VMCallWaitMotorChanged>("wait_motor_changed", kSIORaw),
           QVVMBindMethod<&QVSIO_::VMCallResetRecvChecksum>("reset_recv_checksum"),
           QVVMBindMethod<&QVSIO_::VMCallResetSendChecksum>("reset_send_checksum"),
           QVVMBindMethod<&QVSIO_::VMCallGetRecvChecksum>("get_recv_checksum"),
           QVVMBindMethod<&QVSIO_::VMCallCheckRecvChecksum>("check_recv_checksum"),
           QVVMBindMethod<&QVSIO_::VMCallGetSendChecksum>("get_send_checksum"),
           QVVMBindMethod<&QVSIO_::VMCallSetExternalClock>("set_external_clock"))

QV_METHODS(QVDeviceCustomPBIDevice, "PBIDevice",
           QVVMBindMethod<&QVDeviceCustomPBIDevice::VMCallAssertIRQ>("assert_irq"),
           QVVMBindMethod<&QVDeviceCustomPBIDevice::VMCallNegateIRQ>("negate_irq"))

using QVClock_ = QVDeviceCustomClock;
QV_METHODS(QVDeviceCustomClock, "Clock",
           QVVMBindMethod<&QVClock_::VMCallCaptureLocalTime>("capture_local_time"),
           QVVMBindMethod<&QVClock_::VMCallLocalYear>("local_year"),
           QVVMBindMethod<&QVClock_::VMCallLocalMonth>("local_month"),
           QVVMBindMethod<&QVClock_::VMCallLocalDay>("local_day"),
           QVVMBindMethod<&QVClock_::VMCallLocalDayOfWeek>("local_day_of_week"),
           QVVMBindMethod<&QVClock_::VMCallLocalHour>("local_hour"),
           QVVMBindMethod<&QVClock_::VMCallLocalMinute>("local_minute"),
           QVVMBindMethod<&QVClock_::VMCallLocalSecond>("local_second"))

QV_METHODS(QVDeviceCustomConsole, "Console",
           QVVMBindMethod<&QVDeviceCustomConsole::VMCallSetConsoleButtonState>("set_console_button_state"),
           QVVMBindMethod<&QVDeviceCustomConsole::VMCallSetKeyState>("set_key_state"),
           QVVMBindMethod<&QVDeviceCustomConsole::VMCallPushBreak>("push_break"))

using QVCPort_ = QVDeviceCustomControllerPort;
QV_METHODS(QVDeviceCustomControllerPort, "ControllerPort",
           QVVMBindMethod<&QVCPort_::VMCallSetPaddleA>("set_paddle_a"),
           QVVMBindMethod<&QVCPort_::VMCallSetPaddleB>("set_paddle_b"),
           QVVMBindMethod<&QVCPort_::VMCallSetTrigger>("set_trigger"),
           QVVMBindMethod<&QVCPort_::VMCallSetDirs>("set_dirs"))

QV_METHODS(QVDeviceCustomDebug, "Debug",
           QVVMBindMethod<&QVDeviceCustomDebug::VMCallLog>("log"),
           QVVMBindMethod<&QVDeviceCustomDebug::VMCallLogInt>("log_int"))

QV_METHODS(QVDeviceCustomEmulatorObj, "Emulator",
           QVVMBindMethod<&QVDeviceCustomEmulatorObj::VMCallRunCommand>("run_command", kQVVMMethodUnsafe | kAny))

const QVVMObjectClass QVDeviceCustomSIODevice::kVMObjectClass{"SIODevice", nullptr, 0};

#undef QV_METHODS

// The custom device on the serial bus: the SIODevice initializer, answering command frames
// automatically or through command scripts on the SIO thread, and raw mode (line changes,
// received bytes and timed sends of script threads).
#include <devices/custom/customdevice.h>
#include <devices/custom/custommembers.h>

#include <algorithm>
#include <cstring>

bool QVDeviceCustom::OnDefineSIODevice(QVVMCompiler& c, const char* name, const QVVMDataValue* init) {
    if (!init)
        throw QVVMCompileError("SIODevice object must be initialized.");
    if (init->GetType() != QVVMDataType::DataObject)
        throw QVVMCompileError(*init, "SIODevice initializer must be an object.");
    MemberParser mp(*init);
    const uint32 deviceId = mp.RequiredUint32("device_id");
    if (deviceId > 255)
        throw QVVMCompileError(mp.Current(), "Invalid SIO device ID.");
    uint32 count = 1;
    if (const QVVMDataValue* countValue = mp.Optional("device_count")) {
        count = QVCustomParseUint(*countValue);
        if ((uint64)deviceId + count > 256)
            throw QVVMCompileError(*countValue, "Invalid SIO device ID range.");
    }
    auto* device = NewDesc<QVDeviceCustomSIODevice>();
    device->mbAllowAccel = true;
    if (const QVVMDataValue* accel = mp.Optional("allow_accel"))
        device->mbAllowAccel = QVCustomParseBool(*accel);
    const QVVMDataValue* commands = mp.Optional("commands");
    if (!commands)
        throw QVVMCompileError(*init, "SIO device requires commands array.");
    if (commands->GetType() != QVVMDataType::Array)
        throw QVVMCompileError(*commands, "SIO device requires commands array.");

    if (!c.DefineObjectVariable(name, device, QVDeviceCustomSIODevice::kVMObjectClass))
        return false;
    if (!mpSIODeviceTable) {
        mpSIODeviceTable = (QVDeviceCustomSIODevice**)AllocDesc(sizeof(QVDeviceCustomSIODevice*) * 256);
        std::fill(mpSIODeviceTable, mpSIODeviceTable + 256, nullptr);
    }
    for (uint32 id = deviceId; id < deviceId + count; ++id) {
        if (mpSIODeviceTable[id])
            throw QVVMCompileError(*init, "SIO device already defined.");
        mpSIODeviceTable[id] = device;
    }

    for (sint32 i = 0; i < commands->mLength; ++i) {
        const QVVMDataValue& element = commands->mpArrayElements[i];
        bool isDefault = false;
        uint8 id = 0;
        QVDeviceCustomSIOCommand* command = ParseSIOCommand(c, *device, element, isDefault, id);
        if (isDefault) {
            for (QVDeviceCustomSIOCommand*& slot : device->mpCommands) {
                if (!slot)
                    slot = command;
            }
        } else {
            if (device->mpCommands[id])
                throw QVVMCompileError(element, "Conflicting command ID in SIO device command list.");
            device->mpCommands[id] = command;
        }
    }
    mp.AssertNoUnused();
    return true;
}

QVDeviceCustomSIOCommand* QVDeviceCustom::ParseSIOCommand(QVVMCompiler& c, QVDeviceCustomSIODevice& device,
                                                          const QVVMDataValue& value, bool& isDefault, uint8& id) {
    MemberParser cp(value);
    const QVVMDataValue& idValue = cp.Required("id");
    if (idValue.GetType() == QVVMDataType::String) {
        if (strcmp(idValue.mpStrValue, "default"))
            throw QVVMCompileError(idValue, "Value out of range");
        isDefault = true;
    } else {
        const uint32 n = QVCustomParseUint(idValue);
        if (n > 255)
            throw QVVMCompileError(idValue, "Invalid SIO command ID.");
        id = (uint8)n;
    }

    QVDeviceCustomSIOCommand* command;
    if (const QVVMDataValue* copyFrom = cp.Optional("copy_from")) {
        const uint32 source = QVCustomParseUint(*copyFrom);
        if (source > 255)
            throw QVVMCompileError(*copyFrom, "Invalid source command ID.");
        command = device.mpCommands[source];
        if (!command)
            throw QVVMCompileError(*copyFrom, "Source command is not defined.");
        if (const QVVMDataValue* accel = cp.Optional("allow_accel"))
            command->mbAllowAccel = QVCustomParseBool(*accel);
    } else {
        command = NewDesc<QVDeviceCustomSIOCommand>();
        command->mbAllowAccel = true;
        if (const QVVMDataValue* accel = cp.Optional("allow_accel"))
            command->mbAllowAccel = QVCustomParseBool(*accel);
        if (const QVVMDataValue* transfer = cp.Optional("auto_transfer")) {
            if (transfer->GetType() == QVVMDataType::DataObject) {
                ParseTransfer(*transfer, *command);
            } else {
                const uint8* data;
                uint32 length;
                ParseBlob(*transfer, data, length);
                command->mpData = data;
                command->mLength = length;
            }
        } else if (const QVVMDataValue* script = cp.Optional("script")) {
            if (script->GetType() != QVVMDataType::Script)
                throw QVVMCompileError(*script, "Expected script function");
            command->mpScript = c.DeferCompile(kQVVMTypeVoid, *script->mpScript,
                                               kQVVMMethodSuspendSIOCommand | kQVVMMethodSuspendSIORaw, 0);
        }
    }
    cp.AssertNoUnused();
    return command;
}

void QVDeviceCustom::ParseTransfer(const QVVMDataValue& value, QVDeviceCustomSIOCommand& command) {
    MemberParser tp(value);
    const QVVMDataValue& segValue = tp.Required("segment");
    if (segValue.GetType() != QVVMDataType::RuntimeObject || segValue.mpRuntimeObjectClass != &QVDeviceCustomSegment::kVMObjectClass ||
        (uint32)segValue.mLength >= mDomain.mObjects.size())
        throw QVVMCompileError(segValue, "'segment' member must be set to an object of type Segment");
    auto* seg = static_cast<QVDeviceCustomSegment*>(static_cast<QVVMObject*>(mDomain.mObjects[(uint32)segValue.mLength]));
    const char* mode = QVCustomParseString(tp.Required("mode"));
    if (!strcmp(mode, "read"))
        command.mbReceive = false;
    else if (!strcmp(mode, "write"))
        command.mbReceive = true;
    else
        throw QVVMCompileError(value, "Unknown auto-transfer mode.");
    uint32 offset = 0;
    if (const QVVMDataValue* offsetValue = tp.Optional("offset"))
        offset = QVCustomParseUint(*offsetValue);
    const QVVMDataValue& lengthValue = tp.Required("length");
    if (lengthValue.GetType() != QVVMDataType::Integer || lengthValue.mIntValue < 1 || lengthValue.mIntValue > 8192)
        throw QVVMCompileError(value, "Invalid transfer length (must be 1-8192 bytes).");
    const uint32 length = (uint32)lengthValue.mIntValue;
    if (offset >= seg->mSize || length > seg->mSize - offset)
        throw QVVMCompileError(value, "Offset/length specifies range outside of segment.");
    tp.AssertNoUnused();
    command.mpSegment = seg;
    command.mOffset = offset;
    command.mLength = length;
}

// ---------------------------------------------------------------------------------------------
// Command level

QVSIOCommandReply QVDeviceCustom::OnSerialAccelCommand(const QVDeviceSIORequest& request) {
    if (const QVDeviceCustomSIODevice* device = GetSIODevice(request.mDevice)) {
        const QVDeviceCustomSIOCommand* command = device->mpCommands[request.mCommand];
        if (!device->mbAllowAccel || (command && !command->mbAllowAccel))
            return QVSIOCommandReply::UseSerialPath;
    }
    return OnSerialBeginCommand(request);
}

QVSIOCommandReply QVDeviceCustom::OnSerialBeginCommand(const QVDeviceSIOCommand& cmd) {
    if (mbSIORawMode || !cmd.mbStandardRate || !mpSIOInterface)
        return QVSIOCommandReply::Declined;
    const QVDeviceCustomSIODevice* device = GetSIODevice(cmd.mDevice);
    if (!device)
        return QVSIOCommandReply::Declined;
    QVDeviceCustomSIOCommand* command = device->mpCommands[cmd.mCommand];
    if (!command)
        return QVSIOCommandReply::NakAndEnd;

    IQVDeviceSIOInterface& sio = *mpSIOInterface;
    if (command->mpSegment || command->mpData) {
        mpActiveCommand = command;
        sio.BeginCommand();
        sio.SendACK();
        if (command->mbReceive) {
            sio.ReceiveData(1, command->mLength, true);
            sio.SendComplete();
        } else {
            sio.SendComplete();
            const uint8* data = command->mpData ? command->mpData : command->mpSegment->mpData + command->mOffset;
            sio.SendData(data, command->mLength, true);
        }
        sio.EndCommand();
        return QVSIOCommandReply::Accepted;
    }

    if (command->mpScript) {
        // A command that arrives while its own script runs is not nested into it.
        if (!mSIOThread.mFrames.empty() && !mSIOThread.mbSuspended)
            return QVSIOCommandReply::Declined;
        if (mSIOThread.mThreadVariables.size() <= kVarAux)
            return QVSIOCommandReply::Declined;
        mpActiveCommand = command;
        sint32* vars = mSIOThread.mThreadVariables.data();
        vars[kVarDevice] = cmd.mDevice;
        vars[kVarCommand] = cmd.mCommand;
        vars[kVarAux1] = cmd.mAUX[0];
        vars[kVarAux2] = cmd.mAUX[1];
        vars[kVarAux] = cmd.mAUX[0] + 256 * cmd.mAUX[1];
        vars[kVarTimestamp] = (sint32)Tick32();
        sio.BeginCommand();
        mSIOState.mbInCommand = true;
        mSIOState.mbReceivePending = false;
        EndSIOCommandIfDone(mSIOThread.RunVoid(*command->mpScript));
        mSIOState.mbInCommand = false;
        return QVSIOCommandReply::Accepted;
    }
    return QVSIOCommandReply::AckAndComplete;
}

void QVDeviceCustom::EndSIOCommandIfDone(bool finished) {
    if (!finished)
        return;
    if (mpSIOInterface)
        mpSIOInterface->EndCommand();
    mpActiveCommand = nullptr;
}

void QVDeviceCustom::OnSerialAbortCommand() {
    mSIOThread.Abort();
    mpActiveCommand = nullptr;
}

void QVDeviceCustom::OnSerialReceiveComplete(uint32 id, const void* data, uint32 len, bool) {
    if (!mpActiveCommand)
        return;
    if (id == 1) {
        const QVDeviceCustomSIOCommand& command = *mpActiveCommand;
        if (command.mpSegment)
            memcpy(command.mpSegment->mpData + command.mOffset, data, std::min(len, command.mLength));
    } else if (id == 2) {
        mSIOFrame.mpData = (uint8*)const_cast<void*>(data);
        mSIOFrame.mSize = len;
        mSIOState.mbInCommand = true;
        EndSIOCommandIfDone(mSIOThread.Resume());
        mSIOState.mbInCommand = false;
        mSIOFrame.mpData = nullptr;
        mSIOFrame.mSize = 0;
    }
}

void QVDeviceCustom::OnSerialFence(uint32 id) {
    if (id != 3 || !mpActiveCommand)
        return;
    mSIOState.mbInCommand = true;
    EndSIOCommandIfDone(mSIOThread.Resume());
    mSIOState.mbInCommand = false;
}

// ---------------------------------------------------------------------------------------------
// Raw level

void QVDeviceCustom::SetRawMode(bool enable) {
    if (enable == mbSIORawMode || !mpSIOManager)
        return;
    if (enable)
        mpSIOManager->AddRawDevice(this);
    else
        mpSIOManager->RemoveRawDevice(this);
    mbSIORawMode = enable;
}

void QVDeviceCustom::OnCommandStateChanged(bool asserted) {
    if (!mbSIORawMode)
        return;
    RunEvent(kEvSIOCommandChanged);
    ScheduleNextThread(asserted ? mCommandAssertedQueue : mCommandDeassertedQueue);
}

void QVDeviceCustom::OnMotorStateChanged(bool) {
    if (!mbSIORawMode)
        return;
    RunEvent(kEvSIOMotorChanged);
    ScheduleNextThread(mMotorChangedQueue);
}

void QVDeviceCustom::OnReceiveByte(uint8 c, bool command, uint32 cyclesPerBit) {
    if (!mbSIORawMode)
        return;
    if (mpEvents[kEvSIOReceivedByte]) {
        if (mEventThread.mThreadVariables.size() > kVarCommand && mEventThread.mFrames.empty()) {
            mDomain.mSpecialVariables[(uint32)mValueSlot] = c;
            mEventThread.mThreadVariables[kVarCommand] = command ? 1 : 0;
            RunEvent(kEvSIOReceivedByte);
        }
        return;
    }
    QVVMThread* thread = mRawReceiveQueue.Pop();
    if (!thread)
        return;
    mSIOState.mReceiveChecksum += c;
    mSIOState.mLastReceivedByte = c;
    if (thread->mThreadVariables.size() > kVarAux)
        thread->mThreadVariables[kVarAux] = (sint32)cyclesPerBit;
    thread->SetResumeInt(c);
    if (thread->Resume())
        FinishThread(*thread);
}

void QVDeviceCustom::ReceiveRawByte(QVVMThread& thread) { mRawReceiveQueue.Suspend(thread); }

void QVDeviceCustom::SendRawByte(QVVMThread& thread, uint8 byte, uint32 cyclesPerBit) {
    cyclesPerBit = std::clamp<uint32>(cyclesPerBit, 4, 100000);
    AbortRawSend(thread);
    thread.mbSuspended = true;
    thread.mpAbortCallback = &mRawSendAbort;
    mRawSendQueue.push_back({(sint32)thread.mIndex, cyclesPerBit, byte});
    if (mRawSendQueue.size() == 1)
        SendNextRawByte();
}

void QVDeviceCustom::SendNextRawByte() {
    if (mRawSendQueue.empty())
        return;
    const RawSendEntry& entry = mRawSendQueue.front();
    mSIOState.mSendChecksum += entry.mByte;
    if (mpSIOManager)
        mpSIOManager->SendRawByte(entry.mByte, entry.mCyclesPerBit, false, false, true);
    if (mpScheduler)
        mpScheduler->SetEvent(entry.mCyclesPerBit * 10, this, kEventRawSend, mpEventRawSend);
}

void QVDeviceCustom::OnRawSendEvent() {
    if (mRawSendQueue.empty())
        return;
    const RawSendEntry done = mRawSendQueue.front();
    mRawSendQueue.pop_front();
    if (!mRawSendQueue.empty())
        SendNextRawByte();
    if (done.mThreadIndex >= 0 && (uint32)done.mThreadIndex < mDomain.mThreads.size()) {
        QVVMThread& thread = *mDomain.mThreads[(uint32)done.mThreadIndex];
        thread.mpAbortCallback = nullptr;
        if (thread.Resume())
            FinishThread(thread);
    }
}

void QVDeviceCustom::AbortRawSend(QVVMThread& thread) {
    for (size_t i = 0; i < mRawSendQueue.size(); ++i) {
        if (mRawSendQueue[i].mThreadIndex != (sint32)thread.mIndex)
            continue;
        if (i == 0)
            mRawSendQueue[0].mThreadIndex = -1;
        else
            mRawSendQueue.erase(mRawSendQueue.begin() + (ptrdiff_t)i);
        return;
    }
}

void QVDeviceCustom::OnAbortRawSend(QVVMThreadAbortCallback* self, QVVMThread& thread) {
    static_cast<AbortCallback*>(self)->mpDevice->AbortRawSend(thread);
}

void QVDeviceCustom::SuspendSIOThread() {
    mSIOThread.mbSuspended = true;
    mSIOThread.mpAbortCallback = nullptr;
}

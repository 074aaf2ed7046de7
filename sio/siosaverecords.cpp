// The save-state records of the serial bus: their fields and the checks made on reading.
#include <sio/siosavestate.h>

#include <core/serializer.h>

#include <type_traits>

namespace {

constexpr QVEnumLookupEntry kSIORecordStepTypeEntries[] = {
    QVEnumEntry("none", kQVSIOStep_None),
    QVEnumEntry("delay", kQVSIOStep_Delay),
    QVEnumEntry("send", kQVSIOStep_Send),
    QVEnumEntry("sendauto", kQVSIOStep_SendAuto),
    QVEnumEntry("receive", kQVSIOStep_Receive),
    QVEnumEntry("receiveauto", kQVSIOStep_ReceiveAuto),
    QVEnumEntry("setxferrate", kQVSIOStep_SetTransferRate),
    QVEnumEntry("setsyncxfer", kQVSIOStep_SetSyncTransfer),
    QVEnumEntry("fence", kQVSIOStep_Fence),
    QVEnumEntry("end", kQVSIOStep_End),
};
constexpr QVEnumLookupTable kSIORecordStepTypeTable =
    QVMakeEnumLookupTable(kSIORecordStepTypeEntries, kQVSIOStep_None);

}  // namespace

template<>
const QVEnumLookupTable& QVGetEnumLookupTable<QVSIOStepType>() {
    return kSIORecordStepTypeTable;
}

// ---------------------------------------------------------------------------------------------
// Records

template<class T>
void QVSaveStateSioManager::Exchange(T& rw) {
    rw.Transfer("command_cycles_per_bit", &mCommandCyclesPerBit);
    rw.Transfer("command_buffer_index", &mCommandBufferIndex);
    rw.Transfer("command_buffer", mCommandBuffer, 5);
    if constexpr (std::is_same_v<T, QVDeserializer>) {
        if (mCommandBufferIndex > 5)
            throw QVInvalidSaveStateException();
    }
}

template void QVSaveStateSioManager::Exchange(QVSerializer&);
template void QVSaveStateSioManager::Exchange(QVDeserializer&);

template<class T>
void QVSaveStateSioCommandStep::Exchange(T& rw) {
    if constexpr (std::is_same_v<T, QVSerializer>) {
        rw.Write("step_type", KQStringSpanA(QVEnumToString(kSIORecordStepTypeTable, mStepType)));
        rw.Transfer("arg1", &mArg1);
        rw.Transfer("arg2", &mArg2);
        rw.Transfer("transfer_data", mTransferData.data(), mTransferData.size());
    } else {
        // Unknown names read as "none".
        const KQStringA name = rw.template Read<KQStringA>("step_type");
        mStepType = (QVSIOStepType)QVParseEnum(kSIORecordStepTypeTable, name.span()).mValue;
        rw.Transfer("arg1", &mArg1);
        rw.Transfer("arg2", &mArg2);
        const uint32 n = rw.OpenArray("transfer_data");
        mTransferData.resize(n);
        rw.Transfer(nullptr, mTransferData.data(), n);
        rw.Close();

        if ((mStepType == kQVSIOStep_Send || mStepType == kQVSIOStep_SendAuto) && mTransferData.size() != mArg1)
            throw QVInvalidSaveStateException();
        if (mStepType == kQVSIOStep_SetTransferRate && (!mArg1 || !mArg2))
            throw QVInvalidSaveStateException();
    }
}

template void QVSaveStateSioCommandStep::Exchange(QVSerializer&);
template void QVSaveStateSioCommandStep::Exchange(QVDeserializer&);

template<class T>
void QVSaveStateSioActiveCommand::Exchange(T& rw) {
    rw.Transfer("device_id", &mDeviceId);
    rw.Transfer("transfer_start_time", &mTransferStartTime);
    rw.Transfer("transfer_index", &mTransferIndex);
    rw.Transfer("transfer_error", &mbTransferError);
    rw.Transfer("transfer_cycles_per_bit", &mTransferCyclesPerBit);
    rw.Transfer("transfer_cycles_per_byte", &mTransferCyclesPerByte);
    rw.Transfer("transmit_synchronous", &mbTransmitSynchronous);
    rw.Transfer("current_step", &mpCurrentStep);
    rw.Transfer("step_delay", &mStepDelay);
    if constexpr (std::is_same_v<T, QVSerializer>) {
        IQVSerializationOutput& out = rw.GetOutput();
        out.CreateMember("steps");
        out.OpenArray(false);
        for (const kqrefptr<QVSaveStateSioCommandStep>& step : mSteps)
            rw.WriteReference(nullptr, step.get());
        out.CloseArray();
    } else {
        mSteps.clear();
        const uint32 n = rw.OpenArray("steps");
        for (uint32 i = 0; i < n; ++i) {
            IQVSerializable* obj = rw.ReadReference(nullptr, QVSerializationTypeRef<QVSaveStateSioCommandStep>);
            if (obj && &obj->GetSerializationType() == QVSerializationTypeRef<QVSaveStateSioCommandStep>)
                mSteps.emplace_back(static_cast<QVSaveStateSioCommandStep*>(obj));
        }
        rw.Close();
    }
    rw.Transfer("queue_time", &mQueueTime);
    rw.Transfer("queue_cycles_per_byte", &mQueueCyclesPerByte);
    rw.Transfer("command_frame_end_time", &mCommandFrameEndTime);
    rw.Transfer("command_deassert_time", &mCommandDeassertTime);
    if constexpr (std::is_same_v<T, QVDeserializer>) {
        if (mTransferIndex > kQVSIOMaxTransferBuffer)
            throw QVInvalidSaveStateException();
    }
}

template void QVSaveStateSioActiveCommand::Exchange(QVSerializer&);
template void QVSaveStateSioActiveCommand::Exchange(QVDeserializer&);

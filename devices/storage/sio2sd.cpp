#include <devices/storage/sio2sd.h>

#include <core/devicedefinitions.h>

#include <cstring>
#include <vector>

namespace sio2sd_impl {

constexpr uint32 kRecordSize = 54;
constexpr uint32 kReplyDelay = 1000;

}  // namespace sio2sd_impl

void QVSIO2SDEmulator::GetDeviceInfo(QVDeviceInfo& info) { info.mpDef = QVGetBuiltInDeviceDefinition("sio2sd"); }

void QVSIO2SDEmulator::Shutdown() {
    mpIndicators = nullptr;
    mpInterface = nullptr;
    mpManager = nullptr;
}

void QVSIO2SDEmulator::ColdReset() {
    mHighSpeedIndex = 6;
    mbReplyHighSpeed = false;
}

void QVSIO2SDEmulator::InitIndicators(void* indicatorManager) {
    mpIndicators = static_cast<IQVDeviceIndicatorManager*>(indicatorManager);
}

void QVSIO2SDEmulator::InitSIO(IQVDeviceSIOManager* manager) {
    mpManager = manager;
    mpInterface = manager ? manager->AddDevice(this) : nullptr;
}

void QVSIO2SDEmulator::Begin() {
    mpInterface->BeginCommand();
    if (mbReplyHighSpeed)
        mpInterface->SetTransferRate(2 * (mHighSpeedIndex + 7u), 20 * (mHighSpeedIndex + 7u));
    mpInterface->SendACK();
}

void QVSIO2SDEmulator::Read(const uint8* data, uint32 len) {
    mpInterface->Delay(sio2sd_impl::kReplyDelay);
    mpInterface->SendComplete();
    mpInterface->Delay(sio2sd_impl::kReplyDelay);
    mpInterface->SendData(data, len, true);
}

void QVSIO2SDEmulator::Complete() {
    mpInterface->Delay(sio2sd_impl::kReplyDelay);
    mpInterface->SendComplete();
}

QVSIOCommandReply QVSIO2SDEmulator::OnSerialBeginCommand(const QVDeviceSIOCommand& cmd) {
    using namespace sio2sd_impl;
    if (cmd.mDevice != 0x72 || !cmd.mbStandardRate || !mpInterface)
        return QVSIOCommandReply::Declined;
    mCommand = cmd;
    mbReplyHighSpeed = (cmd.mAUX[1] & 0x80) != 0;
    uint32 count = cmd.mAUX[1] & 0x7F;
    if (count == 0)
        count = 1;

    std::vector<uint8> reply;
    switch (cmd.mCommand) {
        case 0x00:
            reply = {0x01};
            break;
        case 0x01:
        case 0x04:
            if (count >= 5) {
                mpInterface->BeginCommand();
                if (mbReplyHighSpeed)
                    mpInterface->SetTransferRate(2 * (mHighSpeedIndex + 7u), 20 * (mHighSpeedIndex + 7u));
                mpInterface->SendNAK();
                mpInterface->EndCommand();
                return QVSIOCommandReply::Accepted;
            }
            reply.assign(count * kRecordSize, 0);
            if (cmd.mCommand == 0x01)
                for (uint32 r = 0; r < count; ++r)
                    memset(&reply[r * kRecordSize], 0x20, 39);
            break;
        case 0x08:
            reply.assign(kRecordSize, 0x20);
            reply[0] = 0x5C;
            break;
        case 0x0A:
            reply.assign(2, 0);
            break;
        case 0x11:
            reply = {0x31};
            break;
        case 0x14:
            reply.assign(15, 0);
            break;
        case 0x07:
        case 0x09:
        case 0x20:
            break;
        default:
            return QVSIOCommandReply::Declined;
    }
    Begin();
    if (cmd.mCommand == 0x09 || cmd.mCommand == 0x20)
        mpInterface->ReceiveData(cmd.mCommand, cmd.mCommand == 0x09 ? 16 : 39, true);
    if (reply.empty())
        Complete();
    else
        Read(reply.data(), (uint32)reply.size());
    mpInterface->EndCommand();
    return QVSIOCommandReply::Accepted;
}

bool QVCreateDeviceSIO2SD(const QVPropertySet&, IQVDevice** device) {
    *device = new QVSIO2SDEmulator;
    (*device)->AddRef();
    return true;
}

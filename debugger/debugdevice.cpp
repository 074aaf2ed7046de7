/*
 * Answers the debug link's serial commands and turns what programs send into calls on the
 * debugger's callback. OnSerialAccelCommand either replies at once or sets up a transfer on the
 * SIO interface. The data frames of $25 and $27 arrive later in OnSerialReceiveComplete, where the
 * id given to ReceiveData tells them apart. InitSIO must come before Init, which registers the
 * device through the stored manager, and Shutdown drops both pointers.
 */
#include <debugger/debugdevice.h>

#include <core/devicedefinitions.h>

#include <algorithm>
#include <cstring>

namespace debugdevice {

// Printable ASCII without the blank, so a blank ends a symbol name. Process names do accept
// blanks.
bool IsNameByte(uint8 c) { return c >= 0x21 && c <= 0x7E; }

}  // namespace debugdevice

QVDebugDevice::~QVDebugDevice() = default;

void QVDebugDevice::GetDeviceInfo(QVDeviceInfo& info) { info.mpDef = QVGetBuiltInDeviceDefinition("debug"); }

void QVDebugDevice::InitSIO(IQVDeviceSIOManager* manager) { mpManager = manager; }

void QVDebugDevice::Init() {
    mpInterface = nullptr;
    if (mpManager)
        mpInterface = mpManager->AddDevice(this);
}

void QVDebugDevice::Shutdown() {
    mpInterface = nullptr;
    mpManager = nullptr;
}

void QVDebugDevice::SetDebugger(const char* id, IQVDebugDeviceCallback& callback) {
    mIdentity = id ? id : "";
    mpCallback = &callback;
}

QVSIOCommandReply QVDebugDevice::OnSerialAccelCommand(const QVDeviceSIORequest& request) {
    if (request.mDevice != kDeviceId)
        return QVSIOCommandReply::Declined;

    // A frame of AUX1 bytes; 0 stands for 256.
    const uint32 frameSize = request.mAUX[0] ? request.mAUX[0] : 256;
    switch (request.mCommand) {
        case 0x20: {
            if (!mpInterface)
                return QVSIOCommandReply::Declined;
            // The length, the text, blanks.
            uint8 frame[256];
            memset(frame, ' ', sizeof frame);
            // The length byte takes one place, so the text is cut to frameSize - 1. With AUX1 = 16
            // and an 11-character text, the frame is the byte 11, the text and 4 blanks.
            const uint32 n = std::min<uint32>(mIdentity.size(), frameSize - 1);
            frame[0] = (uint8)n;
            memcpy(frame + 1, mIdentity.c_str(), n);
            mpInterface->BeginCommand();
            mpInterface->SendACK();
            mpInterface->SendComplete(true);
            mpInterface->SendData(frame, frameSize, true);
            mpInterface->EndCommand();
            if (mpCallback)
                mpCallback->OnDebugLinkIdentify();
            return QVSIOCommandReply::Accepted;
        }
        case 0x24:
            if (mpCallback)
                mpCallback->OnSDXSymbolStart();
            return QVSIOCommandReply::AckAndComplete;
        case 0x25:
        case 0x27:
            if (!mpInterface)
                return QVSIOCommandReply::Declined;
            // Only the transfer is set up here; the callback hears of the symbol or process once
            // the data is in.
            mpInterface->BeginCommand();
            mpInterface->SendACK();
            if (request.mCommand == 0x25)
                mpInterface->ReceiveData(kReceiveSymbol, 13, true);
            else
                mpInterface->ReceiveData(kReceiveProcess, frameSize, true);
            mpInterface->SendComplete(true);
            mpInterface->EndCommand();
            return QVSIOCommandReply::Accepted;
        case 0x26:
            if (mpCallback)
                mpCallback->OnSDXSymbolEnd();
            return QVSIOCommandReply::AckAndComplete;
        default:
            return QVSIOCommandReply::NakAndEnd;
    }
}

void QVDebugDevice::OnSerialReceiveComplete(uint32 id, const void* data, uint32 len, bool) {
    const uint8* p = (const uint8*)data;
    if (id == kReceiveSymbol) {
        // Bytes 2-9 the name, 11-12 the address; 0, 1 and 10 unused.
        if (len < 13 || !debugdevice::IsNameByte(p[2]))
            return;
        // The name ends at eight characters or at the first byte that is not a name byte: "LABEL"
        // padded with blanks gives n = 5. The address is low byte first, so $00 $20 means $2000.
        uint32 n = 0;
        while (n < 8 && debugdevice::IsNameByte(p[2 + n]))
            ++n;
        const KQStringA name((const char*)p + 2, n);
        if (mpCallback)
            mpCallback->OnSDXSymbolAdd((uint32)p[11] | ((uint32)p[12] << 8), name.c_str());
    } else if (id == kReceiveProcess) {
        // The frame may be longer than the name, and the first unprintable byte ends it.
        uint32 n = 0;
        while (n < len && p[n] >= 0x20 && p[n] <= 0x7E)
            ++n;
        const KQStringA name((const char*)p, n);
        if (mpCallback)
            mpCallback->OnSDXProcessStart(name.c_str());
    }
}

// The caller receives the device with one reference already counted and must release it.
bool QVCreateDeviceDebug(const QVPropertySet&, IQVDevice** device) {
    *device = new QVDebugDevice;
    (*device)->AddRef();
    return true;
}

void QVBindDebugDeviceFactory() { QVBindDeviceFactory("debug", QVCreateDeviceDebug); }

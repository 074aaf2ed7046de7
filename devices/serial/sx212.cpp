#include <devices/serial/ciostatus.h>
#include <devices/serial/sx212.h>

#include <core/asyncdispatcher.h>
#include <core/devicedefinitions.h>
#include <core/propertyset.h>
#include <devices/serial/modem.h>
#include <devices/serial/modemdevice.h>
#include <machine/simulator.h>

namespace {


constexpr uint16 kHighSpeedBit = 0x100;

char Shown(uint8 c) { return c >= 0x20 && c <= 0x7E ? (char)c : '.'; }

// Bit 7 made the parity bit of the low seven: 1 odd, 2 even, 3 mark.
uint8 ApplyParity(uint8 c, uint32 parity) {
    if (!parity)
        return c;
    c &= 0x7F;
    const bool oddOnes = __builtin_popcount(c) & 1;
    switch (parity) {
        case 1: return oddOnes ? c : (uint8)(c | 0x80);
        case 2: return oddOnes ? (uint8)(c | 0x80) : c;
        default: return (uint8)(c | 0x80);
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The channel

QVRS232ChannelSX212::QVRS232ChannelSX212() : mpModem(new QVModemEmulator) {
    mpModem->AddRef();
    mpModem->SetSX212Mode();
}

QVRS232ChannelSX212::~QVRS232ChannelSX212() { Shutdown(); }

void QVRS232ChannelSX212::Init(QVScheduler* fast, QVScheduler* slow, IQVDeviceIndicatorManager* indicators,
                               IQVDeviceCIOManager* cio, IQVDeviceSIOManager* sio, IQVDeviceRawSIO* raw,
                               IQVAudioMixer* mixer, IQVAsyncDispatcher* dispatcher) {
    mpScheduler = fast;
    mpCIOManager = cio;
    mpSIOManager = sio;
    mpRawDevice = raw;
    mpModem->SetOnStatusChange([this](const QVDeviceSerialStatus& status) { OnControlStateChanged(status); });
    mpModem->Init(fast, slow, indicators, mixer, dispatcher);
    mbCarrier = mpModem->GetStatus().mbCarrierDetect;
    mErrorByte = 0;
    mLineStatus = 0;
    mbConcurrentMode = false;
    if (mpScheduler && !mpPacingEvent)
        mpScheduler->SetEvent(kPacing300, this, 1, mpPacingEvent);
}

void QVRS232ChannelSX212::Shutdown() {
    if (mpScheduler)
        mpScheduler->UnsetEvent(mpPacingEvent);
    mpScheduler = nullptr;
    if (mpModem) {
        mpModem->SetOnStatusChange(nullptr);
        mpModem->Shutdown();
        mpModem->Release();
        mpModem = nullptr;
    }
}

void QVRS232ChannelSX212::ColdReset() {
    mbOpen = false;
    mbConcurrentMode = false;
    if (mpModem)
        mpModem->ColdReset();
    // The speed line follows the engine's indication from the start: a call set up for 300 baud
    // must not be paced for 1200 (the bytes would overrun POKEY) until the engine next changes.
    mbSpeedLine = mpModem ? mpModem->GetStatus().mbHighSpeed : true;
    mOutputParity = 0;
    mbAppendLF = false;
    mbTranslationEnabled = true;
    mbHeavyTranslation = false;
    mbLFPending = false;
    mRecvReadIndex = mRecvWriteIndex = mRecvCount = 0;
    mXmitReadIndex = mXmitWriteIndex = mXmitCount = 0;
}

sint32 QVRS232ChannelSX212::Open(uint8, uint8) {
    mbOpen = true;
    mErrorByte = 0;
    mRecvReadIndex = mRecvWriteIndex = mRecvCount = 0;
    mXmitReadIndex = mXmitWriteIndex = mXmitCount = 0;
    return QVSerialCIO::kSuccess;
}

sint32 QVRS232ChannelSX212::Close() {
    if (mXmitCount)
        return QVSerialCIO::kNotDone;
    mbOpen = false;
    mbConcurrentMode = false;
    return QVSerialCIO::kSuccess;
}

void QVRS232ChannelSX212::GetSettings(QVPropertySet& props) {
    if (mpModem)
        mpModem->GetSettings(props);
    if (mbUnthrottled)
        props.SetBool("unthrottled", true);
}

void QVRS232ChannelSX212::SetSettings(const QVPropertySet& props) {
    mbUnthrottled = props.GetBool("unthrottled", false);
    if (mpModem)
        mpModem->SetSettings(props);
}

sint32 QVRS232ChannelSX212::HangUp(uint8 control) {
    if (mbConcurrentMode)
        return QVSerialCIO::kConcurrentMode;
    if (control == 0x80 && mpModem)
        mpModem->HangUp();
    return QVSerialCIO::kSuccess;
}

void QVRS232ChannelSX212::SetTranslation(uint8 config, uint8 replacement) {
    mbAppendLF = (config & 0x40) != 0;
    mbTranslationEnabled = (config & 0x20) == 0;
    mbHeavyTranslation = (config & 0x10) != 0;
    mOutputParity = config & 3;
    mReplacementChar = replacement;
}

void QVRS232ChannelSX212::GetStatus(uint8 status[4]) {
    status[0] = mErrorByte;
    mErrorByte = 0;
    status[2] = 0;
    if (mbConcurrentMode) {
        status[1] = (uint8)mRecvCount;
        status[3] = (uint8)mXmitCount;
    } else {
        status[1] = (uint8)(mLineStatus | 0xF0);
        status[3] = 0;
    }
    mLineStatus = (uint8)((mLineStatus & ~0x04) | ((mLineStatus & 0x08) >> 1));
}

sint32 QVRS232ChannelSX212::GetByte(uint8& c) {
    if (!mbConcurrentMode)
        return QVSerialCIO::kNotConcurrent;
    if (mbUnthrottled)
        PollDevice();
    if (!mRecvCount)
        return QVSerialCIO::kNotDone;
    c = (uint8)mRecvBuffer[mRecvReadIndex];
    mRecvReadIndex = (mRecvReadIndex + 1) % kReceiveSize;
    --mRecvCount;
    if (mbTranslationEnabled) {
        if (c == 0x0D)
            c = 0x9B;
        else if (mbHeavyTranslation && (c < 0x20 || c >= 0x7D))
            c = mReplacementChar;
        else
            c &= 0x7F;
    }
    return QVSerialCIO::kSuccess;
}

sint32 QVRS232ChannelSX212::PutByte(uint8 c) {
    if (!mbConcurrentMode)
        return QVSerialCIO::kNotConcurrent;
    // A pending LF is what a CR's full ring held back: the retry sends it.
    const bool lfRetry = mbLFPending;
    if (lfRetry) {
        c = 0x0A;
    } else if (mbTranslationEnabled) {
        if (c == 0x9B)
            c = 0x0D;
        if (mbHeavyTranslation) {
            if (c != 0x0D && (c < 0x20 || c >= 0x7D))
                return QVSerialCIO::kSuccess;
        } else {
            c &= 0x7F;
        }
    }
    if (mXmitCount >= kTransmitSize)
        return QVSerialCIO::kNotDone;
    const uint16 speed = mbHighSpeed ? kHighSpeedBit : 0;
    QueueTransmit((uint16)(ApplyParity(c, mOutputParity) | speed));
    if (!lfRetry && c == 0x0D && mbTranslationEnabled && mbAppendLF) {
        mbLFPending = true;
        if (mXmitCount >= kTransmitSize)
            return QVSerialCIO::kNotDone;
        QueueTransmit((uint16)((mOutputParity == 1 || mOutputParity == 3 ? 0x8A : 0x0A) | speed));
    }
    mbLFPending = false;
    return QVSerialCIO::kSuccess;
}

void QVRS232ChannelSX212::QueueTransmit(uint16 entry) {
    mXmitBuffer[mXmitWriteIndex] = entry;
    mXmitWriteIndex = (mXmitWriteIndex + 1) % kTransmitSize;
    ++mXmitCount;
    if (mbUnthrottled)
        PollDevice();
}

void QVRS232ChannelSX212::PollDevice() {
    if (mXmitCount) {
        const uint16 e = mXmitBuffer[mXmitReadIndex];
        mXmitReadIndex = (mXmitReadIndex + 1) % kTransmitSize;
        --mXmitCount;
        if (mpModem) {
            const uint32 rate = e & kHighSpeedBit ? 1200 : 300;
            const uint8 c = (uint8)e;
            g_QVLC850ModemData("Sending byte to modem @ %u: $%02X (%c)\n", rate, c, Shown(c));
            mpModem->Write(rate, c);
        }
    }

    if (mpModem && mRecvCount < kReceiveSize) {
        uint32 rate;
        uint8 c;
        if (mpModem->Read(rate, c)) {
            g_QVLC850ModemData("Receiving byte from modem: $%02X (%c)\n", c, Shown(c));
            EnqueueReceivedByte(c, rate >= 601);
        }
    }

    // With R: closed the bytes go to POKEY, but only while the device is on the bus as a raw
    // device (level Full); at level None they wait for R: instead of disturbing other traffic.
    if (mRecvCount && !mbOpen && mbRawConnected && mpSIOManager) {
        const uint16 e = mRecvBuffer[mRecvReadIndex];
        mRecvReadIndex = (mRecvReadIndex + 1) % kReceiveSize;
        --mRecvCount;
        mpSIOManager->SendRawByte((uint8)e, e & kHighSpeedBit ? kBitTime1200 : kBitTime300, false, false, true);
    }
}

void QVRS232ChannelSX212::ReceiveByte(uint32 rate, uint8 c) {
    g_QVLC850ModemData("Sending byte to modem: $%02X\n", c);
    if (mpModem)
        mpModem->Write(rate, c);
}

bool QVRS232ChannelSX212::EnqueueReceivedByte(uint8 c, bool highSpeed) {
    if (mRecvCount >= kReceiveSize)
        return false;
    mRecvBuffer[mRecvWriteIndex] = (uint16)(c | (highSpeed ? kHighSpeedBit : 0));
    mRecvWriteIndex = (mRecvWriteIndex + 1) % kReceiveSize;
    ++mRecvCount;
    return true;
}

void QVRS232ChannelSX212::OnControlStateChanged(const QVDeviceSerialStatus& status) {
    if (!mbOpen) {
        if (mbCarrier != status.mbCarrierDetect) {
            mbCarrier = status.mbCarrierDetect;
            if (mpSIOManager)
                mpSIOManager->SetSIOProceed(mpRawDevice, mbCarrier);
        }
        if (mbSpeedLine != status.mbHighSpeed) {
            mbSpeedLine = status.mbHighSpeed;
            if (mpSIOManager)
                mpSIOManager->SetSIOInterrupt(mpRawDevice, mbSpeedLine);
        }
    } else if (mbCarrier != status.mbCarrierDetect) {
        mLineStatus = (uint8)((mbCarrier ? 0x04 : 0) | (status.mbCarrierDetect ? 0x08 : 0));
        mbCarrier = status.mbCarrierDetect;
    }
}

void QVRS232ChannelSX212::OnScheduledEvent(uint32) {
    mpPacingEvent = nullptr;
    mpScheduler->SetEvent(mbSpeedLine ? kPacing1200 : kPacing300, this, 1, mpPacingEvent);
    PollDevice();
}

// ---------------------------------------------------------------------------------------------
// The device

QVDeviceSX212::QVDeviceSX212() : mpChannel(new QVRS232ChannelSX212) {}

QVDeviceSX212::~QVDeviceSX212() { Shutdown(); }

void QVDeviceSX212::GetDeviceInfo(QVDeviceInfo& info) { info.mpDef = QVGetBuiltInDeviceDefinition("sx212"); }

void QVDeviceSX212::GetSettings(QVPropertySet& settings) {
    if (mpChannel)
        mpChannel->GetSettings(settings);
    if (mEmulationLevel == kLevelFull)
        settings.SetUint32("emulevel", kLevelFull);
}

bool QVDeviceSX212::SetSettings(const QVPropertySet& settings) {
    if (mpChannel)
        mpChannel->SetSettings(settings);
    const uint32 level = settings.GetUint32("emulevel", 0);
    if (level <= 2)
        SetLevel(level ? kLevelFull : kLevelNone);
    return true;
}

void QVDeviceSX212::SetLevel(uint32 level) {
    if (level == mEmulationLevel)
        return;
    mEmulationLevel = level;
    const bool full = level == kLevelFull;
    if (mpCIOManager) {
        if (full)
            mpCIOManager->RemoveCIODevice(this);
        else
            mpCIOManager->AddCIODevice(this);
    }
    if (mpSIOManager) {
        if (full)
            mpSIOManager->AddRawDevice(this);
        else
            mpSIOManager->RemoveRawDevice(this);
    }
    if (mpChannel)
        mpChannel->SetRawConnected(full && mpSIOManager);
}

void QVDeviceSX212::Init() {
    auto* dispatcher = static_cast<IQVAsyncDispatcher*>(GetService(kQVServiceID_AsyncDispatcher));
    mpChannel->Init(mpFastScheduler, mpSlowScheduler, mpIndicators, mpCIOManager, mpSIOManager,
                    static_cast<IQVDeviceRawSIO*>(this), mpAudioMixer, dispatcher);
}

void QVDeviceSX212::Shutdown() {
    if (mpCIOManager) {
        mpCIOManager->RemoveCIODevice(this);
        mpCIOManager = nullptr;
    }
    if (mpSIOManager) {
        mpSIOManager->RemoveRawDevice(this);
        mpSIOManager = nullptr;
    }
    if (mpChannel) {
        mpChannel->Shutdown();
        delete mpChannel;
        mpChannel = nullptr;
    }
}

void QVDeviceSX212::ColdReset() {
    if (mpChannel)
        mpChannel->ColdReset();
    mbMotorAsserted = mpSIOManager && mpSIOManager->IsSIOMotorAsserted();
}

void QVDeviceSX212::InitScheduling(QVScheduler* fast, QVScheduler* slow) {
    mpFastScheduler = fast;
    mpSlowScheduler = slow;
}

void QVDeviceSX212::InitIndicators(void* indicatorManager) {
    mpIndicators = static_cast<IQVDeviceIndicatorManager*>(indicatorManager);
}

void QVDeviceSX212::InitCIO(IQVDeviceCIOManager* manager) {
    mpCIOManager = manager;
    mpChannel->SetCIOManager(manager);
    if (manager && mEmulationLevel != kLevelFull)
        manager->AddCIODevice(this);
}

void QVDeviceSX212::InitSIO(IQVDeviceSIOManager* manager) {
    mpSIOManager = manager;
    mpChannel->SetSIOManager(manager);
    if (manager && mEmulationLevel != kLevelNone) {
        manager->AddRawDevice(this);
        mpChannel->SetRawConnected(true);
    }
}

void QVDeviceSX212::GetCIODevices(IQVDeviceCIODeviceList& list) const { list.AddDevice('R', kQVCIOUnitMaskAll); }

sint32 QVDeviceSX212::OnCIOOpen(int, uint8 unit, uint8 aux1, uint8 aux2, const uint8*) {
    if (unit != 1)
        return QVSerialCIO::kBadUnit;
    return mpChannel->Open(aux1, aux2);
}

sint32 QVDeviceSX212::OnCIOClose(int, uint8) { return mpChannel->Close(); }

sint32 QVDeviceSX212::OnCIOGetBytes(int, uint8, void* buf, uint32 len, uint32& actual) {
    actual = 0;
    if (mpCIOManager && mpCIOManager->IsBreakActive())
        return QVSerialCIO::kBreak;
    uint8* dst = static_cast<uint8*>(buf);
    while (actual < len) {
        const sint32 r = mpChannel->GetByte(dst[actual]);
        if (r != QVSerialCIO::kSuccess)
            return r;
        ++actual;
    }
    return QVSerialCIO::kSuccess;
}

sint32 QVDeviceSX212::OnCIOPutBytes(int, uint8, const void* buf, uint32 len, uint32& actual) {
    actual = 0;
    if (mpCIOManager && mpCIOManager->IsBreakActive())
        return QVSerialCIO::kBreak;
    const uint8* src = static_cast<const uint8*>(buf);
    while (actual < len) {
        const sint32 r = mpChannel->PutByte(src[actual]);
        if (r != QVSerialCIO::kSuccess)
            return r;
        ++actual;
    }
    return QVSerialCIO::kSuccess;
}

sint32 QVDeviceSX212::OnCIOGetStatus(int, uint8, uint8 status[4]) {
    mpChannel->GetStatus(status);
    return QVSerialCIO::kSuccess;
}

sint32 QVDeviceSX212::OnCIOSpecial(int, uint8, uint8 command, uint16, uint16, uint8 aux[6]) {
    switch (command) {
        case 34: return mpChannel->HangUp(aux[0]);
        case 36: mpChannel->SetSpeed((aux[0] & 0x0E) >= 10); return QVSerialCIO::kSuccess;
        case 38: mpChannel->SetTranslation(aux[0], aux[1]); return QVSerialCIO::kSuccess;
        case 40: mpChannel->SetConcurrentMode(); return QVSerialCIO::kSuccess;
        default: return QVSerialCIO::kNotSupported;
    }
}

void QVDeviceSX212::OnReceiveByte(uint8 c, bool, uint32 cyclesPerBit) {
    if (!mbMotorAsserted)
        return;
    uint32 rate;
    if (cyclesPerBit >= 5667 && cyclesPerBit <= 6265)
        rate = 300;
    else if (cyclesPerBit >= 1417 && cyclesPerBit <= 1566)
        rate = 1200;
    else
        return;
    mpChannel->ReceiveByte(rate, c);
}

bool QVCreateDeviceSX212(const QVPropertySet& props, IQVDevice** device) {
    auto* dev = new QVDeviceSX212;
    dev->AddRef();
    dev->SetSettings(props);
    *device = dev;
    return true;
}

void QVBindModemDeviceFactories() {
    QVBindDeviceFactory("sx212", QVCreateDeviceSX212);
    QVBindDeviceFactory("modem", QVCreateDeviceModem);
}

#include <devices/serial/rs232channel850.h>

#include <core/logchannel.h>

QVLogChannel g_QVLC850ModemData(false, 0, "MODEMDATA", "Modem interface data");
static const bool s850ModemDataRegistered = (QVLogRegisterChannel(&g_QVLC850ModemData), true);

namespace {

// The module's rates by the low four bits of the configuration byte; the periods are machine
// cycles per 10-bit character, 1,789,772.5 * 10 / rate rounded (45.5, 56.875 and 134.5 baud
// are told to the peripheral as whole numbers).
constexpr uint32 kBaudTable[16] = {300, 45, 50, 57, 75, 110, 135, 150, 300, 600, 1200, 1800, 2400, 4800, 9600, 19200};
constexpr uint32 kPeriodTable[16] = {59659, 393357, 357955, 314685, 238636, 162707, 133069, 119318,
                                     59659, 29830,  14915,  9943,   7457,   3729,   1864,   932};

// 0x80 where the four-bit index has an odd number of one bits.
constexpr uint8 kParityTable[16] = {0x00, 0x80, 0x80, 0x00, 0x80, 0x00, 0x00, 0x80,
                                    0x80, 0x00, 0x00, 0x80, 0x00, 0x80, 0x80, 0x00};

char Printable(uint8 c) { return c >= 0x20 && c < 0x9F ? (char)c : '.'; }

}  // namespace

QVRS232Channel850::~QVRS232Channel850() { Shutdown(); }

void QVRS232Channel850::Init(int index, IQVRS232ChannelCallback* callback, QVScheduler* fast, QVScheduler*,
                             IQVDeviceIndicatorManager*, IQVDeviceCIOManager*, IQVDeviceSIOManager*) {
    mIndex = index;
    mpCB = callback;
    mpScheduler = fast;

    mBaudRate = 300;
    mCharacterPeriod = mPacingPeriod = kPeriodTable[0];
    mWordSize = 8;
    mOutputParity = 0;
    mbTranslationEnabled = true;
    mbTranslationHeavy = false;
    mbAppendLF = false;
    mReplacementChar = 0;
    mInputMask = 0xFF;
    mMonitoredLines = 0;
    mErrorFlags = 0;
}

void QVRS232Channel850::Shutdown() {
    SetSerialDevice(nullptr);
    if (mpScheduler)
        mpScheduler->UnsetEvent(mpPollEvent);
    mpScheduler = nullptr;
}

void QVRS232Channel850::SetSerialDevice(IQVDeviceSerial* device) {
    if (device == mpDevice)
        return;

    if (mpDevice)
        mpDevice->SetOnStatusChange(nullptr);

    if (device) {
        device->SetOnStatusChange([this](const QVDeviceSerialStatus& status) { OnControlStateChanged(status); });
        device->SetTerminalState(mTerminalState);
        device->AddRef();
    }

    if (mpDevice)
        mpDevice->Release();
    mpDevice = device;
    mControlStatus = 0;

    if (device) {
        const QVDeviceSerialStatus status = device->GetStatus();
        if (status.mbCarrierDetect)
            mControlStatus += kStatus_CRX | kStatus_CRXPrev;
        if (status.mbClearToSend)
            mControlStatus += kStatus_CTS | kStatus_CTSPrev;
        if (status.mbDataSetReady)
            mControlStatus += kStatus_DSR | kStatus_DSRPrev;
    }
}

void QVRS232Channel850::OnControlStateChanged(const QVDeviceSerialStatus& status) {
    const auto update = [this](bool on, uint8 current, uint8 previous) {
        if (on && !(mControlStatus & current)) {
            mControlStatus |= current;
            mControlStatus &= ~previous;
        } else if (!on && (mControlStatus & current)) {
            mControlStatus &= ~current;
            mControlStatus |= previous;
        }
    };
    update(status.mbCarrierDetect, kStatus_CRX, kStatus_CRXPrev);
    update(status.mbClearToSend, kStatus_CTS, kStatus_CTSPrev);
    update(status.mbDataSetReady, kStatus_DSR, kStatus_DSRPrev);
}

void QVRS232Channel850::ReconfigureDataRate(uint8 config, uint8 lines, bool keepPacing) {
    const uint32 index = config & 0x0F;
    mBaudRate = kBaudTable[index];
    mCharacterPeriod = kPeriodTable[index];
    mWordSize = (uint8)(8 - ((config >> 4) & 3));

    if (mConfig.mbExtendedBaudRates) {
        if (config & 0x40) {
            mBaudRate = 230400;
            mCharacterPeriod = 78;
        } else if (index == 1) {
            mBaudRate = 57600;
            mCharacterPeriod = 311;
        } else if (index == 3) {
            mBaudRate = 115200;
            mCharacterPeriod = 155;
        }
    }

    if (!keepPacing)
        mPacingPeriod = mCharacterPeriod;

    mMonitoredLines = lines & 7;
    mErrorFlags = 0;
}

void QVRS232Channel850::ReconfigureTranslation(uint8 config, uint8 replacement) {
    mbTranslationEnabled = !(config & 0x20);
    mbTranslationHeavy = (config & 0x10) != 0;
    mbAppendLF = (config & 0x60) == 0x40;
    mReplacementChar = replacement;
    mInputMask = (config & 0x0C) ? 0x7F : 0xFF;
    mOutputParity = config & 3;
    mErrorFlags = 0;
}

void QVRS232Channel850::SetTerminalState(uint8 control) {
    QVDeviceSerialTerminalState state = mTerminalState;
    if (control & 0x80)
        state.mbDataTerminalReady = (control & 0x40) != 0;
    if (control & 0x20)
        state.mbRequestToSend = (control & 0x10) != 0;

    if (state.mbDataTerminalReady != mTerminalState.mbDataTerminalReady ||
        state.mbRequestToSend != mTerminalState.mbRequestToSend) {
        mTerminalState = state;
        if (mpDevice)
            mpDevice->SetTerminalState(mTerminalState);
    }
}

void QVRS232Channel850::ResetRings() {
    mRecvReadOffset = mRecvWriteOffset = mRecvCount = 0;
    mRecvSize = (sint32)kBufferSize;
    mXmitReadOffset = mXmitWriteOffset = mXmitCount = 0;
}

bool QVRS232Channel850::Open(uint8 mode, uint8, bool) {
    if (mpScheduler && !mpPollEvent)
        mpPollEvent = mpScheduler->AddEvent(mCharacterPeriod, this, 1);

    mOpenMode = mode;
    ResetRings();
    mErrorFlags = 0;
    mbLFPending = false;

    if (mpDevice) {
        mpDevice->SetTerminalState(mTerminalState);
        mRecvReadOffset = mRecvWriteOffset = mRecvCount = 0;
        mpDevice->FlushBuffers();
    }
    return true;
}

void QVRS232Channel850::Close() {
    if (mpScheduler)
        mpScheduler->UnsetEvent(mpPollEvent);
    if (mbConcurrentMode)
        mErrorFlags = 0;
    mbConcurrentMode = false;
}

void QVRS232Channel850::ColdReset() {
    Close();
    mMonitoredLines = 0;
}

void QVRS232Channel850::FlushInputBuffer() {
    mRecvReadOffset = mRecvWriteOffset = mRecvCount = 0;
    if (mpDevice)
        mpDevice->FlushBuffers();
}

bool QVRS232Channel850::CheckMonitoredControlLines() const {
    if ((mMonitoredLines & 1) && !(mControlStatus & kStatus_CRX))
        return false;
    if ((mMonitoredLines & 2) && !(mControlStatus & kStatus_CTS))
        return false;
    if ((mMonitoredLines & 4) && !(mControlStatus & kStatus_DSR))
        return false;
    return true;
}

bool QVRS232Channel850::CheckSerialFormatConcurrentOK(uint8 aux1) {
    if (mWordSize == 8 || ((aux1 & 0x0C) == 4 && mBaudRate <= 300))
        return true;
    mErrorFlags |= kError_ConcurrentFormat;
    return false;
}

bool QVRS232Channel850::SetConcurrentMode() {
    if (!CheckMonitoredControlLines()) {
        mErrorFlags |= kError_ControlLine;
        return false;
    }
    mbConcurrentMode = true;
    mRecvReadOffset = mRecvWriteOffset = mRecvCount = 0;
    if (mpDevice)
        mpDevice->FlushBuffers();
    return true;
}

void QVRS232Channel850::GetStatus(uint8 out[4]) {
    if (mConfig.mbDisableThrottling)
        PollDevice(true);

    out[0] = mErrorFlags;
    if (mbConcurrentMode) {
        out[1] = (uint8)mRecvCount;
    } else {
        out[1] = mControlStatus;
        mErrorFlags = 0;
    }
    out[2] = (uint8)(mRecvCount >> 8);
    out[3] = (uint8)mXmitCount;
    RefreshPreviousLineStates();
}

void QVRS232Channel850::ReadControlStatus(uint8& errors, uint8& lines) {
    errors = 0;
    lines = mControlStatus;
    mErrorFlags = 0;
    RefreshPreviousLineStates();
}

bool QVRS232Channel850::GetByte(uint8& c, bool noPoll) {
    if (mConfig.mbDisableThrottling && !noPoll)
        PollDevice(true);

    if (!mRecvCount)
        return false;

    c = mRecvBuffer[mRecvReadOffset];
    if (++mRecvReadOffset >= mRecvSize)
        mRecvReadOffset = 0;
    --mRecvCount;

    c &= mInputMask;
    if (mbTranslationEnabled) {
        c &= 0x7F;
        if (c == 0x0D)
            c = 0x9B;
        else if (mbTranslationHeavy && (c < 0x20 || c >= 0x7D))
            c = mReplacementChar;
    }
    return true;
}

uint8 QVRS232Channel850::ApplyOutputParity(uint8 c) const {
    const uint8 entry = kParityTable[(c >> 4) ^ (c & 0x0F)];
    switch (mOutputParity) {
        case 1:
            return c ^ entry ^ 0x80;
        case 2:
            return c ^ entry;
        case 3:
            return c | 0x80;
        default:
            return c;
    }
}

void QVRS232Channel850::QueueTransmit(uint8 c) {
    mXmitBuffer[mXmitWriteOffset] = c;
    mXmitWriteOffset = (mXmitWriteOffset + 1) % kBufferSize;
    ++mXmitCount;
    if (mConfig.mbDisableThrottling)
        PollDevice(true);
}

bool QVRS232Channel850::PutByte(uint8 c) {
    // A CR went out before without its LF: this call is the retry that sends the LF.
    if (mbLFPending) {
        if (mXmitCount >= kBufferSize)
            return false;
        QueueTransmit(LineFeed());
        mbLFPending = false;
        return true;
    }

    if (mbTranslationEnabled) {
        if (c == 0x9B)
            c = 0x0D;
        if (mbTranslationHeavy) {
            if (c != 0x0D && (c < 0x20 || c >= 0x7D))
                return true;
        } else {
            c &= 0x7F;
        }
    }

    if (mXmitCount >= kBufferSize)
        return false;
    QueueTransmit(ApplyOutputParity(c));

    if (c == 0x0D && mbAppendLF) {
        mbLFPending = true;
        if (mXmitCount >= kBufferSize)
            return false;
        QueueTransmit(LineFeed());
    }

    mbLFPending = false;
    return true;
}

void QVRS232Channel850::PollDevice(bool drainAll) {
    if (mXmitCount) {
        --mXmitCount;
        if (mpDevice) {
            const uint8 c = mXmitBuffer[mXmitReadOffset];
            g_QVLC850ModemData("Sending byte to modem: $%02X [%c]\n", c, Printable(c));
            mpDevice->Write(mBaudRate, c);
        }
        mXmitReadOffset = (mXmitReadOffset + 1) % kBufferSize;
    }

    if (!mpDevice)
        return;

    while (mRecvCount < mRecvSize) {
        uint8 c;
        bool framingError = false;
        if (!mpDevice->Read(mBaudRate, c, framingError))
            break;
        g_QVLC850ModemData("Receiving byte from modem: $%02X [%c]\n", c, Printable(c));
        if (framingError)
            mErrorFlags |= kError_Framing;
        mRecvBuffer[mRecvWriteOffset] = c;
        if (++mRecvWriteOffset >= mRecvSize)
            mRecvWriteOffset = 0;
        ++mRecvCount;
        if (mpCB)
            mpCB->OnChannelReceiveReady(mIndex);
        if (!drainAll)
            break;
    }
}

void QVRS232Channel850::EnqueueReceivedByte(uint8 c) {
    if (mRecvCount >= mRecvSize)
        return;
    mRecvBuffer[mRecvWriteOffset] = c;
    if (++mRecvWriteOffset >= mRecvSize)
        mRecvWriteOffset = 0;
    ++mRecvCount;
    if (mpCB)
        mpCB->OnChannelReceiveReady(mIndex);
}

void QVRS232Channel850::OnScheduledEvent(uint32) {
    mpPollEvent = mpScheduler->AddEvent(mPacingPeriod, this, 1);
    PollDevice(false);
}

#include <network/multiplexer.h>

#include <core/asyncdispatcher.h>
#include <core/devicedefinitions.h>
#include <core/propertyset.h>
#include <core/timerservice.h>
#include <machine/memorymanager.h>
#include <machine/simulator.h>
#include <network/hostsockets.h>

#include <algorithm>
#include <cstring>

QVLogChannel g_QVLCMultiplexer(false, 0, "MUX", "CSS Multiplexer status");
static const bool sMultiplexerLogRegistered = (QVLogRegisterChannel(&g_QVLCMultiplexer), true);

using namespace qvmultiplexer;

static QVMultiplexerTraceFactory s_pMultiplexerTraceFactory = nullptr;

void QVSetMultiplexerTraceFactory(QVMultiplexerTraceFactory factory) { s_pMultiplexerTraceFactory = factory; }

namespace multiplexer_impl {

constexpr int kLayerPriority = 16;
constexpr QVCartridgePriority kCartPriority = 0;
constexpr uint32 kDefaultPort = 6522;
constexpr uint32 kMinPort = 1024;
constexpr uint32 kMaxPort = 49151;

// VIA output word bits.
constexpr uint32 kOutPB5 = 0x2000;  // select
constexpr uint32 kOutCA2 = QVVIA6522Emulator::kOutputCA2;  // REQ, active low
constexpr uint32 kOutCB2 = QVVIA6522Emulator::kOutputCB2;  // host: abort on a rising edge

// Port B inputs.
constexpr uint8 kPBClientId = 0x07;
constexpr uint8 kPBSelectAck = 0x40;
constexpr uint8 kPBAck = 0x80;

// Cycle delays and timeouts.
constexpr uint32 kByteTimeout = 1000;
constexpr uint32 kClientDataTimeout = 10000;
constexpr uint32 kIdleDelay = 10000;
constexpr uint32 kResultTimeout = 100000;
constexpr uint32 kFirstDataTimeout = 10000000;
constexpr uint32 kSelectDelay = 100;
constexpr uint32 kTokenShowCycles = 600;
constexpr uint32 kTokenGapCycles = 100;
constexpr uint32 kClientRestartCycles = 1000;

bool IsSingleBit(uint8 v) { return v && !(v & (v - 1)); }

const char* ChecksumText(bool ok) { return ok ? "ok" : "BAD"; }

uint32 BlockDataLength(const uint8* block) { return DataLength(block[kBlockCountLo]); }
uint16 BlockWord(const uint8* block, uint32 offset) { return (uint16)(block[offset] | (block[offset + 1] << 8)); }

void ReleaseStream(kqrefptr<IQVStreamSocket>& socket) {
    if (socket) {
        socket->SetOnEvent(nullptr, nullptr, false);
        socket->CloseSocket(true);
        socket.reset();
    }
}

// A socket that takes or delivers no data may not have started yet (a connection just
// accepted); only a closed or failed one ends the connection.
bool HasFailed(const IQVStreamSocket& socket) { return socket.GetSocketStatus().HasFailed(); }

}  // namespace multiplexer_impl

namespace mux = multiplexer_impl;

QVDeviceMultiplexer::QVDeviceMultiplexer() {
    mbSaveStateAgnostic = true;
    mVIA.SetOutputFn(&QVDeviceMultiplexer::OnVIAOutputUpdated, this);
}

QVDeviceMultiplexer::~QVDeviceMultiplexer() { Shutdown(); }

void* QVDeviceMultiplexer::AsInterface(uint32 id) {
    if (id == QVVIA6522Emulator::kTypeID)
        return &mVIA;
    return QVDeviceT::AsInterface(id);
}

void QVDeviceMultiplexer::GetDeviceInfo(QVDeviceInfo& info) { info.mpDef = QVGetBuiltInDeviceDefinition("multiplexer"); }

void QVDeviceMultiplexer::GetSettingsBlurb(KQStringW& text) {
    if (mbHost)
        text.sprintf(L"host on %ls:%u", mbAllowExternal ? L"*" : L"localhost", mPort);
    else
        text.sprintf(L"client ID %u connecting to %ls:%u", (uint32)mClientId,
                     mHostAddress.empty() ? L"localhost" : mHostAddress.c_str(), mPort);
}

void QVDeviceMultiplexer::GetSettings(QVPropertySet& settings) {
    settings.Clear();
    settings.SetInt32("device_id", mbHost ? -1 : (sint32)mClientId);
    settings.SetInt32("port", (sint32)mPort);
    if (!mHostAddress.empty())
        settings.SetString("host_address", mHostAddress.c_str());
    if (mbAllowExternal)
        settings.SetInt32("allow_external", 1);
}

bool QVDeviceMultiplexer::SetSettings(const QVPropertySet& settings) {
    const sint32 id = settings.GetInt32("device_id", -1);
    const wchar_t* address = settings.GetString("host_address", L"");
    const uint32 port = (uint32)std::clamp<sint32>(settings.GetInt32("port", (sint32)mux::kDefaultPort),
                                                   (sint32)mux::kMinPort, (sint32)mux::kMaxPort);
    const bool allowExternal = settings.GetBool("allow_external", false);
    const bool host = id < 0;
    if (port != mPort || host != mbHost || wcscmp(address, mHostAddress.c_str()) != 0 ||
        allowExternal != mbAllowExternal) {
        mPort = port;
        mbHost = host;
        mHostAddress = address;
        mbAllowExternal = allowExternal;
        CloseAllSockets();
    }
    mClientId = host ? 0 : (uint8)(id & 7);
    UpdateSwitchSignals();
    RecreateSockets();
    return true;
}

bool QVDeviceMultiplexer::GetErrorStatus(uint32 index, KQStringW& text) {
    if (index)
        return false;
    if (mDeviceStatus == 1) {
        text = L"Not connected";
        return true;
    }
    if (mDeviceStatus == 2) {
        text.sprintf(L"Connecting to %ls:%u", mHostAddress.empty() ? L"localhost" : mHostAddress.c_str(), mPort);
        return true;
    }
    return false;
}

void QVDeviceMultiplexer::InitScheduling(QVScheduler* fast, QVScheduler*) { mpScheduler = fast; }
void QVDeviceMultiplexer::InitMemMap(QVMemoryManager* memory) { mpMemory = memory; }

bool QVDeviceMultiplexer::GetMappedRange(uint32 index, uint32& start, uint32& end) const {
    if (index)
        return false;
    start = 0xD570;
    end = 0xD580;
    return true;
}

void QVDeviceMultiplexer::InitCartridge(IQVDeviceCartridgePort* port) { mpCartPort = port; }

void QVDeviceMultiplexer::SetCartEnables(bool, bool, bool cctlEnable) {
    if (mpMemory && mpLayer)
        mpMemory->SetLayerMaskRange(mpLayer, 0xD5, cctlEnable ? 1 : 0);
}

void QVDeviceMultiplexer::Init() {
    mpDispatcher = static_cast<IQVAsyncDispatcher*>(GetService(IQVAsyncDispatcher::kServiceID));
    mpTimerService = static_cast<IQVTimerService*>(GetService(kQVServiceID_TimerService));
    mVIA.Init(mpScheduler);
    if (mpMemory) {
        QVMemoryHandlerTable t;
        t.mbPassReads = t.mbPassAnticReads = t.mbPassWrites = true;
        t.mpThis = this;
        t.BindDebugReadHandler<&QVDeviceMultiplexer::OnCCTLDebugRead>();
        t.BindReadHandler<&QVDeviceMultiplexer::OnCCTLRead>();
        t.BindWriteHandler<&QVDeviceMultiplexer::OnCCTLWrite>();
        mpLayer = mpMemory->CreateLayer(mux::kLayerPriority, t, 0xD5, 1);
        mpMemory->SetLayerName(mpLayer, "Multiplexer VIA");
        mpMemory->EnableLayer(mpLayer, true);
    }
    if (mpCartPort && !mbOnCartPort) {
        mpCartPort->AddCartridge(this, mux::kCartPriority, mCartSlot);
        mbOnCartPort = true;
    }
    mbInited = true;
    RecreateSockets();
    ColdReset();
}

void QVDeviceMultiplexer::Shutdown() {
    SetTraceContext(nullptr);
    if (mpTimerService)
        mpTimerService->Cancel(&mReconnectToken);
    CloseAllSockets();
    if (mpCartPort && mbOnCartPort) {
        mpCartPort->RemoveCartridge(mCartSlot, this);
        mbOnCartPort = false;
    }
    if (mpMemory)
        mpMemory->DeleteLayerPtr(&mpLayer);
    mVIA.Shutdown();
    if (mpScheduler)
        mpScheduler->UnsetEvent(mpEvent);
    mbInited = false;
    mpTimerService = nullptr;
    mpDispatcher = nullptr;
}

void QVDeviceMultiplexer::ColdReset() {
    mVIA.Reset();
    mVIA.SetPortAInput(0xFF, 0xFF);
    mVIA.SetPortBInput(0xF8, 0xF8);
    UpdateSwitchSignals();
    SetAck(false);
    mVIA.SetCA2Input(true);
    mLastOutput = mVIA.GetOutput();
    if (mbHost)
        SetHostBusy(true);
    if (mpScheduler)
        ScheduleState(0, 1);
}

bool QVDeviceMultiplexer::IsClientResumed() const { return mpClientConnection && mpClientConnection->mbResumed; }

// ---- memory ----------------------------------------------------------------------------------

sint32 QVDeviceMultiplexer::OnCCTLDebugRead(uint32 address) {
    if ((address & 0xFFF0) != 0xD570)
        return -1;
    return mVIA.DebugReadByte((uint8)(address & 15));
}

sint32 QVDeviceMultiplexer::OnCCTLRead(uint32 address) {
    if ((address & 0xFFF0) != 0xD570)
        return -1;
    if (mbHost && mState == 2 && mpCurrentConnection && (address & 15) == 0)
        mbSelectAckSeen = true;
    return mVIA.ReadByte((uint8)(address & 15));
}

bool QVDeviceMultiplexer::OnCCTLWrite(uint32 address, uint8 value) {
    if ((address & 0xFFF0) != 0xD570)
        return false;
    mVIA.WriteByte((uint8)(address & 15), value);
    return true;
}

// ---- lines -----------------------------------------------------------------------------------

void QVDeviceMultiplexer::SetInputByte(uint8 value) {
    if (mpTrace) {
        const uint64 t = TraceTick();
        mpTrace->Close(IQVMultiplexerTraceOutput::kChannelDataOut, t);
        mpTrace->Close(IQVMultiplexerTraceOutput::kChannelDataIn, t);
        mpTrace->Open(IQVMultiplexerTraceOutput::kChannelDataIn, t, value);
        mTracedDataOut = -1;
        mTracedDataIn = value;
    }
    mVIA.SetPortAInput(value, 0xFF);
}

void QVDeviceMultiplexer::ClearInputByte() {
    if (mpTrace) {
        mpTrace->Close(IQVMultiplexerTraceOutput::kChannelDataIn, TraceTick());
        mTracedDataIn = -1;
    }
    mVIA.SetPortAInput(0xFF, 0xFF);
}

void QVDeviceMultiplexer::SetAck(bool level) {
    if (mpTrace && level != mbTracedACK) {
        if (level)
            mpTrace->Open(IQVMultiplexerTraceOutput::kChannelACK, TraceTick(), 0);
        else
            mpTrace->Close(IQVMultiplexerTraceOutput::kChannelACK, TraceTick());
        mbTracedACK = level;
    }
    mVIA.SetCA1Input(level);
    mVIA.SetPortBInput(level ? mux::kPBAck : 0, mux::kPBAck);
}

uint64 QVDeviceMultiplexer::TraceTick() const { return mpScheduler ? mpScheduler->GetTick64() : 0; }

void QVDeviceMultiplexer::SetTraceContext(QVTraceContext* context) {
    if (mpTrace) {
        const uint64 t = TraceTick();
        for (auto channel : {IQVMultiplexerTraceOutput::kChannelDataOut, IQVMultiplexerTraceOutput::kChannelDataIn,
                             IQVMultiplexerTraceOutput::kChannelREQ, IQVMultiplexerTraceOutput::kChannelACK})
            mpTrace->Close(channel, t);
        mpTrace.reset();
    }
    if (context && s_pMultiplexerTraceFactory)
        mpTrace.reset(s_pMultiplexerTraceFactory(*context));
    mTracedDataOut = -1;
    mTracedDataIn = -1;
    mbTracedACK = false;
}

// The computer's data byte while it drives port A (PB3 low), and REQ (CA2 low).
void QVDeviceMultiplexer::TraceOutput(uint32 output, uint32 last) {
    const uint64 t = TraceTick();
    if (output & 0x0800) {
        mpTrace->Close(IQVMultiplexerTraceOutput::kChannelDataOut, t);
        mTracedDataOut = -1;
    } else if ((sint32)(output & 0xFF) != mTracedDataOut) {
        mpTrace->Close(IQVMultiplexerTraceOutput::kChannelDataIn, t);
        mpTrace->Close(IQVMultiplexerTraceOutput::kChannelDataOut, t);
        mpTrace->Open(IQVMultiplexerTraceOutput::kChannelDataOut, t, (uint8)output);
        mTracedDataOut = (sint32)(output & 0xFF);
        mTracedDataIn = -1;
    }
    if ((output ^ last) & mux::kOutCA2) {
        if (output & mux::kOutCA2)
            mpTrace->Close(IQVMultiplexerTraceOutput::kChannelREQ, t);
        else
            mpTrace->Open(IQVMultiplexerTraceOutput::kChannelREQ, t, 0);
    }
}

void QVDeviceMultiplexer::SetSelectAck(bool level) { mVIA.SetPortBInput(level ? mux::kPBSelectAck : 0, mux::kPBSelectAck); }

void QVDeviceMultiplexer::UpdateSwitchSignals() { mVIA.SetPortBInput(mClientId, mux::kPBClientId); }

void QVDeviceMultiplexer::SendNextByte(uint32 waitState) {
    SetInputByte(mFrame[mTransferIndex++]);
    SetAck(true);
    ScheduleState(waitState, mux::kByteTimeout);
}

void QVDeviceMultiplexer::OnVIAOutputUpdated(void* context, uint32 output) {
    auto* self = static_cast<QVDeviceMultiplexer*>(context);
    const uint32 last = self->mLastOutput;
    self->mLastOutput = output;
    if (self->mpTrace)
        self->TraceOutput(output, last);
    if (!self->mpScheduler)
        return;
    if (self->mbHost)
        self->UpdateHostPortStates(output, last);
    else
        self->UpdateClientPortStates(output, last);
}

// The byte handshake: sending, REQ falling drops ACK and REQ rising ends the byte; receiving,
// REQ falling latches port A and raises ACK, and REQ rising drops ACK and ends the byte.
void QVDeviceMultiplexer::UpdateHostPortStates(uint32 output, uint32 last) {
    const uint8 portA = (uint8)output;
    const bool select = (output & mux::kOutPB5) != 0;
    const bool lastSelect = (last & mux::kOutPB5) != 0;
    const bool reqFell = (last & mux::kOutCA2) && !(output & mux::kOutCA2);
    const bool reqRose = !(last & mux::kOutCA2) && (output & mux::kOutCA2);

    if (mState > 2 && !(last & mux::kOutCB2) && (output & mux::kOutCB2)) {
        ScheduleState(0, 1);
        return;
    }

    switch (mState) {
        case 1:
            if (select && mux::IsSingleBit(portA) && (!lastSelect || (portA & ~(uint8)last)))
                ScheduleState(2, 1);
            break;
        case 2:
            if (mpCurrentConnection && !mpEvent && lastSelect && !select) {
                if (mbSelectAckSeen) {
                    ScheduleState(3, mux::kSelectDelay);
                    break;
                }
                // A command that came in during the poll raised PB6 after the computer had
                // looked: it deselects to move on, and the command waits for the next poll.
                g_QVLCMultiplexer("ID $%02X deselected before the acknowledge was read\n",
                                  mpCurrentConnection->mPendingID);
                mpCurrentConnection.reset();
                SetSelectAck(false);
                mState = 1;
            }
            break;
        case 5:
        case 12:
            if (reqFell) {
                SetAck(false);
                ++mState;
            }
            break;
        case 6:
        case 13:
            if (reqRose)
                ScheduleState(mState - 2, 1);
            break;
        case 9:
        case 15:
        case 19:
            if (reqFell) {
                if (mTransferIndex < sizeof mFrame)
                    mFrame[mTransferIndex++] = portA;
                SetAck(true);
                ++mState;
            }
            break;
        case 10:
        case 16:
        case 20:
            if (reqRose) {
                SetAck(false);
                ScheduleState(mState - 2, 1);
            }
            break;
        default:
            break;
    }
}

void QVDeviceMultiplexer::UpdateClientPortStates(uint32 output, uint32 last) {
    const bool reqFell = (last & mux::kOutCA2) && !(output & mux::kOutCA2);
    const bool reqRose = !(last & mux::kOutCA2) && (output & mux::kOutCA2);

    switch (mState) {
        case 3:
            if ((last & mux::kOutPB5) && !(output & mux::kOutPB5))
                ScheduleState(4, 1);
            break;
        case 6:
        case 14:
            if (reqFell) {
                if (mTransferIndex < sizeof mFrame)
                    mFrame[mTransferIndex++] = (uint8)output;
                SetAck(true);
                ++mState;
            }
            break;
        case 7:
        case 15:
            if (reqRose) {
                SetAck(false);
                ScheduleState(mState - 2, 1);
            }
            break;
        case 10:
        case 20:
            if (reqFell) {
                SetAck(false);
                ++mState;
            }
            break;
        case 11:
        case 21:
            if (reqRose)
                ScheduleState(mState - 2, 1);
            break;
        default:
            break;
    }
}

// ---- state machines --------------------------------------------------------------------------

void QVDeviceMultiplexer::ScheduleState(uint32 state, uint32 cycles) {
    mState = state;
    mpScheduler->SetEvent(cycles, this, kEventID, mpEvent);
}

void QVDeviceMultiplexer::OnScheduledEvent(uint32) {
    mpEvent = nullptr;
    RunCommStateMachine();
}

void QVDeviceMultiplexer::RunCommStateMachine() {
    if (mbHost)
        RunHostCommStateMachine();
    else
        RunClientCommStateMachine();
}

void QVDeviceMultiplexer::AbortCurrentCommand() {
    mpCurrentConnection.reset();
    if (mpScheduler)
        ScheduleState(0, 1);
}

// The three bytes of a command reply or a result (two and their reply checksum): false while
// they are not all in, the wait for the next one scheduled; then logged, ok telling the checksum.
bool QVDeviceMultiplexer::ReceiveReplyFrame(uint32 waitState, uint32 timeout, const char* what, bool& ok) {
    if (mTransferIndex < 3) {
        ScheduleState(waitState, timeout);
        return false;
    }
    ok = ComputeReplyChecksum(mFrame[0], mFrame[1]) == mFrame[2];
    g_QVLCMultiplexer("%s: %02X %02X %02X (checksum %s)\n", what, mFrame[0], mFrame[1], mFrame[2], mux::ChecksumText(ok));
    return true;
}

void QVDeviceMultiplexer::RunHostCommStateMachine() {
    for (;;) {
        switch (mState) {
            case 0:
                if (kqrefptr<HostClientConnection> c = std::move(mpCurrentConnection)) {
                    g_QVLCMultiplexer <<= "Resetting active command\n";
                    c->mSendOffset = 0;
                    c->mSendLength = BuildReplyTimeout(c->mSend, c->mPendingCounter);
                    c->mPauseState = 1;
                    c->mPendingID = 0;
                    c->mpSocket->PollSocket();
                }
                SetSelectAck(false);
                ClearInputByte();
                SetAck(false);
                ScheduleState(1, mux::kIdleDelay);
                return;

            case 1:
                return;

            case 2: {
                const uint8 portA = (uint8)mLastOutput;
                const bool valid = (mLastOutput & mux::kOutPB5) && mux::IsSingleBit(portA);
                if (valid) {
                    for (const kqrefptr<HostClientConnection>& c : mHostConnections) {
                        if (c->mPendingID == portA && c->mSendLength == 0) {
                            mpCurrentConnection = c;
                            break;
                        }
                    }
                }
                if (mpCurrentConnection) {
                    g_QVLCMultiplexer("ID $%02X matched, waiting for initiation\n", portA);
                    mpCurrentConnection->mPauseState = 0;
                    SetHostBusy(true);
                    mbSelectAckSeen = false;
                    SetSelectAck(true);
                    return;
                }
                mState = 1;
                bool otherPending = false;
                if (valid)
                    for (const kqrefptr<HostClientConnection>& c : mHostConnections)
                        otherPending |= c->mPendingID != 0;
                if (!otherPending)
                    SetHostBusy(false);
                return;
            }

            case 3: {
                SetSelectAck(false);
                HostClientConnection& c = *mpCurrentConnection;
                memcpy(mCommandBlock, c.mCommand + 3, kBlockSize);
                memcpy(mFrame, mCommandBlock, kBlockSize);
                mFrame[kBlockSize] = ComputeDataFrameChecksum(mCommandBlock, kBlockSize);
                // A reply that skips the data phase still carries the command's length of data:
                // zeros, never an earlier reply's bytes.
                const uint32 n = mux::BlockDataLength(mCommandBlock);
                c.mSend[4] = (uint8)n;
                memset(c.mSend + 5, 0, n);
                g_QVLCMultiplexer(
                    "Initiating command | ID %02X | Device %02X:%02X | Command %02X | Dir %02X | Buffer $%04X($%04X) | "
                    "Aux %04X\n",
                    c.mPendingID, mCommandBlock[kBlockDevice], mCommandBlock[kBlockUnit], mCommandBlock[kBlockCommand],
                    mCommandBlock[kBlockStatus], mux::BlockWord(mCommandBlock, kBlockBufferLo),
                    mux::BlockWord(mCommandBlock, kBlockCountLo), mux::BlockWord(mCommandBlock, kBlockAuxLo));
                mTransferIndex = 0;
                mTransferLength = kBlockSize + 1;
                ScheduleState(4, mux::kSelectDelay);
                return;
            }

            case 4:
                if (mTransferIndex < mTransferLength) {
                    SendNextByte(5);
                    return;
                }
                ClearInputByte();
                mState = 7;
                break;

            case 5:
            case 6:
                g_QVLCMultiplexer <<= "Timeout while sending DCB\n";
                mState = 0;
                break;

            case 7:
                mTransferIndex = 0;
                ClearInputByte();
                mState = 8;
                break;

            case 8: {
                bool ok = false;
                if (!ReceiveReplyFrame(9, mux::kByteTimeout, "DCB reply", ok))
                    return;
                if (!ok) {
                    mState = 0;
                    break;
                }
                const uint8 status = mCommandBlock[kBlockStatus];
                const uint32 n = mux::BlockDataLength(mCommandBlock);
                if (mFrame[1] & 0x40) {
                    mState = 21;
                } else if (status & 0x80) {
                    memcpy(mFrame, mpCurrentConnection->mCommand + kCommandHeaderSize, n);
                    mFrame[n] = ComputeDataFrameChecksum(mFrame, n);
                    mTransferIndex = 0;
                    mTransferLength = n + 1;
                    mState = 11;
                } else if (status & 0x40) {
                    mTransferIndex = 0;
                    mTransferLength = n + 1;
                    mState = 14;
                } else {
                    mState = 21;
                }
                break;
            }

            case 9:
            case 10:
                g_QVLCMultiplexer <<= "Timeout while waiting for DCB reply\n";
                mState = 0;
                break;

            case 11:
                if (mTransferIndex < mTransferLength) {
                    SendNextByte(12);
                    return;
                }
                mState = ComputeDataFrameChecksum(mFrame, mTransferLength - 1) == mFrame[mTransferLength - 1] ? 17 : 0;
                break;

            case 12:
            case 13:
                g_QVLCMultiplexer <<= "Timeout while sending data frame\n";
                mState = 0;
                break;

            case 14: {
                if (mTransferIndex < mTransferLength) {
                    ScheduleState(15, mTransferIndex ? mux::kByteTimeout : mux::kFirstDataTimeout);
                    return;
                }
                const uint32 n = mTransferLength - 1;
                const bool ok = ComputeDataFrameChecksum(mFrame, n) == mFrame[n];
                g_QVLCMultiplexer("Received data frame: checksum %s\n", mux::ChecksumText(ok));
                if (!ok) {
                    mState = 0;
                    break;
                }
                memcpy(mpCurrentConnection->mSend + 5, mFrame, n);
                mpCurrentConnection->mSend[4] = (uint8)n;
                mState = 17;
                break;
            }

            case 15:
            case 16:
                g_QVLCMultiplexer <<= "Timeout while receiving data frame\n";
                mState = 0;
                break;

            case 17:
                mTransferIndex = 0;
                mTransferLength = 3;
                mState = 18;
                break;

            case 18: {
                bool ok = false;
                if (!ReceiveReplyFrame(19, mux::kResultTimeout, "Operation result", ok))
                    return;
                mState = ok ? 21 : 0;
                break;
            }

            case 19:
            case 20:
                g_QVLCMultiplexer <<= "Timeout while receiving operation result\n";
                mState = 0;
                break;

            case 21: {
                g_QVLCMultiplexer <<= "Completing command\n";
                mState = 0;
                kqrefptr<HostClientConnection> c = std::move(mpCurrentConnection);
                if (!c)
                    break;
                c->mPauseState = 0;
                c->mPendingID = 0;
                c->mSendOffset = 0;
                if (mCommandBlock[kBlockStatus] & 0x40) {
                    c->mSend[0] = kMsgReplyWithData;
                    c->mSend[1] = c->mPendingCounter;
                    c->mSend[2] = mFrame[0];
                    c->mSend[3] = mFrame[1];
                    c->mSendLength = 5 + DataLength(c->mSend[4]);
                } else {
                    c->mSendLength = BuildReply(c->mSend, c->mPendingCounter, mFrame[0], mFrame[1]);
                }
                c->mpSocket->PollSocket();
                break;
            }

            default:
                mState = 0;
                break;
        }
    }
}

void QVDeviceMultiplexer::RunClientCommStateMachine() {
    for (;;) {
        switch (mState) {
            case 0:
                SetSelectAck(false);
                ClearInputByte();
                SetAck(false);
                ScheduleState(2, mux::kIdleDelay);
                return;

            case 1:
            case 17:
                return;

            case 2:
                if (mpClientConnection && mpClientConnection->mbResumed) {
                    mToken = (uint8)(mToken << 1);
                    if (mToken < 2)
                        mToken = 1;
                    SetInputByte(mToken);
                    ScheduleState(3, mux::kTokenShowCycles);
                } else {
                    mState = 1;
                }
                return;

            case 3:
                ClearInputByte();
                ScheduleState(2, mux::kTokenGapCycles);
                return;

            case 4:
                SetSelectAck(true);
                SetAck(false);
                mTransferIndex = 0;
                mState = 5;
                break;

            case 5:
                if (mTransferIndex < kBlockSize + 1) {
                    ScheduleState(6, mux::kByteTimeout);
                    return;
                }
                mState = 8;
                break;

            case 8: {
                memcpy(mCommandBlock, mFrame, kBlockSize);
                const bool ok = ComputeDataFrameChecksum(mFrame, kBlockSize) == mFrame[kBlockSize];
                g_QVLCMultiplexer(
                    "Received command | Device %02X:%02X | Command %02X | Dir %02X | Buffer $%04X($%04X) | Aux %04X | "
                    "Checksum %s\n",
                    mCommandBlock[kBlockDevice], mCommandBlock[kBlockUnit], mCommandBlock[kBlockCommand],
                    mCommandBlock[kBlockStatus], mux::BlockWord(mCommandBlock, kBlockBufferLo),
                    mux::BlockWord(mCommandBlock, kBlockCountLo), mux::BlockWord(mCommandBlock, kBlockAuxLo),
                    mux::ChecksumText(ok));
                if (!ok) {
                    mState = 0;
                    break;
                }
                mFrame[0] = 0x01;
                mFrame[1] = 0x00;
                mFrame[2] = ComputeReplyChecksum(0x01, 0x00);
                mTransferIndex = 0;
                mTransferLength = 3;
                mState = 9;
                break;
            }

            case 9:
                if (mTransferIndex < mTransferLength) {
                    SendNextByte(10);
                    return;
                }
                mState = 12;
                break;

            case 12:
                ClearInputByte();
                if (mCommandBlock[kBlockStatus] & 0x80) {
                    mTransferIndex = 0;
                    mTransferLength = mux::BlockDataLength(mCommandBlock) + 1;
                    SetAck(false);
                    mState = 13;
                } else {
                    mState = 16;
                }
                break;

            case 13: {
                if (mTransferIndex < mTransferLength) {
                    ScheduleState(14, mux::kClientDataTimeout);
                    return;
                }
                const uint32 n = mTransferLength - 1;
                mState = ComputeDataFrameChecksum(mFrame, n) == mFrame[n] ? 16 : 0;
                break;
            }

            case 16: {
                ClientConnection* c = mpClientConnection.get();
                if (!c) {
                    mState = 0;
                    break;
                }
                g_QVLCMultiplexer <<= "Sending command to host\n";
                c->mSendOffset = 0;
                c->mSendLength = BuildRemoteCommand(c->mSend, ++c->mRequestCounter, mToken, mCommandBlock, mFrame);
                c->mpSocket->PollSocket();
                mState = 17;
                return;
            }

            case 18: {
                ClientConnection* c = mpClientConnection.get();
                if (!c || !c->mbReplyWaiting) {
                    mState = 0;
                    break;
                }
                ClientReader& reader = c->mReader;
                c->mbReplyWaiting = false;
                const uint8 type = reader.GetType();
                if (type == kMsgReplyTimeout) {
                    reader.Restart();
                    c->mpSocket->PollSocket();
                    mState = 0;
                    break;
                }
                const uint8 r0 = reader.GetResult0();
                const uint8 r1 = reader.GetResult1();
                uint32 length = 0;
                if (type == kMsgReplyWithData) {
                    const uint32 n = reader.GetDataLength();
                    memcpy(mFrame, reader.GetData(), n);
                    mFrame[n] = ComputeDataFrameChecksum(mFrame, n);
                    length = n + 1;
                }
                mFrame[length] = r0;
                mFrame[length + 1] = r1;
                mFrame[length + 2] = ComputeReplyChecksum(r0, r1);
                mTransferIndex = 0;
                mTransferLength = length + 3;
                reader.Restart();
                c->mpSocket->PollSocket();
                SetAck(false);
                ScheduleState(19, mux::kClientRestartCycles);
                return;
            }

            case 19:
                if (mTransferIndex < mTransferLength) {
                    SendNextByte(20);
                    return;
                }
                mState = 22;
                break;

            case 22:
                ScheduleState(0, mux::kClientRestartCycles);
                return;

            case 6:
            case 7:
            case 10:
            case 11:
            case 14:
            case 15:
            case 20:
            case 21:
                // The computer let a byte time out.
                mState = 0;
                break;

            default:
                mState = 2;
                break;
        }
    }
}

// ---- host side -------------------------------------------------------------------------------

void QVDeviceMultiplexer::SetHostBusy(bool busy) {
    if (busy == mbHostBusy)
        return;
    mbHostBusy = busy;
    for (const kqrefptr<HostClientConnection>& c : mHostConnections)
        FlushHostClientLazyStates(*c, true);
}

void QVDeviceMultiplexer::FlushHostClientLazyStates(HostClientConnection& connection, bool poll) {
    const uint8 wanted = mbHostBusy ? 0 : 1;
    if (&connection == mpCurrentConnection.get() || connection.mSendLength || connection.mPauseState == wanted)
        return;
    connection.mPauseState = wanted;
    connection.mSend[0] = mbHostBusy ? kMsgPause : kMsgResume;
    connection.mSendOffset = 0;
    connection.mSendLength = 1;
    if (poll)
        connection.mpSocket->PollSocket();
}

void QVDeviceMultiplexer::OnHostSocketEvent(const QVSocketStatus& status) {
    if (!mpListenSocket)
        return;
    if (status.HasFailed()) {
        // The port may still be held (by the socket closed just before, for one): try again
        // as a client does.
        CloseHostSocket();
        if (mpTimerService)
            mpTimerService->Request(&mReconnectToken, kReconnectSeconds, [this] { OnClientReconnect(); });
        return;
    }
    if (!status.mbCanAccept)
        return;
    // The accept-ready event comes once per change: take every connection that waits (a
    // bounded number of them).
    for (uint32 i = 0; i < 4 * kMaxHostConnections && mpListenSocket; ++i) {
        kqrefptr<IQVStreamSocket> socket = mpListenSocket->Accept();
        if (!socket)
            return;
        if (mHostConnections.size() >= kMaxHostConnections) {
            socket->CloseSocket(true);
            continue;
        }
        kqrefptr<HostClientConnection> c(new HostClientConnection);
        c->mpSocket = std::move(socket);
        mHostConnections.push_back(c);
        HostClientConnection* raw = c.get();
        c->mpSocket->SetOnEvent(
            mpDispatcher, [this, raw](const QVSocketStatus& s) { OnHostClientConnectionSocketEvent(raw, s); }, true);
        // A host that is idle resumes the newcomer at once: the socket may report no change
        // that would send it.
        FlushHostClientLazyStates(*raw, true);
    }
}

void QVDeviceMultiplexer::OnHostClientConnectionSocketEvent(HostClientConnection* connection,
                                                            const QVSocketStatus& status) {
    // The record may be dropped below; keep it alive until this returns.
    kqrefptr<HostClientConnection> hold(connection);
    if (status.HasFailed()) {
        DropHostClientConnection(connection);
        return;
    }
    if (status.mbCanRead && !ReadHostClientConnection(*connection))
        return;
    if (status.mbRemoteClosed && !status.mbCanRead) {
        DropHostClientConnection(connection);
        return;
    }
    if (status.mbCanWrite)
        WriteHostClientConnection(*connection);
}

bool QVDeviceMultiplexer::ReadHostClientConnection(HostClientConnection& c) {
    for (;;) {
        uint32 room = 0;
        uint8* space = c.mReader.GetReceiveSpace(room);
        if (!room) {
            c.mReader.Restart();
            continue;
        }
        const sint32 n = c.mpSocket->Recv(space, room);
        if (n < 0) {
            if (!mux::HasFailed(*c.mpSocket))
                return true;
            DropHostClientConnection(&c);
            return false;
        }
        if (n == 0)
            return true;
        switch (c.mReader.OnReceived((uint32)n)) {
            case HostEvent::None:
                break;

            case HostEvent::Cancel:
                g_QVLCMultiplexer("Received remote cancel: type $%02X\n", c.mReader.GetType());
                c.mPendingID = 0;
                c.mReader.Restart();
                if (mpCurrentConnection.get() == &c)
                    AbortCurrentCommand();
                break;

            case HostEvent::BadType:
                g_QVLCMultiplexer("Dropping client -- invalid command byte $%02X received\n", c.mReader.GetType());
                DropHostClientConnection(&c);
                return false;

            case HostEvent::BadID:
                g_QVLCMultiplexer("Dropping client -- SIO command received with invalid device ID $%02X\n",
                                  c.mReader.GetIDBit());
                DropHostClientConnection(&c);
                return false;

            case HostEvent::Command: {
                if (mpCurrentConnection.get() == &c) {
                    g_QVLCMultiplexer <<= "Pre-empting current command due to new command received on connection\n";
                    AbortCurrentCommand();
                }
                const uint8* m = c.mReader.GetMessage();
                memcpy(c.mCommand, m, c.mReader.GetLength());
                c.mPendingCounter = m[1];
                c.mPendingID = m[2];
                const uint8 status = m[3 + kBlockStatus];
                g_QVLCMultiplexer(
                    "Received remote command $%02X: ID %02X | Device %02X:%02X | Cmd %02X | Len %04X [%c] | AUX %04X\n",
                    m[1], m[2], m[3], m[4], m[5], mux::BlockWord(m + 3, kBlockCountLo),
                    (status & 0x80) ? 'W' : (status & 0x40) ? 'R' : ' ', mux::BlockWord(m + 3, kBlockAuxLo));
                c.mReader.Restart();
                if (mState == 1 && mpScheduler)
                    ScheduleState(2, 1);
                break;
            }
        }
    }
}

bool QVDeviceMultiplexer::WriteHostClientConnection(HostClientConnection& c) {
    // At most the queued message and one pause or resume byte after it.
    for (int round = 0; round < 2; ++round) {
        while (c.mSendOffset < c.mSendLength) {
            const sint32 n = c.mpSocket->Send(c.mSend + c.mSendOffset, c.mSendLength - c.mSendOffset);
            if (n < 0) {
                if (!mux::HasFailed(*c.mpSocket))
                    return true;
                DropHostClientConnection(&c);
                return false;
            }
            if (n == 0)
                return true;
            c.mSendOffset += (uint32)n;
        }
        c.mSendOffset = c.mSendLength = 0;
        FlushHostClientLazyStates(c, false);
    }
    return true;
}

void QVDeviceMultiplexer::DropHostClientConnection(HostClientConnection* connection) {
    auto it = std::find_if(mHostConnections.begin(), mHostConnections.end(),
                           [connection](const kqrefptr<HostClientConnection>& c) { return c.get() == connection; });
    if (it == mHostConnections.end())
        return;
    kqrefptr<HostClientConnection> hold = *it;
    *it = std::move(mHostConnections.back());  // the last record moves into its place
    mHostConnections.pop_back();
    mux::ReleaseStream(hold->mpSocket);
    if (mpCurrentConnection == hold)
        AbortCurrentCommand();
}

void QVDeviceMultiplexer::CloseAllClientConnections() {
    std::vector<kqrefptr<HostClientConnection>> connections = std::move(mHostConnections);
    mHostConnections.clear();
    for (kqrefptr<HostClientConnection>& c : connections)
        mux::ReleaseStream(c->mpSocket);
    if (mpCurrentConnection)
        AbortCurrentCommand();
}

void QVDeviceMultiplexer::CloseHostSocket() {
    if (mpListenSocket) {
        mpListenSocket->SetOnEvent(nullptr, nullptr, false);
        mpListenSocket->CloseSocket(true);
        mpListenSocket.reset();
    }
}

// ---- client side -----------------------------------------------------------------------------

void QVDeviceMultiplexer::CloseClientSocket() {
    if (mpClientConnection) {
        mux::ReleaseStream(mpClientConnection->mpSocket);
        mpClientConnection.reset();
    }
    mux::ReleaseStream(mpConnectSocket);
}

void QVDeviceMultiplexer::CloseAllSockets() {
    CloseClientSocket();
    CloseHostSocket();
    CloseAllClientConnections();
}

void QVDeviceMultiplexer::RecreateSockets() {
    if (!mbInited)
        return;
    if (mbHost) {
        CloseClientSocket();
        if (!mpListenSocket) {
            const QVSocketAddress address = mbAllowExternal
                                                ? QVSocketAddress::CreateWildcard(kQVSocketAddressType_IPv6, (uint16)mPort)
                                                : QVSocketAddress::CreateLoopback(kQVSocketAddressType_IPv6, (uint16)mPort);
            mpListenSocket = QVNetListen(address, true);
            if (mpListenSocket)
                mpListenSocket->SetOnEvent(mpDispatcher, [this](const QVSocketStatus& s) { OnHostSocketEvent(s); }, true);
        }
    } else {
        CloseHostSocket();
        CloseAllClientConnections();
        if (!mpClientConnection && !mpConnectSocket) {
            if (mHostAddress.empty()) {
                mpConnectSocket = QVNetConnect(QVSocketAddress::CreateLoopback(kQVSocketAddressType_IPv6, (uint16)mPort), true);
            } else {
                KQStringW service;
                service.sprintf(L"%u", mPort);
                mpConnectSocket = QVNetConnect(mHostAddress.c_str(), service.c_str(), true);
            }
            if (mpConnectSocket)
                mpConnectSocket->SetOnEvent(mpDispatcher, [this](const QVSocketStatus& s) { OnClientSocketEvent(s); },
                                            true);
            else
                OnClientFailure();
        }
    }
    UpdateDeviceStatus();
}

void QVDeviceMultiplexer::UpdateDeviceStatus() {
    const uint8 status = mbHost ? 0 : mpClientConnection ? 0 : mpConnectSocket ? 2 : 1;
    if (status != mDeviceStatus) {
        mDeviceStatus = status;
        NotifyStatusChanged();
    }
}

void QVDeviceMultiplexer::OnClientSocketEvent(const QVSocketStatus& status) {
    if (status.HasFailed() || status.mbRemoteClosed) {
        OnClientFailure();
        return;
    }
    if (mpConnectSocket) {
        if (status.mbConnecting)
            return;
        kqrefptr<ClientConnection> c(new ClientConnection);
        c->mpSocket = std::move(mpConnectSocket);
        mpClientConnection = std::move(c);
        UpdateDeviceStatus();
    }
    if (!mpClientConnection)
        return;
    if (mState == 1 && mpScheduler)
        ScheduleState(2, 1);
    if (status.mbCanRead && !ReadClientConnection())
        return;
    if (status.mbCanWrite)
        WriteClientConnection();
}

bool QVDeviceMultiplexer::ReadClientConnection() {
    ClientConnection& c = *mpClientConnection;
    while (!c.mbReplyWaiting) {
        uint32 room = 0;
        uint8* space = c.mReader.GetReceiveSpace(room);
        if (!room) {
            c.mReader.Restart();
            continue;
        }
        const sint32 n = c.mpSocket->Recv(space, room);
        if (n < 0) {
            if (!mux::HasFailed(*c.mpSocket))
                return true;
            OnClientFailure();
            return false;
        }
        if (n == 0)
            return true;
        const ClientEvent event = c.mReader.OnReceived((uint32)n);
        ClientReader& r = c.mReader;
        switch (event) {
            case ClientEvent::None:
                continue;
            case ClientEvent::Resume:
                g_QVLCMultiplexer <<= "Received host command: SIOResume()\n";
                if (!c.mbResumed) {
                    c.mbResumed = true;
                    if (mState == 1 && mpScheduler)
                        ScheduleState(2, 1);
                }
                continue;
            case ClientEvent::Pause:
                g_QVLCMultiplexer <<= "Received host command: SIOPause()\n";
                c.mbResumed = false;
                continue;
            case ClientEvent::BadType:
                OnClientFailure();
                return false;
            case ClientEvent::Reply:
                g_QVLCMultiplexer("Received host command: SIOReply($%02X, $%02X, $%02X)\n", r.GetRequestCounter(),
                                  r.GetResult0(), r.GetResult1());
                break;
            case ClientEvent::ReplyWithData:
                g_QVLCMultiplexer("Received host command: SIOReplyWithData($%02X, $%02X, $%02X, $%02X)\n",
                                  r.GetRequestCounter(), r.GetResult0(), r.GetResult1(), r.GetMessage()[4]);
                break;
            case ClientEvent::ReplyTimeout:
                g_QVLCMultiplexer("Received host command: SIOReplyTimeout($%02X)\n", r.GetRequestCounter());
                break;
        }
        c.mbResumed = true;
        if (r.GetRequestCounter() != c.mRequestCounter) {
            g_QVLCMultiplexer <<= "Dropping host command due to request counter mismatch\n";
            r.Restart();
        } else if (mState == 17 && mpScheduler) {
            c.mbReplyWaiting = true;
            ScheduleState(18, 1);
        } else {
            g_QVLCMultiplexer <<= "Dropping host command due to not being in ExecuteWait state\n";
            r.Restart();
        }
    }
    return true;
}

bool QVDeviceMultiplexer::WriteClientConnection() {
    ClientConnection& c = *mpClientConnection;
    while (c.mSendOffset < c.mSendLength) {
        const sint32 n = c.mpSocket->Send(c.mSend + c.mSendOffset, c.mSendLength - c.mSendOffset);
        if (n < 0) {
            if (!mux::HasFailed(*c.mpSocket))
                return true;
            OnClientFailure();
            return false;
        }
        if (n == 0)
            return true;
        c.mSendOffset += (uint32)n;
    }
    c.mSendOffset = c.mSendLength = 0;
    return true;
}

void QVDeviceMultiplexer::OnClientFailure() {
    CloseClientSocket();
    if (!mbHost && mpTimerService)
        mpTimerService->Request(&mReconnectToken, kReconnectSeconds, [this] { OnClientReconnect(); });
    UpdateDeviceStatus();
}

void QVDeviceMultiplexer::OnClientReconnect() { RecreateSockets(); }

bool QVCreateDeviceMultiplexer(const QVPropertySet& settings, IQVDevice** device) {
    auto* p = new QVDeviceMultiplexer;
    p->AddRef();
    p->SetSettings(settings);
    *device = p;
    return true;
}

// The custom device's life cycle: settings, the load and teardown of a description, compiling,
// event handlers, the cooperative thread scheduler, resets, hot reload, the device buses and the
// status dump.
#include <devices/custom/customdevice.h>

#include <base/stream.h>
#include <base/text.h>
#include <base/vfs.h>
#include <base/vfspath.h>
#include <core/asyncdispatcher.h>
#include <core/configvar.h>
#include <core/consoleoutput.h>
#include <core/devicedefinitions.h>
#include <core/deviceindicators.h>
#include <core/propertyset.h>
#include <machine/irqcontroller.h>
#include <machine/memorymanager.h>
#include <machine/mmu.h>
#include <machine/portmanager.h>
#include <machine/simeventmanager.h>
#include <machine/simulator.h>

#include <algorithm>
#include <sys/stat.h>

QVLogChannel g_QVLCCustomDevice(true, 0, "CUSTOMDEV", "Custom device");
static const bool sCustomDeviceLogRegistered = (QVLogRegisterChannel(&g_QVLCCustomDevice), true);

const char* const QVDeviceCustom::kEventNames[kEventCount] = {
    "init",           "cold_reset",   "warm_reset",   "vblank",       "sio_command_changed",
    "sio_motor_changed", "sio_received_byte", "pbi_select", "pbi_deselect", "network_interrupt",
};

namespace {

KQStringW MessageOf(const KQException& e) {
    if (*e.wc_str())
        return KQStringW(e.wc_str());
    return KQTextU8ToW(e.c_str(), -1);
}

// Size and modification time (nanoseconds) of a host file; 0 and 0 when it cannot be examined.
QVDeviceCustom::FileTrackingInfo StatPlainFile(const KQStringW& path) {
    QVDeviceCustom::FileTrackingInfo info{0, 0};
    struct stat st;
    if (stat(KQTextWToU8(path.c_str(), -1).c_str(), &st) == 0) {
        info.mSize = (uint64)st.st_size;
        info.mLastWriteTime = (uint64)st.st_mtim.tv_sec * 1000000000u + (uint64)st.st_mtim.tv_nsec;
    }
    return info;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The disconnected bus

QVDeviceCustomDisconnectedBus::~QVDeviceCustomDisconnectedBus() { ReleaseAll(); }

void QVDeviceCustomDisconnectedBus::GetChildDevices(kqfastvector<IQVDevice*>& devices) {
    for (IQVDevice* d : mChildren)
        devices.push_back(d);
}

void QVDeviceCustomDisconnectedBus::AddChildDevice(IQVDevice* device) {
    if (!device || mBusId < 0)
        return;
    device->AddRef();
    mChildren.push_back(device);
    device->SetParent(&mParent, mBusId);
}

void QVDeviceCustomDisconnectedBus::RemoveChildDevice(IQVDevice* device) {
    const auto it = std::find(mChildren.begin(), mChildren.end(), device);
    if (it == mChildren.end())
        return;
    mChildren.erase(it);
    device->SetParent(nullptr, 0);
    device->Release();
}

std::vector<IQVDevice*> QVDeviceCustomDisconnectedBus::TakeAll() {
    std::vector<IQVDevice*> devices;
    devices.swap(mChildren);
    for (IQVDevice* d : devices)
        d->SetParent(nullptr, 0);
    return devices;
}

void QVDeviceCustomDisconnectedBus::ReleaseAll() {
    for (IQVDevice* d : TakeAll())
        d->Release();
}

// ---------------------------------------------------------------------------------------------
// Creation and interfaces

QVDeviceCustom::QVDeviceCustom() : mDisconnectedBus(*this) {
    mSleepAbort.mpFn = &QVDeviceCustom::OnAbortSleep;
    mSleepAbort.mpDevice = this;
    mRawSendAbort.mpFn = &QVDeviceCustom::OnAbortRawSend;
    mRawSendAbort.mpDevice = this;
    mSIOFrame.mpName = "sio_frame";
    mSIOFrame.mbReadOnly = true;
    mDomain.mpHost = this;
    mNetworkObject.mpOwner = this;
    mSIOState.mpOwner = this;
    mClockObject.mpOwner = this;
    mDomain.mInfiniteLoopHandler = [](const char* functionName) {
        g_QVLCCustomDevice("Runaway script function '%s' stopped -- possible infinite loop.\n",
                           functionName ? functionName : "<unnamed>");
    };
    mROMHook = [this] { OnROMMappingChanged(); };
}

QVDeviceCustom::~QVDeviceCustom() {
    ShutdownCustomDevice();
    mDisconnectedBus.ReleaseAll();
}

void* QVDeviceCustom::AsInterface(uint32 id) {
    switch (id) {
        case IQVDeviceDiagnostics::kTypeID: return static_cast<IQVDeviceDiagnostics*>(this);
        case IQVDeviceIndicators::kTypeID: return static_cast<IQVDeviceIndicators*>(this);
        case IQVDeviceMemMap::kTypeID: return static_cast<IQVDeviceMemMap*>(this);
        case IQVDeviceParent::kTypeID: return static_cast<IQVDeviceParent*>(this);
        case IQVDeviceScheduling::kTypeID: return static_cast<IQVDeviceScheduling*>(this);
        case IQVDeviceSIO::kTypeID: return static_cast<IQVDeviceSIO*>(this);
        case IQVDeviceRawSIO::kTypeID: return static_cast<IQVDeviceRawSIO*>(this);
        case IQVDeviceCartridge::kTypeID: return static_cast<IQVDeviceCartridge*>(this);
        case IQVDevicePBIConnection::kTypeID: return static_cast<IQVDevicePBIConnection*>(this);
        default: return QVDevice::AsInterface(id);
    }
}

void QVDeviceCustom::GetDeviceInfo(QVDeviceInfo& info) { info.mpDef = QVGetBuiltInDeviceDefinition("custom"); }

void QVDeviceCustom::GetSettingsBlurb(KQStringW& text) {
    if (!mDisplayName.empty())
        text += mDisplayName;
    else if (!mPath.empty())
        text += mPath;
    if (mNetworkPort) {
        KQStringW port;
        port.sprintf(L" (device server 127.0.0.1:%u)", (unsigned)mNetworkPort);
        text += port;
    }
}

void QVDeviceCustom::GetSettings(QVPropertySet& settings) {
    settings.SetString("path", mPath.c_str());
    settings.SetBool("hotreload", mbHotReload);
    settings.SetBool("allowunsafe", mbAllowUnsafe);
}

bool QVDeviceCustom::SetSettings(const QVPropertySet& settings) {
    const KQStringW path(settings.GetString("path", L""));
    // The user's setting alone: a description has no way to turn it on.
    const bool allowUnsafe = settings.GetBool("allowunsafe", false);
    const bool hotReload = settings.GetBool("hotreload", false);
    if (path != mPath || hotReload != mbHotReload || allowUnsafe != mbAllowUnsafe) {
        mPath = path;
        mbHotReload = hotReload;
        mbAllowUnsafe = allowUnsafe;
        if (mbInitialised)
            ReloadConfig();
    }
    return true;
}

void QVDeviceCustom::Init() {
    mpAsyncDispatcher = static_cast<IQVAsyncDispatcher*>(GetService(kQVServiceID_AsyncDispatcher));
    mpMMU = static_cast<QVMMUEmulator*>(GetService(kQVServiceID_MMU));
    mpEventManager = static_cast<QVSimulatorEventManager*>(GetService(kQVServiceID_SimEventManager));
    mpSimulator = static_cast<QVSimulator*>(GetService(kQVServiceID_Simulator));
    mbInitialised = true;
    ReloadConfig();
}

void QVDeviceCustom::Shutdown() {
    mbInitialised = false;
    ShutdownCustomDevice();
    mDisconnectedBus.ReleaseAll();
    mpAsyncDispatcher = nullptr;
    mpSIOManager = nullptr;
    mpPBIManager = nullptr;
    mpMemoryManager = nullptr;
    mpMMU = nullptr;
    mpScheduler = nullptr;
    mpCartPort = nullptr;
    mpIndicators = nullptr;
    mpEventManager = nullptr;
}

void QVDeviceCustom::InitMemMap(QVMemoryManager* memory) { mpMemoryManager = memory; }

bool QVDeviceCustom::GetMappedRange(uint32 index, uint32& start, uint32& end) const {
    if (index >= mMemoryLayers.size())
        return false;
    start = mMemoryLayers[index]->mAddress;
    end = mMemoryLayers[index]->mAddress + mMemoryLayers[index]->mSize;
    return true;
}

void QVDeviceCustom::InitCartridge(IQVDeviceCartridgePort* port) { mpCartPort = port; }

void QVDeviceCustom::InitIndicators(void* indicatorManager) {
    mpIndicators = static_cast<IQVDeviceIndicatorManager*>(indicatorManager);
    mErrorSourceId = mpIndicators ? mpIndicators->AllocateErrorSourceId() : 0;
}

void QVDeviceCustom::InitScheduling(QVScheduler* fast, QVScheduler*) { mpScheduler = fast; }

void QVDeviceCustom::InitSIO(IQVDeviceSIOManager* manager) { mpSIOManager = manager; }

void QVDeviceCustom::InitPBI(IQVDevicePBIManager* pbi) { mpPBIManager = pbi; }

bool QVDeviceCustom::GetErrorStatus(uint32 index, KQStringW& text) {
    if (!mLoadError.empty()) {
        if (index == 0) {
            text = mLoadError;
            return true;
        }
        --index;
    }
    if (mpNetEngine && !mpNetEngine->IsConnected() && index == 0) {
        text.sprintf(L"No connection to the device server on 127.0.0.1:%u.", (unsigned)mNetworkPort);
        return true;
    }
    return false;
}

uint32 QVDeviceCustom::Tick32() const { return mpScheduler ? mpScheduler->GetTick() : 0; }

uint64 QVDeviceCustom::Tick64() const { return mpScheduler ? mpScheduler->GetTick64() : 0; }

// ---------------------------------------------------------------------------------------------
// Loading

void QVDeviceCustom::ReportLoadError(const KQStringW& message) {
    mLoadError = message;
    if (mpIndicators) {
        mpIndicators->ClearErrors(mErrorSourceId);
        mpIndicators->ReportError(mErrorSourceId, message.c_str());
    }
}

bool QVDeviceCustom::LoadFromText(const char* text, size_t length, KQStringW& error) {
    ShutdownCustomDevice();
    try {
        ProcessDesc(text, length);
        ReinitSegmentData(true);
        mbLoaded = true;
        ResetCustomDevice();
        return true;
    } catch (const KQException& e) {
        ShutdownCustomDevice();
        error = MessageOf(e);
        return false;
    }
}

void QVDeviceCustom::ReloadConfig() {
    // 1.
    ShutdownCustomDevice();
    mTrackedFiles.clear();
    if (mpIndicators)
        mpIndicators->ClearErrors(mErrorSourceId);

    try {
        // 2.
        const wchar_t* fileName = QVVFSSplitPathFile(mPath.c_str());
        mBaseFolder.assign(mPath.c_str(), (size_t)(fileName - mPath.c_str()));
        kqrefptr<QVVFSFileView> view;
        OpenViewWithTracking(mPath.c_str(), view);

        // 3.
        IKQRandomAccessStream& stream = view->GetStream();
        const sint64 length = stream.Length();
        if (length < 0 || (uint64)length > kMaxDescriptionSize)
            throw KQException("Custom device description is too large: %llu bytes.", (unsigned long long)length);
        std::vector<char> text((size_t)length + 1, 0);
        stream.Seek(0);
        stream.Read(text.data(), (sint32)length);
        view = nullptr;
        ProcessDesc(text.data(), (size_t)length);

        // 4.
        bool anyCart = false;
        for (const QVDeviceCustomMemoryLayer* layer : mMemoryLayers)
            anyCart |= layer->IsCartridgeLayer();
        if (anyCart && mpCartPort) {
            mpCartPort->AddCartridge(this, 1, mCartId);
            mbCartRegistered = true;
            mpCartPort->OnLeftWindowChanged(mCartId, IsLeftCartActive());
        }

        // 5.
        if (mpSIODeviceTable && mpSIOManager) {
            mpSIOInterface = mpSIOManager->AddDevice(this);
            if (mpSIOInterface)
                mpSIOInterface->SetCommandTruncationEnabled(true);
            mbSIORegistered = true;
        }

        // 6.
        if (mPBIDeviceId && mpPBIManager) {
            mpPBIManager->AddDevice(this);
            mbPBIRegistered = true;
            if (mbPBIHasIRQ) {
                mpIRQController = static_cast<QVIRQController*>(GetService(kQVServiceID_IRQController));
                if (mpIRQController)
                    mIRQLine = mpIRQController->AllocateIRQ();
            }
        }

        // 7.
        ReinitSegmentData(true);

        // 8.
        StartNetwork();

        // 9.
        if (mpEvents[kEvVBlank] && mpEventManager)
            mVBlankCallbackId = mpEventManager->AddEventCallback(kQVSimEvent_VBLANK, [this] { RunEvent(kEvVBlank); });

        // 10.
        mbLoaded = true;
        mLoadError.clear();

        // 11.
        ResetCustomDevice();

        // 12.
        bool followsROM = false;
        for (const QVDeviceCustomMemoryLayer* layer : mMemoryLayers)
            followsROM |= layer->FollowsROM();
        if (followsROM && mpMMU) {
            mpMMU->AddROMMappingHook(&mROMHook);
            mbROMHookRegistered = true;
        }

        // Controller ports 3 and 4 exist only on machines that have them.
        UpdateControllerPortGating();

        // 13.
        RunEvent(kEvInit);

        // 14. Requests the server sent while the device started.
        if (mpNetEngine && !mpNetEngine->SetRecvNotifyEnabled())
            ExecuteNetRequests(false);

        // 15.
        TryReconnectChildDevices();
        if (mDisconnectedBus.mBusId >= 0 && mDisconnectedBus.IsEmpty())
            RemoveDeviceBus(&mDisconnectedBus);
    } catch (const KQException& e) {
        ShutdownCustomDevice();
        ReportLoadError(MessageOf(e));
    }

    // 16.
    if (mbHotReload && !mTrackedFiles.empty()) {
        const KQStringW& tracked = mTrackedFiles.begin()->first;
        KQStringW plain;
        if (QVVFSExtractFilePath(tracked.c_str(), &plain)) {
            const wchar_t* name = QVVFSSplitPathFile(plain.c_str());
            KQStringW folder(plain.c_str(), (size_t)(name - plain.c_str()));
            if (folder.empty())
                folder = L".";
            mFileWatcher.InitDir(folder.c_str(), false, this);
            ArmWatchPoll();
        }
    }
}

void QVDeviceCustom::UpdateControllerPortGating() {
    bool ports34 = false;
    if (auto* info = static_cast<IQVDeviceSystemInfo*>(GetService(kQVServiceID_SystemInfo)))
        ports34 = (info->GetSystemInfo()[0] & 1) != 0;
    for (int i = 0; i < 4; ++i) {
        if (mpControllerPorts[i] && mpControllerPorts[i]->mpPort)
            mpControllerPorts[i]->mpPort->SetEnabled(i < 2 || ports34);
    }
}

void QVDeviceCustom::ProcessDesc(const char* text, size_t length) {
    // 1.
    mpEmulator = new QVDeviceCustomEmulatorObj;
    mpEmulator->mpOwner = this;

    // 2.
    QVVMCompiler compiler(mDomain);
    compiler.SetUnsafeCallsAllowed(mbAllowUnsafe);

    // 3.
    mAddressSlot = compiler.DefineSpecialVariable("address");
    mValueSlot = compiler.DefineSpecialVariable("value");
    for (const char* name : {"timestamp", "device", "command", "aux1", "aux2", "aux", "thread"})
        compiler.DefineThreadVariable(name);

    // 4.
    compiler.DefineSpecialObjectVariable("network", &mNetworkObject, QVDeviceCustomNetwork::kVMObjectClass);
    compiler.DefineSpecialObjectVariable("sio_frame", &mSIOFrame, QVDeviceCustomSegment::kVMObjectClass);
    compiler.DefineSpecialObjectVariable("sio", &mSIOState, QVDeviceCustomSIO::kVMObjectClass);
    compiler.DefineSpecialObjectVariable("clock", &mClockObject, QVDeviceCustomClock::kVMObjectClass);
    compiler.DefineSpecialObjectVariable("debug", &mDebugObject, QVDeviceCustomDebug::kVMObjectClass);
    compiler.DefineSpecialObjectVariable("emulator", mpEmulator.get(), QVDeviceCustomEmulatorObj::kVMObjectClass);

    // 5-6.
    DefineHandlers(compiler);

    // 7.
    mNetworkPort = 0;
    const bool ok = compiler.CompileFile(text, length) && compiler.CompileDeferred();
    if (!ok) {
        // 9.
        const auto [line, column] = compiler.GetErrorLinePos();
        KQStringA message;
        message.sprintf("(%u,%u): %s", line, column, compiler.GetError() ? compiler.GetError() : "");
        KQStringW full(mPath);
        full += KQTextU8ToW(message.c_str(), -1);
        throw KQException(full.c_str());
    }

    // 8.
    mEventThread.Init(mDomain);
    mSIOThread.Init(mDomain);
    mNetworkThread.Init(mDomain);
    if (!mpSIODeviceTable && compiler.IsSpecialVariableReferenced("sio")) {
        mpSIODeviceTable = (QVDeviceCustomSIODevice**)AllocDesc(sizeof(QVDeviceCustomSIODevice*) * 256);
        std::fill(mpSIODeviceTable, mpSIODeviceTable + 256, nullptr);
    }
}

void QVDeviceCustom::ShutdownCustomDevice() {
    if (mpScheduler) {
        mpScheduler->UnsetEvent(mpEventSleep);
        mpScheduler->UnsetEvent(mpEventRunThreads);
        mpScheduler->UnsetEvent(mpEventRawSend);
        mpScheduler->UnsetEvent(mpEventWatchPoll);
    }
    if (mVBlankCallbackId && mpEventManager)
        mpEventManager->RemoveEventCallback(mVBlankCallbackId);
    mVBlankCallbackId = 0;
    mFileWatcher.Shutdown();
    mbLoaded = false;
    mpActiveCommand = nullptr;
    mDisplayName.clear();
    StopNetwork();
    mNetworkPort = 0;
    if (mAsyncToken && mpAsyncDispatcher)
        mpAsyncDispatcher->Cancel(&mAsyncToken);
    mAsyncToken = 0;
    if (mbROMHookRegistered && mpMMU)
        mpMMU->RemoveROMMappingHook(&mROMHook);
    mbROMHookRegistered = false;
    if (mbCartRegistered && mpCartPort)
        mpCartPort->RemoveCartridge(mCartId, this);
    mbCartRegistered = false;
    mCartId = 0;
    SetRawMode(false);
    if (mbSIORegistered) {
        mpSIOInterface = nullptr;
        mbSIORegistered = false;
    }
    if (mbPBIRegistered) {
        if (mIRQLine && mpIRQController) {
            mpIRQController->Negate(mIRQLine, false);
            mpIRQController->FreeIRQ(mIRQLine);
        }
        mIRQLine = 0;
        mbIRQAsserted = false;
        mpIRQController = nullptr;
        if (mpPBIManager)
            mpPBIManager->RemoveDevice(this);
        mbPBIRegistered = false;
    }
    mbPBISelected = false;
    while (!mVideoOutputs.empty())
        mVideoOutputs.pop_back();
    while (!mImages.empty())
        mImages.pop_back();
    while (!mObjects.empty())
        mObjects.pop_back();
    for (QVDeviceCustomMemoryLayer* layer : mMemoryLayers) {
        if (layer->mpLayer && mpMemoryManager)
            mpMemoryManager->DeleteLayer(layer->mpLayer);
        layer->mpLayer = nullptr;
    }
    for (QVDeviceCustomControllerPort*& port : mpControllerPorts) {
        if (port && port->mpPort) {
            port->mpPort->SetEnabled(false);
            port->mpPort->Release();
            port->mpPort = nullptr;
        }
        port = nullptr;
    }
    mMemoryLayers.clear();
    mSegments.clear();
    mBindingScripts.clear();
    mpSIODeviceTable = nullptr;
    if (mpEmulator)
        mpEmulator->mpOwner = nullptr;
    mpEmulator = nullptr;
    mbSerialPortDefined = false;
    mbPrinterPortDefined = false;
    mPBIDeviceId = 0;
    mbPBIHasIRQ = false;
    for (const QVVMFunction*& fn : mpEvents)
        fn = nullptr;
    mSleepHeap.clear();
    mRawSendQueue.clear();
    mReadyQueue.Reset();
    mRawReceiveQueue.Reset();
    mCommandAssertedQueue.Reset();
    mCommandDeassertedQueue.Reset();
    mMotorChangedQueue.Reset();
    mDescAllocator.Clear();
    mSegmentTotal = 0;
    mChargedMemory = 0;
    mSIOFrame.mpData = nullptr;
    mSIOFrame.mSize = 0;
    mDomain.Clear();
    mEventThread.Reset();
    mSIOThread.Reset();
    mNetworkThread.Reset();
    mThreadObjects.clear();
}

void QVDeviceCustom::ResetCustomDevice() {
    for (QVVMThread* thread : mDomain.mThreads)
        thread->Reset();
    mReadyQueue.Reset();
    mRawReceiveQueue.Reset();
    mCommandAssertedQueue.Reset();
    mCommandDeassertedQueue.Reset();
    mMotorChangedQueue.Reset();
    mSleepHeap.clear();
    mRawSendQueue.clear();
    if (mpScheduler) {
        mpScheduler->UnsetEvent(mpEventSleep);
        mpScheduler->UnsetEvent(mpEventRunThreads);
        mpScheduler->UnsetEvent(mpEventRawSend);
    }
    mSIOState.Reset();
    mClockObject.Reset();
    ResetPBIInterrupt();
}

void QVDeviceCustom::SetPBIInterrupt(bool asserted) {
    if (!mpIRQController || !mIRQLine || asserted == mbIRQAsserted)
        return;
    mbIRQAsserted = asserted;
    if (asserted)
        mpIRQController->Assert(mIRQLine, false);
    else
        mpIRQController->Negate(mIRQLine, false);
}

void QVDeviceCustom::ResetPBIInterrupt() {
    if (mbIRQAsserted && mpIRQController && mIRQLine)
        mpIRQController->Negate(mIRQLine, false);
    mbIRQAsserted = false;
}

// ---------------------------------------------------------------------------------------------
// Hot reload

void QVDeviceCustom::OpenViewWithTracking(const wchar_t* path, kqrefptr<QVVFSFileView>& view) {
    if (mbHotReload) {
        KQStringW plain;
        FileTrackingInfo info{0, 0};
        if (QVVFSExtractFilePath(path, &plain))
            info = StatPlainFile(plain);
        mTrackedFiles[KQStringW(path)] = info;
    }
    QVVFSFileView* raw = nullptr;
    QVVFSOpenFileView(path, false, &raw);
    view = raw;
    raw->Release();
}

bool QVDeviceCustom::CheckForTrackedChanges() {
    if (!mbHotReload)
        return false;
    for (const auto& [path, info] : mTrackedFiles) {
        KQStringW plain;
        FileTrackingInfo now{0, 0};
        if (QVVFSExtractFilePath(path.c_str(), &plain))
            now = StatPlainFile(plain);
        if (now.mSize != info.mSize || now.mLastWriteTime != info.mLastWriteTime)
            return true;
    }
    return false;
}

bool QVDeviceCustom::OnFileUpdated(const wchar_t*) {
    if (CheckForTrackedChanges()) {
        ReloadConfig();
        if (mbLoaded && mpIndicators) {
            mpIndicators->SetStatusMessage(L"Custom device configuration reloaded.");
            ColdReset();
        }
    }
    return true;
}

void QVDeviceCustom::ArmWatchPoll() {
    if (mpScheduler && mFileWatcher.IsActive())
        mpScheduler->SetEvent(kWatchPollCycles, this, kEventWatchPoll, mpEventWatchPoll);
}

void QVDeviceCustom::PollFileWatcher() {
    if (mFileWatcher.IsActive())
        mFileWatcher.Wait(0);
}

// ---------------------------------------------------------------------------------------------
// Events and threads

void QVDeviceCustom::RunEvent(EventIndex ev) {
    if (const QVVMFunction* fn = mpEvents[ev])
        RunOnEventThread(*fn);
}

bool QVDeviceCustom::RunOnEventThread(const QVVMFunction& function) {
    // A thread is never entered while it runs: the nested call is dropped.
    if (!mEventThread.mFrames.empty() || mEventThread.mThreadVariables.empty())
        return false;
    mEventThread.mThreadVariables[kVarTimestamp] = (sint32)Tick32();
    mEventThread.RunVoid(function);
    return true;
}

sint32 QVDeviceCustom::RunIntOnEventThread(const QVVMFunction& function, bool& ran) {
    ran = false;
    if (!mEventThread.mFrames.empty() || mEventThread.mThreadVariables.empty())
        return 0;
    ran = true;
    mEventThread.mThreadVariables[kVarTimestamp] = (sint32)Tick32();
    return mEventThread.RunInt(function);
}

void QVDeviceCustom::ArmRunThreads() {
    if (mRunThreadsNesting || mpEventRunThreads || !mpScheduler)
        return;
    mpEventRunThreads = mpScheduler->AddEvent(1, this, kEventRunThreads);
}

void QVDeviceCustom::ScheduleThread(QVVMThread& thread) {
    mReadyQueue.Suspend(thread);
    ArmRunThreads();
}

void QVDeviceCustom::ScheduleNextThread(QVVMThreadWaitQueue& queue) {
    if (queue.IsEmpty())
        return;
    queue.TransferNext(mReadyQueue);
    ArmRunThreads();
}

void QVDeviceCustom::ScheduleThreads(QVVMThreadWaitQueue& queue) {
    if (queue.IsEmpty())
        return;
    queue.TransferAll(mReadyQueue);
    ArmRunThreads();
}

void QVDeviceCustom::FinishThread(QVVMThread& thread) {
    if (thread.mFrames.empty())
        ScheduleThreads(thread.mJoinQueue);
}

void QVDeviceCustom::RunReadyThreads() {
    ++mRunThreadsNesting;
    while (QVVMThread* thread = mReadyQueue.Pop()) {
        if (!thread->mThreadVariables.empty())
            thread->mThreadVariables[kVarTimestamp] = (sint32)Tick32();
        if (thread->Resume())
            FinishThread(*thread);
    }
    --mRunThreadsNesting;
}

void QVDeviceCustom::SleepThread(QVVMThread& thread, uint64 wakeTick) {
    AbortThreadSleep(thread);
    thread.mbSuspended = true;
    thread.mpAbortCallback = &mSleepAbort;
    mSleepHeap.push_back({thread.mIndex, wakeTick});
    const auto later = [](const SleepEntry& a, const SleepEntry& b) {
        return a.mWakeTick != b.mWakeTick ? a.mWakeTick > b.mWakeTick : a.mThreadIndex > b.mThreadIndex;
    };
    std::push_heap(mSleepHeap.begin(), mSleepHeap.end(), later);
    UpdateThreadSleep();
}

void QVDeviceCustom::SetSleepEvent(uint64 now) {
    if (!mpScheduler)
        return;
    if (mSleepHeap.empty()) {
        mpScheduler->UnsetEvent(mpEventSleep);
        return;
    }
    const uint64 wake = mSleepHeap.front().mWakeTick;
    const uint64 distance = wake > now ? wake - now : 1;
    const uint32 step = (uint32)std::min<uint64>(distance, kMaxSleepStep);
    if (mpEventSleep && mpScheduler->GetTicksToEvent(mpEventSleep) <= distance)
        return;
    mpScheduler->SetEvent(step, this, kEventSleep, mpEventSleep);
}

void QVDeviceCustom::UpdateThreadSleep() { SetSleepEvent(Tick64()); }

void QVDeviceCustom::OnSleepEvent() {
    const uint64 now = Tick64();
    const auto later = [](const SleepEntry& a, const SleepEntry& b) {
        return a.mWakeTick != b.mWakeTick ? a.mWakeTick > b.mWakeTick : a.mThreadIndex > b.mThreadIndex;
    };
    while (!mSleepHeap.empty() && mSleepHeap.front().mWakeTick <= now) {
        const uint32 index = mSleepHeap.front().mThreadIndex;
        std::pop_heap(mSleepHeap.begin(), mSleepHeap.end(), later);
        mSleepHeap.pop_back();
        if (index < mDomain.mThreads.size()) {
            QVVMThread& thread = *mDomain.mThreads[index];
            thread.mpAbortCallback = nullptr;
            ScheduleThread(thread);
        }
    }
    SetSleepEvent(now);
    RunReadyThreads();
}

void QVDeviceCustom::AbortThreadSleep(QVVMThread& thread) {
    const auto it = std::find_if(mSleepHeap.begin(), mSleepHeap.end(),
                                 [&](const SleepEntry& e) { return e.mThreadIndex == thread.mIndex; });
    if (it == mSleepHeap.end())
        return;
    mSleepHeap.erase(it);
    const auto later = [](const SleepEntry& a, const SleepEntry& b) {
        return a.mWakeTick != b.mWakeTick ? a.mWakeTick > b.mWakeTick : a.mThreadIndex > b.mThreadIndex;
    };
    std::make_heap(mSleepHeap.begin(), mSleepHeap.end(), later);
    UpdateThreadSleep();
}

void QVDeviceCustom::OnAbortSleep(QVVMThreadAbortCallback* self, QVVMThread& thread) {
    static_cast<AbortCallback*>(self)->mpDevice->AbortThreadSleep(thread);
}

void QVDeviceCustom::OnScheduledEvent(uint32 id) {
    switch (id) {
        case kEventSleep:
            mpEventSleep = nullptr;
            OnSleepEvent();
            break;
        case kEventRunThreads:
            mpEventRunThreads = nullptr;
            RunReadyThreads();
            break;
        case kEventRawSend:
            mpEventRawSend = nullptr;
            OnRawSendEvent();
            break;
        case kEventWatchPoll:
            mpEventWatchPoll = nullptr;
            PollFileWatcher();
            ArmWatchPoll();
            break;
        default: break;
    }
}

// ---------------------------------------------------------------------------------------------
// Resets

void QVDeviceCustom::ColdReset() {
    if (!mbLoaded && mbInitialised) {
        const uint64 tick = Tick64();
        if (tick != mLastReloadTick) {
            mLastReloadTick = tick;
            ReloadConfig();
        }
    }
    ReinitSegmentData(false);
    ResetCustomDevice();
    if (mpNetEngine) {
        if (mpNetEngine->IsConnected()) {
            SendNetCommand(0, 0, kNetColdReset);
        } else if (Tick32() != mLastConnectionWarningTick) {
            mLastConnectionWarningTick = Tick32();
            if (mpIndicators)
                mpIndicators->ReportError(mErrorSourceId, L"No connection to device server. Custom device may not function properly.");
        }
    }
    RunEvent(kEvColdReset);
}

void QVDeviceCustom::WarmReset() {
    if (mpNetEngine)
        SendNetCommand(0, 0, kNetWarmReset);
    RunEvent(kEvWarmReset);
}

// ---------------------------------------------------------------------------------------------
// Device buses

sint32 QVDeviceCustom::AddDeviceBus(IQVDeviceBus* bus) {
    for (size_t i = 0; i < mDeviceBuses.size(); ++i) {
        if (!mDeviceBuses[i]) {
            mDeviceBuses[i] = bus;
            return (sint32)i;
        }
    }
    mDeviceBuses.push_back(bus);
    return (sint32)mDeviceBuses.size() - 1;
}

void QVDeviceCustom::RemoveDeviceBus(IQVDeviceBus* bus) {
    const auto it = std::find(mDeviceBuses.begin(), mDeviceBuses.end(), bus);
    if (it == mDeviceBuses.end())
        return;
    if (bus != &mDisconnectedBus) {
        kqfastvector<IQVDevice*> children;
        bus->GetChildDevices(children);
        if (!children.empty() && mDisconnectedBus.mBusId < 0)
            mDisconnectedBus.mBusId = AddDeviceBus(&mDisconnectedBus);
        for (size_t i = children.size(); i-- > 0;) {
            IQVDevice* child = children[i];
            child->AddRef();
            bus->RemoveChildDevice(child);
            mDisconnectedBus.AddChildDevice(child);
            child->Release();
        }
    } else {
        mDisconnectedBus.mBusId = -1;
    }
    // The bus may have moved when the disconnected bus was appended.
    const auto at = std::find(mDeviceBuses.begin(), mDeviceBuses.end(), bus);
    *at = nullptr;
    while (!mDeviceBuses.empty() && !mDeviceBuses.back())
        mDeviceBuses.pop_back();
}

IQVDeviceBus* QVDeviceCustom::GetDeviceBusById(sint32 id) {
    if (id < 0 || (size_t)id >= mDeviceBuses.size())
        return nullptr;
    return mDeviceBuses[(size_t)id];
}

sint32 QVDeviceCustom::GetDeviceBusIdByIndex(uint32 index) {
    for (size_t i = 0; i < mDeviceBuses.size(); ++i) {
        if (mDeviceBuses[i] && index-- == 0)
            return (sint32)i;
    }
    return -1;
}

void QVDeviceCustom::TryReconnectChildDevices() {
    std::vector<IQVDevice*> parked = mDisconnectedBus.TakeAll();
    for (IQVDevice* device : parked) {
        for (IQVDeviceBus* bus : mDeviceBuses) {
            if (!bus || bus == &mDisconnectedBus)
                continue;
            bus->AddChildDevice(device);
            if (device->GetParent())
                break;
        }
        if (!device->GetParent() && mDisconnectedBus.mBusId >= 0)
            mDisconnectedBus.AddChildDevice(device);
        device->Release();
    }
}

// ---------------------------------------------------------------------------------------------
// Status

void QVDeviceCustom::DumpStatus(QVConsoleOutput& out) {
    out("Global variables:");
    for (size_t i = 0; i < mDomain.mGlobalVariables.size() && i < mDomain.mGlobalVariableNames.size(); ++i)
        out("    %-20s = %d", mDomain.mGlobalVariableNames[i], mDomain.mGlobalVariables[i]);
    out("%s", "");
    out("Threads:");
    for (const QVVMThread* thread : mDomain.mThreads) {
        const char* name = "<no name>";
        for (const auto& object : mThreadObjects) {
            if (&object->mThread == thread && object->mpName)
                name = object->mpName;
        }
        out("    [%2u] %-20s%s", thread->mIndex, name, thread->mFrames.empty() ? "Stopped" : "Suspended");
        for (size_t i = thread->mFrames.size(); i-- > 0;) {
            const QVVMThread::StackFrame& frame = thread->mFrames[i];
            const QVVMFunction* fn = frame.mpFunction;
            KQStringA line;
            line.sprintf("        %s()", fn && fn->mpName ? fn->mpName : "<unnamed>");
            if (fn && frame.mpResume) {
                const uint8* pos = frame.mpResume;
                if (pos > fn->mpBytecode)
                    --pos;
                if (const QVVMDebugSourceRange* ref = fn->TryGetDebugSourceRefFromCodePos(pos))
                    line.append_sprintf(" [source:%u]", (uint32)ref->mLine);
            }
            out("%s", line.c_str());
        }
    }
}

// ---------------------------------------------------------------------------------------------

bool QVCreateDeviceCustom(const QVPropertySet& props, IQVDevice** device) {
    auto* custom = new QVDeviceCustom;
    custom->AddRef();
    custom->SetSettings(props);
    *device = custom;
    return true;
}

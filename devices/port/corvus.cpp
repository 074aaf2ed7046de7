/*
 * Puts the disk controller on two controller ports, so a program reaches the disk by port writes
 * and reads alone. The callback on port output changes keeps the last value and, on a falling
 * strobe, runs the function held in the value before. Bytes pass through one latch, and answers go
 * out as input lines. mShift maps between the fixed device view and the real ports, so the watcher
 * and mLastOutputs must be renewed whenever it changes.
 */
#include <devices/port/corvus.h>

#include <core/devicedefinitions.h>
#include <core/deviceindicators.h>
#include <core/logchannel.h>
#include <core/propertyset.h>
#include <core/scheduler.h>
#include <machine/portmanager.h>
#include <machine/simulator.h>

#include <cstring>

QVDeviceCorvus::QVDeviceCorvus() {
    mDiskBus.Init(IQVBlockDevice::kTypeID, "harddisk", L"Hard disk bus", "hdbus", this);
    mDiskBus.SetOnAttach([this] { mController.SetDisk(mDiskBus.GetChildAsInterface<IQVBlockDevice>()); });
    mDiskBus.SetOnDetach([this] { mController.SetDisk(nullptr); });
}

QVDeviceCorvus::~QVDeviceCorvus() { Shutdown(); }

void* QVDeviceCorvus::AsInterface(uint32 id) {
    if (id == IQVDeviceParent::kTypeID)
        return static_cast<IQVDeviceParent*>(&mDiskBus);
    return QVDeviceT::AsInterface(id);
}

void QVDeviceCorvus::GetDeviceInfo(QVDeviceInfo& info) { info.mpDef = QVGetBuiltInDeviceDefinition("corvus"); }

void QVDeviceCorvus::GetSettings(QVPropertySet& settings) {
    if (mShift)
        settings.SetBool("altports", true);
    else
        settings.Unset("altports");
}

bool QVDeviceCorvus::SetSettings(const QVPropertySet& settings) {
    const uint8 shift = settings.GetBool("altports", false) ? 8 : 0;
    if (shift != mShift) {
        if (mpPorts) {
            // All ones releases the lines; an answer given on the old ports would otherwise stay
            // there until the next strobe.
            mpPorts->SetInput((int)mInputId, ~0u);
            mShift = shift;
            AllocWatcher();
        } else {
            mShift = shift;
        }
    }
    return true;
}

void QVDeviceCorvus::AllocWatcher() {
    if (mOutputId >= 0)
        mpPorts->FreeOutput(mOutputId);
    // The mask is $FF00 for shift 0 and $00FF for shift 8. The current outputs then seed
    // mLastOutputs, so the first callback is compared with real levels and not with the old ports'
    // value.
    mOutputId = mpPorts->AllocOutput(&QVDeviceCorvus::OnPortOutputChanged, this, 0xFF00u >> mShift);
    mLastOutputs = (mpPorts->GetOutputState() << mShift) & 0xFFFF;
}

void QVDeviceCorvus::Init() {
    mpPorts = static_cast<IQVDevicePortManager*>(GetService(kQVServiceID_PortManager));
    if (!mpPorts)
        return;
    mInputId = (uint32)mpPorts->AllocInput();
    AllocWatcher();
}

void QVDeviceCorvus::Shutdown() {
    mDiskBus.Shutdown();
    mController.SetDisk(nullptr);
    // Clearing mpPorts makes a second call, such as the destructor's after an explicit Shutdown,
    // skip the frees; mInputId counts only while mpPorts is set.
    if (mpPorts) {
        mpPorts->FreeInput((int)mInputId);
        if (mOutputId >= 0)
            mpPorts->FreeOutput(mOutputId);
        mOutputId = -1;
        mpPorts = nullptr;
    }
    mpScheduler = nullptr;
    mpIndicators = nullptr;
    mController.SetIndicators(nullptr);
}

void QVDeviceCorvus::ColdReset() { mLatch = 0xFF; }

void QVDeviceCorvus::InitScheduling(QVScheduler* fast, QVScheduler*) { mpScheduler = fast; }

void QVDeviceCorvus::InitIndicators(void* indicatorManager) {
    mpIndicators = static_cast<IQVDeviceIndicatorManager*>(indicatorManager);
    mController.SetIndicators(mpIndicators);
}

void QVDeviceCorvus::OnPortOutputChanged(void* data, uint32 outputs) {
    auto& self = *static_cast<QVDeviceCorvus*>(data);
    const uint32 view = (outputs << self.mShift) & 0xFFFF;
    const uint32 previous = self.mLastOutputs;
    self.mLastOutputs = view;
    if ((previous & 0x8000) && !(view & 0x8000))
        self.OnStrobe(previous);
}

// The device's lines in its view (bits 8-15), the rest 1, onto the ports it sits on.
void QVDeviceCorvus::SetInputView(uint32 view) {
    // Shifting the zero bits rather than the ones brings in no false lows: view $F5FF with shift 8
    // gives low $0A00, then $000A, and the input $FFFFFFF5.
    const uint32 low = ~view & 0xFFFF;
    mpPorts->SetInput((int)mInputId, ~(low >> mShift));
}

void QVDeviceCorvus::OnStrobe(uint32 previous) {
    const uint8 nibble = (uint8)((previous >> 8) & 15);
    uint32 view = 0xFFFF;
    switch ((previous >> 12) & 7) {
        case 0:
            mLatch = (uint8)((mLatch & 0xF0) | nibble);
            break;
        case 1:
            // Byte $A5 arrives as function 0 with nibble 5, then function 1 with nibble $A; only
            // the second passes it on.
            mLatch = (uint8)((mLatch & 0x0F) | nibble << 4);
            g_QVLCCorvus("Sending byte: $%02X\n", mLatch);
            mController.WriteByte(mLatch, mpScheduler ? mpScheduler->GetTick64() : 0);
            break;
        case 2:
            // Fetching moves the controller on by a byte, so the latch keeps it and function 3
            // gives the high nibble without a second fetch.
            mLatch = mController.ReadByte();
            g_QVLCCorvus("Receiving byte: $%02X\n", mLatch);
            view = 0xF0FF | (uint32)(mLatch & 15) << 8;
            break;
        case 3:
            view = 0xF0FF | (uint32)(mLatch >> 4) << 8;
            break;
        default:
            view = 0xFCFF | (mController.IsReplyPending() ? 0x200u : 0);
            break;
    }
    if (mpPorts)
        SetInputView(view);
}

bool QVCreateDeviceCorvus(const QVPropertySet& props, IQVDevice** device) {
    auto* corvus = new QVDeviceCorvus;
    corvus->AddRef();
    corvus->SetSettings(props);
    *device = corvus;
    return true;
}

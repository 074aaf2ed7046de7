/*
 * Connects the emulated XEP80 to the machine's device services. InitScheduling has to run before
 * Init, which hands the scheduler and the joystick port manager to the emulator and registers the
 * picture with the video manager. Characters for the printer come back through the callback set in
 * the constructor and go to the device on the printer bus, or to a default output created when
 * first needed. Settings count ports from 1, while the emulator counts them from 0.
 */
#include <devices/pbi/xep80device.h>

#include <core/devicedefinitions.h>
#include <core/printeroutput.h>
#include <core/propertyset.h>
#include <devices/pbi/xep80savestate.h>
#include <machine/portmanager.h>
#include <machine/simulator.h>
#include <machine/videomanager.h>

QVDeviceXEP80::QVDeviceXEP80() { mXEP80.SetOnPrinterOutput([this](uint8 c) { OnPrinterByte(c); }); }

QVDeviceXEP80::~QVDeviceXEP80() { Shutdown(); }

void QVDeviceXEP80::GetDeviceInfo(QVDeviceInfo& info) { info.mpDef = QVGetBuiltInDeviceDefinition("xep80"); }

void QVDeviceXEP80::GetSettingsBlurb(KQStringW& text) { text.append_sprintf(L"Port %u", mPortIndex + 1u); }

void QVDeviceXEP80::GetSettings(QVPropertySet& settings) { settings.SetUint32("port", mPortIndex + 1u); }

bool QVDeviceXEP80::SetSettings(const QVPropertySet& settings) {
    // Ports 1-4 become 0-3, and larger numbers wrap, so 5 selects the first port again.
    const uint8 port = (uint8)((settings.GetUint32("port", 0) - 1) & 3);
    if (port != mPortIndex) {
        mPortIndex = port;
        mXEP80.SetPortIndex(port);
    }
    return true;
}

void QVDeviceXEP80::InitScheduling(QVScheduler* fast, QVScheduler*) { mpScheduler = fast; }

void QVDeviceXEP80::Init() {
    mpPorts = static_cast<IQVDevicePortManager*>(GetService(kQVServiceID_PortManager));
    mPrinterBus.Init(this, 0, IQVPrinterOutput::kTypeID, "parallel", L"Parallel Printer Port", "parport");
    // Once a real printer is attached the default output is no longer needed, so its reference is
    // given back.
    mPrinterBus.SetOnAttach([this] { ReleaseDefaultPrinter(); });
    mXEP80.SetPortIndex(mPortIndex);
    mXEP80.Init(mpScheduler, mpPorts);
    if (auto* videos = static_cast<IQVDeviceVideoManager*>(GetService(kQVServiceID_VideoOutputManager)))
        videos->AddVideoOutput(this);
}

// The destructor calls this too, possibly after an earlier explicit call, so the pointers are
// cleared at the end. The picture is withdrawn before the emulator that draws it shuts down.
void QVDeviceXEP80::Shutdown() {
    mPrinterBus.Shutdown();
    ReleaseDefaultPrinter();
    if (auto* videos = static_cast<IQVDeviceVideoManager*>(GetService(kQVServiceID_VideoOutputManager)))
        videos->RemoveVideoOutput(this);
    mXEP80.Shutdown();
    mpScheduler = nullptr;
    mpPorts = nullptr;
}

void QVDeviceXEP80::ColdReset() { mXEP80.ColdReset(); }

// ---- printer port -------------------------------------------------------------------------

void QVDeviceXEP80::OnPrinterByte(uint8 c) {
    // The bus is asked for each byte, so attaching or removing a printer takes effect with the
    // next character.
    IQVPrinterOutput* out = mPrinterBus.GetChildAsInterface<IQVPrinterOutput>();
    if (!out) {
        // The default output is kept between bytes, so a print-out continues in one place. If
        // creation fails, the next byte tries again.
        if (!mpDefaultPrinter) {
            // Without a print-out manager the byte is dropped.
            if (auto* manager = static_cast<IQVPrinterOutputManager*>(GetService(kQVServiceID_PrinterOutputManager)))
                mpDefaultPrinter = manager->CreatePrinterOutput(L"XEP80");
        }
        out = mpDefaultPrinter;
    }
    if (out)
        out->WriteRaw(&c, 1);
}

void QVDeviceXEP80::ReleaseDefaultPrinter() {
    if (mpDefaultPrinter) {
        mpDefaultPrinter->Release();
        mpDefaultPrinter = nullptr;
    }
}

// ---- video output -------------------------------------------------------------------------

const QVDeviceVideoInfo& QVDeviceXEP80::GetVideoInfo() {
    // The same member is refilled on each call, so a reference obtained earlier shows the new
    // values.
    QVDeviceVideoInfo& v = mVideoInfo;
    v.mbSignalValid = mXEP80.IsSignalValid();
    v.mbSignalPassThrough = false;
    v.mHorizScanRate = mXEP80.GetHorizontalRate();
    v.mVertScanRate = mXEP80.GetVerticalRate();
    v.mFrameBufferLayoutChangeCount = mXEP80.GetFrameLayoutChangeCount();
    v.mFrameBufferChangeCount = mXEP80.GetFrameChangeCount();
    mXEP80.GetTextDisplayInfo(v.mTextColumns, v.mTextRows);
    v.mPixelAspectRatio = mXEP80.GetPixelAspectRatio();
    v.mDisplayArea = mXEP80.GetDisplayArea();
    return v;
}

QVVideoPoint QVDeviceXEP80::PixelToCaretPos(const QVVideoPoint& pixel) {
    QVVideoPoint caret;
    mXEP80.PixelToCaretPos(pixel.x, pixel.y, caret.x, caret.y);
    return caret;
}

// ---- save state ---------------------------------------------------------------------------

kqrefptr<IQVObjectState> QVDeviceXEP80::SaveState(QVSnapshotContext&) const {
    kqrefptr<QVSaveStateXEP80> s(new QVSaveStateXEP80);
    mXEP80.SaveState(*s);
    return kqrefptr<IQVObjectState>(s.get());
}

void QVDeviceXEP80::LoadState(const IQVObjectState* state, QVSnapshotContext&) {
    const QVSaveStateXEP80 zeros;
    // A null state is replaced by a default-constructed one, so the emulator's loader has just one
    // case to handle.
    mXEP80.LoadState(state ? *QVCastObjectState<QVSaveStateXEP80>(state) : zeros);
}

bool QVCreateDeviceXEP80(const QVPropertySet&, IQVDevice** device) {
    auto* p = new QVDeviceXEP80;
    p->AddRef();
    *device = p;
    return true;
}

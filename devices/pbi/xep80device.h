// The XEP80 as an attachable device, "xep80": one interface on a joystick port (setting
// "port", 1-4), its picture as an alternate video output, a parallel printer port for the
// characters it receives in printer mode, and its save state. Emulation thread only.
#pragma once

#include <base/types.h>
#include <core/device.h>
#include <core/devicecapabilities.h>
#include <core/devicesnapshot.h>
#include <devices/pbi/xep80emulator.h>
#include <machine/machinedevices.h>

class IQVDevicePortManager;
class IQVPrinterOutput;

// Owns the emulator by value and forwards most of the video interface straight to it. What it adds
// is the port setting, the printer routing and the lifetime of the services.
class QVDeviceXEP80 final : public QVDeviceT<IQVDeviceScheduling, IQVDeviceVideoOutput, IQVDeviceDiagnostics,
                                             IQVDeviceParent, IQVDeviceSnapshot> {
public:
    // Registers a callback that captures this, so the object must stay at one address.
    QVDeviceXEP80();
    ~QVDeviceXEP80() override;

    void GetDeviceInfo(QVDeviceInfo& info) override;
    void GetSettingsBlurb(KQStringW& text) override;
    void GetSettings(QVPropertySet& settings) override;
    bool SetSettings(const QVPropertySet& settings) override;
    void Init() override;
    void Shutdown() override;
    void ColdReset() override;

    // Keeps the fast scheduler for Init; the slow one is not used.
    void InitScheduling(QVScheduler* fast, QVScheduler* slow) override;
    void DumpStatus(QVConsoleOutput&) override {}

    // There is one bus, with id 0 at index 0; other ids give null and other indexes give -1.
    IQVDeviceBus* GetDeviceBusById(sint32 id) override { return id == 0 ? &mPrinterBus : nullptr; }
    sint32 GetDeviceBusIdByIndex(uint32 index) override { return index == 0 ? 0 : -1; }

    const char* GetName() const override { return "xep80"; }
    const wchar_t* GetDisplayName() const override { return L"XEP80"; }
    void Tick(uint32 ticks) override { mXEP80.Tick(ticks); }
    void UpdateFrame() override { mXEP80.UpdateFrame(); }
    const KQPixmap& GetFrameBuffer() override { return mXEP80.GetFrameBuffer(); }
    const QVDeviceVideoInfo& GetVideoInfo() override;
    QVVideoPoint PixelToCaretPos(const QVVideoPoint& pixel) override;
    KQRect<sint32> CharToPixelRect(const KQRect<sint32>& cells) override { return mXEP80.CharToPixelRect(cells); }
    int ReadRawText(uint8* dst, int x, int y, int maxLength) override {
        return mXEP80.ReadRawText(dst, x, y, maxLength);
    }
    // Reading is not passive: the emulator moves an odd count up to the next even number.
    uint32 GetActivityCounter() override { return mXEP80.GetDataReceivedCount(); }

    void GetSnapshotStatus(QVSnapshotStatus&) const override {}
    void LoadState(const IQVObjectState* state, QVSnapshotContext& context) override;
    kqrefptr<IQVObjectState> SaveState(QVSnapshotContext& context) const override;

    QVXEP80Emulator& GetEmulator() { return mXEP80; }

private:
    void OnPrinterByte(uint8 c);
    void ReleaseDefaultPrinter();

    // Counted from 0, so the default 1 is port 2 in the settings.
    uint8 mPortIndex = 1;
    // Borrowed, like mpPorts, and cleared by Shutdown.
    QVScheduler* mpScheduler = nullptr;
    IQVDevicePortManager* mpPorts = nullptr;
    // A printer attached here takes precedence over mpDefaultPrinter.
    QVDeviceBusSingleChild mPrinterBus;
    IQVPrinterOutput* mpDefaultPrinter = nullptr;  // holds one reference
    // Storage behind the reference that GetVideoInfo returns.
    QVDeviceVideoInfo mVideoInfo;
    // Declared last and therefore destroyed first, while the printer members its callback reaches
    // still exist.
    QVXEP80Emulator mXEP80;
};

bool QVCreateDeviceXEP80(const QVPropertySet& settings, IQVDevice** device);

/*
 * Supplies the desktop side of two interfaces: a factory that makes the services the simulator
 * asks for, and a set of UI services for the device layer. The factory methods pass the work to
 * creator functions of the separate modules and adapt the arguments or the way a result comes back
 * where the signatures differ. The device services forward to the clipboard, the Disk Explorer,
 * the dialogs and the command queue, and decline to mount disk images. Both objects are made on
 * first use and shared by later callers.
 */
#include <frontend/app/appservices.h>

#include <chips/audio/music/audiomonitor.h>
#include <chips/audio/pokey.h>
#include <core/asyncdispatcher.h>
#include <cpu/cpu.h>
#include <core/deviceuiservices.h>
#include <core/uirenderer.h>
#include <debugger/defaulttarget.h>
#include <devices/cartridge/cartridgeport.h>
#include <frontend/commands/uicommands.h>
#include <frontend/commands/uiqueue.h>
#include <frontend/input/inputmanager.h>
#include <frontend/platform/uiplatform.h>
#include <frontend/platform/uitimers.h>
#include <frontend/tools/diskexplorer.h>
#include <frontend/ui/menus/uimenubuilders.h>
#include <frontend/ui/menus/uirewindservice.h>
#include <frontend/ui/uideferred.h>
#include <frontend/ui/uistate.h>
#include <media/machinemedia.h>
#include <sio/cassette/cassette.h>
#include <sio/cio/ciohook.h>
#include <sio/cio/virtualscreen.h>
#include <sio/diskdrive/diskdriveservice.h>
#include <sio/loaderservices.h>
#include <sio/siomanager.h>

namespace appservices {

// The level monitor of one POKEY while the audio page's monitor or scope is on.
class AudioMonitorService final : public IQVSimulatorService {
public:
    // Init ties the member to the chip and the renderer, and the chip itself says whether it is
    // the secondary one. The class adds only the service type that the factory method has to
    // return.
    AudioMonitorService(QVPokeyEmulator& pokey, IQVUIRenderer* ui) { mMonitor.Init(&pokey, ui, pokey.IsSecondary()); }

private:
    QVAudioMonitor mMonitor;
};

class AppServiceFactory final : public QVWithLoaderServices<QVCartridgeServiceFactory> {
public:
    IQVMediaImageServices* CreateMediaImageServices() override { return QVCreateMediaImageServices(); }
    IQVSIOManager* CreateSIOManager() override { return QVCreateSIOManager(); }
    IQVAudioOutput* CreateAudioOutput() override { return QVCreateAudioOutput(); }
    IQVInputManager* CreateInputManager() override { return QVCreateInputManager(); }
    IQVLightPenPort* CreateLightPenPort() override { return QVCreateLightPenPort(); }
    IQVDiskInterface* CreateDiskInterface() override { return QVCreateDiskInterfaceService(); }
    IQVDiskEmulator* CreateDiskEmulator() override { return QVCreateDiskDriveService(); }
    IQVHLECIOHook* CreateHLECIOHook(QVCPUEmulator* cpu, QVSimulator* sim, QVMemoryManager* memory) override {
        return QVCreateHLECIOHook(cpu, sim, memory);
    }
    IQVCassette* CreateCassette() override { return QVCreateCassetteEmulator(); }
    IQVVirtualScreenHandler* CreateVirtualScreenHandler(QVCPUEmulator* cpu) override {
        // The creator wants the memory and not the processor, so it is taken from the processor
        // here; cpu must not be null.
        return QVCreateVirtualScreenHandler(*cpu->GetMemory());
    }
    IQVSimulatorService* CreateAutoSaveManager(QVSimulator* sim) override { return QVUICreateRewindService(*sim); }
    IQVTimerService* CreateTimerService(IQVAsyncDispatcher& dispatcher) override {
        return QVCreateTimerService(dispatcher);
    }
    IQVSimulatorService* CreateAudioMonitor(QVPokeyEmulator* pokey, IQVUIRenderer* ui) override {
        // Without a chip the answer is null: the service takes a reference and questions the chip
        // at once, so it cannot be built without one.
        return pokey ? new AudioMonitorService(*pokey, ui) : nullptr;
    }
    IQVSimulatorService* CreateDebugTarget(QVSimulator* sim) override { return QVCreateDebuggerDefaultTarget(sim); }
    IQVUIRenderer* CreateUIRenderer() override {
        // The creator hands its result back through the pointer. Starting from null means the
        // caller gets null, not a random address, if nothing is stored.
        IQVUIRenderer* renderer = nullptr;
        QVCreateUIRenderer(&renderer);
        return renderer;
    }
};

class AppDeviceUIServices final : public IQVDeviceUIServices {
public:
    void CopyTextToClipboard(const wchar_t* text) override { QVCopyTextToClipboard(nullptr, text); }
    bool GetClipboardText(KQStringW& text) override { return QVUIClipGetText(text); }
    // The device's partitions in the Disk Explorer (the title names the device; the window has
    // its own).
    void ShowDiskExplorer(IQVBlockDevice& device, const wchar_t*) override {
        // The device is handed over before the window is switched on, so the window has its device
        // when it is first drawn.
        QVUIOpenDiskExplorerForBlockDevice(&device);
        g_QVUIState.showDiskExplorer = true;
    }
    // Mounting is declined in all three calls: the two questions answer false, and the mount
    // request itself does nothing if it is made anyway.
    bool CanMountVHDImage() override { return false; }
    bool IsElevationRequiredForMountVHDImage() override { return false; }
    void TemporarilyMountVHDImage(const wchar_t*, bool) override {}
    // The device pages are the UI's own (frontend/ui/devices); nothing registers here.
    void RegisterDeviceConfigurers(QVDeviceManager&) override {}
    // Translates the device layer's dialog field by field into the options of the generic dialog,
    // with the menu window as parent. The remember tag becomes the ignore tag and the answer mask
    // the result mask; the number returned is the generic dialog's own.
    int ShowDialog(const QVDeviceUIDialog& dialog) override {
        QVUIGenericDialogOptions options;
        options.mhParent = QVUIGetMenuWindow();
        options.mpMessage = dialog.mpMessage;
        options.mpTitle = dialog.mpTitle;
        options.mpCaption = dialog.mpCaption;
        options.mpIgnoreTag = dialog.mpRememberTag;
        options.mResultMask = dialog.mAnswerMask;
        options.mIconKind = dialog.mIconKind;
        return QVUIShowGenericDialog(options);
    }
    void LaunchURL(const wchar_t* url) override { QVLaunchURL(url); }
    // The step is queued and not run here, so the caller cannot count on its effect when this
    // returns.
    void PushUIStep(const kqfunction<void()>& step) override { QVUIGetQueue().PushStep(step); }
    void ExecuteCommandString(const char* command, bool firstFlag) override {
        QVUICommandOptions options;
        // The device layer's flag decides whether the command runs quietly. The options live on
        // the stack, so they are valid only during the call below.
        options.mbQuiet = firstFlag;
        QVUIExecuteCommandStringAndShowErrors(command, &options);
    }
};

}  // namespace appservices

IQVSimulatorServiceFactory& QVAppGetServiceFactory() {
    // Constructed at the first call and kept until the program's static objects are destroyed, so
    // the reference may be held while the simulator runs.
    static appservices::AppServiceFactory factory;
    return factory;
}

IQVDeviceUIServices& QVAppGetDeviceUIServices() {
    static appservices::AppDeviceUIServices services;
    return services;
}

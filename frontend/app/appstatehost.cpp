/*
 * Lets the UI's state switches act on the machine through one host object bound to a simulator.
 * Most calls go straight to the simulator or one of its parts; where the firmware, device or input
 * manager or a disk drive may be missing, the method checks for null and gives a neutral answer.
 * The light pen port is wrapped once, at construction, in a view that the host owns. Creating the
 * host also registers it with the UI's state layer.
 */
#include <frontend/app/appstatehost.h>

#include <netplay/netplayglue.h>

#include <core/devicecapabilities.h>
#include <core/devicemanager.h>
#include <frontend/input/adaptiveinput.h>
#include <frontend/input/inputmanager.h>
#include <frontend/input/lightpen.h>
#include <frontend/shell/uistateaccess.h>
#include <machine/firmwaremanager.h>
#include <machine/settings.h>
#include <machine/settingsfrontend.h>
#include <machine/simulator.h>
#include <sio/disk.h>

#include <SDL.h>

namespace appstatehost {

// The light pen port of the program's input layer, as the UI's recalibration sees it.
class LightPenPortView final : public IQVUILightPenPort {
public:
    // Only a reference is kept, so the port must outlive the view.
    explicit LightPenPortView(QVLightPenPort& port) : mPort(port) {}
    // The port takes a pointer to a non-const function, hence the cast. Adding and removing pass
    // the caller's own pointer on, so the caller must use the same one for both.
    void AddTriggerCallback(const TriggerFn* fn) override { mPort.AddCorrectionListener(const_cast<TriggerFn*>(fn)); }
    void RemoveTriggerCallback(const TriggerFn* fn) override {
        mPort.RemoveCorrectionListener(const_cast<TriggerFn*>(fn));
    }
    void ApplyCorrection(sint32 dx, sint32 dy) override { mPort.ApplyCorrection(dx, dy); }

private:
    QVLightPenPort& mPort;
};

class AppUIStateHost final : public IQVUIStateHost {
public:
    explicit AppUIStateHost(QVSimulator& sim) : mSim(sim) {
        // Without a port the member stays null, and GetLightPenPort then returns null. The
        // downcast relies on the program's service factory having made the port.
        if (IQVLightPenPort* port = sim.GetLightPenPort())
            mpLightPen = std::make_unique<LightPenPortView>(static_cast<QVLightPenPort&>(*port));
    }

    bool IsNetplayActive() override { return QVNetplayGlue::IsSessionEngaged(); }
    void SetTurboModeEnabled(bool enable) override { mSim.SetTurboModeEnabled(enable); }
    void SetGTIAVSyncAdaptive(bool enable) override {
        QVGTIAEmulator& gtia = mSim.GetGTIA();
        // The call sets both flags together, so the present on/off state is read back and passed
        // on unchanged.
        gtia.SetVSyncEnabled(gtia.IsVSyncEnabled(), enable);
    }
    void SetVirtualScreenEnabled(bool enable) override { mSim.SetVirtualScreenEnabled(enable); }
    void PushBreak() override { mSim.GetPokey().PushBreak(); }

    uint64 GetKernelId() override { return mSim.GetKernelId(); }
    bool GetFirmwareType(uint64 id, uint32& type) override {
        QVFirmwareInfo info;
        QVFirmwareManager* fw = mSim.GetFirmwareManager();
        // On false the type is left unwritten, so the caller must test the result first.
        if (!fw || !fw->GetFirmwareInfo(id, info))
            return false;
        type = (uint32)info.mType;
        return true;
    }
    void LoadDefault5200Cartridge() override { mSim.LoadCartridge5200Default(); }
    void ApplyAdaptiveInputAfterHardwareSwitch() override { QVAdaptiveInput_ApplyAfterHardwareSwitch(); }
    uint32 GetCurrentProfileId() override { return QVSettingsGetCurrentProfileId(); }
    uint32 GetDefaultProfileId(uint32 family) override {
        // A family number beyond the table gives 0xFFFFFFFF and is not cast to a profile that does
        // not exist.
        return family < kQVDefaultProfileCount ? QVGetDefaultProfileId((QVDefaultProfile)family) : 0xFFFFFFFF;
    }
    void SwitchProfile(uint32 id) override { QVSettingsSwitchProfile(id); }

    uint32 GetDeviceChangeCount() override {
        QVDeviceManager* dm = mSim.GetDeviceManager();
        return dm ? dm->GetChangeCounter() : 0;
    }
    void GetButtonDevices(std::vector<IQVDeviceButtons*>& devices) override {
        // Emptied first, so the caller may reuse one vector. The list below holds untyped
        // pointers; the cast fits because it was requested by this same interface's id.
        devices.clear();
        if (QVDeviceManager* dm = mSim.GetDeviceManager())
            for (void* p : dm->GetInterfaceList(IQVDeviceButtons::kTypeID, false, false, false))
                devices.push_back(static_cast<IQVDeviceButtons*>(p));
    }

    bool GetDriveSoundsEnabled(int disk) override {
        const QVDiskInterface* di = Disk(disk);
        // With no such drive, the first stored drive-sound setting answers in its place.
        return di ? di->AreDriveSoundsEnabled() : QVGetFrontEndSettings().mbDriveSounds[0];
    }
    void SetDriveSoundsEnabled(int disk, bool enable) override {
        if (QVDiskInterface* di = Disk(disk))
            di->SetDriveSoundsEnabled(enable);
    }
    void ClearPendingHeldKey() override { mSim.ClearPendingHeldKey(); }
    // Zero clears the whole set of held switches at once.
    void ClearPendingHeldConsoleSwitches() override { mSim.SetPendingHeldSwitches(0); }

    bool HasInputManager() override { return mSim.GetInputManager() != nullptr; }
    bool IsMouseMapped() override {
        const QVInputManager* im = InputManager();
        return im && im->IsMouseMapped();
    }
    bool IsMouseAbsoluteMapped() override {
        const QVInputManager* im = InputManager();
        return im && im->IsMouseAbsoluteMode();
    }
    bool IsRunning() override { return mSim.IsRunning(); }
    void SetMouseGrab(SDL_Window* window, bool grab) override { SDL_SetWindowGrab(window, grab ? SDL_TRUE : SDL_FALSE); }
    void SetRelativeMouseMode(SDL_Window*, bool relative) override {
        SDL_SetRelativeMouseMode(relative ? SDL_TRUE : SDL_FALSE);
    }

    IQVUILightPenPort* GetLightPenPort() override { return mpLightPen.get(); }
    IQVUIRenderer* GetUIRenderer() override { return mSim.GetUIRenderer(); }
    IQVDeviceVideoManager* GetVideoManager() override {
        QVDeviceManager* dm = mSim.GetDeviceManager();
        // The service comes back untyped, so the cast must name the interface that belongs to this
        // service id.
        return dm ? static_cast<IQVDeviceVideoManager*>(dm->GetService(kQVServiceID_VideoOutputManager)) : nullptr;
    }

private:
    // The program's factory makes the input layer's manager and the bus's disk interfaces.
    const QVInputManager* InputManager() const {
        return static_cast<const QVInputManager*>(mSim.GetInputManager());
    }
    QVDiskInterface* Disk(int index) {
        // Valid indexes are 0 to 14, for fifteen drives; -1 or 15 gives null, which the callers
        // test.
        return index >= 0 && index < 15 ? static_cast<QVDiskInterface*>(mSim.GetDiskInterface(index)) : nullptr;
    }

    // Held by reference, so the host must be destroyed before the simulator.
    QVSimulator& mSim;
    std::unique_ptr<LightPenPortView> mpLightPen;
};

}  // namespace appstatehost

IQVUIStateHost* QVAppCreateUIStateHost(QVSimulator& sim) {
    auto* host = new appstatehost::AppUIStateHost(sim);
    QVUISetStateHost(host);
    return host;
}

void QVAppDestroyUIStateHost(IQVUIStateHost* host) {
    // Compared first, so destroying an older host does not detach a newer one that has taken its
    // place.
    if (QVUIGetStateHost() == host)
        QVUISetStateHost(nullptr);
    // Deleted as the concrete class, so its light pen view is freed with it. The host must
    // therefore come from QVAppCreateUIStateHost.
    delete static_cast<appstatehost::AppUIStateHost*>(host);
}

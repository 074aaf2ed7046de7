#include <frontend/app/appservices.h>

#include <chips/audio/audiooutput.h>
#include <core/uirenderer.h>
#include <debugger/defaulttarget.h>
#include <devices/cartridge/cartridgeport.h>
#include <frontend/input/inputmanager.h>
#include <frontend/ui/menus/uirewindservice.h>
#include <media/machinemedia.h>
#include <sio/cassette/cassette.h>
#include <sio/cio/ciohook.h>
#include <sio/diskdrive/diskdriveservice.h>
#include <sio/loaderservices.h>
#include <sio/siomanager.h>

namespace {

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
    IQVSimulatorService* CreateAutoSaveManager(QVSimulator* sim) override { return QVUICreateRewindService(*sim); }
    IQVSimulatorService* CreateDebugTarget(QVSimulator* sim) override { return QVCreateDebuggerDefaultTarget(sim); }
    IQVUIRenderer* CreateUIRenderer() override {
        IQVUIRenderer* renderer = nullptr;
        QVCreateUIRenderer(&renderer);
        return renderer;
    }
};

}  // namespace

IQVSimulatorServiceFactory& QVAppGetServiceFactory() {
    static AppServiceFactory factory;
    return factory;
}

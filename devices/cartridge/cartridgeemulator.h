// One cartridge slot: the image of one banking mode, the cartridge's RAM, the memory layers
// that map the image and the bank registers that move them, side-effect-free reads of any
// bank for the debugger, the cartridge buttons and the slot's save state. A slot is a device
// on the cartridge port; the simulator creates two (slot 0 above slot 1).
//
// A bank switch only points layers elsewhere; the image is never copied. Handlers decode
// only the control page $D5 and the special windows, plain reads go through memory layers.
#pragma once

#include <base/refcount.h>
#include <base/sha256.h>
#include <base/types.h>
#include <base/vector.h>
#include <core/device.h>
#include <core/devicecapabilities.h>
#include <core/devicesnapshot.h>
#include <core/scheduler.h>
#include <core/serialization.h>
#include <devices/cartridge/cartridgemodes.h>
#include <machine/machinedevices.h>

#include <optional>

class IKQRandomAccessStream;
class IQVCartridgeImage;
class IQVDeviceIndicatorManager;
class IQVImage;
class QVMemoryLayer;
class QVMemoryManager;
class QVSaveStateReader;
class QVScheduler;
struct QVCartLoadContext;
struct QVCartridgeHandlers;
struct QVFlashCartridgeHandlers;
struct QVFlashCartridgeState;

class QVSaveStateCartridge final : public QVSnapExchangeObject<QVSaveStateCartridge, "QVSaveStateCartridge"> {
public:
    template<class T>
    void Exchange(T& rw);

    sint32 bank = 0;
    sint32 bank2 = 0;
    uint32 image_crc32 = 0;
    bool image_crc32_valid = false;
    uint32 rom_crc32 = 0;
    kqrefptr<QVSaveStateMemoryBuffer> ram;  // only with cartridge RAM
};

class QVCartridgeEmulator final
    : public QVDeviceT<IQVDeviceCartridge, IQVDeviceButtons, IQVDeviceSnapshot>,
      public IQVSchedulerCallback {
public:
    static constexpr uint32 kButtonMenu = 2;
    static constexpr uint32 kButtonSwitch = 3;

    // basePriority: 24 for slot 0, 16 for slot 1; portPriority: 1 and 0.
    QVCartridgeEmulator(int basePriority, QVCartridgePriority portPriority, bool fastBus);
    ~QVCartridgeEmulator() override;

    QVCartridgeEmulator(const QVCartridgeEmulator&) = delete;
    QVCartridgeEmulator& operator=(const QVCartridgeEmulator&) = delete;

    // ---- device -------------------------------------------------------------------------------
    void GetDeviceInfo(QVDeviceInfo& info) override;
    // Takes the memory manager, the machine scheduler and the indicators from the services.
    void Init() override;
    void Shutdown() override;
    void ColdReset() override;

    // For a slot used without a device manager: the services Init would look up.
    void InitServices(QVMemoryManager* memory, QVScheduler* scheduler, IQVDeviceIndicatorManager* indicators);

    // ---- images -------------------------------------------------------------------------------
    // False, with the slot empty, when nothing was loaded; the loader's exceptions pass through
    // (the slot is empty then too).
    bool Load(const wchar_t* path, QVCartLoadContext* context);
    bool Load(const wchar_t* path, IKQRandomAccessStream& stream, QVCartLoadContext* context);
    void Load(IQVCartridgeImage* image);
    // A blank image of the mode ($FF).
    void LoadNewCartridge(QVCartridgeMode mode);
    // The blank "5200 4K" cartridge with the built-in image, when there is one.
    void Load5200Default();
    void Unload();
    // Throws without an image.
    void Save(const wchar_t* path, bool withHeader);

    const wchar_t* GetPath() const;
    std::optional<uint32> GetImageFileCRC() const;
    std::optional<QVChecksumSHA256> GetImageFileSHA256() const;
    bool IsBASICDisableAllowed() const;
    bool IsDirty() const { return mbImageDirty; }
    bool IsDefault5200() const { return mbDefault5200; }
    QVCartridgeMode GetMode() const { return mMode; }
    IQVCartridgeImage* GetImage() const { return mpImage; }

    // ---- cartridge port -----------------------------------------------------------------------
    void InitCartridge(IQVDeviceCartridgePort* port) override { mpPort = port; }
    bool IsLeftCartActive() const override;
    void SetCartEnables(bool leftEnable, bool rightEnable, bool cctlEnable) override;
    void UpdateCartSense(bool) override {}

    // ---- buttons ------------------------------------------------------------------------------
    uint32 GetSupportedButtons() const override;
    bool IsButtonDepressed(uint32 button) const override;
    void ActivateButton(uint32 button, bool down) override;

    // ---- banks, bus, debugging ----------------------------------------------------------------
    void SetFastBus(bool enabled);
    void OnScheduledEvent(uint32 id) override;
    // Re-map only when the value changes.
    void SetCartBank(sint32 bank);
    void SetCartBank2(sint32 bank);
    sint32 GetCartBank() const { return mBank; }
    sint32 GetCartBank2() const { return mBank2; }
    uint8 DebugReadLinear(uint32 offset) const;
    // Bank in bits 16-23, CPU address in bits 0-15.
    uint8 DebugReadBanked(uint32 address) const;
    // The memory layers in the order fixed window 1, fixed window 2, variable window 1,
    // variable window 2, special window 1, special window 2, control window; null when absent.
    const QVMemoryLayer* GetLayer(uint32 index) const;
    // The SC3D unit's registers R0-R3.
    uint8 GetSC3DRegister(uint32 index) const { return mSC3D[index & 3]; }

    // ---- save states --------------------------------------------------------------------------
    void GetSnapshotStatus(QVSnapshotStatus&) const override {}
    kqrefptr<IQVObjectState> SaveState(QVSnapshotContext& context) const override;
    void LoadState(const IQVObjectState* state, QVSnapshotContext& context) override;
    kqrefptr<QVSaveStateCartridge> SaveState() const;
    // Null leaves the banks as they are.
    void LoadState(const IQVObjectState* state);
    // The older chunked files: chunk 'CART' in the private section.
    void BeginLoadState(QVSaveStateReader& reader);
    void EndLoadState(QVSaveStateReader& reader);

private:
    friend struct QVCartridgeHandlers;
    friend struct QVFlashCartridgeHandlers;

    void TakeImage(IQVCartridgeImage* image);
    void ReleaseImage();
    void DeleteLayers();
    void BuildDebugBankMap();
    void BuildLayers();
    void ApplyLayerMasks();
    void UpdateBank1();
    void UpdateBank1Layers();
    void UpdateBank2();
    void SetPassThrough(bool left, bool right, bool control);
    bool ReportsLeftActive() const;
    void ReportLeftActive();
    uint32 LinearOffset() const;
    uint32 LinearSize() const;
    void LoadLegacyChunk(QVSaveStateReader& reader);
    void EnableWindow(QVMemoryLayer* layer, bool enabled);

    const QVCartridgeModeRecord& Record() const { return kQVCartridgeModeTable[mMode]; }

    QVCartridgeMode mMode = kQVCartridgeMode_None;
    sint32 mBank = -1;
    sint32 mBank2 = -1;
    uint32 mImageMask = 0;
    sint32 mInitialBank = 0;
    sint32 mInitialBank2 = 0;
    int mBasePriority;
    QVCartridgePriority mPortPriority;

    bool mbImageDirty = false;
    bool mbRightEnabled = true;
    bool mbLeftEnabled = true;
    bool mbCCTLEnabled = true;
    bool mbFastBus;
    bool mbCartSwitch = true;

    IQVDeviceIndicatorManager* mpIndicators = nullptr;
    QVMemoryManager* mpMemory = nullptr;
    QVScheduler* mpScheduler = nullptr;
    QVEvent* mpCOSEvent = nullptr;

    IQVDeviceCartridgePort* mpPort = nullptr;
    uint32 mPortSlot = 0;
    bool mbOnPort = false;

    QVMemoryLayer* mpFixed1 = nullptr;
    QVMemoryLayer* mpFixed2 = nullptr;
    QVMemoryLayer* mpVariable1 = nullptr;
    QVMemoryLayer* mpVariable2 = nullptr;
    QVMemoryLayer* mpSpecial1 = nullptr;
    QVMemoryLayer* mpSpecial2 = nullptr;
    QVMemoryLayer* mpControl = nullptr;

    uint8* mpImageData = nullptr;
    uint32 mImageSize = 0;
    bool mbDefault5200 = false;
    kqfastvector<uint8> mRAM;
    IQVCartridgeImage* mpImage = nullptr;  // holds a reference
    // Flash chips, EEPROM and register state of the writable modes; null for the others.
    kqautoptr<QVFlashCartridgeState> mpFlash;

    uint8 mSC3D[4] = {0xFF, 0xFF, 0xFF, 0xFF};

    // 256 banks x the four 4K quarters of $8000-$BFFF: image offsets, -1 = unmapped.
    kqfastvector<sint32> mDebugBankMap;
};

/*
 * Puts a cartridge image on the machine's bus as up to seven memory layers and moves the banked
 * ones when a bank value changes. TakeImage copies mode, initial banks and buffer pointer from the
 * image and builds the layers; without a memory manager, InitServices builds them later. After
 * that mBank and mBank2 are the central state: setters, resets, buttons and save states change
 * them, and UpdateBank1 and UpdateBank2 turn them into layer addresses. The layers point straight
 * into the image buffer and the cartridge RAM, so they must be deleted before either goes away.
 */
#include <devices/cartridge/cartridgeemulator.h>

#include <base/crc.h>
#include <base/exception.h>
#include <base/stream.h>
#include <base/vfs.h>
#include <core/devicedefinitions.h>
#include <core/deviceindicators.h>
#include <core/legacysavestate.h>
#include <core/resources.h>
#include <core/serializer.h>
#include <devices/cartridge/flash/flashcartridge.h>
#include <devices/cartridge/flash/flashcartridgehandlers.h>
#include <machine/memorymanager.h>
#include <machine/simulator.h>
#include <media/cart/cartridgeimage.h>

#include <algorithm>
#include <cstring>

namespace cartridgeemulator_impl {

constexpr uint32 kResource5200Default = 138;
constexpr uint32 kDebugBanks = 256;

const QVDeviceDefinition kCartridgeDeviceDef = {"cartridge", nullptr, L"Cartridge", nullptr, 6};

// In these modes a negative bank hides the fixed window along with the variable one.
bool IsSwitchableXEGS(int mode) { return mode >= 6 && mode <= 11; }
bool IsXEMulticart(int mode) { return mode >= 84 && mode <= 91; }
// For these modes bit 6 of the bank value, not its sign, tells whether the left window is off.
bool IsSIC(int mode) { return (mode >= 51 && mode <= 53) || mode == 92; }
bool DropsSpecialWhenOff(int mode) {
    return mode == 12 || mode == 13 || mode == 14 || mode == 32 || mode == 33 || mode == 62;
}

// The bank register's value that passes everything through, for the SpartaDOS X cartridges
// that have one; 0 otherwise.
sint32 PassThroughBank(int mode) { return mode == 40 ? 8 : mode == 35 ? 16 : 0; }

// Bytes of image per step of bank register 1.
uint32 BankUnit(int mode) {
    // With 16K steps bank 3 starts at 0xC000 of the image, with 8K steps at 0x6000. A mode missing
    // here silently gets 8K, so a new mode with another bank size needs its own case.
    switch (mode) {
        case 15: case 16: case 17: case 18: case 19: case 20: case 21: case 22:
        case 77: case 96: case 72: case 73: case 32: case 33: case 49:
        case 51: case 52: case 53: case 92:
            return 0x4000;
        case 24: case 34: case 78: case 25: case 55: case 26: case 56: case 95:
            return 0x1000;
        case 64: case 65: case 66: case 67:
            return 0x8000;
        case 58:
            return 0x100;
        default:
            return 0x2000;
    }
}

uint32 Bank1Base(int mode) { return mode == 78 ? 0x2000 : 0; }

// Where the second window's banks begin in the buffer. For mode 24, bank 2 gives 0x4000 + 2 *
// 0x1000 = 0x6000.
uint32 Bank2Base(int mode) {
    switch (mode) {
        case 24: case 34: return 0x4000;
        case 78: return 0x6000;
        case 25: case 55: return 0x3000;
        default: return 0;
    }
}

uint32 Bank2Unit(int mode) { return mode == 58 ? 0x100 : 0x1000; }

// Bytes the image buffer holds: the small plain ROMs sit at the top of an 8K buffer, the OSS
// '034M' and '043M' images carry their made-up banks behind the 16K.
uint32 BufferSize(int mode, uint32 imageSize) {
    if (mode == 69 || mode == 70 || mode == 71)
        return 0x2000;
    // 0x7000 is the 16K image plus 12K of made-up banks; the bounds tests must use this figure, or
    // those banks would count as beyond the image.
    if (mode == 25 || mode == 55)
        return 0x7000;
    return imageSize;
}

// A mask of 0xFF stands for no mirroring and widens to all ones, the value UpdateBank1Layers tests
// for when it works out how many bytes the window needs.
uint32 MaskOf(uint8 pageMask) { return pageMask == 0xFF ? ~(uint32)0 : pageMask; }

}  // namespace cartridgeemulator_impl

namespace cemu = cartridgeemulator_impl;

template<class T>
void QVSaveStateCartridge::Exchange(T& rw) {
    // One body serves both directions, so saving and loading can't drift apart in names or fields.
    rw.Transfer("bank", &bank);
    rw.Transfer("bank2", &bank2);
    rw.Transfer("image_crc32", &image_crc32);
    rw.Transfer("image_crc32_valid", &image_crc32_valid);
    rw.Transfer("rom_crc32", &rom_crc32);
    rw.Transfer("ram", &ram);
}

// The template's body is visible only in this source file, so both instantiations have to be
// spelled out here for other files to link.
template void QVSaveStateCartridge::Exchange(QVSerializer&);
template void QVSaveStateCartridge::Exchange(QVDeserializer&);

QVCartridgeEmulator::QVCartridgeEmulator(int basePriority, QVCartridgePriority portPriority, bool fastBus)
    : mBasePriority(basePriority), mPortPriority(portPriority), mbFastBus(fastBus) {
    // Four entries per bank number, one for each 4K quarter of $8000-$BFFF; -1 means that no image
    // byte is known for that place.
    mDebugBankMap.resize(cemu::kDebugBanks * 4);
    std::fill(mDebugBankMap.begin(), mDebugBankMap.end(), -1);
}

QVCartridgeEmulator::~QVCartridgeEmulator() {
    // The layers go before the image they point into.
    Shutdown();
    ReleaseImage();
}

void QVCartridgeEmulator::GetDeviceInfo(QVDeviceInfo& info) { info.mpDef = &cemu::kCartridgeDeviceDef; }

void QVCartridgeEmulator::Init() {
    auto* scheduling = static_cast<IQVDeviceSchedulingService*>(GetService(kQVServiceID_SchedulingService));
    InitServices(static_cast<QVMemoryManager*>(GetService(kQVServiceID_MemoryManager)),
                 scheduling ? scheduling->GetMachineScheduler() : nullptr,
                 static_cast<IQVDeviceIndicatorManager*>(GetService(kQVServiceID_IndicatorManager)));
}

void QVCartridgeEmulator::InitServices(QVMemoryManager* memory, QVScheduler* scheduler,
                                       IQVDeviceIndicatorManager* indicators) {
    mpMemory = memory;
    mpScheduler = scheduler;
    mpIndicators = indicators;
    // The flag keeps a repeated call from adding the cartridge twice. Joining the port comes
    // before building the layers, because the left window's state is reported only while the
    // cartridge is on the port.
    if (mpPort && !mbOnPort) {
        mpPort->AddCartridge(this, mPortPriority, mPortSlot);
        mbOnPort = true;
    }
    // An image may have been loaded before the services were known; BuildLayers did nothing then,
    // so its layers are made now.
    if (mpImage)
        BuildLayers();
}

// Takes the cartridge off the machine but keeps the image, so a later InitServices can build the
// layers again. The memory manager's pointer is cleared only after DeleteLayers, which needs it.
void QVCartridgeEmulator::Shutdown() {
    if (mpScheduler)
        mpScheduler->UnsetEvent(mpCOSEvent);
    if (mpPort && mbOnPort) {
        mpPort->RemoveCartridge(mPortSlot, this);
        mbOnPort = false;
    }
    DeleteLayers();
    mpMemory = nullptr;
    mpScheduler = nullptr;
}

// ---- images ------------------------------------------------------------------------------------

bool QVCartridgeEmulator::Load(const wchar_t* path, QVCartLoadContext* context) {
    // The old layers point into the old image: they go before the file is opened.
    Unload();
    QVVFSFileView* rawView = nullptr;
    QVVFSOpenFileView(path, false, &rawView);
    kqrefptr<QVVFSFileView> view(rawView);
    // The smart pointer now holds its own reference, so the one handed over by the open call is
    // given back.
    rawView->Release();
    return Load(path, view->GetStream(), context);
}

bool QVCartridgeEmulator::Load(const wchar_t* path, IKQRandomAccessStream& stream, QVCartLoadContext* context) {
    // The old layers point into the old image: they go with it, also when the load fails.
    Unload();
    IQVCartridgeImage* image = nullptr;
    if (!QVLoadCartridgeImage(path, stream, context, &image) || !image)
        return false;
    TakeImage(image);
    // TakeImage has added a reference of its own; this drops the loader's.
    image->Release();
    return true;
}

void QVCartridgeEmulator::Load(IQVCartridgeImage* image) {
    Unload();
    if (image)
        TakeImage(image);
}

void QVCartridgeEmulator::LoadNewCartridge(QVCartridgeMode mode) {
    Unload();
    IQVCartridgeImage* image = nullptr;
    QVCreateCartridgeImage(mode, &image);
    TakeImage(image);
    image->Release();
}

void QVCartridgeEmulator::Load5200Default() {
    LoadNewCartridge(kQVCartridgeMode_5200_4K);
    if (QVLoadKernelResource(cemu::kResource5200Default, mpImageData, 0, 0x1000, true))
        mpImage->SetClean();
    // Set last, because loading the blank cartridge above clears the flag in TakeImage.
    mbDefault5200 = true;
}

// Returns the object to its empty state and is the first step of each load. The order matters:
// layers, then flash state, then the image whose buffer they use. With nothing left to show, the
// port is told to pass all three areas through and that the left window is inactive.
void QVCartridgeEmulator::Unload() {
    DeleteLayers();
    mpFlash.reset();
    ReleaseImage();
    mpImageData = nullptr;
    mImageSize = 0;
    mbDefault5200 = false;
    std::fill(mDebugBankMap.begin(), mDebugBankMap.end(), -1);
    mRAM.clear();
    mMode = kQVCartridgeMode_None;
    mBank = mBank2 = 0;
    mInitialBank = mInitialBank2 = 0;
    mbImageDirty = false;
    if (mpPort && mbOnPort) {
        mpPort->EnablePassThrough(mPortSlot, true, true, true);
        mpPort->OnLeftWindowChanged(mPortSlot, false);
    }
}

void QVCartridgeEmulator::Save(const wchar_t* path, bool withHeader) {
    if (!mpImage)
        throw KQException("There is no cartridge to save.");
    QVSaveCartridgeImage(mpImage, path, withHeader);
    // Reached only when the save did not throw, so a failed save leaves the image marked as
    // changed.
    mbImageDirty = false;
}

const wchar_t* QVCartridgeEmulator::GetPath() const { return mpImage ? mpImage->GetPath() : nullptr; }

std::optional<uint32> QVCartridgeEmulator::GetImageFileCRC() const {
    return mpImage ? mpImage->GetImageFileCRC() : std::nullopt;
}

std::optional<QVChecksumSHA256> QVCartridgeEmulator::GetImageFileSHA256() const {
    return mpImage ? mpImage->GetImageFileSHA256() : std::nullopt;
}

bool QVCartridgeEmulator::IsBASICDisableAllowed() const { return !Record().mbBASICDisableForbidden; }

void QVCartridgeEmulator::ReleaseImage() {
    if (mpImage) {
        mpImage->Release();
        mpImage = nullptr;
    }
}

// Adopts an image with a reference of its own. The mode is set first because Record() depends on
// it, and an invalid mode becomes None. The RAM gets its final size before BuildLayers, since mode
// 36 maps a layer onto it and a later resize could move the storage.
void QVCartridgeEmulator::TakeImage(IQVCartridgeImage* image) {
    image->AddRef();
    mpImage = image;
    const sint32 mode = image->GetMode();
    mMode = QVIsValidCartridgeMode(mode) ? (QVCartridgeMode)mode : kQVCartridgeMode_None;
    const QVCartridgeModeRecord& r = Record();
    mInitialBank = mBank = r.mInitialBank;
    mInitialBank2 = mBank2 = r.mInitialBank2;
    mImageSize = image->GetImageSize();
    mpImageData = image->GetBuffer();
    mbDefault5200 = false;
    mRAM.resize(r.mRAMSize);
    if (r.mRAMSize)
        memset(mRAM.data(), r.mRAMFill, r.mRAMSize);
    BuildDebugBankMap();
    BuildLayers();
    // Runs after the initial banks are stored, as it copies them back into mBank and mBank2.
    ColdReset();
    mbImageDirty = image->IsDirty();
}

// Offset and size of the bytes a save writes.
uint32 QVCartridgeEmulator::LinearOffset() const {
    // The small ROMs end at the top of their 8K buffer: a 2K image starts at 0x2000 - 0x800 =
    // 0x1800, a 4K one at 0x1000.
    return mMode == 69 ? 0x1800 : mMode == 70 || mMode == 71 ? 0x1000 : 0;
}

uint32 QVCartridgeEmulator::LinearSize() const { return mpImageData ? mImageSize : 0; }

// Records where each bank's 4K quarters lie in the buffer, for DebugReadBanked. Quarters 0 and 1
// are $8000 and $9000, quarters 2 and 3 are $A000 and $B000. Modes without a case keep -1
// throughout and read as 0.
void QVCartridgeEmulator::BuildDebugBankMap() {
    std::fill(mDebugBankMap.begin(), mDebugBankMap.end(), -1);
    auto set = [this](uint32 bank, uint32 quarter, sint32 offset) { mDebugBankMap[bank * 4 + quarter] = offset; };
    switch ((int)mMode) {
        case 1:
        case 69:
        case 70: {
            // The small ROMs repeat within their 8K.
            const uint32 base = LinearOffset();
            // The size decides what $B000 shows: for 8K, 0x1000 % 0x2000 gives the second half,
            // while for 4K, 0x1000 % 0x1000 is 0 and $B000 repeats $A000.
            const uint32 size = mMode == 1 ? 0x2000 : mImageSize;
            for (uint32 b = 0; b < cemu::kDebugBanks; ++b) {
                set(b, 2, (sint32)base);
                set(b, 3, (sint32)(base + (0x1000 % size)));
            }
            break;
        }
        case 2:
            for (uint32 b = 0; b < cemu::kDebugBanks; ++b)
                for (uint32 q = 0; q < 4; ++q)
                    set(b, q, (sint32)(q * 0x1000));
            break;
        case 12: case 14: case 35: case 40: case 62:
        case 98: case 99: case 100: case 101: case 102: case 103: case 104: case 105: case 106:
        case 83: case 94: {
            uint32 banks = mImageSize / 0x2000;
            // Only the first eight banks are listed for these two modes, however large the image
            // is.
            if (mMode == 83 || mMode == 94)
                banks = 8;
            for (uint32 b = 0; b < banks && b < cemu::kDebugBanks; ++b) {
                set(b, 2, (sint32)(b * 0x2000));
                set(b, 3, (sint32)(b * 0x2000 + 0x1000));
            }
            break;
        }
        default:
            break;
    }
}

uint8 QVCartridgeEmulator::DebugReadLinear(uint32 offset) const {
    if (!mpImageData || offset >= LinearSize())
        return 0;
    return mpImageData[LinearOffset() + offset];
}

uint8 QVCartridgeEmulator::DebugReadBanked(uint32 address) const {
    // The bank number is in bits 16-23 and the CPU address below it. In mode 12, 0x03B234 means
    // bank 3, quarter 3: the map gives 3 * 0x2000 + 0x1000 = 0x7000, and the byte is at 0x7234.
    const uint32 cpu = address & 0xFFFF;
    if (!mpImageData || cpu < 0x8000 || cpu >= 0xC000)
        return 0;
    const sint32 offset = mDebugBankMap[((address >> 16) & 0xFF) * 4 + ((cpu - 0x8000) >> 12)];
    if (offset < 0)
        return 0;
    // The small ROMs repeat within the quarter.
    const uint32 mirror = std::min<uint32>(0x1000, mImageSize);
    // With a 2K image mapped at 0x1800, $A900 becomes 0x1800 + (0x900 & 0x7FF) = 0x1900. The
    // masking needs an image size that is a power of two when it is below 4K.
    const uint32 at = (uint32)offset + ((cpu & 0x0FFF) & (mirror - 1));
    // The limit is the buffer's size, not the image's: a 2K image's bytes lie at 0x1800 and up,
    // well past its own size.
    return at < cemu::BufferSize(mMode, mImageSize) ? mpImageData[at] : 0;
}

const QVMemoryLayer* QVCartridgeEmulator::GetLayer(uint32 index) const {
    const QVMemoryLayer* const layers[7] = {mpFixed1, mpFixed2, mpVariable1, mpVariable2,
                                            mpSpecial1, mpSpecial2, mpControl};
    return index < 7 ? layers[index] : nullptr;
}

// ---- layers ------------------------------------------------------------------------------------

void QVCartridgeEmulator::DeleteLayers() {
    // The flash handlers let go first, while the layers still exist, and also when there is no
    // memory manager.
    QVFlashCartridgeHandlers::Detach(*this);
    if (!mpMemory)
        return;
    for (QVMemoryLayer** layer :
         {&mpFixed1, &mpFixed2, &mpVariable1, &mpVariable2, &mpSpecial1, &mpSpecial2, &mpControl})
        mpMemory->DeleteLayerPtr(layer);
}

// Accepts a null layer, so that the bank code can name windows which the current mode doesn't
// have.
void QVCartridgeEmulator::EnableWindow(QVMemoryLayer* layer, bool enabled) {
    if (layer)
        mpMemory->EnableLayer(layer, enabled);
}

// Builds the current mode's layers from its record, with priorities rising from the fixed windows
// (base) through the variable ones (+1, +2) and the special ones (+3, +4) to the control page
// (+5). Where windows overlap, this order decides which one answers, so a bank shows over a fixed
// window and hotspots over both.
void QVCartridgeEmulator::BuildLayers() {
    if (!mpMemory)
        return;
    DeleteLayers();
    const QVCartridgeModeRecord& r = Record();
    QVMemoryManager& mm = *mpMemory;
    const int base = mBasePriority;

    auto makeFixed = [&](const QVCartridgeModeRecord::FixedWindow& w, QVMemoryLayer*& layer, const char* name,
                         const uint8* memory) {
        // A page count of zero means the mode has no such window; its pointer stays unset and
        // later code tests for that.
        if (!w.mPageCount)
            return;
        layer = mm.CreateLayer(base, memory + w.mImageOffset, w.mFirstPage, w.mPageCount, true);
        if (w.mPageMask != 0xFF)
            mm.SetLayerMemory(layer, memory + w.mImageOffset, w.mFirstPage, w.mPageCount, w.mPageMask);
        mm.SetLayerName(layer, name);
        mm.EnableLayer(layer, true);
    };
    makeFixed(r.mFixed1, mpFixed1, "Cartridge fixed window 1", mpImageData);
    // In mode 36 the second fixed window shows the cartridge's RAM instead of its ROM.
    makeFixed(r.mFixed2, mpFixed2, "Cartridge fixed window 2", mMode == 36 ? mRAM.data() : mpImageData);

    if (r.mVariable1.mPageCount) {
        const auto& w = r.mVariable1;
        // The start of the image is only a first address. The layer isn't enabled here;
        // UpdateBank1, called below, picks the real bank and decides whether it shows.
        mpVariable1 = mm.CreateLayer(base + 1, mpImageData, w.mFirstPage, w.mPageCount, true);
        if (w.mPageMask != 0xFF)
            mm.SetLayerMemory(mpVariable1, mpImageData, w.mFirstPage, w.mPageCount, w.mPageMask);
        mm.SetLayerName(mpVariable1, "Cartridge variable window 1");
    }
    if (r.mVariable2.mPageCount) {
        mpVariable2 = mm.CreateLayer(base + 2, mpImageData, r.mVariable2.mFirstPage, r.mVariable2.mPageCount, true);
        mm.SetLayerName(mpVariable2, "Cartridge variable window 2");
    }
    auto handlers = [this](QVMemoryHandlerTable::ReadHandler debugRead, QVMemoryHandlerTable::ReadHandler read,
                           QVMemoryHandlerTable::WriteHandler write) {
        QVMemoryHandlerTable t;
        t.mbPassReads = t.mbPassAnticReads = t.mbPassWrites = true;
        // The handlers get this object as their context, which is how an access on the bus finds
        // its way back to the bank setters.
        t.mpThis = this;
        t.mpDebugReadHandler = debugRead;
        t.mpReadHandler = read;
        t.mpWriteHandler = write;
        return t;
    };
    if (r.mSpecial.mPageCount) {
        const auto& s = r.mSpecial;
        const auto table = handlers(s.mpDebugRead, s.mpRead, s.mpWrite);
        mpSpecial1 = mm.CreateLayer(base + 3, table, s.mFirstPage, s.mPageCount);
        mm.SetLayerName(mpSpecial1, "Cartridge special window 1");
        // The Bounty Bob cartridges' second group of hotspots sits 4K above the first.
        if (mMode == 24 || mMode == 34 || mMode == 78) {
            QVMemoryHandlerTable t2 = table;
            QVSetCartridgeSecondHotspotHandlers(mMode, t2);
            mpSpecial2 = mm.CreateLayer(base + 4, t2, s.mFirstPage + 0x10, s.mPageCount);
            mm.SetLayerName(mpSpecial2, "Cartridge special window 2");
            mm.SetLayerModes(mpSpecial2, kQVMemoryAccessMode_RW);
        }
        // These modes' hotspots work from the start; for other modes the special window is
        // switched elsewhere, mostly with the bank.
        if (mMode == 24 || mMode == 34 || mMode == 78 || (mMode >= 64 && mMode <= 67))
            mm.SetLayerModes(mpSpecial1, kQVMemoryAccessMode_RW);
    }
    if (r.mControl.mbPresent) {
        const auto& c = r.mControl;
        mpControl = mm.CreateLayer(base + 5, handlers(c.mpDebugRead, c.mpRead, c.mpWrite), 0xD5, 1);
        mm.SetLayerName(mpControl, "Cartridge control window 1");
        // Only the directions the cartridge decodes are enabled. With just writes decoded, this
        // layer doesn't take reads of $D5xx.
        mm.SetLayerModes(mpControl, (QVMemoryAccessMode)((c.mbReadsDecoded ? kQVMemoryAccessMode_AR : 0) |
                                                         (c.mbWritesDecoded ? kQVMemoryAccessMode_W : 0)));
    }
    // Comes after the windows exist and before the first bank update, which asks the flash
    // handlers before doing anything itself.
    QVFlashCartridgeHandlers::Attach(*this);
    for (QVMemoryLayer* layer : {mpFixed1, mpFixed2, mpVariable1, mpVariable2, mpSpecial1, mpSpecial2, mpControl})
        if (layer)
            mm.SetLayerIoBus(layer, true);
    if (mMode == 97)
        mm.EnableLayer(mpSpecial1, true);

    // Usable as an address mask when the size is a power of two; an empty image gives 0 instead of
    // wrapping to all ones.
    mImageMask = mImageSize ? mImageSize - 1 : 0;
    for (QVMemoryLayer* layer : {mpFixed1, mpFixed2, mpVariable1, mpVariable2, mpSpecial1, mpSpecial2, mpControl})
        if (layer)
            mm.SetLayerFastBus(layer, mbFastBus);
    // Fresh layers know nothing of the enables set earlier, so these are applied again. The banks
    // are then placed by direct calls, because SetCartBank would return at once for an unchanged
    // value.
    ApplyLayerMasks();
    UpdateBank1();
    if (mpVariable2)
        UpdateBank2();
    ReportLeftActive();
}

void QVCartridgeEmulator::ApplyLayerMasks() {
    if (!mpMemory)
        return;
    QVMemoryManager& mm = *mpMemory;
    uint32 first = 0, count = 0;
    // With both sides on, the mask covers all pages, so windows outside $8000-$BFFF stay visible
    // too. Left alone keeps pages $A0-$BF, right alone $80-$9F, and neither leaves a count of 0,
    // which hides everything.
    if (mbLeftEnabled && mbRightEnabled)
        count = QVMemoryManager::kPageCount;
    else if (mbLeftEnabled)
        first = 0xA0, count = 0x20;
    else if (mbRightEnabled)
        first = 0x80, count = 0x20;
    for (QVMemoryLayer* layer : {mpFixed1, mpFixed2, mpVariable1, mpVariable2, mpSpecial1, mpSpecial2})
        if (layer)
            mm.SetLayerMaskRange(layer, first, count);
    // The control page follows its own enable and is left out of the loop above, whose ranges
    // would cut it off whenever only one side is on.
    if (mpControl)
        mm.SetLayerMaskRange(mpControl, 0xD5, mbCCTLEnabled ? 1 : 0);
}

// Works from the bank value alone. A SIC bank of 0x40 is inactive and 0x3F active; mode 106 uses
// bit 7 as well as the sign; the others are active for any bank from 0 up.
bool QVCartridgeEmulator::IsLeftCartActive() const {
    if (cemu::IsSIC(mMode))
        return !(mBank & 0x40);
    if (mMode == 106)
        return mBank >= 0 && !(mBank & 0x80);
    if (mMode == kQVCartridgeMode_None)
        return false;
    return mBank >= 0;
}

// What the port is told, which differs from IsLeftCartActive in a few modes. In mode 40, bank 8
// isn't negative, yet it passes everything through and so counts as inactive; mode 24 stays active
// even with a negative bank.
bool QVCartridgeEmulator::ReportsLeftActive() const {
    if (mMode == 41 || mMode == kQVCartridgeMode_None)
        return false;
    if (mBank < 0)
        return mMode == 24;
    if (const sint32 pass = cemu::PassThroughBank(mMode); pass && mBank == pass)
        return false;
    return IsLeftCartActive();
}

void QVCartridgeEmulator::ReportLeftActive() {
    if (mpPort && mbOnPort)
        mpPort->OnLeftWindowChanged(mPortSlot, ReportsLeftActive());
}

void QVCartridgeEmulator::SetPassThrough(bool left, bool right, bool control) {
    if (mpPort && mbOnPort)
        mpPort->EnablePassThrough(mPortSlot, left, right, control);
}

void QVCartridgeEmulator::SetCartEnables(bool leftEnable, bool rightEnable, bool cctlEnable) {
    if (leftEnable == mbLeftEnabled && rightEnable == mbRightEnabled && cctlEnable == mbCCTLEnabled)
        return;
    mbLeftEnabled = leftEnable;
    mbRightEnabled = rightEnable;
    mbCCTLEnabled = cctlEnable;
    ApplyLayerMasks();
}

void QVCartridgeEmulator::SetFastBus(bool enabled) {
    if (enabled == mbFastBus)
        return;
    // Kept even without a memory manager, since BuildLayers hands the flag to the layers it makes.
    mbFastBus = enabled;
    if (!mpMemory)
        return;
    for (QVMemoryLayer* layer : {mpFixed1, mpFixed2, mpVariable1, mpVariable2, mpSpecial1, mpSpecial2, mpControl})
        if (layer)
            mpMemory->SetLayerFastBus(layer, enabled);
}

// ---- banks -------------------------------------------------------------------------------------

void QVCartridgeEmulator::SetCartBank(sint32 bank) {
    // An unchanged bank costs nothing. Code that changes something else the windows depend on,
    // such as the cartridge switch, must therefore call UpdateBank1 itself.
    if (bank == mBank)
        return;
    mBank = bank;
    UpdateBank1();
}

void QVCartridgeEmulator::SetCartBank2(sint32 bank) {
    if (bank == mBank2)
        return;
    mBank2 = bank;
    UpdateBank2();
}

// The port hears of the new state first, also when the flash handlers then place the windows
// themselves and end the update with a true result. Otherwise the ordinary layers are set and the
// handlers follow them.
void QVCartridgeEmulator::UpdateBank1() {
    ReportLeftActive();
    if (QVFlashCartridgeHandlers::UpdateBanks(*this))
        return;
    UpdateBank1Layers();
    QVFlashCartridgeHandlers::SyncWindows(*this);
}

void QVCartridgeEmulator::UpdateBank1Layers() {
    if (!mpMemory || !mpImageData)
        return;
    QVMemoryManager& mm = *mpMemory;
    const int mode = mMode;
    const QVCartridgeModeRecord& r = Record();

    // At the pass-through value the cartridge hides its window and opens all three areas to
    // whatever is behind it; at other banks it closes left and right but leaves the control area
    // open. In mode 40, bank 8 passes through while bank 3 shows 0x6000.
    if (const sint32 pass = cemu::PassThroughBank(mode)) {
        if (mBank == pass) {
            EnableWindow(mpVariable1, false);
            SetPassThrough(true, true, true);
            return;
        }
        SetPassThrough(false, false, true);
    }

    // A negative bank means switched off, and which layers go besides the variable window depends
    // on the mode.
    if (mBank < 0) {
        EnableWindow(mpVariable1, false);
        if (cemu::IsSwitchableXEGS(mode))
            EnableWindow(mpFixed1, false);
        // Mode 79 works the other way round: its special window is on just while the bank is off.
        if (mode == 79 || cemu::DropsSpecialWhenOff(mode))
            EnableWindow(mpSpecial1, mode == 79);
        // Only the write half of the control page goes, so after this the program can't change the
        // bank through it any more.
        if (mode == 94 && mpControl)
            mm.EnableLayer(mpControl, kQVMemoryAccessMode_W, false);
        if (cemu::IsXEMulticart(mode))
            EnableWindow(mpVariable2, false);
        return;
    }

    if (cemu::IsSwitchableXEGS(mode))
        EnableWindow(mpFixed1, true);
    if (mode == 79)
        EnableWindow(mpSpecial1, false);
    // A reset or the menu button brings the JRC's register back.
    if (mode == 94 && mpControl)
        mm.EnableLayer(mpControl, kQVMemoryAccessMode_W, true);
    // A mode without a variable window has nothing left to place.
    if (!mpVariable1)
        return;

    const auto& w = r.mVariable1;
    const uint32 bufferSize = cemu::BufferSize(mode, mImageSize);
    const uint32 unit = cemu::BankUnit(mode);
    uint32 offset = cemu::Bank1Base(mode) + (uint32)mBank * unit;
    uint32 pageMask = cemu::MaskOf(w.mPageMask);

    if (cemu::IsXEMulticart(mode)) {
        // The bank wraps at the image size, which has to be a power of two. With 128K, bank 0x85
        // gives 0x10A000 & 0x1FFFF = 0xA000; bit 7 is set, so the second window also shows the 16K
        // block's start at 0x8000.
        offset = ((uint32)mBank * 0x2000) & (mImageSize - 1);
        if (mpVariable2) {
            if (mBank & 0x80) {
                mm.SetLayerMemory(mpVariable2, mpImageData + (offset & 0x1FC000));
                mm.EnableLayer(mpVariable2, true);
            } else {
                mm.EnableLayer(mpVariable2, false);
            }
        }
    } else if (mode == 72) {
        // Only the low five bits select a bank: 33 shows the same 16K as 1.
        offset = ((uint32)mBank & 31) * 0x4000;
    } else if ((mode == 32 || mode == 33) && mBank >= 64) {
        // The EEPROM area, 8K mirrored over the window.
        offset = mode == 32 ? 0x100000 : 0x80000;
        // 0x1F keeps 32 pages, which is 8K, and also lowers the byte count that the bounds test
        // below asks for.
        pageMask = 0x1F;
    } else if (mode == 33 && mBank >= 32) {
        // Banks 32 to 63 lie in the cartridge's RAM, so 32 * 0x4000 = 0x80000 is taken off: bank
        // 32 starts at 0 and bank 33 at 0x4000. This branch returns early because the test below
        // measures against the image buffer.
        offset = (uint32)mBank * 0x4000 - 0x80000;
        if (offset + 0x4000 <= mRAM.size()) {
            mm.SetLayerMemory(mpVariable1, mRAM.data() + offset, w.mFirstPage, w.mPageCount, pageMask, 0);
            mm.EnableLayer(mpVariable1, true);
        }
        return;
    } else if (mode == 96 && !mbCartSwitch) {
        mm.EnableLayer(mpVariable1, false);
        return;
    }

    // A mirrored window needs only the repeated part to exist: a mask of 0x1F asks for 0x20 * 256
    // = 0x2000 bytes, whatever the window's page count.
    const uint32 windowBytes = (pageMask != ~(uint32)0 ? pageMask + 1 : w.mPageCount) * 256;
    // The sum is made in 64 bits, so a large offset can't wrap around and slip under the limit.
    if ((uint64)offset + windowBytes > bufferSize) {
        // Beyond the image: nothing to show.
        mm.EnableLayer(mpVariable1, false);
        return;
    }
    // Only 8K banks get an address space numbered by bank.
    if (unit == 0x2000)
        mm.SetLayerMemoryAndAddressSpace(mpVariable1, mpImageData + offset, w.mFirstPage, w.mPageCount,
                                         QVCartridgeBankedAddressSpace(mBank), pageMask, 1);
    else
        mm.SetLayerMemory(mpVariable1, mpImageData + offset, w.mFirstPage, w.mPageCount, pageMask, 1);
    mm.EnableLayer(mpVariable1, true);
}

void QVCartridgeEmulator::UpdateBank2() {
    if (!mpMemory || !mpVariable2 || !mpImageData)
        return;
    const int mode = mMode;
    // Here one routine of the flash handlers places both windows, so a change of either bank goes
    // to it.
    if (QVFlashCartridgeHandlers::IsTheCart(*this)) {
        QVFlashCartridgeHandlers::UpdateBanks(*this);
        return;
    }
    // mBank2 doesn't place the second window in these modes; for the XE multicarts
    // UpdateBank1Layers does it from mBank.
    if (cemu::IsSIC(mode) || cemu::IsXEMulticart(mode) || mode == 83 || mode == 94)
        return;
    if (mBank2 < 0) {
        mpMemory->EnableLayer(mpVariable2, false);
        return;
    }
    const uint32 offset = cemu::Bank2Base(mode) + (uint32)mBank2 * cemu::Bank2Unit(mode);
    const uint32 bytes = Record().mVariable2.mPageCount * 256;
    if ((uint64)offset + bytes > cemu::BufferSize(mode, mImageSize)) {
        mpMemory->EnableLayer(mpVariable2, false);
        return;
    }
    mpMemory->SetLayerMemory(mpVariable2, mpImageData + offset);
    mpMemory->EnableLayer(mpVariable2, true);
}

// Puts the banks back and resets the flash handlers before either update, since the updates
// consult them. The updates are called directly because flash state may have changed even where
// the bank numbers have not. RAM contents are left alone.
void QVCartridgeEmulator::ColdReset() {
    mBank = mInitialBank;
    mBank2 = mInitialBank2;
    QVFlashCartridgeHandlers::ColdReset(*this);
    UpdateBank1();
    if (mpVariable2)
        UpdateBank2();
    if (mMode == kQVCartridgeMode_SC3D)
        memset(mSC3D, 0xFF, sizeof mSC3D);
}

void QVCartridgeEmulator::OnScheduledEvent(uint32) {
    // The event has fired, so its pointer is dropped first; Shutdown would otherwise try to cancel
    // an event that is gone.
    mpCOSEvent = nullptr;
    if (mMode == kQVCartridgeMode_COS32K && mBank != 1) {
        mBank = 1;
        UpdateBank1();
    }
}

// ---- buttons -----------------------------------------------------------------------------------

uint32 QVCartridgeEmulator::GetSupportedButtons() const {
    switch ((int)mMode) {
        case 74: case 75: case 76: case 83: case 94:
            return 1u << kButtonMenu;
        case 96:
            return 1u << kButtonSwitch;
        default:
            return 0;
    }
}

bool QVCartridgeEmulator::IsButtonDepressed(uint32 button) const {
    return button == kButtonSwitch && mMode == kQVCartridgeMode_COS32K && mbCartSwitch;
}

void QVCartridgeEmulator::ActivateButton(uint32 button, bool down) {
    if (button == kButtonSwitch) {
        // A repeated report of the same position is ignored.
        if (down == mbCartSwitch)
            return;
        // The position is stored in all modes, but only this one has a window that depends on it
        // and needs redrawing.
        mbCartSwitch = down;
        if (mMode == kQVCartridgeMode_COS32K)
            UpdateBank1();
    } else if (button == kButtonMenu && down) {
        // The menu button acts on the press, not the release. Modes 74 to 76 get a full cold
        // reset; 83 and 94 only return to their initial banks, which for mode 94 also makes its
        // register writable again if that bank isn't negative.
        if (mMode >= 74 && mMode <= 76) {
            ColdReset();
        } else if (mMode == 83 || mMode == 94) {
            SetCartBank(mInitialBank);
            SetCartBank2(mInitialBank2);
        }
    }
}

// ---- save states -------------------------------------------------------------------------------

kqrefptr<QVSaveStateCartridge> QVCartridgeEmulator::SaveState() const {
    kqrefptr<QVSaveStateCartridge> state(new QVSaveStateCartridge);
    state->bank = mBank;
    state->bank2 = mBank2;
    if (const std::optional<uint32> crc = GetImageFileCRC()) {
        state->image_crc32 = *crc;
        // The flag tells a real checksum that happens to be 0 from an image that has none.
        state->image_crc32_valid = true;
    }
    const uint32 size = LinearSize();
    // Starting from all ones and inverting the result is the usual CRC-32 form. It covers just the
    // bytes a save writes, not the padding below a small ROM.
    state->rom_crc32 =
        ~KQCRCTable::CRC32.Process(0xFFFFFFFF, size ? mpImageData + LinearOffset() : nullptr, size);
    if (!mRAM.empty()) {
        state->ram = new QVSaveStateMemoryBuffer;
        state->ram->mpDirectPackagingPath = L"cart-ram.bin";
        state->ram->GetWriteBuffer().assign(mRAM.data(), mRAM.size());
    }
    return state;
}

kqrefptr<IQVObjectState> QVCartridgeEmulator::SaveState(QVSnapshotContext&) const {
    return kqrefptr<IQVObjectState>(SaveState().get());
}

void QVCartridgeEmulator::LoadState(const IQVObjectState* state, QVSnapshotContext&) { LoadState(state); }

void QVCartridgeEmulator::LoadState(const IQVObjectState* state) {
    const QVSaveStateCartridge* s = QVCastObjectState<QVSaveStateCartridge>(state);
    // A state that is missing or of another type changes nothing.
    if (!s)
        return;
    const QVCartridgeModeRecord& r = Record();
    // The state may come from a different cartridge, so its banks are forced into this mode's
    // range before they are used as offsets into the image.
    SetCartBank(std::clamp(s->bank, r.mBankMin, r.mBankMax));
    SetCartBank2(std::clamp(s->bank2, r.mBank2Min, r.mBank2Max));
    if (!mRAM.empty()) {
        // Filling first settles what happens to bytes the state lacks: with 8K saved and 32K of
        // RAM, the last 24K read 0xFF, and a state without RAM leaves all of it at 0xFF.
        memset(mRAM.data(), 0xFF, mRAM.size());
        if (s->ram) {
            const kqfastvector<uint8>& bytes = s->ram->GetReadBuffer();
            memcpy(mRAM.data(), bytes.data(), std::min<size_t>(bytes.size(), mRAM.size()));
        }
    }
}

// Older states arrive in chunks: the "CART" chunk only fills in the bank values, and the end
// handler makes them visible.
void QVCartridgeEmulator::BeginLoadState(QVSaveStateReader& reader) {
    using Handler = QVSaveStateMethodReadHandler<QVCartridgeEmulator>;
    reader.RegisterHandler(kQVSaveStateSection_Private, QVSaveStateChunkId("CART"),
                           Handler(this, &QVCartridgeEmulator::LoadLegacyChunk));
    reader.RegisterHandler(kQVSaveStateSection_End, 0, Handler(this, &QVCartridgeEmulator::EndLoadState));
}

void QVCartridgeEmulator::LoadLegacyChunk(QVSaveStateReader& reader) {
    // The read order is the chunk's layout. The values go straight into the fields without
    // touching the layers.
    mBank = reader.ReadSint32();
    mBank2 = reader.ReadSint32();
}

void QVCartridgeEmulator::EndLoadState(QVSaveStateReader&) {
    // Called directly, because the fields already hold the new banks and the setters would see no
    // change.
    UpdateBank1();
    if (mpVariable2)
        UpdateBank2();
}

/*
 * Turns two constant tables of device kinds into one constant array of definitions and decides, at
 * the moment a device is created, whether a real factory or a placeholder answers. A kind's
 * position in the joined tables is its identity here: the same index selects its row, its
 * definition, its creation function and its slot among the bound factories. Binding a factory
 * changes only that slot, so the definitions stay constant and pointers to them stay valid while
 * the program runs. Lookups by tag go through one search, which yields both the definition and the
 * index needed to reach the slot.
 */
#include <core/devicedefinitions.h>
#include <core/devicemanager.h>
#include <core/deviceuiservices.h>
#include <core/propertyset.h>

#include <array>
#include <cstring>
#include <utility>

namespace {

// One table entry, holding the parts of a definition that are plain data. The creation function is
// left out because it depends on the entry's position and is added by MakeDefinitions.
struct Row {
    // The lookup key, which must be unique across both tables: the search stops at the first
    // match, so a later row with the same tag could never have a factory bound to it.
    const char* mpTag;
    // May be null, as for "rtime8", and may be shared: "hdphysdisk", "hdrawimage" and "hdvhdimage"
    // all carry "harddisk". It therefore does not identify a kind.
    const char* mpConfigTag;
    const wchar_t* mpName;
    // Copied unchanged into the definition; bits are combined with OR, as in the "pbidisk" row.
    uint32 mFlags;
};

// The main list.
constexpr Row kMainRows[] = {
    {"modem", "modem", L"Modem", 0},
    {"blackbox", "blackbox", L"BlackBox", 1},
    {"blackboxfloppy", "blackboxfloppy", L"Black Box Floppy Board", 0},
    {"mio", "mio", L"MIO", 1},
    {"harddisk", "harddisk", L"Hard disk", 0},
    {"hdphysdisk", "harddisk", L"Hard disk image (physical disk)", 0},
    {"hdrawimage", "harddisk", L"Hard disk image (raw file)", 0},
    {"hdvhdimage", "harddisk", L"Hard disk image (VHD file)", 0},
    {"rtime8", nullptr, L"R-Time 8", 0},
    {"covox", "covox", L"Covox", 0},
    {"xep80", "xep80", L"XEP80", 0},
    {"slightsid", nullptr, L"SlightSID", 0},
    {"dragoncart", "dragoncart", L"DragonCart", 0},
    {"sioclock", nullptr, L"SIO Real-Time Clock", 0},
    {"testsiopoll3", nullptr, L"SIO Type 3 Poll Test Device", 0},
    {"testsiopoll4", nullptr, L"SIO Type 4 Poll Test Device", 0},
    {"testsiohs", nullptr, L"SIO High Speed Test Device", 0},
    {"pclink", "pclink", L"PCLink", 0},
    {"hostfs", "hostfs", L"Host device (H:)", 0},
    {"printer", "printer", L"Printer (P:)", 0},
    {"850", "850", L"850 Interface Module", 0},
    {"850full", "850full", L"850 Interface Module (full emulation)", 0},
    {"835", "835", L"835 Modem", 0},
    {"1030", "1030", L"1030 Modem", 0},
    {"xm301", "835", L"XM301 Modem", 0},
    {"sx212", "sx212", L"SX212 Modem", 0},
    {"midimate", nullptr, L"DedaVive", 0},
    {"sdrive", nullptr, L"SDrive", 0},
    {"sio2sd", nullptr, L"SIO2SD", 0},
    {"veronica", "veronica", L"Veronica", 0},
    {"rverter", nullptr, L"R-Verter", 0},
    {"soundboard", "soundboard", L"SoundBoard", 0},
    {"pocketmodem", "pocketmodem", L"Pocket Modem", 0},
    {"kmkjzide", "kmkjzide", L"KMK/JZ IDE v1", 1},
    {"kmkjzide2", "kmkjzide2", L"KMK/JZ IDE v2", 1},
    {"myide-d1xx", nullptr, L"MyIDE (internal)", 0},
    {"myide-d5xx", nullptr, L"MyIDE (cartridge)", 0},
    {"myide2", "myide2", L"MyIDE-II", 1},
    {"side", nullptr, L"SIDE", 0},
    {"side2", nullptr, L"SIDE 2", 0},
    {"side3", "side3", L"SIDE 3", 0},
    {"pbidisk", "pbidisk", L"PBI Disk Patch", QVDeviceDefinition::kFlag_Internal | QVDeviceDefinition::kFlag_Hidden},
    {"diskdrive810", "diskdrive810", L"810 disk drive (full emulation)", 0},
    {"diskdrive810archiver", "diskdrive810archiver", L"810 Archiver disk drive (full emulation)", 0},
    {"diskdrivehappy810", "diskdrivehappy810", L"Happy 810 disk drive (full emulation)", 0},
    {"diskdrive1050", "diskdrive1050", L"1050 disk drive (full emulation)", 0},
    {"diskdriveusdoubler", "diskdriveusdoubler", L"US Doubler disk drive (full emulation)", 0},
    {"diskdrivespeedy1050", "diskdrivespeedy1050", L"Speedy 1050 disk drive (full emulation)", 0},
    {"diskdrivespeedyxf", "diskdrivespeedyxf", L"Speedy XF disk drive (full emulation)", 0},
    {"diskdrivehappy1050", "diskdrivehappy1050", L"Happy 1050 disk drive (full emulation)", 0},
    {"diskdrivesuperarchiver", "diskdrivesuperarchiver", L"Super Archiver disk drive (full emulation)", 0},
    {"diskdrivesuperarchiverbw", "diskdrivesuperarchiverbw", L"Super Archiver disk drive with BitWriter (full emulation)", 0},
    {"diskdrivetoms1050", "diskdrivetoms1050", L"TOMS 1050 disk drive (full emulation)", 0},
    {"diskdrivetygrys1050", "diskdrivetygrys1050", L"Tygrys 1050 disk drive (full emulation)", 0},
    {"diskdrive1050duplicator", "diskdrive1050duplicator", L"1050 Duplicator disk drive (full emulation)", 0},
    {"diskdrive1050turbo", "diskdrive1050turbo", L"1050 Turbo disk drive (full emulation)", 0},
    {"diskdrive1050turboii", "diskdrive1050turboii", L"1050 Turbo II disk drive (full emulation)", 0},
    {"diskdriveisplate", "diskdriveisplate", L"I.S. Plate disk drive (full emulation)", 0},
    {"diskdriveindusgt", "diskdriveindusgt", L"Indus GT disk drive (full emulation)", 0},
    {"diskdrivexf551", "diskdrivexf551", L"XF551 disk drive (full emulation)", 0},
    {"diskdriveatr8000", "diskdriveatr8000", L"ATR8000 disk drive (full emulation)", 0},
    {"diskdrivepercom", "diskdrivepercom", L"Percom RFD disk drive (full emulation)", 0},
    {"diskdrivepercomat", "diskdrivepercomat", L"Percom AT-88 disk drive (full emulation)", 0},
    {"diskdrivepercomatspd", "diskdrivepercomatspd", L"Percom AT88-SPD disk drive (full emulation)", 0},
    {"diskdrive810turbo", "diskdrive810turbo", L"810 Turbo disk drive (full emulation)", 0},
    {"diskdriveamdc", "diskdriveamdc", L"Amdek AMDC-I/II disk drive (full emulation)", 0},
    {"diskdrive815", "diskdrive815", L"815 disk drive (full emulation)", 0},
    {"browser", nullptr, L"Browser (B:)", 0},
    {"vbxe", "vbxe", L"VideoBoard XE", 0},
    {"xelcf", nullptr, L"XEL-CF", 0},
    {"xelcf3", nullptr, L"XEL-CF3", 0},
    {"rapidus", nullptr, L"Rapidus", 1},
    {"warpos", nullptr, L"APE Warp+ OS 32-in-1", 1},
    {"custom", "custom", L"Custom", 0},
    {"hdvirtfat16", "hdvirtfat16", L"Virtual FAT16 hard disk", 0},
    {"hdvirtfat32", "hdvirtfat32", L"Virtual FAT32 hard disk", 0},
    {"hdvirtsdfs", "hdvirtsdfs", L"Virtual SDFS hard disk", 0},
    {"hdtempwritefilter", nullptr, L"Temporary write filter", 0},
    {"1090", nullptr, L"1090 80 Column Video Card", 0},
    {"bit3", nullptr, L"Bit 3 Full-View 80", 0},
    {"computereyes", "computereyes", L"ComputerEyes Video Acquisition System", 0},
    {"videogenerator", nullptr, L"Video generator", 0},
    {"videostillimage", "videostillimage", L"Video still image", 0},
    {"simcovox", nullptr, L"SimCovox", 0},
    {"1400xl", "1400xl", L"1400XL V:/T: Hardware", QVDeviceDefinition::kFlag_Internal},
    {"1450xldisk", nullptr, L"1450XLD Disk Controller", 0},
    {"1450xldiskfull", nullptr, L"1450XLD Disk Controller (full emulation)", 0},
    {"1450xltongdiskfull", nullptr, L"1450XLD \"TONG\" Disk Controller (full emulation)", 0},
    {"1030full", "1030full", L"1030 Modem (full emulation)", 0},
    {"835full", "835full", L"835 Modem (full emulation)", 0},
    {"sioserial", nullptr, L"SIO serial adapter", 0},
    {"mpp1000e", "pocketmodem", L"MPP-1000E", 0},
    {"820", "820", L"820 Printer", 0},
    {"820full", "820full", L"820 40-Column Printer (full emulation)", 0},
    {"1025", "1025", L"1025 Printer", 0},
    {"1025full", nullptr, L"1025 80-Column Printer (full emulation)", 0},
    {"1029", "1029", L"1029 Printer", 0},
    {"1029full", nullptr, L"1029 80-Column Printer (full emulation)", 0},
    {"825", nullptr, L"825 80-Column Printer", 0},
    {"1020", "1020", L"1020 Color Printer", 0},
    {"thepill", nullptr, L"The Pill", 0},
    {"multiplexer", "multiplexer", L"Multiplexer", 0},
    {"pipeserial", "pipeserial", L"Named pipe serial port", 0},
    {"karinmaxidrive", "karinmaxidrive", L"Karin Maxi Drive", 0},
};

// The small attachable devices.
constexpr Row kSecondRows[] = {
    {"exeloader", "exeloader", L"EXE Loader", 0},
    {"corvus", "corvus", L"Corvus Disk Interface", 0},
    {"loopback", nullptr, L"Loopback", 0},
    {"parfilewriter", "parfilewriter", L"File Writer", 0},
    {"netserial", "netserial", L"Networked serial port", 0},
    {"serialsplitter", nullptr, L"Serial port splitter", 0},
    {"supersalt", nullptr, L"SuperSALT Test Assembly", 0},
    {"par2ser", nullptr, L"Parallel to serial adapter", 0},
    {"vgmplayer", nullptr, L"VGM Player", QVDeviceDefinition::kFlag_Internal},
    {"debug", "debug", L"Debug Link Device", 0},
};

constexpr size_t kMainCount = std::size(kMainRows);
// Sizes the factory slots, the definitions and the index sequence alike, so a row added to either
// table extends all three with no other edit.
constexpr size_t kCount = kMainCount + std::size(kSecondRows);

// Joins the two tables into one index range with the main list first: index kMainCount - 1 is
// "karinmaxidrive" and index kMainCount is kSecondRows[0], "exeloader". The index must be below
// kCount, as there is no check here.
constexpr const Row& GetRow(size_t i) {
    return i < kMainCount ? kMainRows[i] : kSecondRows[i - kMainCount];
}

// Static storage starts out zeroed, so every kind begins unbound, and a slot can be filled by code
// that runs during static initialization without being cleared afterwards.
QVDeviceDefinition::FactoryFn gBoundFactories[kCount];

// Stands in for a device that is not built yet: keeps whatever settings it is given and
// reports that it does nothing.
class PlaceholderDevice final : public QVDevice {
public:
    // The definition is kept by reference and must outlive the device; CreateDevice passes an
    // element of kDefinitions, which does. The settings become a member, so the caller's object is
    // not needed later.
    PlaceholderDevice(const QVDeviceDefinition& def, const QVPropertySet& settings) : mDef(def), mSettings(settings) {
        mbSaveStateAgnostic = true;
    }

    void GetDeviceInfo(QVDeviceInfo& info) override { info.mpDef = &mDef; }
    void GetSettings(QVPropertySet& settings) override { settings = mSettings; }

    // Replaces the whole set instead of merging: a property missing from the new settings is gone
    // afterwards. Nothing is validated, so this cannot refuse a value.
    bool SetSettings(const QVPropertySet& settings) override {
        mSettings = settings;
        return true;
    }

    bool GetErrorStatus(uint32 index, KQStringW& text) override {
        // There is exactly one message, at index 0. Any higher index returns false and leaves text
        // untouched, which ends a caller's loop over the indices.
        if (index)
            return false;
        text = kQVDeviceNotEmulatedMessage;
        return true;
    }

private:
    const QVDeviceDefinition& mDef;
    QVPropertySet mSettings;
};

// Declared ahead of its body because the two depend on each other: MakeDefinitions needs the
// function's address to build kDefinitions, while the body reads kDefinitions.
template<size_t I>
bool CreateDevice(const QVPropertySet& settings, IQVDevice** device);

// Expands the indices 0 to kCount - 1 into one definition apiece. Index 0, for example, gives the
// "modem" row's fields together with &CreateDevice<0>.
template<size_t... I>
constexpr std::array<QVDeviceDefinition, kCount> MakeDefinitions(std::index_sequence<I...>) {
    // The initializers are positional: tag, configuration tag, name, factory, flags. The outer
    // braces are for std::array and the array inside it, the innermost pair for one definition.
    return {{{GetRow(I).mpTag, GetRow(I).mpConfigTag, GetRow(I).mpName, &CreateDevice<I>, GetRow(I).mFlags}...}};
}

// constinit makes the compiler reject anything that would need run-time initialization. The table
// is thus complete before any dynamic initializer runs, so tags can already be looked up from one.
constinit const std::array<QVDeviceDefinition, kCount> kDefinitions = MakeDefinitions(std::make_index_sequence<kCount>());

// A factory receives only the settings and the output pointer, nothing that says which kind is
// wanted. One instance per index supplies that: CreateDevice<0> knows at compile time that it
// serves slot 0 and definition 0.
template<size_t I>
bool CreateDevice(const QVPropertySet& settings, IQVDevice** device) {
    // The slot is read on every call, so a binding takes effect for the next device created, while
    // placeholders that already exist stay placeholders. A bound factory's result is passed on as
    // it is; its failure does not fall back to a placeholder.
    if (QVDeviceDefinition::FactoryFn factory = gBoundFactories[I])
        return factory(settings, device);

    *device = new PlaceholderDevice(kDefinitions[I], settings);
    (*device)->AddRef();
    // Reached only with a placeholder, on which the caller now holds one reference.
    return true;
}

// Linear, case-sensitive search in registration order. On a match it also sets index, which is
// valid for gBoundFactories too; on failure index is left unwritten, so callers must test the
// result before using it.
const QVDeviceDefinition* FindDefinition(const char* tag, size_t& index) {
    for (size_t i = 0; i < kCount; ++i) {
        // The null test comes first because strcmp must not be given a null pointer; a null tag
        // simply matches nothing.
        if (tag && !strcmp(kDefinitions[i].mpTag, tag)) {
            index = i;
            return &kDefinitions[i];
        }
    }
    return nullptr;
}

}  // namespace

void QVRegisterDevices(QVDeviceManager& manager) {
    // The manager is given addresses of static elements, so they remain valid however long it
    // keeps them. The definitions go in before the configurers are registered.
    for (const QVDeviceDefinition& def : kDefinitions)
        manager.AddDeviceDefinition(&def);

    QVGetDeviceUIServices().RegisterDeviceConfigurers(manager);
}

const QVDeviceDefinition* QVGetBuiltInDeviceDefinition(const char* tag) {
    // Required by the search but not used here, so it does not matter that it stays unset when the
    // tag is unknown.
    size_t index;
    return FindDefinition(tag, index);
}

bool QVBindDeviceFactory(const char* tag, QVDeviceDefinition::FactoryFn factory) {
    size_t index;
    if (!FindDefinition(tag, index))
        return false;
    // Overwrites whatever was bound before, so the last binding for a tag wins. There is no
    // locking around the slot.
    gBoundFactories[index] = factory;
    return true;
}

bool QVIsDeviceEmulated(const char* tag) {
    size_t index;
    // The order matters: && reads the slot only after the search has succeeded and set index.
    return FindDefinition(tag, index) && gBoundFactories[index];
}

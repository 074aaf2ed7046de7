// The compatibility engine: databases, muting, lookups and adjustments.
#include <machine/compatengine.h>
#include <machine/options.h>

#include <base/exception.h>
#include <base/hash.h>
#include <base/registry.h>
#include <base/stream.h>
#include <base/vfs.h>
#include <core/mediaimage.h>
#include <core/resources.h>
#include <machine/firmwaremanager.h>
#include <machine/simulator.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32 kCompatDBResourceId = 223;
constexpr uint64 kCompatExtDBMaxSize = 134217728;  // 128 MiB
const char kCompatMuteKeyPath[] = "Settings\\MutedCompatMessages";

// The image of the external database: malloc'd, so 4-byte aligned as the view needs.
struct CompatImage {
    void* mpData = nullptr;
    size_t mSize = 0;
    ~CompatImage() { free(mpData); }
};

QVCompatHost g_QVCompatHost;
QVCompatOptions g_QVCompatOptions;
bool g_QVCompatOptionsApplied = false;
QVCompatDBView g_QVCompatDBView;
QVCompatDBView g_QVCompatDBViewExt;
CompatImage* g_pQVCompatDBExt = nullptr;
KQStringW g_QVCompatDBPath;

QVSimulator& CompatSim() { return *g_QVCompatHost.mpSimulator; }

bool CompatIsBasicActive() {
    QVSimulator& sim = CompatSim();
    if (QVHasInternalBASIC(sim.GetHardwareMode()))
        return sim.IsBASICEnabled();
    return sim.IsCartridgeAttached(0);
}

uint64 CompatChosenFirmware(QVSpecificFirmwareType role) {
    QVFirmwareManager* fw = CompatSim().GetFirmwareManager();
    return fw ? fw->GetSpecificFirmware(role) : 0;
}

// The id chosen for the role when its description is there and its type fits the role.
uint64 CompatUsableFirmware(QVSpecificFirmwareType role) {
    const uint64 id = CompatChosenFirmware(role);
    QVFirmwareManager* fw = CompatSim().GetFirmwareManager();
    QVFirmwareInfo info;
    if (!id || !fw || !fw->GetFirmwareInfo(id, info) || !QVIsSpecificFirmwareTypeCompatible(info.mType, role))
        return 0;
    return id;
}

void CompatShowMissingROM(KQGUIHandleType* parent) {
    const wchar_t* text =
        L"The ROM image required by this program could not be found. If you have it, make sure it is set under "
        L"\"Use For...\" in Firmware Images. (Rescan will do this automatically for any images it finds.)";
    if (g_QVCompatHost.mShowWarning)
        g_QVCompatHost.mShowWarning(parent, text, L"Quelvan Warning");
    else
        fprintf(stderr, "Quelvan Warning: %ls\n", text);
}

bool CompatSwitchHardware(KQGUIHandleType* parent, QVHardwareMode mode) {
    if (g_QVCompatHost.mSwitchHardwareMode)
        return g_QVCompatHost.mSwitchHardwareMode(parent, mode, true);
    CompatSim().SetHardwareMode(mode);
    return true;
}

}  // namespace

// ---- start, stop and options ---------------------------------------------------------------------

void QVCompatInit(const QVCompatHost& host, const QVCompatOptions& options) {
    g_QVCompatHost = host;
    size_t size = 0;
    const void* resource = QVLockResource(kCompatDBResourceId, size);
    g_QVCompatDBView = QVCompatDBView();
    if (resource) {
        if (size >= sizeof(QVCompatDBHeader) && ((uintptr)resource & 3) == 0 &&
            ((const QVCompatDBHeader*)resource)->Validate(size))
            g_QVCompatDBView = QVCompatDBView((const QVCompatDBHeader*)resource);
        else
            fprintf(stderr, "[Compat] Built-in compatibility database ignored: it failed validation.\n");
    }
    g_QVCompatOptionsApplied = false;
    QVCompatUpdateOptions(options);
}

QVCompatOptions QVCompatOptionsFromProgram(const QVOptionsData& options) {
    QVCompatOptions o;
    o.mbEnable = options.mbCompatEnable;
    o.mbEnableInternalDB = options.mbCompatEnableInternalDB;
    o.mbEnableExternalDB = options.mbCompatEnableExternalDB;
    o.mExternalDBPath = options.mCompatExternalDBPath;
    return o;
}

namespace {

void CompatOnProgramOptions(QVOptions& current, const QVOptions*, void*) {
    QVCompatUpdateOptions(QVCompatOptionsFromProgram(current));
}

}  // namespace

void QVCompatInitFromProgramOptions(QVCompatHost host) {
    if (!host.mSaveOptions) {
        host.mSaveOptions = [](const QVCompatOptions& o) {
            const QVOptions previous = g_QVOptions;
            g_QVOptions.mbCompatEnable = o.mbEnable;
            g_QVOptions.mbCompatEnableInternalDB = o.mbEnableInternalDB;
            g_QVOptions.mbCompatEnableExternalDB = o.mbEnableExternalDB;
            g_QVOptions.mCompatExternalDBPath = o.mExternalDBPath;
            g_QVOptions.mbDirty = true;
            if (!(g_QVOptions == previous))
                QVOptionsRunUpdateCallbacks(&previous);
            QVOptionsSave();
        };
    }
    static bool sFollowing = false;
    if (!sFollowing) {
        QVOptionsAddUpdateCallback(false, CompatOnProgramOptions, nullptr);
        sFollowing = true;
    }
    QVCompatInit(host, QVCompatOptionsFromProgram(g_QVOptions));
}

void QVCompatShutdown() {
    delete g_pQVCompatDBExt;
    g_pQVCompatDBExt = nullptr;
    g_QVCompatDBViewExt = QVCompatDBView();
}

void QVCompatUpdateOptions(const QVCompatOptions& options) {
    const bool first = !g_QVCompatOptionsApplied;
    const bool reload = first || options.mbEnableExternalDB != g_QVCompatOptions.mbEnableExternalDB ||
                        options.mExternalDBPath != g_QVCompatOptions.mExternalDBPath;
    g_QVCompatOptions = options;
    g_QVCompatOptionsApplied = true;
    if (reload && options.mbEnableExternalDB && !options.mExternalDBPath.empty()) {
        try {
            QVCompatLoadExtDatabase(options.mExternalDBPath.c_str(), false);
        } catch (const KQException& e) {
            fprintf(stderr, "[Compat] External compatibility database ignored: %s\n", e.c_str());
        }
    }
}

const QVCompatOptions& QVCompatGetOptions() { return g_QVCompatOptions; }

// ---- the external database -------------------------------------------------------------------------

void QVCompatLoadExtDatabase(const wchar_t* path, bool validateOnly) {
    QVVFSFileView* rawView = nullptr;
    QVVFSOpenFileView(path, false, &rawView);
    kqrefptr<QVVFSFileView> view(rawView);
    rawView->Release();
    IKQRandomAccessStream& stream = view->GetStream();
    const sint64 length = stream.Length();
    if ((uint64)length > kCompatExtDBMaxSize)
        throw KQException(L"Compatibility engine '%ls' is too big (%llu bytes).", path, (unsigned long long)length);

    auto* image = new CompatImage;
    image->mSize = (size_t)length;
    image->mpData = malloc(image->mSize ? image->mSize : 1);
    if (!image->mpData) {
        delete image;
        throw KQAllocationFailedException();
    }
    try {
        stream.Seek(0);
        stream.Read(image->mpData, (sint32)length);
    } catch (...) {
        delete image;
        throw;
    }
    const auto* header = (const QVCompatDBHeader*)image->mpData;
    if (image->mSize < sizeof(QVCompatDBHeader) || !header->Validate(image->mSize)) {
        delete image;
        throw KQException(L"'%ls' is not a valid compiled compatibility engine file.", path);
    }
    if (validateOnly) {
        delete image;
        return;
    }
    delete g_pQVCompatDBExt;
    g_pQVCompatDBExt = image;
    g_QVCompatDBViewExt = QVCompatDBView(header);
    g_QVCompatDBPath = path;
}

void QVCompatReloadExtDatabase() {
    if (!g_QVCompatDBPath.empty() && g_pQVCompatDBExt) {
        const KQStringW path = g_QVCompatDBPath;
        QVCompatLoadExtDatabase(path.c_str(), false);
    }
}

bool QVCompatIsExtDatabaseLoaded() { return g_pQVCompatDBExt != nullptr; }
KQStringW QVCompatGetExtDatabasePath() { return g_QVCompatDBPath; }
QVCompatDBView QVCompatGetInternalDatabase() { return g_QVCompatDBView; }
QVCompatDBView QVCompatGetExtDatabase() { return g_QVCompatDBViewExt; }

// ---- muting -------------------------------------------------------------------------------------------

bool QVCompatIsAllMuted() {
    return !g_QVCompatOptions.mbEnable ||
           (!g_QVCompatOptions.mbEnableInternalDB && !g_QVCompatOptions.mbEnableExternalDB);
}

void QVCompatSetAllMuted(bool muted) {
    if (g_QVCompatOptions.mbEnable != muted)
        return;
    g_QVCompatOptions.mbEnable = !muted;
    if (g_QVCompatHost.mSaveOptions)
        g_QVCompatHost.mSaveOptions(g_QVCompatOptions);
}

KQStringA QVCompatGetTitleMuteKeyName(const QVCompatDBTitle* title) {
    const char* name = title->GetName();
    KQStringA key;
    int letters = 0;
    for (const char* p = name; *p && letters < 15; ++p) {
        const char c = *p;
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            key.append(1, c);
            ++letters;
        }
    }
    key.append_sprintf("_%08X", KQHashString32(name));
    return key;
}

bool QVCompatIsTitleMuted(const QVCompatDBTitle* title) {
    if (QVCompatIsAllMuted())
        return true;
    KQRegistryAppKey key(kCompatMuteKeyPath, false, false);
    return (key.getInt(QVCompatGetTitleMuteKeyName(title).c_str(), 0) & 1) != 0;
}

void QVCompatSetTitleMuted(const QVCompatDBTitle* title, bool mute) {
    KQRegistryAppKey key(kCompatMuteKeyPath, true, false);
    const KQStringA name = QVCompatGetTitleMuteKeyName(title);
    const int v = key.getInt(name.c_str(), 0);
    if (mute && !(v & 1))
        key.setInt(name.c_str(), v + 1);
    else if (!mute && (v & 1)) {
        if (v == 1)
            key.removeValue(name.c_str());
        else
            key.setInt(name.c_str(), v - 1);
    }
}

void QVCompatUnmuteAllTitles() {
    KQRegistryAppKey key("Settings", true, false);
    key.removeKeyRecursive("MutedCompatMessages");
}

// ---- lookups ----------------------------------------------------------------------------------------

void QVCompatGetMarkersForImage(kqfastvector<QVCompatMarker>& markers, IQVImage* image) {
    if (!image)
        return;
    const std::optional<QVChecksumSHA256> sha = image->GetImageFileSHA256();
    if (!sha)
        return;
    switch (image->GetImageType()) {
        case kQVImageType_Disk:
            if (!g_QVCompatHost.mIsDynamicDisk || !g_QVCompatHost.mIsDynamicDisk(*image))
                markers.push_back(QVCompatMarker::FromSHA256(kQVCompatRuleType_DiskFileSHA256, *sha));
            break;
        case kQVImageType_Cartridge:
            markers.push_back(QVCompatMarker::FromSHA256(kQVCompatRuleType_CartFileSHA256, *sha));
            break;
        case kQVImageType_Tape:
            markers.push_back(QVCompatMarker::FromSHA256(kQVCompatRuleType_TapeFileSHA256, *sha));
            break;
        case kQVImageType_Program:
            markers.push_back(QVCompatMarker::FromSHA256(kQVCompatRuleType_ExeFileSHA256, *sha));
            break;
        default:
            break;
    }
}

const QVCompatDBTitle* QVCompatFindTitle(const QVCompatDBView& view, const QVCompatMarker* markers, size_t count,
                                         kqfastvector<QVCompatKnownTag>& tags, bool checkApplicable) {
    kqfastvector<const QVCompatDBRule*> rules;
    for (size_t i = 0; i < count; ++i) {
        const QVCompatMarker& marker = markers[i];
        const uint64 key = QVCompatIsLargeRuleType(marker.mRuleType) ? (uint64)view.FindLargeRuleBlob(marker.mValue)
                                                                     : marker.GetValue64();
        const auto range = view.FindMatchingRules(marker.mRuleType, key);
        for (const QVCompatDBRule* r = range.mpFirst; r != range.mpEnd; ++r)
            rules.push_back(r);
    }
    kqfastvector<const QVCompatDBTitle*> candidates;
    view.FindMatchingTitles(candidates, rules.data(), rules.size());
    for (const QVCompatDBTitle* title : candidates) {
        if (QVCompatIsTitleMuted(title))
            continue;
        for (uint32 i = 0; i < title->mTagCount; ++i) {
            const QVCompatKnownTag tag = view.GetKnownTag(title->GetTagList()[i]);
            if (!checkApplicable || QVCompatIsTagApplicable(tag))
                tags.push_back(tag);
        }
        if (!tags.empty())
            return title;
    }
    return nullptr;
}

const QVCompatDBTitle* QVCompatFindTitle(const QVCompatMarker* markers, size_t count,
                                         kqfastvector<QVCompatKnownTag>& tags, bool checkApplicable) {
    if (QVCompatIsAllMuted())
        return nullptr;
    if (g_QVCompatOptions.mbEnableExternalDB && g_QVCompatDBViewExt.IsValid())
        if (const QVCompatDBTitle* t = QVCompatFindTitle(g_QVCompatDBViewExt, markers, count, tags, checkApplicable))
            return t;
    if (g_QVCompatOptions.mbEnableInternalDB && g_QVCompatDBView.IsValid())
        return QVCompatFindTitle(g_QVCompatDBView, markers, count, tags, checkApplicable);
    return nullptr;
}

const QVCompatDBTitle* QVCompatCheckTitle(const QVCompatDBView& view, const QVCompatMarker* markers, size_t count,
                                          kqfastvector<QVCompatKnownTag>& tags) {
    if (!count)
        return nullptr;
    return QVCompatFindTitle(view, markers, count, tags, true);
}

const QVCompatDBTitle* QVCompatCheckDB(const QVCompatDBView& view, kqfastvector<QVCompatKnownTag>& tags) {
    if (!g_QVCompatHost.mGetImage)
        return nullptr;
    kqfastvector<QVCompatMarker> markers;
    for (uint32 source = 0; source < kQVCompatMediaSourceCount; ++source) {
        IQVImage* image = g_QVCompatHost.mGetImage((QVCompatMediaSource)source);
        if (!image)
            continue;
        markers.clear();
        QVCompatGetMarkersForImage(markers, image);
        if (markers.empty())
            continue;
        if (const QVCompatDBTitle* title = QVCompatFindTitle(view, markers.data(), markers.size(), tags, true))
            return title;
    }
    return nullptr;
}

const QVCompatDBTitle* QVCompatCheck(kqfastvector<QVCompatKnownTag>& tags) {
    if (QVCompatIsAllMuted())
        return nullptr;
    if (g_QVCompatOptions.mbEnableExternalDB && g_QVCompatDBViewExt.IsValid())
        if (const QVCompatDBTitle* t = QVCompatCheckDB(g_QVCompatDBViewExt, tags))
            return t;
    if (g_QVCompatOptions.mbEnableInternalDB && g_QVCompatDBView.IsValid())
        return QVCompatCheckDB(g_QVCompatDBView, tags);
    return nullptr;
}

bool QVCompatCheckTitleTags(const QVCompatDBView& view, const QVCompatDBTitle* title,
                            kqfastvector<QVCompatKnownTag>& tags) {
    for (uint32 i = 0; i < title->mTagCount; ++i) {
        const QVCompatKnownTag tag = view.GetKnownTag(title->GetTagList()[i]);
        if (QVCompatIsTagApplicable(tag))
            tags.push_back(tag);
    }
    return !tags.empty();
}

bool QVHasInternalBASIC(QVHardwareMode mode) {
    return mode < kQVHardwareModeCount && (kQVHardwareModeTraits[mode] & kQVHardwareTrait_InternalBASIC);
}

bool QVCompatIsTagApplicable(QVCompatKnownTag tag) {
    QVSimulator& sim = CompatSim();
    switch (tag) {
        case kQVCompatKnownTag_Basic:
            return !CompatIsBasicActive();
        case kQVCompatKnownTag_BasicRevA:
        case kQVCompatKnownTag_BasicRevB:
        case kQVCompatKnownTag_BasicRevC:
            return !CompatIsBasicActive() ||
                   sim.GetActualBasicId() !=
                       CompatChosenFirmware((QVSpecificFirmwareType)(tag - kQVCompatKnownTag_BasicRevA +
                                                                     kQVSpecificFirmwareType_BasicRevA));
        case kQVCompatKnownTag_NoBasic:
            return CompatIsBasicActive();
        case kQVCompatKnownTag_OSA:
            return sim.GetActualKernelId() != CompatChosenFirmware(kQVSpecificFirmwareType_OSA);
        case kQVCompatKnownTag_OSB:
            return sim.GetActualKernelId() != CompatChosenFirmware(kQVSpecificFirmwareType_OSB);
        case kQVCompatKnownTag_XLOS:
            return sim.GetActualKernelId() != CompatChosenFirmware(kQVSpecificFirmwareType_XLOSr2);
        case kQVCompatKnownTag_AccurateDiskTiming:
            return !sim.IsDiskAccurateTimingEnabled() || sim.IsDiskSIOPatchEnabled();
        case kQVCompatKnownTag_NoUltimate1MB:
            return sim.IsUltimate1MBEnabled();
        case kQVCompatKnownTag_Undoc6502:
            return sim.GetCPUMode() != QVCPUMode::k6502 || !sim.GetCPU().AreIllegalInsnsEnabled();
        case kQVCompatKnownTag_No65C816HighAddressing:
            return sim.GetHighMemoryBanks() >= 0 && sim.GetCPUMode() == QVCPUMode::k65C816;
        case kQVCompatKnownTag_WritableDisk: {
            IQVDiskInterface* d1 = sim.GetDiskInterface(0);
            return d1 && !(d1->GetWriteMode() & kQVMediaWriteMode_AllowWrite);
        }
        case kQVCompatKnownTag_NoFloatingDataBus:
            return sim.GetHardwareMode() == kQVHardwareMode_XEGS || sim.GetHardwareMode() == kQVHardwareMode_130XE;
        case kQVCompatKnownTag_60Hz:
            return sim.GetVideoStandard() != kQVVideoStandard_NTSC && sim.GetVideoStandard() != kQVVideoStandard_PAL60;
        case kQVCompatKnownTag_50Hz:
            return sim.GetVideoStandard() == kQVVideoStandard_NTSC || sim.GetVideoStandard() == kQVVideoStandard_PAL60;
        default:
            return false;
    }
}

// ---- adjustment ----------------------------------------------------------------------------------------

bool QVCompatSwitchToSpecificBASIC(QVSpecificFirmwareType role) {
    const uint64 id = CompatUsableFirmware(role);
    if (!id)
        return false;
    CompatSim().SetBasic(id);
    return true;
}

bool QVCompatTrySwitchToSpecificKernel(KQGUIHandleType* parent, QVSpecificFirmwareType role) {
    const uint64 id = CompatUsableFirmware(role);
    if (!id)
        return false;
    const QVHardwareMode current = CompatSim().GetHardwareMode();
    QVHardwareMode target;
    if (role == kQVSpecificFirmwareType_OSA || role == kQVSpecificFirmwareType_OSB)
        target = kQVHardwareMode_800;
    else if (role == kQVSpecificFirmwareType_XLOSr4)
        target = kQVHardwareMode_XEGS;
    else if (current == kQVHardwareMode_800XL || current == kQVHardwareMode_130XE || current == kQVHardwareMode_1400XL)
        target = current;
    else
        target = kQVHardwareMode_800XL;
    if (!CompatSwitchHardware(parent, target))
        return false;
    if (g_QVCompatHost.mSwitchKernel)
        return g_QVCompatHost.mSwitchKernel(parent, id);
    CompatSim().SetKernel(id);
    return true;
}

bool QVCompatSwitchToSpecificKernel(KQGUIHandleType* parent, QVSpecificFirmwareType role) {
    if (QVCompatTrySwitchToSpecificKernel(parent, role))
        return true;
    CompatShowMissingROM(parent);
    return false;
}

void QVCompatAdjust(KQGUIHandleType* parent, const QVCompatKnownTag* tags, size_t count) {
    QVSimulator& sim = CompatSim();

    // First the kernel and the hardware, which may reset much of the rest.
    for (size_t i = 0; i < count; ++i) {
        switch (tags[i]) {
            case kQVCompatKnownTag_OSA:
            case kQVCompatKnownTag_OSB:
            case kQVCompatKnownTag_XLOS: {
                const auto role =
                    (QVSpecificFirmwareType)(tags[i] - kQVCompatKnownTag_OSA + kQVSpecificFirmwareType_OSA);
                if (!QVCompatTrySwitchToSpecificKernel(parent, role))
                    CompatShowMissingROM(parent);
                break;
            }
            case kQVCompatKnownTag_NoFloatingDataBus:
                if (sim.GetHardwareMode() == kQVHardwareMode_XEGS || sim.GetHardwareMode() == kQVHardwareMode_130XE)
                    CompatSwitchHardware(parent, kQVHardwareMode_800XL);
                break;
            default:
                break;
        }
    }

    bool basicOn = false;
    bool basicOff = false;
    for (size_t i = 0; i < count; ++i) {
        switch (tags[i]) {
            case kQVCompatKnownTag_BasicRevA:
            case kQVCompatKnownTag_BasicRevB:
            case kQVCompatKnownTag_BasicRevC:
                // A missing revision is skipped silently; BASIC is still enabled.
                QVCompatSwitchToSpecificBASIC((QVSpecificFirmwareType)(tags[i] - kQVCompatKnownTag_BasicRevA +
                                                                       kQVSpecificFirmwareType_BasicRevA));
                basicOn = true;
                break;
            case kQVCompatKnownTag_Basic:
                basicOn = true;
                break;
            case kQVCompatKnownTag_NoBasic:
                basicOff = true;
                break;
            case kQVCompatKnownTag_AccurateDiskTiming:
                sim.SetDiskAccurateTimingEnabled(true);
                sim.SetDiskSIOPatchEnabled(false);
                break;
            case kQVCompatKnownTag_NoUltimate1MB:
                sim.SetUltimate1MBEnabled(false);
                break;
            case kQVCompatKnownTag_Undoc6502:
                sim.SetCPUMode(QVCPUMode::k6502, 1);
                sim.GetCPU().SetIllegalInsnsEnabled(true);
                break;
            case kQVCompatKnownTag_No65C816HighAddressing:
                sim.SetHighMemoryBanks(-1);
                break;
            case kQVCompatKnownTag_WritableDisk:
                if (IQVDiskInterface* d1 = sim.GetDiskInterface(0))
                    if (!(d1->GetWriteMode() & kQVMediaWriteMode_AllowWrite))
                        d1->SetWriteMode(kQVMediaWriteMode_AllowWrite);
                break;
            case kQVCompatKnownTag_60Hz:
                if (QVCompatIsTagApplicable(kQVCompatKnownTag_60Hz))
                    sim.SetVideoStandard(kQVVideoStandard_NTSC);
                break;
            case kQVCompatKnownTag_50Hz:
                if (QVCompatIsTagApplicable(kQVCompatKnownTag_50Hz))
                    sim.SetVideoStandard(kQVVideoStandard_PAL);
                break;
            default:
                break;
        }
    }

    const bool internalBasic = QVHasInternalBASIC(sim.GetHardwareMode());
    if (basicOn) {
        sim.SetBASICEnabled(true);
        if (!internalBasic)
            sim.LoadCartridgeBASIC();
    } else if (basicOff) {
        sim.SetBASICEnabled(false);
        if (!internalBasic)
            sim.UnloadCartridge(0);
    }
    sim.ColdReset();
}

/*
 * Turns the program's arguments into changes to the simulator in two passes that share one state
 * object. The switch pass looks each "--" word up in a table, calls its handler and marks the
 * words it used; the image pass then loads the words left over as files. Handlers mostly act at
 * once, but leave the cold reset, tape position, typed text and debugger go-ahead to
 * QVProcessCommandLineSDL2, which carries them out afterwards in a fixed order. A separate check
 * reads the same table to answer help and report unknown switches without needing a simulator.
 */
#include <frontend/app/commandline.h>

#include <frontend/ui/netplay/deeplink.h>
#include <frontend/shell/consoleoutput.h>
#include <frontend/ui/uideferred.h>
#include <frontend/ui/uimachine.h>
#include <frontend/ui/uirawcart.h>
#include <frontend/ui/menus/uidialogs.h>
#include <frontend/ui/menus/uipaste.h>

#include <base/exception.h>
#include <base/path.h>
#include <base/text.h>
#include <base/vfspath.h>
#include <chips/video/gtia.h>
#include <core/device.h>
#include <core/devicemanager.h>
#include <core/enumtable.h>
#include <core/hostdevice.h>
#include <core/propertyset.h>
#include <debugger/commands/cmdautotest.h>
#include <debugger/debugger.h>
#include <machine/cheatengine.h>
#include <machine/firmwaremanager.h>
#include <machine/options.h>
#include <machine/savestate.h>
#include <machine/settingsfrontend.h>
#include <machine/simulator.h>
#include <media/cart/cartridgeimage.h>
#include <media/imageload.h>
#include <sio/diskdrive/diskdriveservice.h>
#include <sio/cassette/cassette.h>
#include <sio/diskprofile.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <strings.h>
#include <vector>

namespace {

constexpr char kCmdLineUsage[] =
    "[CmdLine] Usage: QuelvanSDL [options] [image-file ...]\n\n"
    "Display:  --f  --ntsc --pal --secam --ntsc50 --pal60\n"
    "          --artifact <mode>  --vsync/--novsync\n"
    "Hardware: --hardware <mode>  --kernel <name>  --memsize <size>\n"
    "          --stereo/--nostereo  --basic/--nobasic\n"
    "Media:    --cart/--disk/--run/--runbas/--tape <file>\n"
    "          --bootro/--bootrw/--bootvrw/--bootvrwsafe\n"
    "Devices:  --adddevice/--setdevice/--removedevice <spec>\n"
    "          --cleardevices  --pclink <mode,path>  --hdpath <path>\n"
    "Online:   --join-session <id>  --join-code <code>\n"
    "          --host-session <title>\n"
    "Debugger: --debug  --debugcmd <cmd>  --autotest\n"
    "Other:    --type <text>  --rawkeys  --diskemu <mode>\n\n"
    "Use Help > Command-Line Help in the menu for full details.\n";

constexpr int kCmdLineMaxDisks = 15;

// Carries one run over the command line from handler to handler. It keeps a reference to the
// simulator and the caller's argv pointer, so it must not outlive either.
struct CmdLineState {
    CmdLineState(QVSimulator& sim, int argc, char** argv)
        : mSim(sim), mArgc(argc), mArgv(argv), mConsumed((size_t)argc, false) {}

    QVSimulator& mSim;
    int mArgc;
    char** mArgv;
    // One entry for each word of argv, the program name included; a set entry is skipped by both
    // passes.
    std::vector<bool> mConsumed;
    bool mbUnloadedOnce = false;
    // Empty until a boot switch sets it; until then loads use the default write mode from the
    // options.
    std::optional<QVMediaWriteMode> mWriteMode;
    // A positive value is a fixed cartridge mode, 0 asks for autodetection, and -1 autodetects
    // with the header's checksum ignored.
    int mCartMapper = 0;
    // The drive that the next --disk fills, counted from 0.
    int mDiskIndex = 0;
    // In seconds; 0 means no seek.
    float mTapePosition = 0;
    std::string mTypedText;
    bool mbColdResetNeeded = false;
    bool mbMediaLoaded = false;
    // Set by --debugcmd and by the start-up script; it makes the machine wait for the queued
    // commands.
    bool mbDebuggerCommands = false;
};

// A value out of a table of names (ignoring case); -1 when none matches.
template <size_t N>
int CmdLineLookup(const char* value, const char* const (&names)[N]) {
    for (size_t i = 0; i < N; ++i) {
        if (!strcasecmp(value, names[i]))
            return (int)i;
    }
    return -1;
}

// A word as the system gave it: the bytes of a file name come back unchanged (host text).
std::wstring CmdLineWiden(const char* word) {
    const KQStringW w = KQTextHostToW(word, -1);
    return std::wstring(w.c_str(), w.size());
}

// Clears the boot media before the first image only. Without the flag, "--disk a.atr --disk b.atr"
// would unload a.atr again when b.atr arrives.
void CmdLineUnloadOnce(CmdLineState& s) {
    if (s.mbUnloadedOnce)
        return;
    s.mbUnloadedOnce = true;
    s.mSim.UnloadAll(QVUIGetBootUnloadStorageMask());
}

bool CmdLineSwitchHardware(QVHardwareMode mode) {
    IQVUIMachine* machine = QVUIGetMachine();
    // A missing machine counts as a failed switch, which ends the load that asked for it.
    return machine && machine->SwitchHardwareMode(mode, true);
}

// A failed load is also said in the window, where the user looks (the terminal may be hidden):
// why, and for a file that loads as nothing, what to do.
void CmdLineShowLoadError(const KQStringW& path, const wchar_t* text, const char* whatToDo = nullptr) {
    KQStringW message;
    // Only the last part of the path is shown; the terminal messages give the path in full.
    message.sprintf(L"Cannot load \"%ls\": %ls", QVVFSSplitPathFile(path.c_str()), text);
    if (whatToDo)
        message.append_sprintf(L"\n\n%s", whatToDo);
    QVUIShowToolError(message.c_str());
}

constexpr char kCmdLineCartMapperAdvice[] =
    "Start the program with --cartmapper and the mapper's number before the file\n"
    "(QuelvanSDL --help), or use an image with a header (CAR).";

constexpr char kCmdLineLoadAdvice[] =
    "Quelvan boots disk (ATR, XFD, ATX, DCM), cartridge (CAR, ROM, BIN, A52), tape (CAS, WAV)\n"
    "and program (XEX, COM, BAS) images and save states. Drop one on the window, or name it\n"
    "on the command line (QuelvanSDL --help lists the options).";

// One image with the simulator's retry protocol; true only when a save state was loaded.
bool CmdLineLoadDirect(QVSimulator& sim, const char* path, const QVMediaWriteMode* mode, int cartMapper,
                       QVImageType type, int index) {
    // Declared outside the retry loop, because the load contexts point at these objects through
    // all attempts.
    kqfastvector<uint8> captured;
    QVCartLoadContext cart;
    if (cartMapper > 0) {
        cart.mMode = cartMapper;
    } else {
        // Without a fixed mode the loader is asked to copy the raw cartridge bytes into the
        // buffer, so that the mapper choice further down has something to examine.
        cart.mMode = -1;
        cart.mbCaptureForMapperSelection = true;
        cart.mpCaptureBuffer = &captured;
        cart.mbIgnoreChecksum = cartMapper < 0;
    }
    QVStateLoadContext state{};
    QVImageLoadContext image;
    image.mLoadType = type;
    image.mLoadIndex = index;
    image.mpCartLoadContext = &cart;
    image.mpStateLoadContext = &state;

    QVMediaLoadContext ctx;
    ctx.mPath = KQTextHostToW(path, -1);
    ctx.mImageName = ctx.mPath;
    ctx.mWriteMode = mode ? *mode : (QVMediaWriteMode)g_QVOptions.mDefaultWriteMode;
    ctx.mpImageLoadContext = &image;
    // With these flags the loader stops and says why when the image does not suit the machine. The
    // loop below then adjusts the machine or drops the objection, and tries again.
    ctx.mbStopAfterImageLoaded = true;
    ctx.mbStopOnModeIncompatibility = true;
    ctx.mbStopOnBASICConflict = true;
    ctx.mbStopOnIncompatibleDiskFormat = true;

    // A raw cartridge image loads with the autodetected mode; what the user is told then.
    std::string rawCartNotice;
    // Each further attempt follows a change made below. For a cartridge that needs a 5200 while an
    // 800XL is set up, attempt 0 can stop with mbNeeds5200, the hardware is switched, and attempt
    // 1 loads it. The limit of ten ends a load that keeps stopping.
    for (int attempt = 0; attempt < 10; ++attempt) {
        try {
            if (sim.Load(ctx)) {
                if (!rawCartNotice.empty()) {
                    fprintf(stderr, "[CmdLine] %s\n", rawCartNotice.c_str());
                    QVUIShowNotice(rawCartNotice);
                }
                // The type is read from the context after the load, since the caller may have
                // asked for no particular type. True lets the image pass leave out the cold reset,
                // which would wipe the restored state.
                return image.mLoadType == kQVImageType_SaveState || image.mLoadType == kQVImageType_SaveState2;
            }
        } catch (const KQException& e) {
            fprintf(stderr, "[CmdLine] ERROR: Error loading '%s': %s\n", path,
                    KQTextWToU8Escaped(e.wc_str(), -1).c_str());
            // A file of no kind the program knows gets what it can open.
            const bool unknown = dynamic_cast<const QVUnknownImageTypeException*>(&e) != nullptr;
            CmdLineShowLoadError(ctx.mPath, e.wc_str(), unknown ? kCmdLineLoadAdvice : nullptr);
            return false;
        }
        // No attempt follows the tenth, so changing the machine now would serve nothing; the
        // message after the loop is shown.
        if (attempt == 9)
            break;
        // The identification stop applies to the first attempt only: an image that stopped there
        // without a flag to act on (a save state) is loaded by the next attempt.
        if (ctx.mbStopAfterImageLoaded && ctx.mbStopped && !ctx.mbNeeds5200 && !ctx.mbNeedsComputer &&
            !ctx.mbBASICConflict && !ctx.mbUnsupportedDiskFormat) {
            ctx.mbStopAfterImageLoaded = false;
            ctx.mbStopped = false;
            continue;
        }
        ctx.mbStopAfterImageLoaded = false;
        ctx.mbStopped = false;
        if (ctx.mbNeeds5200) {
            ctx.mbNeeds5200 = false;
            // A machine that is already a 5200 is not switched again. If the switch is refused,
            // the load ends here.
            if (sim.GetHardwareMode() != kQVHardwareMode_5200 && !CmdLineSwitchHardware(kQVHardwareMode_5200))
                return false;
        } else if (ctx.mbNeedsComputer) {
            ctx.mbNeedsComputer = false;
            // Only a 5200 has to change; the computer models stay as they are. The 800XL is the
            // model chosen.
            if (sim.GetHardwareMode() == kQVHardwareMode_5200 && !CmdLineSwitchHardware(kQVHardwareMode_800XL))
                return false;
        } else if (ctx.mbBASICConflict) {
            ctx.mbBASICConflict = false;
            // The stop is switched off together with BASIC, so the same conflict cannot hold up
            // the next attempt.
            ctx.mbStopOnBASICConflict = false;
            sim.SetBASICEnabled(false);
        } else if (ctx.mbUnsupportedDiskFormat) {
            ctx.mbUnsupportedDiskFormat = false;
            // The next attempt takes the disk in spite of its format.
            ctx.mbStopOnIncompatibleDiskFormat = false;
        } else if (cart.mbHeaderChecksumMismatch) {
            // A checksum mismatch ends the load without a retry. With --nocartchecksum the mapper
            // value is -1, which told the loader above to ignore the checksum.
            const KQStringW text = QVDescribeCartridgeChecksumMismatch(ctx.mPath.c_str(), cart);
            fprintf(stderr, "[CmdLine] ERROR: Error loading '%s': %s\n", path, KQTextWToU8Escaped(text).c_str());
            CmdLineShowLoadError(ctx.mPath, text.c_str());
            return false;
        } else if (cart.mMapperSelectionRequired && rawCartNotice.empty()) {
            // Until the mapper window lets the user choose, the mode the autodetection ranks first.
            bool recommended = false;
            // Reached once at most: the notice stored below makes this branch's condition false,
            // so a second request for a mapper falls through to the final branch.
            const sint32 rawMode = QVUIChooseRawCartridgeMode(captured.data(), (uint32)captured.size(), &recommended);
            // Zero or less means that no banking mode fits the image's size.
            if (rawMode <= 0) {
                fprintf(stderr, "[CmdLine] %s\n", QVUIRawCartridgeRefusedNotice(ctx.mPath.c_str(), cart.mImageSize).c_str());
                KQStringW why;
                why.sprintf(L"the cartridge image has no header, and no cartridge banking mode has its size (%u bytes).",
                            cart.mImageSize);
                CmdLineShowLoadError(ctx.mPath, why.c_str(), kCmdLineCartMapperAdvice);
                return false;
            }
            // From here the load runs as if a mapper had been given: a fixed mode and no capture.
            cart.mMode = rawMode;
            cart.mbCaptureForMapperSelection = false;
            cart.mpCaptureBuffer = nullptr;
            cart.mMapperSelectionRequired = 0;
            // Kept until an attempt succeeds, so the user is not told of a mode for a cartridge
            // that then fails to load.
            rawCartNotice = QVUIRawCartridgeNotice(ctx.mPath.c_str(), rawMode, recommended);
        } else {
            // Nothing is left to adjust. If the caller asked for a cartridge, the advice is about
            // the mapper; otherwise it lists the kinds of file that can be opened.
            if (type == kQVImageType_Cartridge) {
                fprintf(stderr, "[CmdLine] Unknown cartridge mapper for '%s' \xE2\x80\x94 use --cartmapper to specify\n",
                        path);
                CmdLineShowLoadError(ctx.mPath, L"the cartridge image has no header, so its mapper is not known.",
                                     kCmdLineCartMapperAdvice);
            } else {
                CmdLineShowLoadError(ctx.mPath, L"it holds nothing that this machine can run.", kCmdLineLoadAdvice);
            }
            return false;
        }
    }
    CmdLineShowLoadError(ctx.mPath, L"it did not load after ten attempts.", kCmdLineLoadAdvice);
    return false;
}

// The common path of the media switches. The write mode is the one in force at this moment: in
// "--disk a.atr --bootrw --disk b.atr" only b.atr gets the --bootrw mode. Files named without a
// switch load in the later pass and take the last mode given.
void CmdLineLoadSwitch(CmdLineState& s, const char* path, QVImageType type, int index) {
    CmdLineUnloadOnce(s);
    CmdLineLoadDirect(s.mSim, path, s.mWriteMode ? &*s.mWriteMode : nullptr, s.mCartMapper, type, index);
    s.mbColdResetNeeded = true;
    s.mbMediaLoaded = true;
}

using CmdLineHandler = void (*)(CmdLineState& s, const char* name, const char* arg);

// The name is stored without its dashes. The handler receives this stored name and not the user's
// spelling, so one handler can serve several switches and tell them apart by it.
struct CmdLineSwitch {
    const char* mpName;
    bool mbArgument;
    CmdLineHandler mpHandler;
};

void CmdLineVideoStandard(CmdLineState& s, const char* name, const char*) {
    // The position is cast to the enum, so the order must follow QVVideoStandard: "secam" gives 2.
    // The lookup cannot fail, because the switch table uses this handler for these five names
    // only.
    static const char* const kNames[] = {"ntsc", "pal", "secam", "pal60", "ntsc50"};
    s.mSim.SetVideoStandard((QVVideoStandard)CmdLineLookup(name, kNames));
}

// The on/off switches: "x" turns on, "nox" off.
void CmdLineToggle(CmdLineState& s, const char* name, const char*) {
    // Works because no switch handled here has a plain name that begins with "no": "nostereo"
    // gives off and "stereo".
    const bool off = !strncasecmp(name, "no", 2);
    const char* base = off ? name + 2 : name;
    QVSimulator& sim = s.mSim;
    if (!strcasecmp(base, "burstio") || !strcasecmp(base, "burstiopolled")) {
        sim.SetDiskBurstTransfersEnabled(!off);
    } else if (!strcasecmp(base, "siopatch")) {
        sim.SetDiskSIOPatchEnabled(!off);
        // Plain --siopatch turns the override detection off and --siopatchsafe turns it on;
        // --nosiopatch leaves it as it was.
        if (!off)
            sim.SetDiskSIOOverrideDetectEnabled(false);
        sim.SetCassetteSIOPatchEnabled(!off);
    } else if (!strcasecmp(base, "fastboot")) {
        sim.SetFastBootEnabled(!off);
    } else if (!strcasecmp(base, "casautoboot")) {
        sim.SetCassetteAutoBootEnabled(!off);
    } else if (!strcasecmp(base, "casautobasicboot")) {
        sim.SetCassetteAutoBasicBootEnabled(!off);
    } else if (!strcasecmp(base, "accuratedisk")) {
        sim.SetDiskAccurateTimingEnabled(!off);
    } else if (!strcasecmp(base, "stereo")) {
        sim.SetDualPokeysEnabled(!off);
        // The reset is only noted here, so several switches that need one share a single reset at
        // the end.
        s.mbColdResetNeeded = true;
    } else if (!strcasecmp(base, "basic")) {
        sim.SetBASICEnabled(!off);
        s.mbColdResetNeeded = true;
    } else if (!strcasecmp(base, "randmem")) {
        sim.SetRandomFillEXEEnabled(!off);
    } else if (!strcasecmp(base, "vsync")) {
        // Both flags are set together, so the adaptive flag is read back and kept.
        sim.GetGTIA().SetVSyncEnabled(!off, sim.GetGTIA().IsVSyncAdaptive());
    }
}

// Turns on the same disk and cassette patches as --siopatch, but with the override detection on.
void CmdLineSIOPatchSafe(CmdLineState& s, const char*, const char*) {
    s.mSim.SetDiskSIOPatchEnabled(true);
    s.mSim.SetDiskSIOOverrideDetectEnabled(true);
    s.mSim.SetCassetteSIOPatchEnabled(true);
}

// Prints the short usage and lets processing go on, whereas QVCheckCommandLine answers the same
// switch with the full help text and a return value of 0.
void CmdLineHelp(CmdLineState&, const char*, const char*) { fputs(kCmdLineUsage, stderr); }

void CmdLineHardware(CmdLineState& s, const char*, const char* arg) {
    static const char* const kNames[] = {"800", "800xl", "1200xl", "130xe", "xegs", "1400xl", "5200"};
    // Runs in step with kNames, so an entry added to one needs its partner in the other: "xegs" is
    // index 4 in both.
    static const QVHardwareMode kModes[] = {kQVHardwareMode_800,    kQVHardwareMode_800XL, kQVHardwareMode_1200XL,
                                            kQVHardwareMode_130XE,  kQVHardwareMode_XEGS,  kQVHardwareMode_1400XL,
                                            kQVHardwareMode_5200};
    const int i = CmdLineLookup(arg, kNames);
    if (i < 0) {
        fprintf(stderr, "[CmdLine] Invalid hardware mode: %s\n", arg);
        return;
    }
    s.mSim.SetHardwareMode(kModes[i]);
    // A 5200 without a cartridge shows the placeholder that says what is missing.
    if (kModes[i] == kQVHardwareMode_5200 && !s.mSim.IsCartridgeAttached(0))
        s.mSim.LoadCartridge5200Default();
}

void CmdLineKernel(CmdLineState& s, const char*, const char* arg) {
    // The index selects the route: 0 passes kernel id 0, 1 to 6 look up firmware by type, and 7 to
    // 10 read a built-in id. "5200lle" is index 10, so kBuiltIn[3] gives id 6. A name inserted
    // here shifts the limits 6 and 7 used below.
    static const char* const kNames[] = {"default", "osa",  "osb", "xl",  "xegs",   "1200xl",
                                         "5200",    "lle",  "hle", "llexl", "5200lle"};
    // Firmware types for the type names, built-in ids for the others.
    static const QVFirmwareType kTypes[] = {kQVFirmwareType_Kernel800_OSA, kQVFirmwareType_Kernel800_OSB,
                                            kQVFirmwareType_KernelXL,      kQVFirmwareType_KernelXEGS,
                                            kQVFirmwareType_Kernel1200XL,  kQVFirmwareType_Kernel5200};
    static const uint64 kBuiltIn[] = {2, 2, 3, 6};
    const int i = CmdLineLookup(arg, kNames);
    if (i < 0) {
        fprintf(stderr, "[CmdLine] Invalid kernel mode: %s\n", arg);
    } else if (i == 0) {
        s.mSim.SetKernel(0);
    } else if (i <= 6) {
        const uint64 id = s.mSim.GetFirmwareManager()->GetFirmwareOfType(kTypes[i - 1], false);
        // An id of 0 means no firmware of that type was found. Passing it on would select the
        // default kernel as "default" does, so id 1 is used.
        s.mSim.SetKernel(id ? id : 1);
    } else {
        s.mSim.SetKernel(kBuiltIn[i - 7]);
    }
}

void CmdLineMemSize(CmdLineState& s, const char*, const char* arg) {
    // The position is cast to QVMemoryMode, so the list follows the enum and not the size: "1088K"
    // is 6 and "16K" is 7.
    static const char* const kNames[] = {"48K", "52K",  "64K", "128K", "320K",      "576K",      "1088K", "16K",
                                         "8K",  "24K",  "32K", "40K",  "320KCOMPY", "576KCOMPY", "256K"};
    const int i = CmdLineLookup(arg, kNames);
    if (i < 0)
        fprintf(stderr, "[CmdLine] Invalid memory mode: %s\n", arg);
    else
        s.mSim.SetMemoryMode((QVMemoryMode)i);
}

void CmdLineAxlon(CmdLineState& s, const char*, const char* arg) {
    // Positions after "none" are raised by one when passed on: "none" gives 0, "64K" gives 2 and
    // "4096K" gives 8. The value 1 is never produced.
    static const char* const kNames[] = {"none", "64K", "128K", "256K", "512K", "1024K", "2048K", "4096K"};
    const int i = CmdLineLookup(arg, kNames);
    if (i < 0)
        fprintf(stderr, "[CmdLine] Invalid Axlon memory size: %s\n", arg);
    else
        s.mSim.SetAxlonMemoryMode((uint8)(i ? i + 1 : 0));
}

void CmdLineHighBanks(CmdLineState& s, const char*, const char* arg) {
    static const char* const kNames[] = {"0", "1", "3", "15", "63"};
    static const int kBanks[] = {0, 1, 3, 15, 63};
    // Tested before the table because "na" maps to -1, which is not a bank count. The counts
    // themselves must match exactly, so "03" is refused.
    if (!strcasecmp(arg, "na")) {
        s.mSim.SetHighMemoryBanks(-1);
        return;
    }
    for (size_t i = 0; i < 5; ++i) {
        if (!strcmp(arg, kNames[i])) {
            s.mSim.SetHighMemoryBanks(kBanks[i]);
            return;
        }
    }
    fprintf(stderr, "[CmdLine] Invalid high banks value: %s\n", arg);
}

void CmdLineArtifact(CmdLineState& s, const char*, const char* arg) {
    // The position is the QVArtifactMode value, so a new name must go where the enum has it.
    static const char* const kNames[] = {"none", "ntsc", "pal", "ntschi", "palhi"};
    const int i = CmdLineLookup(arg, kNames);
    if (i < 0)
        fprintf(stderr, "[CmdLine] Invalid artifact mode: %s\n", arg);
    else
        s.mSim.GetGTIA().SetArtifactingMode((QVArtifactMode)i);
}

void CmdLineBootMode(CmdLineState& s, const char* name, const char*) {
    static const char* const kNames[] = {"bootro", "bootrw", "bootvrw", "bootvrwsafe"};
    static const QVMediaWriteMode kModes[] = {(QVMediaWriteMode)0, (QVMediaWriteMode)7, (QVMediaWriteMode)5,
                                              (QVMediaWriteMode)1};
    // Only stores the mode; media loaded by an earlier switch keep theirs. The lookup finds a
    // match because the table uses this handler for these four names only.
    s.mWriteMode = kModes[CmdLineLookup(name, kNames)];
}

void CmdLineType(CmdLineState& s, const char*, const char* arg) { s.mTypedText += arg; }
void CmdLineNoCartChecksum(CmdLineState& s, const char*, const char*) { s.mCartMapper = -1; }

void CmdLineCartMapper(CmdLineState& s, const char*, const char* arg) {
    // Text that is not a number becomes 0 in atoi. A result outside 1 to 106 returns the state to
    // autodetection, which also drops an earlier --cartmapper or --nocartchecksum.
    const int mode = (int)QVGetCartridgeModeForMapper(atoi(arg));
    if (mode >= 1 && mode <= 106) {
        s.mCartMapper = mode;
    } else {
        s.mCartMapper = 0;
        fprintf(stderr, "[CmdLine] Unsupported or invalid cartridge mapper: %s\n", arg);
    }
}

void CmdLineMedia(CmdLineState& s, const char* name, const char* arg) {
    static const char* const kNames[] = {"cart", "disk", "tape", "run", "runbas"};
    // The position plus one is the QVImageType value, so "cart" gives 1 and "runbas" gives 5.
    // Reordering the names would load files as the wrong kind.
    const QVImageType type = (QVImageType)(CmdLineLookup(name, kNames) + 1);
    if (type != kQVImageType_Disk) {
        CmdLineLoadSwitch(s, arg, type, -1);
    } else if (s.mDiskIndex < kCmdLineMaxDisks) {
        // The index moves on whether or not the load succeeds, so when the first file fails the
        // second still goes into the second drive.
        CmdLineLoadSwitch(s, arg, type, s.mDiskIndex++);
    } else {
        fprintf(stderr, "[CmdLine] Warning: --disk index %d exceeds maximum (15 drives), ignoring '%s'\n",
                s.mDiskIndex, arg);
    }
}

// The last --tapepos given counts. The tape itself may be named later on the line, so the seek
// waits until both passes are done.
void CmdLineTapePos(CmdLineState& s, const char*, const char* arg) { s.mTapePosition = QVParseTimeArgument(arg); }

void CmdLineFullScreen(CmdLineState&, const char*, const char*) { QVSetFullscreen(true); }

void CmdLineLaunchDelay(CmdLineState&, const char* name, const char*) {
    // A stored name without the "no" prefix turns the delay on, so both spellings of the switch
    // share this line.
    QVGetFrontEndSettings().mbRandomizeLaunchDelay = strncasecmp(name, "no", 2) != 0;
}

void CmdLineRawKeys(CmdLineState&, const char* name, const char*) {
    QVGetFrontEndSettings().mKeyboard.mbRawKeys = strncasecmp(name, "no", 2) != 0;
}

void CmdLineDebug(CmdLineState&, const char*, const char*) { QVShowConsole(); }

// Dereferenced without a test, so the simulator must have its device manager before the command
// line is processed.
QVDeviceManager& CmdLineDevices(CmdLineState& s) { return *s.mSim.GetDeviceManager(); }

IQVDevice* CmdLineDeviceByTag(CmdLineState& s, const char* tag) {
    return CmdLineDevices(s).GetDeviceByTag(tag, 0, false, false);
}

// Settings go to the device of the tag in place, or to a new one.
void CmdLineConfigureOrAdd(CmdLineState& s, const char* tag, const QVPropertySet& settings) {
    if (IQVDevice* device = CmdLineDeviceByTag(s, tag))
        device->SetSettings(settings);
    else
        CmdLineDevices(s).AddDevice(tag, settings, false);
}

void CmdLineSoundBoard(CmdLineState& s, const char*, const char* arg) {
    static const char* const kNames[] = {"d2c0", "d500", "d600"};
    // Runs in step with kNames: the text "d500" becomes the address 0xD500.
    static const uint32 kBases[] = {0xD2C0, 0xD500, 0xD600};
    const int i = CmdLineLookup(arg, kNames);
    if (i < 0) {
        fprintf(stderr, "[CmdLine] Invalid SoundBoard memory base: %s\n", arg);
        return;
    }
    QVPropertySet settings;
    settings.SetUint32("base", kBases[i]);
    CmdLineConfigureOrAdd(s, "soundboard", settings);
    s.mbColdResetNeeded = true;
}

void CmdLineNoSoundBoard(CmdLineState& s, const char*, const char*) {
    CmdLineDevices(s).RemoveDevice("soundboard");
    s.mbColdResetNeeded = true;
}

// "x" adds the device of that tag unless there is one; "nox" removes it.
void CmdLineSimpleDevice(CmdLineState& s, const char* name, const char*) {
    const bool off = !strncasecmp(name, "no", 2);
    // The switch name doubles as the device tag: "nocovox" removes "covox". Since the table's own
    // spelling is passed in, the tag is right even when the user types capitals.
    const char* tag = off ? name + 2 : name;
    if (off)
        CmdLineDevices(s).RemoveDevice(tag);
    else if (!CmdLineDeviceByTag(s, tag))
        CmdLineDevices(s).AddDevice(tag, QVPropertySet(), false);
}

void CmdLineJoinSession(CmdLineState&, const char*, const char* arg) {
    // 128 characters are accepted and 129 are not. An accepted id is only stored as pending;
    // nothing joins from here.
    if (strlen(arg) > 128)
        fputs("[CmdLine] --join-session: id too long, ignored\n", stderr);
    else
        QVNetplayUI::SetPendingDeepLinkSessionId(arg);
}

void CmdLineHostSession(CmdLineState&, const char*, const char* arg) {
    // An empty title is refused as well as one over 256 characters.
    const size_t length = strlen(arg);
    if (length < 1 || length > 256)
        fprintf(stderr, "[CmdLine] --host-session: title length %zu invalid (need 1..256), ignored\n", length);
    else
        QVNetplayUI::RequestAutoHost(arg, "");
}

void CmdLineJoinCode(CmdLineState&, const char*, const char* arg) {
    if (strlen(arg) > 64)
        fputs("[CmdLine] --join-code: code too long, ignored\n", stderr);
    else
        QVNetplayUI::SetPendingDeepLinkCode(arg);
}

void CmdLineFirmwareRef(CmdLineState& s, const char* name, const char* arg) {
    const bool basic = !strcasecmp(name, "basicref");
    // Limits the search to the kind of firmware being set, so a reference to a BASIC image given
    // to --kernelref finds nothing and is reported.
    const kqfunction<bool(QVFirmwareType)> filter = [basic](QVFirmwareType type) {
        return basic ? type == kQVFirmwareType_Basic : QVIsKernelFirmwareType(type);
    };
    const uint64 id = s.mSim.GetFirmwareManager()->GetFirmwareByRefString(CmdLineWiden(arg).c_str(), filter);
    if (!id)
        fprintf(stderr, basic ? "[CmdLine] No matching BASIC for reference: %s\n"
                              : "[CmdLine] No matching kernel for reference: %s\n",
                arg);
    else if (basic)
        s.mSim.SetBasic(id);
    else
        s.mSim.SetKernel(id);
}

void CmdLineNoPCLink(CmdLineState& s, const char*, const char*) { CmdLineDevices(s).RemoveDevice("pclink"); }

void CmdLinePCLink(CmdLineState& s, const char*, const char* arg) {
    // Split at the first comma, so the path may contain further commas: "rw,/a,b" mounts "/a,b"
    // writable.
    const char* comma = strchr(arg, ',');
    if (!comma) {
        fprintf(stderr, "[CmdLine] Invalid PCLink mount string: %s\n", arg);
        return;
    }
    const std::string mode(arg, comma);
    const bool write = !strcasecmp(mode.c_str(), "rw");
    if (!write && strcasecmp(mode.c_str(), "ro")) {
        fprintf(stderr, "[CmdLine] Invalid PCLink mount mode: %s\n", mode.c_str());
        return;
    }
    QVPropertySet settings;
    settings.SetString("path", CmdLineWiden(comma + 1).c_str());
    // The property is set for "rw" only; for "ro" it is left out.
    if (write)
        settings.SetBool("write", true);
    CmdLineConfigureOrAdd(s, "pclink", settings);
}

void CmdLineNoHDPath(CmdLineState& s, const char*, const char*) {
    // The reset is asked for only when there was a device to remove.
    if (IQVDevice* device = CmdLineDeviceByTag(s, "hostfs")) {
        CmdLineDevices(s).RemoveDevice(device);
        s.mbColdResetNeeded = true;
    }
}

// The host device of tag "hostfs", added when missing, takes the folder read-only or writable.
void CmdLineHDPath(CmdLineState& s, const char* name, const char* arg) {
    IQVDevice* device = CmdLineDeviceByTag(s, "hostfs");
    if (!device)
        device = CmdLineDevices(s).AddDevice("hostfs", QVPropertySet(), false);
    // The interface is fetched by its type id and comes back untyped. A null device or a device
    // without the interface both end in the message below.
    auto* host = device ? static_cast<IQVHostDeviceEmulator*>(device->AsInterface(IQVHostDeviceEmulator::kTypeID))
                        : nullptr;
    if (!host) {
        fprintf(stderr, "[CmdLine] No host device (H:) to take --%s %s\n", name, arg);
        return;
    }
    // This handler serves two names: --hdpath gives a read-only folder and --hdpathrw a writable
    // one. The access is set before the folder is.
    host->SetReadOnly(!strcasecmp(name, "hdpath"));
    host->SetBasePath(0, CmdLineWiden(arg).c_str());
    s.mbColdResetNeeded = true;
}

void CmdLineDebugCmd(CmdLineState& s, const char*, const char* arg) {
    // The command is only queued; it does not run while the command line is being read, so it sees
    // the machine as all switches and images leave it.
    QVGetDebugger()->QueueCommand(arg, false);
    s.mbDebuggerCommands = true;
}

void CmdLineDebugBrkRun(CmdLineState&, const char* name, const char*) {
    QVGetDebugger()->SetBreakOnEXERunAddrEnabled(strncasecmp(name, "no", 2) != 0);
}

void CmdLineAutotest(CmdLineState&, const char*, const char*) { QVDebuggerInitAutotestCommands(); }

// The debugger script "startup.qvdbg" beside the program, when there is one.
void CmdLineStartupScript(CmdLineState& s) {
    const KQStringW path = KQMakePath(KQGetProgramPath().c_str(), L"startup.qvdbg");
    if (!KQDoesPathExist(path.c_str()))
        return;
    try {
        QVGetDebugger()->QueueBatchFile(path.c_str());
    } catch (const KQException&) {
    }
    // Makes QVProcessCommandLineSDL2 hold the machine and queue the go command behind the script.
    s.mbDebuggerCommands = true;
}

void CmdLineNoCheats(CmdLineState& s, const char*, const char*) { s.mSim.SetCheatEngineEnabled(false); }

// Errors of a cheat file leave the processor, as start-up expects.
void CmdLineCheats(CmdLineState& s, const char*, const char* arg) {
    // The engine is switched on before it is asked for; if none of the expected class is there,
    // the file is passed over.
    s.mSim.SetCheatEngineEnabled(true);
    if (QVCheatEngine* cheats = dynamic_cast<QVCheatEngine*>(s.mSim.GetCheatEngine()))
        cheats->Load(CmdLineWiden(arg).c_str());
}

void CmdLineDiskEmu(CmdLineState& s, const char*, const char* arg) {
    const QVEnumParseResult<QVDiskEmulationMode> mode = QVParseEnum<QVDiskEmulationMode>(KQStringSpanA(arg));
    if (!mode.mValid) {
        fprintf(stderr, "[CmdLine] Unsupported disk emulation mode: %s\n", arg);
        return;
    }
    // The mode goes to all fifteen drive positions, loaded or not; a position without a drive
    // emulator is skipped.
    for (int i = 0; i < kCmdLineMaxDisks; ++i)
        if (QVDiskEmulator* drive = QVGetDiskDrive(s.mSim.GetDiskEmulator(i)))
            drive->SetEmulationMode(mode.mValue);
}

void CmdLineClearDevices(CmdLineState& s, const char*, const char*) { CmdLineDevices(s).RemoveAllDevices(false); }

// "--adddevice" and "--setdevice" with "tag[,params]". Errors of the parameter text leave the
// processor; errors of the device are reported.
void CmdLineDeviceSpec(CmdLineState& s, const char* name, const char* arg) {
    const bool set = !strcasecmp(name, "setdevice");
    const std::wstring spec = CmdLineWiden(arg);
    // For "tag,params" the first comma splits the word. Without a comma find gives npos, and the
    // substring below then takes the whole word as the tag.
    const size_t comma = spec.find(L',');
    QVPropertySet settings;
    if (comma != std::wstring::npos)
        settings.ParseFromCommandLineString(spec.c_str() + comma + 1);
    const std::string tag = KQTextWToA(spec.substr(0, comma).c_str(), -1).c_str();
    QVDeviceManager& devices = CmdLineDevices(s);
    const QVDeviceDefinition* def = devices.GetDeviceDefinition(tag.c_str());
    // A hidden device is reported just like one that does not exist.
    if (!def || (def->mFlags & QVDeviceDefinition::kFlag_Hidden)) {
        fprintf(stderr, "[CmdLine] Unknown device type: %s\n", arg);
        return;
    }
    const bool internal = (def->mFlags & QVDeviceDefinition::kFlag_Internal) != 0;
    // Decides between changing and adding. An internal device can be configured but not added, so
    // --adddevice acts on the one in place. For other devices --adddevice adds one even if the tag
    // is present, while --setdevice changes the present one or adds it when there is none.
    IQVDevice* existing = (set || internal) ? devices.GetDeviceByTag(tag.c_str(), 0, false, false) : nullptr;
    if (internal && !existing) {
        fprintf(stderr, "[CmdLine] Missing internal device: %s\n", arg);
        return;
    }
    try {
        if (existing)
            devices.ReconfigureDevice(*existing, settings);
        else
            devices.AddDevice(def, settings, false);
    } catch (const KQException& e) {
        // Picks the wording by what was tried; --setdevice keeps its own text even for an internal
        // device.
        const char* format = set ? "[CmdLine] ERROR: Error with --setdevice '%s': %s\n"
                             : internal ? "[CmdLine] ERROR: Error configuring device '%s': %s\n"
                                        : "[CmdLine] ERROR: Error adding device '%s': %s\n";
        fprintf(stderr, format, arg, KQTextWToU8(e.wc_str(), -1).c_str());
    }
}

void CmdLineRemoveDevice(CmdLineState& s, const char*, const char* arg) {
    IQVDevice* device = CmdLineDevices(s).GetDeviceByTag(arg, 0, true, true);
    if (!device)
        return;
    QVDeviceInfo info;
    device->GetDeviceInfo(info);
    // Internal devices stay in place, and the request is dropped without a message.
    if (!info.mpDef || !(info.mpDef->mFlags & QVDeviceDefinition::kFlag_Internal))
        CmdLineDevices(s).RemoveDevice(device);
}

// Searched by whole name without regard to case, so "burstio" never matches "burstiopolled" and
// the order of the rows is free. A row marked true promises its handler a non-null argument, which
// those handlers use untested. The help rows are recognised elsewhere by their handler's address.
const CmdLineSwitch kCmdLineSwitches[] = {
    {"help", false, CmdLineHelp},
    {"?", false, CmdLineHelp},
    {"ntsc", false, CmdLineVideoStandard},
    {"pal", false, CmdLineVideoStandard},
    {"secam", false, CmdLineVideoStandard},
    {"ntsc50", false, CmdLineVideoStandard},
    {"pal60", false, CmdLineVideoStandard},
    {"burstio", false, CmdLineToggle},
    {"burstiopolled", false, CmdLineToggle},
    {"noburstio", false, CmdLineToggle},
    {"siopatch", false, CmdLineToggle},
    {"siopatchsafe", false, CmdLineSIOPatchSafe},
    {"nosiopatch", false, CmdLineToggle},
    {"fastboot", false, CmdLineToggle},
    {"nofastboot", false, CmdLineToggle},
    {"casautoboot", false, CmdLineToggle},
    {"nocasautoboot", false, CmdLineToggle},
    {"casautobasicboot", false, CmdLineToggle},
    {"nocasautobasicboot", false, CmdLineToggle},
    {"accuratedisk", false, CmdLineToggle},
    {"noaccuratedisk", false, CmdLineToggle},
    {"stereo", false, CmdLineToggle},
    {"nostereo", false, CmdLineToggle},
    {"basic", false, CmdLineToggle},
    {"nobasic", false, CmdLineToggle},
    {"randmem", false, CmdLineToggle},
    {"norandmem", false, CmdLineToggle},
    {"hardware", true, CmdLineHardware},
    {"kernel", true, CmdLineKernel},
    {"memsize", true, CmdLineMemSize},
    {"axlonmemsize", true, CmdLineAxlon},
    {"highbanks", true, CmdLineHighBanks},
    {"artifact", true, CmdLineArtifact},
    {"vsync", false, CmdLineToggle},
    {"novsync", false, CmdLineToggle},
    {"bootro", false, CmdLineBootMode},
    {"bootrw", false, CmdLineBootMode},
    {"bootvrw", false, CmdLineBootMode},
    {"bootvrwsafe", false, CmdLineBootMode},
    {"type", true, CmdLineType},
    {"nocartchecksum", false, CmdLineNoCartChecksum},
    {"cartmapper", true, CmdLineCartMapper},
    {"cart", true, CmdLineMedia},
    {"disk", true, CmdLineMedia},
    {"run", true, CmdLineMedia},
    {"runbas", true, CmdLineMedia},
    {"tape", true, CmdLineMedia},
    {"tapepos", true, CmdLineTapePos},
    {"f", false, CmdLineFullScreen},
    {"randdelay", false, CmdLineLaunchDelay},
    {"randlaunchdelay", false, CmdLineLaunchDelay},
    {"norandelay", false, CmdLineLaunchDelay},
    {"norandlaunchdelay", false, CmdLineLaunchDelay},
    {"soundboard", true, CmdLineSoundBoard},
    {"nosoundboard", false, CmdLineNoSoundBoard},
    {"slightsid", false, CmdLineSimpleDevice},
    {"covox", false, CmdLineSimpleDevice},
    {"noslightsid", false, CmdLineSimpleDevice},
    {"nocovox", false, CmdLineSimpleDevice},
    {"join-session", true, CmdLineJoinSession},
    {"host-session", true, CmdLineHostSession},
    {"join-code", true, CmdLineJoinCode},
    {"kernelref", true, CmdLineFirmwareRef},
    {"basicref", true, CmdLineFirmwareRef},
    {"debug", false, CmdLineDebug},
    {"nopclink", false, CmdLineNoPCLink},
    {"pclink", true, CmdLinePCLink},
    {"nohdpath", false, CmdLineNoHDPath},
    {"hdpath", true, CmdLineHDPath},
    {"hdpathrw", true, CmdLineHDPath},
    {"debugcmd", true, CmdLineDebugCmd},
    {"debugbrkrun", false, CmdLineDebugBrkRun},
    {"nodebugbrkrun", false, CmdLineDebugBrkRun},
    {"autotest", false, CmdLineAutotest},
    {"rawkeys", false, CmdLineRawKeys},
    {"norawkeys", false, CmdLineRawKeys},
    {"nocheats", false, CmdLineNoCheats},
    {"cheats", true, CmdLineCheats},
    {"diskemu", true, CmdLineDiskEmu},
    {"cleardevices", false, CmdLineClearDevices},
    {"adddevice", true, CmdLineDeviceSpec},
    {"setdevice", true, CmdLineDeviceSpec},
    {"removedevice", true, CmdLineRemoveDevice},
};

// Fetches the switch's argument: null (with the message) when the next word is missing or is a
// switch itself, which then stays for the next visit.
const char* CmdLineConsumeArg(CmdLineState& s, int& i, const char* name) {
    if (i + 1 >= s.mArgc) {
        fprintf(stderr, "[CmdLine] --%s requires an argument\n", name);
        return nullptr;
    }
    const char* next = s.mArgv[i + 1];
    // Only two dashes with something after them make a switch, so "-5" or a lone "--" is accepted
    // as an argument.
    if (next[0] == '-' && next[1] == '-' && next[2]) {
        fprintf(stderr, "[CmdLine] --%s requires an argument (got switch %s)\n", name, next);
        return nullptr;
    }
    // Moves the caller's index on as well as marking the word, so the switch pass continues after
    // the argument.
    s.mConsumed[++i] = true;
    return next;
}

void CmdLineSwitchPass(CmdLineState& s) {
    for (int i = 1; i < s.mArgc; ++i) {
        const char* word = s.mArgv[i];
        // Words such as "-x" or a lone "--" are passed over unmarked, and the image pass then
        // treats them as file names.
        if (s.mConsumed[i] || word[0] != '-' || word[1] != '-' || !word[2])
            continue;
        const char* name = word + 2;
        const CmdLineSwitch* sw = nullptr;
        for (const CmdLineSwitch& candidate : kCmdLineSwitches) {
            if (!strcasecmp(name, candidate.mpName)) {
                sw = &candidate;
                break;
            }
        }
        // Marked before the result is known, so an unknown switch is not tried as a file by the
        // image pass.
        s.mConsumed[i] = true;
        if (!sw) {
            fprintf(stderr, "[CmdLine] Unknown command-line switch: %s\n", word);
            continue;
        }
        const char* arg = nullptr;
        if (sw->mbArgument && !(arg = CmdLineConsumeArg(s, i, sw->mpName)))
            continue;
        sw->mpHandler(s, sw->mpName, arg);
    }
}

void CmdLineImagePass(CmdLineState& s) {
    for (int i = 1; i < s.mArgc; ++i) {
        if (s.mConsumed[i])
            continue;
        // A path with spaces may arrive as several words: join while no such file exists.
        std::string name = s.mArgv[i];
        int last = i;
        // For the words "My" and "Game.atr" where only "My Game.atr" exists, name becomes the
        // joined text and last moves to the second word. Joining stops at a word used by a switch.
        // If no combination exists, the first word alone goes to the loader, which reports the
        // failure.
        if (!KQDoesPathExist(CmdLineWiden(name.c_str()).c_str())) {
            std::string joined = name;
            for (int j = i + 1; j < s.mArgc && !s.mConsumed[j]; ++j) {
                joined += ' ';
                joined += s.mArgv[j];
                if (KQDoesPathExist(CmdLineWiden(joined.c_str()).c_str())) {
                    name = joined;
                    last = j;
                    break;
                }
            }
        }
        CmdLineUnloadOnce(s);
        // No type is given, so the loader identifies the file itself. A save state returns true
        // and goes without the reset that other images need.
        if (!CmdLineLoadDirect(s.mSim, name.c_str(), s.mWriteMode ? &*s.mWriteMode : nullptr, s.mCartMapper,
                               kQVImageType_None, -2))
            s.mbColdResetNeeded = true;
        // Marks the words that made up the name, and the index then jumps to the last of them so
        // none is loaded again on its own.
        for (int j = i; j <= last; ++j)
            s.mConsumed[j] = true;
        s.mbMediaLoaded = true;
        i = last;
    }
}

}  // namespace

const char* QVGetCommandLineUsage() { return kCmdLineUsage; }

std::vector<std::string> QVGetCommandLineSwitchNames() {
    std::vector<std::string> names;
    for (const CmdLineSwitch& sw : kCmdLineSwitches)
        names.push_back(sw.mpName);
    return names;
}

// Returns -1 to go on, 0 after printing help and 2 for an unknown switch. The first unknown word
// is only remembered while the scan continues, so "--foo --help" still prints the help and returns
// 0.
int QVCheckCommandLine(int argc, char** argv) {
    const char* unknown = nullptr;
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i];
        if (word[0] != '-' || word[1] != '-' || !word[2])
            continue;
        const char* name = word + 2;
        // These names are not in the switch table and would be reported as unknown without this
        // test. Unlike table names, they must match in case.
        if (!strcmp(name, "test-mode") || !strcmp(name, "headless") || !strcmp(name, "bridge") ||
            !strncmp(name, "bridge=", 7))
            continue;
        const CmdLineSwitch* sw = nullptr;
        for (const CmdLineSwitch& candidate : kCmdLineSwitches) {
            if (!strcasecmp(name, candidate.mpName)) {
                sw = &candidate;
                break;
            }
        }
        if (!sw) {
            if (!unknown)
                unknown = word;
            continue;
        }
        // Help is recognised by its handler, so "help" and "?" both work without being named here.
        if (sw->mpHandler == CmdLineHelp) {
            fputs(QVUIGetCommandLineHelpText().c_str(), stdout);
            fflush(stdout);
            return 0;
        }
        // The argument, as the switch pass takes it: a next word that is not itself a switch.
        if (sw->mbArgument && i + 1 < argc && !(argv[i + 1][0] == '-' && argv[i + 1][1] == '-' && argv[i + 1][2]))
            ++i;
    }
    if (!unknown)
        return -1;
    fprintf(stderr, "[CmdLine] Unknown command-line switch: %s\n%s", unknown, kCmdLineUsage);
    return 2;
}

// Reads up to three numbers separated by colons, the last being seconds: "90" gives 90, "1:30"
// gives 90 and "1:02:03" gives 3600 + 120 + 3 = 3723. Text that does not start with a number gives
// 0.
float QVParseTimeArgument(const char* text) {
    float fields[3] = {};
    int count = 0;
    const char* p = text;
    while (count < 3 && *p) {
        char* end = nullptr;
        const float v = strtof(p, &end);
        // strtof leaves end at the start when it finds no number. Reading stops there and the
        // fields so far count: "1:30x" is still 90.
        if (end == p)
            break;
        fields[count++] = v;
        p = end;
        if (*p == ':')
            ++p;
    }
    switch (count) {
        case 1:
            return fields[0];
        case 2:
            return fields[0] * 60.0f + fields[1];
        case 3:
            return fields[0] * 3600.0f + fields[1] * 60.0f + fields[2];
        default:
            return 0.0f;
    }
}

bool QVProcessCommandLineSDL2(QVSimulator& sim, int argc, char** argv) {
    // Called even when there are no arguments, ahead of the early return and before --host-session
    // can ask for hosting.
    QVNetplayUI::InitAutoHostBaseline();
    if (argc < 2)
        return false;
    CmdLineState s(sim, argc, argv);
    s.mConsumed[0] = true;
    // All switches run before any bare file loads, so hardware and mapper switches apply to such
    // files even when they stand after them on the line.
    CmdLineSwitchPass(s);
    CmdLineImagePass(s);

    // One reset covers both passes, and it comes before the seek, the typed text and the resume,
    // which all build on the freshly started machine.
    if (s.mbColdResetNeeded)
        sim.ColdReset();
    // The seek follows the reset and precedes the resume, so the tape stands at the wanted place
    // when the machine starts to run.
    if (s.mTapePosition > 0) {
        if (auto* deck = dynamic_cast<QVCassetteEmulator*>(sim.GetCassette()))
            deck->SeekToTime(s.mTapePosition);
    }
    CmdLineStartupScript(s);
    // The machine waits for the queued commands, and the go command after them resumes it; a
    // debugger without a go command would leave it waiting for good.
    bool waitForGo = false;
    if (s.mbDebuggerCommands) {
        // With debugger commands alone nothing has reset the machine yet, so it happens here. A
        // save state sets only mbMediaLoaded and must not be reset.
        if (!s.mbColdResetNeeded && !s.mbMediaLoaded)
            sim.ColdReset();
        if (QVDebuggerIsCommandDefined("g")) {
            sim.Suspend();
            // Queued after the user's commands and the script, so it runs behind them.
            QVGetDebugger()->QueueCommand("`g -n", false);
            waitForGo = true;
        } else {
            fputs("[CmdLine] The debugger's go command is not built: the machine does not wait for the commands\n",
                  stderr);
        }
    }
    if (!s.mTypedText.empty()) {
        // The two characters stand for ones that are awkward to pass through a shell: "PRINT
        // `HI`~" types PRINT "HI" and then a new line.
        for (char& c : s.mTypedText) {
            if (c == '~')
                c = '\n';
            else if (c == '`')
                c = '"';
        }
        const std::wstring text = CmdLineWiden(s.mTypedText.c_str());
        QVUIPasteTextDirect(text.c_str(), text.size());
    }
    // When the machine waits for the debugger, resuming it here would let it run ahead of the
    // queued commands.
    if (s.mbMediaLoaded && !waitForGo)
        sim.Resume();
    // True when media or debugger commands were given; settings switches alone give false.
    return s.mbDebuggerCommands || s.mbMediaLoaded;
}

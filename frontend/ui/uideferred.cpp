/*
 * Carries out requests queued as an action type, up to two paths and a number. Pushing appends
 * under a lock, so file-dialog callbacks on other threads can do it; polling takes the whole list
 * at once and runs it in order through one switch, mostly on the machine interface. An exception
 * ends only the action that threw it. Messages, errors and compatibility warnings are left in
 * shared state objects for the UI to show, and loads that need a decision from the user are handed
 * to a dialog.
 */
#include <frontend/ui/uideferred.h>

#include <cstdio>
#include <mutex>
#include <sys/stat.h>

#include <base/exception.h>
#include <base/file.h>
#include <base/filereplace.h>
#include <base/path.h>
#include <base/stream.h>
#include <base/text.h>
#include <base/thread.h>
#include <frontend/ui/uicolorfile.h>
#include <frontend/ui/uilog.h>
#include <frontend/ui/uimachine.h>
#include <machine/options.h>
#include <machine/settings.h>
#include <machine/simulator.h>

namespace {

// Owns copies of its paths, so the caller's buffers may go once the action is pushed. What mValue
// means depends on the type: a cartridge mode, a drive index or a storage index, for example.
struct DeferredAction {
    QVDeferredActionType mType;
    std::wstring mPath;
    std::wstring mPath2;
    sint32 mValue;
};

// The mutex guards mActions alone. The handler is set and called without it, so setting it belongs
// on the thread that polls.
struct DeferredQueue {
    KQCriticalSection mMutex;
    std::vector<DeferredAction> mActions;
    QVUINetplayDeferredHandler mpNetplayHandler = nullptr;
};

DeferredQueue& GetDeferredQueue() {
    static DeferredQueue queue;
    return queue;
}

// Paths arrive and leave as the system's bytes (host text): a name that is no UTF-8 keeps them.
std::wstring DeferredWide(const char* s) {
    // A null path is normal here: actions with a single path pass null for the second, which
    // becomes an empty string.
    if (!s)
        return {};
    const KQStringW w = KQTextHostToW(s, -1);
    return std::wstring(w.c_str(), w.size());
}

std::string DeferredNarrow(const std::wstring& s) {
    const KQStringA a = KQTextWToHost(s.c_str(), (int)s.size());
    return std::string(a.c_str(), a.size());
}

void DeferredShowToolResult(const std::string& message) {
    QVUIToolResult& result = QVUIGetToolResult();
    result.mMessage = message;
    result.mbShow = true;
}

// Fills the warning state when the machine reports a conflict and then leaves the machine as it
// is, without resuming it. A clean result resumes it only if the caller asks, as booting does and
// plain opening does not.
void DeferredCompatCheck(IQVUIMachine& m, bool resumeWhenClean) {
    std::string title;
    std::vector<std::string> tags;
    if (m.CompatCheck(title, tags)) {
        QVUICompatWarningState& w = QVUIGetCompatWarningState();
        w.mTitle = title;
        w.mTags = std::move(tags);
        w.mbTitleMuted = m.IsCompatTitleMuted(title);
        w.mbAllMuted = m.IsCompatAllMuted();
        w.mbCheckPending = true;
    } else if (resumeWhenClean) {
        m.Resume();
    }
}

// A positive value is a mapper already chosen. Otherwise the loader is told to capture the image
// for a mapper selection; the context keeps only the address of the capture buffer, so that buffer
// must outlive it.
void DeferredPrepareCartContext(QVCartLoadContext& cart, kqfastvector<uint8>& capture, sint32 value) {
    if (value > 0) {
        cart.mMode = value;
    } else {
        cart.mbCaptureForMapperSelection = true;
        cart.mpCaptureBuffer = &capture;
    }
}

std::vector<uint8> DeferredCaptured(const kqfastvector<uint8>& capture) {
    return std::vector<uint8>(capture.begin(), capture.end());
}

// A raw image asks the user for its mapper; one that only counts as raw because its header
// checksum is wrong is a damaged file, and says so.
void DeferredChooseMapper(IQVUIMachine& m, const DeferredAction& a, const QVCartLoadContext& cart,
                          const kqfastvector<uint8>& capture, uint32 slot, bool coldBoot) {
    // The exception leaves the whole action and is shown by the poll loop. Passing the text
    // through %ls keeps a percent sign in a file name from being read as a format.
    if (cart.mbHeaderChecksumMismatch)
        throw KQException(L"%ls", QVDescribeCartridgeChecksumMismatch(a.mPath.c_str(), cart).c_str());
    m.OpenCartridgeMapperDialog((uint32)a.mType, a.mPath.c_str(), slot, coldBoot, DeferredCaptured(capture),
                                cart.mImageSize);
}

// Loads in up to ten attempts that share one set of contexts. The first is set to stop once the
// image is loaded, which gives a boot the chance to unload the old media; after that, each attempt
// follows the removal of an obstacle the previous one reported: wrong hardware, a BASIC conflict
// or an unsupported disk format.
void DeferredBootOrOpen(IQVUIMachine& m, const DeferredAction& a) {
    const bool boot = a.mType == kQVDeferredAction_BootImage;
    if (m.IsNetplaySessionEngaged()) {
        g_QVLCNetplay <<= "blocked Boot/Open Image during netplay session\n";
        return;
    }
    // What a boot unloads goes once the image is identified, and not for a save state: a state
    // brings back the machine around the media it was saved with (a cartridge's image is not
    // part of it), so unloading them first would lose what the state needs.
    bool unloaded = !boot;
    const auto unloadForBoot = [&](const QVMediaLoadContext& c) {
        // Called after each failed attempt but effective once at most; for a plain open the flag
        // starts out true, so nothing is ever unloaded.
        if (unloaded)
            return;
        unloaded = true;
        const QVImageType type = c.mpImage ? c.mpImage->GetImageType() : kQVImageType_None;
        if (type != kQVImageType_SaveState && type != kQVImageType_SaveState2)
            m.UnloadAll(m.GetBootUnloadStorageMask());
    };

    kqfastvector<uint8> capture;
    QVCartLoadContext cart;
    DeferredPrepareCartContext(cart, capture, a.mValue);
    QVImageLoadContext image;
    image.mpCartLoadContext = &cart;
    QVMediaLoadContext ctx;
    ctx.mPath = a.mPath.c_str();
    ctx.mImageName = a.mPath.c_str();
    ctx.mWriteMode = (QVMediaWriteMode)g_QVOptions.mDefaultWriteMode;
    ctx.mpImageLoadContext = &image;
    ctx.mbStopAfterImageLoaded = true;
    ctx.mbStopOnModeIncompatibility = true;
    ctx.mbStopOnBASICConflict = true;
    ctx.mbStopOnIncompatibleDiskFormat = true;

    bool loaded = false;
    for (int attempt = 0; attempt < 10; ++attempt) {
        // The context is reused, so the reports of the last attempt must be cleared, or an
        // obstacle already dealt with would be handled again.
        ctx.mbStopped = false;
        ctx.mbNeeds5200 = false;
        ctx.mbNeedsComputer = false;
        ctx.mbBASICConflict = false;
        ctx.mbUnsupportedDiskFormat = false;
        if (m.Load(ctx)) {
            loaded = true;
            break;
        }
        unloadForBoot(ctx);
        // No load would follow the tenth attempt, so the machine is not reconfigured for it.
        if (attempt == 9)
            break;
        // Remembers whether this attempt was meant to stop early. Such a stop with no obstacle
        // reported is expected and leads on to the full load; the same outcome in a later attempt
        // ends the loop.
        const bool probe = ctx.mbStopAfterImageLoaded;
        ctx.mbStopAfterImageLoaded = false;
        if (ctx.mbNeeds5200) {
            ctx.mbNeeds5200 = false;
            if (m.GetHardwareMode() == kQVHardwareMode_5200)
                continue;
            // A refused switch ends the loop, and the image counts as not loaded.
            if (!m.SwitchHardwareMode(kQVHardwareMode_5200, true))
                break;
            continue;
        }
        if (ctx.mbNeedsComputer) {
            ctx.mbNeedsComputer = false;
            if (m.GetHardwareMode() != kQVHardwareMode_5200)
                continue;
            if (!m.SwitchHardwareMode(kQVHardwareMode_800XL, true))
                break;
            continue;
        }
        if (ctx.mbBASICConflict) {
            // BASIC is turned off and the check is lifted as well, so the next attempt is not
            // stopped for the same conflict.
            ctx.mbStopOnBASICConflict = false;
            m.SetBASICEnabled(false);
            continue;
        }
        if (ctx.mbUnsupportedDiskFormat) {
            ctx.mbUnsupportedDiskFormat = false;
            // The format is accepted from here on: the next attempt runs without this check.
            ctx.mbStopOnIncompatibleDiskFormat = false;
            continue;
        }
        if (probe)
            continue;
        // Past this point no obstacle is left that another attempt could remove. Only the user can
        // name a missing mapper, so the dialog takes over and this action ends.
        if (cart.mMapperSelectionRequired)
            DeferredChooseMapper(m, a, cart, capture, 0, boot);
        break;
    }
    if (!loaded)
        return;
    m.AddMRU(a.mPath.c_str());
    // A save state already brings a running machine with it; a cold reset would throw away what
    // was just restored.
    if (boot && image.mLoadType != kQVImageType_SaveState && image.mLoadType != kQVImageType_SaveState2)
        m.ColdReset();
    DeferredCompatCheck(m, boot);
}

// Attaches a cartridge to slot 0 or 1 without unloading other media first. After a failed load
// there is no reset and no resume; at most the mapper dialog opens.
void DeferredLoadCartridge(IQVUIMachine& m, const DeferredAction& a) {
    const uint32 slot = a.mType == kQVDeferredAction_LoadCartridge ? 0 : 1;
    kqfastvector<uint8> capture;
    QVCartLoadContext cart;
    DeferredPrepareCartContext(cart, capture, a.mValue);
    if (!m.LoadCartridge(slot, a.mPath.c_str(), cart)) {
        if (cart.mMapperSelectionRequired)
            DeferredChooseMapper(m, a, cart, capture, slot, true);
        return;
    }
    if (m.IsResetNeeded(1))
        m.ColdReset();
    DeferredCompatCheck(m, true);
}

// Compares from the last dot on and ignores case: GAME.ROM is raw, game.car is not. For a.b/game
// the part compared is ".b/game", which matches neither extension.
bool DeferredIsRawCartridgeExtension(const std::wstring& path) {
    const size_t dot = path.rfind(L'.');
    if (dot == std::wstring::npos)
        return false;
    const std::wstring ext = path.substr(dot);
    return wcscasecmp(ext.c_str(), L".bin") == 0 || wcscasecmp(ext.c_str(), L".rom") == 0;
}

// Whether two paths lead to one file (links, "./" and hard links included).
bool DeferredIsSameFile(const std::wstring& a, const std::wstring& b) {
    struct stat sa;
    struct stat sb;
    // Device and inode together identify a file however its path is spelled. When either file
    // cannot be examined, for instance an output that does not exist yet, the paths themselves are
    // compared.
    if (stat(DeferredNarrow(a).c_str(), &sa) != 0 || stat(DeferredNarrow(b).c_str(), &sb) != 0)
        return KQFileIsPathEqual(a.c_str(), b.c_str());
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void DeferredWriteBytes(const std::wstring& path, const std::vector<uint8>& bytes) {
    KQSafeReplaceFile(path.c_str(), [&](KQFileStream& stream) {
        // An empty vector may return a null data pointer, so the write is skipped for it.
        if (!bytes.empty())
            stream.Write(bytes.data(), (sint32)bytes.size());
    });
}

constexpr const wchar_t* kDeferredROMSetFiles[] = {L"readme.html", L"qvbasic.rom", L"quelvanos-800.rom",
                                                   L"quelvanos-xl.rom", L"quelvanos-816.rom",
                                                   L"quelvanos-5200.rom"};
// Firmware IDs for the files above, shifted by one because the first file is a resource and not
// firmware: index 3 here, ID 18, belongs to file 4, quelvanos-816.rom. Both lists must keep the
// same order.
constexpr uint32 kDeferredROMSetFirmwareIds[] = {5, 2, 3, 18, 6};

void DeferredSetCompatDBPath(const DeferredAction& a) {
    // The copy serves both to detect a change and to tell the callbacks what the options were.
    // Choosing the same path again runs no callbacks and saves nothing.
    const QVOptions previous = g_QVOptions;
    g_QVOptions.mCompatExternalDBPath = a.mPath.c_str();
    if (!(g_QVOptions == previous)) {
        g_QVOptions.mbDirty = true;
        QVOptionsRunUpdateCallbacks(&previous);
        QVOptionsSave();
    }
}

// Runs one action on the polling thread. Exceptions are left to the poll loop, so the steps after
// a failing call are skipped.
void DeferredRun(IQVUIMachine& m, const DeferredAction& a) {
    switch (a.mType) {
    case kQVDeferredAction_BootImage:
    case kQVDeferredAction_OpenImage:
        DeferredBootOrOpen(m, a);
        break;
    case kQVDeferredAction_LoadCartridge:
    case kQVDeferredAction_LoadSecondCartridge:
        DeferredLoadCartridge(m, a);
        break;
    case kQVDeferredAction_MountDisk: {
        // Drive indexes run from 0 to 14; a request for another one is ignored.
        if (a.mValue < 0 || a.mValue > 14)
            break;
        QVMediaWriteMode mode = (QVMediaWriteMode)g_QVOptions.mDefaultWriteMode;
        QVMediaWriteMode interfaceMode;
        // A write mode reported for this drive takes precedence over the default from the options.
        if (m.GetDiskInterfaceWriteMode((uint32)a.mValue, interfaceMode))
            mode = interfaceMode;
        m.MountDisk((uint32)a.mValue, a.mPath.c_str(), mode);
        m.AddMRU(a.mPath.c_str());
        break;
    }
    case kQVDeferredAction_LoadState:
        if (m.LoadState(a.mPath.c_str()))
            m.Resume();
        break;
    case kQVDeferredAction_SaveState:
        m.SaveState(a.mPath.c_str());
        break;
    case kQVDeferredAction_SaveTapeCAS:
    case kQVDeferredAction_SaveTapeWAV: {
        if (!m.HasTape())
            break;
        const bool wav = a.mType == kQVDeferredAction_SaveTapeWAV;
        // Written beside the file and put in place only when complete: a failing write
        // leaves the previous tape as it was.
        KQSafeReplaceFile(a.mPath.c_str(), [&](KQFileStream& stream) { m.WriteTape(stream, wav); });
        // Only a CAS file becomes the tape's own file; a WAV is an export. If the write throws,
        // neither this step nor the clean mark is reached, so the tape still counts as unsaved.
        if (!wav)
            m.SetTapePersistentPath(a.mPath.c_str());
        m.MarkTapeClean();
        break;
    }
    case kQVDeferredAction_SaveCartridge:
        if (m.HasCartridgeImage())
            m.SaveCartridge(a.mPath.c_str(), !DeferredIsRawCartridgeExtension(a.mPath));
        break;
    case kQVDeferredAction_SaveStorage:
        // mValue is an index on top of the base 0x400, so 2 addresses unit 0x402.
        m.SaveStorage(0x400 + (uint32)a.mValue, a.mPath.c_str());
        break;
    case kQVDeferredAction_LoadTapeAndPlay:
        m.LoadTapeAndPlay(a.mPath.c_str());
        break;
    case kQVDeferredAction_StartRawAudioRecording:
    case kQVDeferredAction_StartWAVAudioRecording:
        m.StartAudioRecording(a.mPath.c_str(), a.mType == kQVDeferredAction_StartRawAudioRecording);
        break;
    case kQVDeferredAction_StartSAPRecording:
        m.StartSAPRecording(a.mPath.c_str());
        break;
    case kQVDeferredAction_StartVideoRecording:
        m.StartVideoRecording(a.mPath.c_str(), (uint8)(a.mValue & 0xFF));
        break;
    case kQVDeferredAction_StartVGMRecording:
        m.StartVGMRecording(a.mPath.c_str());
        break;
    case kQVDeferredAction_SetCompatDBPath:
        DeferredSetCompatDBPath(a);
        break;
    case kQVDeferredAction_ConvertSAPToExecutable:
        // The second path goes first here, unlike in the tape analysis below, where mPath is the
        // input.
        m.ConvertSAPToPlayer(a.mPath2.c_str(), a.mPath.c_str());
        DeferredShowToolResult("SAP file successfully converted to executable.");
        break;
    case kQVDeferredAction_ExportROMSet: {
        bool exists = false;
        // One existing file is enough to hold back the whole export. The folder is then stored for
        // the overwrite question and nothing is written yet.
        for (const wchar_t* name : kDeferredROMSetFiles) {
            if (KQDoesPathExist(KQMakePath(a.mPath.c_str(), name).c_str()))
                exists = true;
        }
        if (exists) {
            QVUIToolResult& result = QVUIGetToolResult();
            result.mExportFolder = a.mPath;
            result.mbShowOverwrite = true;
        } else {
            QVUIDoExportROMSet(a.mPath);
        }
        break;
    }
    case kQVDeferredAction_AnalyzeTape: {
        // This must come before the output is opened: kCreateAlways would empty the tape file
        // before it could be read.
        if (DeferredIsSameFile(a.mPath, a.mPath2))
            throw KQException("The analysis file needs to be different from the source tape file.");
        KQFileStream output(a.mPath2.c_str(), nsKQFile::kWrite | nsKQFile::kCreateAlways);
        m.AnalyzeTape(a.mPath.c_str(), output);
        DeferredShowToolResult("Tape analysis complete.");
        break;
    }
    case kQVDeferredAction_NetplayHostSubmitGame:
    case kQVDeferredAction_NetplayJoinerColdBoot:
    case kQVDeferredAction_NetplayHostBoot:
        // With no handler registered, the netplay actions are dropped without a message.
        if (GetDeferredQueue().mpNetplayHandler)
            GetDeferredQueue().mpNetplayHandler(a.mType, a.mPath, a.mPath2);
        break;
    // This and the palette export report a failing write in their own error box, not through the
    // poll loop's message.
    case kQVDeferredAction_SaveColorSettings:
        if (QVSimulator* sim = QVSettingsGetSimulator())
            QVUISaveColorSettingsFile(sim->GetGTIA(), a.mPath.c_str());
        break;
    case kQVDeferredAction_ExportPalette:
        if (QVSimulator* sim = QVSettingsGetSimulator())
            QVUIExportPaletteFile(sim->GetGTIA(), a.mPath.c_str());
        break;
    }
}

void DeferredPush(QVDeferredActionType type, const char* path, const char* path2, int value) {
    // The paths are converted before the lock is taken, so it is held only for the append.
    DeferredAction action{type, DeferredWide(path), DeferredWide(path2), value};
    DeferredQueue& q = GetDeferredQueue();
    std::lock_guard<KQCriticalSection> lock(q.mMutex);
    q.mActions.push_back(std::move(action));
}

}  // namespace

QVUIToolResult& QVUIGetToolResult() {
    static QVUIToolResult result;
    return result;
}

void QVUIShowNotice(const std::string& text) {
    // The log keeps it too (the window's notice goes with its OK).
    fprintf(stderr, "[UI] Notice: %s\n", text.c_str());
    QVUIToolResult& result = QVUIGetToolResult();
    // The first notice replaces text the user has already dismissed; later ones are added to it.
    // Both sides of the search are wrapped in line breaks so that only whole lines match: "Disk
    // full" is still added after "Disk full again".
    if (!result.mbShowNotice) {
        result.mNotice = text;
    } else if (("\n" + result.mNotice + "\n").find("\n" + text + "\n") == std::string::npos) {
        // One line per notice; the same notice twice before it shows stays one line.
        result.mNotice += "\n" + text;
    }
    result.mbShowNotice = true;
}

void QVUIShowNotAvailableYet(const char* what) { QVUIShowNotice(std::string(what) + " is not available yet."); }

QVUICompatWarningState& QVUIGetCompatWarningState() {
    static QVUICompatWarningState state;
    return state;
}

void QVUIShowToolError(const wchar_t* text) {
    QVUIToolResult& result = QVUIGetToolResult();
    // While a message is waiting to be seen, the error is added below it after a blank line, so
    // two failures in one poll both remain readable. Otherwise the old text goes first.
    if (!result.mbShow)
        result.mMessage.clear();
    else if (!result.mMessage.empty())
        result.mMessage += "\n\n";
    result.mMessage += "Error: ";
    result.mMessage += KQTextWToU8Escaped(text, -1).c_str();
    result.mbShow = true;
}

void QVUISetNetplayDeferredHandler(QVUINetplayDeferredHandler handler) {
    GetDeferredQueue().mpNetplayHandler = handler;
}

void QVUIPushDeferred(QVDeferredActionType type, const char* path, int value) {
    DeferredPush(type, path, nullptr, value);
}

void QVUIPushDeferred2(QVDeferredActionType type, const char* path, const char* path2) {
    DeferredPush(type, path, path2, 0);
}

void QVUIPollDeferredActions() {
    DeferredQueue& q = GetDeferredQueue();
    std::vector<DeferredAction> actions;
    {
        std::lock_guard<KQCriticalSection> lock(q.mMutex);
        // Taking the list out and releasing the lock before any action runs means an action may
        // push another one; that one runs at the next poll.
        actions.swap(q.mActions);
    }
    IQVUIMachine* m = QVUIGetMachine();
    for (const DeferredAction& a : actions) {
        // Without a machine the actions taken are dropped, not kept for later. The range check
        // treats kQVDeferredAction_ExportPalette as the last type, so a type added after it is
        // skipped unless this bound moves too.
        if (a.mType < 0 || a.mType > kQVDeferredAction_ExportPalette || !m)
            continue;
        try {
            DeferredRun(*m, a);
        } catch (const KQException& e) {
            QVUIShowToolError(e.wc_str());
        } catch (...) {
            // An exception of another type offers no text to show, so the log gets the action's
            // number and path, and the loop goes on with the next action.
            fprintf(stderr, "[UI] ERROR: Deferred action %d failed for: %s\n", (int)a.mType,
                    DeferredNarrow(a.mPath).c_str());
        }
    }
}

// Writes the set without asking about existing files; that check comes before the call. It catches
// its own exceptions, so a caller outside the poll loop gets the same message. Files written
// before a failure stay in the folder.
void QVUIDoExportROMSet(const std::wstring& folder) {
    IQVUIMachine* m = QVUIGetMachine();
    if (!m)
        return;
    try {
        DeferredWriteBytes(KQMakePath(folder.c_str(), kDeferredROMSetFiles[0]).c_str(), m->LoadMiscResource(225));
        for (size_t i = 0; i < 5; ++i)
            DeferredWriteBytes(KQMakePath(folder.c_str(), kDeferredROMSetFiles[i + 1]).c_str(),
                               m->LoadInternalFirmware(kDeferredROMSetFirmwareIds[i]));
        DeferredShowToolResult("ROM set successfully exported.");
    } catch (const KQException& e) {
        DeferredShowToolResult(std::string("Export failed: ") + e.c_str());
    }
}

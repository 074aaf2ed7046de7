/*
 * Boots the machine for an online session, as a joiner with a given game file or as the host with
 * a hosted game. QVUISetNetplayBootServices stores the services and installs HandleDeferred, which
 * passes each queued action and its strings to the matching function. Both boots keep one order:
 * check, begin the session, unload, load, register the image, cold reset, pause. A failure once
 * the session has begun ends that session before it is reported; an earlier one is only reported.
 */
#include <frontend/ui/menus/uinetplayboot.h>

#include <frontend/ui/menus/uimenufiles.h>

#include <base/exception.h>
#include <base/text.h>
#include <core/mediaimage.h>
#include <frontend/ui/uideferred.h>
#include <frontend/ui/uilog.h>
#include <frontend/ui/uimachine.h>

namespace uinetplayboot {

// Not owned here. While it is null, HandleDeferred ignores its actions.
IQVNetplayBootServices* g_pServices = nullptr;

std::string ToU8(const std::wstring& text) {
    const KQStringA s = KQTextWToU8(KQStringSpanW(text.data(), text.size()));
    return std::string(s.c_str(), s.size());
}

void JoinerColdBoot(IQVUIMachine& m, IQVNetplayBootServices& s, const std::wstring& path) {
    s.AttachInputEventLogger();
    const bool running = m.IsRunning();
    g_QVLCNetplay("joiner cold-boot: pre-state running=%d paused=%d hw=%d mem=%d vid=%d\n", running, !running,
                  (int)m.GetHardwareMode(), (int)m.GetMemoryMode(), (int)m.GetVideoStandard());
    // Both refusals come before the unloading, so this function has not yet removed any media when
    // it gives up here.
    if (!s.IsJoinBootConfigValid()) {
        s.JoinerSnapshotFailed("Host is running a different Online Play profile version. Both peers must run a "
                               "compatible Quelvan release.");
        return;
    }
    if (!s.BeginJoinerSession()) {
        s.JoinerSnapshotFailed("could not establish Online Play profile (missing firmware or settings flush failed)");
        return;
    }
    m.UnloadAll(7);
    std::string error;
    bool loaded = false;
    // An exception leaves loaded false, so thrown errors and a plain failure share the one exit
    // below.
    try {
        QVMediaLoadContext ctx;
        ctx.mPath = path.c_str();
        ctx.mImageName = path.c_str();
        ctx.mWriteMode = (QVMediaWriteMode)1;
        loaded = m.Load(ctx);
        if (!loaded)
            error = "could not load the game file";
    } catch (const KQException& e) {
        error = e.what();
    } catch (...) {
        error = "unknown error during cold-boot load";
    }
    if (!loaded) {
        // The session is ended first, so that it is already over when the failure is reported.
        s.EndSession();
        s.JoinerSnapshotFailed(error.empty() ? "cold-boot failed" : error);
        return;
    }
    s.RegisterSessionImage(path);
    m.ColdReset();
    // The machine must not run on after the reset; the registers logged below are those of this
    // paused state.
    m.Pause();
    uint16 pc;
    uint8 a, x, y, sp, p;
    m.GetCPURegisters(pc, a, x, y, sp, p);
    g_QVLCNetplay("joiner cold-boot: OK hw=%d mem=%d vid=%d PC=%04X A=%02X X=%02X Y=%02X S=%02X P=%02X\n",
                  (int)m.GetHardwareMode(), (int)m.GetMemoryMode(), (int)m.GetVideoStandard(), pc, a, x, y, sp, p);
    s.ShowGameInGamingMode();
    s.JoinerSnapshotApplied();
}

// Loads the host's image; the error text when it fails.
bool HostLoad(IQVUIMachine& m, const std::wstring& image, std::string& error) {
    // The contexts point to one another and are reused by each attempt, so they have to live
    // outside the loop.
    QVCartLoadContext cart;
    QVImageLoadContext imageContext;
    imageContext.mpCartLoadContext = &cart;
    QVMediaLoadContext ctx;
    ctx.mPath = image.c_str();
    ctx.mImageName = image.c_str();
    ctx.mWriteMode = (QVMediaWriteMode)1;
    ctx.mpImageLoadContext = &imageContext;
    // A disk format the drive does not support is no reason to stop here.
    ctx.mbStopAfterImageLoaded = true;
    ctx.mbStopOnModeIncompatibility = true;
    ctx.mbStopOnBASICConflict = true;
    // Each pass either loads, fails, or settles one obstacle and tries again. An image in conflict
    // with BASIC takes three: the first identifies it, the second stops on the conflict and BASIC
    // is switched off, the third loads.
    for (int attempt = 0; attempt < 5; ++attempt) {
        ctx.mbStopped = false;
        bool library = false;
        try {
            if (m.Load(ctx))
                return true;
        } catch (const KQException& e) {
            error = e.what();
            library = true;
        }
        // The first load only identifies the image; it stops on purpose.
        const bool probe = ctx.mbStopAfterImageLoaded;
        ctx.mbStopAfterImageLoaded = false;
        const bool is5200 = m.GetHardwareMode() == kQVHardwareMode_5200;
        // The hardware mode is not switched here: a mismatch is an error for the host to settle,
        // while a match simply retries.
        if (ctx.mbNeeds5200) {
            ctx.mbNeeds5200 = false;
            if (!is5200) {
                error = "this game requires 5200 mode \xE2\x80\x94 set Hardware to 5200 in the hosted game and retry";
                return false;
            }
            continue;
        }
        if (ctx.mbNeedsComputer) {
            ctx.mbNeedsComputer = false;
            if (is5200) {
                error = "this game requires computer mode \xE2\x80\x94 set Hardware to 800/800XL/130XE in the hosted "
                        "game and retry";
                return false;
            }
            continue;
        }
        if (ctx.mbBASICConflict) {
            ctx.mbBASICConflict = false;
            // Cleared along with the conflict, so that later passes do not stop for it again.
            ctx.mbStopOnBASICConflict = false;
            m.SetBASICEnabled(false);
            continue;
        }
        if (ctx.mbUnsupportedDiskFormat) {
            ctx.mbUnsupportedDiskFormat = false;
            ctx.mbStopOnIncompatibleDiskFormat = false;
            continue;
        }
        // A probe that stops without a reason is expected; one that threw is a real failure and
        // falls through.
        if (probe && !library)
            continue;
        // For cartridges this text replaces even the message of an exception. For other images a
        // thrown message is kept.
        if (imageContext.mLoadType == kQVImageType_Cartridge)
            error = "cartridge mapper not recognised";
        else if (!library)
            error = "image could not be loaded";
        return false;
    }
    // Reached only if all five passes ended in a retry.
    error = "retry budget exhausted";
    return false;
}

void HostBoot(IQVUIMachine& m, IQVNetplayBootServices& s, const std::wstring& gameId, const std::wstring& image) {
    const std::string game = ToU8(gameId);
    if (image.empty()) {
        s.HostBootFailed(game, "internal: empty image path");
        return;
    }
    if (!s.IsHostedGamePresent(game)) {
        s.HostBootFailed(game, "internal: hosted game vanished");
        return;
    }
    if (!s.BeginHostSession(game)) {
        s.HostBootFailed(game, "could not establish Online Play profile (missing firmware or settings flush failed)");
        return;
    }
    m.UnloadAll(7);
    std::string error;
    if (!HostLoad(m, image, error)) {
        s.EndSession();
        s.HostBootFailed(game, error.empty() ? "image could not be loaded" : error);
        return;
    }
    s.RegisterSessionImage(image);
    QVAddMRU(image.c_str());
    m.ColdReset();
    g_QVLCNetplay("host boot: \"%s\" loaded (hw=%d mem=%d vid=%d), paused at cold-reset for lockstep entry\n",
                  ToU8(image).c_str(), (int)m.GetHardwareMode(), (int)m.GetMemoryMode(), (int)m.GetVideoStandard());
    // Paused straight after the cold reset, so the host waits at the start of the program.
    m.Pause();
    s.ShowGameInGamingMode();
}

void HandleDeferred(QVDeferredActionType type, const std::wstring& path, const std::wstring& path2) {
    IQVUIMachine* m = QVUIGetMachine();
    if (!g_pServices || !m)
        return;
    switch (type) {
        case kQVDeferredAction_NetplayHostSubmitGame:
            g_pServices->SubmitHostGameFile(ToU8(path));
            break;
        case kQVDeferredAction_NetplayJoinerColdBoot:
            JoinerColdBoot(*m, *g_pServices, path);
            break;
        case kQVDeferredAction_NetplayHostBoot:
            // Here the first string is the game's id and the second its image path.
            HostBoot(*m, *g_pServices, path, path2);
            break;
        default:
            break;
    }
}

}  // namespace uinetplayboot

// Null removes both the services and the handler. The object must outlive its registration, as
// only the pointer is kept.
void QVUISetNetplayBootServices(IQVNetplayBootServices* services) {
    uinetplayboot::g_pServices = services;
    QVUISetNetplayDeferredHandler(services ? uinetplayboot::HandleDeferred : nullptr);
}

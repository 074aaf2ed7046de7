// The machine-side steps of online play, run on the main thread as deferred actions: handing a
// hosted game's file to its coordinator, cold-booting the joiner into the host's game, and
// booting the host into its hosted game. Both boots run inside an online-play settings session
// and leave the machine paused at the cold reset, so that both peers start from one state.
#pragma once

#include <string>

// What the boots need of online play (its UI, glue and settings profile).
class IQVNetplayBootServices {
public:
    virtual ~IQVNetplayBootServices() = default;
    virtual void SubmitHostGameFile(const std::string& game) = 0;
    virtual void AttachInputEventLogger() = 0;
    // The host's boot configuration fits this version.
    virtual bool IsJoinBootConfigValid() = 0;
    // The settings session with the host's per-game overrides; false on failure.
    virtual bool BeginJoinerSession() = 0;
    virtual bool IsHostedGamePresent(const std::string& game) = 0;
    // The session with the hosted game's overrides and default firmware.
    virtual bool BeginHostSession(const std::string& game) = 0;
    virtual void EndSession() = 0;
    // The image is unloaded when the session ends.
    virtual void RegisterSessionImage(const std::wstring& path) = 0;
    virtual void JoinerSnapshotFailed(const std::string& error) = 0;
    virtual void JoinerSnapshotApplied() = 0;
    virtual void HostBootFailed(const std::string& game, const std::string& error) = 0;
    // In Gaming Mode: no Gaming Mode screen over the booted game, which counts as loaded there
    // (Escape then opens the in-game menu).
    virtual void ShowGameInGamingMode() = 0;
};

// Installs the services and the deferred actions' handler (null removes both).
void QVUISetNetplayBootServices(IQVNetplayBootServices* services);

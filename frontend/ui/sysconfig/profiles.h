// The Profiles window: the current settings profile, the temporary-profile switch, the default
// profile of each hardware family and the list of every profile with switching, renaming,
// visibility, deletion and creation. Every action goes straight to the settings profiles; the
// window keeps only the row being renamed. Main thread only.
#pragma once

#include <base/types.h>

#include <string>
#include <vector>

class QVSimulator;
struct QVUIState;

// What the window asks of the settings profiles and the machine.
class IQVProfilesHost {
public:
    virtual ~IQVProfilesHost() = default;
    virtual bool IsNetplayEngaged() = 0;
    virtual uint32 GetCurrentProfileId() = 0;
    // Every profile but the global one (id 0), ascending.
    virtual void EnumProfiles(std::vector<uint32>& ids) = 0;
    virtual std::string GetName(uint32 id) = 0;  // UTF-8
    virtual void SetName(uint32 id, const char* utf8) = 0;
    virtual bool GetTemporaryMode() = 0;
    virtual void SetTemporaryMode(bool enable) = 0;
    virtual uint32 GetDefaultProfileId(uint32 slot) = 0;
    // Saves the old profile unless temporary, loads the new one and cold-resets.
    virtual void SwitchProfile(uint32 id) = 0;
    virtual void Resume() = 0;
    virtual bool GetVisible(uint32 id) = 0;
    virtual void SetVisible(uint32 id, bool visible) = 0;
    virtual void Delete(uint32 id) = 0;
    virtual uint32 GenerateId() = 0;
    virtual void SetParent(uint32 id, uint32 parent) = 0;
    virtual void SetCategoryMask(uint32 id, uint32 mask) = 0;
};

void QVUIRenderProfiles(IQVProfilesHost& host, QVUIState& state);
void QVUIRenderProfiles(QVSimulator& sim, QVUIState& state);
// Makes the UI shell draw the window over the simulator it passes (none closes it).
void QVUIRegisterProfilesWindow();

// The window's actions, also for tests.
// Switches (unless the profile is current already), then resumes the emulation.
void QVProfilesSwitchAndResume(IQVProfilesHost& host, uint32 id);
// Renaming: the id being edited (-1 none) and its text.
int QVProfilesGetRenamingId();
const char* QVProfilesGetRenameText();
void QVProfilesBeginRename(uint32 id, const std::string& name);
// Enter in the name field: stores the text as the name and ends renaming.
void QVProfilesCommitRename(IQVProfilesHost& host, const char* text);
// "Done": ends renaming, dropping the text.
void QVProfilesEndRename();
// "Add Profile": a visible child of the current profile owning no category, named "New
// Profile", with its name field open. Returns its id.
uint32 QVProfilesAdd(IQVProfilesHost& host);

// The input map editor: a working copy of one input map (its host unit, its controllers with
// their flag conditions, each controller's mappings), edited in the "Edit Input Map" window and
// its sub-windows "Add Controller"/"Edit Controller", "Edit Mapping" and "Rebind Input", and
// written into the map by OK.
#pragma once

#include <base/types.h>

#include <string>
#include <vector>

class QVInputManager;
class QVInputMap;

struct EditMappingInfo {
    uint32 inputCode;  // bits 0-15
    uint32 targetCode;
};

struct EditControllerInfo {
    uint32 type;
    uint32 unit;
    uint32 flags;  // input-code bits 16-19 of all its mappings
    std::vector<EditMappingInfo> mappings;
};

// What the editor asks of the game controllers: capture mode (no controller input reaches the
// machine) and the next newly pressed button or direction.
class IQVUIJoystickCapture {
public:
    virtual void SetCaptureMode(bool capture) = 0;
    virtual bool PollForCapture(int& unit, uint32& code, uint32& axisCode) = 0;

protected:
    ~IQVUIJoystickCapture() = default;
};
// Null: the program's joystick manager, when there is one.
void QVUIInputMapEditorSetJoystickCapture(IQVUIJoystickCapture* capture);

// Fills the working copy from a map (empties it for null).
void LoadEditState(QVInputMap* map);
const std::vector<EditControllerInfo>& QVUIInputMapEditorGetControllers();
sint32 QVUIInputMapEditorGetGamepadUnit();
// OK's work: the working copy into the map.
void QVUIInputMapEditorStore(QVInputMap& map);

// Opens the editor on the working copy just loaded.
void QVUIInputMapEditorOpen();
bool QVUIInputMapEditorIsOpen();
// Closes the editor and its sub-windows and ends capture mode.
void QVUIInputMapEditorClose();
// Draws the editor while it is open; OK writes into map.
void RenderEditInputMapDialog(QVInputManager* manager, QVInputMap* map);

// The tree's texts.
std::string QVUIInputMapEditorControllerLabel(const EditControllerInfo& entry);
std::string QVUIInputMapEditorMappingLabel(const QVInputManager& manager, uint32 type, const EditMappingInfo& m);

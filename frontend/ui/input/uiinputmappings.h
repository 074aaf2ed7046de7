// The "Input Mappings" window: the input manager's maps with their active and quick-map flags,
// renaming, Add / Clone / Edit / Delete, preset maps, Reset All and OK, which stores the maps.
// It hosts the input map editor and keeps the edited map inactive while the editor is open.
#pragma once

class QVInputManager;
class QVSimulator;
struct QVUIState;

void QVUIRenderInputMappings(QVSimulator& sim, QVUIState& state);
void QVUIRenderInputMappings(QVInputManager& manager, QVUIState& state);

// The selected row, -1 for none.
int QVUIInputMappingsGetSelection();

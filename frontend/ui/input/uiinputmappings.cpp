/*
 * Draws the table of input maps and passes each edit to the manager or map at once, while OK also
 * writes the maps, selections and settings to storage. State between frames lives in the namespace
 * globals: the selected row, the row being renamed and the map lent to the editor. Rows are plain
 * indices, so code that removes maps has to adjust or reset them. OpenEditor takes a map out of
 * use, and ReleaseEditMap restores it. The ways of closing the window lead through CloseStep,
 * which may run repeatedly.
 */
#include <frontend/ui/input/uiinputmappings.h>

#include <frontend/input/inputmanager.h>
#include <frontend/input/inputmap.h>
#include <frontend/ui/input/uiinputmapeditor.h>
#include <frontend/ui/input/uiinputprobe.h>
#include <frontend/ui/input/uiinputtemplates.h>
#include <frontend/ui/uistate.h>

#include <machine/settings.h>
#include <machine/simulator.h>

#include <base/registry.h>
#include <base/settingsfile.h>
#include <base/text.h>

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace uiinputmappings {

// Tells the first frame of an opening from later ones; CloseStep clears it.
bool g_inputMappingsWasOpen = false;
// An index, not an identity: it is limited again each frame because the number of maps can shrink.
sint32 g_selectedMapIndex = -1;
sint32 g_editingMapIndex = -1;
char g_editNameBuf[128] = {};
bool g_editNameFocus = false;
// The field takes keyboard focus a frame after asking: until then it is not "left".
int g_editNameSettling = 0;
// Holds its own reference from OpenEditor until ReleaseEditMap, so the map outlives its removal
// from the manager; null while nothing is edited.
QVInputMap* g_editMap = nullptr;
// The active flag the map had before OpenEditor switched it off; meaningful only while g_editMap
// is set.
bool g_editMapWasEnabled = false;

// Looked up with mType - 1, so the order must follow the type numbers: type 2 is "Paddle", and 0
// or 19 falls outside and reads "Unknown".
const char* const kControllerTypeShortNames[] = {
    "Joystick",     "Paddle",      "ST Mouse",        "Console",        "5200 Controller",    "Input State",
    "Light Gun",    "Tablet",      "KoalaPad",        "Amiga Mouse",    "Keypad",             "CX-80 Trackball",
    "5200 Trackball", "Driving Controller", "Keyboard", "Light Pen",    "Power Pad",          "Light Pen (Stacked)",
};

// A map reference taken from the manager and released at the end of the scope.
class MapRef {
public:
    // A failed lookup leaves null, so callers test get() before using the arrow.
    MapRef(const QVInputManager& manager, uint32 index) {
        if (!manager.GetInputMapByIndex(index, &mpMap))
            mpMap = nullptr;
    }
    ~MapRef() {
        if (mpMap)
            mpMap->Release();
    }
    // A copy would release the same reference a second time.
    MapRef(const MapRef&) = delete;
    MapRef& operator=(const MapRef&) = delete;
    QVInputMap* operator->() const { return mpMap; }
    QVInputMap* get() const { return mpMap; }

private:
    QVInputMap* mpMap = nullptr;
};

// The controllers as "Joystick, Paddle P2", into a buffer (rows are drawn without allocating).
void ControllersText(const QVInputMap& map, char* out, size_t size) {
    size_t n = 0;
    out[0] = 0;
    // snprintf returns the length it wanted, not what fitted, so n can pass size after a cut. The
    // test on n then ends the loop before size - n could wrap to a huge value.
    for (uint32 i = 0; i < map.GetControllerCount() && n < size; ++i) {
        const QVInputMap::Controller& c = map.GetController(i);
        const char* type = c.mType >= 1 && c.mType <= std::size(kControllerTypeShortNames)
                               ? kControllerTypeShortNames[c.mType - 1]
                               : "Unknown";
        // Units count from 0 but are shown from 1, and the first goes unnumbered: unit 0 gives
        // "Paddle", unit 1 gives "Paddle P2".
        const int w = c.mUnit ? snprintf(out + n, size - n, "%s%s P%u", i ? ", " : "", type, c.mUnit + 1)
                              : snprintf(out + n, size - n, "%s%s", i ? ", " : "", type);
        n += w > 0 ? (size_t)w : 0;
    }
}

void NameToU8(const wchar_t* name, char* out, size_t size) {
    size_t consumed = 0;
    // One byte is held back for the terminator written below.
    const size_t n = KQCodePointToU8((uint8*)out, size - 1, name, SIZE_MAX, consumed);
    out[n] = 0;
}

// Gives the map in the editor back to the emulation as it was.
void ReleaseEditMap(QVInputManager& manager) {
    // Makes repeated calls harmless, which CloseStep and the end of each frame rely on.
    if (!g_editMap)
        return;
    // The pointer is used before the reference is given up, as that may be the last one.
    manager.ActivateInputMap(g_editMap, g_editMapWasEnabled);
    g_editMap->Release();
    g_editMap = nullptr;
}

// The window closed: the edited map goes back to the emulation, the editor and its windows
// close and give up capture mode.
void CloseStep(QVInputManager& manager) {
    ReleaseEditMap(manager);
    QVUIInputMapEditorClose();
    QVUICloseCreateInputMap();
    g_inputMappingsWasOpen = false;
}

// Lends a map to the editor. The previous one is given back first: if the same map is opened
// again, its real active flag is restored before being read, otherwise the temporary "off" would
// be remembered. The caller must hold a reference meanwhile.
void OpenEditor(QVInputManager& manager, QVInputMap* map) {
    ReleaseEditMap(manager);
    map->AddRef();
    g_editMap = map;
    g_editMapWasEnabled = manager.IsInputMapEnabled(map);
    if (g_editMapWasEnabled)
        manager.ActivateInputMap(map, false);
    LoadEditState(map);
    QVUIInputMapEditorOpen();
}

// Writes the name buffer into the map and ends the rename. The index is cleared even if the row no
// longer exists, so the field cannot stay open.
void CommitRename(QVInputManager& manager) {
    if (g_editingMapIndex < 0)
        return;
    MapRef map(manager, (uint32)g_editingMapIndex);
    if (map.get())
        map->SetName(KQTextU8ToW(g_editNameBuf, -1).c_str());
    g_editingMapIndex = -1;
}

// Consumes the caller's reference: after the call the caller no longer owns the map.
void AddAndActivate(QVInputManager& manager, QVInputMap* map) {
    manager.AddInputMap(map);
    manager.ActivateInputMap(map, true);
    map->Release();
}

// The result carries one reference for the caller, normally passed on to AddAndActivate.
QVInputMap* NewMap() {
    QVInputMap* map = new QVInputMap;
    map->AddRef();
    return map;
}

// Copies a map through its public calls. Controllers go in first and in the same order, because
// mappings name them by index: a mapping with index 1 must still find the second controller. The
// copy becomes active whatever the state of the source.
void CloneMap(QVInputManager& manager, const QVInputMap& src) {
    QVInputMap* copy = NewMap();
    copy->SetName((KQStringW(src.GetName()) + L" (copy)").c_str());
    for (uint32 i = 0; i < src.GetControllerCount(); ++i)
        copy->AddController(src.GetController(i).mType, src.GetController(i).mUnit);
    for (uint32 i = 0; i < src.GetMappingCount(); ++i) {
        const QVInputMap::Mapping& m = src.GetMapping(i);
        copy->AddMapping(m.mInputCode, m.mControllerIndex, m.mTargetCode);
    }
    copy->SetQuickMap(src.IsQuickMap());
    copy->SetSpecificInputUnit(src.GetSpecificInputUnit());
    AddAndActivate(manager, copy);
}

bool Button(const char* label, float width = 0, const char* probe = nullptr) {
    const bool pressed = ImGui::Button(label, ImVec2(width, 0));
    // Must directly follow the button, since the recorder reads the rectangle of the last item
    // drawn.
    QVUIInputRecordItem(probe ? probe : label);
    return pressed;
}

// Reports an item to the tests as "prefix|name[|extra]".
void RecordRowItem(const char* prefix, const char* name, const char* extra = nullptr) {
    if (!QVUIInputIsRecording())
        return;
    char probe[800];
    // Without extra the shorter format is used and the surplus argument is ignored.
    snprintf(probe, sizeof probe, extra ? "%s|%s|%s" : "%s|%s", prefix, name, extra);
    QVUIInputRecordItem(probe);
}

void DrawRow(QVInputManager& manager, uint32 row) {
    MapRef map(manager, row);
    if (!map.get())
        return;
    char name[256];
    NameToU8(map->GetName(), name, sizeof name);
    // The widgets carry the same "##" labels in each row; the row number keeps their ImGui ids
    // apart.
    ImGui::PushID((int)row);
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    bool enabled = manager.IsInputMapEnabled(map.get());
    if (ImGui::Checkbox("##en", &enabled))
        manager.ActivateInputMap(map.get(), enabled);
    RecordRowItem("en", name);

    ImGui::TableSetColumnIndex(1);
    if ((sint32)row == g_editingMapIndex) {
        ImGui::SetNextItemWidth(-1);
        if (g_editNameFocus) {
            ImGui::SetKeyboardFocusHere();
            g_editNameFocus = false;
        }
        const bool enter = ImGui::InputText("##name", g_editNameBuf, sizeof g_editNameBuf,
                                            ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll);
        QVUIInputRecordItem("##name");
        const bool left = !ImGui::IsItemActive() && !ImGui::IsItemFocused();
        // Starting at 2, the first two frames of the field only count down, and from the third on
        // Enter or losing focus commits.
        if (g_editNameSettling > 0)
            --g_editNameSettling;
        else if (enter || left)
            CommitRename(manager);
    } else {
        const bool selected = (sint32)row == g_selectedMapIndex;
        if (ImGui::Selectable(name, selected, ImGuiSelectableFlags_AllowDoubleClick)) {
            g_selectedMapIndex = (sint32)row;
            // The first click selects the row; the second one makes Selectable return true again
            // and opens the editor.
            if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left))
                OpenEditor(manager, map.get());
        }
        RecordRowItem("row", name);
        // ImGui 1.86 names no F2: io.KeysDown is indexed by SDL scancode.
        if (selected && ImGui::IsItemHovered() && ImGui::IsKeyPressed(SDL_SCANCODE_F2, true)) {
            g_editingMapIndex = (sint32)row;
            // At most 127 bytes, not splitting a character.
            size_t n = std::min(strlen(name), sizeof g_editNameBuf - 1);
            // If the cut falls on a continuation byte, it moves back to the start of that
            // character. With a two-byte character at offsets 126 and 127, n goes from 127 to 126
            // and the character is dropped whole. A shorter name has its terminator at n and is
            // left alone.
            while (n > 0 && name[n] && ((unsigned char)name[n] & 0xC0) == 0x80)
                --n;
            memcpy(g_editNameBuf, name, n);
            g_editNameBuf[n] = 0;
            g_editNameFocus = true;
            g_editNameSettling = 2;
        }
    }
    ImGui::TableSetColumnIndex(2);
    char controllers[512];
    ControllersText(*map.get(), controllers, sizeof controllers);
    ImGui::TextUnformatted(controllers);
    RecordRowItem("ctrls", name, controllers);
    ImGui::TableSetColumnIndex(3);
    bool quick = map->IsQuickMap();
    if (ImGui::Checkbox("##qm", &quick))
        map->SetQuickMap(quick);
    RecordRowItem("qm", name);
    ImGui::PopID();
}

}  // namespace uiinputmappings

int QVUIInputMappingsGetSelection() { return uiinputmappings::g_selectedMapIndex; }

void QVUIRenderInputMappings(QVSimulator& sim, QVUIState& state) {
    // The window needs the concrete manager; with any other kind the request is withdrawn.
    if (QVInputManager* manager = dynamic_cast<QVInputManager*>(sim.GetInputManager()))
        QVUIRenderInputMappings(*manager, state);
    else
        state.showInputMappings = false;
}

void QVUIRenderInputMappings(QVInputManager& manager, QVUIState& state) {
    using namespace uiinputmappings;
    if (!state.showInputMappings) {
        CloseStep(manager);
        return;
    }
    const bool appearing = !g_inputMappingsWasOpen;
    if (appearing) {
        // The shell draws no closed window: a close from outside is completed here.
        CloseStep(manager);
        g_selectedMapIndex = -1;
        g_editingMapIndex = -1;
        // Has to come after CloseStep, which clears this flag.
        g_inputMappingsWasOpen = true;
        ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
        ImGui::SetNextWindowSize(ImVec2(580, 420), ImGuiCond_Always);
    }
    if (!ImGui::Begin("Input Mappings", &state.showInputMappings,
                      ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
        // Begin returns false for a collapsed window too, so End is still due and only a cleared
        // flag means closing.
        ImGui::End();
        if (!state.showInputMappings)
            CloseStep(manager);
        return;
    }
    // Popups are left out of the focus test, so Escape in the preset menu or the reset question
    // does not close the whole window.
    if (!state.showInputMappings ||
        (ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows | ImGuiFocusedFlags_NoPopupHierarchy) &&
         ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), true))) {
        state.showInputMappings = false;
        ImGui::End();
        CloseStep(manager);
        return;
    }

    const uint32 count = manager.GetInputMapCount();
    // With no maps left this yields -1, the value for no selection.
    if (g_selectedMapIndex >= (sint32)count)
        g_selectedMapIndex = (sint32)count - 1;
    const ImGuiStyle& style = ImGui::GetStyle();
    // Leaves room under the table for the button row, the separator and OK.
    const float height =
        ImGui::GetContentRegionAvail().y - 2 * ImGui::GetFrameHeightWithSpacing() - style.ItemSpacing.y - 4;
    const ImGuiTableFlags flags = ImGuiTableFlags_Resizable | ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersV |
                                  ImGuiTableFlags_BordersOuterH | ImGuiTableFlags_ScrollY;
    if (ImGui::BeginTable("InputMapsList", 4, flags, ImVec2(0, height))) {
        ImGui::TableSetupScrollFreeze(0, 1);
        ImGui::TableSetupColumn("On", ImGuiTableColumnFlags_WidthFixed, 30);
        ImGui::TableSetupColumn("Name", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("Controllers", ImGuiTableColumnFlags_WidthStretch, 0.6f);
        ImGui::TableSetupColumn("Quick", ImGuiTableColumnFlags_WidthFixed, 42);
        ImGui::TableHeadersRow();
        for (uint32 row = 0; row < count; ++row)
            DrawRow(manager, row);
        ImGui::EndTable();
    }

    const bool valid = g_selectedMapIndex >= 0 && g_selectedMapIndex < (sint32)count;
    if (Button("Add")) {
        QVInputMap* map = NewMap();
        char name[32];
        // The number is the current count plus one: with three maps the new one is "Input map 4".
        // Names are not checked for duplicates.
        snprintf(name, sizeof name, "Input map %u", count + 1);
        map->SetName(KQTextU8ToW(name, -1).c_str());
        AddAndActivate(manager, map);
    }
    ImGui::SameLine();
    // The button comes first in the condition so that it is drawn even without a selection; the
    // other order would hide it.
    if (Button("Clone") && valid) {
        MapRef src(manager, (uint32)g_selectedMapIndex);
        if (src.get())
            CloneMap(manager, *src.get());
    }
    ImGui::SameLine();
    if (Button("Edit...") && valid) {
        MapRef map(manager, (uint32)g_selectedMapIndex);
        if (map.get())
            OpenEditor(manager, map.get());
    }
    ImGui::SameLine();
    if (Button("Delete") && valid) {
        // Removal shifts the rows behind it, so a rename in progress is dropped rather than
        // applied to another map.
        g_editingMapIndex = -1;
        MapRef map(manager, (uint32)g_selectedMapIndex);
        if (map.get())
            manager.RemoveInputMap(map.get());
        // The selection keeps its index and so moves to the following map. Deleting row 2 of three
        // leaves a count of 2 and selects row 1; deleting the only map gives -1.
        if (g_selectedMapIndex >= (sint32)manager.GetInputMapCount())
            g_selectedMapIndex = (sint32)manager.GetInputMapCount() - 1;
    }
    ImGui::SameLine();
    if (Button("Presets..."))
        ImGui::OpenPopup("PresetMenu");
    if (ImGui::BeginPopup("PresetMenu")) {
        for (uint32 i = 0; i < QVInputManager::GetPresetInputMapCount(); ++i) {
            const QVInputManager::PresetMapDef* def = QVInputManager::GetPresetMapDef(i);
            const std::string name = KQTextWToU8(def->mpName, -1).c_str();
            ImGui::PushID((int)i);
            if (ImGui::MenuItem(name.c_str())) {
                QVInputMap* map = nullptr;
                // The preset arrives with a reference, which AddAndActivate gives up.
                if (QVInputManager::GetPresetInputMapByIndex(i, &map))
                    AddAndActivate(manager, map);
            }
            QVUIInputRecordItem(("preset|" + name).c_str());
            ImGui::PopID();
        }
        ImGui::Separator();
        if (ImGui::MenuItem("Create From Template..."))
            QVUIOpenCreateInputMap(manager.Is5200Mode());
        QVUIInputRecordItem("Create From Template...");
        ImGui::EndPopup();
    }
    ImGui::SameLine();
    if (Button("Reset All"))
        ImGui::OpenPopup("ConfirmReset");
    if (ImGui::BeginPopupModal("ConfirmReset", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::TextUnformatted("Remove all input maps and load defaults?");
        if (Button("Yes", 0, "ConfirmReset|Yes")) {
            // Both indices refer to the old list and are cleared before it is replaced.
            g_editingMapIndex = -1;
            g_selectedMapIndex = -1;
            manager.ResetToDefaults();
            ImGui::CloseCurrentPopup();
        }
        ImGui::SameLine();
        if (Button("No", 0, "ConfirmReset|No"))
            ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }

    ImGui::Separator();
    ImGui::SetCursorPosX(ImGui::GetWindowWidth() - 80 - style.WindowPadding.x);
    if (Button("OK", 80)) {
        state.showInputMappings = false;
        KQRegistryAppKey key("InputMaps", true, false);
        manager.SaveMaps(key);
        manager.SaveSelections(key);
        // The maps the program starts with come from the settings categories, which otherwise
        // are written only at exit: store them now, so that a crash keeps what OK confirmed.
        QVSaveSettings(kQVSettingsCategory_InputMaps | kQVSettingsCategory_Input);
        // Comes last so that the flush covers the map key as well as the settings.
        QVRegistryFlushToDisk();
    }
    ImGui::End();
    if (!state.showInputMappings) {
        CloseStep(manager);
        return;
    }

    QVUIRenderCreateInputMap(manager);
    // A map is inactive only while the editor has it.
    if (g_editMap && !QVUIInputMapEditorIsOpen())
        ReleaseEditMap(manager);
    RenderEditInputMapDialog(&manager, g_editMap);
    // Checked again because the dialog may have closed itself while drawing; the map then returns
    // to the emulation in this frame.
    if (g_editMap && !QVUIInputMapEditorIsOpen())
        ReleaseEditMap(manager);
}

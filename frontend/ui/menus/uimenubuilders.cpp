/*
 * Builds the items of the shell's menus from the current state of the simulator, debugger, input
 * maps and recorder, and binds an action to each item. Titles, check marks and enabled flags are
 * worked out while a menu is built, so it must be built again to show a change, whereas most
 * actions look up what they toggle when chosen. File dialogs only queue a deferred action with the
 * chosen path; the two-file tools first park their input, which QVUIProcessMenuToolDialogs follows
 * with a save dialog. Window and UI state come from QVUISetMenuContext, and actions hold
 * references to the simulator, which must outlive the menus.
 */
#include <frontend/ui/menus/uimenubuilders.h>

#include <frontend/debugger/debuggerui.h>
#include <frontend/ui/menus/uimenufiles.h>
#include <frontend/ui/menus/uimenus.h>

#include <base/exception.h>
#include <base/registry.h>
#include <base/string.h>
#include <base/text.h>
#include <chips/video/antic.h>
#include <chips/video/gtia.h>
#include <debugger/debugger.h>
#include <frontend/commands/uiaccel.h>
#include <frontend/commands/uicommands.h>
#include <frontend/debugger/breakpointdialog.h>
#include <frontend/debugger/sourcepane.h>
#include <frontend/debugger/verifierdialog.h>
#include <frontend/input/inputmanager.h>
#include <frontend/input/inputmap.h>
#include <frontend/shell/filedialog.h>
#include <frontend/shell/uistateaccess.h>
#include <frontend/ui/uideferred.h>
#include <frontend/ui/uirecord.h>
#include <frontend/ui/uistate.h>
#include <machine/settings.h>
#include <machine/simulator.h>
#include <sio/cassette/cassette.h>

#include <SDL.h>

#include <algorithm>
#include <cwchar>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace uimenubuilders {

// Both pointers are borrowed from the caller of QVUISetMenuContext, so nothing here frees them.
// The window may be null: the sizing items then do nothing and the dialogs get a null parent.
SDL_Window* g_pWindow = nullptr;
QVUIState* g_pState = nullptr;

// Actions call this when they run instead of keeping a reference, so a state set after the menu
// was built is the one they change. Without a set state the global one serves.
QVUIState& State() { return g_pState ? *g_pState : g_QVUIState; }

// Packs four characters, first one highest, into the key that a file dialog is opened with: "cass"
// gives 0x63617373. The parameter type accepts only arrays of five with the terminator, which is
// why shorter keys are padded, as in "rom " and "sap ".
constexpr long FourCC(const char (&code)[5]) {
    return ((long)code[0] << 24) | ((long)code[1] << 16) | ((long)code[2] << 8) | (long)code[3];
}

// In each filter table a row is a label and its extensions separated by semicolons. The order
// matters: SaveDialog can cut a table to its first rows, so the specific type stands before "All
// Files".
constexpr QVUIDialogFileFilter kStateFilters[] = {{"Save States", "qvstate2;qvstate"}, {"All Files", "*"}};
constexpr QVUIDialogFileFilter kDiskAttachFilters[] = {{"Disk Images", "atr;xfd;dcm;pro;atx;gz;zip;atz"},
                                                       {"All Files", "*"}};
constexpr QVUIDialogFileFilter kCasFilters[] = {{"Cassette Images", "cas;wav"}, {"All Files", "*"}};
constexpr QVUIDialogFileFilter kCasSaveFilters[] = {{"Cassette Images", "cas"}, {"All Files", "*"}};
constexpr QVUIDialogFileFilter kWavFilters[] = {{"WAV Audio", "wav"}, {"All Files", "*"}};
constexpr QVUIDialogFileFilter kCartFilters[] = {{"Cartridge Images", "car;rom;bin"}, {"All Files", "*"}};
constexpr QVUIDialogFileFilter kCartSaveFilters[] = {{"Cartridge image with header (*.car)", "car"},
                                                     {"Raw cartridge image (*.bin, *.rom)", "bin;rom"},
                                                     {"All Files", "*"}};
constexpr QVUIDialogFileFilter kFirmwareFilters[] = {{"Firmware Images", "bin;rom"}, {"All Files", "*"}};
constexpr QVUIDialogFileFilter kRawFilters[] = {{"Raw PCM Audio", "pcm"}, {"All Files", "*"}};
constexpr QVUIDialogFileFilter kSapRecordFilters[] = {{"SAP Files", "sap"}, {"All Files", "*"}};
constexpr QVUIDialogFileFilter kVgmFilters[] = {{"VGM Audio", "vgm"}, {"All Files", "*"}};
constexpr QVUIDialogFileFilter kSapFilters[] = {{"SAP Music Files", "sap"}, {"All Files", "*"}};
constexpr QVUIDialogFileFilter kExeFilters[] = {{"Executables", "xex;obx;com"}, {"All Files", "*"}};
constexpr QVUIDialogFileFilter kTapeFilters[] = {{"Audio Files", "wav;flac"}, {"All Files", "*"}};
constexpr QVUIDialogFileFilter kAnalysisFilters[] = {{"Tape Analysis", "wav"}, {"All Files", "*"}};

// What a file dialog of a menu queues with its first path: the action and its integer. The
// callbacks may run on the dialog's thread: they only queue.
void* DialogRequest(QVDeferredActionType type, int value) {
    // Packs both numbers into the pointer itself, so there is nothing to allocate or to free when
    // the dialog is cancelled. The type has to fit in the low 8 bits; the integer sits above it.
    // Mounting into drive 3 passes 2, which gives 0x200 | type.
    return (void*)(intptr_t)(((intptr_t)value << 8) | (intptr_t)type);
}

void QueueDialogResult(void* request, const char* const* paths, int) {
    // A null list or a null first entry means that no file was chosen, and then nothing is queued.
    if (!paths || !paths[0])
        return;
    const intptr_t r = (intptr_t)request;
    // Undoes DialogRequest: 0x200 | type yields the type from the low byte and 2 from the shift.
    // Only the first path is used, even if the list has more.
    QVUIPushDeferred((QVDeferredActionType)(r & 0xFF), paths[0], (int)(r >> 8));
}

template<size_t N>
void OpenDialog(const char (&key)[5], const QVUIDialogFileFilter (&filters)[N], QVDeferredActionType type,
                int value = 0) {
    // N is deduced from the table, so an open dialog offers every row. The tables have static
    // storage and stay valid however long the dialog is up.
    QVUIShowOpenFileDialog(FourCC(key), QueueDialogResult, DialogRequest(type, value), g_pWindow, filters, (int)N,
                           false, nullptr);
}

template<size_t N>
void SaveDialog(const char (&key)[5], const QVUIDialogFileFilter (&filters)[N], int count, QVDeferredActionType type,
                int value = 0) {
    // The count limits the rows offered: 1 with a two-row table leaves out "All Files", so only
    // the type that the action writes can be picked. A count above the table's size is cut to N,
    // which keeps the dialog from reading past the array.
    QVUIShowSaveFileDialog(FourCC(key), QueueDialogResult, DialogRequest(type, value), g_pWindow, filters,
                           std::min(count, (int)N), nullptr);
}

// The tools that turn one file into another: the input path chosen on the dialog's thread
// waits here until the main thread asks for the output file.
struct ToolInput {
    // Says which tool the path is for, and later becomes the type of the deferred action that runs
    // it.
    QVDeferredActionType mType;
    std::string mPath;
};
// Guards g_toolInputs, which the callback of the input dialog fills and QVUIProcessMenuToolDialogs
// empties.
std::mutex g_toolMutex;
std::vector<ToolInput> g_toolInputs;

void QueueToolInput(void* request, const char* const* paths, int) {
    if (!paths || !paths[0])
        return;
    std::lock_guard<std::mutex> lock(g_toolMutex);
    // Here the request is the bare action type, without the shifted integer of DialogRequest. The
    // path is copied into a string, so it no longer depends on the dialog's list.
    g_toolInputs.push_back({(QVDeferredActionType)(intptr_t)request, paths[0]});
}

void QueueToolOutput(void* request, const char* const* paths, int) {
    // Takes over the ToolInput that QVUIProcessMenuToolDialogs allocated, before the paths are
    // looked at, so a cancelled dialog frees it too. The callback must therefore run only once for
    // each request.
    std::unique_ptr<ToolInput> input(static_cast<ToolInput*>(request));
    if (!paths || !paths[0])
        return;
    // The converter takes the executable first and the SAP file second; the analyser the tape
    // first and its report second.
    if (input->mType == kQVDeferredAction_ConvertSAPToExecutable)
        QVUIPushDeferred2(input->mType, paths[0], input->mPath.c_str());
    else
        QVUIPushDeferred2(input->mType, input->mPath.c_str(), paths[0]);
}

void QueueFolder(void*, const char* const* paths, int) {
    if (paths && paths[0])
        QVUIPushDeferred(kQVDeferredAction_ExportROMSet, paths[0], 0);
}

// Cold reset when the reset flags ask for it on a cartridge change, then run.
void ResetIfNeededAndResume(QVSimulator& sim) {
    // The reset comes before the resume, so that the machine does not run on in its old state with
    // the changed cartridge. The cartridge items call this after the change has been made.
    if (QVUIIsResetNeeded(1))
        sim.ColdReset();
    sim.Resume();
}

bool RunCommand(const char* name) {
    QVUICommandManager* manager = QVUIGetCommandManager();
    // False means only that there is no command manager or no command of this name, which tells
    // the caller to use its fallback. A command that was found counts as run, whatever came of it.
    if (!manager || !manager->GetCommand(name))
        return false;
    QVUICommandOptions options;
    manager->ExecuteCommandNT(name, options);
    return true;
}

void AddCommandItem(QVUIMenu& menu, const char* title, const char* command, bool enabled,
                    std::function<void()> fallback) {
    QVUIMenuAddCommandItem(menu, title, command, false, enabled, std::move(fallback));
}

// Opens a window of the menus' UI state.
std::function<void()> Open(bool QVUIState::*flag) {
    // Keeps only the member pointer and resolves the state on the click. The flag is set and not
    // toggled, so choosing the item again while the window is open does not close it.
    return [flag] { State().*flag = true; };
}

void DetachDrive(QVSimulator& sim, int drive) {
    // Takes the image out first and then switches off the drive's emulator. Either lookup may give
    // null, in which case that half is skipped; the index counts from 0.
    if (IQVDiskInterface* disk = sim.GetDiskInterface(drive))
        disk->UnloadDisk();
    if (IQVDiskEmulator* emulator = sim.GetDiskEmulator(drive))
        emulator->SetEnabled(false);
}

void BuildRecentlyBooted(QVUIMenu& file, QVSimulator& sim) {
    // "Order" is a string in which every character is the name of another value, and that value
    // holds a path. With "BA" the path under "B" becomes entry 1 and the one under "A" entry 2.
    KQRegistryAppKey key("MRU List", false, false);
    KQStringW order;
    key.getString("Order", order);
    // The submenu is added even when the list is empty, but greyed out, so the File menu keeps its
    // layout.
    QVUIMenu& menu = file.AddSubmenu("Recently Booted", !order.empty());
    if (order.empty())
        return;
    for (size_t i = 0; i < order.size(); ++i) {
        // Turns one character of the order into a one-letter value name; only its low byte is
        // used.
        const char name[2] = {(char)(order[i] & 0xFF), 0};
        KQStringW path;
        // An entry without a path is skipped but keeps its number: if the first of three has none,
        // the menu shows 2 and 3.
        if (!key.getString(name, path) || path.empty())
            continue;
        const KQStringA utf8 = KQTextWToU8(path.c_str(), -1);
        // The action needs its own copy of the path, since the string read from the registry ends
        // with this pass of the loop.
        std::wstring wide(path.c_str(), path.size());
        menu.AddItem(QVUIMenuFormatTitle("%d. %s", (int)i + 1, QVUIMenuFileName(utf8.c_str()).c_str()), nullptr,
                     false, true, [&sim, wide] {
                         QVImageLoadContext context;
                         // The list is updated and the machine reset and resumed only after a
                         // successful load. After a failed one the entry keeps its place and no
                         // reset follows.
                         if (sim.Load(wide.c_str(), kQVMediaWriteMode_ReadOnly, &context)) {
                             QVAddMRU(wide.c_str());
                             sim.ColdReset();
                             sim.Resume();
                         }
                     });
    }
    menu.AddSeparator();
    menu.AddItem("Clear List", nullptr, false, true, [] {
        KQRegistryAppKey writable("MRU List", true, false);
        // Removing the order is enough to empty the menu, because the paths are found only through
        // it. The path values themselves stay in the registry.
        writable.removeValue("Order");
    });
}

void BuildDiskMenus(QVUIMenu& file, QVSimulator& sim) {
    QVUIMenu& attach = file.AddSubmenu("Attach Disk");
    attach.AddItem("Rotate Down", nullptr, false, true, [&sim] { sim.RotateDrives(8, 1); });
    attach.AddItem("Rotate Up", nullptr, false, true, [&sim] { sim.RotateDrives(8, -1); });
    attach.AddSeparator();
    // Drives are numbered from 1 in the titles and from 0 in the simulator, hence the d - 1 in the
    // lookups and in the dialog's integer.
    for (int d = 1; d <= 8; ++d) {
        IQVDiskInterface* disk = sim.GetDiskInterface(d - 1);
        std::string title;
        if (disk && disk->IsDiskLoaded()) {
            const wchar_t* path = disk->GetPath();
            // A loaded drive may have no path, or one that ends in a slash; both give an empty
            // name and the title "Drive 1 [loaded]...". With /disks/game.atr it reads "Drive 1
            // [game.atr]...".
            const std::string name = QVUIMenuFileName(path ? KQTextWToU8(path, -1).c_str() : "");
            title = QVUIMenuFormatTitle("Drive %d [%s]...", d, name.empty() ? "loaded" : name.c_str());
        } else {
            title = QVUIMenuFormatTitle("Drive %d...", d);
        }
        attach.AddItem(std::move(title), nullptr, false, true,
                       [d] { OpenDialog("disk", kDiskAttachFilters, kQVDeferredAction_MountDisk, d - 1); });
    }
    QVUIMenu& detach = file.AddSubmenu("Detach Disk");
    detach.AddItem("All", nullptr, false, true, [&sim] {
        // Covers 15 drives although the menu lists 8, so images in the drives above 8 are taken
        // out as well.
        for (int d = 0; d < 15; ++d)
            DetachDrive(sim, d);
    });
    detach.AddSeparator();
    for (int d = 1; d <= 8; ++d) {
        IQVDiskInterface* disk = sim.GetDiskInterface(d - 1);
        detach.AddItem(QVUIMenuFormatTitle("Drive %d", d), nullptr, false, disk && disk->IsDiskLoaded(),
                       [&sim, d] { DetachDrive(sim, d - 1); });
    }
}

void BuildCassetteMenu(QVUIMenu& file, QVSimulator& sim) {
    QVUIMenu& menu = file.AddSubmenu("Cassette");
    // The cast gives null when there is no deck or it is of another type. The actions below use
    // the pointer without a test and rely on their items being disabled then; loaded also implies
    // a deck.
    auto* deck = dynamic_cast<QVCassetteEmulator*>(sim.GetCassette());
    const bool loaded = deck && deck->IsLoaded();
    menu.AddItem("Tape Control...", nullptr, false, true, Open(&QVUIState::showCassetteControl));
    menu.AddItem("Tape Editor...", nullptr, false, true, Open(&QVUIState::showTapeEditor));
    menu.AddSeparator();
    menu.AddItem("New Tape", nullptr, false, deck != nullptr, [deck] { deck->LoadNew(); });
    menu.AddItem("Load...", nullptr, false, true,
                 [] { OpenDialog("cass", kCasFilters, kQVDeferredAction_LoadTapeAndPlay); });
    menu.AddItem("Unload", nullptr, false, loaded, [deck] { deck->Unload(); });
    menu.AddItem("Save...", nullptr, false, loaded,
                 [] { SaveDialog("cass", kCasSaveFilters, 2, kQVDeferredAction_SaveTapeCAS); });
    menu.AddItem("Export Audio Tape...", nullptr, false, loaded,
                 [] { SaveDialog("casa", kWavFilters, 1, kQVDeferredAction_SaveTapeWAV); });
}

struct SpecialCart {
    const char* mpTitle;
    // The cartridge mode handed to LoadNewCartridge. A row's title and number belong together,
    // while the order of the rows only sets the order in the menu.
    uint32 mMode;
};

constexpr SpecialCart kSpecialCarts[] = {
    {"SuperCharger3D", 23},
    {"Empty 128K (1Mbit) MaxFlash cartridge", 12},
    {"Empty 128K (1Mbit) MaxFlash cartridge (MyIDE banking)", 13},
    {"Empty 1M (8Mbit) MaxFlash cartridge (older - bank 127)", 14},
    {"Empty 1M (8Mbit) MaxFlash cartridge (newer - bank 0)", 62},
    {"Empty 128K J(Atari)Cart", 102},
    {"Empty 256K J(Atari)Cart", 103},
    {"Empty 512K J(Atari)Cart", 104},
    {"Empty 1024K J(Atari)Cart", 105},
    {"Empty DCart", 106},
    {"Empty SIC! 512K flash cartridge", 53},
    {"Empty SIC! 256K flash cartridge", 52},
    {"Empty SIC! 128K flash cartridge", 51},
    {"Empty SIC+ flash cartridge", 92},
    {"Empty 512K MegaCart flash cartridge", 72},
    {"Empty 4MB MegaCart flash cartridge", 73},
    {"Empty The!Cart 32MB flash cartridge", 74},
    {"Empty The!Cart 64MB flash cartridge", 75},
    {"Empty The!Cart 128MB flash cartridge", 76},
};

void BuildCartridgeMenus(QVUIMenu& file, QVSimulator& sim) {
    QVUIMenu& special = file.AddSubmenu("Attach Special Cartridge");
    for (const SpecialCart& cart : kSpecialCarts) {
        const uint32 mode = cart.mMode;
        special.AddItem(cart.mpTitle, nullptr, false, true, [&sim, mode] {
            // No file is involved, so this acts at once instead of queueing a deferred action as
            // the "Attach..." items do.
            sim.LoadNewCartridge(mode);
            ResetIfNeededAndResume(sim);
        });
    }
    special.AddSeparator();
    special.AddItem("BASIC", nullptr, false, true, [&sim] {
        sim.LoadCartridgeBASIC();
        ResetIfNeededAndResume(sim);
    });

    QVUIMenu& second = file.AddSubmenu("Secondary Cartridge");
    second.AddItem("Attach...", nullptr, false, true,
                   [] { OpenDialog("cart", kCartFilters, kQVDeferredAction_LoadSecondCartridge); });
    second.AddItem("Detach", nullptr, false, sim.IsCartridgeAttached(1), [&sim] {
        sim.UnloadCartridge(1);
        ResetIfNeededAndResume(sim);
    });

    file.AddItem("Attach Cartridge...", nullptr, false, true,
                 [] { OpenDialog("cart", kCartFilters, kQVDeferredAction_LoadCartridge); });
    file.AddItem("Detach Cartridge", nullptr, false, sim.IsCartridgeAttached(0), [&sim] {
        // In 5200 mode detaching puts the default cartridge in instead of leaving the slot empty.
        // The mode is read on the click, so a change of hardware since the menu was built is
        // respected.
        if (sim.GetHardwareMode() == kQVHardwareMode_5200)
            sim.LoadCartridge5200Default();
        else
            sim.UnloadCartridge(0);
        ResetIfNeededAndResume(sim);
    });

    QVUIMenu& firmware = file.AddSubmenu("Save Firmware");
    firmware.AddItem("Save Cartridge...", nullptr, false, sim.IsCartridgeAttached(0),
                     [] { SaveDialog("cart", kCartSaveFilters, 3, kQVDeferredAction_SaveCartridge); });
    // The position in this list is the storage number: entry n is tested as storage 0x400 + n, and
    // n travels with the save dialog as its integer. Entry 2 tests 0x402, so reordering the titles
    // alone would save the wrong flash.
    static const char* const kFlash[] = {"Save KMK/JZ IDE / SIDE / MyIDE II Main Flash...",
                                         "Save KMK/JZ IDE SDX Flash...", "Save Ultimate1MB Flash...",
                                         "Save Rapidus Flash..."};
    for (int n = 0; n < 4; ++n) {
        firmware.AddItem(kFlash[n], nullptr, false, sim.IsStoragePresent((QVStorageId)(0x400 + n)),
                         [n] { SaveDialog("rom ", kFirmwareFilters, 2, kQVDeferredAction_SaveStorage, n); });
    }
}

QVInputManager* InputManager() {
    // Null when there is no simulator or its input manager is of another type, so callers test the
    // result.
    QVSimulator* sim = QVSettingsGetSimulator();
    return sim ? dynamic_cast<QVInputManager*>(sim->GetInputManager()) : nullptr;
}

// Makes every map of the port named exactly so active and the port's other maps inactive;
// null: every map of the port inactive. The maps are looked up when the item is chosen.
void SelectPortMap(int port, const std::wstring* name) {
    QVInputManager* manager = InputManager();
    if (!manager)
        return;
    for (uint32 i = 0; i < manager->GetInputMapCount(); ++i) {
        QVInputMap* map = nullptr;
        // A failed or null lookup leaves nothing to release, so the loop may go on directly; each
        // map that was obtained is released at the end of the pass.
        if (!manager->GetInputMapByIndex(i, &map) || !map)
            continue;
        // Maps that do not use this port are left alone. A map that uses several ports is switched
        // as a whole, so choosing "None" for one port also turns it off for the others.
        if (map->UsesPhysicalPort(port)) {
            // The comparison is exact, including case. With "Joy" and "Paddle" on the port,
            // choosing "Paddle" turns "Joy" off and "Paddle" on; two maps of the same name would
            // both be turned on.
            if (name)
                manager->ActivateInputMap(map, *name == map->GetName());
            else if (manager->IsInputMapEnabled(map))
                manager->ActivateInputMap(map, false);
        }
        map->Release();
    }
}

void BuildPortMenu(QVUIMenu& input, QVInputManager& manager, int port) {
    // Holds copies of the name and state, because each map is released before the menu items are
    // made.
    struct MapEntry {
        std::wstring mName;
        bool mbActive;
    };
    std::vector<MapEntry> entries;
    for (uint32 i = 0; i < manager.GetInputMapCount(); ++i) {
        QVInputMap* map = nullptr;
        if (!manager.GetInputMapByIndex(i, &map) || !map)
            continue;
        if (map->UsesPhysicalPort(port))
            entries.push_back({map->GetName(), manager.IsInputMapEnabled(map)});
        map->Release();
    }
    // Sorts without regard to case for display only. The choice is made by name in SelectPortMap,
    // so the order does not have to match the manager's.
    std::sort(entries.begin(), entries.end(),
              [](const MapEntry& a, const MapEntry& b) { return wcscasecmp(a.mName.c_str(), b.mName.c_str()) < 0; });
    // Worked out before the items are added, since "None" comes first and is checked just when no
    // map of the port is active.
    const bool anyActive = std::any_of(entries.begin(), entries.end(), [](const MapEntry& e) { return e.mbActive; });
    QVUIMenu& menu = input.AddSubmenu(QVUIMenuFormatTitle("Port %d", port + 1));
    menu.AddItem("None", nullptr, !anyActive, true, [port] { SelectPortMap(port, nullptr); });
    for (MapEntry& entry : entries) {
        // The title has to be made before the next statement, which moves the name into the action
        // and leaves the entry's string without a dependable value.
        const KQStringA title = KQTextWToU8(entry.mName.c_str(), -1);
        menu.AddItem(title.c_str(), nullptr, entry.mbActive, true,
                     [port, name = std::move(entry.mName)] { SelectPortMap(port, &name); });
    }
}

// Debug > Window: the debugger's panes, while its window is open.
void BuildDebugWindowMenu(QVUIMenu& debug) {
    const bool open = QVUIDebuggerIsOpen();
    QVUIMenu& menu = debug.AddSubmenu("Window", open);
    // LastItem is the "Window" entry just added, so this must come before anything else is added
    // to the menu.
    if (!open)
        debug.LastItem().mTooltip = kQVUIMenuNoDebugger;
    // Adds one pane entry and explains in its tooltip why it is greyed out while the debugger is
    // closed. The id is captured by value, and the pane is activated only on the click.
    auto pane = [open](QVUIMenu& to, std::string title, uint32 id) {
        to.AddItem(std::move(title), nullptr, false, open, [id] { QVActivateUIPane(id, true, true, 0, 0); }).mTooltip =
            open ? "" : kQVUIMenuNoDebugger;
    };
    static constexpr struct {
        const char* mpTitle;
        uint32 mId;
    } kPanes[] = {{"Console", 2}, {"Registers", 3}, {"Disassembly", 5}, {"Call Stack", 4}, {"History", 6}};
    for (const auto& p : kPanes)
        pane(menu, p.mpTitle, p.mId);
    QVUIMenu& memory = menu.AddSubmenu("Memory", open);
    // Both submenus are filled in turn below, so the reference to the first must remain valid
    // after the second is added.
    QVUIMenu& watch = menu.AddSubmenu("Watch", open);
    for (uint32 n = 0; n < 4; ++n) {
        // Each kind has its own range of ids: "Memory 1" opens 0x100 and "Memory 4" 0x103, while
        // "Watch 1" opens 0x200.
        pane(memory, QVUIMenuFormatTitle("Memory %u", n + 1), 0x100 + n);
        pane(watch, QVUIMenuFormatTitle("Watch %u", n + 1), 0x200 + n);
    }
    pane(menu, "Breakpoints", 11);
    pane(menu, "Targets", 12);
    pane(menu, "Debug Display", 10);
}

void SetWindowSize(int width, int height) {
    if (g_pWindow)
        SDL_SetWindowSize(g_pWindow, width, height);
}

}  // namespace uimenubuilders

// Call this before an item that needs the window is chosen. The pointers are stored as they are
// and must stay valid while menus can run; a null state goes back to the global one.
void QVUISetMenuContext(SDL_Window* window, QVUIState* state) {
    uimenubuilders::g_pWindow = window;
    uimenubuilders::g_pState = state;
}

SDL_Window* QVUIGetMenuWindow() {
    return uimenubuilders::g_pWindow;
}

bool QVUIMenuRunCommand(const char* name) {
    return uimenubuilders::RunCommand(name);
}

QVUIState& QVUIMenuState() {
    return uimenubuilders::State();
}

void QVUIMenuAddCommandItem(QVUIMenu& menu, const char* title, const char* command, bool checked, bool enabled,
                            std::function<void()> fallback) {
    // The shortcut text is looked up now, the command only on the click. The action keeps the bare
    // command pointer, so the name must outlive the item, as a string literal does.
    QVUIMenuItem& item = menu.AddItem(title, QVUIGetShortcutStringForCommand(command), checked, enabled,
                                      [command, fallback = std::move(fallback)] {
                                          // The fallback runs only when the command is not
                                          // registered, not when it fails. It is called without a
                                          // test, so callers pass a callable even if it does
                                          // nothing.
                                          if (!uimenubuilders::RunCommand(command))
                                              fallback();
                                      });
    item.mCommand = command;
}

// Runs an item's action and turns a KQException, such as one from a failed load, into a line on
// stderr and an error message for the user. Exceptions of other types pass through to the caller.
void QVUIRunMenuAction(const std::function<void()>& action) {
    try {
        action();
    } catch (const KQException& e) {
        fprintf(stderr, "[UI] ERROR: Menu action failed: %s\n", e.c_str());
        QVUIShowToolError(e.wc_str());
    }
}

std::string QVUIMenuFileName(const std::string& path) {
    // A backslash counts only if the path has no slash at all: "C:\\disks\\a.atr" gives "a.atr",
    // but "x/b\\c" gives "b\\c". A path without either is returned whole, and one that ends in the
    // separator gives an empty name.
    size_t cut = path.rfind('/');
    if (cut == std::string::npos)
        cut = path.rfind('\\');
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Second half of the two-file tools: asks for the output of each input chosen so far. It has to be
// called regularly on the main thread, or a chosen input stays in the list with no further dialog.
void QVUIProcessMenuToolDialogs() {
    using namespace uimenubuilders;
    std::vector<ToolInput> inputs;
    {
        // The lock is held just for the swap. The dialogs open without it, so a callback that adds
        // another input does not have to wait for them; that input is handled by the next call.
        std::lock_guard<std::mutex> lock(g_toolMutex);
        inputs.swap(g_toolInputs);
    }
    for (ToolInput& input : inputs) {
        const bool sap = input.mType == kQVDeferredAction_ConvertSAPToExecutable;
        // The heap copy outlives this loop and goes to QueueToolOutput, which frees it whether or
        // not a file is chosen.
        auto* request = new ToolInput(std::move(input));
        QVUIShowSaveFileDialog(FourCC(sap ? "sap " : "cass"), QueueToolOutput, request, g_pWindow,
                               sap ? kExeFilters : kAnalysisFilters, 2, nullptr);
    }
}

void BuildFileMenu(QVUIMenu& menu) {
    using namespace uimenubuilders;
    // Without a simulator the menu stays empty, because nearly every item below acts on it or
    // shows its state.
    QVSimulator* simulator = QVSettingsGetSimulator();
    if (!simulator)
        return;
    QVSimulator& sim = *simulator;
    AddCommandItem(menu, "Boot Image...", "File.BootImage", true, [] { QVUIShowBootImageDialog(g_pWindow); });
    AddCommandItem(menu, "Open Image...", "File.OpenImage", true, [] { QVUIShowOpenImageDialog(g_pWindow); });
    BuildRecentlyBooted(menu, sim);
    menu.AddSeparator();
    menu.AddItem("Disk Drives...", nullptr, false, true, Open(&QVUIState::showDiskManager));
    BuildDiskMenus(menu, sim);
    BuildCassetteMenu(menu, sim);
    menu.AddSeparator();
    menu.AddItem("Load State...", nullptr, false, true,
                 [] { OpenDialog("save", kStateFilters, kQVDeferredAction_LoadState); });
    // Only the state file row is offered for saving, while loading also allows all files.
    menu.AddItem("Save State...", nullptr, false, true,
                 [] { SaveDialog("save", kStateFilters, 1, kQVDeferredAction_SaveState); });
    // Enabled only if there is a quick save to go back to at the time the menu is built.
    AddCommandItem(menu, "Quick Load State", "File.QuickLoadState", QVUIHasQuickSaveState(), QVUIQuickLoadState);
    AddCommandItem(menu, "Quick Save State", "File.QuickSaveState", true, QVUIQuickSaveState);
    menu.AddSeparator();
    BuildCartridgeMenus(menu, sim);
    menu.AddSeparator();
    // Only raises the flag for the confirmation; the item itself ends nothing.
    menu.AddItem("Exit", nullptr, false, true, Open(&QVUIState::showExitConfirm));
}

void BuildInputMenu(QVUIMenu& menu) {
    using namespace uimenubuilders;
    QVInputManager* manager = InputManager();
    // Without a manager, or without a map that uses the mouse, both mouse items are greyed out.
    const bool mouse = manager && manager->IsMouseMapped();
    menu.AddItem("Input Mappings...", nullptr, false, true, Open(&QVUIState::showInputMappings));
    menu.AddItem("Input Setup...", nullptr, false, true, Open(&QVUIState::showInputSetup));
    menu.AddItem("Cycle Quick Maps", nullptr, false, true, [] {
        // The manager is looked up again here, so the item does nothing if it has gone since the
        // menu was built.
        if (QVInputManager* m = InputManager())
            m->CycleQuickMaps();
    });
    menu.AddSeparator();
    menu.AddItem("Capture Mouse", nullptr, QVUIIsMouseCaptured(), mouse, [] {
        if (QVUIIsMouseCaptured())
            QVUIReleaseMouse();
        else
            QVUICaptureMouse();
    });
    menu.AddItem("Auto-Capture Mouse", nullptr, QVUIGetMouseAutoCapture(), mouse,
                 [] { QVUISetMouseAutoCapture(!QVUIGetMouseAutoCapture()); });
    menu.AddSeparator();
    menu.AddItem("Virtual Keyboard", nullptr, State().showVirtualKeyboard, true,
                 [] { State().showVirtualKeyboard = !State().showVirtualKeyboard; });
    QVUIMenu& placement = menu.AddSubmenu("Keyboard Placement");
    static const char* const kPlacements[] = {"Auto", "Bottom", "Right"};
    // The index is the stored mode, 0 for "Auto", 1 for "Bottom" and 2 for "Right", so the order
    // of the titles must not change on its own.
    for (int i = 0; i < 3; ++i)
        placement.AddItem(kPlacements[i], nullptr, State().virtualKeyboardMode == i, true,
                          [i] { State().virtualKeyboardMode = i; });
    menu.AddSeparator();
    menu.AddItem("Light Pen/Gun...", nullptr, false, true, Open(&QVUIState::showLightPen));
    menu.AddItem("Recalibrate Light Pen/Gun", nullptr, false, true, QVUIRecalibrateLightPen);
    menu.AddSeparator();
    // The items above work without a manager; only the four port submenus need one to list their
    // maps.
    if (!manager)
        return;
    for (int port = 0; port < 4; ++port)
        BuildPortMenu(menu, *manager, port);
}

void BuildCheatMenu(QVUIMenu& menu) {
    QVSimulator* sim = QVSettingsGetSimulator();
    if (!sim)
        return;
    QVGTIAEmulator& gtia = sim->GetGTIA();
    menu.AddItem("Cheater...", nullptr, false, true, uimenubuilders::Open(&QVUIState::showCheater));
    menu.AddSeparator();
    // The titles say "Disable" while the emulator stores "enabled", so the check is the inverse.
    // The action flips the value found on the click, and the same holds for the playfield item.
    menu.AddItem("Disable P/M Collisions", nullptr, !gtia.ArePMCollisionsEnabled(), true,
                 [&gtia] { gtia.SetPMCollisionsEnabled(!gtia.ArePMCollisionsEnabled()); });
    menu.AddItem("Disable Playfield Collisions", nullptr, !gtia.ArePFCollisionsEnabled(), true,
                 [&gtia] { gtia.SetPFCollisionsEnabled(!gtia.ArePFCollisionsEnabled()); });
}

void BuildDebugMenu(QVUIMenu& menu) {
    using namespace uimenubuilders;
    QVSimulator* simulator = QVSettingsGetSimulator();
    if (!simulator)
        return;
    QVSimulator& sim = *simulator;
    const bool open = QVUIDebuggerIsOpen();
    IQVDebugger* running = QVGetDebugger();
    // Tells a running machine from a stopped one: "Break" needs it running, the step items need it
    // stopped. Without a debugger it counts as not running.
    const bool run = running && running->IsRunning();
    menu.AddItem("Enable Debugger", nullptr, open, true, [] {
        if (QVUIDebuggerIsOpen())
            QVUIDebuggerClose();
        else
            QVUIDebuggerOpen();
    });
    AddCommandItem(menu, "Open Source File...", "Debug.OpenSourceFile", open,
                   [] { QVUIShowOpenSourceFileDialog(g_pWindow); });
    // The helper returns nothing, so the tooltip is set through LastItem, which has to follow
    // directly.
    menu.LastItem().mTooltip = open ? "" : kQVUIMenuNoDebugger;
    menu.AddItem("Source File List...", nullptr, false, open, [] { QVUIDebuggerShowSourceListDialog(); }).mTooltip =
        open ? "" : kQVUIMenuNoDebugger;
    BuildDebugWindowMenu(menu);
    QVUIMenu& visualization = menu.AddSubmenu("Visualization");
    visualization.AddItem("Cycle GTIA Visualization", nullptr, false, true, [&sim] {
        QVGTIAEmulator& gtia = sim.GetGTIA();
        // Steps through modes 0 to 3 and wraps: from 3, (3 + 1) % 4 gives 0.
        gtia.SetAnalysisMode((QVGTIAEmulator::AnalysisMode)(((int)gtia.GetAnalysisMode() + 1) % 4));
    });
    visualization.AddItem("Cycle ANTIC Visualization", nullptr, false, true, [&sim] {
        // With two modes the step is a toggle: 0 becomes 1, and 1 becomes 0.
        sim.GetAntic().SetAnalysisMode((uint8)((sim.GetAntic().GetAnalysisMode() + 1) % 2));
    });
    QVUIMenu& options = menu.AddSubmenu("Options");
    IQVDebugger* debugger = QVGetDebugger();
    options.AddItem("Break at EXE Run Address", nullptr, debugger && debugger->IsBreakOnEXERunAddrEnabled(), true, [] {
        // The item stays enabled without a debugger, so the action tests for one and otherwise
        // does nothing.
        if (IQVDebugger* d = QVGetDebugger())
            d->SetBreakOnEXERunAddrEnabled(!d->IsBreakOnEXERunAddrEnabled());
    });
    options.AddItem("Auto-Reload ROMs on Cold Reset", nullptr, sim.IsROMAutoReloadEnabled(), true,
                    [&sim] { sim.SetROMAutoReloadEnabled(!sim.IsROMAutoReloadEnabled()); });
    options.AddItem("Randomize Memory On EXE Load", nullptr, sim.IsRandomFillEXEEnabled(), true,
                    [&sim] { sim.SetRandomFillEXEEnabled(!sim.IsRandomFillEXEEnabled()); });
    options.AddSeparator();
    options.AddItem("Change Font...", nullptr, false, false, [] {}).mTooltip = kQVUIMenuNoDebugger;
    menu.AddSeparator();
    char hint[64];
    // One item stands for two commands, so the shortcuts of both go into a single hint.
    QVUIFormatRunStopHint(QVUIGetShortcutStringForCommand("Debug.Run"),
                          QVUIGetShortcutStringForCommand("Debug.RunStop"), hint);
    const char* const why = open ? "" : kQVUIMenuNoDebugger;
    menu.AddItem("Run/Break", hint, false, open, QVUIDebuggerRunStop).mTooltip = why;
    menu.AddItem("Break", nullptr, false, open && run, QVUIDebuggerBreak).mTooltip = why;
    menu.AddSeparator();
    static constexpr struct {
        const char* mpTitle;
        const char* mpCommand;
        void (*mpAction)();
    } kSteps[] = {{"Step Into", "Debug.StepInto", QVUIDebuggerStepInto},
                  {"Step Over", "Debug.StepOver", QVUIDebuggerStepOver},
                  {"Step Out", "Debug.StepOut", QVUIDebuggerStepOut},
                  {"Toggle Breakpoint", "Debug.ToggleBreakpoint", QVUIDebuggerToggleBreakpoint}};
    // These call the debugger's functions directly. The command name serves only to look up the
    // shortcut shown, unlike AddCommandItem, which runs the command. All four need an open
    // debugger and a stopped machine.
    for (const auto& step : kSteps)
        menu.AddItem(step.mpTitle, QVUIGetShortcutStringForCommand(step.mpCommand), false, open && !run, step.mpAction)
            .mTooltip = why;
    AddCommandItem(menu, "New Breakpoint...", "Debug.NewBreakpoint", open, [] {
        // Brings up the "Breakpoints" pane, the same id as in the Window submenu, before the
        // dialog opens.
        QVActivateUIPane(11, true, true, 0, 0);
        QVUIDebuggerShowBreakpointDialog(-1);
    });
    menu.LastItem().mTooltip = why;
    menu.AddSeparator();
    menu.AddSubmenu("Profile").AddItem("Profile View", nullptr, false, true,
                                       [] { QVActivateUIPane(kQVPaneId_TraceViewer, true, true, 0, 0); });
    // The check shows whether a verifier runs.
    menu.AddItem("Verifier...", nullptr, sim.GetVerifier() != nullptr, true, QVUIShowDialogVerifier);
    menu.AddItem("Performance Analyzer...", nullptr, false, true,
                 [] { QVActivateUIPane(kQVPaneId_TraceViewer, true, true, 0, 0); });
}

void BuildRecordMenu(QVUIMenu& menu) {
    using namespace uimenubuilders;
    // Any recording in progress greys out all the start items, so a second one cannot be begun
    // from this menu.
    const bool recording = QVUIIsRecording();
    const bool video = QVUIIsVideoRecording();
    menu.AddItem("Record Raw Audio...", nullptr, false, !recording,
                 [] { SaveDialog("raud", kRawFilters, 1, kQVDeferredAction_StartRawAudioRecording); });
    menu.AddItem("Record Audio...", nullptr, false, !recording,
                 [] { SaveDialog("raud", kWavFilters, 1, kQVDeferredAction_StartWAVAudioRecording); });
    // The check mark shows that the recording in progress is a video.
    menu.AddItem("Record Video...", nullptr, video, !recording, QVUIShowVideoRecordingDialog);
    menu.AddItem("Record SAP Type R...", nullptr, false, !recording,
                 [] { SaveDialog("rsap", kSapRecordFilters, 1, kQVDeferredAction_StartSAPRecording); });
    menu.AddItem("Record VGM...", nullptr, false, !recording,
                 [] { SaveDialog("rvgm", kVgmFilters, 1, kQVDeferredAction_StartVGMRecording); });
    menu.AddSeparator();
    menu.AddItem("Stop Recording", nullptr, false, recording, QVUIStopRecording);
    // Pausing is offered for video only; an audio recording can just be stopped here.
    menu.AddItem("Pause/Resume Recording", nullptr, false, video, QVUIToggleRecordingPause);
}

void BuildToolsMenu(QVUIMenu& menu) {
    using namespace uimenubuilders;
    menu.AddItem("Disk Explorer...", nullptr, false, true, Open(&QVUIState::showDiskExplorer));
    menu.AddItem("Convert SAP to EXE...", nullptr, false, true, [] {
        // First step of two: the chosen file is parked by QueueToolInput, and the dialog for the
        // output follows from QVUIProcessMenuToolDialogs. The request is the plain action type, as
        // that callback expects, and not a DialogRequest value.
        QVUIShowOpenFileDialog(FourCC("sap "), QueueToolInput, (void*)(intptr_t)kQVDeferredAction_ConvertSAPToExecutable,
                               g_pWindow, kSapFilters, 2, false, nullptr);
    });
    // Needs no request, because QueueFolder always queues the same action.
    menu.AddItem("Export ROM set...", nullptr, false, true,
                 [] { QVUIShowOpenFolderDialog(QueueFolder, nullptr, g_pWindow, nullptr); });
    menu.AddItem("Analyze tape decoding...", nullptr, false, true, [] {
        QVUIShowOpenFileDialog(FourCC("cass"), QueueToolInput, (void*)(intptr_t)kQVDeferredAction_AnalyzeTape,
                               g_pWindow, kTapeFilters, 2, false, nullptr);
    });
    menu.AddSeparator();
    menu.AddItem("First Time Setup...", nullptr, false, true, Open(&QVUIState::showSetupWizard));
    menu.AddSeparator();
    menu.AddItem("Keyboard Shortcuts...", nullptr, false, true, Open(&QVUIState::showKeyboardShortcuts));
    menu.AddItem("Compatibility Database...", nullptr, false, true, Open(&QVUIState::showCompatDB));
    menu.AddItem("Advanced Configuration...", nullptr, false, true, Open(&QVUIState::showAdvancedConfig));
}

void BuildWindowMenu(QVUIMenu& menu) {
    using namespace uimenubuilders;
    // The debugger's panes, while the debugger is open.
    const bool open = QVUIDebuggerIsOpen();
    const bool panes = open && QVUIDebuggerHasVisiblePanes();
    // A pane id of 0 means that no pane has the focus, and then there is nothing to close or
    // undock. Cycling needs only a visible pane.
    const bool focused = open && QVUIDebuggerGetFocusedPaneId() != 0;
    menu.AddItem("Close", nullptr, false, focused, [] { QVUIDebuggerCloseActivePane(); });
    menu.AddItem("Undock", nullptr, false, focused, [] { QVUIDebuggerUndockActivePane(); });
    menu.AddItem("Next Pane", nullptr, false, panes, [] { QVUIDebuggerCyclePane(1); });
    menu.AddItem("Previous Pane", nullptr, false, panes, [] { QVUIDebuggerCyclePane(-1); });
    menu.AddSeparator();
    QVUIMenu& sizes = menu.AddSubmenu("Adjust Window Size");
    // Offers whole multiples of 336 by 240, so n = 2 reads "2x (672x480)". The size is captured by
    // value for the click.
    for (int n = 1; n <= 4; ++n) {
        const int width = 336 * n;
        const int height = 240 * n;
        sizes.AddItem(QVUIMenuFormatTitle("%dx (%dx%d)", n, width, height), nullptr, false, true,
                      [width, height] { SetWindowSize(width, height); });
    }
    menu.AddItem("Reset Window Layout", nullptr, false, true, [] {
        // Goes back to the 2x size and then centres the window. Sizing tests for a null window
        // itself; the call to centre it needs the test here.
        SetWindowSize(672, 480);
        if (g_pWindow)
            SDL_SetWindowPosition(g_pWindow, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    });
}

void BuildHelpMenu(QVUIMenu& menu) {
    using namespace uimenubuilders;
    menu.AddItem("Contents", nullptr, false, true, Open(&QVUIState::showHelpContents));
    menu.AddItem("About", nullptr, false, true, Open(&QVUIState::showAbout));
    menu.AddItem("Change Log", nullptr, false, true, Open(&QVUIState::showChangeLog));
    menu.AddItem("Command-Line Help", nullptr, false, true, Open(&QVUIState::showCommandLineHelp));
    menu.AddItem("Export Debugger Help...", nullptr, false, false, [] {});
    menu.AddItem("Check For Updates", nullptr, false, false, [] {});
    // The fallback is a callable that does nothing, so the item has no effect while "Help.Online"
    // is not registered.
    AddCommandItem(menu, "Quelvan Home...", "Help.Online", true, [] {});
}

/*
 * Activates the input maps that suit port 1 of the current machine and records them in g_managed,
 * so that switching off touches only recorded maps. Attach must supply the input manager first,
 * since without one no map is changed. Apply and SetEnabled both go through ApplyOrUnapply, which
 * walks the manager's maps and returns how many it changed. The setting is read from the registry
 * on first use and cached from then on.
 */
#include <frontend/input/adaptiveinput.h>

#include <frontend/input/inputmanager.h>
#include <frontend/input/inputmap.h>

#include <base/registry.h>

#include <cwctype>
#include <unordered_set>

namespace QVAdaptiveInput {
namespace {

bool g_enabled = true;
bool g_enabledLoaded = false;
// Raw pointers without a reference of their own: they serve as keys to compare and are not
// dereferenced.
std::unordered_set<QVInputMap*> g_managed;
QVInputManager* g_pInputManager = nullptr;
kqfunction<bool()> g_is5200;

bool AdaptiveNameContains(const wchar_t* name, const wchar_t* pattern) {
    for (; *name; ++name) {
        const wchar_t* n = name;
        const wchar_t* p = pattern;
        while (*p && *n && std::towlower((wint_t)*n) == std::towlower((wint_t)*p)) {
            ++n;
            ++p;
        }
        // Reaching the end of the pattern is a match. An empty name never enters the outer loop
        // and so never matches.
        if (!*p)
            return true;
    }
    return false;
}

uint32 ApplyOrUnapply(bool apply) {
    QVInputManager* im = g_pInputManager;
    if (!im || !im->GetInputMapCount())
        return 0;
    const bool is5200 = g_is5200 && g_is5200();
    const uint32 type = is5200 ? kQVInputControllerType_5200Controller : kQVInputControllerType_Joystick;
    static const wchar_t* const kComputerPatterns[] = {L"Arrow Keys", L"Numpad", L"Gamepad"};
    static const wchar_t* const k5200Patterns[] = {L"5200 Controller"};
    uint32 count = 0;
    for (uint32 i = 0; i < im->GetInputMapCount(); ++i) {
        QVInputMap* map = nullptr;
        if (!im->GetInputMapByIndex(i, &map))
            continue;
        bool named = false;
        const wchar_t* name = map->GetName();
        if (name && *name) {
            if (is5200)
                named = AdaptiveNameContains(name, k5200Patterns[0]);
            else
                for (const wchar_t* p : kComputerPatterns)
                    named = named || AdaptiveNameContains(name, p);
        }
        if (named && map->UsesPhysicalPort(0) && map->GetSpecificInputUnit() == -1 && map->HasControllerType(type)) {
            if (apply) {
                // insert reports false for a map already recorded, so a second Apply neither
                // activates nor counts it again.
                if (g_managed.insert(map).second) {
                    im->ActivateInputMap(map, true);
                    ++count;
                }
            } else if (g_managed.erase(map)) {
                im->ActivateInputMap(map, false);
                ++count;
            }
        }
        // Gives back the reference from GetInputMapByIndex; the set keeps none.
        map->Release();
    }
    return count;
}

bool ReadSwitch() {
    KQRegistryAppKey key("Input", false, false);
    return key.getBool("Adaptive", true);
}

}  // namespace

void Attach(QVInputManager* inputManager, kqfunction<bool()> is5200) {
    g_pInputManager = inputManager;
    g_is5200 = std::move(is5200);
    g_managed.clear();
}

bool IsEnabled() {
    if (!g_enabledLoaded)
        Load();
    return g_enabled;
}

void Load() {
    g_enabled = ReadSwitch();
    g_enabledLoaded = true;
}

void SetEnabled(bool on) {
    {
        KQRegistryAppKey key("Input", true, false);
        key.setBool("Adaptive", on);
    }
    g_enabled = on;
    // Without this the next IsEnabled could read the registry again.
    g_enabledLoaded = true;
    ApplyOrUnapply(on);
}

uint32 Apply() { return IsEnabled() ? ApplyOrUnapply(true) : 0; }

size_t GetManagedCount() { return g_managed.size(); }

}  // namespace QVAdaptiveInput

void QVAdaptiveInput_ApplyAfterHardwareSwitch() { QVAdaptiveInput::Apply(); }

// What menus and keys cost every frame: a menu's worth of shortcut texts from the cache (one
// hash lookup each; the tables are rescanned only after a change) and command lookups by name
// (one short chain of the registry's 257 buckets).
#include <frontend/commands/uiaccel.h>
#include <frontend/commands/uicommands.h>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

const char* const kMenuCommands[] = {
    "File.BootImage",      "File.OpenImage",     "System.WarmReset",      "System.ColdReset",
    "System.TogglePause",  "View.ToggleFullScreen", "Edit.PasteText",     "Edit.CopyFrame",
    "Debug.RunStop",       "Debug.StepInto",     "Debug.StepOut",         "Debug.Break",
    "Audio.ToggleChannel1", "Input.CaptureMouse", "Cheat.CheatDialog",     "Menu.WithoutShortcut",
};

void BM_ShortcutTextsPerMenu(benchmark::State& state) {
    QVUIInitDefaultAccelTables();
    QVUIInvalidateShortcutCache();
    const uint32 before = QVUIGetShortcutCacheRebuildCount();
    for (auto _ : state) {
        for (const char* command : kMenuCommands)
            benchmark::DoNotOptimize(QVUIGetShortcutStringForCommand(command));
    }
    state.counters["rescans"] = QVUIGetShortcutCacheRebuildCount() - before;  // 1: the first query
    state.SetItemsProcessed(state.iterations() * (int64_t)std::size(kMenuCommands));
}
BENCHMARK(BM_ShortcutTextsPerMenu);

void RunNothing() {}

void BM_CommandLookup(benchmark::State& state) {
    // About as many commands as the program registers.
    static std::vector<std::string> names;
    static std::vector<QVUICommand> commands;
    static QVUICommandManager manager;
    if (names.empty()) {
        for (int i = 0; i < 183; ++i)
            names.push_back("Group" + std::to_string(i % 12) + ".Action" + std::to_string(i));
        for (const std::string& name : names)
            commands.push_back(QVUICommand{name.c_str(), RunNothing, false, nullptr, nullptr, nullptr});
        manager.RegisterCommands(commands.data(), commands.size());
    }
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(manager.GetCommand(names[i].c_str()));
        i = (i + 37) % names.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CommandLookup);

}  // namespace

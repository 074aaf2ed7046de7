// The debugger's modules over a whole machine: the reserved ids and the built-in symbol sets,
// symbol files loaded now, deferred and reloaded, the custom symbols and their file, the
// breakpoints that directives become, and the module listing.
#include <debugger/breakpointmanager.h>
#include <debugger/debuggercore.h>

#include <base/exception.h>
#include <base/path.h>
#include <base/text.h>
#include <cpu/cpu.h>
#include <cpu/cpuconsole.h>
#include <debugger/symbols.h>
#include <machine/headlessmachine.h>
#include <machine/simservices.h>
#include <machine/simulator.h>
#include <media/blobimage.h>

#include "../debuggertestsupport.h"
#include "modulestest.h"

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace modules_test {

using QVModulesTest = modulestest::MachineDebugger;
using modulestest::Wide;

// Keeps the debugger's own order of modules, which the tests compare, since it decides which
// module answers a name first.
std::vector<uint32> Ids(QVDebugger& d) {
    kqfastvector<uint32> ids;
    d.GetModuleIds(ids);
    return std::vector<uint32>(ids.begin(), ids.end());
}

TEST_F(QVModulesTest, BuiltInSetsTakeTheirReservedIdsWithTheHardwareFirst) {
    ClearModules();
    // Hardware is loaded last on purpose. It still comes first in the list, while the other three
    // keep the order of loading, which gives 4, 2, 3, 1.
    const struct {
        const wchar_t* mpName;
        uint32 mId;
        const char* mpShortName;
    } kSets[] = {{L"kernel", 2, "kernel"}, {L"mathpack", 3, "mathpack"}, {L"kerneldb", 1, "kerneldb"},
                 {L"hardware", 4, "hardware"}};
    for (const auto& s : kSets) {
        EXPECT_EQ(Dbg().LoadSymbols(s.mpName, true, nullptr, false), s.mId);
        EXPECT_STREQ(Dbg().GetModuleShortName(s.mId), s.mpShortName);
    }
    EXPECT_EQ(Ids(Dbg()), (std::vector<uint32>{4, 2, 3, 1}));
    EXPECT_EQ(Dbg().GetModuleById(4)->mName, "Hardware (800)");
    EXPECT_EQ(Dbg().GetModuleById(1)->mName, "Kernel Database (800)");

    // Loading one again replaces it and clears the breakpoints bound to the old one.
    const kqrefptr<QVSymbolStore> store = modulestest::DirectiveStore({{QVSymbolDirectiveType::Trace, 0x56, "x"}});
    // The built-in set has no directives, so the test swaps in a store with one trace at offset
    // $56. The flag has to be cleared as well, because a module whose directives were already
    // processed is passed over.
    QVDebuggerModule* kernel = const_cast<QVDebuggerModule*>(Dbg().GetModuleById(2));
    kernel->mpStore = store.get();
    kernel->mbDirectivesProcessed = false;
    Dbg().ProcessSymbolDirectives(2);
    // Offsets in a store count from the module's base, so the breakpoint is expected at base +
    // $56.
    const uint32 traced = kernel->mBase + 0x56;
    ASSERT_EQ(PCBreakpoints(traced), 1u);
    EXPECT_EQ(Dbg().LoadSymbols(L"kernel", false, nullptr, false), 2u);
    EXPECT_EQ(PCBreakpoints(traced), 0u);
    // The replaced set keeps its id but moves to the end: 4, 2, 3, 1 has become 4, 3, 1, 2.
    // Hardware stays in front.
    EXPECT_EQ(Ids(Dbg()), (std::vector<uint32>{4, 3, 1, 2}));

    // A cold reset loads the four sets when asked to.
    ClearModules();
    Sim().ColdReset();
    EXPECT_EQ(Ids(Dbg()), (std::vector<uint32>{4, 2, 3, 1}));
    ClearModules();
    // With the setting off, the same reset must leave the list empty. The setting is put back
    // before the check.
    Dbg().SetAutoLoadSystemSymbols(false);
    Sim().ColdReset();
    Dbg().SetAutoLoadSystemSymbols(true);
    EXPECT_TRUE(Ids(Dbg()).empty());
}

TEST_F(QVModulesTest, The5200HasItsOwnHardwareAndVariableNames) {
    // The machine is built anew in the other mode, and whatever modules that brought in are
    // cleared, so that the two sets below are chosen for this mode.
    Recreate(kQVHardwareMode_5200);
    ClearModules();
    // The same names as on the 800 are used here; the hardware mode at the time of loading picks
    // the variant.
    Dbg().LoadSymbols(L"hardware", false, nullptr, false);
    Dbg().LoadSymbols(L"kerneldb", false, nullptr, false);
    EXPECT_EQ(Dbg().GetModuleById(4)->mName, "Hardware (5200)");
    EXPECT_EQ(Dbg().GetModuleById(1)->mName, "Kernel Database (5200)");
    // The 5200's GTIA sits at $C000.
    EXPECT_EQ(Dbg().ResolveSymbol("hardware!COLPF0", false, false, false), 0xC016u);
}

TEST_F(QVModulesTest, FilesLoadNowOrDeferredAndListTheirState) {
    ClearModules();
    const std::string file = WriteSymbols("prog.sym", "rwx 2000,10 START\nrwx 2010,0 LOOP\n");
    const std::wstring wide = Wide(file);

    const uint32 id = Dbg().LoadSymbols(wide.c_str(), false, nullptr, false);
    // Lower ids are kept for built-in and manual modules, so a file gets 7 or more.
    ASSERT_GE(id, 7u);
    const QVDebuggerModule* m = Dbg().GetModuleById(id);
    EXPECT_EQ(m->mName, file.c_str());
    EXPECT_EQ(m->mPath, KQGetFullPath(wide.c_str()));
    EXPECT_EQ(Dbg().ResolveSymbol("loop", false, false, true), 0x2010u);

    // Deferred: a missing file throws, an existing one waits.
    Dbg().SetSymbolLoadMode(true, QVDebuggerSymbolLoadMode::Deferred);
    // The path is checked at once even though the contents are not read yet, so a wrong name is
    // reported to the caller and not at some later load.
    EXPECT_THROW(Dbg().LoadSymbols(Wide(Dir() / "missing.sym").c_str(), false, nullptr, false), KQException);
    // The module gets its id and its place in the list straight away, but its names do not resolve
    // until the file is read.
    const uint32 later = Dbg().LoadSymbols(Wide(WriteSymbols("b.sym", "r 3000,1 LATER\n")).c_str(), false, nullptr,
                                           false);
    EXPECT_TRUE(Dbg().GetModuleById(later)->mbDeferred);
    EXPECT_EQ(Dbg().ResolveSymbol("later", false, false, false), 0xFFFFFFFFu);
    // The last argument overrides the deferred mode, so this file is read during the call.
    const uint32 now = Dbg().LoadSymbols(Wide(WriteSymbols("c.sym", "r 3100,1 NOW\n")).c_str(), false, nullptr,
                                         true);
    EXPECT_EQ(Dbg().ResolveSymbol("now", false, false, false), 0x3100u);
    Dbg().SetSymbolLoadMode(true, QVDebuggerSymbolLoadMode::Enabled);

    // Throws away what earlier calls printed, so that the comparison sees the listing alone.
    TakeOut();
    Dbg().ListModules();
    // The column between the state and the name is blank because modules made from files have no
    // short name. The deferred module shows no range.
    char expected[512];
    snprintf(expected, sizeof expected,
             "%3u) ~0 | 0000-FFFF      (symbols loaded)                       %s\n"
             "%3u) ~0 | (symbol load deferred)                                %s\n"
             "%3u) ~0 | 0000-FFFF      (symbols loaded)                       %s\n",
             id, file.c_str(), later, (Dir() / "b.sym").c_str(), now, (Dir() / "c.sym").c_str());
    EXPECT_EQ(TakeOut(), expected);

    // Loading by id fills the existing module in place, so the caller's id stays valid.
    Dbg().LoadDeferredSymbols(later);
    EXPECT_FALSE(Dbg().GetModuleById(later)->mbDeferred);
    EXPECT_EQ(Dbg().ResolveSymbol("later", false, false, false), 0x3000u);
}

TEST_F(QVModulesTest, LoadingAllDeferredAndReloadingReportEachFile) {
    ClearModules();
    Dbg().SetSymbolLoadMode(true, QVDebuggerSymbolLoadMode::Deferred);
    // Both files are good when they are registered. The second is spoiled only afterwards, so its
    // error comes up in the later load and not in LoadSymbols.
    const std::string good = WriteSymbols("good.sym", "r 4000,1 GOOD\n");
    const std::string bad = WriteSymbols("bad.sym", "r 4100,1 BAD\n");
    const uint32 goodId = Dbg().LoadSymbols(Wide(good).c_str(), false, nullptr, false);
    Dbg().LoadSymbols(Wide(bad).c_str(), false, nullptr, false);
    Dbg().SetSymbolLoadMode(true, QVDebuggerSymbolLoadMode::Enabled);
    // The temporary stream is closed at the end of the statement, so the new contents are on disk
    // before the load reads them.
    std::ofstream(bad) << "Quelvan symbol file\n[symbols]\nq nonsense\n";

    TakeOut();
    // A file that fails is reported and does not stop the others; both lines have to appear in the
    // same output.
    Dbg().LoadAllDeferredSymbols();
    const std::string out = TakeOut();
    EXPECT_NE(out.find("Loaded: " + good + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Failed: " + bad + " ("), std::string::npos) << out;
    EXPECT_EQ(Dbg().ResolveSymbol("good", false, false, false), 0x4000u);

    // Moving the symbol by two bytes shows that the reload reads the file again: a kept copy would
    // still answer $4000.
    WriteSymbols("good.sym", "r 4002,1 GOOD\n");
    // The spoiled file is tried again too and reported with its reason, without keeping the good
    // one from its new contents.
    Dbg().ReloadModules();
    const std::string reload = TakeOut();
    EXPECT_NE(reload.find("Reloaded symbols: " + good + "\n"), std::string::npos) << reload;
    EXPECT_NE(reload.find("Unable to reload symbols from " + bad + ": "), std::string::npos) << reload;
    EXPECT_EQ(Dbg().ResolveSymbol("good", false, false, false), 0x4002u);
    EXPECT_EQ(Dbg().GetModuleById(goodId)->mSize, 0x10000u);
}

TEST_F(QVModulesTest, ReloadingAStillDeferredModuleGivesItTheStoresRange) {
    ClearModules();
    Dbg().SetSymbolLoadMode(true, QVDebuggerSymbolLoadMode::Deferred);
    const uint32 id =
        Dbg().LoadSymbols(Wide(WriteSymbols("d.sym", "r 5000,1 DEFERRED\n")).c_str(), false, nullptr, false);
    Dbg().SetSymbolLoadMode(true, QVDebuggerSymbolLoadMode::Enabled);
    // No load of the deferred file happens before this call, so the reload is what reads it for
    // the first time. It must clear the deferred state and set the size, otherwise the module
    // would hold symbols but cover no addresses and the last lookup would find nothing.
    Dbg().ReloadModules();
    EXPECT_FALSE(Dbg().GetModuleById(id)->mbDeferred);
    EXPECT_EQ(Dbg().GetModuleById(id)->mSize, 0x10000u);
    EXPECT_EQ(Dbg().GetAddressText(0x5000, true, true), "$5000 (DEFERRED)");
}

TEST_F(QVModulesTest, CustomSymbolsMarkTheirModuleUntilSaved) {
    ClearModules();
    const std::string saved = Dir() / "manual.sym";
    Dbg().SaveCustomSymbols(Wide(saved).c_str());
    EXPECT_TRUE(QVTestReadFile(saved).empty());  // no module 5, no file

    // Module id 0 means the manual module, which has id 5 and is created by the first symbol added
    // to it.
    Dbg().AddCustomSymbol(0x0600, 4, "mine", kQVSymbolAny, 0);
    const QVDebuggerModule* manual = Dbg().GetModuleById(5);
    ASSERT_TRUE(manual);
    EXPECT_EQ(manual->mName, "Manual");
    EXPECT_EQ(manual->mShortName, "manual");
    kqfastvector<QVDebuggerStorageId> dirty;
    Dbg().GetDirtyStorage(dirty);
    ASSERT_EQ(dirty.size(), 1u);
    EXPECT_EQ((uint32)dirty[0], 0x100u);
    TakeOut();
    Dbg().ListModules();
    // The asterisk after the name marks changes that are not saved. The range ends at FFFFFF,
    // while a module made from a file ends at FFFF.
    EXPECT_EQ(TakeOut(), "  5) ~0 | 0000-FFFFFF    (symbols loaded)  manual               Manual*\n");

    // Saving clears the mark, so the module no longer counts as dirty storage.
    Dbg().SaveCustomSymbols(Wide(saved).c_str());
    dirty.clear();
    Dbg().GetDirtyStorage(dirty);
    EXPECT_TRUE(dirty.empty());
    EXPECT_FALSE(QVTestReadFile(saved).empty());

    // Loaded back, module 5 has no short name: only the plain name finds the symbol.
    Dbg().LoadCustomSymbols(Wide(saved).c_str());
    EXPECT_EQ(TakeOut(), "1 symbol(s) loaded.\n");
    EXPECT_EQ(Dbg().ResolveSymbol("mine", false, false, false), 0x600u);
    EXPECT_EQ(Dbg().ResolveSymbol("manual!mine", false, false, false), 0xFFFFFFFFu);
    // Id 0 still reaches a module after the loading, and the new symbol resolves beside the loaded
    // one.
    Dbg().AddCustomSymbol(0x0700, 1, "more", kQVSymbolRead, 0);
    EXPECT_EQ(Dbg().ResolveSymbol("more", false, false, false), 0x700u);
    // The symbol to remove is named by its address, not by its name.
    Dbg().RemoveCustomSymbol(0x0700);
    EXPECT_EQ(Dbg().ResolveSymbol("more", false, false, false), 0xFFFFFFFFu);
}

TEST_F(QVModulesTest, CustomModulesAreFoundByShortNameAndOnlyThemTakeSymbols) {
    ClearModules();
    const uint32 sdx = Dbg().AddCustomModule(0, "SpartaDOS X", "sdx");
    // Short names are compared without regard to case, so this asks for the module that already
    // exists and returns its id instead of making a second one.
    EXPECT_EQ(Dbg().AddCustomModule(0, "Other", "SDX"), sdx);
    EXPECT_EQ(Dbg().GetCustomModuleIdByShortName("sDx"), sdx);
    // A name may stand for an address outside the 64K of the CPU even when the lookup is not
    // global.
    Dbg().AddCustomSymbol(0x40001234, 1, "COMTAB", kQVSymbolAny, sdx);
    EXPECT_EQ(Dbg().ResolveSymbol("sdx!comtab", false, false, false), 0x40001234u);

    // A file's module takes none, and neither does an id that names nothing.
    const uint32 file = Dbg().LoadSymbols(Wide(WriteSymbols("f.sym", "r 2000,1 FILESYM\n")).c_str(), false, nullptr,
                                          false);
    // Refused symbols give no error, so the count before and after is what shows that nothing was
    // added.
    const uint32 before = Dbg().GetModuleById(file)->mpStore->GetSymbolCount();
    Dbg().AddCustomSymbol(0x2100, 1, "INJECTED", kQVSymbolAny, file);
    Dbg().AddCustomSymbol(0x2200, 1, "NOWHERE", kQVSymbolAny, 9999);
    EXPECT_EQ(Dbg().GetModuleById(file)->mpStore->GetSymbolCount(), before);
    EXPECT_FALSE(Dbg().GetModuleById(file)->mbDirty);
    EXPECT_EQ(Dbg().ResolveSymbol("injected", false, false, false), 0xFFFFFFFFu);
    // The unknown id must not fall back to the manual module either; if it did, module 5 would
    // exist now.
    EXPECT_FALSE(Dbg().GetModuleById(5));

    // The debug link's symbols go to the DOS's module, above $C000 in the RAM space.
    Dbg().OnSDXSymbolAdd(0xC123, "HIGH");
    EXPECT_EQ(Dbg().ResolveSymbol("sdx!high", false, false, false), 0x4000C123u);
}

TEST_F(QVModulesTest, DirectivesBecomeBreakpointsThatTraceOrStop) {
    ClearModules();
    Dbg().SetEnabled(true);
    // One directive for each outcome: a trace, an assert that depends on a register, an assert
    // that is constant, and one that cannot be parsed.
    const kqrefptr<QVSymbolStore> store = modulestest::DirectiveStore({
        {QVSymbolDirectiveType::Trace, 0x2000, "\"at %d\" @a"},
        {QVSymbolDirectiveType::Assert, 0x2002, "@x < 5"},
        {QVSymbolDirectiveType::Assert, 0x2004, "1"},
        {QVSymbolDirectiveType::Assert, 0x2006, "(("},
    });
    const uint16 file = store->AddFileName(L"src\\prog.s");
    // Ties $2002 to a source line, so that the message of that assert can name its place. The
    // message shows only the last part of the path: prog.s:33.
    store->AddSourceLine(file, 33, 0x2002, 1);
    const uint32 id = Dbg().AddModule(0, 0, 0x10000, store.get(), "prog", L"prog.sym");

    TakeOut();
    Dbg().ProcessSymbolDirectives(id);
    // The constant assert gets a warning but still becomes a breakpoint; the one that cannot be
    // parsed is reported and makes none. That leaves three breakpoints from four directives.
    EXPECT_EQ(TakeOut(),
              "Warning: ##ASSERT expression is a constant: 1\n"
              "Invalid assert directive expression: ((\n");
    EXPECT_EQ(PCBreakpoints(0x2000), 1u);
    EXPECT_EQ(PCBreakpoints(0x2002), 1u);
    EXPECT_EQ(PCBreakpoints(0x2004), 1u);
    EXPECT_EQ(PCBreakpoints(0x2006), 0u);
    Dbg().ProcessSymbolDirectives(id);  // once per load
    EXPECT_EQ(PCBreakpoints(0x2000), 1u);

    // They are user breakpoints of the group "directives", bound to the module.
    const auto group = [this](const char* name) {
        // A null name asks for the breakpoints outside any group.
        kqfastvector<uint32> slots;
        Dbg().GetBreakpointList(slots, name);
        return std::vector<uint32>(slots.begin(), slots.end());
    };
    const std::vector<uint32> slots = group("directives");
    ASSERT_EQ(slots.size(), 3u);
    EXPECT_TRUE(group(nullptr).empty());
    // Members of a group are numbered from 0 in the order of the directives, so the third is
    // "directives.2".
    EXPECT_EQ(Dbg().GetBreakpointName(slots[2]), "directives.2");
    // Only the trace continues by itself, and only the asserts have a condition: a trace fires on
    // each pass, an assert when its expression fails.
    const bool continues[] = {true, false, false};
    for (size_t i = 0; i < slots.size(); ++i) {
        QVDebuggerBreakpointInfo info;
        ASSERT_TRUE(Dbg().GetBreakpointInfo(slots[i], info));
        // The directives were placed two bytes apart, so slot i belongs to $2000 + 2 * i.
        EXPECT_EQ(info.mAddress, 0x2000u + 2 * i);
        EXPECT_TRUE(info.mbBreakOnPC);
        EXPECT_EQ(info.mbContinueExecution, continues[i]) << i;
        EXPECT_EQ(info.mpCondition != nullptr, i != 0) << i;
        EXPECT_EQ(Dbg().GetUserBreakpoints()[slots[i]].mModuleId, id);
    }

    // The trace queues its line and lets the machine go on; the assert stops only when false.
    EXPECT_EQ(Hit(0x2000), QVBreakpointManager::kStopSilent);
    EXPECT_NE(Dbg().GetRunState(), 0);
    EXPECT_EQ(Queued(), (std::vector<std::string>{"`.printf \\\"at %d\" @a "}));

    // The expression is @x < 5: with 3 it holds and nothing is queued, with 5 it fails and the
    // machine stops.
    Sim().GetCPU().SetX(3);
    EXPECT_EQ(Hit(0x2002), QVBreakpointManager::kStopNone);
    EXPECT_TRUE(Queued().empty());
    Sim().GetCPU().SetX(5);
    EXPECT_EQ(Hit(0x2002), QVBreakpointManager::kStopSilent);
    EXPECT_EQ(Dbg().GetRunState(), 0);
    EXPECT_EQ(Queued(), (std::vector<std::string>{".printf \\\"Assert failed at $2002 (prog.s:33): @x < 5\""}));
    // The constant 1 is true each time, so this breakpoint exists but does not stop.
    EXPECT_EQ(Hit(0x2004), QVBreakpointManager::kStopNone);

    // Clearing the module's directives removes its breakpoints; the module stays.
    Dbg().ClearSymbolDirectives(id);
    EXPECT_EQ(PCBreakpoints(0x2000) + PCBreakpoints(0x2002) + PCBreakpoints(0x2004), 0u);
    EXPECT_TRUE(group("directives").empty());
    EXPECT_TRUE(Dbg().GetModuleById(id));
    // Clearing every breakpoint takes the directives' too.
    const uint32 again = Dbg().AddModule(0, 0, 0x10000, store.get(), "again", L"");
    Dbg().ProcessSymbolDirectives(again);
    EXPECT_EQ(group("directives").size(), 3u);
    Dbg().ClearAllBreakpoints(true);
    EXPECT_TRUE(group("directives").empty());
    EXPECT_EQ(PCBreakpoints(0x2000), 0u);
    Dbg().UnloadSymbols(id);
    EXPECT_FALSE(Dbg().GetModuleById(id));
}

// A MADS listing beside a program: the loader brings it in and its directives become breakpoints,
// at once or when deferred files are loaded.
TEST_F(QVModulesTest, DirectivesOfAListingBesideAProgramBecomeBreakpoints) {
    ClearModules();
    std::ofstream(Dir() / "prog.lst") << "mads 2.1.0 build 8 (23 Dec 19)\n"
                                         "Source: src/prog.asm\n"
                                         "     1 \t; ##TRACE \"x=%d\" @x\n"
                                         "     2 2000 A9 00\tlda #0\n"
                                         "     3 \t; ##ASSERT @a = 0\n"
                                         "     4 2002 EA\tnop\n";
    // One segment at $2000 and the run address.
    const uint8 xex[] = {0xFF, 0xFF, 0x00, 0x20, 0x02, 0x20, 0xA9, 0x00, 0xEA,
                         0xE0, 0x02, 0xE1, 0x02, 0x00, 0x20};
    // No file is written under this name. The loader gets the bytes through the image and uses the
    // path to find prog.lst beside it.
    const std::wstring path = Wide(Dir() / "prog.xex");
    // Used twice, once in each symbol mode. The image is released here in both cases, whether the
    // load succeeded or not.
    const auto load = [&] {
        IQVBlobImage* image = nullptr;
        QVCreateBlobImage(kQVImageType_Program, xex, sizeof xex, &image);
        const bool ok = Sim().Load(path.c_str(), path.c_str(), image, kQVMediaWriteMode_ReadOnly, nullptr);
        image->Release();
        return ok;
    };

    ASSERT_TRUE(load());
    EXPECT_EQ(PCBreakpoints(0x2000), 1u);
    EXPECT_EQ(PCBreakpoints(0x2002), 1u);
    EXPECT_EQ(Hit(0x2000), QVBreakpointManager::kStopSilent);
    EXPECT_EQ(Queued(), (std::vector<std::string>{"`.printf \\\"x=%d\" @x "}));
    // The assert requires @a = 0, so any other value makes it stop.
    Sim().GetCPU().SetA(1);
    EXPECT_EQ(Hit(0x2002), QVBreakpointManager::kStopSilent);
    EXPECT_EQ(Queued(), (std::vector<std::string>{".printf \\\"Assert failed at $2002 (prog.asm:4): @a = 0\""}));

    // The next program's load replaces the modules and their breakpoints.
    Dbg().SetSymbolLoadMode(true, QVDebuggerSymbolLoadMode::Deferred);
    ASSERT_TRUE(load());
    // The old breakpoints have gone with their module, and the new listing is only registered so
    // far; its breakpoints appear once the deferred files are loaded.
    EXPECT_EQ(PCBreakpoints(0x2000), 0u);
    Dbg().LoadAllDeferredSymbols();
    EXPECT_EQ(PCBreakpoints(0x2000), 1u);
    EXPECT_EQ(PCBreakpoints(0x2002), 1u);

    // Loaded by hand, with or without its directives.
    Dbg().SetSymbolLoadMode(true, QVDebuggerSymbolLoadMode::Enabled);
    ClearModules();
    const std::wstring listing = Wide(Dir() / "prog.lst");
    // The second argument decides whether the directives are processed: with false the symbols
    // come in but no breakpoint is set, with true the trace at $2000 appears.
    Dbg().LoadSymbols(listing.c_str(), false, nullptr, false);
    EXPECT_EQ(PCBreakpoints(0x2000), 0u);
    Dbg().LoadSymbols(listing.c_str(), true, nullptr, false);
    EXPECT_EQ(PCBreakpoints(0x2000), 1u);
}

}  // namespace modules_test

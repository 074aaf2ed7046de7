// Debugger settings in the settings registry and their views, and the log writer's tags.
#include <base/registry.h>
#include <core/logchannel.h>
#include <cpu/cpuconsole.h>
#include <debugger/defaulttarget.h>
#include <debugger/logoutput.h>
#include <debugger/settings.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace settings_test {

// Redirects the debugger settings to an in-memory registry for the length of a test. Settings load
// and save through the process-wide provider and default app key, so SetUp swaps both and TearDown
// puts both back. The tests work from two sides: they use a setting or its views, and they open
// the same key in mStore to see what was saved or to change a value unseen by the setting. The
// logging test at the end needs no registry and stands outside the fixture.
class DebuggerSettings : public ::testing::Test {
protected:
    void SetUp() override {
        mpPrevious = KQGetRegistryProvider();
        KQSetRegistryProvider(&mStore);
        // Held as a string of its own, so the old key can still be restored after the default is
        // replaced on the next line.
        mOldAppKey = KQRegistryAppKey::getDefaultKey();
        KQRegistryAppKey::setDefaultKey("QuelvanSDL");
    }
    // The provider is a global pointer to mStore, a member of the fixture, so it must be switched
    // back before the fixture is destroyed.
    void TearDown() override {
        KQRegistryAppKey::setDefaultKey(mOldAppKey.c_str());
        KQSetRegistryProvider(mpPrevious);
    }

    // Returns an open handle that the caller must close with CloseKey. The app key is only a step
    // on the path and is closed here.
    void* SettingsKey() {
        void* app = mStore.CreateKey(mStore.GetUserKey(), KQRegistryAppKey::getDefaultKey(), true);
        void* key = mStore.CreateKey(app, "Settings", true);
        mStore.CloseKey(app);
        return key;
    }

    KQRegistryProviderMemory mStore;
    IKQRegistryProvider* mpPrevious = nullptr;
    std::string mOldAppKey;
};

TEST_F(DebuggerSettings, NamesAndDefaults) {
    struct Case {
        QVDebuggerSetting<bool>* setting;
        const char* name;
        bool value;
    } cases[] = {
        {&g_QVDbgSettingHistoryShowPC, "Debugger: Show PC in History", true},
        {&g_QVDbgSettingHistoryShowGlobalPC, "Debugger: Show global PC in History", false},
        {&g_QVDbgSettingHistoryShowRegisters, "Debugger: Show registers in History", true},
        {&g_QVDbgSettingHistoryShowSpecialRegisters, "Debugger: Show special registers in History", false},
        {&g_QVDbgSettingHistoryShowFlags, "Debugger: Show flags in History", true},
        {&g_QVDbgSettingShowCodeBytes, "Debugger: Show code bytes", true},
        {&g_QVDbgSettingShowLabels, "Debugger: Show labels", true},
        {&g_QVDbgSettingShowLabelNamespaces, "Debugger: Show label namespaces", true},
        {&g_QVDbgSettingShowProcedureBreaks, "Debugger: Show procedure breaks", true},
        {&g_QVDbgSettingShowCallPreviews, "Debugger: Show call previews", true},
        {&g_QVDbgSettingShowSourceInDisasm, "Debugger: Show source in disasm", false},
        {&g_QVDbgSettingCollapseLoops, "Debugger: Collapse loops", true},
        {&g_QVDbgSettingCollapseCalls, "Debugger: Collapse calls", true},
        {&g_QVDbgSettingCollapseInterrupts, "Debugger: Collapse interrupts", true},
        {&g_QVDbgSetting816PredictD, "Debugger: 816 predict D", true},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(c.setting->GetName(), c.name);
        EXPECT_EQ((bool)*c.setting, c.value) << c.name;
        // Reading reloads: a value stored behind the setting's back is what it reads.
        void* key = SettingsKey();
        // Storing the opposite of the default means neither the default nor a cached value can
        // pass for a reload: with a default of true, false is stored and false must be read.
        mStore.SetBool(key, c.name, !c.value);
        EXPECT_EQ((bool)*c.setting, !c.value) << c.name;
        mStore.RemoveValue(key, c.name);
        mStore.CloseKey(key);
        *c.setting = c.value;  // the cached value back to the default for later tests
    }
    EXPECT_STREQ(g_QVDbgSetting816MXPredictionMode.GetName(), "Debugger: 816 prediction mode");
    EXPECT_EQ((QVDebugger816MXPredictionMode)g_QVDbgSetting816MXPredictionMode, QVDebugger816MXPredictionMode::kAuto);
}

// Follows one setting through four assignments, with the calls vector recording which view was
// told and in what order.
TEST_F(DebuggerSettings, AssignmentSavesAndNotifiesOnlyOnChange) {
    QVDebuggerSetting<bool> setting("Debugger: test setting", false);
    // Declared before the views, so it is destroyed after them and they can still unlink from it.
    QVDebuggerSettingView<bool> first, second, unattached;
    std::vector<int> calls;
    first.SetOnChanged([&] { calls.push_back(1); });
    second.SetOnChanged([&] { calls.push_back(2); });
    first.Attach(setting);
    setting.AddView(second);
    EXPECT_FALSE(first);

    setting = false;  // unchanged: nothing saved, nobody told
    void* key = SettingsKey();
    // Type 0 is what the store reports for a value that does not exist.
    EXPECT_EQ(mStore.GetType(key, "Debugger: test setting"), 0);
    EXPECT_TRUE(calls.empty());

    second = true;  // through a view: every view, this one too, in attachment order
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);
    bool stored = false;
    EXPECT_TRUE(mStore.GetBool(key, "Debugger: test setting", stored));
    EXPECT_TRUE(stored);

    unattached = false;  // no setting: nothing happens
    EXPECT_TRUE((bool)setting);
    {
        QVDebuggerSettingView<bool> temporary;
        temporary.Attach(setting);
        EXPECT_TRUE(temporary);
    }  // unlinked on destruction
    first.Detach();
    setting = false;
    // Only the second view adds an entry: the first was detached before this change, and the
    // temporary one is gone.
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 2}));
    EXPECT_TRUE(first);  // a detached view keeps its copy
    mStore.CloseKey(key);
}

TEST_F(DebuggerSettings, PredictionModeByName) {
    // The default is deliberately not auto, so a missing value (default) and an unknown name
    // (auto) give different results.
    QVDebuggerSetting<QVDebugger816MXPredictionMode> setting("Debugger: test mode", QVDebugger816MXPredictionMode::kM8X16);
    EXPECT_EQ((QVDebugger816MXPredictionMode)setting, QVDebugger816MXPredictionMode::kM8X16);  // missing: default
    setting = QVDebugger816MXPredictionMode::kM16X8;
    void* key = SettingsKey();
    KQStringA text;
    EXPECT_TRUE(mStore.GetString(key, "Debugger: test mode", text));
    EXPECT_STREQ(text.c_str(), "m16x8");
    // Listed in the order of the enum's numeric values, since the loop compares each index with
    // the mode read back: "m16x8" at index 4 must read as 4.
    const char* names[] = {"auto", "current_context", "m8x8", "m8x16", "m16x8", "m16x16", "emulation"};
    for (uint32 v = 0; v < 7; ++v) {
        mStore.SetString(key, "Debugger: test mode", names[v]);
        EXPECT_EQ((uint32)(QVDebugger816MXPredictionMode)setting, v) << names[v];
    }
    // Names match regardless of case.
    mStore.SetString(key, "Debugger: test mode", "EMULATION");
    EXPECT_EQ((QVDebugger816MXPredictionMode)setting, QVDebugger816MXPredictionMode::kEmulation);
    mStore.SetString(key, "Debugger: test mode", "m32x32");  // no such name: auto
    EXPECT_EQ((QVDebugger816MXPredictionMode)setting, QVDebugger816MXPredictionMode::kAuto);
    mStore.CloseKey(key);
}

TEST(DebuggerLogging, TagsNameAndSecondaryWriter) {
    std::string console, secondary;
    QVLogChannel* seenChannel = nullptr;
    QVConsoleSetOutput([&](const char* text) { console += text; });
    // The writing channel is sampled inside the callback because it is set only while a line is
    // being written; afterwards it reads as null.
    QVInitDebuggerLogging([&](const char* line) {
        secondary += line;
        seenChannel = QVDebuggerGetLogWritingChannel();
    });
    // The second argument selects the tags before the channel name: 0 gives the name alone, 0x02
    // adds the tape position, and 0x0F gives all four columns followed by a bar.
    QVLogChannel plain(true, 0, "DISK", "");
    QVLogChannel tape(true, 0x02, "TAPE", "");
    QVLogChannel all(true, 0x0F, "ALL", "");
    plain <<= "sector 1\n";
    EXPECT_EQ(console, "DISK: sector 1\n");
    EXPECT_EQ(secondary, console);
    EXPECT_EQ(seenChannel, &plain);
    EXPECT_EQ(QVDebuggerGetLogWritingChannel(), nullptr);

    console.clear();
    tape("block %d\n", 7);  // no tape (no machine at all): the dashes
    EXPECT_EQ(console, "(---:--.---) TAPE: block 7\n");

    console.clear();
    all <<= "x\n";
    // Without a machine the position is zero: beam, no tape, seconds, cycle.
    EXPECT_EQ(console, "(  0:  0,  0) (---:--.---) ( 0.000000) 00000000 | ALL: x\n");
    // The callbacks installed above capture this test's locals by reference, so both outputs are
    // disconnected before those go out of scope.
    QVLogSetWriteCallbacks(nullptr, nullptr);
    QVConsoleSetOutput({});
}

}  // namespace settings_test

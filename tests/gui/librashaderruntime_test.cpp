/*
 * Checks the librashader runtime against a stub library, first through LibrashaderRuntime directly
 * and then through the graphics backend of a fixture. Small preset files and QV_STUB_ environment
 * variables steer the stub into success or failure. The tests judge the outcome by captured
 * stderr, by the drawn pixels and by counters that the stub exports. Those counters live in the
 * loaded library, so they can be read only while it is loaded.
 */
#include "glbackendfixture.h"
#include "guitestsupport.h"

#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <dlfcn.h>
#include <stdlib.h>

#include <cstdio>
#include <fstream>

namespace librashaderruntime_test {

using guitest::Image;

std::string StubFolder() {
    return QVTestBuildPath("tests/gui/stub");
}

std::string WritePreset(const char* name, const char* firstLine) {
    const std::string path = guitest::TempPath(name);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before its path is handed out.
    std::ofstream(path) << firstLine << "\n";
    return path;
}

int StubCounter(const char* name) {
    // RTLD_NOLOAD yields a handle only if the library is already in the process, so the counter
    // read belongs to the loaded instance and the lookup never loads a fresh copy with zeroed
    // counters.
    void* lib = dlopen((StubFolder() + "/librashader.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!lib)
        return -1;
    const int* counter = (const int*)dlsym(lib, name);
    const int value = counter ? *counter : -1;
    // Balances the reference that dlopen added; the value is copied out beforehand, because the
    // pointer may dangle if this was the last reference.
    dlclose(lib);
    return value;
}

TEST(LibrashaderRuntime, WithoutTheLibraryEveryOperationFailsQuietly) {
    LibrashaderRuntime runtime;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(runtime.Init("/nonexistent"));
    const std::string log = testing::internal::GetCapturedStderr();
    // One line, with the loader's reason.
    EXPECT_EQ(log.rfind("[librashader] Failed to load librashader.so (", 0), 0u) << log;
    EXPECT_NE(log.find("cannot open shared object file"), std::string::npos) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_FALSE(runtime.IsAvailable());
    EXPECT_FALSE(runtime.LoadPreset("/nonexistent.slangp"));
    EXPECT_FALSE(runtime.SetParameter("invert", 0));
    EXPECT_TRUE(runtime.GetParameters().empty());
    // Neither this call nor Apply returns anything, so the check is that both come back and leave
    // no preset set.
    runtime.ClearPreset();
    runtime.Apply(1, 2, 4, 4, 4, 4, 0);
    EXPECT_FALSE(runtime.HasPreset());
}

TEST(LibrashaderRuntime, TheABIVersionMustBeTwo) {
    setenv("QV_STUB_ABI", "1", 1);
    LibrashaderRuntime runtime;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(runtime.Init(StubFolder().c_str()));
    const std::string log = testing::internal::GetCapturedStderr();
    // Unset before the next Init, so that its failure can only come from the remembered first
    // result and not from the variable.
    unsetenv("QV_STUB_ABI");
    EXPECT_NE(log.find("Failed to load librashader.so"), std::string::npos) << log;
    // Init runs once; after Shutdown it runs again and finds the right version.
    EXPECT_FALSE(runtime.Init(StubFolder().c_str()));
    runtime.Shutdown();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(runtime.Init(StubFolder().c_str()));
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "[librashader] Loaded successfully \xE2\x80\x94 shader presets available\n"),
              std::string::npos);
}

class PresetTest : public guitest::GLBackendFixture {
protected:
    // Must name the folder StubCounter builds its path from; with another path its lookup could
    // miss the library and give -1.
    std::string LibraryFolder() const override { return StubFolder(); }
};

TEST_F(PresetTest, PresetsLoadReplaceAndFailWithTheirMessages) {
    ASSERT_TRUE(mBackend->SupportsExternalShaders());
    const std::string good = WritePreset("good.slangp", "preset");
    const std::string bad = WritePreset("bad.slangp", "garbage");

    testing::internal::CaptureStderr();
    ASSERT_TRUE(mBackend->LoadShaderPreset(good.c_str()));
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[librashader] Loaded preset: " + good + " (1 parameters)\n"), std::string::npos) << log;
    EXPECT_TRUE(mBackend->HasShaderPreset());
    EXPECT_EQ(mBackend->GetShaderPresetPath(), good);
    EXPECT_EQ(StubCounter("qv_stub_live_chains"), 1);

    // Parameters with live values; a null name fails without reaching the library.
    std::vector<LibrashaderParam> params = mBackend->GetShaderParameters();
    // Fatal on a mismatch, since the lines below index element 0.
    ASSERT_EQ(params.size(), 1u);
    EXPECT_EQ(params[0].name, "invert");
    EXPECT_EQ(params[0].description, "Invert the picture");
    EXPECT_EQ(params[0].value, 1.0f);
    EXPECT_EQ(params[0].maximum, 1.0f);
    EXPECT_TRUE(mBackend->SetShaderParameter("invert", 0.25f));
    // Fetches a new list, as params was filled before the change. 0.25 is exact in binary, so
    // plain equality holds.
    EXPECT_EQ(mBackend->GetShaderParameters()[0].value, 0.25f);
    EXPECT_FALSE(mBackend->SetShaderParameter(nullptr, 1.0f));
    EXPECT_FALSE(mBackend->SetShaderParameter("nosuch", 1.0f));

    // Loading again drops the active chain first, also when the new preset then fails.
    ASSERT_TRUE(mBackend->LoadShaderPreset(good.c_str()));
    // No clear came between the two loads, so a leaked first chain would show as 2 here.
    EXPECT_EQ(StubCounter("qv_stub_live_chains"), 1);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(mBackend->LoadShaderPreset(bad.c_str()));
    log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[librashader] ERROR: Failed to load preset: " + bad + "\n"), std::string::npos) << log;
    EXPECT_FALSE(mBackend->HasShaderPreset());
    EXPECT_EQ(mBackend->GetShaderPresetPath(), "");
    EXPECT_TRUE(mBackend->GetShaderParameters().empty());
    EXPECT_EQ(StubCounter("qv_stub_live_chains"), 0);
    EXPECT_EQ(StubCounter("qv_stub_live_errors"), 0);

    ASSERT_TRUE(mBackend->LoadShaderPreset(good.c_str()));
    mBackend->ClearShaderPreset();
    EXPECT_FALSE(mBackend->HasShaderPreset());
    EXPECT_EQ(StubCounter("qv_stub_live_chains"), 0);
    remove(good.c_str());
    remove(bad.c_str());
}

TEST_F(PresetTest, TheChainRunsOnTheFrameAndThePictureStaysUpright) {
    const std::string good = WritePreset("run.slangp", "preset");
    ASSERT_TRUE(mBackend->LoadShaderPreset(good.c_str()));
    const Image card = guitest::LoadCard(336, 240);
    mBackend->SetFilterMode(0);
    Upload(card);
    // A baseline, as earlier draws may have counted already. An unavailable counter fails the
    // check too: -1 before and after is not -1 + 1.
    const int frames = StubCounter("qv_stub_frames");
    const Image shown = Draw(card, 40, 30, 672, 480);
    EXPECT_EQ(StubCounter("qv_stub_frames"), frames + 1);
    // 672x480 is exactly twice the 336x240 card, so each source pixel covers a 2x2 block and a
    // tolerance of 0 is possible.
    Image inverted = guitest::ScaleNearest(card, 2);
    // Flips the low three bytes and keeps the top one: 0xFF102030 becomes 0xFFEFDFCF.
    for (uint32& p : inverted.px)
        p ^= 0xFFFFFF;
    std::string where;
    EXPECT_EQ(guitest::MaxChannelDifference(shown, inverted, &where), 0) << where;

    // Parameter 0 turns the inversion off: the plain card, upright.
    ASSERT_TRUE(mBackend->SetShaderParameter("invert", 0.0f));
    EXPECT_EQ(guitest::MaxChannelDifference(Draw(card, 40, 30, 672, 480), guitest::ScaleNearest(card, 2), &where), 0)
        << where;

    // A failing frame call reports the library's message and frees it.
    setenv("QV_STUB_FRAME_ERROR", "1", 1);
    testing::internal::CaptureStderr();
    Draw(card, 40, 30, 672, 480);
    const std::string log = testing::internal::GetCapturedStderr();
    // The environment is shared by the whole process, so a variable left set would reach later
    // tests.
    unsetenv("QV_STUB_FRAME_ERROR");
    EXPECT_NE(log.find("[librashader] ERROR: frame error: frame failed on purpose\n"), std::string::npos) << log;
    EXPECT_EQ(StubCounter("qv_stub_live_errors"), 0);
    remove(good.c_str());
}

}  // namespace librashaderruntime_test

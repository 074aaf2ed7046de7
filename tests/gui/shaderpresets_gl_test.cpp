#include "glbackendfixture.h"
#include "guitestsupport.h"

#include <frontend/ui/uishaderpresets.h>

#include <base/registry.h>
#include <base/text.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace shaderpresets_gl_test {

using guitest::Image;

// The preset bookkeeping over the OpenGL back end and the stand-in preset library: activating a
// preset re-applies the parameter saved for it, and the picture shows it.
class ShaderPresetsGL : public guitest::GLBackendFixture {
protected:
    std::string LibraryFolder() const override { return QVTestBuildPath("tests/gui/stub"); }

    void SetUp() override {
        guitest::GLBackendFixture::SetUp();
        QVShaderPresets::ResetForTests();
        KQRegistryAppKey("Shader Presets", true, false).removeKeyRecursive("Params");
    }
    void TearDown() override {
        QVShaderPresets::ResetForTests();
        KQRegistryAppKey presets("Shader Presets", true, false);
        presets.removeKeyRecursive("Params");
        for (const char* name : {"LastPreset", "Recent0", "Recent1", "Recent2", "Recent3", "Recent4"})
            presets.removeValue(name);
        guitest::GLBackendFixture::TearDown();
    }
};

TEST_F(ShaderPresetsGL, TheSavedParameterComesBackWithItsPreset) {
    ASSERT_TRUE(mBackend->SupportsExternalShaders());
    const std::string path = guitest::TempPath("plain-card.slangp");
    std::ofstream(path) << "preset\n";
    const std::string key = "Shader Presets\\Params\\" + QVShaderPresets::PresetKeyName(path);
    KQRegistryAppKey(key.c_str(), true, false).setString("invert", "0");

    // Start-up activates the last preset with its saved "invert" = 0: the card as it is.
    KQRegistryAppKey("Shader Presets", true, false).setString("LastPreset", KQTextU8ToW(path.c_str(), -1).c_str());
    QVUIShaderPresetsAutoLoad(mBackend.get());
    ASSERT_TRUE(mBackend->HasShaderPreset());
    ASSERT_EQ(mBackend->GetShaderParameters().size(), 1u);
    EXPECT_EQ(mBackend->GetShaderParameters()[0].value, 0.0f);
    const Image card = guitest::LoadCard(336, 240);
    mBackend->SetFilterMode(0);
    Upload(card);
    std::string where;
    EXPECT_EQ(guitest::MaxChannelDifference(Draw(card, 40, 30, 672, 480), guitest::ScaleNearest(card, 2), &where), 0)
        << where;

    // Without a saved value the preset's own default (invert) holds.
    QVUIShaderPresetsClear(mBackend.get());
    EXPECT_FALSE(mBackend->HasShaderPreset());
    KQRegistryAppKey("Shader Presets", true, false).removeKeyRecursive("Params");
    QVShaderPresets::LoadShaderPreset(mBackend.get(), path);
    EXPECT_EQ(mBackend->GetShaderParameters()[0].value, 1.0f);
    Image inverted = guitest::ScaleNearest(card, 2);
    for (uint32& p : inverted.px)
        p ^= 0xFFFFFF;
    EXPECT_EQ(guitest::MaxChannelDifference(Draw(card, 40, 30, 672, 480), inverted, &where), 0) << where;
    remove(path.c_str());
}

}  // namespace shaderpresets_gl_test

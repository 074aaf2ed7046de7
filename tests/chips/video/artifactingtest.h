// Engines set up as GTIA sets them up, and a scope for the processor-extension flags, shared by
// the artifacting tests.
#pragma once

#include <base/cpufeatures.h>
#include <chips/video/artifacting.h>
#include <chips/video/palettegen.h>

#include <memory>

namespace videotest {

inline QVColorParams Preset(const char* tag) {
    return QVGetColorPresetByIndex(QVGetColorPresetIndexByTag(tag));
}

// An engine with the generator's matrix and tint for the parameters.
inline std::unique_ptr<QVArtifactingEngine> MakeEngine(const QVColorParams& p,
                                                       QVMonitorMode mode = QVMonitorMode::kColor,
                                                       int palPhase = 0) {
    auto e = std::make_unique<QVArtifactingEngine>();
    QVColorPaletteGenerator g;
    g.Generate(p, mode);
    e->SetColorParams(p, g.mbHasColorMatchingMatrix ? &g.mColorMatchingMatrix : nullptr,
                      g.mbHasMonoTint ? &g.mMonoTint : nullptr, mode, palPhase);
    return e;
}

// Restores the processor-extension flags a test changes.
class ExtensionScope {
public:
    explicit ExtensionScope(long extensions) : mSaved(g_lCPUExtensionsEnabled) { CPUEnableExtensions(extensions); }
    ~ExtensionScope() { CPUEnableExtensions(mSaved); }
    ExtensionScope(const ExtensionScope&) = delete;
    ExtensionScope& operator=(const ExtensionScope&) = delete;

private:
    long mSaved;
};

}  // namespace videotest

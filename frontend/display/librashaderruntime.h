// Runs a user-chosen shader preset on the finished frame through the shader preset library's
// OpenGL filter chain. The library is optional and opened at run time; without it every
// operation fails quietly and the built-in screen effects stay available.
#pragma once

#include <frontend/display/displaybackend.h>

#include <memory>
#include <string>
#include <vector>

struct LibrashaderFunctions;
struct _filter_chain_gl;

class LibrashaderRuntime {
public:
    LibrashaderRuntime();
    ~LibrashaderRuntime();

    LibrashaderRuntime(const LibrashaderRuntime&) = delete;
    LibrashaderRuntime& operator=(const LibrashaderRuntime&) = delete;

    // Loads the library once (the program's own folder first, then the system's search);
    // later calls return the stored result. programFolder overrides the program's folder.
    bool Init(const char* programFolder = nullptr);
    bool IsAvailable() const { return mbAvailable; }
    bool LoadPreset(const char* path);
    void ClearPreset();
    void Apply(unsigned inTex, unsigned outTex, int inW, int inH, int outW, int outH, int frameCount);
    std::vector<LibrashaderParam> GetParameters() const;
    bool SetParameter(const char* name, float value);
    void Shutdown();

    bool HasPreset() const { return mpChain != nullptr; }
    const std::string& GetPresetPath() const { return mPresetPath; }

private:
    void FreeError(void* error) const;

    bool mbAvailable = false;
    bool mbInitialized = false;
    std::string mPresetPath;
    std::vector<LibrashaderParam> mParams;
    std::unique_ptr<LibrashaderFunctions> mpFunctions;
    _filter_chain_gl* mpChain = nullptr;
};

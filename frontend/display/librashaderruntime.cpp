/*
 * Opens the shader preset library at run time, loads a preset into a filter chain and runs that
 * chain from one texture into another. Init must succeed first, then LoadPreset builds the chain
 * that Apply, GetParameters and SetParameter work on; without a chain these do nothing or return
 * what is stored. The function table owns the library handle, so the chain has to be freed before
 * the table is. Creating, running and freeing a chain need the GL context current.
 */
#include <frontend/display/librashaderruntime.h>

#include <frontend/display/glutil.h>
#include <frontend/display/librashaderabi.h>

#include <SDL.h>

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>

// Keeps the library open for as long as its function pointers can be called. Destroying the table
// closes the library and leaves any copied pointer dangling.
struct LibrashaderFunctions {
    void* mpLibrary = nullptr;
    PFN_libra_instance_abi_version instance_abi_version = nullptr;
    PFN_libra_preset_create preset_create = nullptr;
    PFN_libra_preset_get_runtime_params preset_get_runtime_params = nullptr;
    PFN_libra_preset_free_runtime_params preset_free_runtime_params = nullptr;
    PFN_libra_gl_filter_chain_create gl_filter_chain_create = nullptr;
    PFN_libra_gl_filter_chain_frame gl_filter_chain_frame = nullptr;
    PFN_libra_gl_filter_chain_free gl_filter_chain_free = nullptr;
    PFN_libra_gl_filter_chain_get_param gl_filter_chain_get_param = nullptr;
    PFN_libra_gl_filter_chain_set_param gl_filter_chain_set_param = nullptr;
    PFN_libra_error_write error_write = nullptr;
    PFN_libra_error_free_string error_free_string = nullptr;
    PFN_libra_error_free error_free = nullptr;

    ~LibrashaderFunctions() {
        if (mpLibrary)
            dlclose(mpLibrary);
    }

    template<class T>
    bool Resolve(T& fn, const char* name) {
        fn = (T)dlsym(mpLibrary, name);
        return fn != nullptr;
    }

    // Stops at the first missing symbol, so true means that every pointer is set and callers need
    // not test them one by one.
    bool ResolveAll() {
        return Resolve(instance_abi_version, "libra_instance_abi_version") &&
               Resolve(preset_create, "libra_preset_create") &&
               Resolve(preset_get_runtime_params, "libra_preset_get_runtime_params") &&
               Resolve(preset_free_runtime_params, "libra_preset_free_runtime_params") &&
               Resolve(gl_filter_chain_create, "libra_gl_filter_chain_create") &&
               Resolve(gl_filter_chain_frame, "libra_gl_filter_chain_frame") &&
               Resolve(gl_filter_chain_free, "libra_gl_filter_chain_free") &&
               Resolve(gl_filter_chain_get_param, "libra_gl_filter_chain_get_param") &&
               Resolve(gl_filter_chain_set_param, "libra_gl_filter_chain_set_param") &&
               Resolve(error_write, "libra_error_write") && Resolve(error_free_string, "libra_error_free_string") &&
               Resolve(error_free, "libra_error_free");
    }
};

namespace librashaderruntime {

// Compared for equality, not as a minimum, because the structs passed to the library have the
// layout of this ABI version.
constexpr size_t kRequiredABI = 2;

// Cuts the executable's path at its last slash, so /opt/emu/run gives /opt/emu. An empty result
// means the folder is unknown.
std::string GetProgramFolder() {
    char path[PATH_MAX];
    // readlink adds no terminating zero, so the string below is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return {};
    std::string s(path, (size_t)n);
    const size_t slash = s.rfind('/');
    return slash == std::string::npos ? std::string() : s.substr(0, slash);
}

// Adapts SDL's lookup to the library's callback type; the lookup needs a current context.
const void* LoadGLFunction(const char* name) {
    return SDL_GL_GetProcAddress(name);
}

}  // namespace librashaderruntime

LibrashaderRuntime::LibrashaderRuntime() = default;

LibrashaderRuntime::~LibrashaderRuntime() {
    Shutdown();
}

bool LibrashaderRuntime::Init(const char* programFolder) {
    if (mbInitialized)
        return mbAvailable;
    // Set before the attempt so that a failure is remembered as well; only Shutdown allows another
    // try.
    mbInitialized = true;

    const std::string folder = programFolder ? std::string(programFolder) : librashaderruntime::GetProgramFolder();
    // An unknown folder leaves an empty first entry, which the loop skips. The bare names have no
    // slash, so dlopen uses the system's search path for them.
    const std::string candidates[] = {folder.empty() ? std::string() : folder + "/librashader.so", "librashader.so",
                                      "librashader.so.2", "librashader.so.1"};
    auto fns = std::make_unique<LibrashaderFunctions>();
    const char* lastError = nullptr;
    for (const std::string& name : candidates) {
        if (name.empty())
            continue;
        // RTLD_NOW makes unresolved dependencies fail here rather than at a later call, and
        // RTLD_LOCAL keeps the library's symbols from serving other libraries.
        void* library = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            lastError = dlerror();
            continue;
        }
        // A rejected candidate leaves fns empty, so each opened library gets a new table.
        fns = std::make_unique<LibrashaderFunctions>();
        fns->mpLibrary = library;
        // The symbols must be resolved first, because the version check calls through one of them.
        if (fns->ResolveAll() && fns->instance_abi_version() == librashaderruntime::kRequiredABI) {
            mpFunctions = std::move(fns);
            mbAvailable = true;
            fprintf(stderr, "[librashader] Loaded successfully \xE2\x80\x94 shader presets available\n");
            return true;
        }
        // The library did open, so there is no loader error to report; the message falls back to
        // the ABI text unless a later candidate fails to open.
        lastError = nullptr;
        // Closes the rejected library through the table's destructor.
        fns.reset();
    }

    fprintf(stderr,
            "[librashader] Failed to load librashader.so (%s): shader presets are off until librashader.so "
            "(instance ABI 2) is next to the program or on the library path\n",
            lastError ? lastError : "no library of instance ABI 2 found");
    return false;
}

// Takes void* because the header does not know the library's error type. Null is accepted, but
// mpFunctions must be set.
void LibrashaderRuntime::FreeError(void* error) const {
    libra_error_t e = (libra_error_t)error;
    if (e)
        mpFunctions->error_free(&e);
}

// The old chain is dropped before the new preset is read, so a failed load leaves no preset active
// rather than the previous one.
bool LibrashaderRuntime::LoadPreset(const char* path) {
    if (!mbAvailable || !mpFunctions || !path)
        return false;
    LibrashaderFunctions& f = *mpFunctions;
    if (mpChain) {
        libra_gl_filter_chain_t chain = mpChain;
        f.gl_filter_chain_free(&chain);
        mpChain = nullptr;
    }
    mPresetPath.clear();
    mParams.clear();

    libra_shader_preset_t preset = nullptr;
    if (libra_error_t error = f.preset_create(path, &preset)) {
        fprintf(stderr, "[librashader] ERROR: Failed to load preset: %s\n", path);
        FreeError(error);
        return false;
    }

    // The parameters come from the preset handle, before it is handed to chain creation. A failure
    // here is not fatal: the preset still loads, with an empty parameter list.
    libra_preset_param_list_t list = {};
    if (libra_error_t error = f.preset_get_runtime_params(&preset, &list)) {
        FreeError(error);
    } else {
        if (list.length > 0 && list.parameters) {
            mParams.reserve((size_t)list.length);
            for (uint64_t i = 0; i < list.length; ++i) {
                const libra_preset_param_t& p = list.parameters[i];
                LibrashaderParam param;
                // Names and descriptions are copied because the list is freed below; null becomes
                // an empty string, since std::string cannot be built from null.
                param.name = p.name ? p.name : "";
                param.description = p.description ? p.description : "";
                param.value = p.initial;
                param.minimum = p.minimum;
                param.maximum = p.maximum;
                param.step = p.step;
                mParams.push_back(std::move(param));
            }
        }
        if (libra_error_t error = f.preset_free_runtime_params(list))
            FreeError(error);
    }

    filter_chain_gl_opt_t options = {};
    options.version = 2;
    // These match the #version lines of GLGetShaderPreamble, so the active profile must be set
    // before a preset is loaded.
    options.glsl_version = GLGetActiveProfile() == kGLProfileES ? 300 : 330;
    libra_gl_filter_chain_t chain = nullptr;
    if (libra_error_t error = f.gl_filter_chain_create(&preset, librashaderruntime::LoadGLFunction, &options, &chain)) {
        fprintf(stderr, "[librashader] ERROR: Failed to create filter chain for: %s\n", path);
        FreeError(error);
        // The parameters were filled in before the chain existed and would otherwise describe a
        // preset that is not running.
        mParams.clear();
        return false;
    }
    mpChain = chain;
    mPresetPath = path;
    fprintf(stderr, "[librashader] Loaded preset: %s (%zu parameters)\n", path, mParams.size());
    return true;
}

// Keeps the library loaded, so LoadPreset can follow without another Init.
void LibrashaderRuntime::ClearPreset() {
    if (mpChain && mpFunctions) {
        libra_gl_filter_chain_t chain = mpChain;
        mpFunctions->gl_filter_chain_free(&chain);
    }
    mpChain = nullptr;
    mPresetPath.clear();
    mParams.clear();
}

// Runs one frame of the chain. Both textures are described as GL_RGBA8, so they must have that
// format, and the viewport covers the whole output. An error is logged and the chain is kept for
// the next frame.
void LibrashaderRuntime::Apply(unsigned inTex, unsigned outTex, int inW, int inH, int outW, int outH, int frameCount) {
    if (!mpChain || !mpFunctions)
        return;
    LibrashaderFunctions& f = *mpFunctions;
    const libra_image_gl_t input = {inTex, GL_RGBA8, (uint32_t)inW, (uint32_t)inH};
    const libra_image_gl_t output = {outTex, GL_RGBA8, (uint32_t)outW, (uint32_t)outH};
    const libra_viewport_t viewport = {0.0f, 0.0f, (uint32_t)outW, (uint32_t)outH};
    // The library takes the address of the handle, so it gets a local copy and mpChain cannot be
    // changed by the call.
    libra_gl_filter_chain_t chain = mpChain;
    libra_error_t error = f.gl_filter_chain_frame(&chain, (size_t)frameCount, input, output, &viewport, nullptr, nullptr);
    if (!error)
        return;
    // The message has to be written out before the error is freed, and the string is released
    // separately through the library that made it.
    char* message = nullptr;
    f.error_write(error, &message);
    if (message) {
        fprintf(stderr, "[librashader] ERROR: frame error: %s\n", message);
        f.error_free_string(&message);
    }
    f.error_free(&error);
}

// Starts from the preset's initial values and replaces each with the chain's current one. A
// parameter the chain cannot report keeps its initial value.
std::vector<LibrashaderParam> LibrashaderRuntime::GetParameters() const {
    std::vector<LibrashaderParam> params = mParams;
    if (!mpChain || !mpFunctions)
        return params;
    libra_gl_filter_chain_t chain = mpChain;
    for (LibrashaderParam& p : params) {
        float value = 0;
        if (libra_error_t error = mpFunctions->gl_filter_chain_get_param(&chain, p.name.c_str(), &value))
            FreeError(error);
        else
            p.value = value;
    }
    return params;
}

// Changes the chain but not mParams, which keeps the initial values; GetParameters sees the new
// value because it asks the chain. Loading a preset again discards the change.
bool LibrashaderRuntime::SetParameter(const char* name, float value) {
    if (!mpChain || !name || !mpFunctions)
        return false;
    libra_gl_filter_chain_t chain = mpChain;
    if (libra_error_t error = mpFunctions->gl_filter_chain_set_param(&chain, name, value)) {
        FreeError(error);
        return false;
    }
    return true;
}

// Also runs from the destructor and may be called repeatedly.
void LibrashaderRuntime::Shutdown() {
    if (mpChain && mpFunctions) {
        libra_gl_filter_chain_t chain = mpChain;
        mpFunctions->gl_filter_chain_free(&chain);
    }
    mpChain = nullptr;
    mPresetPath.clear();
    mParams.clear();
    // Closes the library, so it must come after the chain is freed through it.
    mpFunctions.reset();
    mbAvailable = false;
    // Lets a later Init search for the library again.
    mbInitialized = false;
}

// The part of the shader preset library's C interface (instance ABI version 2, OpenGL runtime)
// that the front end calls. The library is opened at run time; nothing links against it.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The three handles point to structs left incomplete here, so the front end can pass them on but
// not look inside. A null libra_error_t means success.
typedef struct _libra_error* libra_error_t;
typedef struct _shader_preset* libra_shader_preset_t;
typedef struct _filter_chain_gl* libra_gl_filter_chain_t;
// Lets the library fetch its OpenGL functions through a callback supplied by the front end.
typedef const void* (*libra_gl_loader_t)(const char*);

struct libra_preset_param_t {
    const char* name;
    const char* description;
    float initial;
    float minimum;
    float maximum;
    float step;
};

// The list goes back to the library by value to be freed, so all three fields must be returned as
// they were received, _internal_alloc included.
struct libra_preset_param_list_t {
    const struct libra_preset_param_t* parameters;
    uint64_t length;
    uint64_t _internal_alloc;
};

// Read directly by the library, so the order and width of the fields belong to the ABI and must
// not change.
struct filter_chain_gl_opt_t {
    size_t version;
    uint16_t glsl_version;
    bool use_dsa;
    bool force_no_mipmaps;
    bool disable_cache;
};

// The handle is a GL texture name and the format a sized internal format such as GL_RGBA8.
struct libra_image_gl_t {
    uint32_t handle;
    uint32_t format;
    uint32_t width;
    uint32_t height;
};

struct libra_viewport_t {
    float x;
    float y;
    uint32_t width;
    uint32_t height;
};

// Stays incomplete because the front end passes null for it.
struct frame_gl_opt_t;

typedef size_t (*PFN_libra_instance_abi_version)(void);
typedef libra_error_t (*PFN_libra_preset_create)(const char*, libra_shader_preset_t*);
typedef libra_error_t (*PFN_libra_preset_get_runtime_params)(libra_shader_preset_t*, struct libra_preset_param_list_t*);
typedef libra_error_t (*PFN_libra_preset_free_runtime_params)(struct libra_preset_param_list_t);
typedef libra_error_t (*PFN_libra_gl_filter_chain_create)(libra_shader_preset_t*, libra_gl_loader_t,
                                                          const struct filter_chain_gl_opt_t*, libra_gl_filter_chain_t*);
// The size_t is the frame count; the input image comes before the output image.
typedef libra_error_t (*PFN_libra_gl_filter_chain_frame)(libra_gl_filter_chain_t*, size_t, struct libra_image_gl_t,
                                                         struct libra_image_gl_t, const struct libra_viewport_t*,
                                                         const float*, const struct frame_gl_opt_t*);
typedef libra_error_t (*PFN_libra_gl_filter_chain_free)(libra_gl_filter_chain_t*);
typedef libra_error_t (*PFN_libra_gl_filter_chain_get_param)(libra_gl_filter_chain_t*, const char*, float*);
typedef libra_error_t (*PFN_libra_gl_filter_chain_set_param)(libra_gl_filter_chain_t*, const char*, float);
// The text written here belongs to the library and goes back through libra_error_free_string.
typedef int32_t (*PFN_libra_error_write)(libra_error_t, char**);
typedef int32_t (*PFN_libra_error_free_string)(char**);
typedef int32_t (*PFN_libra_error_free)(libra_error_t*);

#ifdef __cplusplus
}
#endif

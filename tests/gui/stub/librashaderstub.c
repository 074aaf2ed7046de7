/* A stand-in for the shader preset library, for the tests of the preset runtime: instance ABI
 * 2 (or QV_STUB_ABI), presets read from a text file whose first line is "preset" (anything
 * else fails), one parameter "invert" (1 initially), and a frame call that writes the inverted
 * input image into the output texture through the GL entry points the loader hands over. Every
 * failure returns an error object whose message the library writes on request. */
#include <frontend/display/librashaderabi.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define STUB_GL_RGBA 0x1908
#define STUB_GL_UNSIGNED_BYTE 0x1401
#define STUB_GL_TEXTURE_2D 0x0DE1
#define STUB_GL_FRAMEBUFFER 0x8D40
#define STUB_GL_READ_FRAMEBUFFER 0x8CA8
#define STUB_GL_COLOR_ATTACHMENT0 0x8CE0
#define STUB_GL_PACK_ALIGNMENT 0x0D05
#define STUB_GL_UNPACK_ALIGNMENT 0x0CF5

/* Owned by the caller from the moment a call returns it until libra_error_free. */
struct _libra_error {
    char message[128];
};

struct _shader_preset {
    float invert;
};

typedef void (*StubGenFramebuffers)(int, unsigned*);
typedef void (*StubDeleteFramebuffers)(int, const unsigned*);
typedef void (*StubBindFramebuffer)(unsigned, unsigned);
typedef void (*StubFramebufferTexture2D)(unsigned, unsigned, unsigned, unsigned, int);
typedef void (*StubReadPixels)(int, int, int, int, unsigned, unsigned, void*);
typedef void (*StubBindTexture)(unsigned, unsigned);
typedef void (*StubTexSubImage2D)(unsigned, int, int, int, int, int, unsigned, unsigned, const void*);
typedef void (*StubPixelStorei)(unsigned, int);

/* Holds its own copy of the parameter and the GL entry points, so it needs neither the preset nor
   the loader after creation. */
struct _filter_chain_gl {
    float invert;
    StubGenFramebuffers genFramebuffers;
    StubDeleteFramebuffers deleteFramebuffers;
    StubBindFramebuffer bindFramebuffer;
    StubFramebufferTexture2D framebufferTexture2D;
    StubReadPixels readPixels;
    StubBindTexture bindTexture;
    StubTexSubImage2D texSubImage2D;
    StubPixelStorei pixelStorei;
};

/* Counters the tests read through dlsym. */
int qv_stub_live_errors = 0;
/* Goes up on creation and down on release, so 0 means that every chain was freed. The error
   counter works the same way. */
int qv_stub_live_chains = 0;
int qv_stub_frames = 0;

/* Text beyond 127 characters is cut off to fit the message with its terminator. */
static libra_error_t stub_error(const char* text) {
    libra_error_t e = (libra_error_t)calloc(1, sizeof(struct _libra_error));
    snprintf(e->message, sizeof e->message, "%s", text);
    ++qv_stub_live_errors;
    return e;
}

size_t libra_instance_abi_version(void) {
    /* Read on every call, so a test can change the answer while the library stays loaded: "3"
       reports 3, and text without a leading number reports 0. */
    const char* abi = getenv("QV_STUB_ABI");
    return abi ? (size_t)atoi(abi) : 2;
}

libra_error_t libra_preset_create(const char* filename, libra_shader_preset_t* out) {
    FILE* f = fopen(filename, "r");
    char line[32] = {0};
    if (!f)
        return stub_error("preset file not found");
    /* Only the first six characters count, so "presets" passes too. An empty file fails in fgets
       before the comparison. On failure *out is left untouched. */
    if (!fgets(line, sizeof line, f) || strncmp(line, "preset", 6) != 0) {
        fclose(f);
        return stub_error("not a preset");
    }
    fclose(f);
    *out = (libra_shader_preset_t)calloc(1, sizeof(struct _shader_preset));
    (*out)->invert = 1.0f;
    return NULL;
}

static const struct libra_preset_param_t stub_params[1] = {{"invert", "Invert the picture", 1.0f, 0.0f, 1.0f, 1.0f}};

libra_error_t libra_preset_get_runtime_params(libra_shader_preset_t* preset, struct libra_preset_param_list_t* out) {
    (void)preset;
    /* The list points at static storage, which is why the matching free call has nothing to
       release and the list outlives the preset. */
    out->parameters = stub_params;
    out->length = 1;
    out->_internal_alloc = 0;
    return NULL;
}

libra_error_t libra_preset_free_runtime_params(struct libra_preset_param_list_t list) {
    (void)list;
    return NULL;
}

/* Takes over the preset: on success, and also when the options are refused, it is freed and the
   caller's pointer set to NULL. Only the "bad arguments" return leaves it with the caller. */
libra_error_t libra_gl_filter_chain_create(libra_shader_preset_t* preset, libra_gl_loader_t loader,
                                           const struct filter_chain_gl_opt_t* options, libra_gl_filter_chain_t* out) {
    struct _filter_chain_gl* chain;
    if (!preset || !*preset || !loader || !options)
        return stub_error("bad arguments");
    if (options->version != 2 || (options->glsl_version != 330 && options->glsl_version != 300)) {
        free(*preset);
        *preset = NULL;
        return stub_error("unsupported options");
    }
    chain = (struct _filter_chain_gl*)calloc(1, sizeof *chain);
    chain->invert = (*preset)->invert;
    chain->genFramebuffers = (StubGenFramebuffers)loader("glGenFramebuffers");
    chain->deleteFramebuffers = (StubDeleteFramebuffers)loader("glDeleteFramebuffers");
    chain->bindFramebuffer = (StubBindFramebuffer)loader("glBindFramebuffer");
    chain->framebufferTexture2D = (StubFramebufferTexture2D)loader("glFramebufferTexture2D");
    chain->readPixels = (StubReadPixels)loader("glReadPixels");
    chain->bindTexture = (StubBindTexture)loader("glBindTexture");
    chain->texSubImage2D = (StubTexSubImage2D)loader("glTexSubImage2D");
    chain->pixelStorei = (StubPixelStorei)loader("glPixelStorei");
    free(*preset);
    *preset = NULL;
    *out = chain;
    ++qv_stub_live_chains;
    return NULL;
}

/* Copies the input to memory through a temporary framebuffer, inverts it if asked and uploads the
   result. The output texture must already have storage of the given size, since glTexSubImage2D
   only replaces texels. Afterwards the read framebuffer and the 2D texture binding are 0 and both
   alignments are 1, whatever they were before, so a caller that relies on them must set them
   again. */
libra_error_t libra_gl_filter_chain_frame(libra_gl_filter_chain_t* chain, size_t frame_count,
                                          struct libra_image_gl_t image, struct libra_image_gl_t out,
                                          const struct libra_viewport_t* viewport, const float* mvp,
                                          const struct frame_gl_opt_t* opt) {
    struct _filter_chain_gl* c = chain ? *chain : NULL;
    unsigned fbo = 0;
    unsigned char* pixels;
    size_t i, n;
    (void)mvp;
    (void)opt;
    (void)frame_count;
    if (!c || !viewport)
        return stub_error("no chain");
    /* One buffer serves both images and nothing is scaled, so the sizes must agree. */
    if (image.width != out.width || image.height != out.height)
        return stub_error("frame size mismatch");
    ++qv_stub_frames;
    /* Four bytes per RGBA pixel: 336 x 240 needs 322560. */
    n = (size_t)image.width * image.height * 4;
    pixels = (unsigned char*)malloc(n);
    c->genFramebuffers(1, &fbo);
    c->bindFramebuffer(STUB_GL_READ_FRAMEBUFFER, fbo);
    c->framebufferTexture2D(STUB_GL_READ_FRAMEBUFFER, STUB_GL_COLOR_ATTACHMENT0, STUB_GL_TEXTURE_2D, image.handle, 0);
    /* Rows must be packed without gaps to fit the buffer. With an alignment of 8, a 3-pixel row of
       12 bytes would take up 16 and the read would run past the end. */
    c->pixelStorei(STUB_GL_PACK_ALIGNMENT, 1);
    c->readPixels(0, 0, (int)image.width, (int)image.height, STUB_GL_RGBA, STUB_GL_UNSIGNED_BYTE, pixels);
    c->bindFramebuffer(STUB_GL_READ_FRAMEBUFFER, 0);
    c->deleteFramebuffers(1, &fbo);
    if (c->invert >= 0.5f) {
        for (i = 0; i < n; ++i) {
            /* Every fourth byte is alpha and stays as it is; a colour byte of 200 becomes 55. */
            if ((i & 3) != 3)
                pixels[i] = (unsigned char)(255 - pixels[i]);
        }
    }
    c->bindTexture(STUB_GL_TEXTURE_2D, out.handle);
    c->pixelStorei(STUB_GL_UNPACK_ALIGNMENT, 1);
    c->texSubImage2D(STUB_GL_TEXTURE_2D, 0, 0, 0, (int)out.width, (int)out.height, STUB_GL_RGBA,
                     STUB_GL_UNSIGNED_BYTE, pixels);
    c->bindTexture(STUB_GL_TEXTURE_2D, 0);
    free(pixels);
    /* Tested after the upload, so a frame that fails on purpose is still counted and still writes
       its picture. */
    if (getenv("QV_STUB_FRAME_ERROR"))
        return stub_error("frame failed on purpose");
    return NULL;
}

/* Clearing the caller's pointer makes a second call harmless and keeps the counter from dropping
   twice. */
libra_error_t libra_gl_filter_chain_free(libra_gl_filter_chain_t* chain) {
    if (chain && *chain) {
        free(*chain);
        *chain = NULL;
        --qv_stub_live_chains;
    }
    return NULL;
}

libra_error_t libra_gl_filter_chain_get_param(libra_gl_filter_chain_t* chain, const char* name, float* out) {
    if (!chain || !*chain || !name || strcmp(name, "invert") != 0)
        return stub_error("unknown parameter");
    *out = (*chain)->invert;
    return NULL;
}

/* The value is stored without clamping and takes effect at the next frame, where 0.5 is the
   threshold: 0.4 leaves the picture alone, 0.5 inverts it. */
libra_error_t libra_gl_filter_chain_set_param(libra_gl_filter_chain_t* chain, const char* name, float value) {
    if (!chain || !*chain || !name || strcmp(name, "invert") != 0)
        return stub_error("unknown parameter");
    (*chain)->invert = value;
    return NULL;
}

/* Hands out a separate copy of the message, to be released with libra_error_free_string. The error
   object still belongs to the caller and needs its own libra_error_free. */
int32_t libra_error_write(libra_error_t error, char** out) {
    size_t n;
    if (!error || !out)
        return 1;
    n = strlen(error->message) + 1;
    *out = (char*)malloc(n);
    memcpy(*out, error->message, n);
    return 0;
}

int32_t libra_error_free_string(char** out) {
    if (out && *out) {
        free(*out);
        *out = NULL;
    }
    return 0;
}

/* Only a real error lowers the counter; NULL or an already cleared pointer changes nothing and
   still returns 0. */
int32_t libra_error_free(libra_error_t* error) {
    if (error && *error) {
        free(*error);
        *error = NULL;
        --qv_stub_live_errors;
    }
    return 0;
}

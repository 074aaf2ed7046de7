// The OpenGL helpers every GL user of the front end shares: the active profile (desktop 3.3
// core or ES 3.0) with its shader preamble and upload format, function loading, shader
// compilation and linking, immutable textures, framebuffer objects and render targets, and the
// full-screen triangle. All of them run on the thread whose context is current.
#pragma once

#include <base/types.h>

#include <epoxy/gl.h>

enum GLProfile : int {
    kGLProfileDesktop = 0,  // OpenGL 3.3 core
    kGLProfileES = 1,       // OpenGL ES 3.0
};

GLProfile GLGetActiveProfile();
void GLSetActiveProfile(GLProfile profile);
// Sets the active profile and checks for the entry points the helpers need (glTexStorage2D);
// false, with a message on standard error, when one is missing.
bool GLLoadFunctions(GLProfile profile);

const char* GLGetShaderPreamble(GLenum shaderType);
// Compile the preamble followed by the source(s); 0 on failure (logged).
GLuint GLCompileShader(GLenum type, const char* source);
GLuint GLCompileShaderMulti(GLenum type, const char* const* sources, int count);
// Links and deletes both shaders in every case; 0 on failure (logged).
GLuint GLLinkProgram(GLuint vs, GLuint fs);
GLuint GLCreateProgram(const char* vsSource, const char* fsSource);
GLuint GLCreateProgramMultiFS(const char* vsSource, const char* const* fsSources, int count);

// Immutable single-level storage, NEAREST or LINEAR filters, CLAMP_TO_EDGE; left bound.
GLuint GLCreateTexture2D(int w, int h, GLenum internalFormat, GLenum format, GLenum type, const void* pixels,
                         bool linear);
// RGBA8 storage for 0x00RRGGBB words; pixels may be null.
GLuint GLCreateXRGB8888Texture(int w, int h, bool linear, const void* pixels);
// Into the bound texture; pitch in bytes (0: packed rows).
void GLUploadXRGB8888(int w, int h, const void* pixels, ptrdiff_t pitch);
void GLSetFramebufferSRGB(bool enable);
// A framebuffer with a new texture as colour attachment 0; 0 (and texture 0) when incomplete.
GLuint GLCreateFBO(int w, int h, GLenum internalFormat, GLuint& texture);
void GLDrawFullscreenTriangle();

struct GLRenderTarget {
    GLuint mFramebuffer = 0;
    GLuint mTexture = 0;
    sint32 mWidth = 0;
    sint32 mHeight = 0;

    GLuint Create(int w, int h, GLenum internalFormat);
    void Destroy();
    void Bind() const;
    bool Matches(int w, int h) const { return mWidth == w && mHeight == h; }
};

/*
 * Creates shaders, programs, textures and framebuffers for whichever OpenGL profile is active. The
 * profile lives in one process-wide variable that picks the shader preamble, the upload format and
 * the sRGB handling, so GLLoadFunctions has to run, with a context current, before the creation
 * helpers. Programs are built in a chain: preamble plus sources are compiled, then linked, and a
 * failure at either step logs the driver's message and yields 0. Textures and render targets share
 * one path for storage and sampling parameters, and the creation helpers leave their new object
 * bound.
 */
#include <frontend/display/glutil.h>

#include <SDL.h>

#include <cstdio>

namespace glutil {

GLProfile g_activeProfile = kGLProfileDesktop;
// Stays null until GLLoadFunctions finds the entry point; TexStorage2D then falls back to the
// epoxy symbol. Immutable storage is not part of core 3.3, which is why it is looked up at run
// time.
PFNGLTEXSTORAGE2DPROC g_texStorage2D = nullptr;

// The format must hold two %s when kind is given and one when it is null, since kind selects the
// argument list. Logs longer than 1024 characters are cut to fit the buffer.
void PrintInfoLog(const char* format, const char* kind, const char* log) {
    char text[1025];
    snprintf(text, sizeof text, "%s", log);
    if (kind)
        fprintf(stderr, format, kind, text);
    else
        fprintf(stderr, format, text);
}

void TexStorage2D(GLenum target, GLsizei levels, GLenum format, GLsizei w, GLsizei h) {
    if (g_texStorage2D)
        g_texStorage2D(target, levels, format, w, h);
    else
        glTexStorage2D(target, levels, format, w, h);
}

void SetTextureParameters(bool linear) {
    const GLint filter = linear ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    // Clamping keeps linear filtering at the border from blending in texels of the opposite edge.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

}  // namespace glutil

GLProfile GLGetActiveProfile() {
    return glutil::g_activeProfile;
}

void GLSetActiveProfile(GLProfile profile) {
    glutil::g_activeProfile = profile;
}

// The profile is stored before the lookup, so it stays changed even when this returns false.
bool GLLoadFunctions(GLProfile profile) {
    GLSetActiveProfile(profile);
    glutil::g_texStorage2D = (PFNGLTEXSTORAGE2DPROC)SDL_GL_GetProcAddress("glTexStorage2D");
    if (!glutil::g_texStorage2D) {
        fprintf(stderr, "[GL] ERROR: Failed to load: glTexStorage2D\n");
        return false;
    }
    return true;
}

const char* GLGetShaderPreamble(GLenum shaderType) {
    if (glutil::g_activeProfile == kGLProfileES) {
        // ES fragment shaders have no default float precision and a low default for sampler2D, so
        // both are raised here. The vertex stage needs no sampler line.
        return shaderType == GL_FRAGMENT_SHADER
                   ? "#version 300 es\nprecision highp float;\nprecision highp int;\nprecision highp sampler2D;\n"
                   : "#version 300 es\nprecision highp float;\nprecision highp int;\n";
    }
    return "#version 330 core\n";
}

// Passes the preamble and the sources as one string list, which GLSL treats as a single text. The
// #version line must come first, so sources must not carry their own. Up to 16 sources fit beside
// the preamble in the 17 slots; a count outside 0 to 16 returns 0 without a message.
GLuint GLCompileShaderMulti(GLenum type, const char* const* sources, int count) {
    const char* strings[17];
    if (count < 0 || count > 16)
        return 0;
    strings[0] = GLGetShaderPreamble(type);
    for (int i = 0; i < count; ++i)
        strings[i + 1] = sources[i];
    const GLuint shader = glCreateShader(type);
    // The null length array tells GL that each string ends in a zero byte.
    glShaderSource(shader, count + 1, strings, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1025] = {};
        glGetShaderInfoLog(shader, 1024, nullptr, log);
        glutil::PrintInfoLog("[GL] ERROR: Shader compile error (%s):\n%s\n",
                             type == GL_VERTEX_SHADER ? "vertex" : "fragment", log);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

GLuint GLCompileShader(GLenum type, const char* source) {
    return GLCompileShaderMulti(type, &source, 1);
}

// Takes ownership of both shaders, so callers must not use or delete them afterwards.
GLuint GLLinkProgram(GLuint vs, GLuint fs) {
    const GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    // A shader deleted while attached is only marked; it goes away together with the program, so
    // this is valid right after linking and covers the failure path too.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[1025] = {};
        glGetProgramInfoLog(program, 1024, nullptr, log);
        glutil::PrintInfoLog("[GL] ERROR: Program link error:\n%s\n", nullptr, log);
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

GLuint GLCreateProgramMultiFS(const char* vsSource, const char* const* fsSources, int count) {
    const GLuint vs = GLCompileShader(GL_VERTEX_SHADER, vsSource);
    if (!vs)
        return 0;
    const GLuint fs = GLCompileShaderMulti(GL_FRAGMENT_SHADER, fsSources, count);
    if (!fs) {
        // GLLinkProgram, which would have deleted the vertex shader, is not reached on this path.
        glDeleteShader(vs);
        return 0;
    }
    return GLLinkProgram(vs, fs);
}

GLuint GLCreateProgram(const char* vsSource, const char* fsSource) {
    return GLCreateProgramMultiFS(vsSource, &fsSource, 1);
}

// Null pixels allocate storage with undefined contents, as GLCreateFBO does; format and type then
// go unused. The size and internal format cannot change later, so a resize needs a new texture.
GLuint GLCreateTexture2D(int w, int h, GLenum internalFormat, GLenum format, GLenum type, const void* pixels,
                         bool linear) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glutil::TexStorage2D(GL_TEXTURE_2D, 1, internalFormat, w, h);
    if (pixels) {
        // Each source row must start at a multiple of 4 bytes: a one-byte format 5 texels wide
        // takes 8 bytes per row, not 5.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, format, type, pixels);
    }
    glutil::SetTextureParameters(linear);
    return texture;
}

GLuint GLCreateXRGB8888Texture(int w, int h, bool linear, const void* pixels) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glutil::TexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, w, h);
    // ES uploads the bytes as RGBA, so the red channel holds blue and the other way round. The
    // swizzle undoes this when a shader samples the texture. Creation and later uploads must
    // therefore run under the same profile.
    if (glutil::g_activeProfile == kGLProfileES) {
        // Little-endian 0x00RRGGBB words arrive as bytes B, G, R, X.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_R, GL_BLUE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_G, GL_GREEN);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_B, GL_RED);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ALPHA);
    }
    if (pixels)
        GLUploadXRGB8888(w, h, pixels, 0);
    glutil::SetTextureParameters(linear);
    return texture;
}

// Reads from the start of the texture and covers w by h texels, so the bound texture must be at
// least that large.
void GLUploadXRGB8888(int w, int h, const void* pixels, ptrdiff_t pitch) {
    // GL counts row length in pixels, so the pitch should be a multiple of 4. With w = 320, a
    // pitch of 1280 is already packed, while 1536 sets a row length of 384 and skips 64 pixels
    // after each row.
    const bool rowLength = pitch > 0 && pitch != 4 * (ptrdiff_t)w;
    if (rowLength)
        glPixelStorei(GL_UNPACK_ROW_LENGTH, (GLint)(pitch / 4));
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (glutil::g_activeProfile == kGLProfileES)
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    else
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels);
    // The row length is context state; left set, it would skew the next upload from packed rows.
    if (rowLength)
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

// ES 3.0 has no such switch: it encodes writes to sRGB attachments by itself, and the enable would
// raise a GL error.
void GLSetFramebufferSRGB(bool enable) {
    if (glutil::g_activeProfile == kGLProfileES)
        return;
    if (enable)
        glEnable(GL_FRAMEBUFFER_SRGB);
    else
        glDisable(GL_FRAMEBUFFER_SRGB);
}

// On success the new framebuffer stays bound; on failure the default framebuffer is bound. The
// texture gets linear filtering so that a later pass can scale it.
GLuint GLCreateFBO(int w, int h, GLenum internalFormat, GLuint& texture) {
    texture = GLCreateTexture2D(w, h, internalFormat, GL_RGBA, GL_UNSIGNED_BYTE, nullptr, true);
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        fprintf(stderr, "[GL] FBO incomplete: 0x%04X (internalFormat=0x%04X, %dx%d)\n", status, internalFormat, w, h);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fbo);
        glDeleteTextures(1, &texture);
        texture = 0;
        return 0;
    }
    return fbo;
}

// Sets up no state of its own: the program must be in use and, in the core profile, a vertex array
// object must be bound.
void GLDrawFullscreenTriangle() {
    glDrawArrays(GL_TRIANGLES, 0, 3);
}

// Releases the previous objects first, so calling it again for a new size does not leak them.
GLuint GLRenderTarget::Create(int w, int h, GLenum internalFormat) {
    Destroy();
    mWidth = w;
    mHeight = h;
    mFramebuffer = GLCreateFBO(w, h, internalFormat, mTexture);
    return mFramebuffer;
}

// There is no destructor, so the owner must call this while the context is current. Resetting the
// fields to zero makes a second call harmless.
void GLRenderTarget::Destroy() {
    if (mFramebuffer)
        glDeleteFramebuffers(1, &mFramebuffer);
    if (mTexture)
        glDeleteTextures(1, &mTexture);
    *this = GLRenderTarget{};
}

// An empty target has framebuffer 0, so this would bind the default framebuffer with a 0 by 0
// viewport. The earlier viewport is not restored afterwards.
void GLRenderTarget::Bind() const {
    glBindFramebuffer(GL_FRAMEBUFFER, mFramebuffer);
    glViewport(0, 0, mWidth, mHeight);
}

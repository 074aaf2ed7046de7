// GLSL sources of the OpenGL display back end, written for both the desktop 3.3 core and the
// ES 3.0 preambles.
#pragma once

extern const char* const kDisplayShaderFlipVS;         // full-screen triangle, top row at vUV.y = 0
extern const char* const kDisplayShaderNoFlipVS;       // full-screen triangle, bottom row at vUV.y = 0
extern const char* const kDisplayShaderPassthroughFS;
extern const char* const kDisplayShaderScreenFXFS;     // compiled behind a FEAT_* define block
extern const char* const kDisplayShaderPALFS;
extern const char* const kDisplayShaderBicubicFS;
extern const char* const kDisplayShaderBloomLinearizeFS;
extern const char* const kDisplayShaderBloomDownsampleFS;
extern const char* const kDisplayShaderBloomUpsampleFS;
extern const char* const kDisplayShaderBloomFinalFS;

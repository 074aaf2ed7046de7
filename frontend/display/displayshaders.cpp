/*
 * Holds the GLSL sources of the OpenGL back end as constant strings. Each fragment shader takes
 * vUV from one of the two vertex shaders, which build a single triangle over the viewport from the
 * vertex number alone. The texts have no version line, so one must be put in front when they are
 * compiled, followed for the screen effects by the FEAT_ defines that select the code. The bloom
 * shaders work as a chain: linearize, downsample, upsample, then a final pass that applies the
 * shoulder curve and returns to sRGB.
 */
#include <frontend/display/displayshaders.h>

// Three vertices (-1,-1), (3,-1), (-1,3) cover the viewport; no vertex data.
const char* const kDisplayShaderFlipVS = R"glsl(
out vec2 vUV;
void main() {
    float x = float(((gl_VertexID & 1) << 2) - 1);
    float y = float(((gl_VertexID & 2) << 1) - 1);
    vUV = vec2(x * 0.5 + 0.5, 1.0 - (y * 0.5 + 0.5));
    gl_Position = vec4(x, y, 0.0, 1.0);
}
)glsl";

// The same triangle without the flip, so v is 0 at the bottom, where OpenGL has its origin. Vertex
// 1 gets x = (1 << 2) - 1 = 3 and u = 2, and vertex 2 gets y = 3 and v = 2, so the visible part
// spans exactly 0 to 1.
const char* const kDisplayShaderNoFlipVS = R"glsl(
out vec2 vUV;
void main() {
    float x = float(((gl_VertexID & 1) << 2) - 1);
    float y = float(((gl_VertexID & 2) << 1) - 1);
    vUV = vec2(x * 0.5 + 0.5, y * 0.5 + 0.5);
    gl_Position = vec4(x, y, 0.0, 1.0);
}
)glsl";

// Alpha is set to 1 because the source's fourth channel need not hold a usable value.
const char* const kDisplayShaderPassthroughFS = R"glsl(
in vec2 vUV;
out vec4 fragColor;
uniform sampler2D uSourceTex;
void main() {
    fragColor = vec4(texture(uSourceTex, vUV).rgb, 1.0);
}
)glsl";

// Distortion comes first and paints black outside the picture. Sharpening then moves uv towards
// texel centres and relies on linear filtering: with a slope of 4, position 10.3 becomes 10.5,
// while 10.05, close to an edge, becomes 10.2 and still blends. Colour correction and the dot mask
// work in linear light, so they precede the gamma table, whose coordinates map 0 and 1 to the
// centres of the first and last of 256 texels. Scanlines and vignette use the undistorted vUV. The
// vignette factor is 1 - 2 * intensity in the corners, limited to 0.
const char* const kDisplayShaderScreenFXFS = R"glsl(
in vec2 vUV;
out vec4 fragColor;
uniform sampler2D uSourceTex;
uniform sampler2D uGammaTex;
uniform sampler2D uScanlineTex;
uniform sampler2D uMaskTex;
uniform vec4 uSharpnessInfo;
uniform vec4 uScanlineInfo;
uniform vec4 uColorCorrectM0;
uniform vec4 uColorCorrectM1;
uniform vec3 uColorCorrectM2;
uniform vec3 uDistortionScales;
uniform vec2 uImageUVSize;
uniform float uVignetteIntensity;

void main() {
    vec2 uv = vUV;
#ifdef FEAT_DISTORTION
    vec2 p = vUV - 0.5;
    vec2 q = p * uDistortionScales.xy;
    float d = max(1e-5, uDistortionScales.z - dot(q, q));
    uv = p / sqrt(d) + 0.5;
    if (uv.x < 0.0 || uv.x > 1.0 || uv.y < 0.0 || uv.y > 1.0) {
        fragColor = vec4(0.0, 0.0, 0.0, 1.0);
        return;
    }
#endif
#if defined(FEAT_SCANLINES) || defined(FEAT_DOT_MASK)
    vec2 uvScanMask = vUV * uScanlineInfo.xy + uScanlineInfo.zw;
#endif
#ifdef FEAT_SHARP
    vec2 t = uv / uSharpnessInfo.zw;
    vec2 f = floor(t + 0.5);
    vec2 dt = f - t;
    uv = (f - clamp(dt * uSharpnessInfo.xy + 0.5, 0.0, 1.0) + 0.5) * uSharpnessInfo.zw;
#endif
    vec3 c = texture(uSourceTex, uv).rgb;
#ifdef FEAT_COLOR_CORRECT
    c = max(vec3(0.0), c * uColorCorrectM1.w + uColorCorrectM0.w);
#ifdef FEAT_CC_SRGB
    c = mix(c / 12.92, pow((c + 0.055) / 1.055, vec3(2.4)), step(vec3(0.04045), c));
#else
    c = pow(c, vec3(2.2));
#endif
    c = vec3(dot(c, uColorCorrectM0.xyz), dot(c, uColorCorrectM1.xyz), dot(c, uColorCorrectM2));
#ifdef FEAT_DOT_MASK
    vec2 maskSize = vec2(textureSize(uMaskTex, 0));
    c *= texture(uMaskTex, mod(gl_FragCoord.xy, maskSize) / maskSize).rgb;
#endif
#endif
#ifdef FEAT_GAMMA
    vec3 g = c * (255.0 / 256.0) + 0.5 / 256.0;
    c = vec3(texture(uGammaTex, vec2(g.r, 0.5)).r, texture(uGammaTex, vec2(g.g, 0.5)).r,
             texture(uGammaTex, vec2(g.b, 0.5)).r);
#endif
#ifdef FEAT_SCANLINES
    c *= texture(uScanlineTex, uvScanMask).rgb;
#endif
#ifdef FEAT_VIGNETTE
    vec2 vc = vUV - 0.5;
    c *= clamp(1.0 - uVignetteIntensity * 4.0 * dot(vc, vc), 0.0, 1.0);
#endif
    fragColor = vec4(c, 1.0);
}
)glsl";

// Chroma averaged with the neighbouring line, luminance kept.
const char* const kDisplayShaderPALFS = R"glsl(
in vec2 vUV;
out vec4 fragColor;
uniform sampler2D uSourceTex;
uniform vec2 uChromaOffset;
uniform bool uSignedRGB;
void main() {
    vec3 c = texture(uSourceTex, vUV).rgb;
    vec3 c2 = texture(uSourceTex, vUV + uChromaOffset).rgb;
    vec3 bias = c2 - c;
    bias -= dot(bias, vec3(0.30, 0.59, 0.11));
    c += 0.5 * bias;
    if (uSignedRGB)
        c = c * (255.0 / 127.0) - (64.0 / 255.0) * (255.0 / 127.0);
    fragColor = vec4(c, 1.0);
}
)glsl";

// One pass of a four-tap filter along the axis uFilterCoord selects. With a source 320 wide and u
// = 0.25, s.x is 79.5 and the centre texel 79: p1 is texel 78, p3 is 79, p4 is 81, and p2 blends
// 79 and 80 through the linear filter. The result is c2 * (1 + outer) - c1 * outer, whose weights
// add up to 1, so flat areas keep their colour. The 1e-4 keeps a coordinate just below a whole
// number from falling to the previous texel, and the clamps repeat the border texels.
const char* const kDisplayShaderBicubicFS = R"glsl(
in vec2 vUV;
out vec4 fragColor;
uniform sampler2D uSourceTex;
uniform sampler2D uFilterTex;
uniform vec2 uSrcSize;
uniform float uFilterCoord;
void main() {
    bool vertical = uFilterCoord >= 0.5;
    vec4 w = texture(uFilterTex, vec2(vertical ? vUV.y : vUV.x, 0.5));
    float outer = w.r / 4.0;
    float centre = w.g / 16.0;
    float lerpFactor = w.b;
    ivec2 size = ivec2(uSrcSize);
    // The centre texel; across the pass axis the target has the source's size, so the texel
    // is the one under the fragment, which rounding finds however the coordinate was rounded.
    vec2 s = vUV * uSrcSize - 0.5;
    ivec2 i = vertical ? ivec2(int(round(s.x)), int(floor(s.y + 1e-4))) : ivec2(int(floor(s.x + 1e-4)), int(round(s.y)));
    ivec2 axis = vertical ? ivec2(0, 1) : ivec2(1, 0);
    ivec2 hi = size - 1;
    vec3 p1 = texelFetch(uSourceTex, clamp(i - axis, ivec2(0), hi), 0).rgb;
    vec3 p2 = texture(uSourceTex, vUV).rgb;
    vec3 p3 = texelFetch(uSourceTex, clamp(i, ivec2(0), hi), 0).rgb;
    vec3 p4 = texelFetch(uSourceTex, clamp(i + 2 * axis, ivec2(0), hi), 0).rgb;
    vec3 c1 = mix(p4, p1, lerpFactor);
    vec3 c2 = mix(p2, p3, centre);
    fragColor = vec4((c2 - c1) * outer + c2, 1.0);
}
)glsl";

// Decodes sRGB channel by channel, with a straight line below 0.04045 and a power curve from there
// on, so 0.5 becomes about 0.214. Blurring has to add light, and encoded values do not add up
// correctly.
const char* const kDisplayShaderBloomLinearizeFS = R"glsl(
in vec2 vUV;
out vec4 fragColor;
uniform sampler2D uSourceTex;
void main() {
    vec3 c = texture(uSourceTex, vUV).rgb;
    c = mix(c / 12.92, pow((c + 0.055) / 1.055, vec3(2.4)), step(vec3(0.04045), c));
    fragColor = vec4(c, 0.0);
}
)glsl";

// Nine taps in a 3x3 grid, 1.75 source texels apart, so the linear filter makes each outer tap
// cover several texels. The weights add up to 4 * 7 + 4 * 16 + 32 = 124, which keeps the
// brightness the same from level to level.
const char* const kDisplayShaderBloomDownsampleFS = R"glsl(
in vec2 vUV;
out vec4 fragColor;
uniform sampler2D uSourceTex;
uniform vec2 uUVStep;
void main() {
    vec2 o = uUVStep * 1.75;
    vec3 corners = texture(uSourceTex, vUV + vec2(-o.x, -o.y)).rgb + texture(uSourceTex, vUV + vec2(o.x, -o.y)).rgb +
                   texture(uSourceTex, vUV + vec2(-o.x, o.y)).rgb + texture(uSourceTex, vUV + vec2(o.x, o.y)).rgb;
    vec3 sides = texture(uSourceTex, vUV + vec2(-o.x, 0.0)).rgb + texture(uSourceTex, vUV + vec2(o.x, 0.0)).rgb +
                 texture(uSourceTex, vUV + vec2(0.0, -o.y)).rgb + texture(uSourceTex, vUV + vec2(0.0, o.y)).rgb;
    vec3 centre = texture(uSourceTex, vUV).rgb;
    fragColor = vec4(corners * (7.0 / 124.0) + sides * (16.0 / 124.0) + centre * (32.0 / 124.0), 0.0);
}
)glsl";

// The upsample kernel, shared by the upsample and final programs through a define.
#define QV_BLOOM_UPSAMPLE_FN                                                                        \
    "vec3 UpsampleBloom(vec2 uv) {\n"                                                               \
    "    vec2 f = fract(uv * uTexSize);\n"                                                          \
    "    vec2 sgn = vec2(f.x < 0.5 ? 1.0 : -1.0, f.y < 0.5 ? 1.0 : -1.0);\n"                        \
    "    vec2 s = uUVStep * sgn;\n"                                                                 \
    "    vec2 a = uv + s * (-0.75 - 1.0 / 6.0);\n"                                                  \
    "    vec2 b = uv + s * (0.25 + 0.3);\n"                                                         \
    "    return texture(uSourceTex, a).rgb * (36.0 / 256.0) +\n"                                    \
    "           texture(uSourceTex, vec2(b.x, a.y)).rgb * (60.0 / 256.0) +\n"                       \
    "           texture(uSourceTex, vec2(a.x, b.y)).rgb * (60.0 / 256.0) +\n"                       \
    "           texture(uSourceTex, b).rgb * (100.0 / 256.0);\n"                                    \
    "}\n"

// Four bilinear taps stand in for a wider kernel. Their weights are products of 6/16 and 10/16 and
// add up to 256/256. A pixel a quarter into a texel reads at about -0.667 and 0.8 on each axis,
// and the weighted mean, -0.25 + 0.5, is again 0.25, so the blur does not shift the picture. The
// sign swap mirrors this for the other half of the texel. Alpha carries the share of the target's
// old colour for the blend stage.
const char* const kDisplayShaderBloomUpsampleFS =
    "in vec2 vUV;\n"
    "out vec4 fragColor;\n"
    "uniform sampler2D uSourceTex;\n"
    "uniform vec2 uUVStep;\n"
    "uniform vec2 uTexSize;\n"
    "uniform vec2 uBlendFactors;\n" QV_BLOOM_UPSAMPLE_FN
    "void main() {\n"
    "    fragColor = vec4(UpsampleBloom(vUV) * uBlendFactors.x, uBlendFactors.y);\n"
    "}\n";

// The pyramid has passed through two render-target draws, the linear image through one: the
// pyramid is sampled flipped, the linear image as is.
const char* const kDisplayShaderBloomFinalFS =
    "in vec2 vUV;\n"
    "out vec4 fragColor;\n"
    "uniform sampler2D uSourceTex;\n"
    "uniform sampler2D uBaseTex;\n"
    "uniform vec2 uUVStep;\n"
    "uniform vec2 uTexSize;\n"
    "uniform vec2 uBlendFactors;\n"
    "uniform vec4 uShoulderCurve;\n"
    "uniform vec4 uThresholds;\n"
    "uniform vec2 uBaseUVStep;\n"
    "uniform vec4 uBaseWeights;\n" QV_BLOOM_UPSAMPLE_FN
    "void main() {\n"
    "    vec3 bloom = UpsampleBloom(vec2(vUV.x, 1.0 - vUV.y));\n"
    "    vec2 o = uBaseUVStep;\n"
    "    vec3 corners = texture(uBaseTex, vUV + vec2(-o.x, -o.y)).rgb + texture(uBaseTex, vUV + vec2(o.x, -o.y)).rgb +\n"
    "                   texture(uBaseTex, vUV + vec2(-o.x, o.y)).rgb + texture(uBaseTex, vUV + vec2(o.x, o.y)).rgb;\n"
    "    vec3 sides = texture(uBaseTex, vUV + vec2(-o.x, 0.0)).rgb + texture(uBaseTex, vUV + vec2(o.x, 0.0)).rgb +\n"
    "                 texture(uBaseTex, vUV + vec2(0.0, -o.y)).rgb + texture(uBaseTex, vUV + vec2(0.0, o.y)).rgb;\n"
    "    vec3 d = corners * uBaseWeights.x + sides * uBaseWeights.y + texture(uBaseTex, vUV).rgb * uBaseWeights.z;\n"
    "    vec3 x = min(bloom * uBlendFactors.x + d, vec3(uThresholds.z));\n"
    "    vec3 curve = ((uShoulderCurve.x * x + uShoulderCurve.y) * x + uShoulderCurve.z) * x + uShoulderCurve.w;\n"
    "    vec3 r = max(mix(uThresholds.x * x, curve, vec3(1.0) - step(x, vec3(uThresholds.y))), 0.0);\n"
    "    r = mix(r * 12.92, 1.055 * pow(r, vec3(1.0 / 2.4)) - 0.055, step(vec3(0.0031308), r));\n"
    "    fragColor = vec4(r, 1.0);\n"
    "}\n";

#undef QV_BLOOM_UPSAMPLE_FN

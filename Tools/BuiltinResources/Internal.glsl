// The hidden shaders the render loops draw with: the camera's depth and
// depth-normals textures, the light pre-pass's lighting, shadow collection
// and depth-normals combination, the screen-space shadow blur, the copy
// blit, flares and halos. The tool puts in front of it one INTERNAL_* line
// for the shader, its mode lines (DEPTH_CUTOUT, DEPTH_NORMALS, BLUR_ROTATED,
// PREPASS_HDR) and one line per shader keyword of the variant.
//
// Encodings the loops and the surface shaders share:
// - depth-normals texture: view-space normal (camera looking down -z) as
//   n.xy * 0.5 + 0.5 in rg, linear depth over the far plane in ba as two
//   8-bit halves (b + a / 255); cleared to (0.5, 0.5, 1, 1), a surface
//   facing the camera at the far plane;
// - screen-space shadow texture: how lit in r (1 lit, 1 - strength in full
//   shadow), linear depth over the far plane in gb as in the depth-normals
//   texture, for the blur's depth test;
// - pre-pass light buffer: the HDR pass (PREPASS_HDR, pass 1) adds the light
//   (rgb) and the highlight (a) into a buffer cleared to black; the LDR pass
//   (pass 0) multiplies exp2 of minus them into a buffer cleared to white,
//   so that any number of lights add up without clamping at 1, and the
//   surface shaders' PrePassFinal takes -log2 of what it reads.

#if defined(INTERNAL_DEPTH) || defined(INTERNAL_COMBINE_DEPTH_NORMALS) || defined(INTERNAL_COLLECT_SHADOWS) || defined(INTERNAL_BLUR)
#define NEEDS_DEPTH_CODE 1
#endif
#if defined(INTERNAL_PREPASS_LIGHT) || defined(INTERNAL_COLLECT_SHADOWS)
#define NEEDS_RAY 1
#endif

varying vec4 uv;
#ifdef NEEDS_RAY
varying vec3 ray;
#endif
#if defined(INTERNAL_PREPASS_LIGHT)
varying vec4 screenPos;
#endif
#if defined(INTERNAL_FLARE) || defined(INTERNAL_HALO)
varying vec4 colour;
#endif
#if defined(INTERNAL_DEPTH)
varying vec3 viewNormal;
varying float viewDepth;
#endif

#ifdef VERTEX
#if defined(INTERNAL_DEPTH)
uniform vec4 _MainTex_ST;
uniform vec4 _ProjectionParams;
#endif
#if defined(INTERNAL_BLIT)
uniform vec4 _MainTex_TexelSize;
#endif
#if defined(INTERNAL_PREPASS_LIGHT)
uniform mat4 _WorldToCamera;
#endif
void main()
{
  gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
  uv = gl_MultiTexCoord0;
#if defined(INTERNAL_BLIT)
  // A source rendered upside down says so with a negative texel height.
  if (_MainTex_TexelSize.y < 0.0)
    uv.y = 1.0 - uv.y;
#endif
#if defined(INTERNAL_DEPTH)
  uv = vec4(gl_MultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw, 0.0, 0.0);
  vec4 eye = gl_ModelViewMatrix * gl_Vertex;
  viewDepth = -eye.z * _ProjectionParams.w;
  viewNormal = (gl_ModelViewMatrix * vec4(gl_Normal, 0.0)).xyz;
#endif
#if defined(INTERNAL_FLARE) || defined(INTERNAL_HALO)
  colour = gl_Color;
#endif
#if defined(INTERNAL_PREPASS_LIGHT)
  screenPos = vec4((gl_Position.xy + gl_Position.w) * 0.5, gl_Position.zw);
  // A screen quad brings the camera-space point of its corner on the near
  // plane as its normal; a light's volume comes in world space with none.
  ray = dot(gl_Normal, gl_Normal) > 0.0 ? gl_Normal : (_WorldToCamera * gl_Vertex).xyz;
#endif
#if defined(INTERNAL_COLLECT_SHADOWS)
  // The camera-space point of the corner on the far plane.
  ray = gl_Normal;
#endif
}
#endif

#ifdef FRAGMENT
#ifdef NEEDS_DEPTH_CODE
vec2 EncodeDepth(float d)
{
  vec2 e = vec2(1.0, 255.0) * clamp(d, 0.0, 1.0);
  e.y = fract(e.y);
  e.x -= e.y / 255.0;
  return e;
}
float DecodeDepth(vec2 e) { return dot(e, vec2(1.0, 1.0 / 255.0)); }
#endif
#if defined(INTERNAL_COMBINE_DEPTH_NORMALS) || defined(INTERNAL_COLLECT_SHADOWS) || defined(INTERNAL_PREPASS_LIGHT)
uniform sampler2D _CameraDepthTexture;
uniform vec4 _ZBufferParams;
uniform vec4 _ProjectionParams;
// Eye depth of a depth-buffer value of the camera's perspective projection.
float EyeDepth(float z) { return 1.0 / (_ZBufferParams.z * z + _ZBufferParams.w); }
#endif
#if defined(INTERNAL_COLLECT_SHADOWS) || defined(INTERNAL_PREPASS_LIGHT)
uniform mat4 _CameraToWorld;
uniform vec4 _LightShadowData;
uniform vec4 brimo_ShadowFadeCenterAndType;
// The distance shadows (and lightmap fades) run out over: from the fade
// sphere's centre, or along the view when there is no sphere.
float FadeDistance(vec3 worldPos, float eyeDepth)
{
  return mix(eyeDepth, length(worldPos - brimo_ShadowFadeCenterAndType.xyz), brimo_ShadowFadeCenterAndType.w);
}
#endif

#if defined(INTERNAL_BLIT)
uniform sampler2D _MainTex;
void main() { gl_FragColor = texture2D(_MainTex, uv.xy); }

#elif defined(INTERNAL_BLUR)
uniform sampler2D _MainTex;
uniform vec4 _BlurOffsets0;
uniform vec4 _BlurOffsets1;
uniform vec4 _BlurOffsets2;
uniform vec4 _BlurOffsets3;
uniform vec4 _BlurOffsets4;
uniform vec4 _BlurOffsets5;
uniform vec4 _BlurOffsets6;
uniform vec4 _BlurOffsets7;
uniform vec4 brimo_ShadowBlurParams;
float centreDepth;
float taps;
float weights;
// A tap counts only on the same surface: within brimo_ShadowBlurParams.x
// (0.2 units over the far plane) of the centre's depth.
void Tap(vec2 offset)
{
  vec4 t = texture2D(_MainTex, uv.xy + offset);
  float w = abs(DecodeDepth(t.gb) - centreDepth) <= brimo_ShadowBlurParams.x ? 1.0 : 0.0;
  taps += t.r * w;
  weights += w;
}
// Each offset is taken both ways, so that an edge blurs into a ramp
// symmetric about it; the rotated blur adds the disc turned a quarter.
void TapPair(vec2 o)
{
  Tap(o);
  Tap(-o);
#ifdef BLUR_ROTATED
  Tap(vec2(-o.y, o.x));
  Tap(vec2(o.y, -o.x));
#endif
}
void main()
{
  vec4 c = texture2D(_MainTex, uv.xy);
  centreDepth = DecodeDepth(c.gb);
  // The penumbra keeps its size in the world: full within
  // brimo_ShadowBlurParams.y (4 units times the fade over the far plane),
  // narrowing with the distance beyond.
  float scale = 1.0 / max(1.0, centreDepth / max(brimo_ShadowBlurParams.y, 1e-6));
  taps = c.r;
  weights = 1.0;
  TapPair(_BlurOffsets0.xy * scale);
  TapPair(_BlurOffsets1.xy * scale);
  TapPair(_BlurOffsets2.xy * scale);
  TapPair(_BlurOffsets3.xy * scale);
  TapPair(_BlurOffsets4.xy * scale);
  TapPair(_BlurOffsets5.xy * scale);
  TapPair(_BlurOffsets6.xy * scale);
  TapPair(_BlurOffsets7.xy * scale);
  gl_FragColor = vec4(taps / weights, c.gba);
}

#elif defined(INTERNAL_DEPTH)
#ifdef DEPTH_CUTOUT
uniform sampler2D _MainTex;
uniform vec4 _Color;
uniform float _Cutoff;
#endif
void main()
{
#ifdef DEPTH_CUTOUT
  if (texture2D(_MainTex, uv.xy).a * _Color.a < _Cutoff)
    discard;
#endif
#ifdef DEPTH_NORMALS
  vec3 n = normalize(viewNormal);
  gl_FragColor = vec4(n.xy * 0.5 + 0.5, EncodeDepth(viewDepth));
#else
  gl_FragColor = vec4(gl_FragCoord.z);
#endif
}

#elif defined(INTERNAL_COMBINE_DEPTH_NORMALS)
uniform sampler2D _CameraNormalsTexture;
uniform mat4 _WorldToCamera;
void main()
{
  float z = texture2D(_CameraDepthTexture, uv.xy).r;
  // Nothing drawn there: the cleared far-plane value stays.
  if (z >= 1.0)
    discard;
  vec3 world = texture2D(_CameraNormalsTexture, uv.xy).xyz * 2.0 - 1.0;
  // The camera's transform looks along +z; the view space along -z.
  vec3 n = normalize((_WorldToCamera * vec4(world, 0.0)).xyz) * vec3(1.0, 1.0, -1.0);
  gl_FragColor = vec4(n.xy * 0.5 + 0.5, EncodeDepth(EyeDepth(z) * _ProjectionParams.w));
}

#elif defined(INTERNAL_COLLECT_SHADOWS)
uniform mat4 _World2Shadow;
uniform mat4 _World2Shadow1;
uniform mat4 _World2Shadow2;
uniform mat4 _World2Shadow3;
uniform vec4 _LightSplitsNear;
uniform vec4 _LightSplitsFar;
uniform vec4 brimo_ShadowSplitSpheres0;
uniform vec4 brimo_ShadowSplitSpheres1;
uniform vec4 brimo_ShadowSplitSpheres2;
uniform vec4 brimo_ShadowSplitSpheres3;
uniform vec4 brimo_ShadowSplitSqRadii;
#ifdef SHADOWS_NATIVE
uniform sampler2DShadow _ShadowMapTexture;
float ShadowTap(vec3 c) { return shadow2D(_ShadowMapTexture, c).r; }
#else
uniform sampler2D _ShadowMapTexture;
float ShadowTap(vec3 c) { return texture2D(_ShadowMapTexture, c.xy).r < c.z ? 0.0 : 1.0; }
#endif
// Which cascade holds the point: by view depth between the splits, or by
// the first split sphere that holds it.
vec4 CascadeWeights(vec3 p, float eyeDepth)
{
#ifdef SHADOWS_SPLIT_SPHERES
  vec4 d = vec4(dot(p - brimo_ShadowSplitSpheres0.xyz, p - brimo_ShadowSplitSpheres0.xyz),
                dot(p - brimo_ShadowSplitSpheres1.xyz, p - brimo_ShadowSplitSpheres1.xyz),
                dot(p - brimo_ShadowSplitSpheres2.xyz, p - brimo_ShadowSplitSpheres2.xyz),
                dot(p - brimo_ShadowSplitSpheres3.xyz, p - brimo_ShadowSplitSpheres3.xyz));
  vec4 inside = vec4(lessThan(d, brimo_ShadowSplitSqRadii));
  return inside * clamp(1.0 - vec4(0.0, inside.xyz), 0.0, 1.0);
#else
  return vec4(greaterThanEqual(vec4(eyeDepth), _LightSplitsNear)) * vec4(lessThan(vec4(eyeDepth), _LightSplitsFar));
#endif
}
void main()
{
  float depth = EyeDepth(texture2D(_CameraDepthTexture, uv.xy).r);
  vec4 world = _CameraToWorld * vec4(ray * (depth / ray.z), 1.0);
  vec4 w = CascadeWeights(world.xyz, depth);
  vec4 c = (_World2Shadow * world) * w.x + (_World2Shadow1 * world) * w.y + (_World2Shadow2 * world) * w.z +
           (_World2Shadow3 * world) * w.w;
  // Past the last cascade nothing casts.
  float lit = dot(w, vec4(1.0)) > 0.0 ? mix(_LightShadowData.r, 1.0, ShadowTap(c.xyz)) : 1.0;
  float fade = clamp(FadeDistance(world.xyz, depth) * _LightShadowData.z + _LightShadowData.w, 0.0, 1.0);
  gl_FragColor = vec4(clamp(lit + fade, 0.0, 1.0), EncodeDepth(depth * _ProjectionParams.w), 1.0);
}

#elif defined(INTERNAL_PREPASS_LIGHT)
uniform sampler2D _CameraNormalsTexture;
uniform vec3 _WorldSpaceCameraPos;
uniform vec4 _LightPos;
uniform vec4 _LightDir;
uniform vec4 _LightColor;
uniform vec4 brimo_LightmapFade;
uniform sampler2D _LightTextureB0;
#if defined(POINT) || defined(SPOT) || defined(POINT_COOKIE) || defined(DIRECTIONAL_COOKIE)
uniform mat4 _LightMatrix0;
#endif
#if defined(SPOT) || defined(DIRECTIONAL_COOKIE)
uniform sampler2D _LightTexture0;
#endif
#ifdef POINT_COOKIE
uniform samplerCube _LightTexture0;
#endif

#if defined(SHADOWS_SCREEN)
uniform sampler2D _ShadowMapTexture;
float Shadow(vec3 worldPos) { return texture2DProj(_ShadowMapTexture, screenPos).r; }
#elif defined(SHADOWS_DEPTH)
uniform mat4 _World2Shadow;
uniform vec4 _ShadowOffsets0;
uniform vec4 _ShadowOffsets1;
uniform vec4 _ShadowOffsets2;
uniform vec4 _ShadowOffsets3;
#ifdef SHADOWS_NATIVE
uniform sampler2DShadow _ShadowMapTexture;
float ShadowTap(vec3 c) { return shadow2D(_ShadowMapTexture, c).r; }
#else
uniform sampler2D _ShadowMapTexture;
float ShadowTap(vec3 c) { return texture2D(_ShadowMapTexture, c.xy).r < c.z ? 0.0 : 1.0; }
#endif
float Shadow(vec3 worldPos)
{
  vec4 c = _World2Shadow * vec4(worldPos, 1.0);
  vec3 p = c.xyz / c.w;
#ifdef SHADOWS_SOFT
  float lit = (ShadowTap(p + _ShadowOffsets0.xyz) + ShadowTap(p + _ShadowOffsets1.xyz) +
               ShadowTap(p + _ShadowOffsets2.xyz) + ShadowTap(p + _ShadowOffsets3.xyz)) * 0.25;
#else
  float lit = ShadowTap(p);
#endif
  return mix(_LightShadowData.r, 1.0, lit);
}
#elif defined(SHADOWS_CUBE)
uniform samplerCube _ShadowMapTexture;
uniform vec4 _LightPositionRange;
float DecodeDistance(vec4 rgba) { return dot(rgba, vec4(1.0, 1.0 / 255.0, 1.0 / 65025.0, 1.0 / 160581375.0)); }
float ShadowTap(vec3 v, float d) { return DecodeDistance(textureCube(_ShadowMapTexture, v)) < d ? 0.0 : 1.0; }
float Shadow(vec3 worldPos)
{
  vec3 v = worldPos - _LightPositionRange.xyz;
  float d = length(v) * _LightPositionRange.w * 0.97;
#ifdef SHADOWS_SOFT
  float o = 0.0078125;
  float lit = (ShadowTap(v + vec3(o, o, o), d) + ShadowTap(v + vec3(-o, -o, o), d) +
               ShadowTap(v + vec3(-o, o, -o), d) + ShadowTap(v + vec3(o, -o, -o), d)) * 0.25;
#else
  float lit = ShadowTap(v, d);
#endif
  return mix(_LightShadowData.r, 1.0, lit);
}
#else
float Shadow(vec3 worldPos) { return 1.0; }
#endif

// The direction towards the light and its attenuation at a point: the
// built-in falloff over the squared distance in units of the range, the
// spot's cookie (projected by _LightMatrix0, lit only in front) and the
// cookies of point and directional lights.
float Attenuation(vec3 worldPos, out vec3 toLight)
{
#if defined(DIRECTIONAL) || defined(DIRECTIONAL_COOKIE)
  toLight = -_LightDir.xyz;
#ifdef DIRECTIONAL_COOKIE
  return texture2D(_LightTexture0, (_LightMatrix0 * vec4(worldPos, 1.0)).xy).a;
#else
  return 1.0;
#endif
#else
  vec3 d = _LightPos.xyz - worldPos;
  toLight = normalize(d);
  float atten = texture2D(_LightTextureB0, vec2(dot(d, d) * _LightPos.w, 0.5)).a;
#if defined(SPOT)
  vec4 c = _LightMatrix0 * vec4(worldPos, 1.0);
  atten *= c.w < 0.0 ? texture2D(_LightTexture0, c.xy / c.w).a : 0.0;
#elif defined(POINT_COOKIE)
  atten *= textureCube(_LightTexture0, (_LightMatrix0 * vec4(worldPos, 1.0)).xyz).a;
#endif
  return atten;
#endif
}

void main()
{
  vec2 at = screenPos.xy / screenPos.w;
  float depth = EyeDepth(texture2D(_CameraDepthTexture, at).r);
  vec3 worldPos = (_CameraToWorld * vec4(ray * (depth / ray.z), 1.0)).xyz;
  vec4 stored = texture2D(_CameraNormalsTexture, at);
  vec3 n = normalize(stored.xyz * 2.0 - 1.0);
  vec3 toLight;
  float atten = Attenuation(worldPos, toLight) * Shadow(worldPos);
  float ndotl = max(0.0, dot(n, toLight));
  // The highlight's exponent is the base pass's alpha (0: none).
  vec3 toEye = normalize(_WorldSpaceCameraPos - worldPos);
  float nh = max(0.0, dot(n, normalize(toLight + toEye)));
  float highlight = stored.a > 0.0 && ndotl > 0.0 ? pow(nh, stored.a * 128.0) : 0.0;
  // Where lightmaps take over, the realtime light fades out with distance.
  float fade = 1.0 - clamp(FadeDistance(worldPos, depth) * brimo_LightmapFade.z + brimo_LightmapFade.w, 0.0, 1.0);
  vec4 light = vec4(_LightColor.rgb * (ndotl * atten), highlight * atten) * fade;
#ifdef PREPASS_HDR
  gl_FragColor = light;
#else
  gl_FragColor = exp2(-light);
#endif
}

#elif defined(INTERNAL_FLARE)
uniform sampler2D _FlareTexture;
void main() { gl_FragColor = texture2D(_FlareTexture, uv.xy) * colour; }

#elif defined(INTERNAL_HALO)
uniform sampler2D _HaloFalloff;
// The render settings' falloff, full at the centre (0.5, 0.5), none at the rim.
void main() { gl_FragColor = texture2D(_HaloFalloff, uv.xy).a * colour; }
#endif
#endif

// The lit surface families: one text for every programmable pass of every
// standard shader. The tool puts in front of it one PASS_* line for the
// pass, one line per feature of the shader (NORMALMAP, SPECULAR, EMISSION,
// REFLECTION, ALPHA_BLEND, ALPHA_TEST, PARALLAX, DETAIL) and one line per
// shader keyword of the variant.
//
// Lighting, as the tests compute it (L the light colour, N.L clamped at 0):
//   diffuse   albedo * (SH(N) + 2 * L * N.L * atten)
//   specular  + 2 * L * _SpecColor * pow(max(0, N.H), _Shininess * 128) * gloss * atten,
//             gloss the main texture's alpha
//   emission  + albedo * _Illum.a
//   reflection + textureCube(_Cube, reflect(-V, N)) * _ReflectColor * the main texture's alpha
// Blended shaders output alpha = main texture alpha * _Color.a; cutout
// ones discard below _Cutoff. Additive passes add the light's diffuse and
// specular terms only.
//
// The pre-pass base pass writes the world-space normal packed to 0..1 and
// the highlight's exponent (_Shininess) in alpha. The pre-pass light buffer:
// the LDR buffer starts white and holds exp2 of minus the light, the HDR one
// (HDR_LIGHT_PREPASS_ON) holds the light itself.
//
// The shadow collector writes how lit in r and the linear depth over the
// far plane in gb, the screen-space shadow texture's layout (Internal.glsl).

#if defined(PASS_FORWARD_BASE) || defined(PASS_FORWARD_ADD) || defined(PASS_PREPASS_FINAL) || defined(PASS_UNLIT)
#define NEEDS_COLOUR 1
#endif
#if defined(NEEDS_COLOUR) || defined(PASS_PREPASS_BASE)
#define NEEDS_NORMAL 1
#endif
#if defined(NEEDS_NORMAL) && (defined(NORMALMAP) || defined(PARALLAX))
#define NEEDS_TANGENT 1
#endif
#if defined(SHADOWS_SCREEN) || defined(PASS_PREPASS_FINAL) || defined(ENABLE_LOD_FADE)
#define NEEDS_SCREEN 1
#endif

varying vec2 uv;
varying vec4 worldPos;
#ifdef NEEDS_NORMAL
varying vec3 worldNormal;
#endif
#ifdef NEEDS_TANGENT
varying vec3 worldTangent;
varying vec3 worldBinormal;
#endif
#ifdef LIGHTMAP_ON
varying vec2 lightmapUV;
#endif
#ifdef NEEDS_SCREEN
varying vec4 screenPos;
#endif
#if defined(VERTEXLIGHT_ON) && defined(PASS_FORWARD_BASE)
varying vec3 vertexLight;
#endif
#ifdef PASS_SHADOW_COLLECTOR
varying float viewDepth;
#endif

#ifdef VERTEX
uniform mat4 _Object2World;
uniform vec4 brimo_LightmapST;
uniform vec4 _MainTex_ST;
#ifdef PASS_SHADOW_CASTER
uniform vec4 brimo_LightShadowBias;
#endif
#ifdef NEEDS_TANGENT
attribute vec4 TANGENT;
#endif
#if defined(VERTEXLIGHT_ON) && defined(PASS_FORWARD_BASE)
uniform vec4 brimo_4LightPosX0;
uniform vec4 brimo_4LightPosY0;
uniform vec4 brimo_4LightPosZ0;
uniform vec4 brimo_4LightAtten0;
uniform vec4 brimo_LightColor0;
uniform vec4 brimo_LightColor1;
uniform vec4 brimo_LightColor2;
uniform vec4 brimo_LightColor3;
// Four point lights at once, each N.L over 1 + squared distance * attenuation.
vec3 FourPointLights(vec3 pos, vec3 n)
{
  vec4 dx = brimo_4LightPosX0 - pos.x;
  vec4 dy = brimo_4LightPosY0 - pos.y;
  vec4 dz = brimo_4LightPosZ0 - pos.z;
  vec4 lengthSq = dx * dx + dy * dy + dz * dz;
  vec4 ndotl = max(vec4(0.0), (dx * n.x + dy * n.y + dz * n.z) * inversesqrt(max(lengthSq, vec4(1e-6))));
  vec4 atten = 1.0 / (1.0 + lengthSq * brimo_4LightAtten0);
  vec4 diff = ndotl * atten;
  return brimo_LightColor0.rgb * diff.x + brimo_LightColor1.rgb * diff.y + brimo_LightColor2.rgb * diff.z +
         brimo_LightColor3.rgb * diff.w;
}
#endif
void main()
{
  gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
  worldPos = _Object2World * gl_Vertex;
#ifdef SPLAT
  uv = gl_MultiTexCoord0.xy;
#else
  uv = gl_MultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw;
#endif
#ifdef NEEDS_NORMAL
  worldNormal = (_Object2World * vec4(gl_Normal, 0.0)).xyz;
#endif
#ifdef NEEDS_TANGENT
  worldTangent = (_Object2World * vec4(TANGENT.xyz, 0.0)).xyz;
  worldBinormal = cross(worldNormal, worldTangent) * (TANGENT.w < 0.0 ? -1.0 : 1.0);
#endif
#ifdef LIGHTMAP_ON
  lightmapUV = gl_MultiTexCoord1.xy * brimo_LightmapST.xy + brimo_LightmapST.zw;
#endif
#ifdef NEEDS_SCREEN
  screenPos = vec4((gl_Position.xy + gl_Position.w) * 0.5, gl_Position.zw);
#endif
#if defined(VERTEXLIGHT_ON) && defined(PASS_FORWARD_BASE)
  vertexLight = FourPointLights(worldPos.xyz, normalize(worldNormal));
#endif
#ifdef PASS_SHADOW_COLLECTOR
  viewDepth = -(gl_ModelViewMatrix * gl_Vertex).z;
#endif
#if defined(PASS_SHADOW_CASTER) && !defined(SHADOWS_CUBE)
  // Nudged away from the light by the loop's bias so surfaces do not shadow themselves.
  gl_Position.z += brimo_LightShadowBias.x * gl_Position.w;
#endif
}
#endif

#ifdef FRAGMENT
uniform vec4 _Color;
uniform sampler2D _MainTex;
uniform vec3 _WorldSpaceCameraPos;
#ifdef ALPHA_TEST
uniform float _Cutoff;
#endif
#ifdef SPECULAR
uniform vec4 _SpecColor;
uniform float _Shininess;
#endif
#ifdef NORMALMAP
uniform sampler2D _BumpMap;
#endif
#ifdef PARALLAX
uniform sampler2D _ParallaxMap;
uniform float _Parallax;
#endif
#ifdef DETAIL
uniform sampler2D _Detail;
#endif
#ifdef DECAL
uniform sampler2D _DecalTex;
#endif
#ifdef SPLAT
uniform sampler2D _Control;
uniform sampler2D _Splat0;
uniform sampler2D _Splat1;
uniform sampler2D _Splat2;
uniform sampler2D _Splat3;
uniform vec4 _Splat0_ST;
uniform vec4 _Splat1_ST;
uniform vec4 _Splat2_ST;
uniform vec4 _Splat3_ST;
#endif
#ifdef EMISSION
uniform sampler2D _Illum;
#endif
#ifdef REFLECTION
uniform samplerCube _Cube;
uniform vec4 _ReflectColor;
#endif
#ifdef ENABLE_LOD_FADE
uniform vec4 brimo_Scale;
uniform sampler2D _DitherMaskLOD2D;
#endif

struct Surface
{
  vec3 albedo;
  float alpha;
  float gloss;
  vec3 normal;
  vec3 emission;
};

vec2 SurfaceUV()
{
#if defined(PARALLAX) && defined(NEEDS_TANGENT)
  // Steps the texture coordinate along the view direction by the height.
  vec3 toEye = normalize(_WorldSpaceCameraPos - worldPos.xyz);
  vec3 view = vec3(dot(toEye, normalize(worldTangent)), dot(toEye, normalize(worldBinormal)),
                   dot(toEye, normalize(worldNormal)));
  float h = texture2D(_ParallaxMap, uv).a * _Parallax - _Parallax * 0.5;
  return uv + h * view.xy / (view.z + 0.42);
#else
  return uv;
#endif
}

float SurfaceAlpha(vec2 at)
{
  return texture2D(_MainTex, at).a * _Color.a;
}

void ClipSurface(float alpha)
{
#ifdef ALPHA_TEST
  if (alpha < _Cutoff)
    discard;
#endif
#ifdef ENABLE_LOD_FADE
  // Screen-door fade: brimo_Scale.z is the share of the object still shown.
  vec2 cell = floor(mod(screenPos.xy / screenPos.w * vec2(1024.0), 4.0));
  float threshold = (cell.x * 4.0 + cell.y + 0.5) / 16.0;
  if (threshold > brimo_Scale.z)
    discard;
#endif
}

#ifdef NEEDS_NORMAL
Surface ReadSurface()
{
  Surface s;
  vec2 at = SurfaceUV();
#if defined(SPLAT)
  // Up to four layers blended by the control map's channels.
  vec4 control = texture2D(_Control, uv);
  vec4 tex = vec4(0.0);
  tex.rgb += control.r * texture2D(_Splat0, uv * _Splat0_ST.xy + _Splat0_ST.zw).rgb;
  tex.rgb += control.g * texture2D(_Splat1, uv * _Splat1_ST.xy + _Splat1_ST.zw).rgb;
  tex.rgb += control.b * texture2D(_Splat2, uv * _Splat2_ST.xy + _Splat2_ST.zw).rgb;
  tex.rgb += control.a * texture2D(_Splat3, uv * _Splat3_ST.xy + _Splat3_ST.zw).rgb;
  tex.a = 1.0;
  s.albedo = tex.rgb;
#elif defined(DECAL)
  vec4 tex = texture2D(_MainTex, at);
  vec4 decal = texture2D(_DecalTex, at);
  s.albedo = mix(tex.rgb, decal.rgb, decal.a) * _Color.rgb;
#else
  vec4 tex = texture2D(_MainTex, at);
  s.albedo = tex.rgb * _Color.rgb;
#endif
#ifdef DETAIL
  s.albedo *= texture2D(_Detail, at).rgb * 2.0;
#endif
  s.alpha = tex.a * _Color.a;
  s.gloss = tex.a;
  vec3 n = normalize(worldNormal);
#ifdef NEEDS_TANGENT
#ifdef NORMALMAP
  // A mesh without tangents keeps its own normal.
  if (dot(worldTangent, worldTangent) > 1e-8)
  {
    vec3 t = texture2D(_BumpMap, at).rgb * 2.0 - 1.0;
    n = normalize(normalize(worldTangent) * t.x + normalize(worldBinormal) * t.y + n * t.z);
  }
#endif
#endif
  s.normal = n;
  s.emission = vec3(0.0);
#ifdef EMISSION
  s.emission += s.albedo * texture2D(_Illum, at).a;
#endif
#ifdef REFLECTION
  vec3 toEye = normalize(_WorldSpaceCameraPos - worldPos.xyz);
  s.emission += textureCube(_Cube, reflect(-toEye, n)).rgb * _ReflectColor.rgb * tex.a;
#endif
  return s;
}
#endif

#if defined(PASS_FORWARD_BASE) || defined(PASS_PREPASS_FINAL)
uniform vec4 brimo_SHAr;
uniform vec4 brimo_SHAg;
uniform vec4 brimo_SHAb;
uniform vec4 brimo_SHBr;
uniform vec4 brimo_SHBg;
uniform vec4 brimo_SHBb;
uniform vec4 brimo_SHC;
vec3 EvaluateSH(vec3 n)
{
  vec4 n1 = vec4(n, 1.0);
  vec3 linear = vec3(dot(brimo_SHAr, n1), dot(brimo_SHAg, n1), dot(brimo_SHAb, n1));
  vec4 b = n.xyzz * n.yzzx;
  vec3 quadratic = vec3(dot(brimo_SHBr, b), dot(brimo_SHBg, b), dot(brimo_SHBb, b));
  return linear + quadratic + brimo_SHC.rgb * (n.x * n.x - n.y * n.y);
}
#endif

#ifdef LIGHTMAP_ON
uniform sampler2D brimo_Lightmap;
#ifdef DIRLIGHTMAP_ON
uniform sampler2D brimo_LightmapInd;
#endif
vec3 LightmapLight(vec3 n)
{
  vec3 light = texture2D(brimo_Lightmap, lightmapUV).rgb * 2.0;
#ifdef DIRLIGHTMAP_ON
  // The second map holds the dominant incoming direction, 0.5 meaning 0.
  vec3 dir = texture2D(brimo_LightmapInd, lightmapUV).rgb * 2.0 - 1.0;
  if (dot(dir, dir) > 1e-6)
    light *= max(0.0, dot(n, normalize(dir))) * 2.0;
#endif
  return light;
}
#endif

#if defined(PASS_FORWARD_BASE) || defined(PASS_FORWARD_ADD)
uniform vec4 _LightColor0;
uniform vec4 _WorldSpaceLightPos0;
uniform vec4 _LightShadowData;
#if defined(POINT) || defined(SPOT) || defined(POINT_COOKIE) || defined(DIRECTIONAL_COOKIE)
uniform mat4 _LightMatrix0;
#endif
#if defined(POINT) || defined(DIRECTIONAL_COOKIE)
uniform sampler2D _LightTexture0;
#endif
#ifdef SPOT
uniform sampler2D _LightTexture0;
uniform sampler2D _LightTextureB0;
#endif
#ifdef POINT_COOKIE
uniform samplerCube _LightTexture0;
uniform sampler2D _LightTextureB0;
#endif

#if defined(SHADOWS_SCREEN)
uniform sampler2D _ShadowMapTexture;
float Shadow() { return texture2DProj(_ShadowMapTexture, screenPos).r; }
#elif defined(SHADOWS_DEPTH) && defined(PASS_FORWARD_ADD)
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
float Shadow()
{
  vec4 c = _World2Shadow * worldPos;
  vec3 p = c.xyz / c.w;
#ifdef SHADOWS_SOFT
  float lit = (ShadowTap(p + _ShadowOffsets0.xyz) + ShadowTap(p + _ShadowOffsets1.xyz) +
               ShadowTap(p + _ShadowOffsets2.xyz) + ShadowTap(p + _ShadowOffsets3.xyz)) * 0.25;
#else
  float lit = ShadowTap(p);
#endif
  return mix(_LightShadowData.r, 1.0, lit);
}
#elif defined(SHADOWS_CUBE) && defined(PASS_FORWARD_ADD)
uniform samplerCube _ShadowMapTexture;
uniform vec4 _LightPositionRange;
float DecodeDistance(vec4 rgba) { return dot(rgba, vec4(1.0, 1.0 / 255.0, 1.0 / 65025.0, 1.0 / 160581375.0)); }
float ShadowTap(vec3 v, float d) { return DecodeDistance(textureCube(_ShadowMapTexture, v)) < d ? 0.0 : 1.0; }
float Shadow()
{
  vec3 v = worldPos.xyz - _LightPositionRange.xyz;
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
float Shadow() { return 1.0; }
#endif

// The light's direction towards the surface point and its attenuation.
float LightAttenuation(out vec3 toLight)
{
#if defined(POINT)
  toLight = normalize(_WorldSpaceLightPos0.xyz - worldPos.xyz);
  vec3 c = (_LightMatrix0 * worldPos).xyz;
  return texture2D(_LightTexture0, vec2(dot(c, c), 0.5)).a;
#elif defined(SPOT)
  toLight = normalize(_WorldSpaceLightPos0.xyz - worldPos.xyz);
  vec4 c = _LightMatrix0 * worldPos;
  float cookie = c.z > 0.0 ? texture2D(_LightTexture0, c.xy / c.w + 0.5).a : 0.0;
  return cookie * texture2D(_LightTextureB0, vec2(dot(c.xyz, c.xyz), 0.5)).a;
#elif defined(POINT_COOKIE)
  toLight = normalize(_WorldSpaceLightPos0.xyz - worldPos.xyz);
  vec3 c = (_LightMatrix0 * worldPos).xyz;
  return textureCube(_LightTexture0, c).a * texture2D(_LightTextureB0, vec2(dot(c, c), 0.5)).a;
#elif defined(DIRECTIONAL_COOKIE)
  toLight = normalize(_WorldSpaceLightPos0.xyz);
  return texture2D(_LightTexture0, (_LightMatrix0 * worldPos).xy).a;
#else
  toLight = normalize(_WorldSpaceLightPos0.xyz);
  return 1.0;
#endif
}

vec3 DirectLight(Surface s, vec3 toLight, float atten)
{
  float ndotl = max(0.0, dot(s.normal, toLight));
  vec3 light = s.albedo * ndotl;
#ifdef SPECULAR
  vec3 toEye = normalize(_WorldSpaceCameraPos - worldPos.xyz);
  float nh = max(0.0, dot(s.normal, normalize(toLight + toEye)));
  light += _SpecColor.rgb * (pow(nh, _Shininess * 128.0) * s.gloss);
#endif
  return _LightColor0.rgb * light * (atten * 2.0);
}
#endif

#ifdef PASS_PREPASS_FINAL
uniform sampler2D _LightBuffer;
#endif

#ifdef PASS_SHADOW_CASTER
#ifdef SHADOWS_CUBE
uniform vec4 _LightPositionRange;
vec4 EncodeDistance(float v)
{
  vec4 e = fract(vec4(1.0, 255.0, 65025.0, 160581375.0) * min(v, 0.999));
  return e - e.yzww * vec4(1.0 / 255.0, 1.0 / 255.0, 1.0 / 255.0, 0.0);
}
#endif
#endif

#ifdef PASS_SHADOW_COLLECTOR
uniform sampler2D _ShadowMapTexture;
uniform mat4 _World2Shadow;
uniform mat4 _World2Shadow1;
uniform mat4 _World2Shadow2;
uniform mat4 _World2Shadow3;
uniform vec4 _LightSplitsNear;
uniform vec4 _LightSplitsFar;
uniform vec4 _LightShadowData;
uniform vec4 brimo_ShadowSplitSpheres0;
uniform vec4 brimo_ShadowSplitSpheres1;
uniform vec4 brimo_ShadowSplitSpheres2;
uniform vec4 brimo_ShadowSplitSpheres3;
uniform vec4 brimo_ShadowSplitSqRadii;
uniform vec4 brimo_ShadowFadeCenterAndType;
uniform vec4 _ProjectionParams;
// Linear depth over the far plane as two 8-bit halves, for the blur's
// depth test (Internal.glsl reads it back).
vec2 EncodeDepth(float d)
{
  vec2 e = vec2(1.0, 255.0) * clamp(d, 0.0, 1.0);
  e.y = fract(e.y);
  e.x -= e.y / 255.0;
  return e;
}
vec4 CascadeWeights()
{
#ifdef SHADOWS_SPLIT_SPHERES
  vec3 p = worldPos.xyz;
  vec4 d = vec4(dot(p - brimo_ShadowSplitSpheres0.xyz, p - brimo_ShadowSplitSpheres0.xyz),
                dot(p - brimo_ShadowSplitSpheres1.xyz, p - brimo_ShadowSplitSpheres1.xyz),
                dot(p - brimo_ShadowSplitSpheres2.xyz, p - brimo_ShadowSplitSpheres2.xyz),
                dot(p - brimo_ShadowSplitSpheres3.xyz, p - brimo_ShadowSplitSpheres3.xyz));
  vec4 inside = vec4(lessThan(d, brimo_ShadowSplitSqRadii));
  return inside * clamp(1.0 - vec4(0.0, inside.xyz), 0.0, 1.0);
#else
  return vec4(greaterThanEqual(vec4(viewDepth), _LightSplitsNear)) * vec4(lessThan(vec4(viewDepth), _LightSplitsFar));
#endif
}
#endif

void main()
{
#if defined(PASS_FORWARD_BASE)
  Surface s = ReadSurface();
  ClipSurface(s.alpha);
  vec3 toLight;
  float atten = LightAttenuation(toLight) * Shadow();
  vec3 c = s.emission;
#ifdef LIGHTMAP_ON
  c += s.albedo * LightmapLight(s.normal);
#else
  c += s.albedo * EvaluateSH(s.normal) + DirectLight(s, toLight, atten);
#ifdef VERTEXLIGHT_ON
  c += s.albedo * vertexLight * 2.0;
#endif
#endif
  gl_FragColor = vec4(c, s.alpha);
#elif defined(PASS_FORWARD_ADD)
  Surface s = ReadSurface();
  ClipSurface(s.alpha);
  vec3 toLight;
  float atten = LightAttenuation(toLight) * Shadow();
  gl_FragColor = vec4(DirectLight(s, toLight, atten), s.alpha);
#elif defined(PASS_PREPASS_BASE)
  vec2 at = SurfaceUV();
  float alpha = SurfaceAlpha(at);
  ClipSurface(alpha);
  vec3 n = normalize(worldNormal);
#if defined(NORMALMAP) && defined(NEEDS_TANGENT)
  if (dot(worldTangent, worldTangent) > 1e-8)
  {
    vec3 t = texture2D(_BumpMap, at).rgb * 2.0 - 1.0;
    n = normalize(normalize(worldTangent) * t.x + normalize(worldBinormal) * t.y + n * t.z);
  }
#endif
  // The world-space normal packed to 0..1; the highlight's exponent in alpha.
#ifdef SPECULAR
  gl_FragColor = vec4(n * 0.5 + 0.5, _Shininess);
#else
  gl_FragColor = vec4(n * 0.5 + 0.5, 0.0);
#endif
#elif defined(PASS_PREPASS_FINAL)
  Surface s = ReadSurface();
  ClipSurface(s.alpha);
  vec4 light = texture2DProj(_LightBuffer, screenPos);
#ifndef HDR_LIGHT_PREPASS_ON
  light = -log2(max(light, vec4(1.0 / 65536.0)));
#endif
#ifdef LIGHTMAP_ON
  light.rgb += LightmapLight(s.normal);
#else
  light.rgb += EvaluateSH(s.normal);
#endif
  vec3 c = s.albedo * light.rgb + s.emission;
#ifdef SPECULAR
  c += light.rgb * _SpecColor.rgb * (light.a * s.gloss);
#endif
  gl_FragColor = vec4(c, s.alpha);
#elif defined(PASS_SHADOW_CASTER)
  ClipSurface(SurfaceAlpha(uv));
#ifdef SHADOWS_CUBE
  gl_FragColor = EncodeDistance(length(worldPos.xyz - _LightPositionRange.xyz) * _LightPositionRange.w);
#else
  gl_FragColor = vec4(gl_FragCoord.z);
#endif
#elif defined(PASS_SHADOW_COLLECTOR)
  ClipSurface(SurfaceAlpha(uv));
  vec4 w = CascadeWeights();
  vec4 c = (_World2Shadow * worldPos) * w.x + (_World2Shadow1 * worldPos) * w.y + (_World2Shadow2 * worldPos) * w.z +
           (_World2Shadow3 * worldPos) * w.w;
  float lit = texture2D(_ShadowMapTexture, c.xy).r < c.z ? _LightShadowData.r : 1.0;
  // Past the shadow distance the shadow fades out.
  vec3 fromCentre = worldPos.xyz - brimo_ShadowFadeCenterAndType.xyz;
  float fade = clamp(length(fromCentre) * _LightShadowData.z + _LightShadowData.w, 0.0, 1.0);
  gl_FragColor = vec4(clamp(lit + fade, 0.0, 1.0), EncodeDepth(viewDepth * _ProjectionParams.w), 1.0);
#elif defined(PASS_UNLIT)
  Surface s = ReadSurface();
  gl_FragColor = vec4(s.emission, s.alpha);
#endif
}
#endif

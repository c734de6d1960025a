// The unlit and special families: particles, GUI, font, flare, sky, the
// soft-edged cutout and the terrain's details and billboards. The tool puts
// in front of it one EFFECT_* line for the family, the family's mode lines
// (a particle blend, a sky face) and one line per shader keyword of the
// variant.

varying vec4 colour;
varying vec4 uv;
#if defined(SOFTPARTICLES_ON)
varying vec4 screenPos;
varying float eyeDepth;
#endif
#if defined(EFFECT_GUI)
varying vec2 clipUV;
#endif
#if defined(EFFECT_GRASS) || defined(EFFECT_TREE_BILLBOARD)
varying vec3 worldNormal;
#endif

#ifdef VERTEX
uniform vec4 _MainTex_ST;
#if defined(EFFECT_GUI)
uniform mat4 _GUIClipTextureMatrix;
#endif
#if defined(EFFECT_GRASS)
uniform mat4 _Object2World;
uniform vec4 _WaveAndDistance;
uniform vec4 _WavingTint;
uniform vec4 _CameraPosition;
uniform vec4 _CameraRight;
uniform vec4 _CameraUp;
#ifdef GRASS_BILLBOARD
attribute vec4 TANGENT;
#endif
#endif
#if defined(EFFECT_TREE_BILLBOARD)
uniform vec4 _TreeBillboardCameraRight;
uniform vec4 _TreeBillboardCameraUp;
#endif
void main()
{
  vec4 v = gl_Vertex;
  colour = gl_Color;
  uv = vec4(gl_MultiTexCoord0.xy * _MainTex_ST.xy + _MainTex_ST.zw, 0.0, 0.0);
#if defined(EFFECT_GRASS)
#ifdef GRASS_BILLBOARD
  // Billboard corners sit at their base point; the tangent holds the offset.
  v.xyz += TANGENT.x * _CameraRight.xyz + TANGENT.y * _CameraUp.xyz;
  float sway = gl_MultiTexCoord0.y;
#else
  float sway = colour.a;
#endif
  // Grass sways with the wind, the tips most, tinted as it bends.
  float wave = sin(_WaveAndDistance.x * 2.0 + v.x * 0.37 + v.z * 0.29) * _WaveAndDistance.z * 0.1 * sway;
  v.xz += vec2(wave, wave * 0.5);
  colour.rgb *= mix(vec3(1.0), _WavingTint.rgb * 2.0, abs(wave) * 4.0);
  // Faded out towards the detail distance.
  vec3 offset = (_Object2World * v).xyz - _CameraPosition.xyz;
  colour.a = clamp(2.0 * (_WaveAndDistance.w - dot(offset, offset)) * _CameraPosition.w, 0.0, 1.0);
  worldNormal = (_Object2World * vec4(gl_Normal, 0.0)).xyz;
#endif
#if defined(EFFECT_TREE_BILLBOARD)
  v.xyz += gl_MultiTexCoord1.x * _TreeBillboardCameraRight.xyz + gl_MultiTexCoord1.y * _TreeBillboardCameraUp.xyz;
  uv = vec4(gl_MultiTexCoord0.x, gl_MultiTexCoord0.y > 0.0 ? 1.0 : 0.0, 0.0, 0.0);
  worldNormal = vec3(0.0, 1.0, 0.0);
#endif
#if defined(EFFECT_SKY_CUBE)
  uv = vec4(gl_Vertex.xyz, 0.0);
#endif
  gl_Position = gl_ModelViewProjectionMatrix * v;
#if defined(SOFTPARTICLES_ON)
  screenPos = vec4((gl_Position.xy + gl_Position.w) * 0.5, gl_Position.zw);
  eyeDepth = -(gl_ModelViewMatrix * v).z;
#endif
#if defined(EFFECT_GUI)
  clipUV = (_GUIClipTextureMatrix * (gl_ModelViewMatrix * v)).xy;
#endif
}
#endif

#ifdef FRAGMENT
#if defined(EFFECT_SKY_CUBE)
uniform samplerCube _Tex;
#elif defined(EFFECT_SKY_FACE)
uniform sampler2D SKY_FACE;
#else
uniform sampler2D _MainTex;
#endif

#if defined(EFFECT_PARTICLE)
uniform vec4 _TintColor;
#ifdef SOFTPARTICLES_ON
uniform sampler2D _CameraDepthTexture;
uniform vec4 _ZBufferParams;
uniform float _InvFade;
#endif
#endif
#if defined(EFFECT_GUI)
uniform sampler2D _GUIClipTexture;
#endif
#if defined(EFFECT_FONT) || defined(GUI_TEXT) || defined(EFFECT_SOFT_EDGE)
uniform vec4 _Color;
#endif
#if defined(EFFECT_SKY_CUBE) || defined(EFFECT_SKY_FACE)
uniform vec4 _Tint;
#endif
#if defined(EFFECT_SOFT_EDGE) || defined(EFFECT_GRASS) || defined(EFFECT_TREE_BILLBOARD)
uniform float _Cutoff;
#endif
#if defined(EFFECT_GRASS) || defined(EFFECT_TREE_BILLBOARD)
uniform vec4 _LightColor0;
uniform vec4 _WorldSpaceLightPos0;
uniform vec4 brimo_SHAr;
uniform vec4 brimo_SHAg;
uniform vec4 brimo_SHAb;
#endif

void main()
{
#if defined(EFFECT_PARTICLE)
  vec4 tex = texture2D(_MainTex, uv.xy);
  float fade = 1.0;
#ifdef SOFTPARTICLES_ON
  // Thinned where the particle meets the scene's depth.
  float sceneDepth = 1.0 / (_ZBufferParams.z * texture2DProj(_CameraDepthTexture, screenPos).r + _ZBufferParams.w);
  fade = clamp(_InvFade * (sceneDepth - eyeDepth), 0.0, 1.0);
#endif
#if defined(PARTICLE_ADD) || defined(PARTICLE_ALPHA_BLEND)
  vec4 c = 2.0 * colour * _TintColor * tex;
  c.a *= fade;
#elif defined(PARTICLE_ADD_MULTIPLY) || defined(PARTICLE_PREMULTIPLY)
  vec4 c = colour * tex;
  c.rgb *= c.a * fade;
  c.a *= fade;
#elif defined(PARTICLE_ADD_SMOOTH)
  vec4 c = colour * tex;
  c.rgb *= c.a * fade;
#elif defined(PARTICLE_MULTIPLY)
  vec4 c = vec4(mix(vec3(1.0), tex.rgb * colour.rgb, tex.a * colour.a * fade), 1.0);
#elif defined(PARTICLE_MULTIPLY_DOUBLE)
  vec4 c = vec4(mix(vec3(0.5), tex.rgb * colour.rgb, tex.a * colour.a * fade), 1.0);
#endif
  gl_FragColor = c;
#elif defined(EFFECT_GUI)
  float clip = texture2D(_GUIClipTexture, clipUV).a;
  vec4 tex = texture2D(_MainTex, uv.xy);
#if defined(GUI_TEXT)
  gl_FragColor = vec4(colour.rgb * _Color.rgb, colour.a * _Color.a * tex.a * clip);
#elif defined(GUI_CLIP)
  gl_FragColor = vec4(colour.rgb * tex.rgb, colour.a * tex.a * clip);
#elif defined(GUI_TEXTURE)
  // A screen texture's colour is neutral at grey.
  gl_FragColor = 2.0 * colour * tex;
#else
  gl_FragColor = colour * tex;
#endif
#elif defined(EFFECT_FONT)
  gl_FragColor = vec4(colour.rgb * _Color.rgb, colour.a * _Color.a * texture2D(_MainTex, uv.xy).a);
#elif defined(EFFECT_FLARE)
  gl_FragColor = texture2D(_MainTex, uv.xy) * colour;
#elif defined(EFFECT_SKY_FACE)
  gl_FragColor = vec4(texture2D(SKY_FACE, uv.xy).rgb * _Tint.rgb * 2.0, 1.0);
#elif defined(EFFECT_SKY_CUBE)
  gl_FragColor = vec4(textureCube(_Tex, uv.xyz).rgb * _Tint.rgb * 2.0, 1.0);
#elif defined(EFFECT_SOFT_EDGE)
  vec4 c = _Color * texture2D(_MainTex, uv.xy);
#ifdef SOFT_EDGE_OPAQUE
  if (c.a < _Cutoff)
    discard;
#else
  if (c.a >= _Cutoff)
    discard;
#endif
  gl_FragColor = c;
#elif defined(EFFECT_GRASS) || defined(EFFECT_TREE_BILLBOARD)
  vec4 c = texture2D(_MainTex, uv.xy) * colour;
  if (c.a < _Cutoff)
    discard;
  vec3 n = normalize(worldNormal);
  vec4 n1 = vec4(n, 1.0);
  vec3 ambient = vec3(dot(brimo_SHAr, n1), dot(brimo_SHAg, n1), dot(brimo_SHAb, n1));
  vec3 light = ambient + _LightColor0.rgb * (max(0.0, dot(n, normalize(_WorldSpaceLightPos0.xyz))) * 2.0);
  gl_FragColor = vec4(c.rgb * light, c.a);
#endif
}
#endif

#pragma once
// Our own shaders for scenes that tests and the sample data write: "Diffuse"
// (a forward base pass with the main directional light, the ambient and the
// vertex lights; one additive pass per extra per-pixel light; a vertex-lit
// fixed-function fallback) and "Unlit Color" (one flat colour, no light).
// The GLSL sub-programs serve the "opengl" renderer; the fixed-function
// sub-shaders every other one.
//
// Lighting terms, as the analytic checks compute them: the base pass gives
// _Color * (SH(N) + 2 * lightColour * max(0, N.L)) with lightColour =
// colour * intensity, the SH holding the ambient (which alone evaluates to
// the render settings' ambient) and the lights taken per vertex or into SH
// (not evaluated here but through the SH); an additive pass adds _Color * 2 * lightColour * max(0, N.L)
// * attenuation, the attenuation read from the light texture at the squared
// light-space distance.

// The pieces both lit passes share: the bindings and vertex stage (world
// normal, world position, texture coordinate) and the fragment stage's
// inputs with the albedo. Spliced into the shader text below.
#define BRIMO_DIFFUSE_PASS_HEAD                                                                                      \
  "    Program \"vp\" { SubProgram \"opengl \" { Bind \"vertex\" Vertex Bind \"normal\" Normal Bind \"texcoord\" TexCoord0\n" \
  "\"!!GLSL\n"                                                                                                      \
  "#ifdef VERTEX\n"                                                                                                  \
  "uniform mat4 _Object2World;\n"                                                                                    \
  "varying vec3 worldNormal;\n"                                                                                      \
  "varying vec4 worldPos;\n"                                                                                         \
  "varying vec2 uv;\n"                                                                                               \
  "void main() {\n"                                                                                                  \
  "  gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;\n"                                                     \
  "  worldNormal = (_Object2World * vec4(gl_Normal, 0.0)).xyz;\n"                                                   \
  "  worldPos = _Object2World * gl_Vertex;\n"                                                                       \
  "  uv = gl_MultiTexCoord0.xy;\n"                                                                                  \
  "}\n"                                                                                                              \
  "#endif\n"                                                                                                         \
  "#ifdef FRAGMENT\n"                                                                                                \
  "uniform vec4 _Color;\n"                                                                                           \
  "uniform sampler2D _MainTex;\n"                                                                                    \
  "uniform vec4 _LightColor0;\n"                                                                                     \
  "uniform vec4 _WorldSpaceLightPos0;\n"                                                                             \
  "varying vec3 worldNormal;\n"                                                                                      \
  "varying vec4 worldPos;\n"                                                                                         \
  "varying vec2 uv;\n"
#define BRIMO_DIFFUSE_PASS_TAIL \
  "#endif\n"                    \
  "\" } }\n"                    \
  "    Program \"fp\" { SubProgram \"opengl \" { Bind \"vertex\" Vertex \"!!GLSL\" } }\n"

inline constexpr char kDiffuseShaderText[] =
  "Shader \"Diffuse\" {\n"
  "Properties { _Color (\"Main Color\", Color) = (1,1,1,1) _MainTex (\"Base (RGB)\", 2D) = \"white\" {} }\n"
  "SubShader {\n"
  "  Tags { \"RenderType\" = \"Opaque\" }\n"
  "  Pass { Tags { \"LightMode\" = \"ForwardBase\" }\n"
  BRIMO_DIFFUSE_PASS_HEAD
  "uniform vec4 brimo_SHAr;\n"
  "uniform vec4 brimo_SHAg;\n"
  "uniform vec4 brimo_SHAb;\n"
  "uniform vec4 brimo_SHBr;\n"
  "uniform vec4 brimo_SHBg;\n"
  "uniform vec4 brimo_SHBb;\n"
  "uniform vec4 brimo_SHC;\n"
  "vec3 EvaluateSH(vec3 n) {\n"
  "  vec4 n1 = vec4(n, 1.0);\n"
  "  vec3 linear = vec3(dot(brimo_SHAr, n1), dot(brimo_SHAg, n1), dot(brimo_SHAb, n1));\n"
  "  vec4 b = n.xyzz * n.yzzx;\n"
  "  vec3 quadratic = vec3(dot(brimo_SHBr, b), dot(brimo_SHBg, b), dot(brimo_SHBb, b));\n"
  "  return linear + quadratic + brimo_SHC.rgb * (n.x * n.x - n.y * n.y);\n"
  "}\n"
  "void main() {\n"
  "  vec4 albedo = _Color * texture2D(_MainTex, uv);\n"
  "  vec3 n = normalize(worldNormal);\n"
  "  float lambert = max(0.0, dot(n, _WorldSpaceLightPos0.xyz));\n"
  "  vec3 light = EvaluateSH(n) + _LightColor0.rgb * (lambert * 2.0);\n"
  "  gl_FragColor = vec4(albedo.rgb * light, albedo.a);\n"
  "}\n"
  BRIMO_DIFFUSE_PASS_TAIL
  "  }\n"
  "  Pass { Tags { \"LightMode\" = \"ForwardAdd\" } Blend One One ZWrite Off\n"
  BRIMO_DIFFUSE_PASS_HEAD
  "uniform mat4 _LightMatrix0;\n"
  "uniform sampler2D _LightTexture0;\n"
  "void main() {\n"
  "  vec4 albedo = _Color * texture2D(_MainTex, uv);\n"
  "  vec3 toLight = _WorldSpaceLightPos0.xyz - worldPos.xyz * _WorldSpaceLightPos0.w;\n"
  "  vec3 lightCoord = (_LightMatrix0 * worldPos).xyz;\n"
  "  float atten = _WorldSpaceLightPos0.w == 0.0 ? 1.0 : texture2D(_LightTexture0, vec2(dot(lightCoord, lightCoord), 0.5)).a;\n"
  "  float lambert = max(0.0, dot(normalize(worldNormal), normalize(toLight)));\n"
  "  gl_FragColor = vec4(albedo.rgb * _LightColor0.rgb * (lambert * atten * 2.0), 0.0);\n"
  "}\n"
  BRIMO_DIFFUSE_PASS_TAIL
  "  }\n"
  "}\n"
  "SubShader {\n"
  "  Pass { Tags { \"LightMode\" = \"Vertex\" } Material { Diffuse [_Color] Ambient [_Color] } Lighting On\n"
  "    SetTexture [_MainTex] { combine texture * primary DOUBLE, texture * primary } }\n"
  "}\n"
  "}\n";

#undef BRIMO_DIFFUSE_PASS_HEAD
#undef BRIMO_DIFFUSE_PASS_TAIL

inline constexpr char kUnlitColorShaderText[] =
  "Shader \"Unlit Color\" {\n"
  "Properties { _Color (\"Color\", Color) = (1,1,1,1) }\n"
  "SubShader {\n"
  "  Tags { \"RenderType\" = \"Opaque\" }\n"
  "  Pass {\n"
  "    Program \"vp\" { SubProgram \"opengl \" { Bind \"vertex\" Vertex\n"
  "\"!!GLSL\n"
  "#ifdef VERTEX\n"
  "void main() { gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex; }\n"
  "#endif\n"
  "#ifdef FRAGMENT\n"
  "uniform vec4 _Color;\n"
  "void main() { gl_FragColor = _Color; }\n"
  "#endif\n"
  "\" } }\n"
  "    Program \"fp\" { SubProgram \"opengl \" { Bind \"vertex\" Vertex \"!!GLSL\" } }\n"
  "  }\n"
  "}\n"
  "SubShader { Pass { Color [_Color] } }\n"
  "}\n";

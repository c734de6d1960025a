#pragma once
// What the particle levels draw with: a sprite shader (vertex colour times
// texture, alpha-blended; test data, not a built-in) and a soft round sprite
// texture, white with its alpha falling from 1 at the centre to 0 at the rim.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Tests/Support/DataFolderWriter.h"

inline constexpr int32_t kSpriteSize = 32;

inline constexpr char kSpriteShaderText[] =
  "Shader \"Test/ParticleSprite\" {\n"
  "Properties { _MainTex (\"Sprite\", 2D) = \"white\" {} }\n"
  "SubShader {\n"
  "  Tags { \"Queue\" = \"Transparent\" }\n"
  "  Pass { ZWrite Off Cull Off Blend SrcAlpha OneMinusSrcAlpha\n"
  "    Program \"vp\" { SubProgram \"opengl \" { Bind \"vertex\" Vertex Bind \"color\" Color Bind \"texcoord\" TexCoord0\n"
  "\"!!GLSL\n"
  "#ifdef VERTEX\n"
  "varying vec4 tint;\n"
  "varying vec2 uv;\n"
  "void main() {\n"
  "  gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;\n"
  "  tint = gl_Color;\n"
  "  uv = gl_MultiTexCoord0.xy;\n"
  "}\n"
  "#endif\n"
  "#ifdef FRAGMENT\n"
  "uniform sampler2D _MainTex;\n"
  "varying vec4 tint;\n"
  "varying vec2 uv;\n"
  "void main() {\n"
  "  gl_FragColor = tint * texture2D(_MainTex, uv);\n"
  "}\n"
  "#endif\n"
  "\" } }\n"
  "    Program \"fp\" { SubProgram \"opengl \" { Bind \"vertex\" Vertex \"!!GLSL\" } }\n"
  "  }\n"
  "}\n"
  "}\n";

// White, its alpha falling from 1 at the centre to 0 at the rim.
inline Texture2D& NewSoftSprite(DataScene& scene)
{
  Texture2D& texture = *static_cast<Texture2D*>(CreateObjectOfClass(Texture2D::kClassID, 0, kMemTexture, kCreateObjectDefault));
  texture.InitTexture(kSpriteSize, kSpriteSize, kTexFormatRGBA32, 0, 1);
  texture.SetWrapMode(TextureSettings::kWrapClamp);
  uint8_t* texels = texture.GetRawImageData();
  for (int32_t y = 0; y < kSpriteSize; ++y)
  {
    for (int32_t x = 0; x < kSpriteSize; ++x)
    {
      const float dx = (float(x) + 0.5f) / kSpriteSize * 2.0f - 1.0f;
      const float dy = (float(y) + 0.5f) / kSpriteSize * 2.0f - 1.0f;
      const float r = std::min(std::sqrt(dx * dx + dy * dy), 1.0f);
      uint8_t* texel = texels + (y * kSpriteSize + x) * 4;
      texel[0] = texel[1] = texel[2] = 255;
      texel[3] = uint8_t(std::lround((1.0f - r * r) * 255.0f));
    }
  }
  scene.AddObject(texture);
  return texture;
}

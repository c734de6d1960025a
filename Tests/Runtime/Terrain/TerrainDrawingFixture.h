/*
 * Puts a recording device, a scene and a script mapper into the process-wide slots before each
 * test and empties those slots afterwards. Shaders, textures and other objects handed to Keep stay
 * alive for the whole test and are released together at the start of TearDown. A derived fixture
 * has to run this SetUp before its own and this TearDown after its own, because whatever it builds
 * relies on the device and the managers being in place.
 */
#pragma once
// What the terrain's drawing tests share: a recording device as the current
// device, a scene in its slot and a script mapper with the three shaders the
// splat materials look up by name (the splat passes take four layers each).

#include <gtest/gtest.h>
#include <functional>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/python/ScriptMapper.h"
#include "Tests/Runtime/Terrain/TerrainTestSupport.h"
#include "Tests/Support/RecordingGfxDevice.h"

// The arguments are pasted into the shader text unescaped, so they must contain no quotation
// marks. The splat count is passed as text because it becomes a tag value.
inline std::string SplatShaderText(const char* name, const char* splatCount, const char* queue)
{
  return std::string("Shader \"") + name +
         "\" { Properties { _Control (\"Control\", 2D) = \"red\" {} _Splat0 (\"L0\", 2D) = \"white\" {} "
         "_Splat1 (\"L1\", 2D) = \"white\" {} _Splat2 (\"L2\", 2D) = \"white\" {} _Splat3 (\"L3\", 2D) = \"white\" {} "
         "_MainTex (\"Base\", 2D) = \"white\" {} } SubShader { Tags { \"SplatCount\" = \"" +
         splatCount + "\" \"Queue\" = \"" + queue + "\" } Pass { SetTexture [_Control] { combine texture } } } }";
}

class TerrainDrawingTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ApplyGraphicsCapsProfile("default");
    SetGfxDevice(&m_Device);
    m_Scene = static_cast<Scene*>(CreateObjectOfClass(Scene::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    SetManagerInSlot(kSceneSlot, m_Scene);
    m_Mapper = static_cast<ScriptMapper*>(CreateObjectOfClass(ScriptMapper::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    SetManagerInSlot(kScriptMapperSlot, m_Mapper);
    AddShader("Hidden/TerrainEngine/Splatmap/Lightmap-FirstPass",
              SplatShaderText("Hidden/TerrainEngine/Splatmap/Lightmap-FirstPass", "4", "Geometry-100"));
    AddShader("Hidden/TerrainEngine/Splatmap/Lightmap-AddPass",
              SplatShaderText("Hidden/TerrainEngine/Splatmap/Lightmap-AddPass", "4", "Geometry-99"));
    AddShader("Diffuse", "Shader \"Diffuse\" { Properties { _MainTex (\"Base\", 2D) = \"white\" {} } "
                         "SubShader { Pass { SetTexture [_MainTex] { combine texture } } } }");
  }
  void TearDown() override
  {
    // The kept objects go first, while the mapper that had the shaders registered, the scene and
    // the device are all still current. Each manager leaves its slot before it is deleted, so no
    // slot points at a dead object.
    m_Objects.clear();
    SetManagerInSlot(kScriptMapperSlot, nullptr);
    DeleteObject(m_Mapper);
    SetManagerInSlot(kSceneSlot, nullptr);
    DeleteObject(m_Scene);
    // The device is a member of the fixture, so the global pointer has to be cleared before the
    // fixture is destroyed.
    SetGfxDevice(nullptr);
  }

  Shader& AddShader(const char* name, const std::string& text)
  {
    // Not post-loaded first: that would parse the empty text.
    Shader* shader = Keep(static_cast<Shader*>(CreateObjectOfClass(Shader::kClassID, 0, kMemBaseObject, kCreateObjectDefault)));
    shader->Reset();
    shader->SetScript(text);
    m_Mapper->AddShader(shader, name);
    return *shader;
  }
  // An RGBA32 texture with mip maps whose top level is texel(x, y).
  Texture2D& NewSplatTexture(int32_t width, int32_t height, const std::function<uint32_t(int32_t, int32_t)>& texel)
  {
    Texture2D* texture = Keep(NewTerrainTestObject<Texture2D>());
    texture->InitTexture(width, height, kTexFormatRGBA32, Texture2D::kMipmapMask, 1);
    uint8_t* bytes = texture->GetRawImageData();
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x)
      {
        const uint32_t value = texel(x, y);
        // Texels are tightly packed, four bytes each, row after row. The value is copied in memory
        // order, so on a little-endian machine its low byte is red and its high byte alpha:
        // 0xFF000032 is an opaque texel with red 50.
        std::memcpy(bytes + (size_t(y) * width + x) * 4, &value, 4);
      }
    texture->UpdateImageData();
    return *texture;
  }
  // Takes ownership and returns the same pointer, so that creating and keeping fit in one
  // expression.
  template<class T>
  T* Keep(T* object)
  {
    m_Objects.emplace_back(object);
    return object;
  }

  RecordingGfxDevice m_Device;
  Scene* m_Scene = nullptr;
  ScriptMapper* m_Mapper = nullptr;
  std::vector<TerrainTestObject<Object>> m_Objects;
};

#pragma once
// What the shader asset tests share: the class system started once (as the
// player starts it), a recording device and a name mapper in its slot for
// each test, shaders made from text and registered under their names, and
// the plain log output (where "Unsupported: " goes) captured.

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>
#include "External/glazekit/Library/IntShader.h"
#include "External/glazekit/Library/ShaderParser.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/python/ScriptMapper.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/RecordingGfxDevice.h"

class ShaderAssetTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    InstallRecordingGfxDevice(m_Device, kGfxRendererNull);
    m_Mapper = static_cast<ScriptMapper*>(CreateObjectOfClass(ScriptMapper::kClassID, 0, kMemDefault, kCreateObjectDefault));
    SetManagerInSlot(kScriptMapperSlot, m_Mapper);
  }
  void TearDown() override
  {
    m_Built.clear();
    for (int32_t id : m_ShaderIds)
      DestroyObjectById(id);
    Shader::CleanupShaders();
    SetManagerInSlot(kScriptMapperSlot, nullptr);
    DeleteObject(m_Mapper);
    SetGfxDevice(nullptr);
    ApplyGraphicsCapsProfile("default");
  }

  // A new shader (destroyed after the test) given text; mapped under the
  // name its text gives unless told otherwise.
  Shader* Make(const std::string& text, bool map = true)
  {
    Shader* shader = static_cast<Shader*>(CreateObjectOfClass(Shader::kClassID, 0, kMemDefault, kCreateObjectDefault));
    m_ShaderIds.push_back(shader->GetInstanceID());
    shader->SetScript(text);
    if (map)
      m_Mapper->AddShader(shader, shader->GetScriptName().c_str());
    return shader;
  }

  // The library's parse and build of text, as the asset runs it.
  GlazeKit::IntShader* Build(const std::string& text, GlazeKit::ShaderErrors& errors)
  {
    std::unique_ptr<GlazeKit::ParserShader> parsed;
    m_Built.emplace_back(GlazeKit::ParseShader(text.data(), text.size(), parsed, errors, kGfxRendererNull));
    return m_Built.back().get();
  }

  static std::vector<std::string> Messages(const GlazeKit::ShaderErrors& errors)
  {
    std::vector<std::string> messages;
    for (const GlazeKit::ShaderError& error : errors)
      messages.push_back(error.message + " @" + std::to_string(error.line) + (error.warning ? " w" : " e"));
    return messages;
  }

  std::unique_ptr<RecordingGfxDevice> m_Device;
  ScriptMapper* m_Mapper = nullptr;
  std::vector<int32_t> m_ShaderIds;
  std::vector<std::unique_ptr<GlazeKit::IntShader>> m_Built;
};

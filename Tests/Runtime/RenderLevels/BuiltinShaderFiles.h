#pragma once
// The built-in shaders the build wrote (BRIMO_BUILTIN_SHADER_DIR), read once
// per process, and their storing in a level whose shader name mapper names
// each of them, as a game's data holds them.

#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "Runtime/python/ScriptMapper.h"
#include "Tests/Runtime/RenderLevels/RenderLevelTestSupport.h"
#include "Tools/BuiltinResources/BuiltinShaderIndex.h"

inline const std::vector<BuiltinShaderFile>& GeneratedBuiltinShaders()
{
  static const std::vector<BuiltinShaderFile> shaders = [] {
    std::vector<BuiltinShaderFile> files;
    std::string error;
    EXPECT_TRUE(ReadBuiltinShaderFolder(BRIMO_BUILTIN_SHADER_DIR, files, error)) << error;
    return files;
  }();
  return shaders;
}

inline const BuiltinShaderFile* GeneratedBuiltinShader(const std::string& shaderName)
{
  for (const BuiltinShaderFile& file : GeneratedBuiltinShaders())
    if (file.shaderName == shaderName)
      return &file;
  ADD_FAILURE() << "no generated shader named " << shaderName;
  return nullptr;
}

// Every built-in shader stored in the scene, in the files' order.
inline std::vector<Shader*> StoreGeneratedBuiltinShaders(DataScene& scene)
{
  std::vector<Shader*> stored;
  for (const BuiltinShaderFile& file : GeneratedBuiltinShaders())
  {
    Shader& shader = NewStored<Shader>(scene);
    shader.SetScript(file.text);
    stored.push_back(&shader);
  }
  return stored;
}

// The stored shaders named in the level's mapper by their shader names.
inline void NameGeneratedBuiltinShaders(GlobalManagerSet& managers, const std::vector<Shader*>& stored)
{
  ScriptMapper* mapper = static_cast<ScriptMapper*>(managers.Get(kScriptMapperSlot));
  ASSERT_NE(nullptr, mapper);
  ASSERT_EQ(GeneratedBuiltinShaders().size(), stored.size());
  for (size_t i = 0; i < stored.size(); ++i)
    mapper->AddShader(stored[i], GeneratedBuiltinShaders()[i].shaderName);
}

#pragma once
// What the render-level tests write: objects stored in a level, a plain
// one-pass shader with its material and a one-triangle mesh, and the data
// folder's main file holding one level with dynamic batching off.

#include <gtest/gtest.h>
#include <string>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/Support/DataFolderWriter.h"
#include "Tests/Support/SerializedFileWriter.h"
#include "Tests/Support/TemporaryFolder.h"

template<class T>
T& NewStored(DataScene& scene)
{
  T& object = *static_cast<T*>(CreateObjectOfClass(T::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  scene.AddObject(object);
  return object;
}

struct PlainTriangleAssets
{
  Material& material;
  Mesh& mesh;
};

// The triangle (0,0,0) (0,1,0) (1,0,0) and a white material.
inline PlainTriangleAssets AddPlainTriangleAssets(DataScene& scene)
{
  Shader& shader = NewStored<Shader>(scene);
  // Parsed again when the level loads, against the device then in use.
  shader.SetScript("Shader \"Test/Plain\" { SubShader { Pass { Color (1,1,1,1) } } }");
  Material& material = NewStored<Material>(scene);
  material.SetShader(&shader);
  Mesh& mesh = NewStored<Mesh>(scene);
  const Vector3f vertices[3] = {Vector3f(0, 0, 0), Vector3f(0, 1, 0), Vector3f(1, 0, 0)};
  const uint32_t triangle[3] = {0, 1, 2};
  mesh.SetVertices(vertices, 3);
  mesh.SetTriangles(triangle, 3, 0, false);
  return {material, mesh};
}

// Dynamic batching is off, so each renderer is its own draw.
inline void WriteSingleLevel(TemporaryFolder& folder, const char* levelPath, DataScene& scene)
{
  SerializedFileWriter writer;
  GlobalManagerSet managers(writer, {});
  BuildSettings& settings = *static_cast<BuildSettings*>(managers.Get(kBuildSettingsSlot));
  settings.levels = {levelPath};
  settings.enableDynamicBatching = false;
  scene.AddTo(writer, kFirstScenePathID);
  std::string error;
  EXPECT_TRUE(writer.WriteToFile(std::string(folder.Child("mainData")), &error)) << error;
}

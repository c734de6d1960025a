#pragma once
// What the render-level tests write and read: objects stored in a level, a
// plain one-pass shader with its material and a one-triangle mesh, the data
// folder's main file holding one level with dynamic batching off, and the
// world matrices of one frame's draws.

#include <gtest/gtest.h>
#include <functional>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/Support/DataFolderWriter.h"
#include "Tests/Support/RecordingGfxDevice.h"
#include "Tests/Support/SerializedFileWriter.h"
#include "Tests/Support/TemporaryFolder.h"

template<class T>
T& NewStored(DataScene& scene)
{
  T& object = *static_cast<T*>(CreateObjectOfClass(T::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  scene.AddObject(object);
  return object;
}

// Its shader is parsed again when the level loads, against the device then in use.
inline Material& NewPlainMaterial(DataScene& scene)
{
  Shader& shader = NewStored<Shader>(scene);
  shader.SetScript("Shader \"Test/Plain\" { SubShader { Pass { Color (1,1,1,1) } } }");
  Material& material = NewStored<Material>(scene);
  material.SetShader(&shader);
  return material;
}

// One triangle: (0, 0, 0), (0, 1, 0), (1, 0, 0).
inline Mesh& NewTriangleMesh(DataScene& scene)
{
  Mesh& mesh = NewStored<Mesh>(scene);
  const Vector3f vertices[3] = {Vector3f(0, 0, 0), Vector3f(0, 1, 0), Vector3f(1, 0, 0)};
  const uint32_t triangle[3] = {0, 1, 2};
  mesh.SetVertices(vertices, 3);
  mesh.SetTriangles(triangle, 3, 0, false);
  return mesh;
}

// The triangle skinned to two bones with identity bind poses: its first
// vertex follows bone 0, the other two bone 1.
inline Mesh& NewTwoBoneTriangleMesh(DataScene& scene)
{
  Mesh& mesh = NewTriangleMesh(scene);
  BoneInfluence skin[3];
  for (int32_t v = 0; v < 3; ++v)
  {
    skin[v].boneIndex[0] = v == 0 ? 0 : 1;
    skin[v].weight[0] = 1.0f;
  }
  EXPECT_TRUE(mesh.SetBoneWeights(skin, 3));
  const Matrix4x4f bindPoses[2] = {Matrix4x4f::identity, Matrix4x4f::identity};
  mesh.SetBindposes(bindPoses, 2);
  return mesh;
}

struct PlainTriangleAssets
{
  Material& material;
  Mesh& mesh;
};

// The triangle and a white material.
inline PlainTriangleAssets AddPlainTriangleAssets(DataScene& scene)
{
  Material& material = NewPlainMaterial(scene);
  return {material, NewTriangleMesh(scene)};
}

// Dynamic batching is off, so each renderer is its own draw; adjust changes
// the other managers before they are written.
inline void WriteSingleLevel(TemporaryFolder& folder, const char* levelPath, DataScene& scene,
                             const std::function<void(GlobalManagerSet&)>& adjust = {})
{
  SerializedFileWriter writer;
  GlobalManagerSet managers(writer, {});
  if (adjust)
    adjust(managers);
  BuildSettings& settings = *static_cast<BuildSettings*>(managers.Get(kBuildSettingsSlot));
  settings.levels = {levelPath};
  settings.enableDynamicBatching = false;
  scene.AddTo(writer, kFirstScenePathID);
  std::string error;
  EXPECT_TRUE(writer.WriteToFile(std::string(folder.Child("mainData")), &error)) << error;
}

// Runs one player frame and returns the world matrix in force at each mesh
// draw, as recorded.
inline std::vector<std::string> WorldAtEachDraw(RecordingGfxDevice& device)
{
  device.TakeCalls();
  PlayerLoop(false, true);
  std::vector<std::string> worlds;
  std::string world;
  for (const std::string& call : device.TakeCalls())
  {
    if (call.rfind("SetWorldMatrix", 0) == 0)
      world = call;
    else if (call.rfind("DrawVBO", 0) == 0)
      worlds.push_back(world);
  }
  return worlds;
}

#pragma once
// What the level-drawing tests store in their first level: objects of the
// scene, and a plain material whose one pass draws white.
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/Support/DataFolderWriter.h"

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

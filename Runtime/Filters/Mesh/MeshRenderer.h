#pragma once
// MeshRenderer (class 23): draws the mesh its game object's MeshFilter names.
// This least form only keeps the reference the filter hands it; drawing,
// bounds, batching and the stored renderer settings come with the renderer
// itself, and until then the class is not filed with a factory.

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Filters/Renderer.h"

class Mesh;

class MeshRenderer : public Renderer
{
  BRIMO_OBJECT_CLASS(MeshRenderer, Renderer, 23)
public:
  MeshRenderer(MemLabelId label, ObjectCreationMode mode) : Renderer(label, mode) {}

  void SetSharedMesh(PPtr<Mesh> mesh) { m_Mesh = mesh; }
  PPtr<Mesh> GetSharedMesh() const { return m_Mesh; }

private:
  PPtr<Mesh> m_Mesh;
};

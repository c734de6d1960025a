#pragma once
// MeshRenderer (class 23): draws the mesh its game object's MeshFilter names.
// This least form keeps the reference the filter hands it and the renderer
// base's settings and scene membership; drawing, bounds and batching come
// with the mesh renderer itself, and until then the class is not filed with
// a factory.

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Filters/Renderer.h"

class Mesh;

class MeshRenderer : public Renderer
{
  BRIMO_OBJECT_CLASS(MeshRenderer, Renderer, 23)
public:
  MeshRenderer(MemLabelId label, ObjectCreationMode mode) : Renderer(kMeshRendererType, label, mode) {}

  void Render(int32_t, const ChannelAssigns&) override {}

  void SetSharedMesh(PPtr<Mesh> mesh) { m_Mesh = mesh; }
  PPtr<Mesh> GetSharedMesh() const { return m_Mesh; }

private:
  PPtr<Mesh> m_Mesh;
};

/*
 * Keeps a game object's drawing components supplied with the filter's mesh reference. Setting a
 * mesh stores the reference and pushes it straight to the mesh renderer and the particle emitter,
 * if present. Loading and the component-added message take AssignMeshToRenderer instead, which
 * pushes only where the receiver holds a different reference. Class setup also installs the hook
 * that lets primitive creation set a filter's mesh, and cleanup takes it out again.
 */
#include "Runtime/Filters/Mesh/MeshFilter.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Filters/Particles/MeshParticleEmitter.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Serialize/TransferNameConversions.h"

namespace
{
void OnDidAddComponent(Object* receiver, int32_t, MessageData&)
{
  static_cast<MeshFilter*>(receiver)->AssignMeshToRenderer();
}

void SetPrimitiveMesh(Component* meshFilter, Object* mesh)
{
  // A component that is not a filter is ignored, but an object that is not a mesh casts to null
  // and the filter is then given a null mesh.
  if (MeshFilter* filter = dynamic_cast<MeshFilter*>(meshFilter))
    filter->SetSharedMesh(PPtr<Mesh>(dynamic_cast<Mesh*>(mesh)));
}

// The renderer drawing the filter's mesh: exactly a MeshRenderer, so a
// skinned renderer keeps its own mesh.
MeshRenderer* FindMeshRenderer(const GameObject& gameObject)
{
  return static_cast<MeshRenderer*>(FindComponentOfExactClass(gameObject, MeshRenderer::kClassID));
}

MeshParticleEmitter* FindMeshParticleEmitter(const GameObject& gameObject)
{
  return static_cast<MeshParticleEmitter*>(FindComponentOfClass(gameObject, MeshParticleEmitter::kClassID));
}
}

void MeshFilter::InitializeClass()
{
  RegisterOldFieldName("MeshFilter", "m_LodMesh", "m_Mesh");
  RegisterMessageHandler(kClassID, kOnDidAddComponent, &OnDidAddComponent, kOnDidAddComponent.parameterKind);
  // Read, change one field, write back: the hook set is shared, and MeshRenderer keeps its
  // material hook in it.
  PrimitiveHooks hooks = GetPrimitiveHooks();
  hooks.setSharedMesh = &SetPrimitiveMesh;
  SetPrimitiveHooks(hooks);
}

void MeshFilter::CleanupClass()
{
  PrimitiveHooks hooks = GetPrimitiveHooks();
  hooks.setSharedMesh = nullptr;
  SetPrimitiveHooks(hooks);
}

void MeshFilter::PostLoad(PostLoadMode mode)
{
  Component::PostLoad(mode);
  AssignMeshToRenderer();
}

void MeshFilter::SetSharedMesh(PPtr<Mesh> mesh)
{
  m_Mesh = mesh;
  GameObject* gameObject = GetGameObjectPtr();
  // Without a game object the reference is only stored; the component-added message can push it
  // later.
  if (gameObject == nullptr)
    return;
  if (MeshRenderer* renderer = FindMeshRenderer(*gameObject))
    renderer->SetSharedMesh(m_Mesh);
  if (MeshParticleEmitter* emitter = FindMeshParticleEmitter(*gameObject))
    emitter->SetMesh(m_Mesh);
}

void MeshFilter::AssignMeshToRenderer()
{
  GameObject* gameObject = GetGameObjectPtr();
  if (gameObject == nullptr)
    return;
  MeshRenderer* renderer = FindMeshRenderer(*gameObject);
  // The message can arrive when the receiver is already up to date, so an equal reference skips
  // the call.
  if (renderer != nullptr && renderer->GetSharedMesh() != m_Mesh)
    renderer->SetSharedMesh(m_Mesh);
  MeshParticleEmitter* emitter = FindMeshParticleEmitter(*gameObject);
  if (emitter != nullptr && emitter->GetMesh() != m_Mesh)
    emitter->SetMesh(m_Mesh);
}

Mesh* MeshFilter::GetInstantiatedMesh()
{
  Mesh* instance = Mesh::GetInstanceForOwner(m_Mesh, this);
  // A null instance leaves the stored reference as it was.
  if (instance != nullptr && PPtr<Mesh>(instance) != m_Mesh)
    SetSharedMesh(instance);
  return instance;
}

void MeshFilter::SetInstantiatedMesh(Mesh* mesh)
{
  SetSharedMesh(PPtr<Mesh>(mesh));
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(MeshFilter)

/*
 * Builds a one-off renderer around a mesh and passes it to the list that will own it.
 * DrawMeshIntermediate allocates from the pool, both constructors run through Initialize, an
 * optional property block is copied in, and AddIntermediateRenderer then gives the object to the
 * camera or the scene. While alive, the renderer is linked to its mesh through m_MeshUserNode, and
 * m_Mesh is cleared when the mesh goes away, which Render tests before drawing.
 */
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/IntermediateRendererPool.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshDrawing.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Utilities/MemoryPool.h"

namespace
{
  // Scales this close to 1 count as no scale.
  constexpr float kScaleTolerance = 0.00001f;

  AABB MeshBounds(const Mesh* mesh)
  {
    return mesh != nullptr ? mesh->GetBounds() : AABB(Vector3f::zero, Vector3f::zero);
  }
}

void* IntermediateRenderer::operator new(size_t size) noexcept
{
  return GetIntermediateRendererPool().Allocate(size);
}

void IntermediateRenderer::operator delete(void* block)
{
  GetIntermediateRendererPool().Deallocate(block);
}

IntermediateRenderer::IntermediateRenderer(const Matrix4x4f& matrix, Mesh* mesh, PPtr<Material> material, int32_t layer,
                                           bool castShadows, bool receiveShadows, int32_t subMeshIndex)
  : BaseRenderer(kIntermediateRendererType), m_MeshUserNode(this)
{
  Initialize(matrix, mesh, MeshBounds(mesh), material, layer, castShadows, receiveShadows, subMeshIndex);
}

IntermediateRenderer::IntermediateRenderer(const Matrix4x4f& matrix, Mesh* mesh, const AABB& localBounds,
                                           PPtr<Material> material, int32_t layer, bool castShadows, bool receiveShadows,
                                           int32_t subMeshIndex)
  : BaseRenderer(kIntermediateRendererType), m_MeshUserNode(this)
{
  Initialize(matrix, mesh, localBounds, material, layer, castShadows, receiveShadows, subMeshIndex);
}

void IntermediateRenderer::Initialize(const Matrix4x4f& matrix, Mesh* mesh, const AABB& localBounds,
                                      PPtr<Material> material, int32_t layer, bool castShadows, bool receiveShadows,
                                      int32_t subMeshIndex)
{
  m_Mesh = mesh;
  m_Material = material;
  // GetLayerMask shifts 1u by this value, so it has to stay within 0 to 31; layer 32, for example,
  // is stored as 0.
  m_Layer = layer >= 0 && layer < 32 ? layer : 0;
  m_CastShadows = castShadows;
  m_ReceiveShadows = receiveShadows;
  m_SubMeshIndex = subMeshIndex;
  if (mesh != nullptr)
  {
    mesh->AddIntermediateUser(m_MeshUserNode);
    // With three sub-meshes, index 3 becomes 0. Without a mesh the index is kept as given, since
    // Render returns before using it.
    if (subMeshIndex < 0 || uint32_t(subMeshIndex) >= mesh->GetSubMeshCount())
      m_SubMeshIndex = 0;
  }

  m_TransformInfo.worldMatrix = matrix;
  float uniformScale = 1.0f;
  m_TransformInfo.transformType = int32_t(ComputeTransformType(matrix, uniformScale, kScaleTolerance));
  m_TransformInfo.invScale = 1.0f / uniformScale;
  m_TransformInfo.localAABB = localBounds;
  m_TransformInfo.worldAABB = TransformAABB(localBounds, matrix);

  m_SceneNode.renderer = this;
  m_SceneNode.layer = m_Layer;
  m_SceneNode.isIntermediate = 1;

  RendererBecameVisible();
  // UpdateTransformInfo is empty in this class, so the flags are cleared last, once the matrix,
  // scale and both boxes are final.
  m_TransformDirty = false;
  m_BoundsDirty = false;
}

IntermediateRenderer::~IntermediateRenderer()
{
  m_IsVisibleInScene = false;
  // The base was handed the address of m_PropertyBlock, a member that is gone before the base
  // destructor runs, so that pointer is withdrawn here.
  SetCustomProperties(nullptr);
  m_MeshUserNode.RemoveFromList();
}

void IntermediateRenderer::SetPropertyBlock(const MaterialPropertyBlock& block)
{
  // The base gets a pointer to the member, not to the argument, so the caller's block need not
  // outlive this call.
  m_PropertyBlock.CopyFrom(block);
  SetCustomProperties(&m_PropertyBlock);
}

void IntermediateRenderer::OnMeshDestroyed()
{
  m_Mesh = nullptr;
  m_MeshUserNode.RemoveFromList();
}

void IntermediateRenderer::Render(int32_t, const ChannelAssigns& channels)
{
  if (m_Mesh == nullptr)
    return;
  if (const MaterialPropertyBlock* block = GetCustomProperties())
    GetGfxDevice().SetMaterialPropertyBlock(*block);
  DrawMeshSubMesh(channels, *m_Mesh, m_SubMeshIndex);
}

// Takes ownership: the renderer may already be deleted on return, so callers must not touch it
// afterwards.
void AddIntermediateRenderer(IntermediateRenderer* renderer, Camera* camera)
{
  if (renderer == nullptr)
    return;
  if (camera != nullptr)
  {
    camera->GetIntermediateRenderers().push_back(renderer);
    return;
  }
  Scene* scene = GetScenePtr();
  if (scene == nullptr)
  {
    delete renderer;
    return;
  }
  scene->GetIntermediateRenderers().push_back(renderer);
}

void DrawMeshIntermediate(Mesh* mesh, const Matrix4x4f& matrix, PPtr<Material> material, int32_t layer, Camera* camera,
                          int32_t subMeshIndex, const MaterialPropertyBlock* properties, bool castShadows,
                          bool receiveShadows)
{
  // Because the class's operator new is noexcept, the language tests its result before
  // constructing; the null check below depends on that.
  IntermediateRenderer* renderer =
    new IntermediateRenderer(matrix, mesh, material, layer, castShadows, receiveShadows, subMeshIndex);
  // The pool has logged why it had no block.
  if (renderer == nullptr)
    return;
  if (properties != nullptr)
    renderer->SetPropertyBlock(*properties);
  // The property block is set before this call because queuing can delete the renderer.
  AddIntermediateRenderer(renderer, camera);
}

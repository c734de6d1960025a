/*
 * Draws a projector's material over the renderers inside its frustum. Joining the managers
 * registers a callback at the queue GetRenderQueue picks, and that callback leads to
 * RenderProjector. There the projection and the transform are turned into three world-space
 * matrices and a set of culling planes. The scene is then collected with those planes, and
 * DrawProjectedNode receives the shared draw record for each candidate node, tests it against the
 * camera as well and draws it again.
 */
#include "Runtime/Camera/Projector.h"
#include <algorithm>
#include "External/glazekit/Library/IntShader.h"
#include "External/glazekit/Library/SubShader.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Geometry/Intersection.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Serialize/TransferNameConversions.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"

namespace
{
constexpr int32_t kDefaultGeometryQueue = 2000;
constexpr float kMinPerspectiveNear = 0.01f;
constexpr float kMinPerspectiveDepth = 0.01f;

// What the per-node step of one projector draw needs.
struct ProjectorDraw
{
  // Points at a local of RenderProjector, so the record is valid only while that call runs.
  const CullingParameters* cameraParameters;
  // These three start from world space; DrawProjectedNode multiplies each by the renderer's world
  // matrix before handing it to the shader.
  Matrix4x4f projector;
  Matrix4x4f distance;
  Matrix4x4f clip;
  Material* material;
  Shader* shader;
  int32_t subShader;
  int32_t passCount;
  GfxDevice* device;
  int32_t projectorParam;
  int32_t distanceParam;
  int32_t clipParam;
};

// The built-in matrix a projector writes, by its name in the table.
int32_t ProjectorMatrixParam(const char* name)
{
  // A name that is not found leaves -1, which RenderProjector takes as a reason not to draw.
  int32_t index = -1;
  FindBuiltinMatrixPropertyParam(name, &index);
  return index;
}

// The identity with its first row (0, 0, 1, 0): the first output is z.
Matrix4x4f ZToFirstRow()
{
  // For example (2, 3, 5) becomes (5, 3, 5), so a shader can read the depth from the first
  // coordinate.
  Matrix4x4f m = Matrix4x4f::identity;
  m.Get(0, 0) = 0.0f;
  m.Get(0, 2) = 1.0f;
  return m;
}

// The right-hand matrix acts on a point first, so nested calls read from the innermost outwards.
Matrix4x4f Multiply(const Matrix4x4f& a, const Matrix4x4f& b)
{
  Matrix4x4f result;
  MultiplyMatrices4x4(a, b, result);
  return result;
}

Matrix4x4f Scale(float x, float y, float z)
{
  Matrix4x4f m;
  m.SetScale(Vector3f(x, y, z));
  return m;
}

Matrix4x4f Translate(float x, float y, float z)
{
  Matrix4x4f m;
  m.SetTranslate(Vector3f(x, y, z));
  return m;
}

// A slot is left alone when its material resolves and its shader asks to be.
bool IgnoresProjectors(const BaseRenderer& renderer, int32_t slot)
{
  // A slot whose material, shader or parsed form is missing does not count as ignoring, so it is
  // still drawn.
  const Material* material = dynamic_instanceID_cast<Material*>(renderer.GetMaterial(slot));
  const Shader* shader = material != nullptr ? material->GetShader() : nullptr;
  const GlazeKit::IntShader* parsed = shader != nullptr ? shader->GetParsedForm() : nullptr;
  return parsed != nullptr && parsed->GetIgnoreProjector();
}

// Returns false for a node that is rejected, and true once it has passed the tests, even if no
// pass could be set.
bool DrawProjectedNode(void* userData, const SceneNode& node, const AABB& worldBounds)
{
  const ProjectorDraw& draw = *static_cast<const ProjectorDraw*>(userData);
  BaseRenderer* renderer = node.renderer;
  if (renderer == nullptr)
    return false;
  // Inside the projector's frustum is not enough: the camera must see it too.
  if (!IntersectAABBFrustumFull(worldBounds, draw.cameraParameters->cullingPlanes) ||
      IsCulledByLayerDistance(node.layer, worldBounds, *draw.cameraParameters))
    return false;
  const TransformInfo& info = renderer->GetTransformInfo();
  BuiltinShaderParamValues& values = draw.device->GetBuiltinParamValues();
  // Vertices arrive in object space, so the world matrix is folded in here and the values must be
  // rewritten for every renderer.
  values.SetMatrixParam(draw.projectorParam, Multiply(draw.projector, info.worldMatrix));
  values.SetMatrixParam(draw.distanceParam, Multiply(draw.distance, info.worldMatrix));
  values.SetMatrixParam(draw.clipParam, Multiply(draw.clip, info.worldMatrix));
  SetDeviceWorldMatrixAndType(*draw.device, info.worldMatrix, info.transformType);
  const int32_t slots = renderer->GetMaterialCount();
  // Passes are the outer loop, so the material is set once per pass and shared by the slots: 2
  // passes over 3 slots make at most 6 draws. A pass that cannot be set is skipped without
  // stopping the later ones.
  for (int32_t pass = 0; pass < draw.passCount; ++pass)
  {
    const ChannelAssigns* channels = draw.material->SetPassWithShader(pass, draw.shader, draw.subShader);
    if (channels == nullptr)
      continue;
    for (int32_t slot = 0; slot < slots; ++slot)
    {
      if (!IgnoresProjectors(*renderer, slot))
        renderer->Render(renderer->GetSubsetIndex(slot), *channels);
    }
  }
  return true;
}
}

Projector::Projector(MemLabelId label, ObjectCreationMode mode) : Behaviour(label, mode)
{
  // The plain fields have no initialisers in the class, so this gives them their first values.
  Reset();
}

Projector::~Projector()
{
  // The callback is a member that refers back to this object, so the manager must drop it before
  // the members are destroyed.
  LeaveManagers();
}

void Projector::Reset()
{
  m_NearClipPlane = 0.1f;
  m_FarClipPlane = 100.0f;
  m_FieldOfView = 60.0f;
  m_AspectRatio = 1.0f;
  m_Orthographic = false;
  m_OrthographicSize = 10.0f;
  m_IgnoreLayers.m_Bits = 0;
  m_Material = PPtr<Material>();
}

void Projector::InitializeClass()
{
  RegisterOldFieldName("Projector", "m_IsOrthoGraphic", "m_Orthographic");
  RegisterOldFieldName("Projector", "m_OrthoGraphicSize", "m_OrthographicSize");
}

void Projector::SetMaterial(Material* material)
{
  m_Material = material;
}

int32_t Projector::GetRenderQueue() const
{
  const Material* material = m_Material;
  if (material == nullptr)
    return kDefaultQueue;
  const int32_t queue = material->GetRenderQueue();
  // A material at 2000 moves to 2501, while one at 3000 stays at 3000.
  return queue == kDefaultGeometryQueue ? kDefaultQueue : queue;
}

void Projector::JoinManagers()
{
  RenderManager* manager = GetRenderManagerPtr();
  if (manager == nullptr)
    return;
  // Removing first keeps a repeated join from leaving two entries, and lets it pick up a changed
  // material queue.
  manager->RemoveRenderQueueCallback(m_RenderQueueCallback);
  manager->AddRenderQueueCallback(m_RenderQueueCallback, GetRenderQueue());
}

void Projector::LeaveManagers()
{
  if (RenderManager* manager = GetRenderManagerPtr())
    manager->RemoveRenderQueueCallback(m_RenderQueueCallback);
}

void Projector::GetNearFar(float& nearPlane, float& farPlane) const
{
  nearPlane = m_NearClipPlane;
  farPlane = m_FarClipPlane;
  if (m_Orthographic)
    return;
  // Near is raised first because far is measured from the corrected value: stored planes 0 and 0
  // become 0.01 and 0.02.
  nearPlane = std::max(nearPlane, kMinPerspectiveNear);
  if (farPlane < nearPlane + kMinPerspectiveDepth)
    farPlane = nearPlane + kMinPerspectiveDepth;
}

Matrix4x4f Projector::GetProjectionMatrix() const
{
  float nearPlane = 0.0f, farPlane = 0.0f;
  GetNearFar(nearPlane, farPlane);
  Matrix4x4f projection;
  if (m_Orthographic)
  {
    // The size is half the height: size 10 with aspect 2 spans -20 to 20 across and -10 to 10 up.
    const float halfWidth = m_OrthographicSize * m_AspectRatio;
    projection.SetOrtho(-halfWidth, halfWidth, -m_OrthographicSize, m_OrthographicSize, nearPlane, farPlane);
  }
  else
    projection.SetPerspective(m_FieldOfView, m_AspectRatio, nearPlane, farPlane);
  return projection;
}

void Projector::RenderProjector()
{
  Material* material = m_Material;
  RenderManager* manager = GetRenderManagerPtr();
  Camera* camera = manager != nullptr ? manager->GetCurrentCamera() : nullptr;
  Scene* scene = GetScenePtr();
  GameObject* gameObject = GetGameObjectPtr();
  if (material == nullptr || camera == nullptr || scene == nullptr || gameObject == nullptr || !IsGfxDevice())
    return;
  // The layer tested is that of the projector's own object, not of what it projects onto; the mask
  // with 31 keeps the shift in range.
  if ((camera->GetCullingMask() & (1u << (gameObject->GetLayer() & 31u))) == 0)
    return;
  float nearPlane = 0.0f, farPlane = 0.0f;
  GetNearFar(nearPlane, farPlane);
  // Only an orthographic projector keeps its planes as stored; coinciding
  // planes or a far plane at 0 would divide its clip or distance matrix by zero.
  if (farPlane == nearPlane || farPlane == 0.0f)
    return;
  Shader* shader = material->GetShader();
  const GlazeKit::IntShader* parsed = shader != nullptr ? shader->GetParsedForm() : nullptr;
  if (parsed == nullptr)
    return;
  // The sub-shader the shader's LOD leaves active, as a camera would draw it;
  // one made only of vertex-lit passes counts too.
  int32_t subShader = parsed->GetActiveSubShaderIndex(GlazeKit::kRenderPathIndexForward);
  if (subShader < 0)
    subShader = parsed->GetActiveSubShaderIndex(GlazeKit::kRenderPathIndexVertexLit);
  if (subShader < 0)
    return;

  const Transform* transform = gameObject->QueryComponent<Transform>();
  // Without the scale, scaling the object does not stretch the near and far distances. An object
  // with no transform projects from the world origin.
  const Matrix4x4f worldToLocal = transform != nullptr ? transform->GetWorldToLocalMatrixNoScale() : Matrix4x4f::identity;
  const Matrix4x4f projection = GetProjectionMatrix();
  // The projector looks along its local +z.
  const Matrix4x4f flip = Scale(1.0f, 1.0f, -1.0f);
  ProjectorDraw draw;
  // Halving x and y before the projection makes the frustum span -0.5 to 0.5 after the divide by
  // w, and the final shift by 0.5 turns that into 0 to 1. The left edge goes from -1 to -0.5 to 0,
  // the right edge from 1 to 0.5 to 1.
  draw.projector = Multiply(Translate(0.5f, 0.5f, 0.0f),
                            Multiply(projection, Multiply(flip, Multiply(Scale(0.5f, 0.5f, 1.0f), worldToLocal))));
  // The check above has ruled out a far plane of 0. With far 100, a point at local z 25 gets 0.25.
  const float inverseFar = 1.0f / farPlane;
  draw.distance = Multiply(ZToFirstRow(), Multiply(Scale(inverseFar, inverseFar, inverseFar), worldToLocal));
  const float inverseDepth = 1.0f / (farPlane - nearPlane);
  // Near is subtracted before scaling: with planes 10 and 110, local z 60 gives (60 - 10) / 100 =
  // 0.5.
  draw.clip = Multiply(ZToFirstRow(), Multiply(Scale(inverseDepth, inverseDepth, inverseDepth),
                                               Multiply(Translate(-nearPlane, -nearPlane, -nearPlane), worldToLocal)));
  draw.material = material;
  draw.shader = shader;
  draw.subShader = subShader;
  draw.passCount = parsed->GetSubShader(subShader).GetPassCount();
  draw.device = &GetGfxDevice();
  // Looked up on the first draw that gets here and then shared by all projectors, so a failed
  // lookup also lasts.
  static const int32_t projectorParam = ProjectorMatrixParam("_Projector");
  static const int32_t distanceParam = ProjectorMatrixParam("_ProjectorDistance");
  static const int32_t clipParam = ProjectorMatrixParam("_ProjectorClip");
  if (projectorParam < 0 || distanceParam < 0 || clipParam < 0)
    return;
  draw.projectorParam = projectorParam;
  draw.distanceParam = distanceParam;
  draw.clipParam = clipParam;

  // Taken before the collection because DrawProjectedNode changes the device's world matrix for
  // each renderer.
  const DeviceMVPMatrix savedMatrices(*draw.device);
  CullingParameters cameraParameters;
  camera->CalculateCullingParameters(cameraParameters, false);
  draw.cameraParameters = &cameraParameters;
  // A copy, so that the camera's own planes stay intact for the second test in DrawProjectedNode.
  CullingParameters projectorParameters = cameraParameters;
  // Built without the halving used for the texture matrix, which would make the culling frustum
  // twice as wide and high.
  ExtractProjectionPlanes(Multiply(projection, Multiply(flip, worldToLocal)), projectorParameters.cullingPlanes);
  projectorParameters.cullingPlaneCount = 6;
  // Set bits are layers to skip: 0x5 leaves out layers 0 and 2, and 0 leaves out none.
  projectorParameters.cullingMask = ~m_IgnoreLayers.m_Bits;
  // Layer distances are switched off for this collection; DrawProjectedNode applies them with the
  // camera's parameters instead.
  projectorParameters.layerCull = kLayerCullNone;
  // The record and both parameter sets live on this stack frame, so the callbacks have to finish
  // before this function returns.
  scene->CollectVisibleNodes(projectorParameters, &DrawProjectedNode, &draw, &camera->GetIntermediateRenderers());
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(Projector)

/*
 * Renders each tree prototype into its own column of one texture, from the orientation of the
 * viewing camera. The constructor lays out the columns and creates the hidden texture and camera;
 * UpdateImposters compares the view angles with those last rendered and, past the threshold, turns
 * the hidden camera and redraws all columns. RenderPictures saves and restores the render state
 * around RenderPicture, which moves the camera for one tree and draws its mesh directly. The last
 * pitch also feeds GetBillboardWeights.
 */
#include "Runtime/Terrain/ImposterRenderTexture.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/HiddenObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshDrawing.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Terrain/TerrainPropertyNames.h"
#include "Runtime/Terrain/TreeDatabase.h"

namespace
{
constexpr uint32_t kImposterTextureHideFlags = 4;
constexpr uint32_t kImposterCameraHideFlags = 13;
constexpr float kImposterRad2Deg = 57.295776f;
constexpr float kImposterTwoPi = 6.2831855f;
constexpr float kImposterPi = 3.1415927f;

// Texels of width a picture deserves at full height: an aspect of 0.5 gives 128, and anything
// wider than square is held to 256.
float ImposterColumnShare(float aspect) { return 256.0f * std::min(1.0f, aspect); }
}  // namespace

int32_t ImposterRenderTexture::ComputeWidth(const std::vector<float>& aspects)
{
  if (aspects.empty())
    return 0;
  // One extra texel is counted per picture. Aspects 0.5 and 1 add up to 129 + 257 = 386.
  float total = 0.0f;
  for (float aspect : aspects)
    total += 1.0f + ImposterColumnShare(aspect);
  const int64_t n = int64_t(std::floor(total + 0.5f));
  int64_t lower = 1;
  while (lower * 2 <= n)
    lower *= 2;
  const int64_t upper = lower == n ? n : lower * 2;
  // A tie goes to the larger power. For 386 the distances are 130 down to 256 and 126 up to 512,
  // so the width is 512; an exact power of two has upper equal to lower and stays as it is.
  const int64_t width = n - lower >= upper - n ? upper : lower;
  return int32_t(std::min<int64_t>(width, kMaxWidth));
}

float ImposterRenderTexture::DeltaAngleRad(float a, float b)
{
  float d = b - a;
  // Brings the difference into one positive turn before the upper half is folded to negative. From
  // 6.2 to 0.1 the raw -6.1 becomes about 0.183, the short way across the wrap.
  d -= std::floor(d / kImposterTwoPi) * kImposterTwoPi;
  if (d > kImposterPi)
    d -= kImposterTwoPi;
  return d;
}

// Infinite angles mean that nothing has been rendered yet. An early return leaves m_Enabled false
// and the camera and texture references unset, which UpdateImposters checks.
ImposterRenderTexture::ImposterRenderTexture(const TreeDatabase& database)
    : m_Database(&database), m_LastPitch(std::numeric_limits<float>::infinity()),
      m_LastYaw(std::numeric_limits<float>::infinity())
{
  if (!RenderTexture::IsEnabled() || !GetGraphicsCaps().hasVertexPrograms)
    return;
  const std::vector<TreeDatabase::Prototype>& prototypes = database.GetRuntimePrototypes();
  std::vector<float> aspects;
  for (const TreeDatabase::Prototype& prototype : prototypes)
    aspects.push_back(prototype.aspect);
  const int32_t width = ComputeWidth(aspects);
  if (width == 0)
    return;
  m_Enabled = true;

  float total = 0.0f;
  for (float aspect : aspects)
    total += 1.0f + ImposterColumnShare(aspect);
  const float texel = 1.0f / float(width);
  float x = 0.0f;
  for (float aspect : aspects)
  {
    const float c = ImposterColumnShare(aspect) / total;
    // Each column is inset by one texel on both sides, leaving two texels between neighbours so
    // that filtering does not readily mix their pictures. In the 512 wide example the first share
    // is 128 / 386 = 0.332, and its column runs from 0.002 to 0.330.
    m_Columns.emplace_back(x + texel, 0.0f, c - 2.0f * texel, 1.0f);
    x += c;
  }

  RenderTexture* texture = CreateHiddenObject<RenderTexture>(kImposterTextureHideFlags);
  if (texture != nullptr)
  {
    texture->SetWidth(width);
    texture->SetHeight(m_Height);
    texture->SetColorFormat(0);
    texture->SetDepthFormat(1);
    texture->SetCubemap(false);
    texture->SetName("Tree Imposter Texture");
    texture->SetMipMap(true);
    texture->SetMipMapBias(-1.0f);
    m_Texture = texture;
  }

  GameObject& object = CreateGameObjectWithHideFlags("Imposter Camera", true, kImposterCameraHideFlags, "Transform", "Camera", nullptr);
  m_CameraObject = &object;
  Camera& camera = *object.QueryComponent<Camera>();
  camera.SetTargetTexture(texture != nullptr ? texture->GetInstanceID() : 0);
  camera.SetClearFlags(2);
  camera.SetBackgroundColor(ColorRGBAf(0.2f, 0.2f, 0.2f, 0.0f));
  camera.SetOrthographic(true);
  // The camera only supplies target, viewport and matrices. With an empty culling mask it draws no
  // scene objects, and being disabled it takes no part in normal rendering.
  camera.SetCullingMask(0);
  camera.SetEnabled(false);
}

ImposterRenderTexture::~ImposterRenderTexture()
{
  // The camera goes before the texture it targets.
  if (GameObject* object = m_CameraObject.Dereference())
    DestroyObjectImmediate(object);
  if (RenderTexture* texture = m_Texture.Dereference())
    DestroyObjectImmediate(texture);
}

RenderTexture* ImposterRenderTexture::GetTexture() const { return m_Texture.Dereference(); }

Camera* ImposterRenderTexture::GetCamera() const
{
  const GameObject* object = m_CameraObject.Dereference();
  return object != nullptr ? object->QueryComponent<Camera>() : nullptr;
}

void ImposterRenderTexture::Invalidate()
{
  // Infinity fails the isfinite test in UpdateImposters, which forces the next call to render.
  m_LastPitch = std::numeric_limits<float>::infinity();
  m_LastYaw = std::numeric_limits<float>::infinity();
}

std::pair<float, float> ImposterRenderTexture::GetBillboardWeights() const
{
  // An unrendered or invalidated imposter counts as seen level, at pitch 0.
  const float pitch = std::isfinite(m_LastPitch) ? m_LastPitch : 0.0f;
  // Grows from 0 for a level view to 1 for a vertical one.
  const float positionWeight = 1.0f - std::cos(pitch);
  float d = pitch * kImposterRad2Deg;
  // Pitches just below a full turn are small tilts the other way: 350 becomes -10, then 10.
  if (d > 90.0f)
    d -= 360.0f;
  d = std::fabs(d);
  float up = 0.1f;
  if (d >= 40.0f)
  {
    // Smoothstep from 40 to 90 degrees with a floor of 0.1: 65 degrees gives s = 0.5 and weight
    // 0.5, while 45 gives 0.028 and is raised to 0.1.
    const float s = std::clamp((d - 40.0f) / 50.0f, 0.0f, 1.0f);
    const float smooth = 3.0f * s * s - 2.0f * s * s * s;
    up = smooth > 0.1f ? smooth : 0.1f;
  }
  return {positionWeight, up};
}

void ImposterRenderTexture::UpdateImposters(Camera& camera)
{
  Camera* imposterCamera = GetCamera();
  RenderTexture* texture = GetTexture();
  if (!m_Enabled || imposterCamera == nullptr || texture == nullptr)
    return;
  const Vector3f euler = QuaternionToEuler(camera.GetGameObject().QueryComponent<Transform>()->GetRotation());
  const float pitch = euler.x, yaw = euler.y;
  // The comparison is with the angles last rendered, not with the previous call's, so a slow turn
  // adds up until it passes the threshold.
  if (texture->IsCreated() && std::isfinite(m_LastPitch) && std::isfinite(m_LastYaw) &&
      std::fabs(DeltaAngleRad(m_LastPitch, pitch)) < kAngleThreshold &&
      std::fabs(DeltaAngleRad(m_LastYaw, yaw)) < kAngleThreshold)
    return;
  m_LastPitch = pitch;
  m_LastYaw = yaw;
  Transform& transform = *imposterCamera->GetGameObject().QueryComponent<Transform>();
  // Roll is dropped: the pictures follow pitch and yaw only. The setter takes degrees, while the
  // stored angles are radians.
  transform.SetLocalEulerAngles(Vector3f(pitch * kImposterRad2Deg, yaw * kImposterRad2Deg, 0.0f));
  // Read after the new rotation is set and before RenderPicture starts moving the camera.
  m_CameraBasis = imposterCamera->GetCameraToWorldMatrix();
  RenderPictures();
  ++m_RenderCount;
}

void ImposterRenderTexture::RenderPictures()
{
  Camera& imposterCamera = *GetCamera();
  // The pictures draw into the target the imposter camera leaves bound; the
  // caller's camera, target and matrices come back afterwards.
  CameraRenderOldState state;
  SaveCameraRenderState(state);
  // Viewport and clear flags are set again because the previous round left them at the last column
  // and at 4.
  imposterCamera.SetNormalizedViewportRect(Rectf(0.0f, 0.0f, 1.0f, 1.0f));
  imposterCamera.SetClearFlags(2);
  imposterCamera.StandaloneRender(Camera::kRenderFlagSetTarget | Camera::kRenderFlagDontRestore, nullptr, std::string());
  for (size_t i = 0; i < m_Columns.size(); ++i)
    RenderPicture(i, m_Columns[i]);
  RestoreCameraRenderState(state);
}

void ImposterRenderTexture::RenderPicture(size_t prototypeIndex, const Rectf& column)
{
  const std::vector<TreeDatabase::Prototype>& prototypes = m_Database->GetRuntimePrototypes();
  // The columns were laid out at construction, so the database may hold fewer prototypes by now.
  if (prototypeIndex >= prototypes.size())
    return;
  const TreeDatabase::Prototype& prototype = prototypes[prototypeIndex];
  Mesh* mesh = prototype.mesh.Dereference();
  if (prototype.billboardMaterials.empty() || mesh == nullptr)
    return;
  Camera& camera = *GetCamera();
  Transform& transform = *camera.GetGameObject().QueryComponent<Transform>();
  // The middle of the tree's height: a top of 10 and a height of 8 give 6.
  const Vector3f base(0.0f, prototype.treeTop - prototype.treeHeight * 0.5f, 0.0f);
  const Vector3f forward = transform.TransformDirection(Vector3f(0.0f, 0.0f, 1.0f));
  // The projection is orthographic, so this distance does not affect the picture's scale; it only
  // has to put the whole tree in front of the camera.
  transform.SetPosition(base - forward * (2.0f * (prototype.treeWidth + prototype.treeHeight)));
  camera.SetClearFlags(4);
  camera.SetNormalizedViewportRect(column);
  camera.SetAspect(std::min(prototype.aspect, 1.0f));
  // Half the larger dimension. A tree 6 wide and 8 high gets 4, and an aspect of 0.75 then spans 3
  // to each side.
  camera.SetOrthographicSize(std::max(prototype.treeWidth, prototype.treeHeight) * 0.5f);
  camera.StandaloneRender(Camera::kRenderFlagSetTarget | Camera::kRenderFlagDontRestore, nullptr, std::string());

  GfxDevice& device = GetGfxDevice();
  const int32_t lastSubMesh = int32_t(mesh->GetSubMeshCount()) - 1;
  for (size_t i = 0; i < prototype.billboardMaterials.size(); ++i)
  {
    Material* material = prototype.billboardMaterials[i].get();
    if (material == nullptr || lastSubMesh < 0)
      continue;
    // The colours and cutoffs run parallel to billboardMaterials and must have an entry for each
    // material.
    material->SetColor(TreePropertyNames::color, prototype.colors[i]);
    material->SetFloat(TreePropertyNames::halfOverCutoff, prototype.inverseCutoffs[i]);
    material->SetMatrix(TreePropertyNames::bendTree, Matrix4x4f::identity);
    for (int32_t pass = 0; pass < material->GetPassCount(); ++pass)
    {
      if (!CheckPassRequireOptions(pass, *material))
        continue;
      const ChannelAssigns* channels = material->SetPass(pass);
      if (channels == nullptr)
        continue;
      device.SetWorldMatrix(Matrix4x4f::identity.GetPtr());
      // Surplus materials draw the last submesh again: three materials on two submeshes use 0, 1
      // and 1.
      DrawMeshSubMesh(*channels, *mesh, std::min(int32_t(i), lastSubMesh));
    }
  }
}

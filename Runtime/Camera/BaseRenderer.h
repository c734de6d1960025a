#pragma once
// BaseRenderer: what the rendering pipeline sees of every renderer. The
// scene stores it, culling copies its TransformInfo into visible-node
// records, and the render loops draw it. Mesh, skinned mesh, particle, line
// and trail renderers derive from it beside their component base, and so do
// the intermediate renderers scripts draw without a game object.
//
// The base keeps the lightmap index and tiling, the shadow switches, the
// visibility flag, the transform data with its dirty flags, and the optional
// per-renderer property block. A lightmap index from data or a script that
// does not fit the stored byte is refused (logged, stored as "none").

#include <cstdint>
#include <span>
#include "External/glazekit/Library/FastPropertyName.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Utilities/IntrusiveList.h"

class ChannelAssigns;
class GfxDevice;
class MaterialPropertyBlock;
class MessageIdentifier;

// Kept inside the renderer and copied by value into visible-node records.
struct TransformInfo
{
  Matrix4x4f worldMatrix = Matrix4x4f::identity;
  AABB worldAABB;
  AABB localAABB;
  float invScale = 1.0f;
  int32_t transformType = 0;
};

// What ApplyCustomProperties writes into: the property setters of a material
// (the shaders subsystem's material implements them).
class MaterialPropertyTarget
{
public:
  virtual void SetFloat(FastPropertyName name, float value) = 0;
  virtual void SetColor(FastPropertyName name, const float value[4]) = 0;
  virtual void SetMatrix(FastPropertyName name, const Matrix4x4f& value) = 0;

protected:
  ~MaterialPropertyTarget() = default;
};

class BaseRenderer;

// What culling tells an animation component that animates only while it is
// seen (the animation library builds on this one). A renderer reports its
// visibility changes to the one animation that culls by it; the scene tests
// the world bounds of the animations linked through sceneCullingLink while
// each camera culls. SetVisible and CheckRendererVisibleState may update the
// animation at once, running its event handlers, which may destroy objects.
class CullingAnimation
{
public:
  virtual void SetVisible(bool visible) = 0;
  virtual void CheckRendererVisibleState() = 0;
  virtual void RemoveCulledRenderer(BaseRenderer& renderer) = 0;
  virtual AABB GetWorldCullingBounds() const = 0;
  virtual int32_t GetCullingLayer() const = 0;

  // Membership in the scene's list of bounds-culled animations, and whether
  // a camera of this frame has seen the bounds.
  ListNode<CullingAnimation> sceneCullingLink{this};
  bool sceneVisible = false;

protected:
  CullingAnimation() = default;
  ~CullingAnimation() = default;
};

class BaseRenderer
{
public:
  static constexpr uint8_t kNoLightmap = 255;
  // Lightmapped for the lightmap walk but not drawn with a lightmap.
  static constexpr uint8_t kLightmapNotRendered = 254;
  // The type code of the one-frame renderers drawn without a game object.
  static constexpr uint8_t kIntermediateRendererType = 7;
  // The mesh renderer's type code: the batch queue batches only these.
  static constexpr uint8_t kMeshRendererType = 1;

  explicit BaseRenderer(uint8_t rendererType);
  // Leaves the scene and every culler's records (see Scene::RendererDestroyed).
  virtual ~BaseRenderer();
  BaseRenderer(const BaseRenderer&) = delete;
  BaseRenderer& operator=(const BaseRenderer&) = delete;

  // Virtual operations in the order the pipeline calls them through.
  // Draws one sub-mesh with the channel map of the pass applied last; the
  // caller has set the world matrix.
  virtual void Render(int32_t subsetIndex, const ChannelAssigns& channels) = 0;
  // Refreshes m_TransformInfo from the rendering transform and the bounds.
  virtual void UpdateTransformInfo() = 0;
  virtual void RendererBecameVisible() { m_IsVisibleInScene = true; }
  virtual void RendererBecameInvisible() { m_IsVisibleInScene = false; }
  virtual int32_t GetLayer() const = 0;
  virtual float GetSortingFudge() const { return 0.0f; }
  virtual int32_t GetMaterialCount() const = 0;
  // Instance id of the material in the slot.
  virtual int32_t GetMaterial(int32_t index) const = 0;
  virtual int32_t GetSubsetIndex(int32_t materialIndex) const { return materialIndex; }
  virtual int32_t GetStaticBatchIndex() const { return 0; }
  // A message to the renderer's game object (OnWillRenderObject from the
  // culler); a renderer without a game object has no one to tell.
  virtual void SendRendererMessage(const MessageIdentifier&) {}
  // Whether the forward loops add the level's light probes to its lighting,
  // and where it samples them (renderers with a game object answer).
  virtual bool UsesLightProbes() const { return false; }
  virtual Vector3f GetLightProbePosition(const TransformInfo& info) { return info.worldAABB.GetCenter(); }

  // Its node in the scene, -1 when outside; the scene keeps it current.
  int32_t GetSceneHandle() const { return m_SceneHandle; }
  void SetSceneHandle(int32_t handle) { m_SceneHandle = handle; }

  // Refreshed first when the transform or the bounds changed.
  const AABB& GetWorldAABB();
  const TransformInfo& GetTransformInfo();
  void SetTransformDirty() { m_TransformDirty = true; }
  void SetBoundsDirty() { m_BoundsDirty = true; }
  bool IsTransformInfoDirty() const { return m_TransformDirty || m_BoundsDirty; }

  // -1 for none.
  int32_t GetLightmapIndex() const { return m_LightmapIndex == kNoLightmap ? -1 : m_LightmapIndex; }
  void SetLightmapIndex(int32_t index);
  bool IsLightmappedForRendering() const { return m_LightmapIndex != kNoLightmap && m_LightmapIndex != kLightmapNotRendered; }
  bool IsLightmapped() const { return m_LightmapIndex != kNoLightmap; }
  const Vector4f& GetLightmapTilingOffset() const { return m_LightmapTilingOffset; }
  void SetLightmapTilingOffset(const Vector4f& tilingOffset) { m_LightmapTilingOffset = tilingOffset; }

  uint8_t GetRendererType() const { return m_RendererType; }
  bool GetCastShadows() const { return m_CastShadows; }
  void SetCastShadows(bool cast) { m_CastShadows = cast; }
  bool GetReceiveShadows() const { return m_ReceiveShadows; }
  void SetReceiveShadows(bool receive) { m_ReceiveShadows = receive; }
  bool IsVisibleInScene() const { return m_IsVisibleInScene; }
  // The animation that culls by this renderer, null for none; the animation
  // sets and clears it.
  CullingAnimation* GetCullingAnimation() const { return m_CullingAnimation; }
  void SetCullingAnimation(CullingAnimation* animation) { m_CullingAnimation = animation; }
  // The light-probe cell where the last lookup for this renderer ended
  // (-1 none): the next walk starts there.
  int32_t GetLastLightProbeCell() const { return m_LastLightProbeCell; }
  void SetLastLightProbeCell(int32_t cell) { m_LastLightProbeCell = cell; }

  // The block is the caller's and must outlive its use here (null for none).
  void SetCustomProperties(const MaterialPropertyBlock* block) { m_CustomProperties = block; }
  const MaterialPropertyBlock* GetCustomProperties() const { return m_CustomProperties; }
  // Writes the block's properties that the sub-shader reads (its property
  // names) into the material: false without a block. The values stay on the
  // shared material until something sets them again.
  bool ApplyCustomProperties(MaterialPropertyTarget& material, std::span<const int32_t> subShaderProperties,
                             GfxDevice& device) const;

protected:
  Vector4f m_LightmapTilingOffset{1.0f, 1.0f, 0.0f, 0.0f};
  uint8_t m_RendererType;
  uint8_t m_LightmapIndex = kNoLightmap;
  bool m_CastShadows = true;
  bool m_ReceiveShadows = true;
  bool m_IsVisibleInScene = false;
  bool m_TransformDirty = true;
  bool m_BoundsDirty = true;
  TransformInfo m_TransformInfo;
  const MaterialPropertyBlock* m_CustomProperties = nullptr;
  CullingAnimation* m_CullingAnimation = nullptr;
  int32_t m_SceneHandle = -1;
  int32_t m_LastLightProbeCell = -1;
};

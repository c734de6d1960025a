#pragma once
// LODGroup (class 205): ties the renderers of one object into up to eight
// levels of detail, level 0 the most detailed. While its game object is
// active the group holds a record in the LODGroupManager and claims the
// renderers its levels list: each claimed renderer's scene node carries the
// group's index and one bit per level that lists it. A disabled group
// claims them with index 0, which is never drawn.
//
// A renderer listed by two groups stays with the first that claimed it
// (logged). More than eight stored levels are cut to eight.
//
// Compiled into the renderers' library: claiming reaches the renderers.
// Main thread only.

#include <cstdint>
#include <vector>
#include "Runtime/BaseClasses/Component.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/LODGroupManager.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/ObjectTransfer.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Utilities/dynamic_array.h"

struct MessageData;
class Renderer;

struct LODRenderer
{
  BRIMO_DECLARE_SERIALIZE(LODRenderer)
  PPtr<Renderer> renderer;

  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.Transfer(renderer, "renderer");
  }
};

// One level; stored under the type name "LOD" (the meshes have their own LOD).
struct LODGroupLevel
{
  static const char* GetTypeString() { return "LOD"; }
  float screenRelativeHeight = 0.0f;
  std::vector<LODRenderer> renderers;

  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.Transfer(screenRelativeHeight, "screenRelativeHeight");
    transfer.Transfer(renderers, "renderers");
  }
};

class LODGroup : public Component
{
  BRIMO_OBJECT_CLASS(LODGroup, Component, 205)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  // lodGroupIndex: not registered; registered while disabled.
  static constexpr int32_t kNotRegistered = -1;
  static constexpr int32_t kDisabledIndex = 0;

  LODGroup(MemLabelId label, ObjectCreationMode mode);
  ~LODGroup() override;

  static void InitializeClass();
  static void CleanupClass();

  void PostLoad(PostLoadMode mode) override;
  void CheckConsistency() override;
  void Reset() override;
  void ResetFromContext() override;
  void Deactivate(DeactivateOperation operation) override;

  bool IsRegistered() const { return m_LODGroupIndex != kNotRegistered; }
  void Register();
  void Unregister();

  // The group's index and the level bits that list renderer (what a renderer
  // entering the scene writes into its node).
  void GetLODGroupIndexAndMask(const Renderer& renderer, int32_t& index, uint32_t& mask) const;
  void SetLODGroupIndex(int32_t index);
  int32_t GetLODGroupIndex() const { return m_LODGroupIndex; }
  void ClearCachedRenderers();
  void RemoveFromCachedRenderers(Renderer& renderer);
  const dynamic_array<Renderer*>& GetCachedRenderers() const { return m_CachedRenderers; }

  // Script accessors; changing the point or size re-registers the group.
  const Vector3f& GetLocalReferencePoint() const { return m_LocalReferencePoint; }
  void SetLocalReferencePoint(const Vector3f& point);
  float GetSize() const { return m_Size; }
  void SetSize(float size);
  int32_t GetLODCount() const { return int32_t(m_LODs.size()); }
  float GetScreenRelativeTransitionHeight() const { return m_ScreenRelativeTransitionHeight; }
  bool GetEnabled() const { return m_Enabled; }
  const std::vector<LODGroupLevel>& GetLODs() const { return m_LODs; }
  // Levels as code builds them (tests, tools); takes effect at the next Register.
  std::vector<LODGroupLevel>& GetLODsForEditing() { return m_LODs; }
  void SetScreenRelativeTransitionHeight(float height) { m_ScreenRelativeTransitionHeight = height; }
  void SetEnabledForLoad(bool enabled) { m_Enabled = enabled; }

private:
  void RegisterRenderers();
  void ReRegister();
  void ComputeWorldValues(Vector3f& point, float& size) const;
  LODGroupManager::Levels GetLevels(float (&heights)[kMaximumLODLevels]) const;
  void OnTransformChanged(int32_t, MessageData& data);

  Vector3f m_LocalReferencePoint = Vector3f::zero;
  float m_Size = 1.0f;
  float m_ScreenRelativeTransitionHeight = 0.0f;
  std::vector<LODGroupLevel> m_LODs;
  bool m_Enabled = true;

  int32_t m_LODGroupIndex = kNotRegistered;
  dynamic_array<Renderer*> m_CachedRenderers;
};

template<class TransferFunction>
void LODGroup::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.Transfer(m_LocalReferencePoint, "m_LocalReferencePoint");
  transfer.Transfer(m_Size, "m_Size");
  transfer.Transfer(m_ScreenRelativeTransitionHeight, "m_ScreenRelativeTransitionHeight");
  transfer.Transfer(m_LODs, "m_LODs");
  transfer.Transfer(m_Enabled, "m_Enabled", 1);
}

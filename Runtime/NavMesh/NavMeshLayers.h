#pragma once
// NavMeshLayers: the global manager (slot 17) with the game's 32 navigation
// layers, each a name and the cost of crossing it. A navigation polygon's
// area is its layer.
//
// A changed cost is pushed into the filters of the crowd's agents. A cost
// that is not finite is refused from a script ("NavMeshLayers cost ... is
// not finite") and replaced by 1 when stored.

#include <cstdint>
#include <string_view>
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Serialize/ObjectTransfer.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Utilities/LabeledString.h"
#include "Runtime/Utilities/LogAssert.h"

struct NavMeshLayerData
{
  BRIMO_DECLARE_SERIALIZE(NavMeshLayerData)
  enum EditType : int32_t
  {
    kEditName = 1,
    kEditCost = 2
  };

  LabeledString name;
  float cost = 1.0f;
  int32_t editType = kEditName | kEditCost;

  template<class TransferFunction>
  void Transfer(TransferFunction& transfer);
};

class NavMeshLayers : public GlobalGameManager
{
  BRIMO_OBJECT_CLASS(NavMeshLayers, GlobalGameManager, 126)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  static constexpr int32_t kLayerCount = 32;
  static constexpr int32_t kBuiltinLayerCount = 3;

  NavMeshLayers(MemLabelId label, ObjectCreationMode mode);

  // "Default", "Not Walkable" and "Jump", then unnamed user layers.
  void Reset() override;
  // Stored costs that are not finite are reported and become 1.
  void CheckConsistency() override;

  // An index of 32 or more is logged as "Index out of bounds" and changes
  // nothing; so does a cost that is not finite, with its own error.
  void SetLayerCost(uint32_t index, float cost);
  // 0, with the same error, out of range.
  float GetLayerCost(uint32_t index) const;
  // The first layer with exactly this name; -1 when none.
  int32_t GetNavMeshLayerFromName(std::string_view name) const;

  const NavMeshLayerData& GetLayer(int32_t index) const { return m_Layers[index]; }

private:
  NavMeshLayerData m_Layers[kLayerCount];
};

// The manager in slot 17; null before it is loaded.
NavMeshLayers* GetNavMeshLayersPtr();

template<class TransferFunction>
void NavMeshLayerData::Transfer(TransferFunction& transfer)
{
  // Fields the layer does not let the user edit are marked read-only.
  constexpr TransferMetaFlags kReadOnly = 0x10;
  transfer.Transfer(name, "name", (editType & kEditName) != 0 ? 0 : kReadOnly);
  transfer.Align();
  transfer.Transfer(cost, "cost", (editType & kEditCost) != 0 ? 0 : kReadOnly);
  transfer.Transfer(editType, "editType", kReadOnly | 0x1);
}

template<class TransferFunction>
void NavMeshLayers::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  for (int32_t i = 0; i < kLayerCount; ++i)
  {
    LabeledString fieldName = i < kBuiltinLayerCount ? FormatString("Built-in Layer %d", i)
                                                     : FormatString("User Layer %d", i - kBuiltinLayerCount);
    transfer.Transfer(m_Layers[i], fieldName.c_str());
  }
}

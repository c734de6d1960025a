#pragma once
// TreeDatabase: a terrain's tree prototypes and instances. Positions are
// normalised 0..1 over the terrain's size. Only the stored records live here
// so far (the detail database's stored block carries them); placement, the
// Tree component and the renderers are not built yet.

#include <cstdint>
#include <vector>
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/SerializeTraits.h"

class TerrainData;

struct TreeInstance
{
  BRIMO_DECLARE_SERIALIZE(TreeInstance)
  Vector3f position{0.0f, 0.0f, 0.0f};
  float widthScale = 1.0f;
  float heightScale = 1.0f;
  ColorRGBA32 color{255, 255, 255, 255};
  ColorRGBA32 lightmapColor{255, 255, 255, 255};
  // The prototype's index; checked where it is used.
  int32_t index = 0;

  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.Transfer(position, "position");
    transfer.Transfer(widthScale, "widthScale");
    transfer.Transfer(heightScale, "heightScale");
    transfer.Transfer(color, "color");
    transfer.Transfer(lightmapColor, "lightmapColor");
    transfer.Transfer(index, "index");
  }
};

struct TreePrototype
{
  BRIMO_DECLARE_SERIALIZE(TreePrototype)
  PPtr<GameObject> prefab;
  float bendFactor = 1.0f;

  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.Transfer(prefab, "prefab");
    transfer.Transfer(bendFactor, "bendFactor");
  }
};

class TreeDatabase
{
public:
  explicit TreeDatabase(TerrainData* owner) : m_Owner(owner) {}

  TerrainData* GetOwner() const { return m_Owner; }
  std::vector<TreeInstance>& GetInstances() { return m_Instances; }
  const std::vector<TreeInstance>& GetInstances() const { return m_Instances; }
  std::vector<TreePrototype>& GetTreePrototypes() { return m_TreePrototypes; }
  const std::vector<TreePrototype>& GetTreePrototypes() const { return m_TreePrototypes; }

private:
  TerrainData* m_Owner;
  std::vector<TreeInstance> m_Instances;
  std::vector<TreePrototype> m_TreePrototypes;
};

/*
 * Holds the table of layer names and costs and guards what goes into it. Reset fills the table,
 * CheckConsistency repairs costs that came from stored data, and SetLayerCost takes changes at run
 * time. A change accepted there goes on to the navigation manager, so that agents already in the
 * crowd use it too.
 */
#include "Runtime/NavMesh/NavMeshLayers.h"

#include <cmath>
#include "Runtime/NavMesh/NavMeshSettings.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"

NavMeshLayers::NavMeshLayers(MemLabelId label, ObjectCreationMode mode) : GlobalGameManager(label, mode)
{
  Reset();
}

void NavMeshLayers::Reset()
{
  // Clearing the whole table first drops earlier user layers; the three built-in entries are then
  // written over the defaults.
  for (NavMeshLayerData& layer : m_Layers)
    layer = NavMeshLayerData();
  m_Layers[0] = NavMeshLayerData{"Default", 1.0f, NavMeshLayerData::kEditCost};
  // With edit type 0 both name and cost are marked read-only in Transfer; kEditCost alone locks
  // just the name.
  m_Layers[1] = NavMeshLayerData{"Not Walkable", 1.0f, 0};
  m_Layers[2] = NavMeshLayerData{"Jump", 2.0f, NavMeshLayerData::kEditCost};
}

void NavMeshLayers::CheckConsistency()
{
  GlobalGameManager::CheckConsistency();
  for (int32_t i = 0; i < kLayerCount; ++i)
  {
    if (std::isfinite(m_Layers[i].cost))
      continue;
    ErrorString(FormatString("NavMeshLayers cost of layer %d is not finite; it becomes 1", int(i)).c_str());
    m_Layers[i].cost = 1.0f;
  }
}

void NavMeshLayers::SetLayerCost(uint32_t index, float cost)
{
  // A negative index from a caller arrives as a large unsigned value, -1 as 4294967295, so this
  // one comparison refuses it too.
  if (index >= uint32_t(kLayerCount))
  {
    ErrorString("Index out of bounds");
    return;
  }
  if (!std::isfinite(cost))
  {
    ErrorString(FormatString("NavMeshLayers cost of layer %u is not finite and was refused", index).c_str());
    return;
  }
  m_Layers[index].cost = cost;
  if (NavMeshManager* manager = GetNavMeshManagerPtr())
    manager->SetLayerCost(index, cost);
}

float NavMeshLayers::GetLayerCost(uint32_t index) const
{
  if (index >= uint32_t(kLayerCount))
  {
    ErrorString("Index out of bounds");
    return 0.0f;
  }
  return m_Layers[index].cost;
}

int32_t NavMeshLayers::GetNavMeshLayerFromName(std::string_view name) const
{
  for (int32_t i = 0; i < kLayerCount; ++i)
  {
    if (std::string_view(m_Layers[i].name) == name)
      return i;
  }
  return -1;
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(NavMeshLayers)

NavMeshLayers* GetNavMeshLayersPtr()
{
  return static_cast<NavMeshLayers*>(GetManagerFromSlot(kNavMeshLayersSlot));
}

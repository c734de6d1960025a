/*
 * Keeps a terrain's tree instances in step with its prototypes and tells the owner's users about
 * changes. The edits of the instance list change it first, then run ValidateTrees, and call
 * UpdateUsers last, so users see indices and positions that are in range. A new prototype list is
 * validated against in the same way before RefreshPrototypes builds the run-time prototypes
 * through Prototype::Set. Without an owner the lists still change, but nobody is notified and
 * trees are not seated on the ground.
 */
#include "Runtime/Terrain/TreeDatabase.h"

#include <algorithm>
#include <cmath>
#include <string>
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/HiddenObject.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Renderer.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Terrain/TerrainPropertyNames.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/python/ScriptMapper.h"

namespace
{
void LogTreeMessage(const std::string& message, const GameObject* context)
{
  LogMessage(message.c_str(), 0, __FILE__, __LINE__, kLogModeLog, context != nullptr ? context->GetInstanceID() : 0);
}

// The finite test comes first because std::clamp hands a NaN back unchanged. Infinity becomes 0 as
// well, not 1.
float ClampTreeCoordinate(float value) { return std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : 0.0f; }

// Works on a copy so that later changes, such as the billboard shader set below, do not touch the
// prefab's own material.
TreeDatabase::OwnedMaterial CopyTreeMaterial(const Material& source)
{
  return TreeDatabase::OwnedMaterial(Material::CreateMaterialCopy(source, kHideAndDontSave));
}
}  // namespace

void TreeMaterialDeleter::operator()(Material* material) const { DeleteObject(material); }

// Expects a freshly constructed prototype, as RefreshPrototypes provides, because an early return
// leaves the remaining members untouched. The mesh is set before the materials are checked, so a
// prototype with a missing material has a mesh but empty material lists and zero sizes.
void TreeDatabase::Prototype::Set(const TreePrototype& source, float bend)
{
  prefab = source.prefab;
  GameObject* gameObject = prefab.Dereference();
  if (gameObject == nullptr)
  {
    LogTreeMessage("A tree couldn't be loaded because the prefab is missing", nullptr);
    return;
  }
  const std::string name = gameObject->GetName();
  MeshFilter* filter = gameObject->QueryComponent<MeshFilter>();
  Renderer* renderer = gameObject->QueryComponent<Renderer>();
  Mesh* sourceMesh = filter != nullptr ? filter->GetSharedMesh().Dereference() : nullptr;
  if (sourceMesh == nullptr || renderer == nullptr)
  {
    LogTreeMessage("The tree " + name + " couldn't be instanced because the prefab contains no valid mesh renderer", gameObject);
    return;
  }
  mesh = sourceMesh;

  const auto& sourceMaterials = renderer->GetMaterialArray();
  // All materials are resolved before any list is sized, so the four per-material lists are either
  // all empty or all of the same length, with entry i belonging to material i.
  std::vector<Material*> resolved;
  resolved.reserve(sourceMaterials.size());
  for (const PPtr<Material>& reference : sourceMaterials)
  {
    Material* material = reference.Dereference();
    if (material == nullptr)
    {
      LogTreeMessage("The tree " + name + " couldn't be instanced because one of the materials is missing", gameObject);
      return;
    }
    resolved.push_back(material);
  }

  const size_t count = resolved.size();
  colors.resize(count);
  inverseCutoffs.resize(count);
  materials.resize(count);
  billboardMaterials.resize(count);
  const ScriptMapper* mapper = GetScriptMapperPtr();
  for (size_t i = 0; i < count; ++i)
  {
    Material& material = *resolved[i];
    colors[i] = material.HasProperty(TreePropertyNames::color) ? material.GetColor(TreePropertyNames::color)
                                                               : ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f);
    // A cutoff of 0 gives an infinite inverse, which the renderer's
    // 0.5 / inverse turns back into the cutoff 0.
    inverseCutoffs[i] = material.HasProperty(TreePropertyNames::cutoff) ? 0.5f / material.GetFloat(TreePropertyNames::cutoff) : 1.0f;
    materials[i] = CopyTreeMaterial(material);
    billboardMaterials[i] = CopyTreeMaterial(material);
    if (billboardMaterials[i] == nullptr)
      continue;
    const std::string shaderName = billboardMaterials[i]->GetTag("BillboardShader", false, std::string());
    if (shaderName.empty())
    {
      LogTreeMessage("The tree " + name +
                       " must use the Nature/Soft Occlusion shader. Otherwise billboarding/lighting will not work correctly.",
                     gameObject);
      // The billboard copy keeps the source material's shader in this case, and the remaining
      // materials are still set up.
      continue;
    }
    billboardMaterials[i]->SetShader(mapper != nullptr ? mapper->FindShader(shaderName) : nullptr);
  }

  const AABB& meshBounds = sourceMesh->GetBounds();
  const Vector3f& c = meshBounds.GetCenter();
  const Vector3f& e = meshBounds.GetExtent();
  // A box with centre (0.5, 4, 0) and extent (2, 5, 2) gives height 10 and top 9. The farthest
  // side from the origin in x or z is 2.5 away, so the width is 1.9 * 2.5 = 4.75 and the aspect
  // 0.475.
  treeHeight = 2.0f * e.y;
  treeTop = c.y + e.y;
  treeWidth = 1.9f * std::max({std::fabs(c.x - e.x), std::fabs(c.x + e.x), std::fabs(c.z - e.z), std::fabs(c.z + e.z)});
  // A mesh without height (a flat card) is drawn square in the imposter
  // atlas rather than with an infinite or undefined aspect.
  aspect = treeHeight > 0.0f ? treeWidth / treeHeight : 1.0f;
  bounds = meshBounds;
  bendFactor = bend;
}

void TreeDatabase::ValidateTrees()
{
  const int32_t last = int32_t(m_TreePrototypes.size()) - 1;
  for (TreeInstance& instance : m_Instances)
  {
    instance.position.x = ClampTreeCoordinate(instance.position.x);
    instance.position.y = ClampTreeCoordinate(instance.position.y);
    instance.position.z = ClampTreeCoordinate(instance.position.z);
    // The empty list is handled apart because std::clamp requires its lower bound not to exceed
    // the upper one, and last is -1 then.
    instance.index = last < 0 ? -1 : std::clamp(instance.index, 0, last);
  }
}

void TreeDatabase::UpdateUsers(int32_t flags)
{
  if (m_Owner != nullptr)
    m_Owner->UpdateUsers(flags);
}

// Turns the ground height into a share of the terrain's height: 30 on a terrain 120 high gives
// 0.25. Both callers run ValidateTrees afterwards, which brings a non-finite or outlying quotient
// back into 0..1.
void TreeDatabase::SeatOnGround(TreeInstance& instance) const
{
  if (m_Owner == nullptr)
    return;
  const Heightmap& heightmap = m_Owner->GetHeightmap();
  instance.position.y = heightmap.GetInterpolatedHeight(instance.position.x, instance.position.z) / heightmap.GetSize().y;
}

// Takes each y as given, apart from the clamping; unlike AddTree it does not seat the trees on the
// ground.
void TreeDatabase::SetTreeInstances(const std::vector<TreeInstance>& instances)
{
  m_Instances = instances;
  ValidateTrees();
  UpdateUsers(kTerrainTreeInstancesChanged);
}

void TreeDatabase::AddTree(const TreeInstance& instance)
{
  m_Instances.push_back(instance);
  SeatOnGround(m_Instances.back());
  ValidateTrees();
  UpdateUsers(kTerrainTreeInstancesChanged);
}

void TreeDatabase::RecalculateTreePositions()
{
  for (TreeInstance& instance : m_Instances)
    SeatOnGround(instance);
  ValidateTrees();
  UpdateUsers(kTerrainTreeInstancesChanged);
}

int32_t TreeDatabase::RemoveTrees(const Vector2f& position, float radius, int32_t prototypeIndex)
{
  const float radiusSquared = radius * radius;
  const auto removed = [&](const TreeInstance& instance) {
    if (prototypeIndex != -1 && instance.index != prototypeIndex)
      return false;
    const float dx = instance.position.x - position.x, dz = instance.position.z - position.y;
    // The y of position is compared with the tree's z. With radius 0.5, a tree exactly 0.5 away
    // along x gives 0.25 < 0.25, which is false, so it is removed.
    return !(radiusSquared < dx * dx + dz * dz);
  };
  const auto kept = std::remove_if(m_Instances.begin(), m_Instances.end(), removed);
  // remove_if only moves the kept trees to the front, in their old order, so the count has to be
  // taken before the erase. If nothing matched, the users are not notified.
  const int32_t count = int32_t(m_Instances.end() - kept);
  if (count == 0)
    return 0;
  m_Instances.erase(kept, m_Instances.end());
  ValidateTrees();
  UpdateUsers(kTerrainTreeInstancesChanged);
  return count;
}

void TreeDatabase::RemoveTreePrototype(int32_t) { ErrorString("only implemented in editor"); }

void TreeDatabase::SetTreePrototypes(const std::vector<TreePrototype>& prototypes)
{
  m_TreePrototypes = prototypes;
  // Has to precede the refresh, which notifies users who may read the instances. When five
  // prototypes shrink to two, a tree with index 4 is moved to index 1 first.
  ValidateTrees();
  RefreshPrototypes();
}

void TreeDatabase::RefreshPrototypes()
{
  // Clearing destroys the old prototypes along with their material copies, so pointers to a single
  // prototype or its materials do not outlive this call. The users are told after the whole list
  // is rebuilt.
  m_Prototypes.clear();
  m_Prototypes.resize(m_TreePrototypes.size());
  for (size_t i = 0; i < m_TreePrototypes.size(); ++i)
    m_Prototypes[i].Set(m_TreePrototypes[i], m_TreePrototypes[i].bendFactor);
  UpdateUsers(kTerrainFlushEverythingImmediately);
}

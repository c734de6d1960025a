#pragma once
// TreeDatabase: a terrain's tree prototypes and instances. Positions are
// normalised 0..1 over the terrain's size; the detail database's stored
// block carries the two lists. Beside them it keeps, per prototype, what the
// tree renderers draw with: the prefab's mesh, copies of its materials for
// mesh trees and for billboards, and sizes taken from the mesh bounds.
//
// What it does with outside data: every change of instances or prototypes
// (a load too) ends in ValidateTrees, which clamps each position component
// to 0..1 (a non-finite one becomes 0 first) and each prototype index into
// the prototype list (-1 when there is none), so readers may index with it.
// A prototype whose prefab, mesh, renderer or materials are missing is
// logged and kept half set up; the renderers skip one without a mesh.

#include <cstdint>
#include <memory>
#include <vector>
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/SerializeTraits.h"

class Material;
class Mesh;
class TerrainData;

struct TreeInstance
{
  BRIMO_DECLARE_SERIALIZE(TreeInstance)
  Vector3f position{0.0f, 0.0f, 0.0f};
  float widthScale = 1.0f;
  float heightScale = 1.0f;
  ColorRGBA32 color{255, 255, 255, 255};
  ColorRGBA32 lightmapColor{255, 255, 255, 255};
  // The prototype's index: within the prototypes after ValidateTrees.
  int32_t index = 0;
  // Squared horizontal distance to the camera, written by the tree
  // renderer's culling; not stored.
  float distance = 0.0f;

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

// Deletes a material copy the tree database made.
struct TreeMaterialDeleter
{
  void operator()(Material* material) const;
};

class TreeDatabase
{
public:
  using OwnedMaterial = std::unique_ptr<Material, TreeMaterialDeleter>;

  // What the renderers draw one prototype with; made by RefreshPrototypes.
  struct Prototype
  {
    PPtr<GameObject> prefab;
    PPtr<Mesh> mesh;
    // Per material: 0.5 / "_Cutoff", or 1 without one.
    std::vector<float> inverseCutoffs;
    // Per material: a copy for mesh trees (hide flags 13).
    std::vector<OwnedMaterial> materials;
    // Per material: "_Color", or white without one.
    std::vector<ColorRGBAf> colors;
    // Per material: a copy drawn with the shader its "BillboardShader" tag names.
    std::vector<OwnedMaterial> billboardMaterials;
    float treeHeight = 0.0f;
    float treeTop = 0.0f;
    float treeWidth = 0.0f;
    float aspect = 0.0f;
    AABB bounds;
    float bendFactor = 1.0f;

    // Logs (plain log entries, the prefab as context) and stops at the
    // first missing piece; what was set before it stays.
    void Set(const TreePrototype& source, float bend);
  };

  explicit TreeDatabase(TerrainData* owner) : m_Owner(owner) {}
  TreeDatabase(const TreeDatabase&) = delete;
  TreeDatabase& operator=(const TreeDatabase&) = delete;

  TerrainData* GetOwner() const { return m_Owner; }
  std::vector<TreeInstance>& GetInstances() { return m_Instances; }
  const std::vector<TreeInstance>& GetInstances() const { return m_Instances; }
  std::vector<TreePrototype>& GetTreePrototypes() { return m_TreePrototypes; }
  const std::vector<TreePrototype>& GetTreePrototypes() const { return m_TreePrototypes; }
  const std::vector<Prototype>& GetRuntimePrototypes() const { return m_Prototypes; }

  // Positions into 0..1 (non-finite components to 0), indices into the
  // prototype list (-1 with none).
  void ValidateTrees();
  void SetTreeInstances(const std::vector<TreeInstance>& instances);
  // Seats the tree on the ground: y becomes the terrain height at its x and
  // z over the terrain's height.
  void AddTree(const TreeInstance& instance);
  void RecalculateTreePositions();
  // Removes the trees of prototype index (-1: any) within radius of (x, z)
  // in normalised units, the rim included; the number removed.
  int32_t RemoveTrees(const Vector2f& position, float radius, int32_t prototypeIndex);
  void RemoveTreePrototype(int32_t index);
  void SetTreePrototypes(const std::vector<TreePrototype>& prototypes);
  // Rebuilds the run-time prototypes and tells the users (flag 8).
  void RefreshPrototypes();

private:
  void SeatOnGround(TreeInstance& instance) const;
  void UpdateUsers(int32_t flags);

  TerrainData* m_Owner;
  std::vector<TreePrototype> m_TreePrototypes;
  std::vector<TreeInstance> m_Instances;
  std::vector<Prototype> m_Prototypes;
};

#pragma once
// TreeCell: one node of the binary spatial tree the tree renderer keeps a
// terrain's trees in. A leaf holds up to a limit of trees (500 when built,
// twice that through injection) and, while it is far from the camera, draws
// all of them at once as camera-facing billboard quads that sample the
// imposter texture; the quads' index order is rewritten only when the camera
// moves to another of the nine regions around the cell, so that alpha
// blending draws the farthest trees first.
//
// What it does with outside data: a tree whose prototype index names no
// run-time prototype is left out of the cells when they are built (and is
// refused by Inject), so that every reader may index the prototypes with it.
// A billboard mesh holds at most kMaxBillboardQuads quads, the most 16-bit
// indices can address; a larger leaf (trees stacked at one point) draws
// through several meshes, and its order is then kept by rewriting the
// vertices rather than the indices.
//
// Main thread only.

#include <cstdint>
#include <memory>
#include <vector>
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Terrain/TreeDatabase.h"

class Mesh;

// What writing billboards reads besides the trees: the run-time prototypes,
// their columns in the imposter texture and where the terrain lies.
struct TreeBillboardContext
{
  const std::vector<TreeDatabase::Prototype>* prototypes = nullptr;
  const std::vector<Rectf>* columns = nullptr;
  Vector3f terrainPosition = Vector3f::zero;
  Vector3f terrainSize = Vector3f::zero;
};

class TreeCell
{
public:
  static constexpr int32_t kBuildLimit = 500;
  static constexpr int32_t kMaxBillboardQuads = 16384;

  TreeCell() = default;
  ~TreeCell();
  TreeCell(const TreeCell&) = delete;
  TreeCell& operator=(const TreeCell&) = delete;

  // A root holding copies of the trees whose prototype exists, split until
  // every leaf holds at most limit; an empty list gives an empty root.
  static std::unique_ptr<TreeCell> Build(const std::vector<TreeInstance>& trees, const TreeBillboardContext& context,
                                         int32_t limit);
  // Adds one tree; false when the leaf that receives it is full (the caller
  // rebuilds) or the tree's prototype does not exist (nothing changes).
  static bool Inject(TreeCell& root, const TreeInstance& tree, const TreeBillboardContext& context, int32_t limit);
  // Gives the node its billboard meshes when it has none, marks them used
  // and appends the node to the frame's billboard cells.
  static void EnsureBillboardMesh(TreeCell& node, const TreeBillboardContext& context, std::vector<TreeCell*>& frameCells);
  // Rewrites the node's quad order for a camera region.
  static void SortBillboards(TreeCell& node, int32_t region, const TreeBillboardContext& context);
  // Writes trees into as many meshes of at most kMaxBillboardQuads quads as
  // they need (made hidden, named "tree billboard"), in list order; meshes
  // left over are destroyed.
  static void WriteBillboardMeshes(std::vector<PPtr<Mesh>>& meshes, const std::vector<TreeInstance>& trees,
                                   const TreeBillboardContext& context, bool withIndices);
  // Writes the billboard vertices (and with indices, the quads in list
  // order) of count trees into mesh. count is at most kMaxBillboardQuads.
  static void WriteBillboardMesh(Mesh& mesh, const TreeInstance* trees, size_t count, const TreeBillboardContext& context,
                                 bool withIndices);
  // 0..8: the camera's place around the box in x and z; 4 is above it.
  static int32_t CameraRegion(const AABB& bounds, const Vector3f& cameraPosition);

  static Vector3f WorldPosition(const TreeInstance& tree, const TreeBillboardContext& context);
  static AABB ScaledMeshBounds(const TreeInstance& tree, const TreeBillboardContext& context);
  static bool HasPrototype(const TreeInstance& tree, const TreeBillboardContext& context);

  bool IsLeaf() const { return left == nullptr; }
  // Destroys the billboard meshes; the state becomes "no mesh".
  void DestroyBillboardMeshes();

  std::vector<TreeInstance> trees;
  AABB bounds;
  // One mesh, or one per kMaxBillboardQuads trees of a larger leaf.
  std::vector<PPtr<Mesh>> billboardMeshes;
  int32_t lastSortRegion = -1;
  int32_t sortRegion = -1;
  // 0 no mesh, 1 mesh used, -1 mesh not used yet in this frame.
  int32_t billboardState = 0;
  Vector3f splitNormal{1.0f, 0.0f, 0.0f};
  float splitDistance = 0.0f;
  std::vector<int32_t> prototypeIndices;
  std::unique_ptr<TreeCell> left;
  std::unique_ptr<TreeCell> right;

private:
  void Split(const TreeBillboardContext& context, int32_t limit);
  void ComputeBoundsAndPrototypes(const TreeBillboardContext& context);
  void ComputePrototypeIndices();
};

/*
 * Sorts a terrain's trees into the leaves of a binary tree and turns a leaf's trees into billboard
 * quads. Build copies the usable trees into a root that Split divides, and Inject follows the same
 * planes to add one more. For drawing, EnsureBillboardMesh writes vertices without indices, so
 * SortBillboards has to run before there are quads to draw. The meshes, billboardState and
 * lastSortRegion of a leaf belong together: when Inject reaches a leaf it drops the meshes and
 * resets both, and the next EnsureBillboardMesh writes new ones.
 */
#include "Runtime/Terrain/TreeCell.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include "Runtime/BaseClasses/HiddenObject.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Math/Color.h"

namespace
{
constexpr uint32_t kTreeBillboardMeshHideFlags = 4;
constexpr uint32_t kTreeBillboardChannels = (1u << kShaderChannelVertex) | (1u << kShaderChannelColor) |
                                            (1u << kShaderChannelTexCoord0) | (1u << kShaderChannelTexCoord1);

// A channel of the billboard mesh, written one vertex at a time.
template<class T>
class TreeBillboardChannel
{
public:
  TreeBillboardChannel(VertexData& data, int32_t channel)
      : m_Pointer(data.GetChannelPointer(channel)), m_Stride(data.GetChannel(channel).stride)
  {
  }
  // Copies bytes because the channel lies at a stride inside the vertex data, then steps to the
  // next vertex. Nothing checks the end, so a caller writes at most as many values as the mesh was
  // resized to.
  void Write(const T& value)
  {
    std::memcpy(m_Pointer, &value, sizeof(T));
    m_Pointer += m_Stride;
  }

private:
  uint8_t* m_Pointer;
  uint32_t m_Stride;
};

// The six indices of each of count quads, in the order given.
std::vector<uint16_t> TreeQuadIndices(const uint32_t* order, size_t count)
{
  std::vector<uint16_t> indices(count * 6);
  for (size_t i = 0; i < count; ++i)
  {
    const uint16_t k = uint16_t(4 * (order != nullptr ? order[i] : i));
    uint16_t* quad = indices.data() + i * 6;
    // The corners are lower left, lower right, upper left and upper right, so triangles 0, 1, 2
    // and 2, 1, 3 share a diagonal and wind the same way.
    quad[0] = k;
    quad[1] = uint16_t(k + 1);
    quad[2] = uint16_t(k + 2);
    quad[3] = uint16_t(k + 2);
    quad[4] = uint16_t(k + 1);
    quad[5] = uint16_t(k + 3);
  }
  return indices;
}

void SetTreeQuadIndices(Mesh& mesh, const uint32_t* order, size_t count)
{
  const std::vector<uint16_t> indices = TreeQuadIndices(order, count);
  // The bounds were set from the trees, not from the vertices: keep them.
  mesh.SetIndices(indices.data(), uint32_t(indices.size()), 0, kMeshIndices16Bit | kMeshIndicesWholeMeshBounds);
}
}  // namespace

TreeCell::~TreeCell() { DestroyBillboardMeshes(); }

// The cell owns these hidden meshes, while a PPtr does not free what it refers to, so they are
// deleted by hand here. State 0 makes the next EnsureBillboardMesh write new ones.
void TreeCell::DestroyBillboardMeshes()
{
  for (const PPtr<Mesh>& mesh : billboardMeshes)
    DeleteObject(mesh.Dereference());
  billboardMeshes.clear();
  billboardState = 0;
}

// Rejects the index -1 that ValidateTrees assigns when there are no prototypes, as well as indices
// past the run-time list. The functions below index the prototypes without a further check.
bool TreeCell::HasPrototype(const TreeInstance& tree, const TreeBillboardContext& context)
{
  return tree.index >= 0 && size_t(tree.index) < context.prototypes->size();
}

Vector3f TreeCell::WorldPosition(const TreeInstance& tree, const TreeBillboardContext& context)
{
  return context.terrainPosition + Scale(tree.position, context.terrainSize);
}

// Scales the prototype's mesh box about the tree's origin and moves it to the tree's place. With a
// mesh reaching from y 0 to 10 and a heightScale of 2, the box spans w.y to w.y + 20. widthScale
// serves both x and z.
AABB TreeCell::ScaledMeshBounds(const TreeInstance& tree, const TreeBillboardContext& context)
{
  const AABB& mesh = (*context.prototypes)[size_t(tree.index)].bounds;
  const Vector3f scale(tree.widthScale, tree.heightScale, tree.widthScale);
  const Vector3f w = WorldPosition(tree, context);
  MinMaxAABB box;
  box.Encapsulate(w + Scale(scale, mesh.GetCenter() - mesh.GetExtent()));
  box.Encapsulate(w + Scale(scale, mesh.GetCenter() + mesh.GetExtent()));
  return AABB(box);
}

// --- Building ---------------------------------------------------------------------------------

std::unique_ptr<TreeCell> TreeCell::Build(const std::vector<TreeInstance>& trees, const TreeBillboardContext& context,
                                          int32_t limit)
{
  auto root = std::make_unique<TreeCell>();
  root->trees.reserve(trees.size());
  for (const TreeInstance& tree : trees)
    if (HasPrototype(tree, context))
      root->trees.push_back(tree);
  // An empty root is not split, because computing bounds reads the first tree. It stays a leaf
  // with default bounds until Inject fills it.
  if (!root->trees.empty())
    root->Split(context, limit);
  return root;
}

void TreeCell::ComputePrototypeIndices()
{
  prototypeIndices.clear();
  for (const TreeInstance& tree : trees)
    prototypeIndices.push_back(tree.index);
  // std::unique drops only neighbouring duplicates, hence the sort: indices 2, 0, 2 become 0, 2.
  std::sort(prototypeIndices.begin(), prototypeIndices.end());
  prototypeIndices.erase(std::unique(prototypeIndices.begin(), prototypeIndices.end()), prototypeIndices.end());
}

// Needs at least one tree, since the box starts from the first tree's position. The bounds cover
// the scaled meshes and not just the positions, so they can reach beyond the splitting plane.
void TreeCell::ComputeBoundsAndPrototypes(const TreeBillboardContext& context)
{
  MinMaxAABB box;
  box.Encapsulate(WorldPosition(trees.front(), context));
  for (const TreeInstance& tree : trees)
    box.EncapsulateAABB(ScaledMeshBounds(tree, context));
  bounds = AABB(box);
  ComputePrototypeIndices();
}

// Halves each node that holds more than limit trees across the longer of its x and z extents.
// Inner nodes keep their bounds and plane but give up their trees and prototype indices, so only
// leaves hold trees.
void TreeCell::Split(const TreeBillboardContext& context, int32_t limit)
{
  // Iterative over the nodes still to split: deep trees of stacked points
  // must not run the stack out.
  std::vector<TreeCell*> pending{this};
  while (!pending.empty())
  {
    TreeCell& node = *pending.back();
    pending.pop_back();
    node.ComputeBoundsAndPrototypes(context);
    if (int64_t(node.trees.size()) <= int64_t(limit))
      continue;
    MinMaxAABB positions;
    for (const TreeInstance& tree : node.trees)
      positions.Encapsulate(WorldPosition(tree, context));
    const Vector3f extent = (positions.GetMax() - positions.GetMin()) * 0.5f;
    // Trees standing on one spot in x and z cannot be parted by a vertical plane, so the leaf
    // stays larger than the limit.
    if (extent.x < 1e-6f && extent.z < 1e-6f)
      continue;
    const Vector3f centre = (positions.GetMax() + positions.GetMin()) * 0.5f;
    // For positions spanning x 0 to 100 and z 0 to 40 the extents are 50 and 20, so the plane
    // faces x with distance -50. A tree at x 70 gives 20 and goes left; one at x 50 gives 0 and
    // goes right.
    const Vector3f normal = extent.z < extent.x ? Vector3f(1.0f, 0.0f, 0.0f) : Vector3f(0.0f, 0.0f, 1.0f);
    const float distance = -Dot(normal, centre);
    std::vector<TreeInstance> leftTrees, rightTrees;
    for (const TreeInstance& tree : node.trees)
      (Dot(normal, WorldPosition(tree, context)) + distance > 0.0f ? leftTrees : rightTrees).push_back(tree);
    // Rounding can put all trees on one side when they stand very close together. Splitting would
    // then make a child equal to its parent, over and over.
    if (leftTrees.empty() || rightTrees.empty())
      continue;
    node.splitNormal = normal;
    node.splitDistance = distance;
    node.trees.clear();
    node.trees.shrink_to_fit();
    node.prototypeIndices.clear();
    node.left = std::make_unique<TreeCell>();
    node.right = std::make_unique<TreeCell>();
    node.left->trees = std::move(leftTrees);
    node.right->trees = std::move(rightTrees);
    // The raw pointers stay valid because each child is a heap object owned by its parent, which
    // is not split again.
    pending.push_back(node.right.get());
    pending.push_back(node.left.get());
  }
}

// Walks from the root to one leaf with the same side test as Split, so a tree on the plane goes
// right here too. The bounds of the inner nodes on the way grow at once, even if the leaf then
// turns out to be full.
bool TreeCell::Inject(TreeCell& root, const TreeInstance& tree, const TreeBillboardContext& context, int32_t limit)
{
  if (!HasPrototype(tree, context))
    return false;
  const Vector3f w = WorldPosition(tree, context);
  const AABB treeBounds = ScaledMeshBounds(tree, context);
  TreeCell* node = &root;
  while (!node->IsLeaf())
  {
    MinMaxAABB grown(node->bounds);
    grown.EncapsulateAABB(treeBounds);
    node->bounds = AABB(grown);
    node = Dot(node->splitNormal, w) + node->splitDistance > 0.0f ? node->left.get() : node->right.get();
  }
  // The leaf's quads no longer match its trees. Dropping the meshes sets billboardState to 0, and
  // -1 equals no camera region, so the order counts as stale.
  node->lastSortRegion = -1;
  if (!node->billboardMeshes.empty())
    node->DestroyBillboardMeshes();
  if (!node->trees.empty())
  {
    // With a limit of 500 a leaf takes trees until it holds 1000 and refuses the next one.
    if (int64_t(node->trees.size()) >= 2 * int64_t(limit))
      return false;
    node->trees.push_back(tree);
    MinMaxAABB grown(node->bounds);
    grown.EncapsulateAABB(treeBounds);
    node->bounds = AABB(grown);
  }
  else
  {
    node->trees.push_back(tree);
    // An empty leaf has no bounds worth growing, so they are computed from this tree alone.
    node->ComputeBoundsAndPrototypes(context);
  }
  node->ComputePrototypeIndices();
  return true;
}

// --- Billboards -------------------------------------------------------------------------------

int32_t TreeCell::CameraRegion(const AABB& box, const Vector3f& p)
{
  const Vector3f min = box.GetMin(), max = box.GetMax();
  const int32_t xi = p.x > max.x ? 2 : p.x > min.x ? 1 : 0;
  const int32_t zi = p.z > max.z ? 0 : p.z > min.z ? 1 : 2;
  return xi + 3 * zi;
}

void TreeCell::EnsureBillboardMesh(TreeCell& node, const TreeBillboardContext& context, std::vector<TreeCell*>& frameCells)
{
  if (node.billboardState == 0)
  {
    node.DestroyBillboardMeshes();
    WriteBillboardMeshes(node.billboardMeshes, node.trees, context, false);
    // The vertices were written without indices, so the region is reset to show that a sort is
    // due.
    node.lastSortRegion = -1;
  }
  node.billboardState = 1;
  frameCells.push_back(&node);
}

void TreeCell::WriteBillboardMeshes(std::vector<PPtr<Mesh>>& billboardMeshes, const std::vector<TreeInstance>& ordered,
                                    const TreeBillboardContext& context, bool withIndices)
{
  // Rounds up: 20000 trees need two meshes, the first with 16384 quads and the second with 3616.
  const size_t chunks = (ordered.size() + kMaxBillboardQuads - 1) / kMaxBillboardQuads;
  for (size_t c = chunks; c < billboardMeshes.size(); ++c)
    DeleteObject(billboardMeshes[c].Dereference());
  if (billboardMeshes.size() > chunks)
    billboardMeshes.resize(chunks);
  for (size_t c = 0; c < chunks; ++c)
  {
    // Existing meshes are refilled in place. A slot whose mesh has been destroyed gets a new one,
    // so mesh c keeps holding the trees from c * kMaxBillboardQuads on.
    Mesh* mesh = c < billboardMeshes.size() ? billboardMeshes[c].Dereference() : nullptr;
    if (mesh == nullptr)
    {
      mesh = CreateHiddenObject<Mesh>(kTreeBillboardMeshHideFlags);
      if (mesh == nullptr)
        return;
      mesh->SetName("tree billboard");
      if (c < billboardMeshes.size())
        billboardMeshes[c] = mesh;
      else
        billboardMeshes.emplace_back(mesh);
    }
    const size_t first = c * kMaxBillboardQuads;
    const size_t count = std::min<size_t>(kMaxBillboardQuads, ordered.size() - first);
    WriteBillboardMesh(*mesh, ordered.data() + first, count, context, withIndices);
  }
}

// Orders the quads back to front for one region and leaves node.trees as it is. It does not record
// the region in lastSortRegion.
void TreeCell::SortBillboards(TreeCell& node, int32_t region, const TreeBillboardContext& context)
{
  const size_t count = node.trees.size();
  std::vector<uint32_t> order(count);
  std::iota(order.begin(), order.end(), 0u);
  if (region != 4)
  {
    const int32_t xi = region % 3, zi = region / 3;
    // Points from the cell towards the camera, undoing CameraRegion: region 2 gives xi 2 and zi 0,
    // so (1, 0, 1). The smallest dot product is then the farthest tree and comes first. Region 4
    // would give a zero vector, so it keeps list order.
    const Vector3f direction(float(xi - 1), 0.0f, float(1 - zi));
    std::vector<float> keys(count);
    for (size_t i = 0; i < count; ++i)
      keys[i] = Dot(node.trees[i].position, direction);
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
  }
  if (count <= size_t(kMaxBillboardQuads))
  {
    if (Mesh* mesh = node.billboardMeshes.empty() ? nullptr : node.billboardMeshes[0].Dereference())
      SetTreeQuadIndices(*mesh, order.data(), count);
    return;
  }
  // Quads in several meshes cannot be reordered across them by indices.
  std::vector<TreeInstance> ordered(count);
  for (size_t i = 0; i < count; ++i)
    ordered[i] = node.trees[order[i]];
  WriteBillboardMeshes(node.billboardMeshes, ordered, context, true);
}

// Writes four vertices per tree, all at the tree's world position. The second texture coordinate
// holds each corner's offset from that position, and the first holds the atlas column's u and a
// signed half size.
void TreeCell::WriteBillboardMesh(Mesh& mesh, const TreeInstance* trees, size_t count, const TreeBillboardContext& context,
                                  bool withIndices)
{
  count = std::min<size_t>(count, kMaxBillboardQuads);
  mesh.Clear(false);
  mesh.ResizeVertices(uint32_t(count * 4), kTreeBillboardChannels);
  VertexData& data = mesh.GetVertexData();
  TreeBillboardChannel<Vector3f> positions(data, kShaderChannelVertex);
  TreeBillboardChannel<ColorRGBA32> colors(data, kShaderChannelColor);
  TreeBillboardChannel<Vector2f> uv0(data, kShaderChannelTexCoord0), uv1(data, kShaderChannelTexCoord1);
  const bool swizzled = mesh.GetVertexColorsSwizzled();
  MinMaxAABB box;
  for (size_t t = 0; t < count; ++t)
  {
    const TreeInstance& tree = trees[t];
    const TreeDatabase::Prototype& prototype = (*context.prototypes)[size_t(tree.index)];
    // A prototype without a column of its own samples the whole texture.
    const Rectf column = size_t(tree.index) < context.columns->size() ? (*context.columns)[size_t(tree.index)] : Rectf(0, 0, 1, 1);
    const float width = prototype.treeWidth, height = prototype.treeHeight, top = prototype.treeTop;
    // Pads a tree that is wider than tall above and below until the quad is as tall as the
    // prototype is wide. Width 10, height 4 and top 4 give m 3, bottom -3 and upper 7 at scale 1.
    // A taller tree gets m 0.
    const float m = (std::max(width, height) - height) * 0.5f;
    const float r = tree.widthScale * std::max(width, height) * 0.5f;
    const float hw = width * tree.widthScale * 0.5f;
    const float bottom = -(m + height - top) * tree.heightScale;
    const float upper = (top + m) * tree.heightScale;
    const float u0 = column.x, u1 = column.x + column.width;
    const Vector3f w = WorldPosition(tree, context);
    ColorRGBA32 colour = MultiplyColorRGBA32(tree.color, tree.lightmapColor);
    if (swizzled)
      std::swap(colour.r, colour.b);
    const Vector2f corners0[4] = {{u0, -r}, {u1, -r}, {u0, r}, {u1, r}};
    const Vector2f corners1[4] = {{-hw, bottom}, {hw, bottom}, {-hw, upper}, {hw, upper}};
    for (int32_t k = 0; k < 4; ++k)
    {
      positions.Write(w);
      colors.Write(colour);
      uv0.Write(corners0[k]);
      uv1.Write(corners1[k]);
    }
    // The box is centred at mid height of the tree: top 9 and height 10 put it 4 above w.y,
    // reaching from -1 to 9. The half width counts in both x and z because the quad turns with the
    // camera.
    const Vector3f centre(w.x, w.y + (top - height * 0.5f) * tree.heightScale, w.z);
    box.EncapsulateAABB(AABB(centre, Vector3f(hw, height * tree.heightScale * 0.5f, hw)));
  }
  mesh.SetSubMeshCount(1);
  // Without trees the box has taken in nothing, so a zero box at the origin is set instead.
  mesh.SetBounds(count != 0 ? AABB(box) : AABB(Vector3f::zero, Vector3f::zero));
  mesh.SetChannelsDirty(kTreeBillboardChannels, false);
  if (withIndices)
    SetTreeQuadIndices(mesh, nullptr, count);
}

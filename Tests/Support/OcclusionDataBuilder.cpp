/*
 * Turns scene descriptions into occlusion data bytes for tests, in a block form and in an older
 * bit-packed stream. For the block form, a writer numbers the rooms as rows tile by tile, then
 * nests an index record and one record per tile inside a top record, with offsets counted from
 * each record's own start. Cell trees, portals and visibility rows are all derived from the same
 * boxes and doors. The older stream is written strictly front to back, with its matrix encoded in
 * two passes. Scenes the block form cannot express throw std::invalid_argument.
 */
#include "Tests/Support/OcclusionDataBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include "Tests/Support/ByteBuilder.h"

namespace
{
using Words = std::vector<uint32_t>;
using Bits = std::vector<bool>;

// Copying the bytes keeps the exact bit pattern, including the sign of zero, without breaking the
// aliasing rules.
uint32_t FloatBits(float value)
{
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  return bits;
}

// The width that holds n itself, not just n - 1: 4 gives 3 and 0 gives 0. The compressed tables
// rely on this to keep a spare all-ones value.
uint32_t BitLengthOf(uint32_t n)
{
  uint32_t bits = 0;
  for (; n != 0; n >>= 1)
    ++bits;
  return bits;
}

// Entries of width bits packed back to back from bit 0 of the first word.
Words Pack(const Words& entries, uint32_t width)
{
  // Rounded up to whole words, so three entries of 5 bits take one word and no entries take none.
  Words words((entries.size() * width + 31) / 32, 0);
  for (size_t i = 0; i < entries.size(); ++i)
  {
    for (uint32_t b = 0; b < width; ++b)
    {
      // Entries may straddle words: entry 6 at width 5 starts at bit 30, so its low two bits end
      // word 0 and the other three begin word 1. Bits of an entry above the width are dropped.
      const size_t bit = i * width + b;
      if ((entries[i] >> b) & 1)
        words[bit / 32] |= 1u << (bit % 32);
    }
  }
  return words;
}

// Uses the same bit order as Pack at width 1; 33 bits become two words, the unused bits of the
// last one being zero.
Words BitsToWords(const Bits& bits)
{
  Words words((bits.size() + 31) / 32, 0);
  for (size_t i = 0; i < bits.size(); ++i)
    if (bits[i])
      words[i / 32] |= 1u << (i % 32);
  return words;
}

// Maps lo..hi onto 0..65535 with rounding to the nearest step, so 0.25 in 0..1 becomes 16384.
// Values outside are clamped, and a flat or inverted range gives 0 instead of dividing by zero.
uint32_t Quantize(float v, float lo, float hi)
{
  if (hi <= lo)
    return 0;
  const float t = (v - lo) / (hi - lo);
  return uint32_t(std::lround(std::clamp(t, 0.0f, 1.0f) * 65535.0f));
}

// The comparisons are strict, so boxes that merely share a face do not overlap. The tree builder
// depends on this: after a split at a wall, the rooms on either side of it fall into one half
// each.
bool Overlaps(const OcclusionSceneBox& a, const OcclusionSceneBox& b)
{
  for (int i = 0; i < 3; ++i)
    if (!(a.min[i] < b.max[i] && a.max[i] > b.min[i]))
      return false;
  return true;
}

// A record under construction: a header of fixed size, then its chunks, each
// padded to 16 bytes, with offsets from the record's start.
class RecordWriter
{
public:
  // The header starts as zeros, so a field that is not written later, such as the offset of an
  // absent chunk, reads as 0.
  explicit RecordWriter(size_t headerSize) { m_Bytes.Zeros(headerSize); }

  // Overwrites bytes that already exist; field may lie in the header or in a chunk appended
  // earlier, as with the tile offset table.
  void Word(size_t field, uint32_t value) { m_Bytes.PatchU32(field, value, ByteBuilder::kLittleEndian); }
  void Float(size_t field, float value) { Word(field, FloatBits(value)); }
  // The corners take three floats each. With fields 0 and 16 this leaves the words at 12 and 28
  // free for other header values.
  void Box(size_t minField, size_t maxField, const OcclusionSceneBox& box)
  {
    for (int i = 0; i < 3; ++i)
    {
      Float(minField + 4 * i, box.min[i]);
      Float(maxField + 4 * i, box.max[i]);
    }
  }
  // Appends a chunk and stores its offset at field; an empty chunk is absent.
  uint32_t Attach(size_t field, const Words& words)
  {
    // Zero cannot be a real offset, because the header occupies the record's start.
    if (words.empty())
      return 0;
    ByteBuilder chunk;
    for (uint32_t w : words)
      chunk.U32(w);
    return Attach(field, chunk);
  }
  uint32_t Attach(size_t field, const ByteBuilder& chunk)
  {
    if (chunk.Size() == 0)
      return 0;
    const uint32_t offset = Append(chunk);
    Word(field, offset);
    return offset;
  }
  // Appends a chunk whose offset is stored elsewhere.
  uint32_t Append(const ByteBuilder& chunk)
  {
    // Aligning before fixes where the chunk starts; aligning after makes the record's size a
    // multiple of 16 even when this chunk is the last.
    m_Bytes.AlignTo(16);
    const uint32_t offset = uint32_t(m_Bytes.Size());
    m_Bytes.Append(chunk);
    m_Bytes.AlignTo(16);
    return offset;
  }
  ByteBuilder& Bytes() { return m_Bytes; }

private:
  ByteBuilder m_Bytes;
};

// --- Cell trees -----------------------------------------------------------------

struct TreeNode
{
  int axis = -1;            // -1: leaf
  float split = 0;
  // Positions in the order Grow created the nodes. Build reorders the nodes without renumbering
  // these, so they do not index its result.
  int children[2] = {-1, -1};
  std::vector<uint32_t> items; // leaf: the boxes it holds (at most two)
};

// Halves a box recursively until a region holds at most one item. Explicit trees split right at an
// item's wall; the others use a wall just to choose the axis and then split at the region's
// midpoint, which a reader can recompute without a stored split.
class TreeBuilder
{
public:
  TreeBuilder(const std::vector<OcclusionSceneBox>& items, bool explicitSplits, uint32_t maxDepth)
      : m_Items(items), m_Explicit(explicitSplits), m_MaxDepth(maxDepth)
  {
  }

  // Nodes in breadth-first order.
  std::vector<TreeNode> Build(const OcclusionSceneBox& box)
  {
    std::vector<TreeNode> nodes;
    Grow(nodes, box, 0);
    std::vector<TreeNode> ordered;
    std::vector<int> queue = {0};
    // The queue grows inside the loop, hence the index rather than an iterator. Both children of a
    // node are queued together, so siblings end up next to each other in the result.
    for (size_t next = 0; next < queue.size(); ++next)
    {
      TreeNode node = nodes[size_t(queue[next])];
      if (node.axis >= 0)
      {
        queue.push_back(node.children[0]);
        queue.push_back(node.children[1]);
      }
      ordered.push_back(node);
    }
    return ordered;
  }

private:
  // Returns the new node's position in nodes. Positions are used throughout because the recursive
  // calls append to the vector and may move its elements.
  int Grow(std::vector<TreeNode>& nodes, const OcclusionSceneBox& box, uint32_t depth)
  {
    const int index = int(nodes.size());
    nodes.emplace_back();
    std::vector<uint32_t> inside;
    // An item cut by a split counts in both halves, so one box can end up in several leaves.
    for (uint32_t i = 0; i < m_Items.size(); ++i)
      if (Overlaps(m_Items[i], box))
        inside.push_back(i);
    // A region without items also becomes a leaf, with an empty list. The depth limit applies to
    // midpoint trees alone, since splits at walls separate the items by themselves.
    if (inside.size() <= 1 || (!m_Explicit && depth >= m_MaxDepth))
    {
      if (inside.size() > 2)
        throw std::invalid_argument("a leaf at the depth limit holds more than two boxes");
      nodes[size_t(index)].items = inside;
      return index;
    }
    // Deeper than readers descend is allowed, so tests can write such trees.
    if (depth >= 64)
      throw std::invalid_argument("cell tree deeper than 64 levels");
    int axis = -1;
    float split = 0;
    // The first axis with a wall strictly inside the region wins, even if a later axis has one
    // nearer its middle.
    for (int a = 0; a < 3 && axis < 0; ++a)
    {
      const float middle = (box.min[a] + box.max[a]) * 0.5f;
      for (uint32_t i : inside)
      {
        for (float wall : {m_Items[i].min[a], m_Items[i].max[a]})
        {
          // Keeps the wall nearest the middle; on a tie the one met first stays. For unit rooms
          // over 0..3 the middle is 1.5, the walls at 1 and 2 are equally near, and 1 is taken.
          if (wall > box.min[a] && wall < box.max[a] && (axis < 0 || std::fabs(wall - middle) < std::fabs(split - middle)))
          {
            axis = a;
            split = wall;
          }
        }
      }
      // A midpoint may miss the wall for good: with unit rooms over 0..3 and a depth limit of 16,
      // no split lands on 1, so the leaf around it still holds both rooms at the limit.
      if (axis >= 0 && !m_Explicit)
        split = middle;
    }
    // Two or more items reach into the region, yet none has a wall inside it. Each then covers the
    // whole region, so they overlap one another.
    if (axis < 0)
      throw std::invalid_argument("boxes overlap");
    OcclusionSceneBox low = box, high = box;
    low.max[axis] = split;
    high.min[axis] = split;
    nodes[size_t(index)].axis = axis;
    nodes[size_t(index)].split = split;
    // The low half comes first, so child 0 is the side with smaller coordinates.
    const int a = Grow(nodes, low, depth + 1);
    const int b = Grow(nodes, high, depth + 1);
    // Stored after both calls, and looked up by position again, since the vector may have been
    // reallocated meanwhile.
    nodes[size_t(index)].children[0] = a;
    nodes[size_t(index)].children[1] = b;
    return index;
  }

  const std::vector<OcclusionSceneBox>& m_Items;
  bool m_Explicit;
  uint32_t m_MaxDepth;
};

// Axis numbers 0 to 2 mark inner nodes and 3 marks a leaf, so a code fits in two bits.
std::vector<uint32_t> NodeCodes(const std::vector<TreeNode>& nodes)
{
  std::vector<uint32_t> codes;
  for (const TreeNode& node : nodes)
    codes.push_back(node.axis < 0 ? 3u : uint32_t(node.axis));
  return codes;
}

uint32_t LeafCount(const std::vector<TreeNode>& nodes)
{
  return uint32_t(std::count_if(nodes.begin(), nodes.end(), [](const TreeNode& n) { return n.axis < 0; }));
}
} // namespace

// --- Node code chunks -------------------------------------------------------------

std::vector<uint32_t> BuildNodeCodeChunk(const std::vector<uint32_t>& codes)
{
  // The chunk holds the codes followed by running counts of inner nodes. In breadth-first order, a
  // node with r inner nodes before it has its children at 2r + 1 and 2r + 2, so these counts let a
  // reader descend without stored child positions.
  const size_t n = codes.size();
  Words chunk((2 * n + 31) / 32, 0);
  // Sixteen codes share a word: code 17 goes to bits 2 and 3 of word 1. A code above 3 would spill
  // into its neighbour.
  for (size_t k = 0; k < n; ++k)
    chunk[k / 16] |= codes[k] << (2 * (k % 16));
  // innerBefore[b]: inner nodes among nodes 0..b-1.
  std::vector<uint32_t> innerBefore(n + 1, 0);
  for (size_t k = 0; k < n; ++k)
    innerBefore[k + 1] = innerBefore[k] + (codes[k] != 3 ? 1 : 0);
  Words level1, level2Entries, level3Entries;
  // A boundary at every 16 nodes gets one count, at the coarsest level it fits. A boundary that
  // falls exactly on n is included; with fewer than 16 nodes there are no counts.
  for (size_t b = 16; b <= n; b += 16)
  {
    // Counts at multiples of 65536 are absolute. Those at other multiples of 256 are relative to
    // the last 65536 boundary and reach at most 65280, which fits 16 bits. The rest are relative
    // to the last 256 boundary and reach at most 240, which fits 8 bits.
    if (b % 65536 == 0)
      level1.push_back(innerBefore[b]);
    else if (b % 256 == 0)
      level2Entries.push_back(innerBefore[b] - innerBefore[b / 65536 * 65536]);
    else
      level3Entries.push_back(innerBefore[b] - innerBefore[b / 256 * 256]);
  }
  // Each level is padded to whole words before the next begins, so the levels must stay in this
  // order and be packed separately.
  chunk.insert(chunk.end(), level1.begin(), level1.end());
  const Words level2 = Pack(level2Entries, 16);
  const Words level3 = Pack(level3Entries, 8);
  chunk.insert(chunk.end(), level2.begin(), level2.end());
  chunk.insert(chunk.end(), level3.begin(), level3.end());
  return chunk;
}

// --- Scenes -----------------------------------------------------------------------

OcclusionSceneBox OcclusionScene::Bounds() const
{
  // A scene without tiles throws std::out_of_range here.
  OcclusionSceneBox box = tiles.at(0).box;
  for (const OcclusionSceneTile& tile : tiles)
  {
    for (int i = 0; i < 3; ++i)
    {
      box.min[i] = std::min(box.min[i], tile.box.min[i]);
      box.max[i] = std::max(box.max[i], tile.box.max[i]);
    }
  }
  return box;
}

std::vector<uint32_t> OcclusionScene::GateDoors() const
{
  // A gate's place in this list is its number: gate portals store it, and the portal table of the
  // top record follows the same order.
  std::vector<uint32_t> gates;
  for (uint32_t d = 0; d < doors.size(); ++d)
    if (doors[d].gate)
      gates.push_back(d);
  return gates;
}

std::vector<bool> OcclusionScene::ReachableRooms(uint32_t room) const
{
  // Doors are taken as two-way, and gates count as open, so the result is what can be seen when no
  // gate is closed.
  std::vector<std::vector<uint32_t>> neighbours(rooms.size());
  for (const OcclusionSceneDoor& door : doors)
  {
    neighbours[door.roomLow].push_back(door.roomHigh);
    neighbours[door.roomHigh].push_back(door.roomLow);
  }
  std::vector<bool> reached(rooms.size(), false);
  std::vector<uint32_t> work = {room};
  reached[room] = true;
  while (!work.empty())
  {
    const uint32_t at = work.back();
    work.pop_back();
    for (uint32_t to : neighbours[at])
    {
      // Marking a room when it is pushed, not when it is taken out, keeps it from being queued
      // twice in a graph with loops.
      if (!reached[to])
      {
        reached[to] = true;
        work.push_back(to);
      }
    }
  }
  return reached;
}

uint32_t OcclusionScene::CellOfRoom(uint32_t room) const
{
  // Counts the earlier rooms of the same tile. With rooms in tiles 0, 1, 0, 1, room 2 is cell 1 of
  // tile 0. WriteTile collects its rooms in the same order, so both agree.
  uint32_t cell = 0;
  for (uint32_t r = 0; r < room; ++r)
    cell += rooms[r].tile == rooms[room].tile ? 1 : 0;
  return cell;
}

OcclusionScene MakeRoomsInARow(uint32_t roomCount, uint32_t tileCount, bool gates)
{
  OcclusionScene scene;
  // Rounded up, so 5 rooms in 2 tiles give 3 per tile; the second tile then covers 3..6 and has no
  // room in its last unit. tileCount must not be zero.
  const uint32_t perTile = (roomCount + tileCount - 1) / tileCount;
  for (uint32_t t = 0; t < tileCount; ++t)
  {
    OcclusionSceneTile tile;
    tile.box = {Vector3f(float(t * perTile), 0, 0), Vector3f(float((t + 1) * perTile), 1, 1)};
    tile.tag = uint8_t(t + 1);
    scene.tiles.push_back(tile);
  }
  for (uint32_t r = 0; r < roomCount; ++r)
  {
    scene.rooms.push_back({{Vector3f(float(r), 0, 0), Vector3f(float(r + 1), 1, 1)}, r / perTile});
    OcclusionSceneObject object;
    object.box = {Vector3f(r + 0.25f, 0.25f, 0.25f), Vector3f(r + 0.75f, 0.75f, 0.75f)};
    object.room = int32_t(r);
    // Scene indices differ from positions in the list, so a reader that skips the lookup table
    // gives a visibly different number.
    object.sceneIndex = 100 + r;
    scene.objects.push_back(object);
    if (r + 1 < roomCount)
    {
      OcclusionSceneDoor door;
      door.roomLow = r;
      door.roomHigh = r + 1;
      door.axis = 0;
      door.plane = float(r + 1);
      // For a door across x the rectangle's first coordinate is y and its second is z.
      door.rectMin[0] = 0.25f;
      door.rectMax[0] = 0.75f;
      door.rectMin[1] = 0.0f;
      door.rectMax[1] = 0.8f;
      // The doors from rooms 1, 3, 5 and so on become gates, so gates and plain doors alternate.
      door.gate = gates && r % 2 == 1;
      door.scenePortal = 200 + r;
      scene.doors.push_back(door);
    }
  }
  return scene;
}

OcclusionScene MakeRoomGrid(const OcclusionRoomGridOptions& options)
{
  OcclusionScene scene;
  // Unsigned arithmetic wraps, so a seed gives the same sequence on every platform.
  uint32_t random = options.seed * 2654435761u + 12345u;
  const auto next = [&random] {
    random = random * 1664525u + 1013904223u;
    // The upper 24 bits fit a float exactly, so the result is at least 0 and stays below 1.
    return float(random >> 8) / float(1u << 24);
  };
  const uint32_t nx = options.roomsX, nz = options.roomsZ;
  const uint32_t tx = options.tilesX, tz = options.tilesZ;
  // Tiles in the order of the top tree's leaves: x halves first, then z.
  for (uint32_t i = 0; i < tx; ++i)
  {
    for (uint32_t k = 0; k < tz; ++k)
    {
      OcclusionSceneTile tile;
      tile.box = {Vector3f(float(i * nx / tx), 0, float(k * nz / tz)), Vector3f(float((i + 1) * nx / tx), 1, float((k + 1) * nz / tz))};
      tile.tag = uint8_t(scene.tiles.size() + 1);
      tile.maxDepth = 16;
      scene.tiles.push_back(tile);
    }
  }
  for (uint32_t x = 0; x < nx; ++x)
  {
    for (uint32_t z = 0; z < nz; ++z)
    {
      const uint32_t room = uint32_t(scene.rooms.size());
      // Agrees with the tile boxes when the room counts are multiples of the tile counts: with 6
      // rooms and 2 tiles along x, room x = 3 gives 3 * 2 / 6 = 1, and tile 1 starts at 3.
      const uint32_t tile = (x * tx / nx) * tz + z * tz / nz;
      scene.rooms.push_back({{Vector3f(float(x), 0, float(z)), Vector3f(float(x + 1), 1, float(z + 1))}, tile});
      for (uint32_t o = 0; o < options.objectsPerRoom; ++o)
      {
        OcclusionSceneObject object;
        // The order of the draws is part of the scene: adding, removing or swapping one changes
        // everything generated after it for the same seed.
        const float size = 0.1f + 0.2f * next();
        // The edge length is 0.1 to 0.3 and the start leaves room for it, so the object stays at
        // least 0.05 from the room's walls.
        const float px = float(x) + 0.05f + (0.9f - size) * next(), pz = float(z) + 0.05f + (0.9f - size) * next();
        const float py = 0.05f + (0.9f - size) * next();
        object.box = {Vector3f(px, py, pz), Vector3f(px + size, py + size, pz + size)};
        object.room = int32_t(room);
        object.sceneIndex = uint32_t(scene.objects.size());
        scene.objects.push_back(object);
      }
    }
  }
  // Doors to the +x and +z neighbours (room index x·nz + z), some left out.
  for (uint32_t x = 0; x < nx; ++x)
  {
    for (uint32_t z = 0; z < nz; ++z)
    {
      for (int axis : {0, 2})
      {
        // The draw comes last in the condition, so a position at the grid's edge uses up no random
        // number.
        if ((axis == 0 && x + 1 == nx) || (axis == 2 && z + 1 == nz) || next() < options.wallFraction)
          continue;
        OcclusionSceneDoor door;
        door.roomLow = x * nz + z;
        // With nz = 4, room 5 has its +x neighbour at 9 and its +z neighbour at 6. The lower room
        // is the one below the door's plane, which Portal relies on for the side bit.
        door.roomHigh = axis == 0 ? door.roomLow + nz : door.roomLow + 1;
        door.axis = axis;
        door.plane = axis == 0 ? float(x + 1) : float(z + 1);
        const float across = axis == 0 ? float(z) : float(x);
        const float width = 0.2f + 0.4f * next();
        // The opening starts at 0.1 or later and ends by 0.9 of the room's side, whatever its
        // width between 0.2 and 0.6.
        const float from = 0.1f + (0.8f - width) * next();
        // On axis 0 the rectangle spans y then z; on axis 2, x then y.
        const int wide = axis == 0 ? 1 : 0;
        door.rectMin[wide] = across + from;
        door.rectMax[wide] = across + from + width;
        // The other coordinate is y: the opening stands on the floor and rises to between 0.6 and
        // 0.9.
        door.rectMin[1 - wide] = 0.0f;
        door.rectMax[1 - wide] = 0.6f + 0.3f * next();
        // The draw happens for every door kept. A fraction of 0 makes no gates and 1 makes all
        // doors gates.
        door.gate = next() < options.gateFraction;
        door.scenePortal = uint32_t(scene.doors.size());
        scene.doors.push_back(door);
      }
    }
  }
  return scene;
}

// --- Block form -------------------------------------------------------------------

namespace
{
// Tile header fields.
enum : size_t
{
  // The sizes are multiples of 16, so the first chunk follows its header without padding.
  kTileHeader = 96,
  kIndexHeader = 96,
  kTopHeader = 64,
};

class OcclusionBlockWriter
{
public:
  // Keeps a reference to the scene, which must outlive the writer. Rows are numbered tile by tile:
  // tiles with 3 and 2 rooms give first rows 0, 3, 5.
  explicit OcclusionBlockWriter(const OcclusionScene& scene) : m_Scene(scene)
  {
    uint32_t rows = 0;
    for (uint32_t t = 0; t < scene.tiles.size(); ++t)
    {
      m_FirstRow.push_back(rows);
      for (const OcclusionSceneRoom& room : scene.rooms)
        rows += room.tile == t ? 1 : 0;
    }
    // The extra last entry is the total row count; RowBits and WriteTile read it with back().
    m_FirstRow.push_back(rows);
    m_Gates = scene.GateDoors();
  }

  std::vector<uint8_t> Write()
  {
    RecordWriter top(kTopHeader);
    top.Word(0, 0xD6000000u | m_Scene.version);
    // The temporary record lives until the end of this statement, which is long enough for its
    // bytes to be copied in.
    top.Attach(8, WriteIndex().Bytes());
    const uint32_t tileCount = uint32_t(m_Scene.tiles.size());
    // Reserves the table with zeros first, because a tile's offset is known just when its record
    // has been appended.
    const uint32_t tileTable = top.Attach(12, Words(tileCount, 0));
    for (uint32_t t = 0; t < tileCount; ++t)
    {
      top.Word(tileTable + 4 * t, top.Append(WriteTile(t).Bytes()));
    }
    Words objectTable, portalTable;
    for (const OcclusionSceneObject& object : m_Scene.objects)
      objectTable.push_back(object.sceneIndex);
    for (uint32_t door : m_Gates)
      portalTable.push_back(m_Scene.doors[door].scenePortal);
    top.Attach(16, objectTable);
    top.Attach(20, portalTable);
    // The size is taken after the last chunk; anything attached later would not be counted.
    top.Word(4, uint32_t(top.Bytes().Size()));
    return top.Bytes().Data();
  }

private:
  // Tile 1 with first row 3 puts its cell 1 at row 4.
  uint32_t GlobalRow(uint32_t room) const { return m_FirstRow[m_Scene.rooms[room].tile] + m_Scene.CellOfRoom(room); }

  // The portal from room through door, quantized in the box of the room's
  // tile, or in the data's bounds for the coarse graph.
  Words Portal(uint32_t room, uint32_t doorIndex, bool coarse) const
  {
    // A portal is four words: target tile and flags, plane with target cell, then the rectangle,
    // or a gate number in its place. The door is written from the given room's side, so the two
    // rooms of a door get different portals.
    const OcclusionSceneDoor& door = m_Scene.doors[doorIndex];
    const uint32_t target = door.roomLow == room ? door.roomHigh : door.roomLow;
    const uint32_t targetTile = m_Scene.rooms[target].tile;
    const bool crossTile = targetTile != m_Scene.rooms[room].tile;
    const OcclusionSceneBox box = coarse ? m_Scene.Bounds() : m_Scene.tiles[m_Scene.rooms[room].tile].box;
    const uint32_t side = door.roomLow == room ? 1 : 0; // from below, the camera's coordinate is smaller
    // The tile index has the low 22 bits and just the low four bits of the tag are kept; a larger
    // tile index would run into the tag.
    uint32_t word0 = targetTile | (uint32_t(m_Scene.tiles[targetTile].tag & 0xF) << 22) | (crossTile ? 1u << 26 : 0) |
                     (door.gate ? 1u << 27 : 0) | (side << 29) | (uint32_t(door.axis) << 30);
    // One row per cell: a coarse portal's target row is the target room's cell.
    const uint32_t targetCell = m_Scene.CellOfRoom(target);
    Words words = {word0, Quantize(door.plane, box.min[door.axis], box.max[door.axis]) | (targetCell << 16), 0, 0};
    if (door.gate)
    {
      // The third word holds the gate's number instead of a rectangle, and the fourth stays zero.
      words[2] = uint32_t(std::find(m_Gates.begin(), m_Gates.end(), doorIndex) - m_Gates.begin());
      return words;
    }
    for (int i = 0; i < 2; ++i)
    {
      // The two axes after the door's, in cyclic order: y and z for a door across x, x and y for
      // one across z. rectMin and rectMax follow this order.
      const int a = (door.axis + 1 + i) % 3;
      words[2 + i] = (Quantize(door.rectMin[i], box.min[a], box.max[a]) << 16) | Quantize(door.rectMax[i], box.min[a], box.max[a]);
    }
    return words;
  }

  // Cell records, portals and object lists for the given rooms in order.
  void CellGraph(const std::vector<uint32_t>& rooms, bool withPortals, bool coarse, Words& cells, Words& portals,
                 Words& objects) const
  {
    for (uint32_t room : rooms)
    {
      // Portals are four words long, so the word count is divided to get a portal number.
      const uint32_t firstPortal = uint32_t(portals.size() / 4);
      const uint32_t firstObject = uint32_t(objects.size());
      // Every door touching the room is tested, so a door between two listed rooms yields two
      // portals. Without portals the loop ends at once and the record gets a count of 0.
      for (uint32_t d = 0; withPortals && d < m_Scene.doors.size(); ++d)
      {
        if (m_Scene.doors[d].roomLow == room || m_Scene.doors[d].roomHigh == room)
        {
          const Words portal = Portal(room, d, coarse);
          portals.insert(portals.end(), portal.begin(), portal.end());
        }
      }
      for (uint32_t o = 0; o < m_Scene.objects.size(); ++o)
        if (m_Scene.objects[o].room == int32_t(room))
          objects.push_back(o);
      // First position above bit 12, count below: two portals starting at number 3 give 3 * 4096 +
      // 2 = 12290. A count must therefore stay under 4096.
      cells.push_back((firstPortal << 12) | (uint32_t(portals.size() / 4) - firstPortal));
      cells.push_back((firstObject << 12) | (uint32_t(objects.size()) - firstObject));
      cells.push_back(0);
    }
  }

  RecordWriter WriteIndex() const
  {
    RecordWriter index(kIndexHeader);
    const OcclusionSceneBox bounds = m_Scene.Bounds();
    index.Box(0, 16, bounds);
    std::vector<OcclusionSceneBox> tileBoxes;
    for (const OcclusionSceneTile& tile : m_Scene.tiles)
      tileBoxes.push_back(tile.box);
    // The top tree stores no split positions, so tiles have to meet at midpoints of the bounds.
    const std::vector<TreeNode> top = TreeBuilder(tileBoxes, false, 40).Build(bounds);
    const uint32_t tileCount = uint32_t(m_Scene.tiles.size());
    index.Word(12, uint32_t(top.size()));
    index.Attach(28, BuildNodeCodeChunk(NodeCodes(top)));
    index.Word(36, LeafCount(top));
    index.Word(40, tileCount);
    index.Word(44, uint32_t(m_Scene.objects.size()));
    index.Word(48, uint32_t(m_Gates.size()));
    index.Word(92, m_Scene.revision);

    Words leafTiles;
    bool identity = true;
    for (const TreeNode& node : top)
    {
      if (node.axis >= 0)
        continue;
      // Zero items mean a gap between the tiles, and two mean that halving did not separate them.
      if (node.items.size() != 1)
        throw std::invalid_argument("tiles must cover the bounds along the top tree's midpoints");
      identity = identity && node.items[0] == leafTiles.size();
      leafTiles.push_back(node.items[0]);
    }
    // A tile cut by an earlier split appears in several leaves, and a table then maps leaves to
    // tiles. With equal counts no table is written, so leaf k has to be tile k.
    if (leafTiles.size() != tileCount)
      index.Attach(68, leafTiles);
    else if (!identity)
      throw std::invalid_argument("top-tree leaves must be the tiles in order");

    index.Attach(60, m_FirstRow);
    Words cellPrefix = m_FirstRow; // one cell per row
    index.Attach(64, cellPrefix);

    Words bounds32, loose;
    for (uint32_t o = 0; o < m_Scene.objects.size(); ++o)
    {
      const OcclusionSceneBox& box = m_Scene.objects[o].box;
      for (int i = 0; i < 3; ++i)
        bounds32.push_back(FloatBits(box.min[i]));
      // Padding the corners to four floats makes an object's entry 32 bytes long.
      bounds32.push_back(FloatBits(1.0f));
      for (int i = 0; i < 3; ++i)
        bounds32.push_back(FloatBits(box.max[i]));
      bounds32.push_back(FloatBits(1.0f));
      // Objects without a room appear in no cell's list and their row bits stay clear, so they are
      // listed separately.
      if (m_Scene.objects[o].room < 0)
        loose.push_back(o);
    }
    index.Attach(72, bounds32);
    index.Word(56, uint32_t(loose.size()));
    index.Attach(76, loose);

    if (m_Scene.coarseGraph)
    {
      // Ordered by tile and then by room, which puts a room's coarse cell at its global row.
      std::vector<uint32_t> rooms;
      for (uint32_t t = 0; t < tileCount; ++t)
        for (uint32_t r = 0; r < m_Scene.rooms.size(); ++r)
          if (m_Scene.rooms[r].tile == t)
            rooms.push_back(r);
      Words cells, portals, objects;
      CellGraph(rooms, true, true, cells, portals, objects);
      index.Attach(80, cells);
      index.Attach(84, portals);
      index.Attach(88, objects);
    }
    // Written last, since attaching a chunk changes the size.
    index.Word(32, uint32_t(index.Bytes().Size()));
    return index;
  }

  // A row's bits: objects in reachable rooms, their global rows, every voxel.
  Bits RowBits(uint32_t room, const OcclusionSceneTile& tile, uint32_t rowBits) const
  {
    Bits bits(rowBits, false);
    const std::vector<bool> reached = m_Scene.ReachableRooms(room);
    for (uint32_t o = 0; o < m_Scene.objects.size(); ++o)
      if (m_Scene.objects[o].room >= 0 && reached[size_t(m_Scene.objects[o].room)])
        bits[o] = true;
    // The sections of a row start on whole words: with 5 objects the next one starts at bit 32.
    // WriteTile rounds in the same way when it computes rowBits, so the two must change together.
    uint32_t at = (uint32_t(m_Scene.objects.size()) + 31) / 32 * 32;
    if (tile.viewCellRows)
    {
      for (uint32_t r = 0; r < m_Scene.rooms.size(); ++r)
        if (reached[r])
          bits[at + GlobalRow(r)] = true;
      at = (at + m_FirstRow.back() + 31) / 32 * 32;
    }
    // A voxel's bit is set when it overlaps a room reachable from the row's room.
    const uint64_t voxels = uint64_t(tile.gridCounts[0]) * tile.gridCounts[1] * tile.gridCounts[2];
    // The second condition ends the loop at once for an uncompressed tile that still has grid
    // counts, as its rows have no voxel section. With a count of zero there are no voxels and the
    // divisions below are not reached.
    for (uint64_t v = 0; v < voxels && at + v < rowBits; ++v)
    {
      // x runs fastest, then y, then z: in a 4 x 2 x 2 grid, voxel 13 is (1, 1, 1).
      const uint32_t index[3] = {uint32_t(v % tile.gridCounts[0]), uint32_t(v / tile.gridCounts[0] % tile.gridCounts[1]),
                                 uint32_t(v / tile.gridCounts[0] / tile.gridCounts[1])};
      OcclusionSceneBox voxel;
      for (int k = 0; k < 3; ++k)
      {
        const float size = (tile.box.max[k] - tile.box.min[k]) / float(tile.gridCounts[k]);
        voxel.min[k] = tile.box.min[k] + size * float(index[k]);
        voxel.max[k] = tile.box.min[k] + size * float(index[k] + 1);
      }
      // Stops at the first match. Overlaps is strict, so a voxel that just touches a reachable
      // room stays clear.
      for (uint32_t r = 0; r < m_Scene.rooms.size() && !bits[at + v]; ++r)
        bits[at + v] = reached[r] && Overlaps(voxel, m_Scene.rooms[r].box);
    }
    return bits;
  }

  RecordWriter WriteTile(uint32_t t) const
  {
    const OcclusionSceneTile& tile = m_Scene.tiles[t];
    std::vector<uint32_t> rooms;
    std::vector<OcclusionSceneBox> roomBoxes;
    for (uint32_t r = 0; r < m_Scene.rooms.size(); ++r)
    {
      if (m_Scene.rooms[r].tile == t)
      {
        // A room's place in this list is its cell number, so the items in the tree's leaves are
        // cells already.
        rooms.push_back(r);
        roomBoxes.push_back(m_Scene.rooms[r].box);
      }
    }
    const uint32_t cellCount = uint32_t(rooms.size());
    const std::vector<TreeNode> tree = TreeBuilder(roomBoxes, tile.explicitSplits, tile.maxDepth).Build(tile.box);

    RecordWriter w(kTileHeader);
    w.Box(0, 16, tile.box);
    w.Word(12, uint32_t(tree.size()));
    w.Attach(28, BuildNodeCodeChunk(NodeCodes(tree)));
    w.Word(32, (uint32_t(tile.tag) << 24) | t);
    w.Word(40, cellCount | (cellCount << 16));

    // Leaf tables: one row per cell, so a leaf's row is its cell.
    Words leafCells, leafRows, splitLeaves, triangles;
    for (const TreeNode& node : tree)
    {
      if (node.axis >= 0)
        continue;
      if (node.items.empty())
      {
        // All ones mark a leaf without a room in both tables.
        leafCells.push_back(~0u);
        leafRows.push_back(~0u);
        continue;
      }
      uint32_t cell = node.items[0];
      const bool split = node.items.size() == 2;
      if (split)
      {
        // The wall between the two rooms; the upper room's cell lies in front of it.
        const OcclusionSceneBox& a = roomBoxes[node.items[0]];
        const OcclusionSceneBox& b = roomBoxes[node.items[1]];
        int axis = 0;
        // Finds the axis on which one room ends before the other begins; without one, no plane
        // parallel to an axis could tell them apart.
        while (axis < 3 && !(a.max[axis] <= b.min[axis] || b.max[axis] <= a.min[axis]))
          ++axis;
        if (axis == 3)
          throw std::invalid_argument("rooms of a split leaf must be separated by a wall");
        const bool aLow = a.max[axis] <= b.min[axis];
        cell = aLow ? node.items[0] : node.items[1];
        const uint32_t upper = aLow ? node.items[1] : node.items[0];
        const float wall = aLow ? a.max[axis] : b.max[axis];
        // The three points span the wall's plane, with one step along each of the next two axes.
        // That order turns the normal towards larger coordinates, where the upper room is. The
        // triangle defines the plane and is not fitted to the leaf.
        Vector3f p[3] = {Vector3f(0, 0, 0), Vector3f(0, 0, 0), Vector3f(0, 0, 0)};
        for (Vector3f& v : p)
          v[axis] = wall;
        p[1][(axis + 1) % 3] = 1.0f;
        p[2][(axis + 2) % 3] = 1.0f;
        // A split entry is the first triangle's number, the triangle count and the upper room's
        // cell. A triangle takes nine words.
        splitLeaves.push_back(uint32_t(triangles.size() / 9));
        splitLeaves.push_back(1);
        splitLeaves.push_back(upper);
        for (const Vector3f& v : p)
          for (int i = 0; i < 3; ++i)
            triangles.push_back(FloatBits(v[i]));
      }
      // The lowest bit marks a split leaf in both layouts: cell 5 with a split is 11 when
      // compressed and 81 otherwise.
      leafCells.push_back(tile.compressed ? (cell << 1) | (split ? 1 : 0) : (cell << 4) | (split ? 1 : 0));
      leafRows.push_back(cell);
    }
    // One word per row comes first, so the leaf entries begin at word cellCount in either layout.
    Words cellLocations;
    for (uint32_t row = 0; row < cellCount; ++row)
      cellLocations.push_back(row);
    if (tile.compressed)
    {
      // The width fits cellCount itself, so cut-down all-ones entries stay distinct from real
      // cells: with 4 cells the row width is 3 and an empty leaf reads 7. The extra bit here is
      // the split flag.
      const uint32_t cellWidth = BitLengthOf(cellCount) + 1;
      const uint32_t rowWidth = BitLengthOf(cellCount);
      for (uint32_t& e : leafCells)
        e &= (1u << cellWidth) - 1;
      for (uint32_t& e : leafRows)
        e &= (1u << rowWidth) - 1;
      const Words packed = Pack(leafCells, cellWidth);
      cellLocations.insert(cellLocations.end(), packed.begin(), packed.end());
      leafRows = Pack(leafRows, rowWidth);
    }
    else
    {
      cellLocations.insert(cellLocations.end(), leafCells.begin(), leafCells.end());
    }
    w.Attach(44, cellLocations);
    w.Attach(48, splitLeaves);
    w.Attach(52, triangles);

    Words cells, portals, objects;
    // A tile with explicit splits has no portals; field 60 then points at the splits.
    CellGraph(rooms, !tile.explicitSplits, false, cells, portals, objects);
    w.Attach(56, cells);
    if (tile.explicitSplits)
    {
      Words splits;
      for (const TreeNode& node : tree)
        splits.push_back(FloatBits(node.axis >= 0 ? -node.split : 0.0f));
      // One value per node in tree order, so a node's position finds its split. Splits are stored
      // negated and leaves take up a zero.
      w.Attach(60, splits);
    }
    else
    {
      w.Attach(60, portals);
    }
    w.Attach(64, objects);

    // Voxel rows need the compressed section, because that is where the grid counts are stored.
    const bool grid = tile.compressed && tile.gridCounts[0] != 0;
    uint64_t rowBits = m_Scene.objects.size();
    if (tile.viewCellRows)
      rowBits = (rowBits + 31) / 32 * 32 + m_FirstRow.back();
    if (grid)
      rowBits = (rowBits + 31) / 32 * 32 + uint64_t(tile.gridCounts[0]) * tile.gridCounts[1] * tile.gridCounts[2];
    // The row length has the upper 16 bits, so it must stay below 65536.
    w.Word(68, cellCount | uint32_t(rowBits << 16));
    w.Attach(72, leafRows);
    std::vector<Bits> rows;
    for (uint32_t room : rooms)
      rows.push_back(RowBits(room, tile, uint32_t(rowBits)));
    if (tile.compressed)
      w.Attach(76, CompressedRows(tile, rows, uint32_t(rowBits)));
    else
      w.Attach(76, PlainRows(rows));

    // From revision 5 a cell also has its room's box, as six 16-bit values in three words: min x
    // and y, min z and max x, max y and z.
    if (m_Scene.revision >= 5)
    {
      Words boxes;
      for (const OcclusionSceneBox& b : roomBoxes)
      {
        uint32_t q[6];
        for (int i = 0; i < 3; ++i)
        {
          q[i] = Quantize(b.min[i], tile.box.min[i], tile.box.max[i]);
          q[3 + i] = Quantize(b.max[i], tile.box.min[i], tile.box.max[i]);
        }
        boxes.push_back((q[0] << 16) | q[1]);
        boxes.push_back((q[2] << 16) | q[3]);
        boxes.push_back((q[4] << 16) | q[5]);
      }
      w.Attach(80, boxes);
    }
    const uint32_t flags = 0x01 | (tile.viewCellRows ? 0x02 : 0) | (tile.compressed ? 0x04 : 0) |
                           (tile.explicitSplits ? 0x08 : 0) | (grid ? 0x10 : 0);
    // The padded size sits above the eight flag bits and is written after the last chunk.
    w.Word(36, (uint32_t(w.Bytes().Size()) << 8) | flags);
    return w;
  }

  static Words PlainRows(const std::vector<Bits>& rows)
  {
    Words words;
    for (const Bits& row : rows)
    {
      // Rows are padded separately, so all of them have the same number of words.
      const Words packed = BitsToWords(row);
      words.insert(words.end(), packed.begin(), packed.end());
    }
    return words;
  }

  // One vector's code: runs of at least eight equal bits (in whole units),
  // otherwise seven literal bits; the vector is padded to whole words.
  static void EncodeVector(const Bits& bits, uint32_t unit, std::vector<uint8_t>& stream)
  {
    // The padding is encoded too, as clear bits; a run at the end can therefore be longer than the
    // bits given.
    const size_t total = (bits.size() + 31) / 32 * 32;
    const auto at = [&bits](size_t i) { return i < bits.size() && bits[i]; };
    size_t i = 0;
    while (i < total)
    {
      size_t run = 1;
      while (i + run < total && at(i + run) == at(i))
        ++run;
      // A shorter run gains nothing over a literal, which covers seven bits. A unit of 0 turns
      // runs off.
      if (unit != 0 && run >= 8 && run >= unit)
      {
        // The count has six bits. With a unit of 8, twenty clear bits give the code 0x82 for 16 of
        // them, and the remaining four are looked at afresh; a run above 63 units continues in the
        // next code.
        const size_t units = std::min<size_t>(63, run / unit);
        stream.push_back(uint8_t(0x80 | (at(i) ? 0x40 : 0) | units));
        i += units * unit;
        continue;
      }
      // Bit 7 stays clear, which tells a literal from a run. The last one may reach past the end,
      // where bits read as clear.
      uint8_t literal = 0;
      for (int k = 0; k < 7; ++k)
        literal |= uint8_t(at(i + size_t(k)) ? 1 << k : 0);
      stream.push_back(literal);
      i += 7;
    }
  }

  static ByteBuilder CompressedRows(const OcclusionSceneTile& tile, const std::vector<Bits>& rows, uint32_t rowBits)
  {
    // Without a candidate list every bit stays in. With one, the list starts empty and collects
    // the bits set in at least one row.
    Bits candidates(rowBits, !tile.candidates);
    if (tile.candidates)
      for (const Bits& row : rows)
        for (uint32_t b = 0; b < rowBits; ++b)
          candidates[b] = candidates[b] || row[b];
    // Drops the bits that are clear in all rows. Differences between rows are clear there too, so
    // nothing is lost by compacting after the difference is taken.
    const auto compact = [&](const Bits& v) {
      if (!tile.candidates)
        return v;
      Bits out;
      for (uint32_t b = 0; b < rowBits; ++b)
        if (candidates[b])
          out.push_back(v[b]);
      return out;
    };
    std::vector<uint8_t> stream;
    const auto padToWord = [&stream] {
      while (stream.size() % 4)
        stream.push_back(0);
    };
    if (tile.candidates)
      EncodeVector(candidates, tile.runUnit, stream);
    padToWord();
    const uint32_t groupSize = 1u << tile.groupLog2;
    Words starts;
    for (size_t first = 0; first < rows.size(); first += groupSize)
    {
      // Starts are counted in words, which is why the stream is padded before a group begins.
      starts.push_back(uint32_t(stream.size() / 4));
      for (size_t r = first; r < rows.size() && r < first + groupSize; ++r)
      {
        Bits vector = rows[r];
        // Later rows hold just the bits that differ from the row before. The first row of a group
        // is stored whole, so decoding can begin at any group; a groupLog2 of 0 stores every row
        // whole.
        if (r != first)
          for (uint32_t b = 0; b < rowBits; ++b)
            vector[b] = rows[r][b] != rows[r - 1][b];
        EncodeVector(compact(vector), tile.runUnit, stream);
      }
      padToWord();
    }
    const uint32_t streamWords = uint32_t(stream.size() / 4);
    ByteBuilder section;
    section.U32((tile.candidates ? 1u : 0u) | (tile.runUnit << 16) | (tile.groupLog2 << 24));
    section.U32(streamWords);
    // No start exceeds the stream's length, so the width of that length is enough: 9 words need 4
    // bits.
    for (uint32_t w : Pack(starts, BitLengthOf(streamWords)))
      section.U32(w);
    section.Bytes(stream.data(), stream.size());
    for (int i = 0; i < 3; ++i)
      section.F32(tile.box.min[i]);
    for (int i = 0; i < 3; ++i)
      section.F32(tile.box.max[i]);
    section.U32(uint32_t(tile.gridCounts[0]) | (uint32_t(tile.gridCounts[1]) << 8) | (uint32_t(tile.gridCounts[2]) << 16));
    return section;
  }

  const OcclusionScene& m_Scene;
  Words m_FirstRow;
  std::vector<uint32_t> m_Gates;
};
} // namespace

std::vector<uint8_t> BuildOcclusionData(const OcclusionScene& scene)
{
  return OcclusionBlockWriter(scene).Write();
}

// Reverses every 32-bit word, including those of the compressed byte stream, to make a big-endian
// copy. Applying it twice gives the input back, and a tail shorter than a word is left alone.
std::vector<uint8_t> SwapOcclusionWords(std::vector<uint8_t> bytes)
{
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4)
  {
    std::swap(bytes[i], bytes[i + 3]);
    std::swap(bytes[i + 1], bytes[i + 2]);
  }
  return bytes;
}

// --- Legacy stream ----------------------------------------------------------------

void LsbBitWriter::Write(uint32_t value, uint32_t bits)
{
  // The lowest bit goes first, and fields run across bytes without alignment: 5 in three bits
  // followed by 1 in one bit makes the byte 13.
  for (uint32_t i = 0; i < bits; ++i, ++m_Bit)
  {
    if (m_Bit % 8 == 0)
      m_Bytes.push_back(0);
    // Fields wider than the value are padded with zeros.
    m_Bytes.back() |= uint8_t((i < 32 ? (value >> i) & 1 : 0) << (m_Bit % 8));
  }
}

namespace
{

// Symbols of the 2×2, 4×4 and larger-block code trees, as balanced trees.
class LegacyMatrixEncoder
{
public:
  explicit LegacyMatrixEncoder(const LegacyOcclusionScene& scene) : m_Scene(scene)
  {
    // The smallest power of two, at least 2, that covers both dimensions: 5 columns and 3 rows
    // give 8.
    m_Side = 2;
    while (m_Side < scene.columns || m_Side < scene.rows)
      m_Side *= 2;
  }

  void Write(LsbBitWriter& out)
  {
    // The first pass just collects the symbols used. The trees must be written before the second
    // pass, because writing them assigns the codes that pass looks up.
    Encode(0, 0, m_Side, nullptr);
    for (int t = 0; t < 3; ++t)
    {
      std::sort(m_Symbols[t].begin(), m_Symbols[t].end());
      m_Symbols[t].erase(std::unique(m_Symbols[t].begin(), m_Symbols[t].end()), m_Symbols[t].end());
      // If the trees are omitted on purpose, no codes are assigned and the second pass writes no
      // bits.
      const bool present = !m_Symbols[t].empty() && !m_Scene.omitCodeTrees;
      out.Write(present ? 1 : 0, 1);
      if (present)
        WriteTree(out, t, 0, m_Symbols[t].size(), "");
    }
    Encode(0, 0, m_Side, &out);
  }

private:
  bool Get(uint64_t x, uint64_t y) const { return x < m_Scene.columns && y < m_Scene.rows && m_Scene.matrix[x + y * m_Scene.columns]; }

  // 0 empty (or outside), 1 full, 2 mixed, of the block clipped to the matrix.
  uint32_t Digit(uint64_t x, uint64_t y, uint64_t side) const
  {
    bool any = false, all = true;
    for (uint64_t j = y; j < y + side && j < m_Scene.rows; ++j)
      for (uint64_t i = x; i < x + side && i < m_Scene.columns; ++i)
      {
        any = any || Get(i, j);
        all = all && Get(i, j);
      }
    // A block wholly outside the matrix counts as empty. One partly outside is judged by its inner
    // cells, so it can still be full.
    if (!any)
      return 0;
    return all && !m_Scene.recurseFullBlocks ? 1 : 2;
  }

  void Emit(int tree, uint32_t symbol, LsbBitWriter* out)
  {
    if (out == nullptr)
    {
      m_Symbols[tree].push_back(symbol);
      return;
    }
    // When a tree has a single symbol its code is empty, and its uses take no bits.
    for (char c : m_Codes[tree][symbol])
      out->Write(c == '1' ? 1 : 0, 1);
  }

  void Encode(uint64_t x, uint64_t y, uint64_t side, LsbBitWriter* out)
  {
    if (x >= m_Scene.columns || y >= m_Scene.rows)
      return;
    if (side == 2)
    {
      uint32_t symbol = 0;
      for (uint32_t i = 0; i < 4; ++i)
      {
        // Bit i stands for column offset i & 1 and row offset i >> 1, giving symbols 0 to 15.
        const uint64_t bx = x + (i & 1), by = y + (i >> 1);
        const bool outside = bx >= m_Scene.columns || by >= m_Scene.rows;
        if (outside ? m_Scene.setBitsOutside : Get(bx, by))
          symbol |= 1u << i;
      }
      Emit(0, symbol, out);
      return;
    }
    const uint64_t half = side / 2;
    uint32_t digits[4];
    uint32_t symbol = 0, scale = 1;
    // Four base-3 digits with quadrant 3 lowest: quadrant 0 full, quadrant 3 mixed and the others
    // empty give 27 + 2 = 29. The largest symbol is 80, so eight bits suffice in the tree.
    for (int quadrant = 3; quadrant >= 0; --quadrant, scale *= 3)
    {
      digits[quadrant] = Digit(x + ((quadrant & 1) ? half : 0), y + ((quadrant & 2) ? half : 0), half);
      symbol += digits[quadrant] * scale;
    }
    Emit(side == 4 ? 1 : 2, symbol, out);
    // Just mixed quadrants need more detail. Going from 3 down to 0 is part of the stream's order,
    // since no positions are written.
    for (int quadrant = 3; quadrant >= 0; --quadrant)
      if (digits[quadrant] == 2)
        Encode(x + ((quadrant & 1) ? half : 0), y + ((quadrant & 2) ? half : 0), half, out);
  }

  // Inner node: bit 1, first subtree, second subtree; leaf: bit 0 and the symbol.
  void WriteTree(LsbBitWriter& out, int tree, size_t begin, size_t end, const std::string& path)
  {
    if (end - begin == 1)
    {
      out.Write(0, 1);
      out.Write(m_Symbols[tree][begin], 8);
      m_Codes[tree][m_Symbols[tree][begin]] = path;
      return;
    }
    out.Write(1, 1);
    // At least two symbols remain here, so neither half is empty. Three symbols get the codes 1,
    // 01 and 00.
    const size_t middle = (begin + end) / 2;
    WriteTree(out, tree, begin, middle, path + "1");
    WriteTree(out, tree, middle, end, path + "0");
  }

  const LegacyOcclusionScene& m_Scene;
  uint64_t m_Side;
  std::vector<uint32_t> m_Symbols[3];
  std::string m_Codes[3][256];
};

void WriteLegacyMap(LsbBitWriter& out, const std::vector<int32_t>& map, uint32_t width)
{
  // The width has five bits, so it is at most 31. The number of entries is not written here; it
  // stands in the stream's header.
  out.Write(width, 5);
  for (int32_t entry : map)
  {
    // A negative entry is a lone 0 bit, without a value.
    out.Write(entry >= 0 ? 1 : 0, 1);
    if (entry >= 0)
      out.Write(uint32_t(entry), width);
  }
}

void WriteLegacyNodes(LsbBitWriter& out, const std::vector<LegacyOcclusionNode>& nodes)
{
  for (const LegacyOcclusionNode& node : nodes)
  {
    // Records differ in length, 33 bits for a leaf and 99 for an inner node, so they can be read
    // just in sequence.
    out.Write(node.leaf ? 1 : 0, 1);
    if (node.leaf)
    {
      out.Write(node.leafNumber, 32);
      continue;
    }
    out.Write(node.firstChild, 32);
    out.Write(node.secondChild, 32);
    out.Write(node.axis, 2);
    out.Write(FloatBits(-node.split), 32);
  }
}
} // namespace

std::vector<uint8_t> WriteLegacyOcclusionStream(const LegacyOcclusionScene& scene)
{
  LsbBitWriter out;
  out.Write(0xBAADC0DEu, 32);
  out.Write(5, 16);
  out.Write(scene.countWidth, 5);
  // Counts that need more than countWidth bits lose their upper bits.
  for (uint32_t count : {scene.columns, scene.rows, uint32_t(scene.objectMap.size()), uint32_t(scene.leafMap.size())})
    out.Write(count, scene.countWidth);
  // The overrides change the header's number alone and leave the data as it is, so a test can make
  // the two disagree.
  out.Write(scene.objectSlotsOverride.value_or(uint32_t(scene.objectTable.size())), 32);
  out.Write(scene.nodeCountOverride.value_or(uint32_t(scene.nodes.size())), 32);
  out.Write(scene.unusedOverride.value_or(scene.unusedCount), 32);
  out.Write(uint32_t(scene.secondNodes.size()), 32);
  WriteLegacyMap(out, scene.leafMap, scene.mapWidth);
  WriteLegacyMap(out, scene.objectMap, scene.mapWidth);
  // Six bits allow widths above 32, for which Write pads the entries with zeros.
  out.Write(scene.objectWidth, 6);
  for (uint32_t entry : scene.objectTable)
    out.Write(entry, scene.objectWidth);
  // An empty matrix writes nothing, not even the three bits that tell whether trees are present.
  if (uint64_t(scene.columns) * scene.rows > 0)
    LegacyMatrixEncoder(scene).Write(out);
  for (float bound : scene.bounds)
    out.Write(FloatBits(bound), 32);
  WriteLegacyNodes(out, scene.nodes);
  WriteLegacyNodes(out, scene.secondNodes);
  return out.Bytes();
}

std::vector<LegacyOcclusionNode> MakeLegacyChain(const std::vector<float>& splits)
{
  // Depth-first records: inner i at position 2i, its upper leaf after the
  // rest of the chain, so the file order is not breadth-first.
  std::vector<LegacyOcclusionNode> nodes;
  // Inner nodes take positions 0 to inner - 1 and leaf k sits at inner + k. Two splits give node 0
  // the children 1 and 3, node 1 the children 2 and 4, and leaves at 2, 3 and 4.
  const uint32_t inner = uint32_t(splits.size());
  for (uint32_t i = 0; i < inner; ++i)
  {
    LegacyOcclusionNode node;
    node.leaf = false;
    node.axis = 0;
    node.split = splits[i];
    node.firstChild = i + 1 < inner ? i + 1 : inner;           // the next inner node, or the lowest leaf
    node.secondChild = inner + 1 + i;                           // a leaf
    nodes.push_back(node);
  }
  // There is one leaf more than inner nodes, so an empty list of splits gives a single leaf.
  for (uint32_t leaf = 0; leaf <= inner; ++leaf)
  {
    LegacyOcclusionNode node;
    node.leafNumber = leaf;
    nodes.push_back(node);
  }
  return nodes;
}

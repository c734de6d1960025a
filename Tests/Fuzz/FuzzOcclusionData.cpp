// Loads the input as baked occlusion data (block form in either byte order,
// or the older bit stream) and walks every reader over a block that loading
// accepts. Loading copies the input into an aligned block whose slack the
// address sanitizer sees as out of bounds, so a read past the data is caught.
//
// Seeds: at start the corpus folder gets blocks from the test builder (plain
// and compressed tiles, gates, split leaves, a leaf-to-tile table, the other
// byte order) and a legacy stream, so the fuzzer starts from data that gets far.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>
#include "External/Occlusion/LegacyOcclusionStream.h"
#include "External/Occlusion/OcclusionData.h"
#include "External/Occlusion/OcclusionDataLoading.h"
#include "External/Occlusion/OcclusionKernels.h"
#include "External/Occlusion/OcclusionQuery.h"
#include "Runtime/Utilities/File.h"
#include "Tests/Support/OcclusionDataBuilder.h"

namespace
{
// Readers walk at most this many entries of any one table per input.
const uint32_t kWalkLimit = 4096;

void WriteSeed(const std::string& path, const std::vector<uint8_t>& bytes)
{
  WriteBytesToFile(bytes.data(), int64_t(bytes.size()), path);
}

// Each seed has a fixed name, so a restart on the same folder targets the same files instead of
// piling up new ones.
void WriteSeeds(const std::string& folder)
{
  OcclusionScene plain = MakeRoomsInARow(8, 2, true);
  // Only tile 1 gets explicit splits, so one block holds both tile forms. The swapped seed below
  // is built from the same scene and differs only in word order.
  plain.tiles[1].explicitSplits = true;
  WriteSeed(folder + "/rooms-plain", BuildOcclusionData(plain));
  WriteSeed(folder + "/rooms-swapped", SwapOcclusionWords(BuildOcclusionData(plain)));

  OcclusionScene packed = MakeRoomsInARow(8, 1, true);
  packed.tiles[0].compressed = true;
  packed.tiles[0].candidates = true;
  packed.tiles[0].viewCellRows = true;
  packed.tiles[0].gridCounts[0] = packed.tiles[0].gridCounts[1] = packed.tiles[0].gridCounts[2] = 2;
  packed.tiles[0].maxDepth = 2;
  WriteSeed(folder + "/rooms-compressed", BuildOcclusionData(packed));

  OcclusionScene leafToTile = MakeRoomsInARow(4, 1, false);
  // Cuts the first tile back to x = 3 and gives x from 3 to 4 to a second tile. Room 3 lies in
  // that strip, so its tile index has to move to 1 along with the boxes.
  leafToTile.tiles[0].box.max.x = 3;
  OcclusionSceneTile second;
  second.box = {Vector3f(3, 0, 0), Vector3f(4, 1, 1)};
  leafToTile.tiles.push_back(second);
  leafToTile.rooms[3].tile = 1;
  WriteSeed(folder + "/leaf-to-tile", BuildOcclusionData(leafToTile));

  OcclusionRoomGridOptions grid;
  grid.tilesX = grid.tilesZ = 2;
  grid.objectsPerRoom = 2;
  grid.gateFraction = 0.3f;
  WriteSeed(folder + "/room-grid", BuildOcclusionData(MakeRoomGrid(grid)));
  // Built from the same options as the seed above, so the two grid seeds describe the same rooms
  // and differ only in how their tiles are stored.
  OcclusionScene packedGrid = MakeRoomGrid(grid);
  for (OcclusionSceneTile& tile : packedGrid.tiles)
  {
    tile.compressed = true;
    tile.candidates = true;
    tile.gridCounts[0] = tile.gridCounts[1] = tile.gridCounts[2] = 2;
  }
  WriteSeed(folder + "/room-grid-compressed", BuildOcclusionData(packedGrid));

  LegacyOcclusionScene legacy;
  legacy.columns = 5;
  legacy.rows = 3;
  // Fills 5 columns by 3 rows, so the loop must push exactly 15 entries. Entries 1, 4, 7, 10 and
  // 13 are clear, and since 3 does not divide 5 the clear columns shift from row to row.
  for (uint32_t i = 0; i < 15; ++i)
    legacy.matrix.push_back(i % 3 != 1);
  // Non-negative entries stay below the 5 columns here and below the 3 rows in leafMap. Both maps
  // also hold a -1, so the seed covers negative entries too.
  legacy.objectMap = {0, 4, -1, 2, 3};
  legacy.leafMap = {2, 0, -1};
  legacy.objectTable = {7, 8, 9, 10, 11};
  legacy.nodes = MakeLegacyChain({0.5f, 0.25f});
  WriteSeed(folder + "/legacy", WriteLegacyOcclusionStream(legacy));
}

uint32_t g_Sink;

// Reads one tile twice over: first by position, as a query would, then by index through its
// tables, which also reaches entries no sample point lands in. Results are only summed; a bad read
// shows up through the sanitizer, not through a comparison.
void WalkTile(const OcclusionData& data, const OcclusionTile& tile)
{
  const OcclusionBox box = tile.GetBounds();
  // The two corners put a point exactly on the tile's limits, where a split or grid lookup is most
  // likely to step one cell too far; the midpoint covers the ordinary case.
  const Vector3f points[] = {box.min, box.max,
                             Vector3f((box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f, (box.min.z + box.max.z) * 0.5f)};
  for (const Vector3f& p : points)
  {
    const int32_t leaf = tile.LocateLeaf(p);
    g_Sink += tile.LocateCell(p) + uint32_t(leaf);
    // A negative leaf means no leaf was found. It must not reach ResolveLeafCell, where the cast
    // would turn -1 into 4294967295.
    if (leaf >= 0)
      g_Sink += tile.ResolveLeafCell(uint32_t(leaf), p);
  }
  const uint32_t leaves = std::min(tile.GetLeafCount(), kWalkLimit);
  for (uint32_t leaf = 0; leaf < leaves; ++leaf)
    g_Sink += tile.GetLeafRow(leaf) + tile.GetLeafCellEntry(leaf).cell;
  for (uint32_t row = 0; row < std::min(tile.GetPrefixRowCount(), kWalkLimit); ++row)
    g_Sink += tile.GetRowFirstCell(row);
  for (uint32_t cell = 0; cell < std::min(tile.GetCellCount(), kWalkLimit); ++cell)
  {
    g_Sink += tile.GetRowOfCell(cell);
    OcclusionBox cellBox;
    // cellBox has no meaningful contents unless GetCellBox returns true, so it is read only then.
    if (tile.GetCellBox(cell, cellBox))
      g_Sink += uint32_t(cellBox.max.x > cellBox.min.x);
    const CellRecord* record = tile.GetCell(cell);
    if (record == nullptr)
      continue;
    for (uint32_t i = 0; i < record->GetObjectCount(); ++i)
      g_Sink += tile.GetCellObject(record->GetFirstObject() + i);
    for (uint32_t i = 0; i < record->GetPortalCount(); ++i)
    {
      const PortalRecord* portal = tile.GetPortal(record->GetFirstPortal() + i);
      // A cross-tile portal names its target tile by index, which is looked up in the whole block
      // and may give null; any other portal leads back into this tile. The tag is compared only
      // when there is a target.
      const OcclusionTile* target = portal->IsCrossTile() ? data.GetTile(portal->GetTargetTile()) : &tile;
      g_Sink += portal->GetTargetCell() + (target != nullptr && portal->MatchesTag(target->GetTag()));
      g_Sink += DequantizeOcclusionCoordinate(portal->GetPlanePosition(), box.min.x, box.max.x) >= box.min.x;
    }
  }
  OcclusionGrid grid;
  if (tile.GetGrid(grid))
    g_Sink += grid.counts[0];
  const OcclusionIndexBlock* index = data.GetIndexBlock();
  g_Sink += uint32_t(tile.GetRowLayout(index->GetStaticObjectCount(), index->GetTotalRowCount()).end);
  // The extra word keeps row[0] valid for a tile whose rows have no words: a word count of 0 still
  // gives a vector of one element.
  std::vector<uint32_t> row(tile.GetRowWordCount() + 1);
  // The limit is 64 rather than kWalkLimit because each step handles a whole row of words, not a
  // single entry.
  for (uint32_t r = 0; r < std::min(tile.GetRowCount(), 64u); ++r)
  {
    if (tile.ReadRow(r, row.data()))
      g_Sink += row[0];
  }
}

// Covers the block-wide tables first, then hands each tile to WalkTile. The index block is used
// without a null check, so this may only be called on a block that loading accepted.
void Walk(const OcclusionData& data)
{
  g_Sink += data.GetVersion() + data.GetDataSize() + data.GetPortalStateSize();
  const uint32_t objects = std::min(data.GetStaticObjectCount(), kWalkLimit);
  // The bound is inclusive on purpose: with 3 objects it asks for slots 0 to 3, so the getter also
  // has to cope with an index equal to the count. The gate and tile loops below do the same.
  for (uint32_t slot = 0; slot <= objects; ++slot)
    g_Sink += data.GetObjectSceneIndex(slot);
  for (uint32_t gate = 0; gate <= std::min(data.GetGateCount(), kWalkLimit); ++gate)
    g_Sink += data.GetPortalSceneIndex(gate);
  const OcclusionIndexBlock* index = data.GetIndexBlock();
  const OcclusionBox bounds = index->GetBounds();
  const NodeCodeTree top = index->GetTopTree();
  for (const Vector3f& p : {bounds.min, bounds.max})
  {
    const int32_t leaf = top.FindLeaf(bounds.min, bounds.max, p, nullptr);
    if (leaf >= 0)
      g_Sink += index->GetLeafTile(uint32_t(leaf));
  }
  for (uint32_t leaf = 0; leaf < std::min(index->GetTopLeafCount(), kWalkLimit); ++leaf)
    g_Sink += index->GetLeafTile(leaf);
  for (uint32_t o = 0; o < objects; ++o)
  {
    float lo[4], hi[4];
    // lo and hi are uninitialised until GetObjectBounds succeeds, so they are compared only on
    // true.
    if (index->GetObjectBounds(o, lo, hi))
      g_Sink += uint32_t(hi[0] >= lo[0]);
  }
  for (uint32_t i = 0; i < std::min(index->GetLooseObjectCount(), kWalkLimit); ++i)
    g_Sink += index->GetLooseObject(i);
  for (uint32_t t = 0; t <= std::min(index->GetTileCount(), kWalkLimit); ++t)
    g_Sink += index->GetFirstRowOfTile(t) + index->GetFirstCellOfTile(t);
  for (uint32_t row = 0; row < std::min(index->GetTotalRowCount(), kWalkLimit); ++row)
  {
    const CellRecord* coarse = index->GetCoarseCell(row);
    if (coarse == nullptr)
      continue;
    for (uint32_t i = 0; i < coarse->GetPortalCount(); ++i)
      g_Sink += index->GetCoarsePortal(coarse->GetFirstPortal() + i)->GetTargetCell();
    for (uint32_t i = 0; i < coarse->GetObjectCount(); ++i)
      g_Sink += index->GetCoarseObject(coarse->GetFirstObject() + i);
  }
  for (uint32_t t = 0; t < std::min(data.GetTileCount(), kWalkLimit); ++t)
  {
    if (const OcclusionTile* tile = data.GetTile(t))
      WalkTile(data, *tile);
  }
}
// The query over an accepted block in both forms: point location at the
// data's centre, every query mode with the scratch and box tests, and the
// portal projection of the camera's tile.
void Query(const OcclusionData& data)
{
  alignas(16) static uint8_t memory[kOcclusionQueryAllocationSize];
  alignas(16) static uint8_t scratchMemory[kOcclusionScratchSize];
  static uint32_t items[kWalkLimit];
  // The query is built in static storage that is reused for every input, so nothing frees it; the
  // explicit destructor call at the end of this function closes its lifetime. It holds a pointer
  // to the block, which must therefore outlive it.
  OcclusionQuery* query = new (memory) OcclusionQuery(&data);
  const OcclusionBox bounds = data.GetIndexBlock()->GetBounds();
  const Vector3f centre((bounds.min.x + bounds.max.x) * 0.5f, (bounds.min.y + bounds.max.y) * 0.5f,
                        (bounds.min.z + bounds.max.z) * 0.5f);
  // A miss is passed along unchecked: the slot goes straight to GetTile and the tile straight to
  // LocateLeaf. Only a leaf of 0 or more allows the tile to be dereferenced.
  const int32_t slot = query->LocateTile(centre);
  const OcclusionTile* tile = query->GetTile(slot);
  const int32_t leaf = query->LocateLeaf(tile, centre);
  if (leaf >= 0)
    g_Sink += uint32_t(tile->GetRow(uint32_t(leaf)) + tile->GetCell(uint32_t(leaf), centre));

  Matrix4x4f worldToClip;
  worldToClip.SetIdentity();
  // Makes w equal 2 for every point, so there is no perspective: world x from -2 to 2 maps to -1
  // to 1 after the divide.
  worldToClip.Get(3, 3) = 2.0f;
  OcclusionCamera camera;
  camera.Init();
  camera.SetMatrix(worldToClip, centre);
  ObjectIndexList list{items, int32_t(kWalkLimit), 0};
  query->SetScratch(scratchMemory);
  // Every mode in both forms, from the centre with a flat camera and from a
  // point off the centre looking along +x, with gates open and closed.
  static uint32_t portalState[kWalkLimit / 32];
  // The state size is in bytes, so it is divided by 4 to count words. The pattern 0xAAAAAAAA sets
  // every odd bit and clears every even one, which mixes the two gate states within each word.
  const uint32_t stateWords = data.GetPortalStateSize() / 4;
  std::fill_n(portalState, std::min(stateWords, kWalkLimit / 32), 0xAAAAAAAAu);
  // The buffer holds 4096 / 32 = 128 words. A block that needs 129 or more gets null instead of a
  // buffer too short for it.
  query->SetPortalState(stateWords <= kWalkLimit / 32 ? portalState : nullptr);
  const Vector3f eye(bounds.min.x + (bounds.max.x - bounds.min.x) * 0.3f, bounds.min.y + (bounds.max.y - bounds.min.y) * 0.45f,
                     bounds.min.z + (bounds.max.z - bounds.min.z) * 0.35f);
  Matrix4x4f perspective;
  // Entries not assigned below must be zero. The rows give clip x = z - eye.z, clip y = y - eye.y
  // and w = x - eye.x. Depth runs from 0 to 1: at 0.05 ahead of the eye clip z is 0, and at 100
  // ahead it is 99.95 * 100 / 99.95 = 100, equal to w.
  perspective.SetZero();
  const float zNear = 0.05f, depthScale = 100.0f / (100.0f - zNear);
  perspective.Get(0, 2) = 1.0f;
  perspective.Get(0, 3) = -eye.z;
  perspective.Get(1, 1) = 1.0f;
  perspective.Get(1, 3) = -eye.y;
  perspective.Get(2, 0) = depthScale;
  perspective.Get(2, 3) = -(eye.x + zNear) * depthScale;
  perspective.Get(3, 0) = 1.0f;
  perspective.Get(3, 3) = -eye.x;
  OcclusionCamera looking;
  looking.Init();
  looking.SetMatrix(perspective, eye);
  for (const OcclusionCamera* view : {&camera, &looking})
  {
    for (uint32_t mode : {1u, 2u, 4u, 3u, 5u})
    {
      // Each core traverses, then both cores test boxes against the scratch that traversal left,
      // so each must be able to read the other's result. The traversal has to come first. The box
      // starting at the eye has a corner where w is 0 for the looking camera.
      g_Sink += uint32_t(OcclusionVectorCore::Traverse(*query, mode, &list, *view) + list.count);
      g_Sink += OcclusionVectorCore::IsBoxVisible(query->GetScratch(), bounds.min, bounds.max);
      g_Sink += OcclusionPlainCore::IsBoxVisible(query->GetScratch(), eye, bounds.max);
      g_Sink += uint32_t(OcclusionPlainCore::Traverse(*query, mode, &list, *view) + list.count);
      g_Sink += OcclusionPlainCore::IsBoxVisible(query->GetScratch(), bounds.min, bounds.max);
      g_Sink += OcclusionVectorCore::IsBoxVisible(query->GetScratch(), eye, bounds.max);
    }
  }
  if (tile != nullptr && slot >= 0)
  {
    CellContext context;
    context.Reset(&data, centre);
    // The slot is a top leaf, so it goes through GetLeafTile to become a tile index. The record
    // comes from the context but its portals from tile, so both must refer to the same tile.
    const CellRecord* cell = context.Load(data.GetIndexBlock()->GetLeafTile(uint32_t(slot)), 0);
    for (uint32_t i = 0; cell != nullptr && i < std::min(cell->GetPortalCount(), kWalkLimit); ++i)
    {
      const PortalRecord* portal = tile->GetPortal(cell->GetFirstPortal() + i);
      if (portal == nullptr)
        break;
      OcclusionRect rect;
      float key;
      // The camera is the one kept in the scratch, so this has to run after the traversals above.
      g_Sink += uint32_t(OcclusionVectorCore::ProjectPortalRect(query->GetScratch()->depth.camera, rect, key, *portal, context));
    }
  }
  query->~OcclusionQuery();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
  // The corpus folder is the argument that is not an option.
  for (int i = 1; i < *argc; ++i)
  {
    // Only the first folder is seeded. An argument naming a single input file is not a directory,
    // so replaying one input writes no seeds.
    if ((*argv)[i][0] != '-' && IsDirectoryCreated((*argv)[i]))
    {
      WriteSeeds((*argv)[i]);
      break;
    }
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  // A legacy matrix may legitimately be large for its stream (a digit fills a
  // whole quadrant); the fuzzer keeps to matrices it can decode quickly.
  LegacyOcclusionHeader header;
  // The header is looked at only if it could be read; block-form input goes on to the loader. The
  // product is taken in 64 bits, since 65536 * 65536 would wrap to 0 in 32. The limit is 4194304
  // entries: 2048 by 2048 still passes, 4096 by 2048 is skipped.
  if (ReadLegacyOcclusionHeader(data, size, &header) && uint64_t(header.matrixColumns) * header.matrixRows > (1u << 22))
    return 0;
  OcclusionData* block = LoadOcclusionData(data, size);
  if (block != nullptr)
  {
    Walk(*block);
    Query(*block);
  }
  // Comes after Query has destroyed its query object, which points into the block. It is reached
  // on both paths, with null when loading refused the input.
  FreeOcclusionData(block);
  return 0;
}

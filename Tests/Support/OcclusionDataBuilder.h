#pragma once
// Writes baked occlusion data for tests, from a scene of box rooms: each tile
// gets a cell tree that splits its box at the room walls (explicit split
// values, or midpoints down to a depth limit, with split leaves where a leaf
// still holds two rooms), one cell and one visibility row per room, portals
// for the doorways (gates among them), object bounds, and rows that list every
// object in a room reachable through doorways and gates. Tiles may store
// bit-packed leaf tables and compressed rows. It also writes the older
// bit stream, least significant bit first, and swaps a block's words.
//
// The layout is written from the stored format alone, with nothing taken from
// the engine's readers, so a round trip catches a reader that disagrees.

#include <cstdint>
#include <optional>
#include <vector>
#include "Runtime/Math/Vector3.h"

struct OcclusionSceneBox
{
  Vector3f min;
  Vector3f max;
  Vector3f Center() const { return Vector3f((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f, (min.z + max.z) * 0.5f); }
};

struct OcclusionSceneTile
{
  OcclusionSceneBox box;
  uint8_t tag = 0;
  bool explicitSplits = false; // flag 0x08 (the tile then has no portals); midpoints otherwise
  bool compressed = false;     // flag 0x04: bit-packed tables, compressed rows
  bool viewCellRows = false;   // flag 0x02
  uint8_t gridCounts[3] = {0, 0, 0}; // flag 0x10 when non-zero (compressed tiles only)
  bool candidates = false;     // compressed: a candidate vector precedes the groups
  uint32_t groupLog2 = 1;      // compressed: rows per group = 1 << groupLog2
  uint32_t runUnit = 2;        // compressed: bits per run unit
  uint32_t maxDepth = 8;       // midpoint splits stop here; a leaf with two rooms becomes a split leaf
};

struct OcclusionSceneRoom
{
  OcclusionSceneBox box;
  uint32_t tile = 0;
};

// A doorway in the wall between two rooms: roomLow lies below the plane on axis.
struct OcclusionSceneDoor
{
  uint32_t roomLow = 0;
  uint32_t roomHigh = 0;
  int axis = 0;
  float plane = 0;
  float rectMin[2] = {0, 0}; // on axes (axis + 1) % 3 and (axis + 2) % 3
  float rectMax[2] = {0, 0};
  bool gate = false;
  uint32_t scenePortal = 0; // gates: position in the scene's portal list
};

struct OcclusionSceneObject
{
  OcclusionSceneBox box;
  int32_t room = -1; // -1: a loose object, in no cell
  uint32_t sceneIndex = 0;
};

struct OcclusionScene
{
  std::vector<OcclusionSceneTile> tiles;
  std::vector<OcclusionSceneRoom> rooms;
  std::vector<OcclusionSceneDoor> doors;
  std::vector<OcclusionSceneObject> objects;
  bool coarseGraph = true;
  uint32_t revision = 5;
  uint32_t version = 5;

  OcclusionSceneBox Bounds() const;
  // The gates in door order: gate g is the g-th door with gate set.
  std::vector<uint32_t> GateDoors() const;
  // Rooms reachable from room through doorways and gates, itself included.
  std::vector<bool> ReachableRooms(uint32_t room) const;
  // The cell (position among its tile's rooms) of each room.
  uint32_t CellOfRoom(uint32_t room) const;
};

// roomCount unit rooms along x, split evenly over tileCount tiles, a doorway
// between neighbours (every second one a gate when gates is set) and one
// object per room.
OcclusionScene MakeRoomsInARow(uint32_t roomCount, uint32_t tileCount, bool gates);

// A grid of unit rooms over x and z, split evenly over tilesX × tilesZ tiles
// (in the top tree's leaf order), objects of random size and place in every
// room, doorways of random width to the +x and +z neighbours with some left
// out (walls) and some made gates.
struct OcclusionRoomGridOptions
{
  uint32_t roomsX = 4, roomsZ = 4;
  uint32_t tilesX = 1, tilesZ = 1; // powers of two dividing the room counts
  uint32_t objectsPerRoom = 1;
  float wallFraction = 0.2f;
  float gateFraction = 0.1f;
  uint32_t seed = 1;
};
OcclusionScene MakeRoomGrid(const OcclusionRoomGridOptions& options);

std::vector<uint8_t> BuildOcclusionData(const OcclusionScene& scene);
// A node code chunk for codes in breadth-first order: the code words and the
// three-level rank directory.
std::vector<uint32_t> BuildNodeCodeChunk(const std::vector<uint32_t>& codes);

// Reverses the bytes of every 32-bit word.
std::vector<uint8_t> SwapOcclusionWords(std::vector<uint8_t> bytes);

// The older bit-stream form. Counts come from the vectors unless overridden.
struct LegacyOcclusionNode
{
  bool leaf = true;
  uint32_t leafNumber = 0;
  uint32_t firstChild = 0, secondChild = 0, axis = 0;
  float split = 0; // stored negated, as the block form's split values
};

struct LegacyOcclusionScene
{
  uint32_t columns = 0, rows = 0;      // A, B
  std::vector<bool> matrix;            // bit c + r·A
  std::vector<int32_t> objectMap;      // C entries: column or -1
  std::vector<int32_t> leafMap;        // D entries: row or -1
  std::vector<uint32_t> objectTable;   // N1 entries
  float bounds[6] = {0, 0, 0, 1, 1, 1};
  std::vector<LegacyOcclusionNode> nodes;       // N2
  std::vector<LegacyOcclusionNode> secondNodes; // N4
  uint32_t unusedCount = 0;            // N3
  uint32_t countWidth = 16;            // w
  uint32_t mapWidth = 12;              // v
  uint32_t objectWidth = 20;           // e
  // Where a 2×2 block reaches past the matrix, also set the bits out there.
  bool setBitsOutside = false;
  // Decode full blocks down to 2×2 symbols instead of filling them.
  bool recurseFullBlocks = false;
  // Marks every code tree absent although the matrix refers to them.
  bool omitCodeTrees = false;
  std::optional<uint32_t> objectSlotsOverride, unusedOverride, nodeCountOverride;
};

std::vector<uint8_t> WriteLegacyOcclusionStream(const LegacyOcclusionScene& scene);

// Fields of n bits, least significant bit first within each byte; bits past
// the 32 of the value are zero.
class LsbBitWriter
{
public:
  void Write(uint32_t value, uint32_t bits);
  uint64_t BitCount() const { return m_Bit; }
  std::vector<uint8_t>& Bytes() { return m_Bytes; }

private:
  std::vector<uint8_t> m_Bytes;
  uint64_t m_Bit = 0;
};
// A legacy partition tree over [0,1]³ split on x at the given positions, as a
// left-leaning chain: node records in depth-first order, leaf i numbered i.
std::vector<LegacyOcclusionNode> MakeLegacyChain(const std::vector<float>& splits);

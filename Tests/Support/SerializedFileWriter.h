#pragma once
// SerializedFileWriter: writes serialized data files as the engine lays them
// out, so that tests (and the tool that makes the sample data folder) can
// produce what the player reads. The player itself never writes these files.
//
// Object data comes from the engine's own streamed write visitor and type
// trees from its type-tree visitor, so what is written is exactly what the
// running code reads back. Any layout the reader accepts can be written:
// format versions 2 to 9, either byte order, with or without type trees,
// 4- or 8-byte path ids, with external files. For files that must be wrong
// on purpose, raw object bytes and hand-made type trees can be stored too;
// whole malformed files are laid out with ByteBuilder.
//
//   SerializedFileWriter writer;                 // version 9, little-endian, type trees
//   writer.SetBigEndian(true);                   // optional layout changes
//   int32_t other = writer.AddExternal("sharedassets0.assets");
//   writer.AddObject(1, material);               // path ids in any order
//   writer.AddObject(2, renderer);               // its PPtr to material becomes (0, 1)
//   writer.MapReference(texture->GetInstanceID(), other, 7);  // a reference into another file
//   writer.WriteToFile(path);                    // or Write() for the bytes
//
// References: while objects are written, every instance id that a reference
// holds is turned into a file-relative pair: an object added to this writer
// becomes (0, its path id), an id given to MapReference its pair, any other
// id (0, 0), a null reference. Objects are written when Write runs, so they
// must stay alive until then. Writing swaps the object model's persistence
// hooks for its duration; nothing else may convert references meanwhile.
//
// Path ids: a file lists its objects by ascending path id; the writer sorts
// them. Ids are 64-bit here so that 8-byte ids with high bits can be written;
// a reader keeps only the low 32 bits.
//
// No test framework is used, so tools can link it (library BrimoDataWriter).

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>
#include "Runtime/Serialize/SerializedFile.h"
#include "Runtime/Serialize/TypeTree.h"

class SerializedFileWriter
{
public:
  // The build target written by default: the one the player runs as.
  static constexpr int32_t kDefaultBuildTarget = 5;

  SerializedFileWriter();
  ~SerializedFileWriter();
  SerializedFileWriter(const SerializedFileWriter&) = delete;
  SerializedFileWriter& operator=(const SerializedFileWriter&) = delete;

  // --- Layout ---------------------------------------------------------------
  // Format version 2 to 9 (default 9). Version 3 keeps no meta flags in its
  // trees, so its object data is written without padding (and a reader
  // finds it differs from the running code's tree). Older versions have
  // fewer metadata fields: no engine version or big-id flag below 7, no build target below
  // 8, no external GUIDs, reference types or user information below 5, no
  // external extra paths below 6, no node indices or meta flags at 3.
  void SetVersion(uint32_t version) { m_Version = version; }
  // Metadata and object data in big-endian order (default little-endian).
  // Object data is written natively, then every basic value in it is
  // reversed where the object's type tree says it lies.
  void SetBigEndian(bool bigEndian) { m_BigEndian = bigEndian; }
  // Store a type tree per class (default true). Without trees a reader
  // requires the engine version "3.5.6f4" or a text ending in "\n1".
  void SetTypeTrees(bool typeTrees) { m_TypeTrees = typeTrees; }
  // 8-byte path ids in the object table (version 7 and later).
  void SetBigIds(bool bigIds) { m_BigIds = bigIds; }
  void SetEngineVersion(std::string_view version) { m_EngineVersion = version; }
  void SetBuildTarget(int32_t target) { m_BuildTarget = target; }
  void SetUserInformation(std::string_view text) { m_UserInformation = text; }
  // Objects start skew bytes (0 to 7) past a multiple of 8 from the file's
  // start (default 0), as a writer that packs them tightly places them.
  // Padding still counts from the file's start, so an object at an odd
  // offset pads differently than it would at offset 0.
  void SetObjectSkew(size_t skew) { m_ObjectSkew = skew % 8; }

  // --- Externals --------------------------------------------------------------
  // Appends an external file; returns the file id that references into it
  // use (its index + 1).
  int32_t AddExternal(const ExternalFileRef& ref);
  int32_t AddExternal(std::string_view path);

  // --- Objects ----------------------------------------------------------------
  // Stores object under pathID, written with its own transfer function when
  // Write runs. The object's data and type tree are stored under
  // storedClassID (default: the object's class), which lets a test store
  // data of one class's layout as another class: an older layout of a class.
  // The first object of each stored class decides that class's tree unless
  // SetTypeTree gave one.
  void AddObject(int64_t pathID, Object& object, int32_t storedClassID = -1);
  // Stores bytes as they are (already in the file's byte order).
  void AddRawObject(int64_t pathID, int32_t classID, int32_t typeID, const std::vector<uint8_t>& bytes,
                    bool destroyed = false);
  // The tree stored for a type id (a class id), replacing a generated one.
  void SetTypeTree(int32_t typeID, const TypeTree& tree);
  // References to instanceID are written as (fileID, pathID).
  void MapReference(int32_t instanceID, int32_t fileID, int64_t pathID);

  // --- Output -----------------------------------------------------------------
  // The whole file. Refused (empty, with *error set) for an unsupported
  // version or an object whose data could not be written.
  std::vector<uint8_t> Write(std::string* error = nullptr);
  bool WriteToFile(std::string_view path, std::string* error = nullptr);

  // Where the last Write put things, from the file's start: for tests that
  // damage a written file on purpose.
  struct Layout
  {
    size_t metadataOffset = 0;  // the metadata proper (after the byte-order byte below version 9)
    size_t metadataSize = 0;
    size_t dataOffset = 0;      // the header's data offset (0 below version 9)
    std::vector<size_t> objectOffsets;  // in path-id order
    std::vector<size_t> objectSizes;
  };
  const Layout& GetLayout() const { return m_Layout; }

private:
  struct ObjectEntry
  {
    int64_t pathID;
    Object* object;               // null for raw data
    int32_t classID;
    int32_t typeID;
    bool destroyed;
    std::vector<uint8_t> data;    // raw data, or filled by Write
    TypeTree tree;                // the object's own tree, filled by Write
  };

  bool WriteObjectData(ObjectEntry& entry, std::string* error);
  // Lays an object's native data out for the file: its byte order, its
  // format's padding and its place (raw data stays as given).
  bool LayOutObjectAt(ObjectEntry& entry, size_t fileOffset, std::string* error);

  uint32_t m_Version = 9;
  bool m_BigEndian = false;
  bool m_TypeTrees = true;
  bool m_BigIds = false;
  size_t m_ObjectSkew = 0;
  std::string m_EngineVersion = kSerializedFileEngineVersion;
  int32_t m_BuildTarget = kDefaultBuildTarget;
  std::string m_UserInformation;
  std::vector<ExternalFileRef> m_Externals;
  std::vector<ObjectEntry> m_Objects;
  std::map<int32_t, TypeTree> m_TypeTreesByID;
  std::map<int32_t, SerializedObjectRef> m_References;
  Layout m_Layout;
};

#pragma once
// SerializedFile: one data file of the game (a level, the shared assets, the
// built-in resources, a file inside a bundle) opened for reading. It holds a
// set of objects: one stored type tree per class, a table of objects with
// their places in the file, the other files that references point into, and
// the objects' data.
//
// Layout: a 20-byte header whose four words are big-endian whatever the
// file's byte order, then (version 9) the metadata and the object data, or
// (older versions) the object data with the metadata block at the end of the
// file, led by its byte-order byte. The metadata and the object data are in
// the file's byte order. Versions 2 to 9 are read.
//
// The header and metadata are read and checked once, when the file is opened
// on a block cache over a file or over memory; every count, offset and size is
// checked against the bytes present before it is used, and a file that fails
// is refused as a whole. Objects are then read one at a time by path id: as a
// plain stream when the stored type tree of their class equals the running
// code's (or the file stores no trees), else field by field against the
// stored tree.
//
// Not thread-safe: its owner (the persistent manager) serialises every call.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string_view>
#include <vector>
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Serialize/FileCache.h"
#include "Runtime/Utilities/GUID.h"
#include "Runtime/Utilities/LabeledString.h"
#include "Runtime/Utilities/STLAllocator.h"
#include "Runtime/Utilities/dynamic_array.h"

class ResourceImage;
class TypeTree;

// A path id: an object's id inside its file.
typedef int32_t LocalIdentifierInFileType;

inline constexpr size_t kSerializedFileHeaderSize = 20;
inline constexpr uint32_t kCurrentSerializedFileVersion = 9;
// Files that store no type trees must come from this engine version.
inline constexpr const char* kSerializedFileEngineVersion = "3.5.6f4";
// Block size of the cache over a file opened from memory.
inline constexpr size_t kSerializedFileMemoryBlockSize = 102400;
// The engine's own limit on the type-tree nodes of a file.
inline constexpr int32_t kMaxTypeTreeDepth = 50;
inline constexpr int32_t kMaxTypeTreeChildren = 5000;

struct SerializedFileHeader
{
  uint32_t metadataSize;  // for versions below 9 including the leading byte-order byte
  uint32_t fileSize;
  uint32_t version;
  uint32_t dataOffset;    // version 9 only
  uint8_t endianness;     // version 9 only: 0 little-endian, 1 big-endian
  uint8_t reserved[3];
};

struct SerializedObjectEntry
{
  LocalIdentifierInFileType pathID;
  uint64_t byteStart;  // from the file's start (the data offset added)
  uint32_t byteSize;
  int32_t typeID;      // key of the stored type tree
  int16_t classID;
  int16_t isDestroyed;
};

// Another file that this file's references point into (file id = index + 1).
struct ExternalFileRef
{
  LabeledString extraPath;
  GUID guid = {{0, 0, 0, 0}};
  int32_t refType = 0;
  LabeledString path;
};

class SerializedFile
{
public:
  enum Endianness : uint8_t { kLittleEndian = 0, kBigEndian = 1 };

  SerializedFile();
  ~SerializedFile();
  SerializedFile(const SerializedFile&) = delete;
  SerializedFile& operator=(const SerializedFile&) = delete;

  // Opens path through a FileCache of cacheBlockSize-byte blocks (at most
  // maxCacheBlocks resident) and reads the header and metadata of the file
  // that starts at startOffset. The file takes over the three resource images
  // (in the order "resG", "res", "resS"; any may be null) in every case.
  // options: transfer flags given to every read (kTransferFromDataFile is
  // always added); kTransferSwapBytes is replaced by the file's own order.
  // False when the file is refused; the object is then unusable.
  bool InitializeFromFile(std::string_view path, ResourceImage* const resourceImages[3], size_t cacheBlockSize,
                          size_t maxCacheBlocks, uint32_t options, size_t startOffset = 0);
  // The same over size bytes of memory, which must stay alive and unchanged
  // as long as this file. pathName names the file in messages.
  bool InitializeFromMemory(const uint8_t* data, size_t size, uint32_t options, size_t startOffset = 0,
                            std::string_view pathName = "none");
  // The file that lies between startOffset and end of data held in blocks of
  // blockSize bytes (blocks[i] holds bytes [i * blockSize, (i + 1) * blockSize)).
  // The blocks and their table must stay alive and unchanged up to end as
  // long as this file; bytes past end may still be written meanwhile.
  bool InitializeFromMemoryBlocks(const uint8_t* const* blocks, size_t blockSize, size_t startOffset, size_t end,
                                  uint32_t options, std::string_view pathName);

  // Stored and not destroyed.
  bool IsObjectAvailable(LocalIdentifierInFileType pathID) const;
  // Class id of an available object (-1 when not stored).
  int32_t GetStoredClassId(LocalIdentifierInFileType pathID) const;
  // Path ids of the entries that are not destroyed and whose class has a
  // factory, in table order.
  void GetAllFileIDs(dynamic_array<LocalIdentifierInFileType>& out) const;
  // Marks the object deleted (an id not in the table is added, marked).
  // Returns whether it was stored.
  bool MarkDestroyed(LocalIdentifierInFileType pathID);
  void AddExternal(const ExternalFileRef& ref);
  // Path id of the last table entry, 0 for an empty table.
  LocalIdentifierInFileType GetHighestPathId() const;

  // Reads the object pathID into object, or (when object is null) into a new
  // object of the stored class made with instanceID and mode. A missing or
  // destroyed object is not read and object is left as it was.
  // *storedTree gets the stored tree of the object's class (or null);
  // *readThroughTypeTree whether the field-by-field read was used.
  void ReadObject(LocalIdentifierInFileType pathID, int32_t instanceID, ObjectCreationMode mode, bool isPersistent,
                  const TypeTree** storedTree, bool* readThroughTypeTree, Object*& object);

  // Why the header was refused ("its format version 12 is not one of 2 to
  // 9"), for the opener's message; empty when it was not, or when the
  // metadata was refused instead (that refusal logs its own message).
  const LabeledString& GetHeaderRefusal() const { return m_HeaderRefusal; }

  const SerializedFileHeader& GetHeader() const { return m_Header; }
  uint32_t GetVersion() const { return m_Header.version; }
  Endianness GetEndianness() const { return m_Endianness; }
  uint32_t GetOptions() const { return m_Options; }
  int32_t GetBuildTarget() const { return m_BuildTarget; }
  const LabeledString& GetEngineVersion() const { return m_EngineVersion; }
  const char* GetPathName() const { return m_PathName.c_str(); }
  bool HasTypeTrees() const { return !m_Types.empty(); }
  bool HasBigIds() const { return m_BigIds; }
  bool IsChanged() const { return m_Changed; }
  // The stored tree of a type id (a class id), or null.
  const TypeTree* GetStoredTypeTree(int32_t typeID) const;

  size_t GetObjectCount() const { return m_Objects.size(); }
  const SerializedObjectEntry& GetObjectEntry(size_t index) const { return m_Objects[index]; }
  const SerializedObjectEntry* FindObjectEntry(LocalIdentifierInFileType pathID) const;
  size_t GetExternalCount() const { return m_Externals.size(); }
  const ExternalFileRef& GetExternal(size_t index) const { return m_Externals[index]; }
  ResourceImage* GetResourceImage(size_t index) const { return m_ResourceImages[index]; }

private:
  struct SerializedType
  {
    TypeTree* storedTree = nullptr;
    TypeTree* currentTree = nullptr;  // generated from the running code on first use
    bool equal = false;
  };
  typedef std::map<int32_t, SerializedType, std::less<int32_t>, STLAllocator<std::pair<const int32_t, SerializedType>>> TypeMap;

  bool ReadHeader();
  bool RefuseHeader(LabeledString reason);
  bool ReadMetadata(const uint8_t* begin, size_t size);
  // False (logged, naming the id) when two entries share a path id.
  bool HasUniquePathIds() const;
  void ReadObjectData(const SerializedObjectEntry& entry, SerializedType* type, uint32_t flags, Object& object,
                      bool* readThroughTypeTree);
  void ReportMismatch(const Object& object, size_t read, size_t expected) const;
  void SetStoredTree(SerializedType& type, TypeTree* tree);
  void SetCurrentTree(SerializedType& type, TypeTree* tree);
  SerializedObjectEntry* FindEntry(LocalIdentifierInFileType pathID);

  SerializedFileHeader m_Header;
  CacheReaderBase* m_Cache;
  dynamic_array<const uint8_t*> m_MemoryBlocks;  // the block list of a memory file
  size_t m_StartOffset;
  uint64_t m_DataEnd;  // end of the object data region, from the file's start
  Endianness m_Endianness;
  uint32_t m_Options;
  int32_t m_BuildTarget;
  bool m_BigIds;
  bool m_Changed;
  LabeledString m_EngineVersion;
  LabeledString m_PathName;
  LabeledString m_HeaderRefusal;
  TypeMap m_Types;
  dynamic_array<SerializedObjectEntry> m_Objects;
  std::vector<ExternalFileRef, STLAllocator<ExternalFileRef>> m_Externals;
  ResourceImage* m_ResourceImages[3];
};

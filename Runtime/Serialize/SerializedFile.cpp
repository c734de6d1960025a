/*
 * Opens a serialized data file from disk or memory, checks its header and metadata, and turns
 * table entries into objects on request. The Initialize methods record options and start offset,
 * build a cache reader and end in ReadHeader, which settles the byte order and passes the metadata
 * block to ReadMetadata. That fills the type map, object table and external list that the lookups
 * and ReadObject share, so an Initialize call must have succeeded before objects are read.
 * ReadObject finds the entry, creates the object if needed and leaves the choice between stream
 * and field-by-field reading to ReadObjectData.
 */
#include "Runtime/Serialize/SerializedFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Serialize/CacheWrap.h"
#include "Runtime/Serialize/SafeBinaryRead.h"
#include "Runtime/Serialize/StreamedBinaryRead.h"
#include "Runtime/Serialize/TransferBase.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Serialize/TypeTreeTransfer.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Selects the script wording in ReportMismatch; other classes are reported there by their class
// name.
constexpr int32_t kScriptBehaviourClassID = 114;

// An allow-list with gaps: 8 to 13, 15 and 18 are turned down, as are zero, negative values and
// anything above 19. ReadMetadata refuses the whole file when its target is not listed.
bool IsSupportedBuildTarget(int32_t target)
{
  return (target >= 1 && target <= 7) || target == 14 || target == 16 || target == 17 || target == 19;
}

// Reads the fields of the metadata block in the file's byte order. Every read
// is checked against the block's end; the first one that would pass it marks
// the reader failed, and a failed reader reads nothing more.
class MetadataReader
{
public:
  // Borrows the block, so the buffer must outlive the reader. The caller passes swap as true for a
  // big-endian file, which takes the running machine to be little-endian.
  MetadataReader(const uint8_t* begin, size_t size, bool swap) : m_Cursor(begin), m_End(begin + size), m_Swap(swap) {}

  bool Failed() const { return m_Failed; }
  size_t Remaining() const { return size_t(m_End - m_Cursor); }
  // Returns false so that a caller can mark the failure and leave in one statement.
  bool Fail()
  {
    m_Failed = true;
    return false;
  }

  bool Read32(uint32_t& value)
  {
    if (!Take(&value, 4))
      return false;
    if (m_Swap)
      value = SwapEndianBytes32(value);
    return true;
  }
  bool ReadInt32(int32_t& value)
  {
    uint32_t raw;
    if (!Read32(raw))
      return false;
    value = int32_t(raw);
    return true;
  }
  bool ReadInt16(int16_t& value)
  {
    uint16_t raw;
    if (!Take(&raw, 2))
      return false;
    value = int16_t(m_Swap ? SwapEndianBytes16(raw) : raw);
    return true;
  }
  // An 8-byte path id: only its low 32 bits count, which come first in a
  // little-endian file and last in a big-endian one.
  bool ReadBigId(int32_t& value)
  {
    uint32_t words[2];
    if (!Take(words, 8))
      return false;
    // Path id 5 in a big-endian file is seven zero bytes and then 05; words[1] loads as 0x05000000
    // and swaps to 5.
    const uint32_t low = m_Swap ? SwapEndianBytes32(words[1]) : words[0];
    value = int32_t(low);
    return true;
  }
  // Bytes up to and including a NUL; a text that reaches the block's end
  // without one ends there.
  bool ReadString(LabeledString& out)
  {
    if (m_Failed)
      return false;
    // With nothing left, the text is empty and the reader does not fail. A block cut short before
    // a string is therefore noticed at the next fixed-size read, not here.
    if (Remaining() == 0)
    {
      out.clear();
      return true;
    }
    const uint8_t* nul = static_cast<const uint8_t*>(memchr(m_Cursor, 0, Remaining()));
    const uint8_t* end = nul != nullptr ? nul : m_End;
    out.assign(reinterpret_cast<const char*>(m_Cursor), size_t(end - m_Cursor));
    m_Cursor = nul != nullptr ? nul + 1 : m_End;
    return true;
  }
  // A count of items of at least minItemSize bytes each: negative counts and
  // counts the rest of the block cannot hold mark the block corrupt.
  bool ReadCount(int32_t& count, size_t minItemSize)
  {
    if (!ReadInt32(count))
      return false;
    // Dividing the remaining bytes instead of multiplying the count keeps the test free of
    // overflow. With 100 bytes left and items of at least 30, a count of 3 passes and 4 is
    // refused, before the caller reserves memory for it.
    if (count < 0 || size_t(count) > Remaining() / minItemSize)
      return Fail();
    return true;
  }

private:
  bool Take(void* dest, size_t n)
  {
    if (m_Failed || Remaining() < n)
      return Fail();
    // Copied bytewise because the strings between the numbers leave the cursor at arbitrary
    // alignment.
    memcpy(dest, m_Cursor, n);
    m_Cursor += n;
    return true;
  }

  const uint8_t* m_Cursor;
  const uint8_t* m_End;
  bool m_Swap;
  bool m_Failed = false;
};

// The fewest bytes a type-tree node can take in a file of this version: two
// empty names and its integer fields.
size_t MinimumNodeSize(uint32_t version)
{
  // The sums must match the reads in ReadTypeTreeNode: 30 bytes for version 2, 18 for version 3
  // and 26 for the others. Too large a value would refuse valid files, since the count checks
  // divide by it.
  const size_t fixed = 2 + 4 * 4;  // names, byte size, array flag, version, child count
  if (version == 2)
    return fixed + 3 * 4;  // an ignored word, the index, the meta flags
  if (version == 3)
    return fixed;
  return fixed + 2 * 4;
}

// Reads one node and its children. depth counts the nodes from the root; the
// counter belongs to this one parse.
bool ReadTypeTreeNode(MetadataReader& in, uint32_t version, int32_t depth, TypeTree& node)
{
  // Bounds the recursion, and with it the stack that a damaged file can use up. The root is passed
  // as depth 1, so 50 levels are accepted and a node on the 51st is refused.
  if (depth > kMaxTypeTreeDepth)
  {
    ErrorString("Fatal error while reading file. Header is invalid!");
    return in.Fail();
  }
  int32_t ignored, isArray = 0, childCount;
  // The results of these reads can be ignored because failure sticks: if one of them runs out of
  // bytes, the read of childCount below returns false as well, and none of the values is used.
  in.ReadString(node.typeName);
  in.ReadString(node.fieldName);
  in.ReadInt32(node.byteSize);
  if (version == 2)
    in.ReadInt32(ignored);
  if (version != 3)
    in.ReadInt32(node.index);
  in.ReadInt32(isArray);
  in.ReadInt32(node.version);
  if (version != 3)
    in.Read32(node.metaFlags);
  if (!in.ReadInt32(childCount))
    return false;
  node.isArray = isArray;
  // -1 marks a variable size; anything below it would place the fields after
  // the node before it.
  if (node.byteSize < -1 || uint32_t(childCount) > uint32_t(kMaxTypeTreeChildren))
  {
    ErrorString("Fatal error while reading file. Header is invalid!");
    return in.Fail();
  }
  // childCount is not negative here, since the unsigned comparison above turns -1 into 4294967295
  // and refuses it. Checking against the remaining bytes stops a false count before the first
  // child is allocated.
  if (size_t(childCount) > in.Remaining() / MinimumNodeSize(version))
    return in.Fail();
  for (int32_t i = 0; i < childCount; ++i)
  {
    // The child is filled completely before the next AddChild on this node, so the reference is
    // not used after a later addition. On failure the half-built tree stays attached, and
    // ReadMetadata deletes it from the root.
    TypeTree& child = node.AddChild();
    if (!ReadTypeTreeNode(in, version, depth + 1, child))
      return false;
  }
  return true;
}

// 20 bytes with 4-byte path ids and 24 with 8-byte ones: the id, start, size, type id, class id
// and destroyed mark, as the object loop in ReadMetadata reads them.
size_t MinimumObjectEntrySize(bool bigIds)
{
  return (bigIds ? 8 : 4) + 4 + 4 + 4 + 2 + 2;
}

// Gives 1 byte for versions 2 to 4, 21 for version 5 and 22 from version 6 on. It has to change
// together with the external loop in ReadMetadata.
size_t MinimumExternalSize(uint32_t version)
{
  size_t size = 1;  // the path's NUL
  if (version >= 5)
    size += 16 + 4;
  if (version >= 6)
    size += 1;
  return size;
}

// The version text of files without type trees: the engine's own, or any
// text whose part after the first line break is "1".
bool IsAcceptedEngineVersion(const LabeledString& version)
{
  if (version == kSerializedFileEngineVersion)
    return true;
  // "abc\n1" is accepted, while "abc\n1\n1" is not, because everything after the first line break
  // is compared. A text without a line break has to equal the engine version exactly.
  const size_t lineBreak = version.find('\n');
  return lineBreak != LabeledString::npos && std::string_view(version).substr(lineBreak + 1) == "1";
}
}

// The build target stays at -2 for files below version 8, which store none and skip the target
// check.
SerializedFile::SerializedFile()
  : m_Header(), m_Cache(nullptr), m_MemoryBlocks(kMemSerialization), m_StartOffset(0), m_DataEnd(0),
    m_Endianness(kLittleEndian), m_Options(0), m_BuildTarget(-2), m_BigIds(false), m_Changed(false),
    m_EngineVersion(STLAllocator<char>(kMemSerialization)), m_PathName(STLAllocator<char>(kMemSerialization)),
    m_Types(std::less<int32_t>(), STLAllocator<std::pair<const int32_t, SerializedType>>(kMemSerialization)),
    m_Objects(kMemSerialization), m_Externals(STLAllocator<ExternalFileRef>(kMemSerialization)),
    m_ResourceImages{nullptr, nullptr, nullptr}
{
}

SerializedFile::~SerializedFile()
{
  // Both trees of a type belong to this file, so a tree handed out through GetStoredTypeTree or
  // ReadObject must not be used after it is gone.
  for (TypeMap::value_type& type : m_Types)
  {
    BRIMO_DELETE(type.second.storedTree, kMemTypeTree);
    BRIMO_DELETE(type.second.currentTree, kMemTypeTree);
  }
  for (ResourceImage*& image : m_ResourceImages)
  {
    BRIMO_DELETE(image, kMemResource);
    image = nullptr;
  }
  // Deleted in the destructor body, and so before the members are destroyed: the reader of a
  // memory file was given the address of m_MemoryBlocks' table.
  BRIMO_DELETE(m_Cache, kMemSerialization);
}

bool SerializedFile::InitializeFromFile(std::string_view path, ResourceImage* const resourceImages[3], size_t cacheBlockSize,
                                        size_t maxCacheBlocks, uint32_t options, size_t startOffset)
{
  // Stored before anything can fail, so the destructor frees the images even when the file is
  // refused.
  for (int i = 0; i < 3; ++i)
    m_ResourceImages[i] = resourceImages != nullptr ? resourceImages[i] : nullptr;
  m_PathName.assign(path.data(), path.size());
  m_Options = options | kTransferFromDataFile;
  m_StartOffset = startOffset;
  m_Cache = BRIMO_NEW(FileCache, kMemSerialization)(path, cacheBlockSize, maxCacheBlocks);
  return ReadHeader();
}

bool SerializedFile::InitializeFromMemory(const uint8_t* data, size_t size, uint32_t options, size_t startOffset,
                                          std::string_view pathName)
{
  m_PathName.assign(pathName.data(), pathName.size());
  m_Options = options | kTransferFromDataFile;
  m_StartOffset = startOffset;
  // Rounds up so that a partly filled last block gets its entry. 250000 bytes make 3 blocks,
  // starting at 0, 102400 and 204800; the reader is also given the true size, which ends the last
  // one early.
  const size_t blockCount = (size + kSerializedFileMemoryBlockSize - 1) / kSerializedFileMemoryBlockSize;
  m_MemoryBlocks.resize_uninitialized(blockCount);
  for (size_t i = 0; i < blockCount; ++i)
    m_MemoryBlocks[i] = data + i * kSerializedFileMemoryBlockSize;
  m_Cache = BRIMO_NEW(MemoryCacheReader, kMemSerialization)(m_MemoryBlocks.data(), size, kSerializedFileMemoryBlockSize);
  return ReadHeader();
}

bool SerializedFile::InitializeFromMemoryBlocks(const uint8_t* const* blocks, size_t blockSize, size_t startOffset,
                                                size_t end, uint32_t options, std::string_view pathName)
{
  m_PathName.assign(pathName.data(), pathName.size());
  m_Options = options | kTransferFromDataFile;
  m_StartOffset = startOffset;
  // The length given to the reader is end, not end minus startOffset, because positions count from
  // the first block. ReadHeader subtracts the start offset itself. The caller's table is passed on
  // directly, so m_MemoryBlocks stays empty here.
  m_Cache = BRIMO_NEW(MemoryCacheReader, kMemSerialization)(blocks, end, blockSize);
  return ReadHeader();
}

// Keeps the reason for GetHeaderRefusal without logging it, and returns false so that ReadHeader
// can refuse in one statement.
bool SerializedFile::RefuseHeader(LabeledString reason)
{
  m_HeaderRefusal = std::move(reason);
  return false;
}

bool SerializedFile::ReadHeader()
{
  m_HeaderRefusal.clear();
  // Provisional, taken from the caller's options; the byte-order byte replaces it further down,
  // unless the header is refused first.
  m_Endianness = (m_Options & kTransferSwapBytes) != 0 ? kBigEndian : kLittleEndian;
  const size_t cacheLength = m_Cache->GetCacheFileLength();
  // The first comparison keeps the subtraction from wrapping when the start offset lies past the
  // end of the data.
  if (m_StartOffset > cacheLength || cacheLength - m_StartOffset < kSerializedFileHeaderSize)
    return RefuseHeader(FormatString("it is shorter than the %zu-byte header", size_t(kSerializedFileHeaderSize)));

  uint8_t raw[kSerializedFileHeaderSize];
  if (!m_Cache->DirectRead(raw, m_StartOffset, kSerializedFileHeaderSize))
    return RefuseHeader("its header could not be read");
  uint32_t words[4];
  memcpy(words, raw, sizeof(words));
  m_Header.metadataSize = SwapEndianBytes32(words[0]);
  m_Header.fileSize = SwapEndianBytes32(words[1]);
  m_Header.version = SwapEndianBytes32(words[2]);
  m_Header.dataOffset = SwapEndianBytes32(words[3]);
  m_Header.endianness = raw[16];
  memcpy(m_Header.reserved, raw + 17, 3);

  const SerializedFileHeader& h = m_Header;
  if (h.metadataSize == 0xFFFFFFFFu)
    return RefuseHeader("its metadata size is 0xFFFFFFFF");
  // Versions 0 and 1 were never written by the engine; there is no layout to read them with.
  if (h.version < 2 || h.version > kCurrentSerializedFileVersion)
    return RefuseHeader(FormatString("its format version %u is not one of 2 to %u", h.version,
                                     uint32_t(kCurrentSerializedFileVersion)));
  // Once this holds, fileSize is the bound for the checks that follow, and a position below it is
  // known to be present after the start offset is added.
  if (h.fileSize > cacheLength - m_StartOffset)
    return RefuseHeader(FormatString("its header gives a file size of %u bytes but only %zu are there", h.fileSize,
                                     cacheLength - m_StartOffset));

  uint64_t metadataStart;
  size_t metadataSize;
  uint8_t endianness;
  if (h.version < 9)
  {
    if (h.metadataSize == 0 || h.metadataSize > h.fileSize)
      return RefuseHeader(FormatString("its metadata size %u does not fit its file size %u", h.metadataSize, h.fileSize));
    // With a file size of 1000 and a metadata size of 200, the byte-order byte is at 800, the
    // metadata takes the 199 bytes from 801 on, and object data has to end by 800.
    const uint64_t blockStart = uint64_t(h.fileSize) - h.metadataSize;
    if (!m_Cache->DirectRead(&endianness, m_StartOffset + size_t(blockStart), 1))
      return RefuseHeader("its byte-order byte could not be read");
    metadataStart = blockStart + 1;
    metadataSize = h.metadataSize - 1;
    m_DataEnd = blockStart;
  }
  else
  {
    // The metadata must lie inside the file, or reading it would leave it.
    if (h.dataOffset > h.fileSize)
      return RefuseHeader(FormatString("its data offset %u lies past its file size %u", h.dataOffset, h.fileSize));
    // The first test matters for the second: with a file size below 20 the unsigned subtraction
    // would wrap to a huge number and let a wrong metadata size through.
    if (h.fileSize < kSerializedFileHeaderSize || h.metadataSize > h.fileSize - kSerializedFileHeaderSize)
      return RefuseHeader(FormatString("its metadata size %u does not fit its file size %u", h.metadataSize, h.fileSize));
    endianness = h.endianness;
    metadataStart = kSerializedFileHeaderSize;
    metadataSize = h.metadataSize;
    m_DataEnd = h.fileSize;
  }
  if (endianness != kLittleEndian && endianness != kBigEndian)
    return RefuseHeader(FormatString("its byte-order byte is %u, neither 0 nor 1", uint32_t(endianness)));
  m_Endianness = Endianness(endianness);

  // The block is read whole into a temporary buffer that is freed on return. ReadMetadata
  // therefore has to copy what it keeps, as it does with strings, trees and entries.
  dynamic_array<uint8_t> metadata(kMemSerialization);
  metadata.resize_uninitialized(metadataSize);
  if (metadataSize != 0 && !m_Cache->DirectRead(metadata.data(), m_StartOffset + size_t(metadataStart), metadataSize))
    return RefuseHeader("its metadata could not be read");
  if (!ReadMetadata(metadata.data(), metadataSize))
  {
    char message[64 + 1024];
    snprintf(message, sizeof(message), "Failed to read file '%s' because it is corrupted.", m_PathName.c_str());
    ErrorString(message);
    return false;
  }
  return true;
}

bool SerializedFile::ReadMetadata(const uint8_t* begin, size_t size)
{
  const uint32_t version = m_Header.version;
  MetadataReader in(begin, size, m_Endianness == kBigEndian);

  // The result is not checked here because the type count below fails if the reader already has.
  if (version >= 7)
    in.ReadString(m_EngineVersion);
  if (version >= 8)
  {
    if (!in.ReadInt32(m_BuildTarget))
      return false;
    if (!IsSupportedBuildTarget(m_BuildTarget))
    {
      char message[512];
      snprintf(message, sizeof(message),
               "The file can not be loaded because it was created for another build target that is not compatible "
               "with this platform.\nPlease make sure to build asset bundles using the build target platform that it "
               "is used by.\nFile's Build target is: %d\n",
               m_BuildTarget);
      ErrorString(message);
      return false;
    }
  }

  int32_t typeCount;
  if (!in.ReadCount(typeCount, 4 + MinimumNodeSize(version)))
    return false;
  for (int32_t i = 0; i < typeCount; ++i)
  {
    int32_t classID;
    if (!in.ReadInt32(classID))
      return false;
    TypeTree* tree = BRIMO_NEW(TypeTree, kMemTypeTree)();
    // Until SetStoredTree takes it over, the tree belongs to this loop, which is why the failure
    // path deletes it.
    if (!ReadTypeTreeNode(in, version, 1, *tree))
    {
      BRIMO_DELETE(tree, kMemTypeTree);
      return false;
    }
    // A class id listed twice keeps the later tree; SetStoredTree deletes the earlier one.
    SetStoredTree(m_Types[classID], tree);
  }

  if (version >= 7)
  {
    // Has to be known before the object count, since the width of the ids decides the smallest
    // entry size that the count is checked against.
    int32_t bigIds;
    if (!in.ReadInt32(bigIds))
      return false;
    m_BigIds = bigIds != 0;
  }

  int32_t objectCount;
  if (!in.ReadCount(objectCount, MinimumObjectEntrySize(m_BigIds)))
    return false;
  m_Objects.reserve(size_t(objectCount));
  // Version 9 stores object positions relative to the data offset, older versions from the file's
  // start. The sum is formed in 64 bits, so two large 32-bit values cannot wrap past the range
  // check.
  const uint64_t dataOffset = version >= 9 ? m_Header.dataOffset : 0;
  for (int32_t i = 0; i < objectCount; ++i)
  {
    SerializedObjectEntry entry;
    uint32_t byteStart;
    if (m_BigIds)
      in.ReadBigId(entry.pathID);
    else
      in.ReadInt32(entry.pathID);
    in.Read32(byteStart);
    in.Read32(entry.byteSize);
    in.ReadInt32(entry.typeID);
    in.ReadInt16(entry.classID);
    if (!in.ReadInt16(entry.isDestroyed))
      return false;
    entry.byteStart = dataOffset + byteStart;
    // The first test makes the subtraction in the second valid. With the data ending at 800, an
    // object at 700 may have 100 bytes but not 101, and an empty object may start at 800 itself.
    if (entry.byteStart > m_DataEnd || entry.byteSize > m_DataEnd - entry.byteStart)
      return false;
    m_Objects.push_back(entry);
  }
  if (!HasUniquePathIds())
    return false;

  // Without type trees objects can be read only in the running code's own layout, so the engine
  // version has to match. Files below version 7 carry no version text and fail this test;
  // kSerializedFileHideObjects waives it.
  if (!m_Objects.empty() && m_Types.empty() && (m_Options & kSerializedFileHideObjects) == 0 &&
      !IsAcceptedEngineVersion(m_EngineVersion))
  {
    LabeledString message = FormatString("Invalid serialized file version. File: \"%s\". Expected version: %s. Actual version: %s.",
                                         m_PathName.c_str(), kSerializedFileEngineVersion, m_EngineVersion.c_str());
    ErrorString(message.c_str());
    return false;
  }

  int32_t externalCount;
  if (!in.ReadCount(externalCount, MinimumExternalSize(version)))
    return false;
  m_Externals.resize(size_t(externalCount), ExternalFileRef());
  for (ExternalFileRef& ref : m_Externals)
  {
    if (version >= 6)
      in.ReadString(ref.extraPath);
    if (version >= 5)
    {
      for (uint32_t& word : ref.guid.data)
        in.Read32(word);
      in.ReadInt32(ref.refType);
    }
    in.ReadString(ref.path);
  }
  if (version >= 5)
  {
    // Read and then dropped; nothing here uses the text.
    LabeledString userInformation{STLAllocator<char>(kMemSerializationTemp)};
    in.ReadString(userInformation);
  }
  // Covers the unchecked reads of the externals loop. If one of them ran out of bytes, the
  // remaining entries kept their defaults and the file is refused here.
  return !in.Failed();
}

bool SerializedFile::HasUniquePathIds() const
{
  // Lookups bisect the table, so of two entries with one id only one could
  // ever be read; the other would be lost without a word.
  dynamic_array<LocalIdentifierInFileType> ids(kMemSerializationTemp);
  ids.reserve(m_Objects.size());
  for (const SerializedObjectEntry& entry : m_Objects)
    ids.push_back(entry.pathID);
  // Sorting a copy brings equal ids next to each other, so one pass over neighbours finds them and
  // the table keeps its order.
  std::sort(ids.begin(), ids.end());
  const LocalIdentifierInFileType* twice = std::adjacent_find(ids.begin(), ids.end());
  if (twice == ids.end())
    return true;
  LabeledString message = FormatString("The file '%s' is corrupted! It stores two objects with path id %d.", m_PathName.c_str(), *twice);
  ErrorString(message.c_str());
  return false;
}

void SerializedFile::SetStoredTree(SerializedType& type, TypeTree* tree)
{
  // Setting the same pointer again must not delete the tree that is about to be stored.
  if (type.storedTree != tree)
    BRIMO_DELETE(type.storedTree, kMemTypeTree);
  type.storedTree = tree;
  // Recomputed here and in SetCurrentTree, so the flag matches the pair of trees whichever is set
  // last. While either is missing it is false, which sends ReadObjectData down the field-by-field
  // path.
  type.equal = type.storedTree != nullptr && type.currentTree != nullptr && TypeTree::Equals(*type.storedTree, *type.currentTree);
}

void SerializedFile::SetCurrentTree(SerializedType& type, TypeTree* tree)
{
  if (type.currentTree != tree)
    BRIMO_DELETE(type.currentTree, kMemTypeTree);
  type.currentTree = tree;
  type.equal = type.storedTree != nullptr && type.currentTree != nullptr && TypeTree::Equals(*type.storedTree, *type.currentTree);
}

const TypeTree* SerializedFile::GetStoredTypeTree(int32_t typeID) const
{
  TypeMap::const_iterator found = m_Types.find(typeID);
  return found != m_Types.end() ? found->second.storedTree : nullptr;
}

const SerializedObjectEntry* SerializedFile::FindObjectEntry(LocalIdentifierInFileType pathID) const
{
  const SerializedObjectEntry* end = m_Objects.end();
  // Bisection needs the table in ascending path-id order. It yields the first entry not below the
  // id, which may belong to a higher id or be the end, hence the test that follows.
  const SerializedObjectEntry* found = std::lower_bound(m_Objects.begin(), end, pathID,
    [](const SerializedObjectEntry& e, LocalIdentifierInFileType id) { return e.pathID < id; });
  return found != end && found->pathID == pathID ? found : nullptr;
}

SerializedObjectEntry* SerializedFile::FindEntry(LocalIdentifierInFileType pathID)
{
  return const_cast<SerializedObjectEntry*>(FindObjectEntry(pathID));
}

bool SerializedFile::IsObjectAvailable(LocalIdentifierInFileType pathID) const
{
  const SerializedObjectEntry* entry = FindObjectEntry(pathID);
  return entry != nullptr && entry->isDestroyed == 0;
}

int32_t SerializedFile::GetStoredClassId(LocalIdentifierInFileType pathID) const
{
  const SerializedObjectEntry* entry = FindObjectEntry(pathID);
  // The destroyed mark is not looked at: a destroyed entry still gives its class id, and one that
  // MarkDestroyed added gives 0.
  return entry != nullptr ? entry->classID : -1;
}

void SerializedFile::GetAllFileIDs(dynamic_array<LocalIdentifierInFileType>& out) const
{
  // Ids are appended, so whatever the caller already had in out stays in front.
  for (const SerializedObjectEntry& entry : m_Objects)
  {
    if (entry.isDestroyed != 0)
      continue;
    const ClassInfo* info = FindClassInfo(entry.classID);
    if (info != nullptr && info->factory != nullptr)
      out.push_back(entry.pathID);
  }
}

bool SerializedFile::MarkDestroyed(LocalIdentifierInFileType pathID)
{
  // Set before the lookup, so the file counts as changed whether or not the id was in the table.
  m_Changed = true;
  if (SerializedObjectEntry* entry = FindEntry(pathID))
  {
    entry->isDestroyed = 1;
    return true;
  }
  // A placeholder without data. Its destroyed mark makes ReadObject return before the zero
  // position, size and class are used.
  SerializedObjectEntry added = {pathID, 0, 0, 0, 0, 1};
  // Inserting in place instead of appending preserves the order that FindObjectEntry bisects: id 5
  // goes between 3 and 8. The insertion can move entries, so pointers obtained earlier must not be
  // kept across this call.
  SerializedObjectEntry* position = std::lower_bound(m_Objects.begin(), m_Objects.end(), pathID,
    [](const SerializedObjectEntry& e, LocalIdentifierInFileType id) { return e.pathID < id; });
  m_Objects.insert(position, added);
  return false;
}

void SerializedFile::AddExternal(const ExternalFileRef& ref)
{
  m_Externals.push_back(ref);
}

LocalIdentifierInFileType SerializedFile::GetHighestPathId() const
{
  return m_Objects.empty() ? 0 : m_Objects.back().pathID;
}

void SerializedFile::ReadObject(LocalIdentifierInFileType pathID, int32_t instanceID, ObjectCreationMode mode,
                                bool isPersistent, const TypeTree** storedTree, bool* readThroughTypeTree, Object*& object)
{
  // Both outputs are cleared first, so the early returns below leave them null and false instead
  // of unset.
  if (storedTree != nullptr)
    *storedTree = nullptr;
  if (readThroughTypeTree != nullptr)
    *readThroughTypeTree = false;
  const SerializedObjectEntry* entry = FindObjectEntry(pathID);
  if (entry == nullptr || entry->isDestroyed != 0)
    return;

  // A file with type trees must describe every object it stores: without the
  // stored tree there is no telling where the object's fields lie.
  SerializedType* type = nullptr;
  if (HasTypeTrees())
  {
    TypeMap::iterator found = m_Types.find(entry->typeID);
    if (found == m_Types.end() || found->second.storedTree == nullptr)
    {
      LabeledString message = FormatString("The file '%s' is corrupted! Object %d has no stored type tree (type %d).",
                                           m_PathName.c_str(), pathID, entry->typeID);
      ErrorString(message.c_str());
      return;
    }
    type = &found->second;
  }

  if (object == nullptr)
  {
    object = CreateObjectOfClass(entry->classID, instanceID, kMemBaseObject, mode);
    if (object == nullptr)
    {
      LabeledString message = FormatString("Could not produce class with ID %d", int32_t(entry->classID));
      ErrorString(message.c_str());
      return;
    }
  }

  // The running code's tree is generated from the first object of a type that needs it and then
  // reused for the whole type. Objects with a variable type tree are left out, because one
  // instance's layout does not stand for the others. If no tree was set for their type, equal
  // stays false and they are read field by field.
  if (type != nullptr && !object->HasVariableTypeTree() && type->currentTree == nullptr)
  {
    TypeTree* current = BRIMO_NEW(TypeTree, kMemTypeTree)();
    GenerateTypeTree(*object, *current, m_Options | kTransferTypeTreeForRead);
    SetCurrentTree(*type, current);
  }

  // The caller's swap flag was only a starting guess, so it is set or cleared to match the order
  // found in the file.
  uint32_t flags = m_Options | kTransferFileRefs;
  if (m_Endianness == kBigEndian)
    flags |= kTransferSwapBytes;
  else
    flags &= ~uint32_t(kTransferSwapBytes);
  if (mode == kCreateObjectFromLoadingThread)
    flags |= kTransferOnLoadingThread;

  object->SetIsPersistent(isPersistent);
  ReadObjectData(*entry, type, flags, *object, readThroughTypeTree);

  if (storedTree != nullptr && type != nullptr)
    *storedTree = type->storedTree;
  if ((m_Options & kSerializedFileHideObjects) != 0)
    object->SetHideFlags(kHideFlagsMask);
}

void SerializedFile::ReadObjectData(const SerializedObjectEntry& entry, SerializedType* type, uint32_t flags, Object& object,
                                    bool* readThroughTypeTree)
{
  const size_t start = m_StartOffset + size_t(entry.byteStart);
  const size_t size = entry.byteSize;
  // A plain stream fits in two cases: the file stores no trees, or the stored tree equals the
  // running code's. The stored tree is then not consulted while reading.
  if (type == nullptr || type->equal)
  {
    size_t end;
    if (m_Endianness == kLittleEndian)
    {
      StreamReadTransfer stream(flags);
      for (int32_t slot = 0; slot < kResourceImageSlotCount; ++slot)
        stream.SetResourceImage(ResourceImageSlot(slot), m_ResourceImages[slot]);
      stream.InitRead(*m_Cache, start, size, m_StartOffset);
      object.TransferRead(stream);
      end = stream.EndRead();
    }
    else
    {
      // Resource images hold little-endian data: a big-endian file never reads from them.
      SwappedStreamReadTransfer stream(flags);
      stream.InitRead(*m_Cache, start, size, m_StartOffset);
      object.TransferSwappedRead(stream);
      end = stream.EndRead();
    }
    // The end position counts from the same origin as start. On this path the layouts are taken to
    // agree, so reading too little is reported as well as too much.
    if (end - start != size)
      ReportMismatch(object, end - start, size);
    return;
  }

  SafeBinaryRead safe(flags);
  safe.InitRead(*m_Cache, start, size, *type->storedTree, m_StartOffset);
  object.Reset();
  object.TransferSafeRead(safe);
  const size_t end = safe.EndRead();
  // Reading fewer bytes than were stored is not reported here, in contrast to the stream path.
  if (end - start > size)
    ReportMismatch(object, end - start, size);
  // Objects with a variable type tree report false although they were just read field by field, so
  // a false value does not prove that the plain stream was used.
  if (readThroughTypeTree != nullptr)
    *readThroughTypeTree = !object.HasVariableTypeTree();
}

// Only logs, under the object's instance id: the object keeps what was read and ReadObject carries
// on.
void SerializedFile::ReportMismatch(const Object& object, size_t read, size_t expected) const
{
  LabeledString message;
  if (object.GetClassID() == kScriptBehaviourClassID)
    message = FormatString("A script behaviour has a different serialization layout when loading. (Read %d bytes but "
                           "expected %d bytes)\nDid you #ifdef BRIMO_EDITOR a section of your serialized properties in "
                           "any of your scripts?",
                           int32_t(read), int32_t(expected));
  else
    message = FormatString("Mismatched serialization in the builtin class '%s'. (Read %d bytes but expected %d bytes)",
                           object.GetClassName(), int32_t(read), int32_t(expected));
  ErrorStringObject(message.c_str(), object.GetInstanceID());
}

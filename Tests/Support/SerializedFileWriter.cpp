#include "Tests/Support/SerializedFileWriter.h"

#include <algorithm>
#include <cstring>
#include "Runtime/BaseClasses/ObjectHooks.h"
#include "Runtime/Serialize/FileCache.h"
#include "Runtime/Serialize/StreamedBinaryWrite.h"
#include "Tests/Support/ByteBuilder.h"

namespace
{
// The reference table of the writer that is writing now (one at a time).
const std::map<int32_t, SerializedObjectRef>* gWritingReferences = nullptr;

SerializedObjectRef WriterInstanceIdToRef(int32_t instanceID)
{
  if (gWritingReferences != nullptr)
  {
    auto found = gWritingReferences->find(instanceID);
    if (found != gWritingReferences->end())
      return found->second;
  }
  return SerializedObjectRef{0, 0};
}

// Installs the writer's reference conversion for one Write and puts the
// previous hooks back after it.
class ReferenceHooksScope
{
public:
  explicit ReferenceHooksScope(const std::map<int32_t, SerializedObjectRef>& references)
    : m_Previous(GetObjectPersistenceHooks())
  {
    gWritingReferences = &references;
    ObjectPersistenceHooks hooks = m_Previous;
    hooks.instanceIdToSerializedRef = &WriterInstanceIdToRef;
    SetObjectPersistenceHooks(hooks);
  }
  ~ReferenceHooksScope()
  {
    SetObjectPersistenceHooks(m_Previous);
    gWritingReferences = nullptr;
  }

private:
  ObjectPersistenceHooks m_Previous;
};

// The bytes a cache writer holds, as one run.
std::vector<uint8_t> CollectBytes(const MemoryCacheWriter& cache)
{
  std::vector<uint8_t> bytes(cache.GetCacheFileLength());
  for (size_t done = 0, block = 0; done < bytes.size(); ++block)
  {
    const size_t n = std::min(MemoryCacheWriter::kBlockSize, bytes.size() - done);
    std::copy_n(cache.GetBlocks()[block], n, bytes.begin() + ptrdiff_t(done));
    done += n;
  }
  return bytes;
}

void WriteTypeTreeNode(ByteBuilder& out, const TypeTree& node, uint32_t version)
{
  out.CString(node.typeName).CString(node.fieldName).I32(node.byteSize);
  if (version == 2)
    out.I32(0);
  if (version != 3)
    out.I32(node.index);
  out.I32(node.isArray).I32(node.version);
  if (version != 3)
    out.U32(node.metaFlags);
  out.I32(int32_t(node.children.size()));
  for (const TypeTree& child : node.children)
    WriteTypeTreeNode(out, child, version);
}

// Lays a native stream out again for another byte order, without padding or
// at another place in the file, walking it as node describes it from
// *position on: every basic value is copied (reversed when swapping) and the
// padding after a padded node is dropped or laid out again against the
// file's start, the object's first byte lying outBase bytes past a multiple
// of 4. The four bytes of an 8-bit colour keep their order in either byte
// order (r, g, b, a). False when the tree reaches past the data.
struct StreamRewrite
{
  const std::vector<uint8_t>& in;
  std::vector<uint8_t> out;
  size_t position;
  bool swap;
  bool keepPadding;
  size_t outBase;

  bool Copy(size_t width, bool reverse)
  {
    if (in.size() - position < width)
      return false;
    const size_t at = out.size();
    out.insert(out.end(), in.begin() + ptrdiff_t(position), in.begin() + ptrdiff_t(position + width));
    if (reverse)
      std::reverse(out.begin() + ptrdiff_t(at), out.end());
    position += width;
    return true;
  }

  bool Node(const TypeTree& node)
  {
    if (node.isArray != 0 && node.children.size() == 2)
    {
      int32_t count;
      if (in.size() - position < 4)
        return false;
      memcpy(&count, &in[position], 4);
      Copy(4, swap);
      for (int32_t i = 0; i < count; ++i)
      {
        if (!Node(node.children.back()))
          return false;
      }
    }
    else if (node.children.empty())
    {
      const bool packedColour = node.fieldName == "rgba" && node.parent != nullptr && node.parent->typeName == "ColorRGBA";
      if (!Copy(node.byteSize > 0 ? size_t(node.byteSize) : 0, swap && !packedColour))
        return false;
    }
    else
    {
      for (const TypeTree& child : node.children)
      {
        if (!Node(child))
          return false;
      }
    }
    if ((node.metaFlags & kMetaAlignAfter) != 0)
    {
      position = std::min(in.size(), (position + 3) / 4 * 4);
      if (keepPadding)
        out.resize((outBase + out.size() + 3) / 4 * 4 - outBase, 0);
    }
    return true;
  }
};

// Version 3 stores no meta flags, so its trees know of no padding: its
// object data has none either.
bool FormatHasPadding(uint32_t version)
{
  return version != 3;
}

// Object data starts on a multiple of 8 from the file's start.
constexpr size_t kObjectAlignment = 8;
}

SerializedFileWriter::SerializedFileWriter() = default;
SerializedFileWriter::~SerializedFileWriter() = default;

int32_t SerializedFileWriter::AddExternal(const ExternalFileRef& ref)
{
  m_Externals.push_back(ref);
  return int32_t(m_Externals.size());
}

int32_t SerializedFileWriter::AddExternal(std::string_view path)
{
  ExternalFileRef ref;
  ref.path.assign(path.data(), path.size());
  return AddExternal(ref);
}

void SerializedFileWriter::AddObject(int64_t pathID, Object& object, int32_t storedClassID)
{
  const int32_t classID = storedClassID >= 0 ? storedClassID : object.GetClassID();
  m_Objects.push_back(ObjectEntry{pathID, &object, classID, classID, false, {}, {}});
}

void SerializedFileWriter::AddRawObject(int64_t pathID, int32_t classID, int32_t typeID, const std::vector<uint8_t>& bytes,
                                        bool destroyed)
{
  m_Objects.push_back(ObjectEntry{pathID, nullptr, classID, typeID, destroyed, bytes, {}});
}

void SerializedFileWriter::SetTypeTree(int32_t typeID, const TypeTree& tree)
{
  m_TypeTreesByID[typeID] = tree;
}

void SerializedFileWriter::MapReference(int32_t instanceID, int32_t fileID, int64_t pathID)
{
  m_References[instanceID] = SerializedObjectRef{fileID, int32_t(pathID)};
}

bool SerializedFileWriter::WriteObjectData(ObjectEntry& entry, std::string* error)
{
  if (entry.object == nullptr)
    return true;
  Object& object = *entry.object;
  MemoryCacheWriter cache(kMemSerialization, kMemSerialization);
  StreamWriteTransfer transfer(kTransferFileRefs);
  transfer.InitWrite(cache);
  object.TransferWrite(transfer);
  if (!transfer.CompleteWriting())
  {
    if (error != nullptr)
      *error = "the data of object " + std::to_string(entry.pathID) + " could not be written";
    return false;
  }
  entry.data = CollectBytes(cache);

  GenerateTypeTree(object, entry.tree, kNoTransferInstructionFlags);
  if (m_TypeTrees)
    m_TypeTreesByID.emplace(entry.typeID, entry.tree);
  return true;
}

bool SerializedFileWriter::LayOutObjectAt(ObjectEntry& entry, size_t fileOffset, std::string* error)
{
  const bool padded = FormatHasPadding(m_Version);
  if (entry.object == nullptr || (!m_BigEndian && padded && fileOffset % 4 == 0))
    return true;
  StreamRewrite rewrite{entry.data, {}, 0, m_BigEndian, padded, fileOffset % 4};
  if (!rewrite.Node(entry.tree) || rewrite.position != entry.data.size())
  {
    if (error != nullptr)
      *error = "the type tree of object " + std::to_string(entry.pathID) + " does not describe its data";
    return false;
  }
  entry.data = std::move(rewrite.out);
  return true;
}

std::vector<uint8_t> SerializedFileWriter::Write(std::string* error)
{
  m_Layout = Layout();
  const uint32_t version = m_Version;
  if (version < 2 || version > kCurrentSerializedFileVersion)
  {
    if (error != nullptr)
      *error = "format version " + std::to_string(version) + " cannot be written";
    return {};
  }

  // A reader finds objects by bisection over the low 32 bits of their ids.
  std::stable_sort(m_Objects.begin(), m_Objects.end(),
                   [](const ObjectEntry& a, const ObjectEntry& b) { return int32_t(a.pathID) < int32_t(b.pathID); });
  std::map<int32_t, SerializedObjectRef> references = m_References;
  for (const ObjectEntry& entry : m_Objects)
  {
    if (entry.object != nullptr)
      references.emplace(entry.object->GetInstanceID(), SerializedObjectRef{0, int32_t(entry.pathID)});
  }
  {
    ReferenceHooksScope scope(references);
    for (ObjectEntry& entry : m_Objects)
    {
      if (!WriteObjectData(entry, error))
        return {};
    }
  }

  const ByteBuilder::Order order = m_BigEndian ? ByteBuilder::kBigEndian : ByteBuilder::kLittleEndian;
  const bool bigIds = m_BigIds && version >= 7;
  const size_t headerSize = kSerializedFileHeaderSize;

  // Objects' places: relative to the data offset in version 9, to the file's
  // start (after the header) before it. The metadata's size must be known
  // first in version 9, and it does not depend on the places.
  ByteBuilder metadata(order);
  auto layOutMetadata = [&](const std::vector<size_t>& starts) {
    metadata = ByteBuilder(order);
    if (version >= 7)
      metadata.CString(m_EngineVersion);
    if (version >= 8)
      metadata.I32(m_BuildTarget);
    if (m_TypeTrees)
    {
      metadata.I32(int32_t(m_TypeTreesByID.size()));
      for (const auto& [typeID, tree] : m_TypeTreesByID)
      {
        metadata.I32(typeID);
        WriteTypeTreeNode(metadata, tree, version);
      }
    }
    else
      metadata.I32(0);
    if (version >= 7)
      metadata.I32(bigIds ? 1 : 0);
    metadata.I32(int32_t(m_Objects.size()));
    for (size_t i = 0; i < m_Objects.size(); ++i)
    {
      const ObjectEntry& entry = m_Objects[i];
      if (bigIds)
        metadata.U64(uint64_t(entry.pathID));
      else
        metadata.I32(int32_t(entry.pathID));
      metadata.U32(uint32_t(starts[i])).U32(uint32_t(entry.data.size())).I32(entry.typeID);
      metadata.I16(int16_t(entry.classID)).I16(entry.destroyed ? 1 : 0);
    }
    metadata.I32(int32_t(m_Externals.size()));
    for (const ExternalFileRef& ref : m_Externals)
    {
      if (version >= 6)
        metadata.CString(ref.extraPath);
      if (version >= 5)
      {
        for (uint32_t word : ref.guid.data)
          metadata.U32(word);
        metadata.I32(ref.refType);
      }
      metadata.CString(ref.path);
    }
    if (version >= 5)
      metadata.CString(m_UserInformation);
  };

  // Each object's data is laid out for its place, so this runs once.
  bool placed = true;
  auto placeObjects = [&](size_t first) {
    std::vector<size_t> offsets;
    size_t position = first;
    for (ObjectEntry& entry : m_Objects)
    {
      position = (position + kObjectAlignment - 1) / kObjectAlignment * kObjectAlignment + m_ObjectSkew;
      placed = placed && LayOutObjectAt(entry, position, error);
      offsets.push_back(position);
      position += entry.data.size();
    }
    return std::make_pair(offsets, position);
  };

  ByteBuilder file(ByteBuilder::kBigEndian);
  if (version >= 9)
  {
    layOutMetadata(std::vector<size_t>(m_Objects.size(), 0));
    const size_t metadataSize = metadata.Size();
    const size_t dataOffset = (headerSize + metadataSize + 15) / 16 * 16;
    auto [offsets, end] = placeObjects(dataOffset);
    if (!placed)
      return {};
    std::vector<size_t> starts;
    for (size_t offset : offsets)
      starts.push_back(offset - dataOffset);
    layOutMetadata(starts);
    file.U32(uint32_t(metadataSize)).U32(uint32_t(end)).U32(version).U32(uint32_t(dataOffset));
    file.U8(m_BigEndian ? 1 : 0).Zeros(3);
    file.Append(metadata);
    m_Layout.metadataOffset = headerSize;
    m_Layout.metadataSize = metadataSize;
    m_Layout.dataOffset = dataOffset;
    m_Layout.objectOffsets = offsets;
  }
  else
  {
    auto [offsets, end] = placeObjects(headerSize);
    if (!placed)
      return {};
    layOutMetadata(offsets);
    const size_t fileSize = end + 1 + metadata.Size();
    file.U32(uint32_t(metadata.Size() + 1)).U32(uint32_t(fileSize)).U32(version).U32(0);
    file.Zeros(4);
    m_Layout.metadataOffset = end + 1;
    m_Layout.metadataSize = metadata.Size();
    m_Layout.objectOffsets = offsets;
  }
  for (size_t i = 0; i < m_Objects.size(); ++i)
  {
    file.Zeros(m_Layout.objectOffsets[i] - file.Size());
    file.Bytes(m_Objects[i].data);
    m_Layout.objectSizes.push_back(m_Objects[i].data.size());
  }
  if (version < 9)
  {
    file.U8(m_BigEndian ? 1 : 0);
    file.Append(metadata);
  }
  else if (file.Size() < m_Layout.dataOffset)
  {
    // A file without objects still reaches its data offset, as its header's
    // file size says.
    file.Zeros(m_Layout.dataOffset - file.Size());
  }
  return std::move(file.Data());
}

bool SerializedFileWriter::WriteToFile(std::string_view path, std::string* error)
{
  std::vector<uint8_t> bytes = Write(error);
  if (bytes.empty())
    return false;
  if (!WriteBytesToFile(bytes.data(), int64_t(bytes.size()), path))
  {
    if (error != nullptr)
      *error = "could not write " + std::string(path);
    return false;
  }
  return true;
}

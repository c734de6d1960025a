// Opens a serialized file from the input, as the player opens files that
// arrive in memory, and reads every object in its table through whichever
// read the file calls for (streamed, byte-swapped or against its stored type
// trees). The input is copied into an allocation of exactly its length, so a
// read past the data is caught by the address sanitizer.
//
// Seeds: at start the fuzzer's corpus folder gets files of each layout the
// writer makes (both byte orders, old versions, no type trees, an older
// layout of the class, objects at odd offsets), so the fuzzer starts from files that get far, and
// hostile files that must be refused or read within the object: stored node
// sizes below -1, a refused array count before further fields, two objects
// with one path id.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/ObjectTransfer.h"
#include "Runtime/Serialize/SerializedFile.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/File.h"
#include "Tests/Support/SerializedFileWriter.h"
#include "Tests/Support/TestObjectClasses.h"

namespace
{
// One of every kind of field the readers treat differently.
class FuzzItem : public Object
{
  BRIMO_OBJECT_CLASS(FuzzItem, Object, 1001)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  FuzzItem(MemLabelId label, ObjectCreationMode mode) : Object(label, mode) {}

  std::string m_Name;
  int32_t m_Value = 0;
  bool m_Enabled = false;
  int16_t m_Small = 0;
  uint64_t m_Big = 0;
  double m_Precise = 0;
  std::vector<int32_t> m_Numbers;
  std::vector<std::string> m_Words;
  std::vector<PPtr<Object>> m_Links;
  std::map<int32_t, std::string> m_Table;
  dynamic_array<uint8_t> m_Bytes;
  Vector3f m_Position = Vector3f(0, 0, 0);
  ColorRGBA32 m_Tint;
  PPtr<Object> m_Other;
};

// The same class as an older build wrote it.
class FuzzItemOld : public Object
{
  BRIMO_OBJECT_CLASS(FuzzItemOld, Object, 1002)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  FuzzItemOld(MemLabelId label, ObjectCreationMode mode) : Object(label, mode) {}

  int16_t m_Value = 0;
  std::vector<std::string> m_Words;
  std::string m_Name;
  float m_Precise = 0;
};

template<class TransferFunction>
void FuzzItem::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.Transfer(m_Name, "m_Name", kMetaPlainData);
  transfer.Align();
  transfer.Transfer(m_Value, "m_Value");
  transfer.Transfer(m_Enabled, "m_Enabled");
  transfer.Align();
  transfer.Transfer(m_Small, "m_Small");
  transfer.Align();
  transfer.Transfer(m_Big, "m_Big");
  transfer.Transfer(m_Precise, "m_Precise");
  transfer.Transfer(m_Numbers, "m_Numbers");
  transfer.Transfer(m_Words, "m_Words");
  transfer.Transfer(m_Links, "m_Links");
  transfer.Transfer(m_Table, "m_Table");
  transfer.Transfer(m_Bytes, "m_Bytes");
  transfer.Align();
  transfer.Transfer(m_Position, "m_Position");
  transfer.Transfer(m_Tint, "m_Tint");
  transfer.Transfer(m_Other, "m_Other");
}
BRIMO_IMPLEMENT_OBJECT_SERIALIZE(FuzzItem)

template<class TransferFunction>
void FuzzItemOld::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.Transfer(m_Value, "m_Value");
  transfer.Align();
  transfer.Transfer(m_Words, "m_Words");
  transfer.Transfer(m_Name, "m_Name", kMetaPlainData);
  transfer.Align();
  transfer.Transfer(m_Precise, "m_Precise");
}
BRIMO_IMPLEMENT_OBJECT_SERIALIZE(FuzzItemOld)

void WriteHostileSeeds(const char* folder, FuzzItem& item, FuzzItemOld& old)
{
  const std::string prefix = std::string(folder) + "/seed-hostile-";
  // Stored node sizes below -1: a scalar, an array element, a whole field.
  const struct
  {
    const char* name;
    const char* node;
    int32_t byteSize;
  } sizes[] = {
    {"scalar-size-32", "m_Value", -32},
    {"element-size-4", "m_Numbers.Array.data", -4},
    {"field-size-2", "m_Position", -2},
  };
  for (const auto& size : sizes)
  {
    TypeTree tree;
    GenerateTypeTree(item, tree, kNoTransferInstructionFlags);
    if (const TypeTree* node = FindTypeTreeNodeByPath(tree, size.node))
      const_cast<TypeTree*>(node)->byteSize = size.byteSize;
    SerializedFileWriter writer;
    writer.SetTypeTree(FuzzItem::kClassID, tree);
    writer.AddObject(1, item);
    writer.WriteToFile(prefix + size.name);
  }

  // The older layout read against its stored tree, its word count made -1:
  // the name and the float after it must keep their values.
  {
    SerializedFileWriter writer;
    writer.AddObject(2, old, FuzzItem::kClassID);
    std::vector<uint8_t> bytes = writer.Write();
    const size_t countAt = writer.GetLayout().objectOffsets[0] + 4;  // after m_Value and its padding
    const int32_t refused = -1;
    memcpy(bytes.data() + countAt, &refused, 4);
    WriteBytesToFile(bytes.data(), int64_t(bytes.size()), prefix + "refused-count");
  }

  // Two objects whose 8-byte path ids share their low 32 bits.
  {
    SerializedFileWriter writer;
    writer.SetBigIds(true);
    writer.AddObject(5, item);
    writer.AddObject((int64_t(1) << 32) + 5, old, FuzzItem::kClassID);
    writer.WriteToFile(prefix + "duplicate-path-id");
  }
}

void WriteSeeds(const char* folder)
{
  FuzzItem* item = CreateTestObject<FuzzItem>();
  item->m_Name = "item";
  item->m_Value = 12;
  item->m_Numbers = {1, 2, 3};
  item->m_Words = {"a", "bc"};
  item->m_Table = {{1, "one"}, {2, "two"}};
  item->m_Bytes.assign(reinterpret_cast<const uint8_t*>("bytes"), reinterpret_cast<const uint8_t*>("bytes") + 5);
  FuzzItemOld* old = CreateTestObject<FuzzItemOld>();
  old->m_Value = -4;
  old->m_Words = {"old"};
  item->m_Links = {PPtr<Object>(old), PPtr<Object>(item)};
  item->m_Other = PPtr<Object>(old);

  struct Seed
  {
    const char* name;
    uint32_t version;
    bool bigEndian;
    bool typeTrees;
    size_t objectSkew;
  };
  const Seed seeds[] = {
    {"seed-v9", 9, false, true, 0},          {"seed-v9-big-endian", 9, true, true, 0},
    {"seed-v9-no-trees", 9, false, false, 0}, {"seed-v6", 6, false, true, 0},
    {"seed-v3", 3, false, true, 0},           {"seed-v7-big-endian", 7, true, true, 0},
    {"seed-v9-odd-offsets", 9, false, true, 1}, {"seed-v6-big-endian-odd-offsets", 6, true, true, 3},
  };
  for (const Seed& seed : seeds)
  {
    SerializedFileWriter writer;
    writer.SetVersion(seed.version);
    writer.SetBigEndian(seed.bigEndian);
    writer.SetTypeTrees(seed.typeTrees);
    writer.SetObjectSkew(seed.objectSkew);
    writer.AddExternal("sharedassets0.assets");
    writer.AddObject(1, *item);
    writer.AddObject(2, *old, FuzzItem::kClassID);
    writer.WriteToFile(std::string(folder) + "/" + seed.name);
  }
  WriteHostileSeeds(folder, *item, *old);
  DeleteObject(item);
  DeleteObject(old);
}
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
  Object::RegisterClass();
  RegisterTestObjectClass<FuzzItem>();
  RegisterTestObjectClass<FuzzItemOld>();
  StartClassSystem();
  RegisterBuiltinSafeReadConversions();
  // The corpus folder is the argument that is not an option.
  for (int i = 1; i < *argc; ++i)
  {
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
  std::vector<uint8_t> contiguous(data, data + size);
  SerializedFile file;
  if (!file.InitializeFromMemory(contiguous.empty() ? nullptr : contiguous.data(), contiguous.size(), 0, 0, "fuzz"))
    return 0;
  for (size_t i = 0; i < file.GetObjectCount(); ++i)
  {
    const LocalIdentifierInFileType pathID = file.GetObjectEntry(i).pathID;
    if (!file.IsObjectAvailable(pathID))
      continue;
    Object* object = nullptr;
    const TypeTree* stored = nullptr;
    bool throughTree = false;
    file.ReadObject(pathID, 0, kCreateObjectDefault, true, &stored, &throughTree, object);
    if (object != nullptr)
      DeleteObject(object);
  }
  return 0;
}

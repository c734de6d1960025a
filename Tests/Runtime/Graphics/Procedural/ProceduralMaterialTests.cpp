// The procedural material: its stored form with one enumeration input pinned
// by hand in both byte orders and read by every reader, the older stored
// size, the flags and inputs of a clone, and a stored material with its
// package and texture loaded through the persistent manager.
#include <vector>
#include "Runtime/Graphics/ProceduralTexture.h"
#include "Runtime/Graphics/SubstanceArchive.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Shaders/ProceduralMaterial.h"
#include "Tests/Runtime/Graphics/Procedural/ProceduralTestSupport.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/Support/ByteBuilder.h"
#include "Tests/Support/SerializedFileWriter.h"
#include "Tests/Support/TemporaryFolder.h"

namespace
{
// Pins the stored form of a procedural material and follows it through writing, reading, cloning
// and loading from a file. The same material is described twice, once as raw bytes and once
// through setters, so that writers are checked against the bytes and readers against the values. A
// change to the stored layout therefore has to be made in both descriptions. The older-version
// test edits a generated type tree to get the earlier layout, and the last test sends real, linked
// objects through a serialized file in both byte orders.
constexpr int32_t kArchiveRef = 0x10;
constexpr int32_t kTextureRef = 0x20;

// Name "pm" (length, bytes, two pads); no shader (0, 0); saved properties:
// three empty maps. Then the package reference, the size, one texture, one
// input and the flags and rate.
ByteBuilder& MaterialPart(ByteBuilder& b)
{
  // This part is 28 bytes long, 8 for the name and five integers of 4, so what follows starts on a
  // four-byte boundary. The builder is returned to let the caller continue the chain.
  return b.I32(2).Bytes("pm", 2).U8(0).U8(0).I32(0).I32(0).I32(0).I32(0).I32(0);
}

// The enumeration input "mode" in group "g" (one pad): type 7, value
// (2, 0, 0, 0) with no texture, internal type 4, index 3, identifier 0x1234,
// range 0..5 step 1, flags 0x14, altered outputs {7, 9}, items (1 "one") and
// (2 "two"), each text padded by one.
std::vector<uint8_t> LayOutMaterial(ByteBuilder::Order order)
{
  // The order affects only the numbers; text and pad bytes are the same in both layouts. The whole
  // material comes to 180 bytes.
  ByteBuilder b(order);
  MaterialPart(b).I32(kArchiveRef).I32(0).I32(10).I32(11);
  b.I32(1).I32(kTextureRef).I32(0);
  b.I32(1).I32(4).Bytes("mode", 4).I32(1).Bytes("g", 1).U8(0).U8(0).U8(0);
  b.I32(7).F32(2).F32(0).F32(0).F32(0).I32(0).I32(0);
  b.I32(4).U32(3).U32(0x1234).F32(0).F32(5).F32(1).U32(0x14);
  // A count and then the ids in ascending order, although ModeInput lists them as 9, 7: the field
  // is a set, and its order is that of the keys.
  b.I32(2).U32(7).U32(9);
  b.I32(2).I32(1).I32(3).Bytes("one", 3).U8(0).I32(2).I32(3).Bytes("two", 3).U8(0);
  b.U32(0x22).I32(40);
  return b.Data();
}

SubstanceInput ModeInput()
{
  SubstanceInput input;
  input.name = "mode";
  input.group = "g";
  input.type = SubstanceInput::kTypeEnum;
  // This is the value of the item "two", not an index; as an index, 2 would be past the end.
  input.value.scalar[0] = 2;
  input.internalType = 4;
  input.internalIndex = 3;
  input.internalIdentifier = 0x1234;
  input.minimum = 0;
  input.maximum = 5;
  input.step = 1;
  // Writing keeps 0x14 as it is, but reading turns it into 0x18: bit 0x04 is dropped and bit 0x08
  // is added. Written and read flags therefore cannot be compared with one constant.
  input.flags = 0x14;
  input.alteredTexturesUID = {9, 7};
  input.enumValues = {{1, "one"}, {2, "two"}};
  return input;
}

class ProceduralMaterialTest : public ProceduralTest
{
protected:
  // The fixture's material made through the class's own setters.
  ProceduralMaterial* MakeStoredMaterial()
  {
    ProceduralMaterial* material = MakeMaterial();
    material->SetName("pm");
    // No object is made for this id or for the texture's. A plain stream writes the id itself
    // followed by 0, which is all the byte comparison needs.
    material->SetSubstancePackage(PPtr<SubstanceArchive>::FromInstanceID(kArchiveRef));
    // The sides differ so that a swap of width and height would be noticed.
    material->SetSize(10, 11);
    material->GetTextures().push_back(PPtr<ProceduralTexture>::FromInstanceID(kTextureRef));
    material->GetInputs().push_back(ModeInput());
    material->SetFlags(0x22);
    material->SetAnimationUpdateRate(40);
    return material;
  }
};

TEST_F(ProceduralMaterialTest, TheStoredFormMatchesTheHandComputedBytes)
{
  ProceduralMaterial* material = MakeStoredMaterial();
  EXPECT_EQ(LayOutMaterial(ByteBuilder::kLittleEndian), WriteStream<StreamWriteTransfer>(*material));
  EXPECT_EQ(LayOutMaterial(ByteBuilder::kBigEndian), WriteStream<SwappedStreamWriteTransfer>(*material));
  const TypeTree tree = GenerateTree(*material);
  EXPECT_STREQ("ProceduralMaterial", tree.typeName.c_str());
  // Versions 1 and 2 have another layout, so a change of this number goes together with the
  // older-version test below.
  EXPECT_EQ(3, tree.version);
  const TypeTree* altered = FindTypeTreeNodeByPath(tree, "m_Inputs.Array.data.alteredTexturesUID");
  ASSERT_NE(nullptr, altered);
  EXPECT_STREQ("set", altered->typeName.c_str());
  const TypeTree* item = FindTypeTreeNodeByPath(tree, "m_Inputs.Array.data.enumValues.Array.data");
  ASSERT_NE(nullptr, item);
  EXPECT_STREQ("SubstanceEnumItem", item->typeName.c_str());
  const TypeTree* texture = FindTypeTreeNodeByPath(tree, "m_Inputs.Array.data.value.texture");
  ASSERT_NE(nullptr, texture);
  EXPECT_STREQ("PPtr<Texture2D>", texture->typeName.c_str());
}

TEST_F(ProceduralMaterialTest, EveryReaderReadsTheFixtureAndHandsEveryInputOverAgain)
{
  for (ReadForm form : {kStreamed, kStreamedSwapped, kSafe, kSafeSwapped})
  {
    SCOPED_TRACE(form);
    // A fresh material for each form keeps values from the previous read from hiding a field that
    // was not read.
    ProceduralMaterial* material = MakeMaterial();
    const std::vector<uint8_t> bytes =
      LayOutMaterial(OrderOf(form));
    LogCapture log;
    // The returned count must equal the fixture's size: a smaller one would mean that the reader
    // stopped before the last field.
    EXPECT_EQ(bytes.size(), ReadStoredBytes(bytes, *material, form, GenerateTree(*material)));
    EXPECT_TRUE(log.Take().empty());
    EXPECT_STREQ("pm", material->GetName());
    EXPECT_EQ(kArchiveRef, material->GetSubstancePackage().GetInstanceID());
    EXPECT_EQ(10, material->GetWidth());
    EXPECT_EQ(11, material->GetHeight());
    ASSERT_EQ(1u, material->GetTextures().size());
    EXPECT_EQ(kTextureRef, material->GetTextures()[0].GetInstanceID());
    EXPECT_EQ(0x22u, material->GetFlags());
    EXPECT_EQ(40, material->GetAnimationUpdateRate());
    ASSERT_EQ(1u, material->GetInputs().size());
    const SubstanceInput& input = material->GetInputs()[0];
    SubstanceInput expected = ModeInput();
    EXPECT_EQ(expected.name, input.name);
    EXPECT_EQ(expected.group, input.group);
    EXPECT_EQ(7, input.type);
    EXPECT_FLOAT_EQ(2, input.value.scalar[0]);
    EXPECT_EQ(0, input.value.texture.GetInstanceID());
    EXPECT_EQ(4, input.internalType);
    EXPECT_EQ(3u, input.internalIndex);
    EXPECT_EQ(0x1234u, input.internalIdentifier);
    EXPECT_FLOAT_EQ(5, input.maximum);
    EXPECT_FLOAT_EQ(1, input.step);
    EXPECT_EQ(expected.alteredTexturesUID, input.alteredTexturesUID);
    ASSERT_EQ(2u, input.enumValues.size());
    EXPECT_EQ(2, input.enumValues[1].value);
    EXPECT_EQ("two", input.enumValues[1].text);
    // Stored 0x14: cached bit gone, hand-over bit set, clamp kept.
    EXPECT_EQ(0x18u, input.flags);
  }
}

// Stored versions 1 and 2 held one m_MaximumSize where m_Width and m_Height
// are now, and no saved properties.
TEST_F(ProceduralMaterialTest, AnOlderMaterialsMaximumSizeGivesBothSides)
{
  ProceduralMaterial* current = MakeMaterial();
  for (int32_t version : {1, 2})
    for (ReadForm form : {kSafe, kSafeSwapped})
    {
      SCOPED_TRACE(testing::Message() << "version " << version << ", form " << form);
      // The old tree is made from the current one, so fields that did not change stay in step with
      // the class. Only the safe forms are used, since they match the stored tree's fields against
      // the present ones by name.
      TypeTree stored = GenerateTree(*current);
      stored.version = version;
      // The loop header does not advance the iterator, because erase already returns the next
      // child; the other branches step on by themselves.
      for (auto child = stored.children.begin(); child != stored.children.end();)
      {
        const std::string name = child->fieldName.c_str();
        // The renamed node keeps its integer type and its place in the order, so the single 8 in
        // the bytes below is read as the maximum size.
        if (name == "m_Width")
          (child++)->fieldName = MakeLabeledString("m_MaximumSize", kMemTypeTree);
        else if (name == "m_Height" || name == "m_SavedProperties")
          child = stored.children.erase(child);
        else
          ++child;
      }
      ByteBuilder b(OrderOf(form));
      b.I32(2).Bytes("pm", 2).U8(0).U8(0).I32(0).I32(0);
      // After the package reference come the single size 8, no textures, no inputs, flags 0 and
      // rate 42. With the 16 bytes of name and shader that makes 44, and the three map counts of
      // the current form are absent.
      b.I32(kArchiveRef).I32(0).I32(8).I32(0).I32(0).U32(0).I32(42);
      ProceduralMaterial* material = MakeMaterial();
      EXPECT_EQ(b.Size(), ReadStoredBytes(b.Data(), *material, form, stored));
      EXPECT_EQ(8, material->GetWidth());
      EXPECT_EQ(8, material->GetHeight());
      EXPECT_EQ(kArchiveRef, material->GetSubstancePackage().GetInstanceID());
    }
}

TEST_F(ProceduralMaterialTest, ACloneIsGeneratedAtLoadNeedsItsOwnTexturesAndCopiesTheInputs)
{
  struct Case
  {
    uint32_t source, clone;
  };
  // All four pairs fit one rule: the clone loses 0x22 and gains 0x88. So 0x44 becomes 0xCC, and
  // 0xFF becomes 0xDD, which already holds 0x88.
  const Case cases[] = {{0x02 | 0x20, 0x88}, {0, 0x88}, {0x04 | 0x40, 0xCC}, {0xFF, 0xDD}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.source);
    ProceduralMaterial* source = MakeStoredMaterial();
    source->SetFlags(c.source);
    ProceduralMaterial* clone = Keep(source->Clone());
    ASSERT_NE(nullptr, clone);
    EXPECT_EQ(c.clone, clone->GetFlags());
    EXPECT_EQ(source->GetSubstancePackage(), clone->GetSubstancePackage());
    EXPECT_EQ(10, clone->GetWidth());
    EXPECT_EQ(11, clone->GetHeight());
    // Right after cloning, the list still refers to the source's textures.
    EXPECT_EQ(source->GetTextures(), clone->GetTextures());
    ASSERT_EQ(1u, clone->GetInputs().size());
    // Changing the clone's value and emptying its items must leave the source with 2 and both
    // items, which shows that the inputs are copied in depth.
    clone->GetInputs()[0].value.scalar[0] = 1;
    clone->GetInputs()[0].enumValues.clear();
    EXPECT_FLOAT_EQ(2, source->GetInputs()[0].value.scalar[0]);
    EXPECT_EQ(2u, source->GetInputs()[0].enumValues.size());
  }
}

// A renderer's private copy of a procedural material is a procedural clone.
TEST_F(ProceduralMaterialTest, AnOwnersInstanceOfAProceduralMaterialIsAClone)
{
  ProceduralMaterial* source = MakeStoredMaterial();
  source->SetFlags(0x22);
  ProceduralMaterial* owner = MakeMaterial();
  Material* instance = Material::GetInstantiatedMaterial(source, owner, false);
  ASSERT_NE(nullptr, instance);
  Keep(instance);
  // The class is checked before the static_cast, which would not notice a plain Material.
  ASSERT_TRUE(instance->IsDerivedFrom(ProceduralMaterial::kClassID));
  ProceduralMaterial* clone = static_cast<ProceduralMaterial*>(instance);
  EXPECT_STREQ("pm (Instance)", clone->GetName());
  EXPECT_EQ(owner->GetInstanceID(), clone->GetOwnerInstanceID());
  EXPECT_EQ(0x88u, clone->GetFlags());
  EXPECT_EQ(1u, clone->GetInputs().size());
  // Asking again with an instance this owner already has returns the same object and makes no copy
  // of the copy.
  EXPECT_EQ(clone, Material::GetInstantiatedMaterial(clone, owner, false));
}

// The player's loader makes the three classes and reads them against the
// file's trees, from files of either byte order; the textures stay empty
// until their material is generated.
TEST_F(ProceduralMaterialTest, AStoredMaterialWithItsPackageAndTextureLoadsThroughThePersistentManager)
{
  CurrentFolderFixture folder;
  // Declared after the folder, so the manager is destroyed first, while the folder object still
  // exists.
  StandalonePersistentManager manager{0, 2};
  for (bool bigEndian : {false, true})
  {
    SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
    const std::string file = bigEndian ? "procedural-be.assets" : "procedural.assets";
    {
      SubstanceArchive* archive = MakeObject<SubstanceArchive>();
      archive->GetPackageData().resize_initialized(5, uint8_t(0xA5));
      ProceduralMaterial* material = MakeStoredMaterial();
      // The made-up ids from MakeStoredMaterial are replaced here and in the texture list, because
      // every reference written to the file must lead to an object that is in it.
      material->SetSubstancePackage(archive);
      ProceduralTexture* texture = MakeTexture();
      // Material and texture refer to each other, so both must exist before either link can be
      // set.
      texture->SetMaterial(material);
      texture->SetSubstanceTextureUID(0x0102030405060708ull);
      material->GetTextures() = {texture};
      SerializedFileWriter writer;
      writer.SetBigEndian(bigEndian);
      writer.AddObject(1, *archive);
      writer.AddObject(2, *material);
      writer.AddObject(3, *texture);
      ASSERT_TRUE(writer.WriteToFile(folder.Child(file)));
    }
    // Drops the calls recorded while the source objects were made; the check for uploads below
    // then covers the load alone.
    device.TakeCalls();

    LogCapture log;
    // Only the material, local id 2, is asked for; the archive and the texture are reached through
    // its references.
    ProceduralMaterial* material =
      dynamic_instanceID_cast<ProceduralMaterial*>(manager.LocalIdToInstanceId(file, 2));
    ASSERT_NE(nullptr, material);
    SubstanceArchive* archive = material->GetSubstancePackage().Dereference();
    // An empty list gives null, so the assertion below fails cleanly where indexing would be
    // undefined.
    ProceduralTexture* texture = material->GetTextures().empty() ? nullptr : material->GetTextures()[0].Dereference();
    ASSERT_NE(nullptr, archive);
    EXPECT_EQ(5u, archive->GetBufferSize());
    ASSERT_NE(nullptr, texture);
    EXPECT_EQ(material, texture->GetMaterial());
    EXPECT_EQ(0x0102030405060708ull, texture->GetSubstanceTextureUID());
    EXPECT_EQ(0, texture->GetDataWidth());
    EXPECT_EQ(0x18u, material->GetInputs().at(0).flags);
    EXPECT_EQ(11, material->GetHeight());
    EXPECT_TRUE(CallsNamed("UploadTexture2D").empty());
    EXPECT_TRUE(log.Take().empty());
    // The loaded objects were not passed to Keep, so TearDown does not know them. Destroying them
    // here also lets the second byte order start without them. The list type is spelled out
    // because three different pointer types give the compiler nothing to deduce.
    for (Object* loaded : std::initializer_list<Object*>{texture, material, archive})
      DestroyObjectById(loaded->GetInstanceID());
  }
}
}  // namespace

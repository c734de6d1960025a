// The stored material: its bytes and type tree pinned by hand from the field
// table, read by the streamed and the safe reader into a live sheet, other
// stored versions leaving the saved properties alone, and stored references
// that name no texture.
#include <cmath>
#include "External/glazekit/Library/TexEnv.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/Runtime/Shaders/Asset/MaterialFixture.h"
#include "Tests/Support/ByteBuilder.h"

namespace
{
// Name "mat"; the shader reference (id, 0); one texture environment
// "_MainTex" (no texture, scale (2, 3), offset (0.5, 0.25)), one float
// "_Gloss" 0.75, one colour "_Color" (0.5, 0.5, 0.5, 0.5). Strings are a
// length, the bytes and padding to 4.
std::vector<uint8_t> StoredMaterial(int32_t shaderId, int32_t textureId = 0,
                                    ByteBuilder::Order order = ByteBuilder::kLittleEndian);

std::vector<uint8_t> StoredMaterial(int32_t shaderId, int32_t textureId, ByteBuilder::Order order)
{
  // The result is 108 bytes long: 8 for the name, 8 for the shader reference, 40 for the texture
  // map, 20 for the float map and 32 for the colour map. Each map starts with its entry count,
  // here 1.
  ByteBuilder b(order);
  b.I32(3).Bytes("mat", 3).AlignTo(4);
  b.I32(shaderId).I32(0);
  // This name fills 8 bytes, so it ends on a multiple of 4 and needs no padding. The 6-byte names
  // below take 2 bytes of padding each.
  b.I32(1).I32(8).Bytes("_MainTex", 8).I32(textureId).I32(0).F32(2).F32(3).F32(0.5f).F32(0.25f);
  b.I32(1).I32(6).Bytes("_Gloss", 6).AlignTo(4).F32(0.75f);
  b.I32(1).I32(6).Bytes("_Color", 6).AlignTo(4).F32(0.5f).F32(0.5f).F32(0.5f).F32(0.5f);
  return b.Data();
}

// The safe forms read against storedTree, or the material's own tree.
void ReadInto(Material& material, const std::vector<uint8_t>& bytes, ReadForm form, const TypeTree* storedTree = nullptr)
{
  // Without a stored tree the material describes itself, so the stored and current layouts agree.
  // The tree handed over is a temporary that lasts only until the call returns.
  ReadStoredBytes(bytes, material, form, storedTree != nullptr ? *storedTree : GenerateTree(material), 16);
}

// "field:type:version" of every node below root, depth first, one per line.
void Describe(const TypeTree& node, int32_t depth, std::string& out)
{
  // A node's line comes before those of its children, which sit two spaces deeper, so the root
  // given at depth 0 starts the text unindented.
  out += std::string(size_t(depth) * 2, ' ') + node.fieldName.c_str() + ":" + node.typeName.c_str() + ":" +
         std::to_string(node.version) + "\n";
  for (const TypeTree& child : node.children)
    Describe(child, depth + 1, out);
}
}

// Reading the hand-made bytes and writing the material again must give the same bytes, which pins
// both directions. The tree adds the field names, types and versions, which the bytes don't carry.
TEST_F(MaterialTest, TheStoredLayoutMatchesTheHandComputedBytesAndTree)
{
  Shader* shader = Make(kMaterialTestShader);
  Material* material = MakeMaterial();
  ReadInto(*material, StoredMaterial(shader->GetInstanceID()), kStreamed);
  EXPECT_EQ(StoredMaterial(shader->GetInstanceID()), WriteStream<StreamWriteTransfer>(*material));

  std::string tree;
  Describe(GenerateTree(*material), 0, tree);
  // The material is at version 3 and its sheet at 2. The test of other stored versions lowers
  // exactly these two numbers, so a change here has to be carried over to it.
  EXPECT_EQ("Base:Material:3\n"
            "  m_Name:string:1\n    Array:Array:1\n      size:SInt32:1\n      data:char:1\n"
            "  m_Shader:PPtr<Shader>:1\n    m_FileID:SInt32:1\n    m_PathID:SInt32:1\n"
            "  m_SavedProperties:BrimoPropertySheet:2\n"
            "    m_TexEnvs:map:1\n      Array:Array:1\n        size:SInt32:1\n        data:pair:1\n"
            "          first:FastPropertyName:1\n            name:string:1\n              Array:Array:1\n"
            "                size:SInt32:1\n                data:char:1\n"
            "          second:BrimoTexEnv:1\n            m_Texture:PPtr<Texture>:1\n              m_FileID:SInt32:1\n"
            "              m_PathID:SInt32:1\n            m_Scale:Vector2f:1\n              x:float:1\n"
            "              y:float:1\n            m_Offset:Vector2f:1\n              x:float:1\n              y:float:1\n"
            "    m_Floats:map:1\n      Array:Array:1\n        size:SInt32:1\n        data:pair:1\n"
            "          first:FastPropertyName:1\n            name:string:1\n              Array:Array:1\n"
            "                size:SInt32:1\n                data:char:1\n          second:float:1\n"
            "    m_Colors:map:1\n      Array:Array:1\n        size:SInt32:1\n        data:pair:1\n"
            "          first:FastPropertyName:1\n            name:string:1\n              Array:Array:1\n"
            "                size:SInt32:1\n                data:char:1\n"
            "          second:ColorRGBA:1\n            r:float:1\n            g:float:1\n            b:float:1\n"
            "            a:float:1\n",
            tree);
}

TEST_F(MaterialTest, EveryReaderBuildsTheLiveSheetFromTheStoredMaterial)
{
  Shader* shader = Make(kMaterialTestShader);
  const FastPropertyName color("_Color"), gloss("_Gloss"), mainTex("_MainTex");
  struct Case
  {
    ReadForm form;
    int32_t colorSpace;
    float expectedRGB;
  };
  // 0.5 linearised: ((0.5 + 0.055) / 1.055)^2.4.
  const float linearHalf = std::pow((0.5f + 0.055f) / 1.055f, 2.4f);
  // The base of the power is about 0.526 and the result about 0.214, well apart from 0.5. The
  // swapped forms run in colour space 0 only.
  const Case cases[] = {{kStreamed, 0, 0.5f}, {kStreamedSwapped, 0, 0.5f}, {kSafe, 0, 0.5f},
                        {kSafeSwapped, 0, 0.5f}, {kStreamed, 1, linearHalf}, {kSafe, 1, linearHalf}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << "form " << c.form << " colour space " << c.colorSpace);
    // Set before the material is made, read and loaded, so whichever step converts the colour sees
    // this case's colour space.
    SetActiveColorSpace(c.colorSpace);
    Material* material = MakeMaterial();
    // Swapped forms get the same values in big-endian order, so one set of expectations serves
    // every form.
    ReadInto(*material, StoredMaterial(shader->GetInstanceID(), 0, IsSwappedForm(c.form) ? ByteBuilder::kBigEndian : ByteBuilder::kLittleEndian),
             c.form);
    // The read fills the saved maps. The live sheet is looked at only after PostLoad, the step
    // that follows a load from a file.
    material->PostLoad(kPostLoadFromFile);
    EXPECT_STREQ("mat", material->GetName());
    EXPECT_EQ(shader, material->GetShader());

    GlazeKit::PropertySheet& sheet = material->GetProperties();
    EXPECT_FLOAT_EQ(0.75f, *sheet.FindFloat(gloss));
    // The colour channels must follow the colour space, while alpha stays 0.5 in every case
    // because it is not linearised.
    const Vector4f live = *sheet.FindVector(color);
    EXPECT_NEAR(c.expectedRGB, live.x, 1e-6f);
    EXPECT_NEAR(c.expectedRGB, live.z, 1e-6f);
    EXPECT_FLOAT_EQ(0.5f, live.w);
    const GlazeKit::TexEnv* env = sheet.FindTexEnv(mainTex);
    ASSERT_NE(nullptr, env);
    // Scale and offset use four different numbers, so a swap of x and y, or of scale and offset,
    // can't go unnoticed.
    EXPECT_FLOAT_EQ(2, env->GetComponent(GlazeKit::kTexEnvScaleX));
    EXPECT_FLOAT_EQ(3, env->GetComponent(GlazeKit::kTexEnvScaleY));
    EXPECT_FLOAT_EQ(0.5f, env->GetComponent(GlazeKit::kTexEnvOffsetX));
    EXPECT_FLOAT_EQ(0.25f, env->GetComponent(GlazeKit::kTexEnvOffsetY));
    // The stored bytes hold no queue, so 3000 does not come from them.
    EXPECT_EQ(3000, material->GetRenderQueue());
    // Colours are saved as given, whatever the colour space.
    EXPECT_FLOAT_EQ(0.5f, material->GetSavedProperties().m_Colors.at(color).r);
  }
}

TEST_F(MaterialTest, AnotherStoredVersionKeepsTheSavedPropertiesItHad)
{
  Shader* shader = Make(kMaterialTestShader);
  const FastPropertyName gloss("_Gloss");
  Material* reference = MakeMaterial();
  // Both old trees are copies of this one. Only version numbers are changed in them, so the same
  // bytes still fit every tree.
  const TypeTree current = GenerateTree(*reference);
  const std::vector<uint8_t> bytes = StoredMaterial(shader->GetInstanceID());

  // Material version 2: name and shader read, the rest left alone. Sheet
  // version 1: the maps left alone.
  TypeTree oldMaterial = current;
  oldMaterial.version = 2;
  TypeTree oldSheet = current;
  // The lookup returns a const node, but the node lies inside oldSheet, a non-const copy, so
  // writing through the cast is allowed and leaves current as it was.
  const_cast<TypeTree*>(FindTypeTreeNodeByPath(oldSheet, "m_SavedProperties"))->version = 1;
  for (const TypeTree* stored : {&oldMaterial, &oldSheet})
  {
    Material* material = MakeMaterial();
    // The bytes hold 0.75 for this same key, so a 9 that survives shows the stored map was not
    // applied. The texture map, empty beforehand, must stay empty for the same reason.
    material->GetSavedProperties().m_Floats[gloss] = 9;
    ReadInto(*material, bytes, kSafe, stored);
    EXPECT_STREQ("mat", material->GetName());
    EXPECT_EQ(shader, material->GetShader());
    ASSERT_EQ(1u, material->GetSavedProperties().m_Floats.size());
    EXPECT_EQ(9, material->GetSavedProperties().m_Floats.at(gloss));
    EXPECT_TRUE(material->GetSavedProperties().m_TexEnvs.empty());
  }

  // The current version replaces the maps (a read starts from empty ones).
  Material* material = MakeMaterial();
  // This key is not in the stored bytes. Merging would leave two entries, _Other and _Gloss; a
  // single one shows that the old entry was dropped.
  material->GetSavedProperties().m_Floats[FastPropertyName("_Other")] = 1;
  ReadInto(*material, bytes, kSafe, &current);
  ASSERT_EQ(1u, material->GetSavedProperties().m_Floats.size());
  EXPECT_EQ(0.75f, material->GetSavedProperties().m_Floats.at(gloss));
}

TEST_F(MaterialTest, AStoredTextureThatIsNoTextureCountsAsNone)
{
  // The shader is alive during the read, so its id names a real object of the wrong class and not
  // a missing one.
  Shader* shader = Make(kMaterialTestShader);
  Material* material = MakeMaterial();
  // The texture reference names the shader.
  ReadInto(*material, StoredMaterial(shader->GetInstanceID(), shader->GetInstanceID()), kStreamed);
  material->PostLoad(kPostLoadFromFile);
  const FastPropertyName mainTex("_MainTex");
  EXPECT_EQ(nullptr, material->GetTexture(mainTex));
  // The entry itself must survive: only its texture id is invalid, and the scale stored beside the
  // bad reference still arrives as 2.
  const GlazeKit::TexEnv* env = material->GetProperties().FindTexEnv(mainTex);
  ASSERT_NE(nullptr, env);
  EXPECT_FALSE(env->GetTextureID().IsValid());
  EXPECT_FLOAT_EQ(2, env->GetComponent(GlazeKit::kTexEnvScaleX));
}

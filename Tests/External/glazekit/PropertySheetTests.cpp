/*
 * Checks property sheets: how a value is looked up, how a texture carries its companion vectors,
 * and how sheets are copied, blended and measured. A lookup goes through the sheet, the global
 * sheet, the device's built-in values and a default, and reports which one answered. Setting a
 * texture also writes a _ST vector (scale and offset) and a _TexelSize vector, and puts the
 * environment on the texture's user list, so that later changes to the texture reach the sheet.
 * The global and built-in values are shared state outside the sheet under test.
 */
#include <gtest/gtest.h>
#include "External/glazekit/Library/PropertySheet.h"
#include "Tests/External/glazekit/ShaderTestFixture.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/LogMessages.h"

using namespace GlazeKit;

class PropertySheetTest : public ShaderTest
{
};

// _Own is set in two places and the sheet's 2 must win over the global 7. _Time is a built-in
// vector, so reading it as a float gives its first component, 5. An id that was not set reports
// Unset, unlike a valid name that nothing holds, which reports Default.
TEST_F(PropertySheetTest, LookupsSearchSheetGlobalBuiltinThenDefault)
{
  SheetRef sheet;
  sheet->SetFloat(Name("_Own"), 2.0f);
  Global().SetFloat(Name("_Own"), 7.0f);
  Global().SetFloat(Name("_GlobalOnly"), 3.0f);
  Builtins().SetVectorParam(48, Vector4f(5, 6, 7, 8));  // _Time

  struct Case
  {
    FastPropertyName id;
    float value;
    PropertySource source;
  };
  const Case cases[] = {
    {Name("_Own"), 2.0f, kPropertyFromSheet},
    {Name("_GlobalOnly"), 3.0f, kPropertyFromGlobal},
    {Name("_Time"), 5.0f, kPropertyFromBuiltin},
    {Name("_NowhereToBeFound"), 0.0f, kPropertyDefault},
    {FastPropertyName(), 0.0f, kPropertyUnset},
    // A built-in index past its table reads nothing.
    {FastPropertyName(int32_t(0x40000000u | 500)), 0.0f, kPropertyDefault},
  };
  for (const Case& c : cases)
  {
    // Starts as FromSheet so that a lookup which forgets to write the source fails in the cases
    // that expect another one.
    PropertySource source = kPropertyFromSheet;
    EXPECT_EQ(LookupFloat(sheet.sheet, c.id, &source), c.value) << c.id.GetName();
    EXPECT_EQ(source, c.source) << c.id.GetName();
  }

  PropertySource source = kPropertyFromSheet;
  EXPECT_EQ(LookupVector(sheet.sheet, Name("_Time"), &source), Vector4f(5, 6, 7, 8));
  EXPECT_EQ(source, kPropertyFromBuiltin);
  // A null sheet is allowed and the search goes on with the other places; a vector that is not
  // found is zero, while a matrix is the identity.
  EXPECT_EQ(LookupVector(nullptr, Name("_NoVector"), &source), Vector4f(0, 0, 0, 0));
  EXPECT_EQ(source, kPropertyDefault);
  EXPECT_TRUE(LookupMatrix(sheet.sheet, Name("_NoMatrix"), &source).IsIdentity());
  EXPECT_EQ(source, kPropertyDefault);
  EXPECT_TRUE(LookupMatrix(sheet.sheet, FastPropertyName(int32_t(0x80000000u | 12)), &source).IsIdentity());
  EXPECT_EQ(source, kPropertyDefault);
}

// An index of -1 means the literal counts; otherwise the property wins, so the 9 in the second
// value is not used. A vector resolves its components one by one, with zero for those left alone,
// unless it has a name of its own, which replaces them all.
TEST_F(PropertySheetTest, FloatAndVectorValuesResolveLiteralsAndProperties)
{
  SheetRef sheet;
  sheet->SetFloat(Name("_Shininess"), 0.5f);
  sheet->SetVector(Name("_Color"), Vector4f(1, 2, 3, 4));
  FloatValue literal{2.5f, -1};
  FloatValue property{9.0f, Name("_Shininess").index};
  EXPECT_EQ(literal.Resolve(sheet.sheet), 2.5f);
  EXPECT_EQ(property.Resolve(sheet.sheet), 0.5f);

  VectorValue perComponent;
  perComponent.components[0] = literal;
  perComponent.components[1] = property;
  EXPECT_EQ(perComponent.Resolve(sheet.sheet), Vector4f(2.5f, 0.5f, 0, 0));
  VectorValue whole;
  whole.components[0] = literal;
  whole.name = Name("_Color").index;
  EXPECT_EQ(whole.Resolve(sheet.sheet), Vector4f(1, 2, 3, 4));
}

// A texel size is (1 / width, 1 / height, width, height), so 64 by 32 gives (1/64, 1/32, 64, 32).
// Because this companion's name is a built-in vector, the value is written to the device and the
// sheet keeps no entry of its own. The _ST name is not built in and stays in the sheet.
TEST_F(PropertySheetTest, TexelSizeOfABuiltinCompanionGoesToTheDevice)
{
  SheetRef sheet;
  TestTexture texture(11, kTexDim2D, 64, 32);
  sheet->SetTexture(Name("_LightTextureB0"), &texture);
  EXPECT_EQ(*Builtins().GetVectorParam(kShaderVecLightTextureB0TexelSize), Vector4f(1.0f / 64, 1.0f / 32, 64, 32));
  FastPropertyName texelSizeName("_LightTextureB0_TexelSize");
  EXPECT_TRUE(texelSizeName.IsBuiltinVector());
  EXPECT_EQ(sheet->FindVector(texelSizeName), nullptr);
  EXPECT_EQ(*sheet->FindVector(Name("_LightTextureB0_ST")), Vector4f(1, 1, 0, 0));

  // The device is made again under the living sheet: the companion follows
  // it (and nothing writes into the destroyed one's values).
  DestroyGfxDevice();
  ASSERT_TRUE(InitializeGfxDevice());
  TestTexture wide(12, kTexDim2D, 128, 16);
  sheet->SetTexture(Name("_LightTextureB0"), &wide);
  EXPECT_EQ(*Builtins().GetVectorParam(kShaderVecLightTextureB0TexelSize), Vector4f(1.0f / 128, 1.0f / 16, 128, 16));
  sheet->SetTexture(Name("_LightTextureB0"), nullptr);
  EXPECT_EQ(*Builtins().GetVectorParam(kShaderVecLightTextureB0TexelSize), Vector4f(1, 1, 1, 1));
}

TEST_F(PropertySheetTest, CubemapOnA2DPropertyLogsBothMessagesAndStaysBound)
{
  SheetRef sheet;
  sheet->AddTexEnvProperty(Name("_MainTex"), TexEnv(kTexDim2D, kTexGenNone, -1, -1));
  TestTexture cubemap(12, kTexDimCUBE, 16, 16);
  // Capturing starts after the property is added, so the two messages both come from SetTexture.
  LogCapture log;
  TexEnv* env = sheet->SetTexture(Name("_MainTex"), &cubemap);
  std::vector<std::string> messages = log.Take();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], "Error assigning cubemap texture to 2D texture property: Dimensions must match");
  EXPECT_EQ(messages[1], "Error assigning cubemap texture to 2D texture property '_MainTex': Dimensions must match");
  // The mismatch is reported but does not stop the binding: the environment takes the cubemap's id
  // and dimension and joins its user list.
  EXPECT_EQ(env->GetTextureID(), TextureID(12));
  EXPECT_EQ(env->GetTexDim(), kTexDimCUBE);
  EXPECT_EQ(cubemap.GetTexEnvUsers().size(), 1u);
}

TEST_F(PropertySheetTest, SettingNoTextureLeavesDefaultCompanions)
{
  SheetRef sheet;
  // A property with no record gets one.
  sheet->SetTexture(Name("_Fresh"), nullptr);
  ASSERT_NE(sheet->FindTexEnv(Name("_Fresh")), nullptr);
  EXPECT_EQ(*sheet->FindVector(Name("_Fresh_ST")), Vector4f(1, 1, 0, 0));
  EXPECT_EQ(*sheet->FindVector(Name("_Fresh_TexelSize")), Vector4f(1, 1, 1, 1));

  // A bound texture changed them; none puts the defaults back and leaves its list.
  TestTexture texture(13, kTexDim2D, 8, 4);
  texture.SetUVScale(0.5f, 0.25f);
  sheet->SetTexture(Name("_Used"), &texture);
  // The texture's UV scale goes into _ST, and its 8 by 4 size gives 1/8 = 0.125 and 1/4 = 0.25.
  EXPECT_EQ(*sheet->FindVector(Name("_Used_ST")), Vector4f(0.5f, 0.25f, 0, 0));
  EXPECT_EQ(*sheet->FindVector(Name("_Used_TexelSize")), Vector4f(0.125f, 0.25f, 8, 4));
  TexEnv* env = sheet->SetTexture(Name("_Used"), nullptr);
  EXPECT_EQ(*sheet->FindVector(Name("_Used_ST")), Vector4f(1, 1, 0, 0));
  EXPECT_EQ(*sheet->FindVector(Name("_Used_TexelSize")), Vector4f(1, 1, 1, 1));
  // The record and its environment outlive the texture: the pointer stays usable and simply holds
  // no texture and no dimension.
  EXPECT_FALSE(env->GetTextureID().IsValid());
  EXPECT_EQ(env->GetTexDim(), kTexDimNone);
  EXPECT_TRUE(texture.GetTexEnvUsers().empty());
}

TEST_F(PropertySheetTest, ComponentWritesStayInRange)
{
  SheetRef sheet;
  // Writing one component of a vector that does not exist creates it with zeros in the others.
  sheet->SetVectorComponent(Name("_Missing"), 2, 5.0f);
  EXPECT_EQ(*sheet->FindVector(Name("_Missing")), Vector4f(0, 0, 5, 0));
  // A bad index must neither change an existing vector nor create a missing one.
  for (int32_t bad : {-1, 4})
  {
    sheet->SetVectorComponent(Name("_Untouched"), bad, 1.0f);
    sheet->SetVectorComponent(Name("_Missing"), bad, 1.0f);
  }
  EXPECT_EQ(sheet->FindVector(Name("_Untouched")), nullptr);
  EXPECT_EQ(*sheet->FindVector(Name("_Missing")), Vector4f(0, 0, 5, 0));

  TestTexture texture(14, kTexDim2D, 4, 4);
  texture.SetUVScale(0.5f, 1.0f);
  sheet->SetTexture(Name("_Tex"), &texture);
  sheet->SetTexEnvComponent(Name("_Tex"), 0, 4.0f);
  sheet->SetTexEnvComponent(Name("_Tex"), 3, 0.25f);
  // Only 0 to 3 may be written this way; the pivot and rotation, which GetComponent can also read,
  // must stay at 0.
  for (int32_t bad : {-1, 4, 6})
    sheet->SetTexEnvComponent(Name("_Tex"), bad, 9.0f);
  // The companion holds the set scale times the texture's UV scale, 4 * 0.5 = 2, while the
  // environment still returns the 4 that was set.
  EXPECT_EQ(*sheet->FindVector(Name("_Tex_ST")), Vector4f(2.0f, 1.0f, 0.0f, 0.25f));
  const TexEnv* env = sheet->FindTexEnv(Name("_Tex"));
  EXPECT_EQ(env->GetComponent(kTexEnvScaleX), 4.0f);
  EXPECT_EQ(env->GetComponent(kTexEnvPivotX), 0.0f);
  EXPECT_EQ(env->GetComponent(kTexEnvRotation), 0.0f);
}

// The start sheet decides what is blended, and a value missing from the end sheet counts as 0: _A
// goes from 4 to 4 * 0.75 = 3, and _B from 0 to 8 * 0.25 = 2. The last component of _V is 4 + (12
// - 4) * 0.25 = 6. Matrices are not carried into the result.
TEST_F(PropertySheetTest, LerpBlendsFloatsAndVectorsOfTheStartSheet)
{
  SheetRef start, end, result;
  start->SetFloat(Name("_A"), 4.0f);
  start->SetFloat(Name("_B"), 0.0f);
  end->SetFloat(Name("_B"), 8.0f);
  start->SetVector(Name("_V"), Vector4f(4, 4, 4, 4));
  end->SetVector(Name("_V"), Vector4f(8, 0, 4, 12));
  start->SetMatrix(Name("_M"), LookupMatrix(nullptr, FastPropertyName()));
  result->LerpProperties(*start, *end, 0.25f);
  EXPECT_EQ(*result->FindFloat(Name("_A")), 3.0f);
  EXPECT_EQ(*result->FindFloat(Name("_B")), 2.0f);
  EXPECT_EQ(*result->FindVector(Name("_V")), Vector4f(5, 3, 4, 6));
  EXPECT_EQ(result->FindMatrix(Name("_M")), nullptr);
}

TEST_F(PropertySheetTest, GetTexEnvFallsBackInOrder)
{
  SheetRef sheet;
  TestTexture flat(21, kTexDim2D, 4, 4), cube(22, kTexDimCUBE, 4, 4), fallback(23, kTexDim2D, 4, 4);
  PropertySource source = kPropertyFromSheet;

  // Nothing anywhere: the default environment of the dimension, with no texture.
  TexEnv* env = PropertySheet::GetTexEnv(sheet.sheet, Name("_Nothing"), kTexDim3D, &source);
  EXPECT_EQ(env, &GetDefaultTexEnv(kTexDim3D));
  EXPECT_EQ(env->GetTexDim(), kTexDim3D);
  EXPECT_FALSE(env->GetTextureID().IsValid());
  EXPECT_EQ(source, kPropertyDefault);

  // Own environment when its dimension fits; any dimension fits a request for any.
  sheet->SetTexture(Name("_Own"), &flat);
  EXPECT_EQ(PropertySheet::GetTexEnv(sheet.sheet, Name("_Own"), kTexDim2D, &source), sheet->FindTexEnv(Name("_Own")));
  EXPECT_EQ(source, kPropertyFromSheet);
  EXPECT_EQ(PropertySheet::GetTexEnv(sheet.sheet, Name("_Own"), kTexDimAny, &source), sheet->FindTexEnv(Name("_Own")));

  // An unusable own environment tries its default name in the global sheet, then the id there.
  sheet->AddTexEnvProperty(Name("_Empty"), TexEnv(kTexDim2D, kTexGenNone, Name("_FallbackTex").index, -1));
  Global().SetTexture(Name("_FallbackTex"), &fallback);
  EXPECT_EQ(PropertySheet::GetTexEnv(sheet.sheet, Name("_Empty"), kTexDim2D, &source), Global().FindTexEnv(Name("_FallbackTex")));
  EXPECT_EQ(source, kPropertyFromGlobal);
  // The sheet's own _Own is a 2D texture and cannot serve a cube request. It has no default name
  // to try, so the same id is looked up in the global sheet.
  Global().SetTexture(Name("_Own"), &cube);
  EXPECT_EQ(PropertySheet::GetTexEnv(sheet.sheet, Name("_Own"), kTexDimCUBE, &source), Global().FindTexEnv(Name("_Own")));
  EXPECT_EQ(source, kPropertyFromGlobal);

  // A built-in texture id reads the device's environment once it holds a texture.
  EXPECT_EQ(PropertySheet::GetTexEnv(sheet.sheet, Name("white"), kTexDim2D, &source), &GetDefaultTexEnv(kTexDim2D));
  // The last argument is the index of the built-in vector that receives the texel size, checked
  // below: 4 by 4 gives (0.25, 0.25, 4, 4).
  Builtins().GetTexEnvParam(0)->SetTexture(&flat, nullptr, 63);
  EXPECT_EQ(PropertySheet::GetTexEnv(sheet.sheet, Name("white"), kTexDim2D, &source), Builtins().GetTexEnvParam(0));
  EXPECT_EQ(source, kPropertyFromBuiltin);
  EXPECT_EQ(*Builtins().GetVectorParam(63), Vector4f(0.25f, 0.25f, 4, 4));

  int32_t dimension = 0, texGen = 0;
  GetTexEnvTypeAndTexGen(sheet.sheet, Name("_Own"), dimension, texGen);
  EXPECT_EQ(dimension, kTexDim2D);
  EXPECT_EQ(texGen, kTexGenNone);
  // With nothing found, both results are -1 instead of the values of a default environment, so a
  // caller can tell a missing texture from one without generation.
  GetTexEnvTypeAndTexGen(sheet.sheet, Name("_Nothing"), dimension, texGen);
  EXPECT_EQ(dimension, -1);
  EXPECT_EQ(texGen, -1);
}

// A copy must stand on its own: its environment names the copy as owner and its companion pointers
// lead to the copy's vectors. Pointers still aimed at the source would change the wrong sheet and
// be left hanging once the source is gone. The sheet's owner is not copied.
TEST_F(PropertySheetTest, CopyRepointsCompanionsAndJoinsTheTexturesList)
{
  TestTexture texture(31, kTexDim2D, 16, 16);
  SheetRef source;
  PropertySheetOwner owner;
  source->SetOwner(&owner);
  source->SetTexture(Name("_MainTex"), &texture);
  source->SetTextureScale(Name("_MainTex"), 2.0f, 3.0f);
  source->SetFloat(Name("_Gloss"), 0.5f);
  source->AddColorProperty(Name("_Color"));
  {
    SheetRef copy(new PropertySheet(*source));
    EXPECT_EQ(copy->GetOwner(), nullptr);
    EXPECT_EQ(*copy->FindFloat(Name("_Gloss")), 0.5f);
    EXPECT_TRUE(copy->IsColorProperty(Name("_Color")));
    TexEnvProperty* record = copy->FindTexEnvProperty(Name("_MainTex"));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->texEnv.GetOwner(), copy.sheet);
    EXPECT_EQ(record->scaleOffset.Get(), copy->FindVector(Name("_MainTex_ST")));
    EXPECT_EQ(record->texEnv.GetScaleOffsetVector().Get(), record->scaleOffset.Get());
    EXPECT_EQ(*record->scaleOffset.Get(), Vector4f(2, 3, 0, 0));
    EXPECT_EQ(texture.GetTexEnvUsers().size(), 2u);

    // The texture's changes reach both sheets' environments and companions.
    texture.SetUVScale(0.5f, 0.5f);
    // The scale set on the sheet is kept and multiplied by the texture's new one: 2 * 0.5 = 1 and
    // 3 * 0.5 = 1.5.
    EXPECT_EQ(*copy->FindVector(Name("_MainTex_ST")), Vector4f(1.0f, 1.5f, 0, 0));
    EXPECT_EQ(*source->FindVector(Name("_MainTex_ST")), Vector4f(1.0f, 1.5f, 0, 0));
    EXPECT_TRUE(owner.ArePropertiesChanged());
  }
  // The copy was released at the end of the block and must have left the texture's list, with the
  // source's environment still on it.
  EXPECT_EQ(texture.GetTexEnvUsers().size(), 1u);
}

// An empty sheet counts 72. A float adds 8, a vector 20 and a matrix 68. There are three vectors,
// _V and the two companions of _T, and the last two terms cover the texture record and the colour
// mark, for a total of 232.
TEST_F(PropertySheetTest, MemorySizeCountsEachKindOfEntry)
{
  SheetRef sheet;
  EXPECT_EQ(sheet->GetMemorySize(), 72);
  sheet->SetFloat(Name("_F"), 1.0f);
  sheet->SetVector(Name("_V"), Vector4f(1, 2, 3, 4));
  sheet->SetMatrix(Name("_M"), LookupMatrix(nullptr, FastPropertyName()));
  sheet->AddColorProperty(Name("_V"));
  // A texture brings its two companion vectors.
  sheet->SetTexture(Name("_T"), nullptr);
  EXPECT_EQ(sheet->GetMemorySize(), 72 + 8 + 3 * 20 + 68 + 16 + 8);
}

// A raw texture is given by id alone, so the caller supplies the size, texel size and UV scale
// that a texture object would otherwise provide.
TEST_F(PropertySheetTest, RawTexturesBindAsTwoDimensionalWithTheirSizes)
{
  SheetRef sheet;
  TexEnv* env = sheet->SetRawTexture(Name("_Raw"), TextureID(41), 256, 128, 1.0f / 256, 1.0f / 128, 0.5f, 0.25f);
  EXPECT_EQ(env->GetTextureID(), TextureID(41));
  EXPECT_EQ(env->GetTexDim(), kTexDim2D);
  EXPECT_EQ(*sheet->FindVector(Name("_Raw_ST")), Vector4f(0.5f, 0.25f, 0, 0));
  EXPECT_EQ(*sheet->FindVector(Name("_Raw_TexelSize")), Vector4f(1.0f / 256, 1.0f / 128, 256, 128));
  // An invalid id clears the same environment, so the pointer from the first call is still good,
  // and the scale of 1 passed here resets _ST.
  sheet->SetRawTexture(Name("_Raw"), TextureID(), 0, 0, 0, 0, 1, 1);
  EXPECT_FALSE(env->GetTextureID().IsValid());
  EXPECT_EQ(*sheet->FindVector(Name("_Raw_ST")), Vector4f(1, 1, 0, 0));
}

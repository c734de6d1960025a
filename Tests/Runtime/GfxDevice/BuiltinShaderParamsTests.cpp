/*
 * Checks the tables of built-in shader parameters in both directions, and then the values a device
 * keeps for them. Names and aliases go to an index through the Find functions, and an index goes
 * back to the table's own name through the Get functions, so the two directions are tested against
 * each other. The lookup tests run without a device; the last test makes one, works on its values
 * by reference and destroys it at the end.
 */
#include <gtest/gtest.h>

#include <string>
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"

TEST(BuiltinShaderParams, LookupsFindNamesAndAliasesExactly)
{
  typedef bool (*Find)(const char*, int32_t*);
  struct Case
  {
    Find find;
    const char* name;
    bool found;
    int32_t index;
  };
  // An alias shares the index of its table entry: both spellings of the third light's position
  // give 6, which is first position slot 4 plus light 2. Near misses such as "White" must fail,
  // and so must a null name.
  const Case cases[] = {
    {FindBuiltinVectorParam, "glstate_light2_position", true, 6},
    {FindBuiltinVectorParam, "brimo_LightPosition2", true, 6},
    {FindBuiltinVectorParam, "glstate_light1_attenuation", true, 13},
    {FindBuiltinVectorParam, "_glesFrontMaterial.shininess", true, 92},
    {FindBuiltinVectorParam, "white_texelsize", false, -1},
    {FindBuiltinMatrixParam, "glstate_matrix_mvp", true, 0},
    {FindBuiltinMatrixParam, "_glesNormalMatrix", true, 15},
    {FindBuiltinMatrixParam, "_WorldToCamera", false, -1},
    {FindBuiltinMatrixPropertyParam, "brimo_World2Shadow", true, 2},
    {FindBuiltinMatrixPropertyParam, "brimo_World2Shadow3", true, 5},
    {FindBuiltinMatrixPropertyParam, "_LightMatrix0", true, 11},
    {FindBuiltinTexEnvParam, "brimo_RandomRotation16", true, 13},
    {FindBuiltinTexEnvParam, "White", false, -1},
    {FindBuiltinTexEnvParam, nullptr, false, -1},
  };
  for (const Case& c : cases)
  {
    // Failing rows expect -1, which is also the start value, so a lookup that stores some other
    // index before returning false is caught.
    int32_t index = -1;
    EXPECT_EQ(c.find(c.name, &index), c.found) << (c.name ? c.name : "(null)");
    EXPECT_EQ(index, c.index) << (c.name ? c.name : "(null)");
  }
}

TEST(BuiltinShaderParams, NamesByIndexAreTableEntriesNeverAliases)
{
  EXPECT_STREQ(GetBuiltinVectorParamName(6), "brimo_LightPosition2");
  EXPECT_STREQ(GetBuiltinVectorParamName(95), "_glesFogParams");
  EXPECT_STREQ(GetBuiltinMatrixPropertyName(2), "_World2Shadow");
  EXPECT_STREQ(GetBuiltinMatrixParamName(1), "glstate_matrix_modelview0");
  EXPECT_STREQ(GetBuiltinTextureName(12), "_DitherMaskLOD");
  // The vector table ends at index 95, so 96 is the first index past it; -1 covers the other side
  // of a range.
  EXPECT_EQ(GetBuiltinVectorParamName(96), nullptr);
  EXPECT_EQ(GetBuiltinMatrixPropertyName(-1), nullptr);
  EXPECT_EQ(GetBuiltinTextureName(14), nullptr);
  EXPECT_EQ(GetBuiltinMatrixParamName(16), nullptr);

  // Every entry is found under its own name at its own index.
  for (int32_t i = 0; i < kShaderVecCount; ++i)
  {
    int32_t index = -1;
    // A name held by two entries would fail here, because the lookup can give only one of the two
    // indices.
    EXPECT_TRUE(FindBuiltinVectorParam(GetBuiltinVectorParamName(i), &index));
    EXPECT_EQ(index, i);
  }
  // The devices write lights 0-3 by slot: each light vector's four names sit
  // in consecutive slots from its first.
  const struct
  {
    int32_t first;
    const char* name;
  } lightVectors[] = {{kShaderVecLight0Color, "brimo_LightColor"},
                      {kShaderVecLight0Position, "brimo_LightPosition"},
                      {kShaderVecLight0Atten, "brimo_LightAtten"}};
  for (const auto& vector : lightVectors)
  {
    for (int32_t light = 0; light < 4; ++light)
      EXPECT_EQ(GetBuiltinVectorParamName(vector.first + light), std::string(vector.name) + std::to_string(light));
  }

  // Lookups must still answer after the cleanup, so it may not leave them in an unusable state.
  CleanupBuiltinParamNameLookups();
  int32_t index = -1;
  EXPECT_TRUE(FindBuiltinTexEnvParam("grey", &index));
  EXPECT_EQ(index, 4);
}

TEST(BuiltinShaderParams, DeviceValuesStartZeroWithLightsAlongX)
{
  ASSERT_TRUE(InitializeGfxDevice());
  BuiltinShaderParamValues& values = GetGfxDevice().GetBuiltinParamValues();
  EXPECT_EQ(*values.GetVectorParam(0), Vector4f(0, 0, 0, 0));
  // Slots 4 to 7 are the four light positions, which start as (1, 0, 0, 0) while the vector in
  // slot 0 starts as zero.
  for (int32_t i = 4; i < 8; ++i)
    EXPECT_EQ(*values.GetVectorParam(i), Vector4f(1, 0, 0, 0));
  EXPECT_EQ(values.GetMatrixParam(11)->m_Data[0], 0.0f);
  EXPECT_EQ(values.GetVectorParam(kShaderVecCount), nullptr);
  EXPECT_EQ(values.GetMatrixParam(kShaderMatCount), nullptr);
  EXPECT_EQ(values.GetTexEnvParam(kShaderTexEnvCount), nullptr);
  // Nothing is compared after this write; an index outside the range just has to be tolerated.
  values.SetVectorParam(-1, Vector4f(1, 1, 1, 1));
  EXPECT_EQ(values.GetTexEnvParam(3)->GetDeclaredDim(), kTexDimAny);
  DestroyGfxDevice();
}

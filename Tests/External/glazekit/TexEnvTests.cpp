/*
 * Checks how a texture environment turns scale, offset, rotation, pivot and UV scale into a matrix
 * and an identity flag, what reaches the prepared record, which texture stands in when none is
 * bound, and how environments join and leave a texture's user list. Each case runs on the device
 * the fixture starts; the fixture then drops the global sheet before the device. Default texture
 * ids are set through Texture itself, outside the fixture's cleanup, so a test that changes one
 * must put it back.
 */
#include <gtest/gtest.h>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>
#include "External/glazekit/Library/PropertySheet.h"
#include "External/glazekit/Library/TexEnv.h"
#include "External/glazekit/Library/TextureStage.h"
#include "Tests/External/glazekit/ShaderTestFixture.h"
#include "Runtime/Math/Vector2.h"

using namespace GlazeKit;

class TexEnvTest : public ShaderTest
{
};

namespace
{
// (u, v) through a column-major texture matrix.
Vector2f Apply(const float* m, float u, float v)
{
  // Entries 0 and 1 hold the u column, 4 and 5 the v column, 12 and 13 the translation; the third
  // coordinate counts as 0 and there is no divide by w.
  return Vector2f(m[0] * u + m[4] * v + m[12], m[1] * u + m[5] * v + m[13]);
}
}

TEST_F(TexEnvTest, RotationTurnsAboutThePivot)
{
  TexEnv env;
  env.SetPivot(0.5f, 0.5f);
  env.SetRotation(90.0f);
  EXPECT_FALSE(env.IsIdentityMatrix());
  // A quarter turn about (0.5, 0.5) takes (u, v) to (v, 1 - u): (0, 0) goes to (0, 1), and (0.25,
  // 0.75) to (0.75, 0.75). A turn about the origin would miss the second term's 1.
  const float points[][2] = {{0, 0}, {1, 0}, {0.25f, 0.75f}, {1, 1}};
  for (const auto& p : points)
  {
    Vector2f out = Apply(env.GetMatrix(), p[0], p[1]);
    // Compared with a tolerance because the sine and cosine of 90 degrees are not exact in float
    // arithmetic.
    EXPECT_NEAR(out.x, p[1], 1e-6f);
    EXPECT_NEAR(out.y, 1.0f - p[0], 1e-6f);
  }
}

TEST_F(TexEnvTest, PlacementWithinToleranceKeepsTheIdentity)
{
  TexEnv env;
  // The literal rounds to the next float above 1, so it really differs from 1, and the exact
  // comparison below shows that the stored value was snapped.
  env.SetScale(1.0000001f, 1.0f);
  EXPECT_TRUE(env.IsIdentityMatrix());
  EXPECT_EQ(env.GetComponent(kTexEnvScaleX), 1.0f);
  env.SetOffset(0.0000001f, 0.0f);
  EXPECT_TRUE(env.IsIdentityMatrix());
  EXPECT_EQ(env.GetComponent(kTexEnvOffsetX), 0.0f);
  env.SetRotation(0.0000001f);
  EXPECT_TRUE(env.IsIdentityMatrix());

  // A scale beyond the tolerance must first break the identity, otherwise the reset below would
  // prove nothing.
  env.SetScale(2.0f, 1.0f);
  EXPECT_FALSE(env.IsIdentityMatrix());
  EXPECT_EQ(env.GetMatrix()[0], 2.0f);
  env.ResetMatrix();
  EXPECT_TRUE(env.IsIdentityMatrix());
  EXPECT_EQ(env.GetMatrix()[0], 1.0f);
}

TEST_F(TexEnvTest, ComponentWithoutRotationWritesOnlyScaleAndOffsetEntries)
{
  TexEnv env;
  env.SetComponent(kTexEnvOffsetY, 0.5f);
  env.SetComponent(kTexEnvScaleX, 3.0f);
  // Scaling by 3 about a pivot of 0.5 would need a translation of 0.5 - 3 * 0.5 = -1, so the 0
  // expected in entry 12 tells the two cases apart.
  env.SetComponent(kTexEnvPivotX, 0.5f);
  const float* m = env.GetMatrix();
  EXPECT_EQ(m[0], 3.0f);
  EXPECT_EQ(m[5], 1.0f);
  EXPECT_EQ(m[12], 0.0f);  // the pivot is not applied without a rotation
  EXPECT_EQ(m[13], 0.5f);
  EXPECT_FALSE(env.IsIdentityMatrix());
  // Neither index names a component, so the 9 must not end up in the rotation, which is read back.
  for (int32_t bad : {-1, 7})
    env.SetComponent(bad, 9.0f);
  EXPECT_EQ(env.GetComponent(kTexEnvRotation), 0.0f);
}

TEST_F(TexEnvTest, UVScaleScalesTheFirstRowsAndClearsIdentity)
{
  TexEnv env;
  env.SetUVScale(0.5f, 1.0f);
  TexEnvData data;
  env.PrepareData(Name("_MainTex").index, nullptr, data);
  EXPECT_EQ(data.flags & kTexEnvFlagIdentityMatrix, 0u);
  EXPECT_EQ(data.matrix[0], 0.5f);
  EXPECT_EQ(data.matrix[5], 1.0f);
  EXPECT_EQ(data.nameIndex, Name("_MainTex").index);

  // The record is reused with its identity bit clear, so this also shows that PrepareData writes
  // the flags afresh.
  TexEnv plain;
  plain.PrepareData(0, nullptr, data);
  EXPECT_EQ(data.flags & kTexEnvFlagIdentityMatrix, kTexEnvFlagIdentityMatrix);
}

TEST_F(TexEnvTest, MatrixPropertyComesFromTheSheet)
{
  SheetRef sheet;
  Matrix4x4f m = LookupMatrix(nullptr, FastPropertyName());
  // Row 0, column 3 is entry 3 * 4 + 0 = 12 of the column-major record, where the 0.25 is looked
  // for below.
  m.Get(0, 3) = 0.25f;
  sheet->SetMatrix(Name("_TexMatrix"), m);
  TexEnv env(kTexDim2D, kTexGenEyeLinear, -1, Name("_TexMatrix").index);
  // Naming a matrix property is enough to lose the identity, before any sheet has been asked for
  // its value.
  EXPECT_FALSE(env.IsIdentityMatrix());
  TexEnvData data;
  env.PrepareData(7, sheet.sheet, data);
  EXPECT_EQ(data.matrix[12], 0.25f);
  // The whole word is compared: the dimension in the low bits, the shifted texgen mode above it,
  // and no identity bit.
  EXPECT_EQ(data.flags, uint32_t(kTexDim2D) | (uint32_t(kTexGenEyeLinear) << kTexEnvFlagTexGenShift));
}

// Two stages sample the same texture, which both find in the global sheet;
// only the first names a matrix property. The second must not inherit it.
TEST_F(TexEnvTest, AStagesMatrixStaysInItsOwnRecord)
{
  TestTexture texture(21, kTexDim2D, 4, 4);
  Global().SetTexture(Name("_Shared"), &texture);
  SheetRef material;
  Matrix4x4f shifted = LookupMatrix(nullptr, FastPropertyName());
  shifted.Get(0, 3) = 0.5f;
  material->SetMatrix(Name("_StageMatrix"), shifted);
  TextureStage withMatrix;
  withMatrix.texture.textureName = Name("_Shared").index;
  withMatrix.texture.matrixName = Name("_StageMatrix").index;
  TextureStage plain;
  plain.texture.textureName = withMatrix.texture.textureName;

  TexEnvData first{}, second{};
  ASSERT_TRUE(withMatrix.texture.PrepareTexEnvData(material.sheet, first));
  ASSERT_TRUE(plain.texture.PrepareTexEnvData(material.sheet, second));
  EXPECT_EQ(TextureID(21), second.textureID);
  EXPECT_EQ(0.5f, first.matrix[12]);
  EXPECT_EQ(0u, first.flags & kTexEnvFlagIdentityMatrix);
  EXPECT_EQ(0.0f, second.matrix[12]);
  EXPECT_NE(0u, second.flags & kTexEnvFlagIdentityMatrix);
  // Both stages reach this one environment, so the first stage's matrix name must not be written
  // into it.
  EXPECT_EQ(-1, Global().FindTexEnv(Name("_Shared"))->GetMatrixName());
}

// The global sheet and the default environments are made once however many
// threads ask first.
TEST_F(TexEnvTest, GlobalsAreMadeOnceAcrossThreads)
{
  // Drops any global sheet made so far, so that the threads below are the ones to make it.
  CleanupGlobalProperties();
  constexpr int32_t kThreads = 8;
  std::vector<PropertySheet*> sheets(kThreads, nullptr);
  std::vector<TexEnv*> defaults(kThreads, nullptr);
  std::atomic<int32_t> ready{0};
  std::vector<std::thread> threads;
  for (int32_t t = 0; t < kThreads; ++t)
    threads.emplace_back([t, &sheets, &defaults, &ready] {
      ready.fetch_add(1);
      // Spins until all eight threads have started, so that their first requests overlap instead
      // of running one after another.
      while (ready.load() < kThreads)
      {
      }
      // Each thread writes only its own element of a vector sized beforehand, so no lock is
      // needed; the results are read after the joins.
      defaults[size_t(t)] = &GetDefaultTexEnv(kTexDim3D);
      sheets[size_t(t)] = &GetGlobalProperties();
    });
  for (std::thread& thread : threads)
    thread.join();
  for (int32_t t = 0; t < kThreads; ++t)
  {
    EXPECT_EQ(&GetGlobalProperties(), sheets[size_t(t)]);
    EXPECT_EQ(&GetDefaultTexEnv(kTexDim3D), defaults[size_t(t)]);
  }
  EXPECT_EQ(kTexDim3D, defaults[0]->GetTexDim());
}

TEST_F(TexEnvTest, NoTextureBindsTheDefaultOfTheDeclaredDimensionAs2D)
{
  Texture::SetDefaultTextureID(kTexDimAny, TextureID(99));
  TexEnv env;
  TexEnvData data;
  env.PrepareData(0, nullptr, data);
  // Put back before the checks, since the default id would otherwise carry over into later tests.
  Texture::SetDefaultTextureID(kTexDimAny, TextureID());
  EXPECT_EQ(data.textureID, TextureID(99));
  EXPECT_EQ(data.flags & kTexEnvFlagDimensionMask, uint32_t(kTexDim2D));
  EXPECT_EQ(env.GetTexDim(), kTexDim2D);
  EXPECT_EQ(env.GetUsedTextureID(), TextureID(99));
}

TEST_F(TexEnvTest, MissingTextureFallsBackToTheDefaultName)
{
  TestTexture white(51, kTexDim2D, 4, 4), global(52, kTexDim2D, 4, 4);
  // The name "white" is expected to resolve to this built-in slot, and "_GlobalTex" to the global
  // sheet; a name found in neither gives an invalid id.
  Builtins().GetTexEnvParam(0)->SetTexture(&white, nullptr, -1);
  Global().SetTexture(Name("_GlobalTex"), &global);
  TexEnv builtinDefault(kTexDim2D, kTexGenNone, Name("white").index, -1);
  builtinDefault.SetTextureInfo(TextureID(), kTexDim2D, nullptr, CompanionVector());
  EXPECT_EQ(builtinDefault.GetUsedTextureID(), TextureID(51));
  TexEnv globalDefault(kTexDim2D, kTexGenNone, Name("_GlobalTex").index, -1);
  globalDefault.SetTextureInfo(TextureID(), kTexDim2D, nullptr, CompanionVector());
  EXPECT_EQ(globalDefault.GetUsedTextureID(), TextureID(52));
  TexEnv unknownDefault(kTexDim2D, kTexGenNone, Name("_NotAGlobal").index, -1);
  unknownDefault.SetTextureInfo(TextureID(), kTexDim2D, nullptr, CompanionVector());
  EXPECT_FALSE(unknownDefault.GetUsedTextureID().IsValid());
}

TEST_F(TexEnvTest, TextureChangesReachEveryEnvironmentAndFlagTheOwner)
{
  TestTexture texture(61, kTexDim2D, 8, 8);
  SheetRef material, other;
  PropertySheetOwner owner;
  material->SetOwner(&owner);
  material->SetTexture(Name("_MainTex"), &texture);
  other->SetTexture(Name("_BumpMap"), &texture);
  TexEnv loose;
  loose.SetTextureInfo(texture.GetTextureID(), kTexDim2D, &texture, CompanionVector());
  EXPECT_EQ(texture.GetTexEnvUsers().size(), 3u);
  // Binding a texture does not flag the owner, so the flag seen after the bias change comes from
  // that change alone.
  EXPECT_FALSE(owner.ArePropertiesChanged());

  texture.SetMipMapBias(-0.5f);
  EXPECT_EQ(material->FindTexEnv(Name("_MainTex"))->GetBias(), -0.5f);
  EXPECT_EQ(other->FindTexEnv(Name("_BumpMap"))->GetBias(), -0.5f);
  EXPECT_EQ(loose.GetBias(), -0.5f);
  EXPECT_TRUE(owner.ArePropertiesChanged());

  // A new binding takes the texture's current bias and UV scale.
  TestTexture scaled(62, kTexDim2D, 8, 8);
  scaled.SetMipMapBias(1.5f);
  scaled.SetUVScale(0.5f, 0.5f);
  TexEnv* env = material->SetTexture(Name("_MainTex"), &scaled);
  EXPECT_EQ(env->GetBias(), 1.5f);
  EXPECT_EQ(env->GetUVScaleX(), 0.5f);
  // Rebinding the same name moves the material's environment to the new texture's list, leaving
  // the other sheet's and the loose one: 3 - 1 = 2.
  EXPECT_EQ(texture.GetTexEnvUsers().size(), 2u);

  // A raw id leaves the list.
  loose.SetRawTextureId(TextureID(70), 1.0f, 1.0f);
  EXPECT_FALSE(loose.IsInTextureUserList());
  EXPECT_EQ(texture.GetTexEnvUsers().size(), 1u);
}

TEST_F(TexEnvTest, DestroyingEitherSideLeavesNoDanglingLink)
{
  // Sheet first: the texture's list no longer holds its environment.
  auto texture = std::make_unique<TestTexture>(81, kTexDim2D, 4, 4);
  {
    SheetRef sheet;
    sheet->SetTexture(Name("_MainTex"), texture.get());
    // A copied sheet has an environment of its own, which must join the list separately and leave
    // it when the copy goes.
    SheetRef copy(new PropertySheet(*sheet));
    EXPECT_EQ(texture->GetTexEnvUsers().size(), 2u);
  }
  EXPECT_TRUE(texture->GetTexEnvUsers().empty());
  // Changing the bias reaches the listed environments, so a link left behind would touch freed
  // memory here.
  texture->SetMipMapBias(1.0f);

  // Texture first: the environment is unlinked and can bind again.
  SheetRef sheet;
  TexEnv* env = sheet->SetTexture(Name("_MainTex"), texture.get());
  // The sheet still owns the environment, so the pointer stays valid after the texture is gone.
  texture.reset();
  EXPECT_FALSE(env->IsInTextureUserList());
  TestTexture next(82, kTexDim2D, 4, 4);
  sheet->SetTexture(Name("_MainTex"), &next);
  EXPECT_EQ(next.GetTexEnvUsers().size(), 1u);
}

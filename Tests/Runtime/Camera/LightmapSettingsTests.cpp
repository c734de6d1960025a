// Lightmap settings: the append and its 254 limit, the device texture id
// table and the lightmap set-up that reads it, the dual-lightmap switch, the
// stored form, and an additive level load in the player appending its
// lightmaps to the live list.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/LightProbes.h"
#include "Runtime/Camera/LightmapSettings.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/LevelLoading.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Tests/Runtime/Camera/PlayerLevelTest.h"
#include "Tests/Runtime/Camera/StoredFormExpectations.h"
#include "Tests/Runtime/Misc/ShellTestSupport.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/ByteBuilder.h"
#include "Tests/Support/DataFolderWriter.h"
#include "Tests/Support/LogMessages.h"
#include "Tests/Support/SerializedFileWriter.h"

namespace
{
// The unchecked cast holds because the class ID and the type both come from T. The object is not
// freed here: textures made through the fixture go in its TearDown, and the light probes are
// deleted by their test.
template<class T>
T* NewObject()
{
  return static_cast<T*>(CreateObjectOfClass(T::kClassID, 0, kMemDefault, kCreateObjectDefault));
}

// References are made from bare instance IDs, so no object has to exist behind them; several tests
// use made-up numbers. An ID of 0 is the empty reference.
LightmapData Entry(int32_t lightmap, int32_t indirect = 0)
{
  LightmapData entry;
  entry.m_Lightmap = PPtr<Texture2D>::FromInstanceID(lightmap);
  entry.m_IndirectLightmap = PPtr<Texture2D>::FromInstanceID(indirect);
  return entry;
}

class LightmapSettingsTest : public testing::Test
{
protected:
  void SetUp() override { SetGfxDevice(&m_Device); }
  // Order matters: the settings go while the textures they name are still alive, and the device is
  // unset last so that both are destroyed while it is current.
  void TearDown() override
  {
    m_Settings.reset();
    for (Texture2D* texture : m_Textures)
      DeleteObject(texture);
    SetGfxDevice(nullptr);
  }
  // The fixture owns the texture and deletes it in TearDown. The reference stays good as more are
  // added, since the vector holds pointers and growing it does not move the objects.
  Texture2D& NewTexture()
  {
    m_Textures.push_back(NewObject<Texture2D>());
    return *m_Textures.back();
  }

  RecordingGfxDevice m_Device{RecordingDeviceProfile::kGLLike};
  std::vector<Texture2D*> m_Textures;
  // Held by pointer so that TearDown can destroy it ahead of the textures, instead of leaving it
  // to member destruction, which comes after TearDown.
  std::unique_ptr<ScopedManager<LightmapSettings>> m_Settings = std::make_unique<ScopedManager<LightmapSettings>>(kLightmapSettingsSlot);
};
}

TEST_F(LightmapSettingsTest, AppendsStopCopyingAtTheLimitAndLogIt)
{
  struct Case
  {
    int32_t existing, appended;
    const char* logged;  // null: nothing
    // How many entries keep their reference. The list grows by the full appended count whatever
    // this is.
    int32_t copied;
  };
  // With 250 present there is room for 254 - 250 = 4. Filling the list to exactly 254 is allowed
  // and logs nothing. With 260 present the room would be -6, and has to count as 0.
  const Case cases[] = {
    {250, 10, "Can't append 10 lightmaps, since that would exceed the 254 lightmaps limit. Appending only 4 lightmaps.", 4},
    {0, 254, nullptr, 254},
    {3, 2, nullptr, 2},
    {260, 3, "Can't append 3 lightmaps, since that would exceed the 254 lightmaps limit. Appending only 0 lightmaps.", 0},
  };
  for (const Case& c : cases)
  {
    LightmapSettings& settings = **m_Settings;
    // Setting the list replaces what the previous case left and does not apply the limit, which is
    // how the last case can start from 260.
    std::vector<LightmapData> existing(size_t(c.existing), Entry(1));
    settings.SetLightmaps(existing.data(), existing.size());
    std::vector<LightmapData> more;
    // Each appended entry gets its own ID, distinct from the 1 used for existing ones, so a wrong
    // offset or a wrong source index would show.
    for (int32_t i = 0; i < c.appended; ++i)
      more.push_back(Entry(1000 + i));
    // Capturing starts after the list is set, so only messages from the append are counted.
    LogCapture log;
    settings.AppendLightmaps(more.data(), more.size());
    const std::vector<std::string> messages = log.Take();
    if (c.logged == nullptr)
      EXPECT_TRUE(messages.empty()) << c.existing << " + " << c.appended;
    else
    {
      ASSERT_EQ(1u, messages.size()) << c.existing;
      EXPECT_NE(std::string::npos, messages[0].find(c.logged)) << messages[0];
    }
    // In the first case the count is 250 + 10 = 260 although only 4 were copied. Slots 250 to 253
    // hold IDs 1000 to 1003, and slots 254 to 259 are empty references.
    ASSERT_EQ(size_t(c.existing + c.appended), settings.GetLightmapCount());
    EXPECT_EQ(settings.GetLightmapCount(), settings.GetLightmapTextures().size()) << "the table is rebuilt";
    for (int32_t i = 0; i < c.appended; ++i)
      EXPECT_EQ(i < c.copied ? 1000 + i : 0, settings.GetLightmaps()[size_t(c.existing + i)].m_Lightmap.GetInstanceID())
        << c.existing << " + " << i;
  }
}

TEST_F(LightmapSettingsTest, TheTableHoldsDeviceTextureIdsAndTheSetUpBindsThem)
{
  Texture2D& far = NewTexture();
  Texture2D& near = NewTexture();
  // Without this, two invalid IDs could compare equal below and the table checks would prove
  // nothing.
  ASSERT_TRUE(far.GetTextureID().IsValid());
  // Creating and deleting a texture yields an ID that did belong to an object but no longer finds
  // one. It must also leave m_Textures, where it is the last element, or TearDown would delete it
  // a second time.
  Texture2D* notLive = &NewTexture();
  const int32_t goneID = notLive->GetInstanceID();
  DeleteObject(notLive);
  m_Textures.pop_back();

  const LightmapData entries[] = {Entry(far.GetInstanceID(), near.GetInstanceID()), Entry(near.GetInstanceID()),
                                  Entry(goneID, goneID)};
  LightmapSettings& settings = **m_Settings;
  settings.SetLightmaps(entries, 3);
  const dynamic_array<LightmapTextures>& table = settings.GetLightmapTextures();
  ASSERT_EQ(3u, table.size());
  EXPECT_EQ(far.GetTextureID(), table[0].lightmap);
  EXPECT_EQ(near.GetTextureID(), table[0].indirect);
  EXPECT_EQ(TextureID(), table[0].third) << "the third reference is never set";
  EXPECT_EQ(TextureID(), table[1].indirect) << "an empty indirect lightmap";
  EXPECT_EQ(TextureID(), table[2].lightmap) << "a reference that names nothing";

  settings.SetLightmapsMode(2);
  // The enabled keywords are global and outlive the test, so the set is saved before the set-up
  // runs and put back at the end.
  const ShaderKeywordSet saved = GetEnabledShaderKeywords();
  EXPECT_TRUE(SetupLightmaps(m_Device, &settings, 0, Vector4f(1, 1, 0, 0), false));
  int32_t index = -1;
  ASSERT_TRUE(FindBuiltinTexEnvParam("brimo_LightmapInd", &index));
  EXPECT_EQ(near.GetTextureID(), m_Device.GetBuiltinParamValues().GetTexEnvParam(index)->GetTextureID());
  // Index 2 is inside the table, but its entry has no live texture; index 3 equals the table's
  // size, so it is the first one out of range. Both must be refused, as must null settings.
  EXPECT_FALSE(SetupLightmaps(m_Device, &settings, 2, Vector4f(1, 1, 0, 0), false)) << "no texture behind the entry";
  EXPECT_FALSE(SetupLightmaps(m_Device, &settings, 3, Vector4f(1, 1, 0, 0), false)) << "past the table";
  EXPECT_FALSE(SetupLightmaps(m_Device, static_cast<const LightmapSettings*>(nullptr), 0, Vector4f(1, 1, 0, 0), false));
  SetEnabledShaderKeywords(saved);
}

TEST_F(LightmapSettingsTest, DualLightmapsInForwardNeedModeOneAndTheSwitch)
{
  const struct
  {
    int32_t mode;
    bool useDual, expected;
  } cases[] = {{1, false, false}, {1, true, true}, {2, true, false}, {0, true, false}};
  for (const auto& c : cases)
  {
    (*m_Settings)->SetLightmapsMode(c.mode);
    (*m_Settings)->SetUseDualLightmapsInForward(c.useDual);
    EXPECT_EQ(c.expected, (*m_Settings)->UseDualLightmapsInForward()) << c.mode << " " << c.useDual;
  }
}

// m_LightProbes, m_Lightmaps (two references each), the mode, the colour
// space and the switch padded to 4; references as (id, 0).
TEST_F(LightmapSettingsTest, TheStoredFormIsTheFieldTable)
{
  LightmapSettings& settings = **m_Settings;
  EXPECT_EQ(1, settings.GetLightmapsMode()) << "constructed";
  EXPECT_FALSE(settings.UseDualLightmapsInForward());
  LightProbes* probes = NewObject<LightProbes>();
  // A live object first, to show that the getter resolves the reference to it. The ID is then
  // replaced by a fixed 55, because the real one could vary and the expected bytes below must not.
  settings.SetLightProbes(PPtr<LightProbes>::FromInstanceID(probes->GetInstanceID()));
  EXPECT_EQ(probes, settings.GetLightProbes());
  settings.SetLightProbes(PPtr<LightProbes>::FromInstanceID(55));
  const LightmapData entries[] = {Entry(66, 77), Entry(88)};
  settings.SetLightmaps(entries, 2);
  settings.SetLightmapsMode(1);
  settings.SetBakedColorSpace(2);
  settings.SetUseDualLightmapsInForward(true);

  ByteBuilder expected;
  expected.I32(55).I32(0);
  // The count comes first, then two references per entry: 66 and 77, then 88 and an empty one. The
  // third reference that the texture table has room for is not stored.
  expected.I32(2).I32(66).I32(0).I32(77).I32(0).I32(88).I32(0).I32(0).I32(0);
  // The switch takes one byte, and three zeros bring the total to 8 + 36 + 12 = 56 bytes.
  expected.I32(1).I32(2).U8(1).Zeros(3);
  EXPECT_EQ(expected.Data(), WriteStream<StreamWriteTransfer>(settings));

  // The fixture's settings already occupy the lightmap settings slot, so this second object is
  // given -1 instead.
  ScopedManager<LightmapSettings> read{-1};
  // Reads the hand-built bytes, not the output of the write above, so a mistake made the same way
  // in both directions would still be caught.
  ReadStream<StreamReadTransfer>(expected.Data(), *read);
  EXPECT_EQ(77, read->GetLightmaps()[0].m_IndirectLightmap.GetInstanceID());
  EXPECT_EQ(1, read->GetLightmapsMode());
  EXPECT_EQ(2, read->GetBakedColorSpace());
  EXPECT_TRUE(read->UseDualLightmapsInForward());

  const TypeTree tree = GenerateTree(settings);
  ExpectTypeNames(tree, {{"m_LightProbes", "PPtr<LightProbes>"}, {"m_Lightmaps.Array.data", "LightmapData"},
                         {"m_Lightmaps.Array.data.m_IndirectLightmap", "PPtr<Texture2D>"}, {"m_LightmapsMode", "int"},
                         {"m_BakedColorSpace", "int"}, {"m_UseDualLightmapsInForward", "bool"}});
  // The settings refer to ID 55 by now, so nothing here still points at the probes.
  DeleteObject(probes);
}

namespace
{
class LightmapLevelTest : public PlayerLevelTest
{
protected:
  // A level's lightmap settings over textures of its own, and renderers
  // with lightmap indices.
  static void AddLitScene(DataScene& scene, int32_t lightmapCount, const std::vector<std::pair<const char*, int32_t>>& renderers)
  {
    LightmapSettings* settings = NewObject<LightmapSettings>();
    std::vector<LightmapData> entries;
    for (int32_t i = 0; i < lightmapCount; ++i)
    {
      // Every texture goes into the same scene as the settings that refer to it, so the level
      // carries its own lightmaps and the references can be resolved after loading.
      Texture2D* texture = NewObject<Texture2D>();
      texture->InitTexture(4, 4, kTexFormatRGBA32, 0, 1);
      scene.AddObject(*texture);
      entries.push_back(Entry(texture->GetInstanceID()));
    }
    settings->SetLightmaps(entries.data(), entries.size());
    scene.AddObject(*settings);
    for (const auto& [name, index] : renderers)
    {
      GameObject& gameObject = scene.AddGameObject(name, Vector3f(0, 0, 0));
      // The index is narrowed to a byte, so callers must stay within 0 to 255; 255 marks a
      // renderer without a lightmap.
      static_cast<TestMeshRenderer&>(scene.AddComponent(gameObject, TestMeshRenderer::kClassID)).m_LightmapIndex = uint8_t(index);
    }
  }
  void WriteLevels()
  {
    {
      SerializedFileWriter writer;
      GlobalManagerSet managers(writer, {});
      // Position in this list matters: the first scene is the one written to mainData, the second
      // is the one written to level0 and later loaded by its name, Lit.
      static_cast<BuildSettings*>(managers.Get(kBuildSettingsSlot))->levels = {"Assets/First.scene", "Assets/Lit.scene"};
      DataScene scene;
      AddLitScene(scene, 3, {{"Old", 2}});
      scene.AddTo(writer, kFirstScenePathID);
      std::string error;
      ASSERT_TRUE(writer.WriteToFile(std::string(m_Folder.Child("mainData")), &error)) << error;
    }
    SerializedFileWriter writer;
    DataScene scene;
    // Lit's index of 1 counts within this level's own two lightmaps, as if no other level were
    // loaded.
    AddLitScene(scene, 2, {{"Lit", 1}, {"Unlit", 255}});
    // This file has no global managers ahead of the scene, so its objects are numbered from 1 and
    // not from kFirstScenePathID.
    scene.AddTo(writer, 1);
    std::string error;
    ASSERT_TRUE(writer.WriteToFile(std::string(m_Folder.Child("level0")), &error)) << error;
  }
  // Looks through live renderers by name. The -1 for a missing one differs from every index the
  // test expects, so a renderer that failed to load cannot pass by accident.
  static int32_t LightmapIndexOf(const char* name)
  {
    dynamic_array<Object*> objects(kMemTempAlloc);
    CollectObjectsOfClass(TestMeshRenderer::kClassID, &objects, true);
    for (Object* object : objects)
      if (std::string(object->GetName()) == name)
        return static_cast<TestMeshRenderer*>(object)->m_LightmapIndex;
    return -1;
  }
};
}

TEST_F(LightmapLevelTest, AnAdditiveLoadAppendsItsLightmapsAndRenumbersItsRenderers)
{
  WriteLevels();
  StartAndLoad();
  LightmapSettings* settings = GetLightmapSettings();
  ASSERT_NE(nullptr, settings);
  ASSERT_EQ(3u, settings->GetLightmapCount());
  EXPECT_TRUE(settings->GetLightmapTextures()[2].lightmap.IsValid()) << "rebuilt after load";

  // The level is picked by name, so the index argument is -1.
  AsyncOperation* operation = LoadLevelFromScript("Lit", -1, true, true);
  ASSERT_NE(nullptr, operation);
  // Has to finish before anything is checked, since the append and the renumbering belong to the
  // load. The operation is released only afterwards.
  GetPreloadManager().WaitForAllAsyncOperationsToComplete();
  operation->Release();

  EXPECT_EQ(settings, GetLightmapSettings()) << "the live settings stay";
  // Three live lightmaps plus two loaded ones; the device table must have grown to match the list.
  ASSERT_EQ(5u, settings->GetLightmapCount());
  ASSERT_EQ(5u, settings->GetLightmapTextures().size());
  for (size_t i = 0; i < 5; ++i)
    EXPECT_TRUE(settings->GetLightmapTextures()[i].lightmap.IsValid()) << i;
  EXPECT_EQ(1u, CollectObjectsOfClass(LightmapSettings::kClassID, nullptr, false)) << "the loaded one goes";
  // The loaded level's indices move up by the three lightmaps already there: 1 + 3 = 4.
  EXPECT_EQ(4, LightmapIndexOf("Lit"));
  // The marker must be left out of the shift; adding 3 to 255 in a byte would wrap to 2, a real
  // lightmap.
  EXPECT_EQ(255, LightmapIndexOf("Unlit"));
  // Renderers of the first level keep their index, because its lightmaps stay at the front of the
  // list.
  EXPECT_EQ(2, LightmapIndexOf("Old"));
}

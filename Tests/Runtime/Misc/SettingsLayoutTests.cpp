// The stored layouts of the settings managers, pinned by bytes laid out by
// hand from their field tables: a round trip through one writer and reader
// would pass with any layout. Each fixture must read into the fields it
// names and be exactly what the writer makes of them.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/QualitySettings.h"
#include "ShellTestSupport.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/Support/ByteBuilder.h"

namespace
{
// A stored string: its length, its bytes, alignment to 4.
void String(ByteBuilder& b, const std::string& text)
{
  // The text "A.s" takes 8 bytes: four for the length 3, three characters and one of padding. The
  // next field therefore starts on a multiple of 4 again.
  b.I32(int32_t(text.size())).Bytes(text.data(), text.size()).AlignTo(4);
}

template<class T>
void ExpectWrittenAs(T& object, const ByteBuilder& fixture)
{
  // Compares the whole byte sequence, so fields that a test does not check by name are covered
  // here too.
  EXPECT_EQ(fixture.Data(), WriteStream<StreamWriteTransfer>(object));
}

TEST(SettingsLayout, BuildSettingsBytesFollowTheFieldTable)
{
  ByteBuilder b;
  b.I32(2);
  String(b, "Assets/Menu.scene");
  String(b, "A.s");
  // Ten one-byte flags follow each other and are padded to 12. Of these, just the third reserved
  // flag and isDebugBuild are set, so a shift by one position shows in the checks below.
  b.U8(0).U8(0).U8(1).U8(0).U8(0).U8(0).U8(0).U8(0);  // reservedFlag1 to 8
  b.U8(0).U8(1).AlignTo(4);                             // enableDynamicBatching, isDebugBuild
  String(b, "3.5.6f4");                                 // m_Version
  String(b, "");                                        // reservedText
  // The map is stored as its count and then key and value in turn, keys ascending: 4 with 7, then
  // 129 with 0xDEADBEEF. That hash has its top bit set, so it does not fit a signed 32-bit int.
  b.I32(2).I32(4).U32(7).I32(129).U32(0xDEADBEEFu);     // runtimeClassHashes, by class id

  ScopedManager<BuildSettings> read(kBuildSettingsSlot);
  // ReadStream's result is held against the fixture's size, so a read that leaves bytes over or
  // runs past the end fails.
  EXPECT_EQ(b.Size(), ReadStream<StreamReadTransfer>(b.Data(), *read));
  EXPECT_EQ((BuildSettings::LevelList{"Assets/Menu.scene", "A.s"}), read->levels);
  EXPECT_TRUE(read->reservedFlags[2]);
  EXPECT_FALSE(read->enableDynamicBatching);
  EXPECT_TRUE(read->isDebugBuild);
  EXPECT_EQ("3.5.6f4", read->m_Version);
  EXPECT_EQ(0xDEADBEEFu, read->GetClassHash(129));
  EXPECT_EQ(7u, read->GetClassHash(4));
  ExpectWrittenAs(*read, b);

  // The hash is stored as the type the engine's data names.
  TypeTree tree;
  GenerateTypeTree(*read, tree, kNoTransferInstructionFlags);
  // The path goes from the field over its Array node to the data node, which describes one element
  // of the map; its children first and second are the key and the hash.
  const TypeTree* pair = FindTypeTreeNodeByPath(tree, "runtimeClassHashes.Array.data");
  ASSERT_NE(nullptr, pair);
  EXPECT_EQ("pair", pair->typeName);
  const TypeTree* first = FindTypeTreeNodeByPath(*pair, "first");
  const TypeTree* second = FindTypeTreeNodeByPath(*pair, "second");
  ASSERT_TRUE(first != nullptr && second != nullptr);
  EXPECT_EQ("int", first->typeName);
  EXPECT_EQ("UInt32", second->typeName);
  EXPECT_EQ(4, second->byteSize);
}

TEST(SettingsLayout, PlayerSettingsBytesFollowTheFieldTable)
{
  ByteBuilder b;
  b.U8(1).AlignTo(4);                                  // AndroidProfiler
  b.I32(3).I32(2).I32(1).I32(0).I32(60);               // orientation, device, platform, resolution, accelerometer
  String(b, "Maker");
  String(b, "Game");
  String(b, "r");                                      // reservedString
  b.I32(1280).I32(720).I32(960).I32(600);              // screen sizes, then the web ones
  b.I32(2).I32(1);                                     // m_RenderingPath, m_ActiveColorSpace
  b.U8(0).AlignTo(4);                                  // m_MTRendering
  b.I32(-1).I32(-1).I32(2);                            // activity indicators, displayResolutionDialog
  // Flags are packed without gaps and padded once at the end of a run: 7 become 8 here, 11 become
  // 12 on the next line, and 5 become 8 for the aspect ratios.
  b.U8(1).U8(1).U8(0).U8(1).U8(1).U8(0).U8(1).AlignTo(4);  // autorotation, buffers
  b.U8(1).U8(1).U8(0).U8(0).U8(0).U8(0).U8(1).U8(0).U8(0).U8(0).U8(0).AlignTo(4);
  b.I32(-1).I32(0);                                    // wiiHio2Usage, wiiLoadingScreenRectPlacement
  b.F32(1.0f).F32(0.5f).F32(0.25f).F32(1.0f);          // wiiLoadingScreenBackground
  b.I32(1000);
  String(b, "");                                       // wiiLoadingScreenFileName
  b.F32(1).F32(2).F32(3).F32(4);                       // wiiLoadingScreenRect
  b.U8(1).U8(0).U8(1).U8(1).U8(0).AlignTo(4);          // aspect ratios
  b.I32(2);                                            // debugUnloadMode

  ScopedManager<PlayerSettings> read(kPlayerSettingsSlot);
  EXPECT_EQ(b.Size(), ReadStream<StreamReadTransfer>(b.Data(), *read));
  EXPECT_TRUE(read->AndroidProfiler);
  EXPECT_EQ(3, read->defaultScreenOrientation);
  EXPECT_EQ("Maker", read->companyName);
  EXPECT_EQ("Game", read->productName);
  EXPECT_EQ(1280, read->defaultScreenWidth);
  EXPECT_EQ(720, read->defaultScreenHeight);
  EXPECT_EQ(2, read->m_RenderingPath);
  EXPECT_EQ(1, read->m_ActiveColorSpace);
  EXPECT_FALSE(read->m_MTRendering);
  EXPECT_EQ(2, read->displayResolutionDialog);
  EXPECT_FALSE(read->allowedAutorotateToLandscapeRight);
  EXPECT_TRUE(read->use24BitDepthBuffer);
  EXPECT_TRUE(read->defaultIsFullScreen);
  EXPECT_TRUE(read->runInBackground);
  EXPECT_FALSE(read->usePlayerLog);
  EXPECT_TRUE(read->xboxSkinOnGPU);
  // Blue is the third of the four stored floats and the one that holds 0.25, so a changed
  // component order shows.
  EXPECT_EQ(0.25f, read->wiiLoadingScreenBackground.b);
  EXPECT_EQ(Rectf(1, 2, 3, 4), read->wiiLoadingScreenRect);
  EXPECT_FALSE(read->m_SupportedAspectRatios.m_5_4);
  EXPECT_FALSE(read->m_SupportedAspectRatios.m_Others);
  EXPECT_EQ(2, read->debugUnloadMode);
  ExpectWrittenAs(*read, b);
}

// One level as stored (version 2).
void Level(ByteBuilder& b, const std::string& name, int32_t pixelLights, float distance, int32_t antiAliasing, bool softVegetation,
           int32_t vSyncCount, float lodBias, int32_t maximumLOD)
{
  // With a three- or four-letter name a level takes 64 bytes: 8 for the name, 20 and 20 for the
  // two rows of numbers, 4 for the padded flags and 12 for the rest.
  String(b, name);
  // The constants are the same for both levels; what has to differ between them comes in as a
  // parameter.
  b.I32(pixelLights).I32(2).I32(1).I32(0).I32(4);      // shadows, resolution, projection, cascades
  b.F32(distance).I32(2).I32(1).I32(2).I32(antiAliasing);  // blend weights, texture quality, anisotropic
  b.U8(1).U8(softVegetation ? 1 : 0).AlignTo(4);       // softParticles, softVegetation
  b.I32(vSyncCount).F32(lodBias).I32(maximumLOD);
}

TEST(SettingsLayout, QualitySettingsBytesFollowTheFieldTable)
{
  ByteBuilder b;
  b.I32(1);                                            // m_CurrentQuality
  b.I32(2);                                            // two levels
  // The floats 12.5, 80, 0.5 and 1.5 are exact in binary, so the exact comparisons below hold
  // without a tolerance.
  Level(b, "Low", 0, 12.5f, 0, false, 0, 0.5f, 1);
  Level(b, "High", 3, 80.0f, 4, true, 2, 1.5f, 0);
  b.I32(3);                                            // m_StrippedMaximumLODLevel

  ScopedManager<QualitySettings> read(kQualitySettingsSlot);
  EXPECT_EQ(b.Size(), ReadStream<StreamReadTransfer>(b.Data(), *read));
  EXPECT_EQ(1, read->GetCurrentIndex());
  ASSERT_EQ(2u, read->GetLevels().size());
  const QualitySetting& low = read->GetLevels()[0];
  const QualitySetting& high = read->GetLevels()[1];
  EXPECT_EQ("Low", low.name);
  EXPECT_EQ(12.5f, low.shadowDistance);
  EXPECT_EQ(0, low.shadowProjection);
  EXPECT_EQ(4, low.shadowCascades);
  EXPECT_EQ(1, low.textureQuality);
  EXPECT_EQ(0.5f, low.lodBias);
  EXPECT_EQ(1, low.maximumLODLevel);
  EXPECT_EQ("High", high.name);
  EXPECT_EQ(3, high.pixelLightCount);
  EXPECT_EQ(4, high.antiAliasing);
  EXPECT_TRUE(high.softParticles);
  EXPECT_TRUE(high.softVegetation);
  EXPECT_EQ(2, high.vSyncCount);
  // Stored after the list, this value would be read from the wrong place if a level had the wrong
  // length.
  EXPECT_EQ(3, read->GetStrippedMaximumLODLevel());
  ExpectWrittenAs(*read, b);
}

// --- Old quality data -------------------------------------------------------

// A level as version 1 stored it: a sync switch in place of the count.
struct LevelVersion1
{
  // Stores itself under the type name QualitySetting, not under the name of this struct.
  static const char* GetTypeString() { return "QualitySetting"; }
  LabeledString name;
  int32_t pixelLightCount = 0;
  int32_t shadows = 0;
  int32_t shadowResolution = 0;
  // Good and Fantastic are stored with this 1, yet a version 2 read is expected to give 0: the old
  // version overrides the stored value, while version 3 keeps it.
  int32_t shadowProjection = 1;
  int32_t shadowCascades = 1;
  float shadowDistance = 0.0f;
  int32_t blendWeights = 1;
  int32_t textureQuality = 0;
  int32_t anisotropicTextures = 0;
  int32_t antiAliasing = 0;
  bool softParticles = false;
  bool softVegetation = false;
  bool syncToVBL = false;
  float lodBias = 1.0f;
  int32_t maximumLODLevel = 0;

  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    // The names and their order form the stored layout. Renaming, moving or dropping a field here
    // would change the old data that the tests imitate, not just this struct.
    transfer.DeclareVersion(1);
    transfer.Transfer(name, "name", 0x800);
    transfer.Align();
    transfer.Transfer(pixelLightCount, "pixelLightCount", 0x800);
    transfer.Transfer(shadows, "shadows", 0x800);
    transfer.Transfer(shadowResolution, "shadowResolution", 0x800);
    transfer.Transfer(shadowProjection, "shadowProjection", 0x800);
    transfer.Transfer(shadowCascades, "shadowCascades", 0x800);
    transfer.Transfer(shadowDistance, "shadowDistance", 0x800);
    transfer.Transfer(blendWeights, "blendWeights", 0x800);
    transfer.Transfer(textureQuality, "textureQuality", 0x800);
    transfer.Transfer(anisotropicTextures, "anisotropicTextures", 0x800);
    transfer.Transfer(antiAliasing, "antiAliasing", 0x800);
    transfer.Transfer(softParticles, "softParticles", 0x800);
    transfer.Transfer(softVegetation, "softVegetation", 0x801);
    transfer.Transfer(syncToVBL, "syncToVBL", 0x801);
    // Three flags, one more than in the current level, are padded from 3 to 4 bytes before
    // lodBias.
    transfer.Align();
    transfer.Transfer(lodBias, "lodBias", 0x800);
    transfer.Transfer(maximumLODLevel, "maximumLODLevel", 0x800);
    transfer.Align();
  }
};

LevelVersion1 MakeOldLevel(const char* name, int32_t pixelLights, bool syncToVBL)
{
  LevelVersion1 level;
  level.name = name;
  level.pixelLightCount = pixelLights;
  // One shadow distance serves for the old levels built here; a level that shows another value did
  // not get it from stored data.
  level.shadowDistance = 33.0f;
  level.syncToVBL = syncToVBL;
  return level;
}

// The quality per platform that versions 4 and older stored first.
template<class TransferFunction>
void TransferPlatformDefaults(TransferFunction& transfer, int32_t& standalone, int32_t& editor)
{
  // These two are fixed since no test varies them. With 2 and 1 they differ from the standalone
  // values 4 and 5, so the current level read back shows which field it came from.
  int32_t web = 2;
  int32_t mobile = 1;
  transfer.Transfer(standalone, "m_DefaultStandaloneQuality", 0x800);
  transfer.Transfer(web, "m_DefaultWebPlayerQuality", 0x800);
  transfer.Transfer(mobile, "m_DefaultMobileQuality", 0x800);
  transfer.Transfer(editor, "m_EditorQuality", 0x800);
}

// The manager as version 3 or less stored it: the defaults per platform and
// each level in a field of its own name; here only "Good" and "Fantastic".
struct QualitySettingsByName
{
  static const char* GetClassStringStatic() { return "QualitySettings"; }
  // A field rather than a constant, so one struct can pass for version 3 or 2.
  int32_t version = 3;
  int32_t standalone = 4;
  int32_t editor = 1;
  // The stored name must not survive: the level is found by its field name "Good" and ends up with
  // that name.
  LevelVersion1 good = MakeOldLevel("ignored", 7, true);
  LevelVersion1 fantastic = MakeOldLevel("", 6, false);

  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.DeclareVersion(version);
    TransferPlatformDefaults(transfer, standalone, editor);
    transfer.Transfer(good, "Good");
    transfer.Transfer(fantastic, "Fantastic");
  }
};

// Version 4: the list as now, after the defaults per platform.
struct QualitySettingsVersion4
{
  static const char* GetClassStringStatic() { return "QualitySettings"; }
  int32_t standalone = 5;
  std::vector<LevelVersion1> levels;

  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    // The manager declares its own version while the levels inside still declare 1; the two are
    // separate.
    transfer.DeclareVersion(4);
    int32_t editor = 0;
    TransferPlatformDefaults(transfer, standalone, editor);
    transfer.Transfer(levels, "m_QualitySettings", 0x800);
  }
};

TEST(SettingsLayout, QualityLevelsStoredByNameBecomeTheSixLevels)
{
  for (int32_t version : {3, 2})
  {
    QualitySettingsByName stored;
    stored.version = version;
    ScopedManager<QualitySettings> read(kQualitySettingsSlot);
    // Unlike ReadStream above, this reads data whose layout is that of another type, so the
    // conversion of old versions runs.
    SafeReadAs(stored, *read);
    // Ends the test here if the count is wrong, since the indexes up to 5 below would leave the
    // list.
    ASSERT_EQ(6u, read->GetLevels().size()) << version;
    const char* const names[] = {"Fastest", "Fast", "Simple", "Good", "Beautiful", "Fantastic"};
    for (size_t i = 0; i < 6; ++i)
      EXPECT_EQ(names[i], read->GetLevels()[i].name) << version;
    // The stored standalone default is the current level.
    EXPECT_EQ(4, read->GetCurrentIndex()) << version;
    const QualitySetting& good = read->GetLevels()[kQualityGood];
    EXPECT_EQ(7, good.pixelLightCount) << version;
    EXPECT_EQ(33.0f, good.shadowDistance) << version;
    EXPECT_EQ(1, good.vSyncCount) << "a set sync switch is one blank";
    EXPECT_EQ(0, read->GetLevels()[kQualityFantastic].vSyncCount);
    EXPECT_EQ(6, read->GetLevels()[kQualityFantastic].pixelLightCount);
    // Levels that were not stored keep their defaults.
    const QualitySetting& fast = read->GetLevels()[kQualityFast];
    const QualitySetting& defaults = QualitySettings::GetDefaultLevel(kQualityFast);
    EXPECT_EQ(defaults.shadowDistance, fast.shadowDistance) << version;
    EXPECT_EQ(defaults.lodBias, fast.lodBias) << version;
    // Version 2 and older knew only one shadow projection.
    for (const QualitySetting& level : read->GetLevels())
      EXPECT_EQ(version <= 2 ? 0 : 1, level.shadowProjection) << version << " " << level.name;
  }
}

TEST(SettingsLayout, VersionFourListsAreRenamedOnlyWhenTheyHoldSixLevels)
{
  // Six is the number of built-in names, so such a list takes them by position; five entries keep
  // their own names, Level0 to Level4.
  for (size_t count : {size_t(6), size_t(5)})
  {
    QualitySettingsVersion4 stored;
    // The index serves as name suffix and light count, and the first entry alone has the sync
    // switch set, so the checks can tell which stored entry a level came from.
    for (size_t i = 0; i < count; ++i)
      stored.levels.push_back(MakeOldLevel(("Level" + std::to_string(i)).c_str(), int32_t(i), i == 0));
    ScopedManager<QualitySettings> read(kQualitySettingsSlot);
    SafeReadAs(stored, *read);
    ASSERT_EQ(count, read->GetLevels().size());
    EXPECT_EQ(count == 6 ? "Fastest" : "Level0", read->GetLevels()[0].name);
    EXPECT_EQ(count == 6 ? "Beautiful" : "Level4", read->GetLevels()[4].name);
    EXPECT_EQ(1, read->GetLevels()[0].vSyncCount);
    EXPECT_EQ(0, read->GetLevels()[1].vSyncCount);
    EXPECT_EQ(3, read->GetLevels()[3].pixelLightCount);
    // For the list of five the last index is 4, yet 5 must come through unchanged.
    EXPECT_EQ(5, read->GetCurrentIndex()) << "the standalone default, before any check";
  }
}
}

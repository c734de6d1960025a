/*
 * Sends settings managers through the stream transfers and back, in native and in swapped byte
 * order, and checks that the generated type trees hold the expected field names. The round trip
 * fills one set of managers, writes each to bytes and reads those into fresh managers, so a value
 * can arrive only through the stream.
 */
#include <gtest/gtest.h>

#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/QualitySettings.h"
#include "ShellTestSupport.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"

namespace
{
TEST(SettingsTransfer, PlayerAndQualitySettingsRoundTripInBothByteOrders)
{
  ScopedManager<PlayerSettings> written(kPlayerSettingsSlot);
  written->companyName = "Maker";
  written->productName = "Game";
  written->defaultScreenWidth = 1280;
  written->m_SupportedAspectRatios.m_5_4 = false;
  written->wiiLoadingScreenRect = Rectf(1, 2, 3, 4);
  written->debugUnloadMode = 2;
  ScopedManager<QualitySettings> quality(kQualitySettingsSlot);
  quality->SetCurrentIndex(4, false);
  // The distance belongs to the current level, so level 4 has to be chosen first. The reader finds
  // 12.5 only if both the index and the level list survive.
  quality->SetShadowDistance(12.5f);

  for (bool swapped : {false, true})
  {
    ScopedManager<PlayerSettings> read(kPlayerSettingsSlot);
    std::vector<uint8_t> bytes = swapped ? WriteStream<SwappedStreamWriteTransfer>(*written) : WriteStream<StreamWriteTransfer>(*written);
    size_t end = swapped ? ReadStream<SwappedStreamReadTransfer>(bytes, *read) : ReadStream<StreamReadTransfer>(bytes, *read);
    // The read must end exactly at the last byte; any difference means that writing and reading
    // disagree about the layout.
    EXPECT_EQ(bytes.size(), end);
    EXPECT_EQ("Maker", read->companyName);
    EXPECT_EQ("Game", read->productName);
    EXPECT_EQ(1280, read->defaultScreenWidth);
    EXPECT_FALSE(read->m_SupportedAspectRatios.m_5_4);
    // This flag was not touched before writing, so it shows that clearing m_5_4 did not disturb
    // its neighbour.
    EXPECT_TRUE(read->m_SupportedAspectRatios.m_Others);
    EXPECT_EQ(Rectf(1, 2, 3, 4), read->wiiLoadingScreenRect);
    EXPECT_EQ(2, read->debugUnloadMode);

    ScopedManager<QualitySettings> readQuality(kQualitySettingsSlot);
    bytes = swapped ? WriteStream<SwappedStreamWriteTransfer>(*quality) : WriteStream<StreamWriteTransfer>(*quality);
    if (swapped)
      ReadStream<SwappedStreamReadTransfer>(bytes, *readQuality);
    else
      ReadStream<StreamReadTransfer>(bytes, *readQuality);
    EXPECT_EQ(4, readQuality->GetCurrentIndex());
    EXPECT_EQ(12.5f, readQuality->GetShadowDistance());
    EXPECT_EQ("Beautiful", readQuality->GetCurrent().name);
  }
}

TEST(SettingsTransfer, StoredLayoutsNameTheirFields)
{
  ScopedManager<BuildSettings> build(kBuildSettingsSlot);
  TypeTree tree;
  GenerateTypeTree(*build, tree, kNoTransferInstructionFlags);
  // Each path is a top-level field name, printed on failure to tell which one is missing.
  for (const char* path : {"levels", "reservedFlag8", "enableDynamicBatching", "isDebugBuild", "m_Version", "runtimeClassHashes"})
    EXPECT_NE(nullptr, FindTypeTreeNodeByPath(tree, path)) << path;

  ScopedManager<QualitySettings> quality(kQualitySettingsSlot);
  TypeTree qualityTree;
  GenerateTypeTree(*quality, qualityTree, kNoTransferInstructionFlags);
  for (const char* path : {"m_CurrentQuality", "m_QualitySettings", "m_StrippedMaximumLODLevel"})
    EXPECT_NE(nullptr, FindTypeTreeNodeByPath(qualityTree, path)) << path;

  ScopedManager<PlayerSettings> player(kPlayerSettingsSlot);
  TypeTree playerTree;
  GenerateTypeTree(*player, playerTree, kNoTransferInstructionFlags);
  // "Override IPod Music" contains spaces, so the stored name cannot be a C++ member name.
  // Renaming a member must leave such stored names alone.
  for (const char* path : {"Override IPod Music", "m_SupportedAspectRatios", "debugUnloadMode", "wiiLoadingScreenBackground"})
    EXPECT_NE(nullptr, FindTypeTreeNodeByPath(playerTree, path)) << path;
}
}

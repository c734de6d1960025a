#pragma once
// BuildSettings: which levels the game has and how it was built. The level
// list names the editor's scene paths in level order; level 0 is the file
// "mainData" and level N the file "level<N-1>". Also the dynamic batching
// and development-build switches, the engine version the content was made
// with, and per class the hash of its serialized layout, against which
// downloaded content is checked.

#include <cstdint>
#include <map>
#include <vector>
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Serialize/ObjectTransfer.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Utilities/LabeledString.h"

// A class's layout hash, stored as "UInt32".
typedef StoredUInt32 ClassLayoutHash;

class BuildSettings : public GlobalGameManager
{
  BRIMO_OBJECT_CLASS(BuildSettings, GlobalGameManager, 141)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  BuildSettings(MemLabelId label, ObjectCreationMode mode);

  // Derives the level file names and the build version number.
  void PostLoad(PostLoadMode mode) override;

  // "" for an index out of range.
  LabeledString GetLevelFileName(int32_t index) const;
  // The scene's file name without folder and extension; "" out of range.
  LabeledString GetLevelName(int32_t index) const;
  // The first level whose scene name matches, ignoring ASCII case; -1 when none.
  int32_t GetLevelIndexByName(std::string_view name) const;
  int32_t GetLevelCount() const { return static_cast<int32_t>(levels.size()); }
  // 0 for a class without a stored hash.
  uint32_t GetClassHash(int32_t classID) const;
  uint32_t GetBuildVersionNumber() const { return m_BuildVersionNumber; }

  typedef std::vector<LabeledString> LevelList;
  typedef std::map<int32_t, ClassLayoutHash> ClassHashes;

  LevelList levels;
  ClassHashes runtimeClassHashes;
  bool reservedFlags[8] = {};
  bool enableDynamicBatching = true;
  bool isDebugBuild = true;
  LabeledString reservedText;
  LabeledString m_Version = "1.6.0";

private:
  LevelList m_LevelFileNames;
  uint32_t m_BuildVersionNumber;
};

// The manager in slot 11; null before it is loaded.
BuildSettings* GetBuildSettingsPtr();
BuildSettings& GetBuildSettings();

template<class TransferFunction>
void BuildSettings::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.DeclareVersion(2);
  transfer.Transfer(levels, "levels");
  static const char* const kReservedFlagNames[8] = {"reservedFlag1", "reservedFlag2", "reservedFlag3", "reservedFlag4",
                                                    "reservedFlag5", "reservedFlag6", "reservedFlag7", "reservedFlag8"};
  for (int32_t i = 0; i < 8; ++i)
    transfer.Transfer(reservedFlags[i], kReservedFlagNames[i]);
  transfer.Transfer(enableDynamicBatching, "enableDynamicBatching");
  transfer.Transfer(isDebugBuild, "isDebugBuild");
  transfer.Align();
  transfer.Transfer(m_Version, "m_Version");
  transfer.Align();
  transfer.Transfer(reservedText, "reservedText");
  transfer.Align();
  transfer.Transfer(runtimeClassHashes, "runtimeClassHashes");
}

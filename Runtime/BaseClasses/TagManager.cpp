/*
 * Holds the process-wide tag and layer names and moves them between the tables and the serialized
 * manager. Lookups and registrations reach the tables through GetTables, which fills in the
 * built-in names on first use. A read first gathers the stored names in locals, then resets the
 * tables to the built-ins and registers the user tags and layers on top. A write collects the user
 * tags by id range and stores them by position.
 */
#include "Runtime/BaseClasses/TagManager.h"
#include <cstdio>
#include <map>
#include <vector>
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
typedef std::map<LabeledString, uint32_t, std::less<LabeledString>, STLAllocator<std::pair<const LabeledString, uint32_t>>> TagNameMap;
typedef std::map<uint32_t, LabeledString, std::less<uint32_t>, STLAllocator<std::pair<const uint32_t, LabeledString>>> TagIdMap;
typedef std::map<LabeledString, int32_t, std::less<LabeledString>, STLAllocator<std::pair<const LabeledString, int32_t>>> LayerNameMap;
typedef std::vector<LabeledString, STLAllocator<LabeledString>> TagList;

// The two tag maps are filled independently. If one name is registered for 20000 and again for
// 20001, both ids map to the name, while the name maps to 20000.
struct TagTables
{
  TagNameMap tagToID;
  TagIdMap idToTag;
  LayerNameMap layerToIndex;
  LabeledString layerNames[kNumberOfLayers];
};

// Meta flags the stored type trees carry for the tag list and the built-in
// layer names; nothing here acts on them.
constexpr TransferMetaFlags kTagListMetaFlags = 2048;
constexpr TransferMetaFlags kBuiltinLayerMetaFlags = 16;

TagTables& GetTables()
{
  // Filled with the built-in names on first use, so they exist from start-up.
  static TagTables tables;
  static bool initialized = false;
  if (!initialized)
  {
    // Set before the call because RegisterDefaultTagsAndLayerMasks comes back through GetTables
    // and would otherwise recurse without end.
    initialized = true;
    RegisterDefaultTagsAndLayerMasks();
  }
  return tables;
}

const LabeledString& EmptyName()
{
  static const LabeledString empty;
  return empty;
}

void LogTagMessage(const LabeledString& message)
{
  // The tables can be filled before a manager sits in the slot; the message then carries instance
  // id 0.
  Object* manager = GetManagerPtrFromSlot(kTagManagerSlot);
  LogMessage(message.c_str(), 0, __FILE__, __LINE__, kLogModeLog, manager != nullptr ? manager->GetInstanceID() : 0);
}

LabeledString MakeName(std::string_view text)
{
  return MakeLabeledString(text, kMemSTL);
}

// "Builtin Layer %d" for 0..7, "User Layer %d" for 8..31.
const char* LayerFieldName(int32_t layer)
{
  // Static, since callers keep the returned pointers. The longest name, "Builtin Layer 7", takes
  // 16 bytes with its terminator.
  static char names[kNumberOfLayers][20];
  static bool made = false;
  if (!made)
  {
    for (int32_t i = 0; i < kNumberOfLayers; ++i)
      std::snprintf(names[i], sizeof(names[i]), i < kFirstUserLayer ? "Builtin Layer %d" : "User Layer %d", int(i));
    made = true;
  }
  return names[layer];
}

// The stored tag list: user tags in id order, ending with one empty name.
TagList CollectUserTags()
{
  TagList tags;
  const TagIdMap& ids = GetTables().idToTag;
  // Starts at 20000, so the built-in ids are skipped. The ids themselves are not stored: reading
  // gives entry j the id 20000 + j.
  for (auto i = ids.lower_bound(kFirstUserTag); i != ids.end() && i->first <= kLastUserTag; ++i)
    tags.push_back(i->second);
  // A list that already ends in an empty name gets no second one, so repeated reads and writes do
  // not make it grow.
  if (tags.empty() || !tags.back().empty())
    tags.push_back(LabeledString());
  return tags;
}
}

void RegisterTag(std::string_view name, uint32_t tagID)
{
  TagTables& tables = GetTables();
  // An empty name may repeat without a message, because a stored list can hold several empty
  // entries.
  if (!tables.tagToID.emplace(MakeName(name), tagID).second && !name.empty())
    LogTagMessage("Default GameObject Tag: " + MakeName(name) + " already registered");
  if (!tables.idToTag.emplace(tagID, MakeName(name)).second)
    LogTagMessage("Default GameObject Tag for name: " + MakeName(name) + " already registered");
}

void RegisterLayer(uint32_t layer, std::string_view name)
{
  if (layer >= uint32_t(kNumberOfLayers))
    return;
  TagTables& tables = GetTables();
  if (!tables.layerToIndex.emplace(MakeName(name), int32_t(layer)).second && !name.empty())
    LogTagMessage("Default GameObject BitMask: " + MakeName(name) + " already registered");
  if (tables.layerNames[layer].empty())
    tables.layerNames[layer] = MakeName(name);
  else
    LogTagMessage("Default GameObject BitMask for name: " + MakeName(name) + " already registered");
}

void RegisterDefaultTagsAndLayerMasks()
{
  // Everything is emptied first, since registration keeps the first name it meets and would not
  // replace an old one.
  TagTables& tables = GetTables();
  tables.tagToID.clear();
  tables.idToTag.clear();
  tables.layerToIndex.clear();
  for (LabeledString& name : tables.layerNames)
    name.clear();

  RegisterTag("Untagged", kUntaggedTag);
  RegisterTag("Respawn", kRespawnTag);
  RegisterTag("Finish", kFinishTag);
  RegisterTag("EditorOnly", kEditorOnlyTag);
  RegisterTag("MainCamera", kMainCameraTag);
  RegisterTag("GameController", kGameControllerTag);
  RegisterTag("Player", kPlayerTag);

  RegisterLayer(0, "Default");
  RegisterLayer(1, "TransparentFX");
  RegisterLayer(2, "Ignore Raycast");
  RegisterLayer(4, "Water");
}

// The reference points into the map and stays good until the tables are next reset.
const LabeledString& TagIdToName(uint32_t tagID)
{
  const TagIdMap& ids = GetTables().idToTag;
  auto found = ids.find(tagID);
  return found != ids.end() ? found->second : EmptyName();
}

int32_t TagNameToId(std::string_view name)
{
  const TagNameMap& names = GetTables().tagToID;
  auto found = names.find(MakeName(name));
  return found != names.end() ? int32_t(found->second) : -1;
}

int32_t LayerNameToIndex(std::string_view name)
{
  const LayerNameMap& names = GetTables().layerToIndex;
  auto found = names.find(MakeName(name));
  return found != names.end() ? found->second : -1;
}

const LabeledString& LayerToName(uint32_t layer)
{
  // A negative index converted to unsigned is huge, so this one test refuses it too.
  if (layer >= uint32_t(kNumberOfLayers))
  {
    ErrorString("Layer index out of bounds");
    return EmptyName();
  }
  return GetTables().layerNames[layer];
}

template<class TransferFunction>
void TagManager::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  if constexpr (TransferFunction::IsRemapReferences())
  {
    // Names only: nothing to remap.
  }
  else if constexpr (TransferFunction::IsReading())
  {
    // A stored object without the field keeps the current tags (safe read).
    TagList tags;
    if constexpr (TransferFunction::IsSafeRead())
      tags = CollectUserTags();
    transfer.Transfer(tags, "tags", kTagListMetaFlags);
    // Seeded with the current names and kept apart from the tables, which the reset below empties.
    // Resetting before this loop would lose those names.
    LabeledString layers[kNumberOfLayers];
    for (int32_t i = 0; i < kNumberOfLayers; ++i)
    {
      layers[i] = LayerToName(uint32_t(i));
      transfer.Transfer(layers[i], LayerFieldName(i), i < kFirstUserLayer ? kBuiltinLayerMetaFlags : 0);
      transfer.Align();
    }
    RegisterDefaultTagsAndLayerMasks();
    // Ids past the user range would be dropped by the next write, and past
    // 16 bits a game object would hold some other tag's id.
    const size_t userTagCount = kLastUserTag - kFirstUserTag + 1;
    // The range holds 30000 - 20000 + 1 = 10001 ids, so entry 10000 is the last one registered.
    if (tags.size() > userTagCount)
      ErrorString(FormatString("The stored tag list holds %zu tags; only the first %zu are used.", tags.size(), userTagCount).c_str());
    for (size_t j = 0; j < tags.size() && j < userTagCount; ++j)
      RegisterTag(tags[j], kFirstUserTag + uint32_t(j));
    // The names of the built-in layers are stored but never taken from data.
    for (int32_t i = kFirstUserLayer; i < kNumberOfLayers; ++i)
      RegisterLayer(uint32_t(i), layers[i]);
  }
  else
  {
    // The fields and alignments must follow the same order as in the reading branch.
    TagList tags = CollectUserTags();
    transfer.Transfer(tags, "tags", kTagListMetaFlags);
    for (int32_t i = 0; i < kNumberOfLayers; ++i)
    {
      LabeledString name = LayerToName(uint32_t(i));
      transfer.Transfer(name, LayerFieldName(i), i < kFirstUserLayer ? kBuiltinLayerMetaFlags : 0);
      transfer.Align();
    }
  }
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(TagManager)

#pragma once
// Tags and layers. A game object carries a tag (an id with a name, used to
// find objects such as the main camera) and a layer (0 to 31, used as bit
// masks by cameras, lights and physics). Their names are process-wide tables
// owned by the TagManager, the global manager of slot 2, whose serialized
// state holds the game's own tags (ids 20000 upwards, in stored order) and
// the names of the user layers 8 to 31.
//
// The built-in tags and layers exist from start-up whatever the data says:
// the tables hold them from their first use, and every read of the manager
// starts again from them. Main thread only.

#include <cstdint>
#include <string_view>
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Serialize/ObjectTransfer.h"
#include "Runtime/Utilities/LabeledString.h"

inline constexpr uint32_t kUntaggedTag = 0;
inline constexpr uint32_t kRespawnTag = 1;
inline constexpr uint32_t kFinishTag = 2;
inline constexpr uint32_t kEditorOnlyTag = 3;
inline constexpr uint32_t kMainCameraTag = 5;
inline constexpr uint32_t kPlayerTag = 6;
inline constexpr uint32_t kGameControllerTag = 7;
inline constexpr uint32_t kFirstUserTag = 20000;
inline constexpr uint32_t kLastUserTag = 30000;

inline constexpr int32_t kDefaultLayer = 0;
inline constexpr int32_t kIgnoreRaycastLayer = 2;
inline constexpr int32_t kNumberOfLayers = 32;
inline constexpr int32_t kFirstUserLayer = 8;

class TagManager : public GlobalGameManager
{
  BRIMO_OBJECT_CLASS(TagManager, GlobalGameManager, 78)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  TagManager(MemLabelId label, ObjectCreationMode mode) : GlobalGameManager(label, mode) {}
};

// Enters name -> id and id -> name; the first registration of either stays,
// a repeated one is logged.
void RegisterTag(std::string_view name, uint32_t tagID);
// Names a layer that has no name yet; the first name stays.
void RegisterLayer(uint32_t layer, std::string_view name);
// Empties the tables and registers the built-in tags and layers.
void RegisterDefaultTagsAndLayerMasks();

// The name of a tag, empty when the id has none.
const LabeledString& TagIdToName(uint32_t tagID);
// -1 when the name is not registered.
int32_t TagNameToId(std::string_view name);
// -1 when no layer has the name.
int32_t LayerNameToIndex(std::string_view name);
// The layer's name (possibly empty); an index of 32 or more is logged as an
// error and named "".
const LabeledString& LayerToName(uint32_t layer);

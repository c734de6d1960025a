/*
 * Lets scripts read and change terrain assets and drive the native renderers that draw them. Asset
 * calls resolve the wrapper to its TerrainData and work on one of its parts: the heightmap or the
 * detail, splat or tree database. Block calls test the block against the map first, then move
 * values through a flat pointer into the managed array. Prototype lists cross field by field as
 * separate managed objects. A renderer is a native object owned by its wrapper, from the
 * constructor to Dispose or Cleanup. Nothing here passes an asset change on to a renderer; scripts
 * use the reload calls for that.
 */
#include "Runtime/Export/TerrainBindings.h"

#include <algorithm>
#include <initializer_list>
#include <vector>
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Scripting/ScriptingBindings.h"
#include "Runtime/Terrain/DetailRenderer.h"
#include "Runtime/Terrain/TerrainCollider.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Terrain/TerrainRenderer.h"
#include "Runtime/Terrain/Tree.h"
#include "Runtime/Terrain/TreeRenderer.h"
#include "Runtime/Terrain/Wind.h"

namespace
{
// One text for each kind of map. It is raised both for a block that leaves the map and for an
// array of the wrong element type, rank or lengths.
constexpr const char kTerrainHeightsOutOfBoundsText[] = "Trying to access out-of-bounds terrain height information.";
constexpr const char kTerrainAlphamapOutOfBoundsText[] = "Trying to access out-of-bounds terrain alphamap information.";
constexpr const char kTerrainDetailOutOfBoundsText[] = "Trying to access out-of-bounds terrain detail information.";

// The result is dereferenced without a test, so the asset calls rely on the conversion raising,
// not returning null, when self has no live asset behind it.
TerrainData& TerrainAsset(MonoObject* self)
{
  return *ScriptingObjectToObject<TerrainData>(self);
}

// Gives null when there is no script manager; TerrainPrototypeClass passes that null on to its
// callers.
const CommonScriptingClasses* TerrainCommonClasses()
{
  const MonoManager* manager = GetMonoManager();
  return manager != nullptr ? &manager->GetCommonClasses() : nullptr;
}

// The runtime's own element classes: the heights need no script manager.
MonoClass* TerrainFloatClass() { return mono_get_single_class(); }
MonoClass* TerrainInt32Class() { return mono_get_int32_class(); }

// Whether the block (x, y, width, height) lies within a map of mapWidth x
// mapHeight; sums in 64 bits so that no script value wraps around.
bool TerrainBlockInMap(int32_t x, int32_t y, int32_t width, int32_t height, int32_t mapWidth, int32_t mapHeight)
{
  // The far edge is exclusive, so a block may end exactly on it: on a map 33 wide, x = 30 with
  // width 3 gives 33 and passes, while width 4 gives 34 and fails. A block of zero width or height
  // passes too, even at x = 33, so callers must cope with empty blocks.
  return x >= 0 && y >= 0 && width >= 0 && height >= 0 && int64_t(x) + width <= mapWidth && int64_t(y) + height <= mapHeight;
}

// The block's array as scripts hand it in: exactly the element class at the
// rank with the lengths [height, width(, layers)]; else the map's text is
// raised. The elements, or null for an empty block.
template<class T>
T* TerrainBlockElements(MonoArray* array, MonoClass* elementClass, std::initializer_list<uintptr_t> lengths, const char* outOfBoundsText)
{
  // A null array is refused here with the argument error; the map's own text is kept for arrays
  // that exist but have the wrong shape.
  ScriptingRequireArgument(array);
  // One slot for each dimension, three at the most. The size test below comes first in the
  // condition so that a longer list never reaches the code that fills these slots.
  uintptr_t found[3] = {};
  // Lengths are compared in order, not by their product: a block 4 wide and 2 high must come as
  // [2, 4], and a [4, 2] array is refused although it also holds eight values.
  if (lengths.size() > 3 || !GetScriptArrayShape(array, elementClass, uint32_t(lengths.size()), found) ||
      !std::equal(lengths.begin(), lengths.end(), found))
    RaiseEngineException("%s", outOfBoundsText);
  // T sets the element size while elementClass is what was checked, so the two must describe the
  // same type: float with the single class, int32_t with the int32 class.
  return static_cast<T*>(GetScriptArrayElementAddress(array, sizeof(T), 0));
}

// An engine-object reference of a prototype field: its instance id when it
// names a live object of the class, else 0.
int32_t TerrainFieldObjectID(MonoObject* record, MonoClassField* field, int32_t classID)
{
  // Stays null when the managed class lacks the field, which then reads as no reference and gives
  // id 0.
  MonoObject* reference = nullptr;
  if (field != nullptr)
    mono_field_get_value(record, field, &reference);
  Object* object = reference != nullptr ? ResolveWrapperObject(reference, classID) : nullptr;
  return object != nullptr ? object->GetInstanceID() : 0;
}

// The reverse of TerrainFieldObjectID: the stored id is dereferenced to an engine object, and the
// field receives that object's managed wrapper.
void TerrainSetFieldObject(MonoObject* record, MonoClassField* field, int32_t instanceID)
{
  PPtr<Object> reference;
  reference.SetInstanceID(instanceID);
  MonoObject* wrapper = ObjectToScriptObject(reference.Dereference());
  // For a reference field Mono takes the object pointer itself as the value, not its address.
  // TerrainWriteField passes an address because its fields hold plain values.
  if (field != nullptr)
    mono_field_set_value(record, field, wrapper);
}

// Copies a plain value out of a managed field. Mono copies as many bytes as the managed field type
// has, so T must match that type in size and layout. If the field is missing, value keeps what the
// caller's new record started with.
template<class T>
void TerrainReadField(MonoObject* record, MonoClassField* field, T& value)
{
  if (field != nullptr)
    mono_field_get_value(record, field, &value);
}

// The counterpart of TerrainReadField, with the same demand on T. The value is taken by copy so
// that Mono can be given an address to read from; a missing field is skipped.
template<class T>
void TerrainWriteField(MonoObject* record, MonoClassField* field, T value)
{
  if (field != nullptr)
    mono_field_set_value(record, field, &value);
}

// A prototype array from a script as engine records, every element read by
// convert(element, record); a null array or element raises "(null)" before
// anything is handed on.
template<class Record, class Convert>
std::vector<Record> TerrainPrototypesFromScript(MonoArray* array, Convert convert)
{
  ScriptingRequireArgument(array);
  const uintptr_t count = GetScriptArrayLengthOrZero(array);
  // The records start out default-constructed, so whatever convert does not fill keeps its default
  // value.
  std::vector<Record> records(count);
  for (uintptr_t i = 0; i < count; ++i)
  {
    // Elements are handled in order, so with several null entries the first one raises and the
    // records built so far are dropped.
    MonoObject* element = GetScriptArrayElement(array, i);
    ScriptingRequireArgument(element);
    convert(element, records[i]);
  }
  return records;
}

// Engine records as a managed array of new objects of the class, each
// filled by convert(record, element).
template<class Record, class Convert>
MonoArray* TerrainPrototypesToScript(MonoClass* klass, const std::vector<Record>& records, Convert convert)
{
  // If no array could be made, the loop below does not run and the caller gets null.
  MonoArray* array = CreateScriptArray(klass, records.size());
  for (size_t i = 0; array != nullptr && i < records.size(); ++i)
  {
    // mono_object_new allocates without running a constructor, so a field that convert does not
    // write stays zero or null instead of taking the managed class's default.
    MonoObject* element = mono_object_new(mono_domain_get(), klass);
    // Running out of objects part way gives up the whole array, so scripts do not receive one with
    // unexpected null entries.
    if (element == nullptr)
      return nullptr;
    convert(records[i], element);
    SetScriptArrayElement(array, i, element);
  }
  return array;
}

// Looks a field up by name and gives null if the class or the field is absent, which the field
// helpers above accept by doing nothing. The converters call this for each field of each element,
// so the cost grows with the length of the list.
MonoClassField* TerrainField(MonoClass* klass, const char* name)
{
  return klass != nullptr ? mono_class_get_field_from_name(klass, name) : nullptr;
}

// The pointer to member picks one of the shared classes, for example
// &CommonScriptingClasses::treePrototype, so the test for a missing script manager stands in one
// place.
MonoClass* TerrainPrototypeClass(MonoClass* CommonScriptingClasses::* member)
{
  const CommonScriptingClasses* classes = TerrainCommonClasses();
  return classes != nullptr ? classes->*member : nullptr;
}

// A camera that is null or does not resolve comes back as null. The render calls below take that
// as a reason to draw nothing, not as an error.
Camera* TerrainCameraArgument(MonoObject* camera)
{
  return camera != nullptr ? static_cast<Camera*>(ResolveWrapperObject(camera, Camera::kClassID)) : nullptr;
}

// Turns a constructor's asset argument into a reference by instance id. The wrapper is resolved to
// the object first, so an argument without a live asset fails here, before a renderer has been
// allocated.
PPtr<TerrainData> TerrainDataArgument(MonoObject* terrainData)
{
  PPtr<TerrainData> reference;
  reference.SetInstanceID(ScriptingObjectToObject<TerrainData>(terrainData)->GetInstanceID());
  return reference;
}

// These three unwrap the pointer that the matching constructor stored with SetWrapperNativePtr, so
// self must have been constructed and not yet disposed of or cleaned up.
TerrainRenderer& TerrainRendererSelf(MonoObject* self) { return *ScriptingNativeRecord<TerrainRenderer>(self, ""); }
DetailRenderer& DetailRendererSelf(MonoObject* self) { return *ScriptingNativeRecord<DetailRenderer>(self, ""); }
TreeRenderer& TreeRendererSelf(MonoObject* self) { return *ScriptingNativeRecord<TreeRenderer>(self, ""); }
// A wind zone is an engine object, so it is resolved the way an asset is and not through the
// native pointer the renderers use.
WindZone& WindZoneSelf(MonoObject* self) { return *ScriptingObjectToObject<WindZone>(self); }
}

// --- TerrainData: users and heightmap ---------------------------------------------------------

void TerrainData_ctor(MonoObject* self)
{
  // Tested before anything is produced, since without a wrapper there would be nothing to connect
  // the new asset to.
  if (self == nullptr)
    RaiseNullReferenceException();
  TerrainData* data = static_cast<TerrainData*>(ProduceObject<TerrainData>(kMemTerrain, kCreateObjectDefault));
  if (data == nullptr)
    throw std::bad_alloc();
  AssignInstanceId(data);
  data->Reset();
  // The smallest grid the heightmap allows (33 x 33).
  data->GetHeightmap().SetResolution(0);
  // The wrapper is connected once the asset has its id, its reset values and its smallest grid.
  // PostLoad comes last and so works on an asset that is already set up and connected.
  ConnectScriptObject(self, data);
  data->PostLoad(kPostLoadCreated);
}

uint8_t TerrainData_HasUser(MonoObject* self, MonoObject* user)
{
  // The argument goes through its instance id to a GameObject, so a user is a game object and not
  // one of its components. AddUser and RemoveUser resolve theirs in the same way, which lets all
  // three agree on who a user is.
  return ScriptingBool(TerrainAsset(self).HasUser(dynamic_instanceID_cast<GameObject*>(ScriptingObjectArgumentID(user))));
}

void TerrainData_AddUser(MonoObject* self, MonoObject* user)
{
  TerrainAsset(self).AddUser(dynamic_instanceID_cast<GameObject*>(ScriptingObjectArgumentID(user)));
}

void TerrainData_RemoveUser(MonoObject* self, MonoObject* user)
{
  TerrainAsset(self).RemoveUser(dynamic_instanceID_cast<GameObject*>(ScriptingObjectArgumentID(user)));
}

int32_t TerrainData_get_heightmapWidth(MonoObject* self) { return TerrainAsset(self).GetHeightmap().GetWidth(); }
int32_t TerrainData_get_heightmapHeight(MonoObject* self) { return TerrainAsset(self).GetHeightmap().GetHeight(); }
// The heightmap decides the size it really takes: the constructor above asks for 0 and gets 33 x
// 33. Code that needs the true size should read the width and height back after setting this.
void TerrainData_set_heightmapResolution(MonoObject* self, int32_t value) { TerrainAsset(self).GetHeightmap().SetResolution(value); }
Vector3f TerrainData_get_heightmapScale(MonoObject* self) { return TerrainAsset(self).GetHeightmap().GetScale(); }
// The struct travels through a pointer supplied by the caller, in both the getter and the setter,
// where GetScale above returns its vector by value.
void TerrainData_INTERNAL_get_size(MonoObject* self, Vector3f* value) { *value = TerrainAsset(self).GetHeightmap().GetSize(); }
void TerrainData_INTERNAL_set_size(MonoObject* self, const Vector3f* value) { TerrainAsset(self).GetHeightmap().SetSize(*value); }
float TerrainData_GetHeight(MonoObject* self, int32_t x, int32_t y) { return TerrainAsset(self).GetHeightmap().GetHeight(x, y); }

float TerrainData_GetInterpolatedHeight(MonoObject* self, float x, float y)
{
  return TerrainAsset(self).GetHeightmap().GetInterpolatedHeight(x, y);
}

Vector3f TerrainData_GetInterpolatedNormal(MonoObject* self, float x, float y)
{
  return TerrainAsset(self).GetHeightmap().GetInterpolatedNormal(x, y);
}

float TerrainData_GetSteepness(MonoObject* self, float x, float y) { return TerrainAsset(self).GetHeightmap().GetSteepness(x, y); }

int32_t TerrainData_GetAdjustedSize(MonoObject* self, int32_t size)
{
  // The size rule is static and needs no asset; self is resolved just to have it checked as in the
  // other calls.
  TerrainAsset(self);
  return Heightmap::GetAdjustedSize(size);
}

MonoArray* TerrainData_GetHeights(MonoObject* self, int32_t xBase, int32_t yBase, int32_t width, int32_t height)
{
  // A null or destroyed asset fails as a block outside the map does.
  TerrainData* data = xBase >= 0 && yBase >= 0 ? static_cast<TerrainData*>(ResolveWrapperObject(self, TerrainData::kClassID)) : nullptr;
  // With no asset there is no heightmap either, so a negative base, a dead asset and a block
  // outside the map all end in the one raise below.
  const Heightmap* heightmap = data != nullptr ? &data->GetHeightmap() : nullptr;
  // The null test has to stay first, because the arguments of the block test read the heightmap's
  // size.
  if (heightmap == nullptr || !TerrainBlockInMap(xBase, yBase, width, height, heightmap->GetWidth(), heightmap->GetHeight()))
    RaiseEngineException("%s", kTerrainHeightsOutOfBoundsText);
  // Rows come first: scripts index the result as [y, x], and managed arrays are stored row by row.
  // For a block 4 wide and 2 high the array is [2, 4], and the sample at x = 1, y = 1 of the block
  // has flat index 1 * 4 + 1 = 5.
  MonoArray* array = CreateScriptArray2D(uintptr_t(height), uintptr_t(width), TerrainFloatClass());
  float* out = static_cast<float*>(GetScriptArrayElementAddress(array, sizeof(float), 0));
  // An empty block has no first element to point at; the script still gets its array, just without
  // elements.
  if (out != nullptr)
    heightmap->GetHeights(xBase, yBase, width, height, out);
  return array;
}

namespace
{
// Shared by the immediate and the delayed height setters, which differ in deferLod alone.
// Everything is checked before the first height is written, so a refused call leaves the heightmap
// unchanged.
void TerrainSetHeights(MonoObject* self, int32_t xBase, int32_t yBase, int32_t width, int32_t height, MonoArray* heights, bool deferLod)
{
  // Unlike GetHeights, the setter resolves self first, so a dead asset fails as a bad self and not
  // as a block outside the map.
  TerrainData& data = TerrainAsset(self);
  Heightmap& heightmap = data.GetHeightmap();
  if (!TerrainBlockInMap(xBase, yBase, width, height, heightmap.GetWidth(), heightmap.GetHeight()))
    RaiseEngineException("%s", kTerrainHeightsOutOfBoundsText);
  // The casts to unsigned are sound because the block test has already refused negative sizes; a
  // height of -1 would otherwise turn into a huge length.
  const float* values = TerrainBlockElements<float>(heights, TerrainFloatClass(), {uintptr_t(height), uintptr_t(width)},
                                                     kTerrainHeightsOutOfBoundsText);
  // An empty block ends here, before the tree positions are recalculated, since no height has
  // changed.
  if (values == nullptr)
    return;
  heightmap.SetHeights(xBase, yBase, width, height, values, deferLod);
  // Trees stand on the ground, so their positions follow the new heights. With deferral this is
  // skipped, and TerrainData_ComputeDelayedLod does not call it either: after a series of delayed
  // writes the script has to ask for it through TerrainData_RecalculateTreePositions.
  if (!deferLod)
    data.GetTreeDatabase().RecalculateTreePositions();
}
}

void TerrainData_Internal_SetHeights(MonoObject* self, int32_t xBase, int32_t yBase, int32_t width, int32_t height, MonoArray* heights)
{
  TerrainSetHeights(self, xBase, yBase, width, height, heights, false);
}

void TerrainData_Internal_SetHeightsDelayLOD(MonoObject* self, int32_t xBase, int32_t yBase, int32_t width, int32_t height,
                                             MonoArray* heights)
{
  // Puts off the level-of-detail work so that many small writes, such as brush strokes, need it
  // done just once, by TerrainData_ComputeDelayedLod.
  TerrainSetHeights(self, xBase, yBase, width, height, heights, true);
}

MonoArray* TerrainData_ComputeDelayedLod(MonoObject* self)
{
  // The second half of the delayed path: the heightmap does the work that earlier delayed writes
  // put off and lists patches here, which go back to the script as a plain int array.
  std::vector<int32_t> patches;
  TerrainAsset(self).GetHeightmap().ComputeDelayedLod(patches);
  return ValuesToScriptArray(TerrainInt32Class(), patches.data(), patches.size());
}

// --- TerrainData: details ---------------------------------------------------------------------

float TerrainData_get_wavingGrassStrength(MonoObject* self) { return TerrainAsset(self).GetDetailDatabase().GetWavingGrassStrength(); }
void TerrainData_set_wavingGrassStrength(MonoObject* self, float value) { TerrainAsset(self).GetDetailDatabase().SetWavingGrassStrength(value); }
float TerrainData_get_wavingGrassAmount(MonoObject* self) { return TerrainAsset(self).GetDetailDatabase().GetWavingGrassAmount(); }
void TerrainData_set_wavingGrassAmount(MonoObject* self, float value) { TerrainAsset(self).GetDetailDatabase().SetWavingGrassAmount(value); }
float TerrainData_get_wavingGrassSpeed(MonoObject* self) { return TerrainAsset(self).GetDetailDatabase().GetWavingGrassSpeed(); }
void TerrainData_set_wavingGrassSpeed(MonoObject* self, float value) { TerrainAsset(self).GetDetailDatabase().SetWavingGrassSpeed(value); }

void TerrainData_INTERNAL_get_wavingGrassTint(MonoObject* self, ColorRGBAf* value)
{
  *value = TerrainAsset(self).GetDetailDatabase().GetWavingGrassTint();
}

void TerrainData_INTERNAL_set_wavingGrassTint(MonoObject* self, const ColorRGBAf* value)
{
  TerrainAsset(self).GetDetailDatabase().SetWavingGrassTint(*value);
}

int32_t TerrainData_get_detailResolution(MonoObject* self) { return TerrainAsset(self).GetDetailDatabase().GetResolution(); }
int32_t TerrainData_get_detailResolutionPerPatch(MonoObject* self) { return TerrainAsset(self).GetDetailDatabase().GetPatchSamples(); }

void TerrainData_SetDetailResolution(MonoObject* self, int32_t detailResolution, int32_t resolutionPerPatch)
{
  TerrainAsset(self).GetDetailDatabase().SetDetailResolution(detailResolution, resolutionPerPatch);
}

void TerrainData_ResetDirtyDetails(MonoObject* self) { TerrainAsset(self).GetDetailDatabase().ResetDirtyDetails(); }

void TerrainData_RefreshPrototypes(MonoObject* self)
{
  // Details and trees keep separate prototype lists, so one script call has to refresh both
  // databases.
  TerrainData& data = TerrainAsset(self);
  data.GetDetailDatabase().RefreshPrototypes();
  data.GetTreeDatabase().RefreshPrototypes();
}

MonoArray* TerrainData_get_detailPrototypes(MonoObject* self)
{
  // The database's own list is read by reference, but the script receives new objects. Changing
  // one of them does nothing to the terrain until the array is assigned back through the setter.
  const std::vector<DetailPrototype>& records = TerrainAsset(self).GetDetailDatabase().GetDetailPrototypes();
  MonoClass* klass = TerrainPrototypeClass(&CommonScriptingClasses::detailPrototype);
  return TerrainPrototypesToScript(klass, records, [klass](const DetailPrototype& record, MonoObject* element) {
    // The strings must match the managed class's field names exactly. A name that is not found is
    // skipped without an error, so after a rename on the managed side the value would silently
    // stop crossing, here and in the setter.
    TerrainSetFieldObject(element, TerrainField(klass, "m_Prototype"), record.prototype.GetInstanceID());
    TerrainSetFieldObject(element, TerrainField(klass, "m_PrototypeTexture"), record.prototypeTexture.GetInstanceID());
    TerrainWriteField(element, TerrainField(klass, "m_HealthyColor"), record.healthyColor);
    TerrainWriteField(element, TerrainField(klass, "m_DryColor"), record.dryColor);
    TerrainWriteField(element, TerrainField(klass, "m_MinWidth"), record.minWidth);
    TerrainWriteField(element, TerrainField(klass, "m_MaxWidth"), record.maxWidth);
    TerrainWriteField(element, TerrainField(klass, "m_MinHeight"), record.minHeight);
    TerrainWriteField(element, TerrainField(klass, "m_MaxHeight"), record.maxHeight);
    TerrainWriteField(element, TerrainField(klass, "m_NoiseSpread"), record.noiseSpread);
    TerrainWriteField(element, TerrainField(klass, "m_BendFactor"), record.bendFactor);
    TerrainWriteField(element, TerrainField(klass, "m_RenderMode"), record.renderMode);
    TerrainWriteField(element, TerrainField(klass, "m_UsePrototypeMesh"), record.usePrototypeMesh);
  });
}

void TerrainData_set_detailPrototypes(MonoObject* self, MonoArray* value)
{
  MonoClass* klass = TerrainPrototypeClass(&CommonScriptingClasses::detailPrototype);
  // Field by field: the managed order is not the record's, and the
  // lightmap factor stays a new record's.
  const std::vector<DetailPrototype> records =
    TerrainPrototypesFromScript<DetailPrototype>(value, [klass](MonoObject* element, DetailPrototype& record) {
      // The class id limits what may be referenced: the prototype must be a game object and the
      // texture a Texture2D. Anything else is stored as id 0, meaning no object, and does not
      // raise.
      record.prototype.SetInstanceID(TerrainFieldObjectID(element, TerrainField(klass, "m_Prototype"), GameObject::kClassID));
      record.prototypeTexture.SetInstanceID(
        TerrainFieldObjectID(element, TerrainField(klass, "m_PrototypeTexture"), Texture2D::kClassID));
      TerrainReadField(element, TerrainField(klass, "m_HealthyColor"), record.healthyColor);
      TerrainReadField(element, TerrainField(klass, "m_DryColor"), record.dryColor);
      TerrainReadField(element, TerrainField(klass, "m_MinWidth"), record.minWidth);
      TerrainReadField(element, TerrainField(klass, "m_MaxWidth"), record.maxWidth);
      TerrainReadField(element, TerrainField(klass, "m_MinHeight"), record.minHeight);
      TerrainReadField(element, TerrainField(klass, "m_MaxHeight"), record.maxHeight);
      TerrainReadField(element, TerrainField(klass, "m_NoiseSpread"), record.noiseSpread);
      TerrainReadField(element, TerrainField(klass, "m_BendFactor"), record.bendFactor);
      TerrainReadField(element, TerrainField(klass, "m_RenderMode"), record.renderMode);
      TerrainReadField(element, TerrainField(klass, "m_UsePrototypeMesh"), record.usePrototypeMesh);
    });
  // The list is replaced as a whole, after the entire array has been read. Self is resolved just
  // now, so a bad array is reported ahead of a bad asset.
  TerrainAsset(self).GetDetailDatabase().SetDetailPrototypes(records);
}

void TerrainData_RemoveDetailPrototype(MonoObject* self, int32_t index) { TerrainAsset(self).GetDetailDatabase().RemoveDetailPrototype(index); }

namespace
{
// The detail map is square, so its one resolution bounds both axes. The three detail calls that
// take a block go through this test.
void TerrainRequireDetailBlock(const DetailDatabase& details, int32_t x, int32_t y, int32_t width, int32_t height)
{
  const int32_t resolution = details.GetResolution();
  if (!TerrainBlockInMap(x, y, width, height, resolution, resolution))
    RaiseEngineException("%s", kTerrainDetailOutOfBoundsText);
}
}

MonoArray* TerrainData_GetSupportedLayers(MonoObject* self, int32_t xBase, int32_t yBase, int32_t totalWidth, int32_t totalHeight)
{
  const DetailDatabase& details = TerrainAsset(self).GetDetailDatabase();
  TerrainRequireDetailBlock(details, xBase, yBase, totalWidth, totalHeight);
  // The first of two passes: a null buffer asks just for the number of layers. The clamp to 0
  // matters because a negative count would become an enormous size in the cast to size_t below.
  const int32_t count = std::max(details.GetSupportedLayers(xBase, yBase, totalWidth, totalHeight, nullptr), 0);
  std::vector<int32_t> layers(size_t(count), 0);
  // Skipped for a count of 0 because an empty vector's data() may be null, and a null buffer means
  // a counting pass. With a count of 3, the second pass fills three ids and the script gets an
  // array of length 3.
  if (count != 0)
    details.GetSupportedLayers(xBase, yBase, totalWidth, totalHeight, layers.data());
  return ValuesToScriptArray(TerrainInt32Class(), layers.data(), layers.size());
}

MonoArray* TerrainData_GetDetailLayer(MonoObject* self, int32_t xBase, int32_t yBase, int32_t width, int32_t height, int32_t layer)
{
  const DetailDatabase& details = TerrainAsset(self).GetDetailDatabase();
  TerrainRequireDetailBlock(details, xBase, yBase, width, height);
  // Laid out as [height, width] like the heights, but holding int32 values for the one layer asked
  // for.
  MonoArray* array = CreateScriptArray2D(uintptr_t(height), uintptr_t(width), TerrainInt32Class());
  int32_t* out = static_cast<int32_t*>(GetScriptArrayElementAddress(array, sizeof(int32_t), 0));
  if (out != nullptr)
    details.GetLayer(xBase, yBase, width, height, layer, out);
  return array;
}

void TerrainData_Internal_SetDetailLayer(MonoObject* self, int32_t xBase, int32_t yBase, int32_t totalWidth, int32_t totalHeight,
                                         int32_t detailIndex, MonoArray* data)
{
  DetailDatabase& details = TerrainAsset(self).GetDetailDatabase();
  TerrainRequireDetailBlock(details, xBase, yBase, totalWidth, totalHeight);
  // Has to be an int32 array of [totalHeight, totalWidth]; an array of another integer type is
  // refused with the detail text, not converted.
  const int32_t* values = TerrainBlockElements<int32_t>(data, TerrainInt32Class(), {uintptr_t(totalHeight), uintptr_t(totalWidth)},
                                                         kTerrainDetailOutOfBoundsText);
  // An empty block passes the checks and then changes nothing.
  if (values != nullptr)
    details.SetLayers(xBase, yBase, totalWidth, totalHeight, detailIndex, values);
}

// --- TerrainData: splat maps -----------------------------------------------------------------

int32_t TerrainData_get_alphamapLayers(MonoObject* self) { return TerrainAsset(self).GetSplatDatabase().GetSplatCount(); }
int32_t TerrainData_get_alphamapResolution(MonoObject* self) { return TerrainAsset(self).GetSplatDatabase().GetAlphamapResolution(); }
void TerrainData_set_alphamapResolution(MonoObject* self, int32_t value) { TerrainAsset(self).GetSplatDatabase().SetAlphamapResolution(value); }
int32_t TerrainData_get_baseMapResolution(MonoObject* self) { return TerrainAsset(self).GetSplatDatabase().GetBaseMapResolution(); }
void TerrainData_set_baseMapResolution(MonoObject* self, int32_t value) { TerrainAsset(self).GetSplatDatabase().SetBaseMapResolution(value); }

MonoArray* TerrainData_GetAlphamaps(MonoObject* self, int32_t x, int32_t y, int32_t width, int32_t height)
{
  const SplatDatabase& splats = TerrainAsset(self).GetSplatDatabase();
  const int32_t resolution = splats.GetAlphamapResolution();
  if (!TerrainBlockInMap(x, y, width, height, resolution, resolution))
    RaiseEngineException("%s", kTerrainAlphamapOutOfBoundsText);
  // The layer index runs fastest: scripts read [y, x, layer]. A block of 2 x 2 with 3 splats takes
  // 12 floats, and layer 2 at x = 1, y = 0 has flat index (0 * 2 + 1) * 3 + 2 = 5.
  MonoArray* array = CreateScriptArray3D(uintptr_t(height), uintptr_t(width), uintptr_t(splats.GetSplatCount()), TerrainFloatClass());
  float* out = static_cast<float*>(GetScriptArrayElementAddress(array, sizeof(float), 0));
  // Nothing to fill if the block is empty or the terrain has no splats, since either makes one of
  // the lengths 0.
  if (out != nullptr)
    splats.GetAlphamaps(x, y, width, height, out);
  return array;
}

void TerrainData_Internal_SetAlphamaps(MonoObject* self, int32_t x, int32_t y, int32_t width, int32_t height, MonoArray* map)
{
  SplatDatabase& splats = TerrainAsset(self).GetSplatDatabase();
  const int32_t resolution = splats.GetAlphamapResolution();
  if (!TerrainBlockInMap(x, y, width, height, resolution, resolution))
    RaiseEngineException("%s", kTerrainAlphamapOutOfBoundsText);
  // The third length must equal the present splat count, so weights fetched while the terrain had
  // another number of splats are refused. With 3 splats, an array of [2, 2, 4] raises the alphamap
  // text even though the block itself fits.
  const float* weights = TerrainBlockElements<float>(
    map, TerrainFloatClass(), {uintptr_t(height), uintptr_t(width), uintptr_t(splats.GetSplatCount())}, kTerrainAlphamapOutOfBoundsText);
  if (weights != nullptr)
    splats.SetAlphamaps(x, y, width, height, weights);
}

// Works together with TerrainData_SetBasemapDirty: one sets or clears the flag, the other rebuilds
// the base map if the flag asks for it.
void TerrainData_RecalculateBasemapIfDirty(MonoObject* self) { TerrainAsset(self).GetSplatDatabase().RecalculateBasemapIfDirty(); }
// A managed bool arrives as a byte, and a value other than 0 counts as true.
void TerrainData_SetBasemapDirty(MonoObject* self, uint8_t dirty) { TerrainAsset(self).GetSplatDatabase().SetBasemapDirty(dirty != 0); }

MonoObject* TerrainData_GetAlphamapTexture(MonoObject* self, int32_t index)
{
  const SplatDatabase& splats = TerrainAsset(self).GetSplatDatabase();
  // A wrong index gives null here and does not raise, unlike a wrong block. The limit is the
  // number of alpha textures, which is kept apart from the number of splat layers.
  if (index < 0 || index >= splats.GetAlphaTextureCount())
    return nullptr;
  return ObjectToScriptObject(splats.GetAlphaTexture(index));
}

int32_t TerrainData_get_alphamapTextureCount(MonoObject* self) { return TerrainAsset(self).GetSplatDatabase().GetAlphaTextureCount(); }

MonoArray* TerrainData_get_splatPrototypes(MonoObject* self)
{
  // As with the details, the script gets new objects made from the database's list and must assign
  // the array back for changes to count.
  const std::vector<SplatPrototype>& records = TerrainAsset(self).GetSplatDatabase().GetSplatPrototypes();
  MonoClass* klass = TerrainPrototypeClass(&CommonScriptingClasses::splatPrototype);
  return TerrainPrototypesToScript(klass, records, [klass](const SplatPrototype& record, MonoObject* element) {
    TerrainSetFieldObject(element, TerrainField(klass, "m_Texture"), record.texture.GetInstanceID());
    TerrainWriteField(element, TerrainField(klass, "m_TileSize"), record.tileSize);
    TerrainWriteField(element, TerrainField(klass, "m_TileOffset"), record.tileOffset);
  });
}

void TerrainData_set_splatPrototypes(MonoObject* self, MonoArray* value)
{
  MonoClass* klass = TerrainPrototypeClass(&CommonScriptingClasses::splatPrototype);
  const std::vector<SplatPrototype> records =
    TerrainPrototypesFromScript<SplatPrototype>(value, [klass](MonoObject* element, SplatPrototype& record) {
      // A texture that is not a Texture2D is recorded as id 0; the tile size and offset are still
      // read, so the entry keeps its place in the list.
      record.texture.SetInstanceID(TerrainFieldObjectID(element, TerrainField(klass, "m_Texture"), Texture2D::kClassID));
      TerrainReadField(element, TerrainField(klass, "m_TileSize"), record.tileSize);
      TerrainReadField(element, TerrainField(klass, "m_TileOffset"), record.tileOffset);
    });
  // Replaces the full list. The splat count then in force is the one GetAlphamaps and SetAlphamaps
  // use for the length of the layer dimension.
  TerrainAsset(self).GetSplatDatabase().SetSplatPrototypes(records);
}

// --- TerrainData: trees ----------------------------------------------------------------------

MonoArray* TerrainData_get_treeInstances(MonoObject* self)
{
  const std::vector<TreeInstance>& instances = TerrainAsset(self).GetTreeDatabase().GetInstances();
  // Instances cross as raw values, not field by field like the prototypes, so the native
  // TreeInstance must have the same size and field order as the managed struct. Changing either
  // side alone would scramble the trees.
  return ValuesToScriptArray(TerrainPrototypeClass(&CommonScriptingClasses::treeInstance), instances.data(), instances.size());
}

void TerrainData_set_treeInstances(MonoObject* self, MonoArray* value)
{
  ScriptingRequireArgument(value);
  // The array is read into a temporary first and then copied into the vector that the database
  // takes, so the database is not touched until the whole array has been read.
  dynamic_array<TreeInstance> copied(kMemTerrain);
  ScriptArrayToValues(value, copied);
  TerrainAsset(self).GetTreeDatabase().SetTreeInstances(std::vector<TreeInstance>(copied.begin(), copied.end()));
}

// Answers from the list itself, which spares a script from having all the instances copied just to
// see whether there are any.
uint8_t TerrainData_HasTreeInstances(MonoObject* self) { return ScriptingBool(!TerrainAsset(self).GetTreeDatabase().GetInstances().empty()); }
// The pointer leads to the managed struct, so this call too depends on the native and managed
// TreeInstance layouts being the same.
void TerrainData_AddTree(MonoObject* self, const TreeInstance* tree) { TerrainAsset(self).GetTreeDatabase().AddTree(*tree); }

int32_t TerrainData_RemoveTrees(MonoObject* self, const Vector2f* position, float radius, int32_t prototypeIndex)
{
  // Changes the database alone. A tree renderer goes on with its own cells until
  // TreeRenderer_RemoveTrees or TreeRenderer_ReloadTrees is called, so this call must come first.
  return TerrainAsset(self).GetTreeDatabase().RemoveTrees(*position, radius, prototypeIndex);
}

// Needed after delayed height writes, which leave the trees where they were.
void TerrainData_RecalculateTreePositions(MonoObject* self) { TerrainAsset(self).GetTreeDatabase().RecalculateTreePositions(); }

MonoArray* TerrainData_get_treePrototypes(MonoObject* self)
{
  const std::vector<TreePrototype>& records = TerrainAsset(self).GetTreeDatabase().GetTreePrototypes();
  MonoClass* klass = TerrainPrototypeClass(&CommonScriptingClasses::treePrototype);
  return TerrainPrototypesToScript(klass, records, [klass](const TreePrototype& record, MonoObject* element) {
    TerrainSetFieldObject(element, TerrainField(klass, "m_Prefab"), record.prefab.GetInstanceID());
    TerrainWriteField(element, TerrainField(klass, "m_BendFactor"), record.bendFactor);
  });
}

void TerrainData_set_treePrototypes(MonoObject* self, MonoArray* value)
{
  MonoClass* klass = TerrainPrototypeClass(&CommonScriptingClasses::treePrototype);
  const std::vector<TreePrototype> records =
    TerrainPrototypesFromScript<TreePrototype>(value, [klass](MonoObject* element, TreePrototype& record) {
      // The prefab must be a game object; a reference to anything else, such as a component, is
      // stored as id 0.
      record.prefab.SetInstanceID(TerrainFieldObjectID(element, TerrainField(klass, "m_Prefab"), GameObject::kClassID));
      TerrainReadField(element, TerrainField(klass, "m_BendFactor"), record.bendFactor);
    });
  // The new list takes the place of the old one, and again self is resolved after the array has
  // been read in full.
  TerrainAsset(self).GetTreeDatabase().SetTreePrototypes(records);
}

void TerrainData_RemoveTreePrototype(MonoObject* self, int32_t index) { TerrainAsset(self).GetTreeDatabase().RemoveTreePrototype(index); }

// --- TerrainRenderer -------------------------------------------------------------------------

void TerrainRenderer_ctor(MonoObject* self, int32_t, MonoObject* terrainData, const Vector3f* position, int32_t lightmapIndex)
{
  // Tested before the allocation, since a renderer without a wrapper would have no owner to delete
  // it.
  if (self == nullptr)
    RaiseNullReferenceException();
  const PPtr<TerrainData> data = TerrainDataArgument(terrainData);
  // From here on the wrapper owns the renderer, and TerrainRenderer_Dispose is what frees it. The
  // unnamed integer argument is accepted but not used.
  SetWrapperNativePtr(self, new TerrainRenderer(data, *position, lightmapIndex));
}

void TerrainRenderer_Dispose(MonoObject* self)
{
  // The destructor releases the patch meshes and materials (the cleanup).
  delete &TerrainRendererSelf(self);
  // Clears the freed address from the wrapper. SetNeighbors reads that pointer directly, so
  // without this another renderer could be handed a deleted neighbour.
  SetWrapperNativePtr(self, nullptr);
}

void TerrainRenderer_ReloadPrecomputedError(MonoObject* self) { TerrainRendererSelf(self).ReloadPrecomputedError(); }
void TerrainRenderer_ReloadBounds(MonoObject* self) { TerrainRendererSelf(self).ReloadBounds(); }
void TerrainRenderer_ReloadAll(MonoObject* self) { TerrainRendererSelf(self).ReloadAll(); }

void TerrainRenderer_Internal_RenderStep1(MonoObject* self, MonoObject* camera, int32_t maxLodLevel, float tau, float splatDistance, int32_t)
{
  // The renderer is resolved even when the camera turns out to be missing; a missing camera just
  // skips the step.
  TerrainRenderer& renderer = TerrainRendererSelf(self);
  if (Camera* resolved = TerrainCameraArgument(camera))
    renderer.RenderStep1(*resolved, maxLodLevel, tau, splatDistance);
}

void TerrainRenderer_RenderStep2(MonoObject* self) { TerrainRendererSelf(self).RenderStep2(); }

void TerrainRenderer_RenderStep3(MonoObject* self, MonoObject* camera, int32_t layer, uint8_t castShadows)
{
  TerrainRenderer& renderer = TerrainRendererSelf(self);
  if (Camera* resolved = TerrainCameraArgument(camera))
    renderer.RenderStep3(*resolved, layer, castShadows != 0);
}

void TerrainRenderer_SetNeighbors(MonoObject* self, MonoObject* left, MonoObject* top, MonoObject* right, MonoObject* bottom)
{
  // Neighbours are read as they stand, without the check that self goes through, because a terrain
  // at the border has no neighbour on some sides. The order is left, top, right, bottom.
  const auto neighbour = [](MonoObject* wrapper) { return static_cast<TerrainRenderer*>(GetWrapperNativePtr(wrapper)); };
  TerrainRendererSelf(self).SetNeighbors(neighbour(left), neighbour(top), neighbour(right), neighbour(bottom));
}

MonoObject* TerrainRenderer_get_terrainData(MonoObject* self)
{
  // The renderer gives an instance id and not a pointer, so the asset is looked up afresh on each
  // call.
  return ObjectToScriptObject(dynamic_instanceID_cast<TerrainData*>(TerrainRendererSelf(self).GetTerrainDataID()));
}

void TerrainRenderer_set_terrainData(MonoObject* self, MonoObject* value)
{
  // Hands over the id alone. The constructor, by contrast, resolves its argument to a live asset
  // through TerrainDataArgument.
  TerrainRendererSelf(self).SetTerrainDataID(ScriptingObjectArgumentID(value));
}

int32_t TerrainRenderer_get_lightmapIndex(MonoObject* self) { return TerrainRendererSelf(self).GetLightmapIndex(); }
void TerrainRenderer_set_lightmapIndex(MonoObject* self, int32_t value) { TerrainRendererSelf(self).SetLightmapIndex(value); }

// --- DetailRenderer --------------------------------------------------------------------------

void DetailRenderer_ctor(MonoObject* self, MonoObject* terrainData, const Vector3f* position, int32_t lightmapIndex)
{
  if (self == nullptr)
    RaiseNullReferenceException();
  const PPtr<TerrainData> data = TerrainDataArgument(terrainData);
  // The index is cut to its low byte: -1 reaches the renderer as 255, and 300 as 44. The property
  // setter below cuts it in the same way, while the terrain and tree renderers get the full
  // integer.
  SetWrapperNativePtr(self, new DetailRenderer(data, *position, int32_t(uint8_t(lightmapIndex))));
}

void DetailRenderer_Dispose(MonoObject* self)
{
  delete &DetailRendererSelf(self);
  // Leaves no freed address in the wrapper after the delete above.
  SetWrapperNativePtr(self, nullptr);
}

void DetailRenderer_Render(MonoObject* self, MonoObject* camera, float viewDistance, int32_t layer, float detailDensity)
{
  DetailRenderer& renderer = DetailRendererSelf(self);
  // Without a usable camera there is nothing to measure the view distance from, so the call ends
  // quietly.
  if (Camera* resolved = TerrainCameraArgument(camera))
    renderer.Render(*resolved, viewDistance, layer, detailDensity);
}

int32_t DetailRenderer_get_lightmapIndex(MonoObject* self) { return DetailRendererSelf(self).GetLightmapIndex(); }
// The renderer keeps one byte of it.
void DetailRenderer_set_lightmapIndex(MonoObject* self, int32_t value) { DetailRendererSelf(self).SetLightmapIndex(int32_t(uint8_t(value))); }
void DetailRenderer_ReloadAllDetails(MonoObject* self) { DetailRendererSelf(self).ReloadAllDetails(); }
void DetailRenderer_ReloadDirtyDetails(MonoObject* self) { DetailRendererSelf(self).ReloadDirtyDetails(); }

// --- TreeRenderer ----------------------------------------------------------------------------

void TreeRenderer_ctor(MonoObject* self, MonoObject* terrainData, const Vector3f* position, int32_t lightmapIndex)
{
  if (self == nullptr)
    RaiseNullReferenceException();
  const PPtr<TerrainData> data = TerrainDataArgument(terrainData);
  SetWrapperNativePtr(self, new TreeRenderer(data, *position, lightmapIndex));
}

std::vector<Light*> TreeRendererLightsFromScript(MonoArray* lights)
{
  // Lights past kMaxLights are dropped by their place in the array and not by how much they
  // matter, so scripts should put the important ones first.
  const uintptr_t count = std::min<uintptr_t>(GetScriptArrayLengthOrZero(lights), TreeRenderer::kMaxLights);
  std::vector<Light*> resolved(count, nullptr);
  for (uintptr_t i = 0; i < count; ++i)
  {
    MonoObject* light = GetScriptArrayElement(lights, i);
    // A null or unresolved light keeps its slot as a null pointer, so index i still means the
    // script's light i. The renderer therefore has to accept null entries.
    resolved[i] = light != nullptr ? static_cast<Light*>(ResolveWrapperObject(light, Light::kClassID)) : nullptr;
  }
  return resolved;
}

void TreeRenderer_ReloadTrees(MonoObject* self) { TreeRendererSelf(self).ReloadTrees(); }

void TreeRenderer_Render(MonoObject* self, MonoObject* camera, MonoArray* lights, float meshTreeDistance, float billboardDistance,
                         float crossFadeLength, int32_t maxMeshTreeCount, int32_t layer)
{
  TreeRenderer& renderer = TreeRendererSelf(self);
  // The lights are resolved before the camera is looked at, and the vector lives until the call
  // returns, which covers the whole render.
  const std::vector<Light*> resolved = TreeRendererLightsFromScript(lights);
  if (Camera* resolvedCamera = TerrainCameraArgument(camera))
    renderer.Render(*resolvedCamera, resolved, meshTreeDistance, billboardDistance, crossFadeLength, maxMeshTreeCount, layer);
}

void TreeRenderer_RenderShadowCasters(MonoObject* self, MonoObject* light, MonoObject* camera, float distance, int32_t maxMeshTreeCount,
                                      int32_t layer)
{
  TreeRenderer& renderer = TreeRendererSelf(self);
  Camera* resolvedCamera = TerrainCameraArgument(camera);
  // No camera or no light means no shadow casters to draw. A light that is given must be a live
  // one, though: it is converted strictly below, not turned into null as in the light array above.
  if (resolvedCamera == nullptr || light == nullptr)
    return;
  renderer.RenderShadowCasters(*ScriptingObjectToObject<Light>(light), *resolvedCamera, distance, maxMeshTreeCount, layer);
}

void TreeRenderer_Cleanup(MonoObject* self)
{
  // This renderer's counterpart of Dispose: it deletes the native object, and the wrapper must not
  // be used for rendering afterwards.
  delete &TreeRendererSelf(self);
  SetWrapperNativePtr(self, nullptr);
}

void TreeRenderer_InjectTree(MonoObject* self, int32_t index)
{
  TreeRenderer& renderer = TreeRendererSelf(self);
  const TreeDatabase* database = renderer.GetTreeDatabase();
  // The index refers to the database's instances, so the tree must already have been added through
  // TerrainData_AddTree. With 5 instances, 0 to 4 are accepted, while -1 and 5 are ignored without
  // an error.
  if (database != nullptr && index >= 0 && size_t(index) < database->GetInstances().size())
    renderer.InjectTree(database->GetInstances()[size_t(index)]);
}

void TreeRenderer_RemoveTrees(MonoObject* self, const Vector3f*, float, int32_t)
{
  // The cells are remade from the database, which TerrainData.RemoveTrees
  // has already thinned: the removed trees go with it.
  TreeRendererSelf(self).ReloadTrees();
}

void TreeRenderer_InvalidateImposters(MonoObject* self) { TreeRendererSelf(self).InvalidateImposters(); }
int32_t TreeRenderer_get_lightmapIndex(MonoObject* self) { return TreeRendererSelf(self).GetLightmapIndex(); }
void TreeRenderer_set_lightmapIndex(MonoObject* self, int32_t value) { TreeRendererSelf(self).SetLightmapIndex(value); }

// --- WindZone, Tree, TerrainCollider ---------------------------------------------------------

int32_t WindZone_get_mode(MonoObject* self) { return WindZoneSelf(self).m_Mode; }
// The wind zone properties are plain reads and writes of the component's fields: values are stored
// as given, and nothing else is called when one changes.
void WindZone_set_mode(MonoObject* self, int32_t value) { WindZoneSelf(self).m_Mode = value; }
float WindZone_get_radius(MonoObject* self) { return WindZoneSelf(self).m_Radius; }
void WindZone_set_radius(MonoObject* self, float value) { WindZoneSelf(self).m_Radius = value; }
float WindZone_get_windMain(MonoObject* self) { return WindZoneSelf(self).m_WindMain; }
void WindZone_set_windMain(MonoObject* self, float value) { WindZoneSelf(self).m_WindMain = value; }
float WindZone_get_windTurbulence(MonoObject* self) { return WindZoneSelf(self).m_WindTurbulence; }
void WindZone_set_windTurbulence(MonoObject* self, float value) { WindZoneSelf(self).m_WindTurbulence = value; }
float WindZone_get_windPulseMagnitude(MonoObject* self) { return WindZoneSelf(self).m_WindPulseMagnitude; }
void WindZone_set_windPulseMagnitude(MonoObject* self, float value) { WindZoneSelf(self).m_WindPulseMagnitude = value; }
float WindZone_get_windPulseFrequency(MonoObject* self) { return WindZoneSelf(self).m_WindPulseFrequency; }
void WindZone_set_windPulseFrequency(MonoObject* self, float value) { WindZoneSelf(self).m_WindPulseFrequency = value; }

MonoObject* Tree_get_data(MonoObject* self)
{
  // Resolved for the check on self alone; the answer is null for any tree.
  ScriptingObjectToObject<Tree>(self);
  return nullptr;
}

// The value is ignored, so reading the property back still gives null.
void Tree_set_data(MonoObject* self, MonoObject*) { ScriptingObjectToObject<Tree>(self); }

MonoObject* TerrainCollider_get_terrainData(MonoObject* self)
{
  return ObjectToScriptObject(ScriptingObjectToObject<TerrainCollider>(self)->GetTerrainData());
}

void TerrainCollider_set_terrainData(MonoObject* self, MonoObject* value)
{
  // The collider is resolved first, so a bad self fails before the value is looked at.
  TerrainCollider& collider = *ScriptingObjectToObject<TerrainCollider>(self);
  PPtr<TerrainData> data;
  // The asset is passed on as an id inside a PPtr and is not resolved here; the getter above is
  // where it becomes an object again.
  data.SetInstanceID(ScriptingObjectArgumentID(value));
  collider.SetTerrainData(data);
}

/*
 * Finds the engine's built-in resources by class and name. InitializeBuiltinResources turns the
 * fixed table into entries sorted by name and class id, then installs a hook through which other
 * code reaches GetResource. GetResource searches those entries and takes the object from memory,
 * or loads it on first request. CleanupBuiltinResources empties the entries and takes the hook out
 * again. All of this works on the one manager GetBuiltinResourceManager returns.
 */
#include "Runtime/Misc/BuiltinResourceManager.h"

#include <algorithm>
#include <cstring>
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// The built-in resources by class; the names are the file's own, kept byte
// for byte (the misspelt slider thumb too: data names it so).
constexpr BuiltinResourceManager::Row kBuiltinResourceRows[] = {
  {"Normal-VertexLit.shader", "Shader", 6},
  {"Normal-DiffuseFast.shader", "Shader", 1},
  {"Normal-Diffuse.shader", "Shader", 7},
  {"Normal-Bumped.shader", "Shader", 2},
  {"Normal-Glossy.shader", "Shader", 3},
  {"Normal-BumpSpec.shader", "Shader", 4},
  {"Normal-DiffuseDetail.shader", "Shader", 5},
  {"Illumin-VertexLit.shader", "Shader", 14},
  {"Illumin-Diffuse.shader", "Shader", 10},
  {"Illumin-Bumped.shader", "Shader", 11},
  {"Illumin-Glossy.shader", "Shader", 12},
  {"Illumin-BumpSpec.shader", "Shader", 13},
  {"Reflect-VertexLit.shader", "Shader", 24},
  {"Reflect-BumpNolight.shader", "Shader", 25},
  {"Reflect-Diffuse.shader", "Shader", 20},
  {"Reflect-Bumped.shader", "Shader", 21},
  {"Reflect-BumpVertexLit.shader", "Shader", 26},
  {"Reflect-Glossy.shader", "Shader", 22},
  {"Reflect-BumpSpec.shader", "Shader", 23},
  {"Alpha-VertexLit.shader", "Shader", 34},
  {"Alpha-Diffuse.shader", "Shader", 30},
  {"Alpha-Bumped.shader", "Shader", 31},
  {"Alpha-Glossy.shader", "Shader", 32},
  {"Alpha-BumpSpec.shader", "Shader", 33},
  {"AlphaTest-VertexLit.shader", "Shader", 50},
  {"AlphaTest-Diffuse.shader", "Shader", 51},
  {"AlphaTest-Bumped.shader", "Shader", 52},
  {"AlphaTest-Glossy.shader", "Shader", 53},
  {"AlphaTest-BumpSpec.shader", "Shader", 54},
  {"Normal-Parallax.shader", "Shader", 8},
  {"Normal-ParallaxSpec.shader", "Shader", 9},
  {"Illumin-Parallax.shader", "Shader", 15},
  {"Illumin-ParallaxSpec.shader", "Shader", 16},
  {"Reflect-Parallax.shader", "Shader", 27},
  {"Reflect-ParallaxSpec.shader", "Shader", 28},
  {"Alpha-Parallax.shader", "Shader", 35},
  {"Alpha-ParallaxSpec.shader", "Shader", 36},
  {"Shadow-ScreenBlur.shader", "Shader", 60},
  {"Camera-DepthTexture.shader", "Shader", 61},
  {"Camera-DepthNormalTexture.shader", "Shader", 62},
  {"Internal-PrePassLighting.shader", "Shader", 63},
  {"Internal-PrePassCollectShadows.shader", "Shader", 64},
  {"Internal-CombineDepthNormals.shader", "Shader", 65},
  {"Internal-BlitCopy.shader", "Shader", 66},
  {"Shadow-ScreenBlurRotated.shader", "Shader", 67},
  {"Decal.shader", "Shader", 100},
  {"Flare.shader", "Shader", 101},
  {"Internal-Flare.shader", "Shader", 102},
  {"skybox cubed.shader", "Shader", 103},
  {"skybox.shader", "Shader", 104},
  {"Internal-Halo.shader", "Shader", 105},
  {"Particle Add.shader", "Shader", 200},
  {"Particle AddMultiply.shader", "Shader", 201},
  {"Particle AddSmooth.shader", "Shader", 202},
  {"Particle Alpha Blend.shader", "Shader", 203},
  {"Particle Multiply.shader", "Shader", 205},
  {"Particle MultiplyDouble.shader", "Shader", 206},
  {"Particle Premultiply Blend.shader", "Shader", 207},
  {"Particle VertexLit Blended.shader", "Shader", 208},
  {"Internal-GUITextureClip.shader", "Shader", 9000},
  {"Internal-GUITextureClipText.shader", "Shader", 9001},
  {"Internal-GUITexture.shader", "Shader", 9002},
  {"Internal-GUITextureBlit.shader", "Shader", 9003},
  {"Font.shader", "Shader", 10101},
  {"TerrainShaders/Details/VertexLit.shader", "Shader", 10500},
  {"TerrainShaders/Details/WavingGrass.shader", "Shader", 10501},
  {"TerrainShaders/Details/WavingGrassBillboard.shader", "Shader", 10502},
  {"TerrainShaders/Splats/FirstPass.shader", "Shader", 10505},
  {"TerrainShaders/Splats/AddPass.shader", "Shader", 10503},
  {"TerrainShaders/Trees/BillboardTree.shader", "Shader", 10507},
  {"AlphaTest-SoftEdgeUnlit.shader", "Shader", 10512},
  {"Soft.psd", "Texture2D", 10001},
  {"Arial.ttf", "Texture2D", 10103},
  {"Default-Particle.psd", "Texture2D", 10300},
  {"EscToExit_back.png", "Texture2D", 10401},
  {"EscToExit_text.png", "Texture2D", 10402},
  {"WarningSign.psd", "Texture2D", 10411},
  {"GameSkin/box.png", "Texture2D", 11001},
  {"GameSkin/button active.png", "Texture2D", 11002},
  {"GameSkin/button hover.png", "Texture2D", 11003},
  {"GameSkin/button on hover.png", "Texture2D", 11004},
  {"GameSkin/button on.png", "Texture2D", 11005},
  {"GameSkin/button.png", "Texture2D", 11006},
  {"GameSkin/horizontal scrollbar thumb.png", "Texture2D", 11007},
  {"GameSkin/horizontal scrollbar.png", "Texture2D", 11008},
  {"GameSkin/horizontalslider.png", "Texture2D", 11009},
  {"GameSkin/slider thumb active.png", "Texture2D", 11010},
  {"GameSkin/slider thumb.png", "Texture2D", 11011},
  {"GameSkin/slidert humb hover.png", "Texture2D", 11012},
  {"GameSkin/toggle active.png", "Texture2D", 11013},
  {"GameSkin/toggle hover.png", "Texture2D", 11014},
  {"GameSkin/toggle on hover.png", "Texture2D", 11015},
  {"GameSkin/toggle on.png", "Texture2D", 11016},
  {"GameSkin/toggle on active.png", "Texture2D", 11017},
  {"GameSkin/toggle.png", "Texture2D", 11018},
  {"GameSkin/vertical scrollbar thumb.png", "Texture2D", 11019},
  {"GameSkin/vertical scrollbar.png", "Texture2D", 11020},
  {"GameSkin/verticalslider.png", "Texture2D", 11021},
  {"GameSkin/window on.png", "Texture2D", 11022},
  {"GameSkin/window.png", "Texture2D", 11023},
  {"GameSkin/textfield.png", "Texture2D", 11024},
  {"GameSkin/textfield on.png", "Texture2D", 11025},
  {"GameSkin/textfield hover.png", "Texture2D", 11026},
  {"Arial.ttf", "Material", 10100},
  {"Default-Particle.mat", "Material", 10301},
  {"Default-Diffuse.mat", "Material", 10302},
  {"Arial.ttf", "Font", 10102},
  {"Cube.fbx", "Mesh", 10202},
  {"New-Cylinder.fbx", "Mesh", 10206},
  {"New-Sphere.fbx", "Mesh", 10207},
  {"New-Capsule.fbx", "Mesh", 10208},
  {"New-Plane.fbx", "Mesh", 10209},
  {"Sphere.fbx", "Mesh", 10200},
  {"Cylinder.fbx", "Mesh", 10203},
  {"Plane.fbx", "Mesh", 10204},
  {"Capsule.fbx", "Mesh", 10205},
  {"GameSkin/GameSkin.guiskin", "MonoBehaviour", 11000},
  {"UserAuthorizationDialog", "MonoScript", 11999},
  {"Terrain", "MonoScript", 12000},
  {"GUISkin", "MonoScript", 12001},
};
// A row added or lost by accident stops the build here; a deliberate change to the table has to
// change this number too.
static_assert(sizeof(kBuiltinResourceRows) / sizeof(kBuiltinResourceRows[0]) == 120, "the built-in resources file lists 120 objects");

// By name in unsigned bytes (strcmp's order: a prefix before what it
// begins), then by class id.
bool ResourceBefore(const char* aName, int32_t aClassID, const char* bName, int32_t bClassID)
{
  // The class id matters for names listed more than once: "Arial.ttf" stands in the table as a
  // Texture2D, a Material and a Font, and only the class tells the three apart.
  const int32_t order = std::strcmp(aName, bName);
  return order < 0 || (order == 0 && aClassID < bClassID);
}

// A plain function whose address fits the hook's pointer; it looks the manager up on each call, so
// the hook needs no object of its own.
Object* GetBuiltinResourceHook(int32_t classID, const char* name)
{
  return GetBuiltinResourceManager().GetResource(classID, name);
}
}

BuiltinResourceManager& GetBuiltinResourceManager()
{
  // Built on first use rather than before entry.
  static BuiltinResourceManager manager;
  return manager;
}

const BuiltinResourceManager::Row* GetBuiltinResourceRows(size_t* count)
{
  *count = sizeof(kBuiltinResourceRows) / sizeof(kBuiltinResourceRows[0]);
  // The table is static, so the pointer stays valid for the whole run.
  return kBuiltinResourceRows;
}

// Replaces whatever an earlier call built. The entries keep the rows' name pointers rather than
// copies, so the rows have to outlive the entries or the next Clear.
void BuiltinResourceManager::Build(const Row* rows, size_t count, const char* path)
{
  m_ResourceFilePath = path;
  m_Resources.clear();
  m_Resources.reserve(count);
  PersistentManager* persistence = GetPersistentManagerPtr();
  for (size_t i = 0; i < count; ++i)
  {
    // Without a persistent manager nothing can be loaded: instance id 0 makes
    // every listed request report the miss.
    const int32_t instanceID = persistence != nullptr ? persistence->LocalIdToInstanceId(path, rows[i].localID) : 0;
    // The class name becomes an id once, here, so that lookups compare integers. Only ids are
    // recorded at this point; GetResource fetches the object itself when someone asks for it.
    m_Resources.push_back(Resource{rows[i].name, ClassIdFromName(rows[i].className), rows[i].localID, instanceID});
  }
  // The table is grouped by class and not in name order ("Normal-VertexLit.shader" comes before
  // "Normal-DiffuseFast.shader"), while the binary search in GetResource needs exactly the order
  // of ResourceBefore. Changing one without the other would make listed resources impossible to
  // find.
  std::sort(m_Resources.begin(), m_Resources.end(), [](const Resource& a, const Resource& b) {
    return ResourceBefore(a.name, a.classID, b.name, b.classID);
  });
}

// Afterwards every lookup ends as an unlisted name does: null, with no error logged.
void BuiltinResourceManager::Clear()
{
  m_Resources.clear();
  m_ResourceFilePath.clear();
}

// Returns null in two ways: silently for a null name or a pair that is not listed, and with an
// error logged for a listed resource that cannot be had.
Object* BuiltinResourceManager::GetResource(int32_t classID, const char* name) const
{
  if (name == nullptr)
    return nullptr;
  // The 0 only fills the value parameter lower_bound demands; the comparison ignores it and uses
  // the captured name and class id.
  auto found = std::lower_bound(m_Resources.begin(), m_Resources.end(), 0, [&](const Resource& entry, int32_t) {
    return ResourceBefore(entry.name, entry.classID, name, classID);
  });
  // The search gives the first entry not ordered before the request, which need not be a match:
  // "Arial" lands on an "Arial.ttf" entry and is turned down here. The class has to equal the
  // listed one, so asking for a base class finds nothing.
  if (found == m_Resources.end() || found->classID != classID || std::strcmp(found->name, name) != 0)
    return nullptr;
  if (found->instanceID != 0)
  {
    // Memory is tried first, so an object that is already loaded is returned as it is and the file
    // is not read again.
    Object* object = FindObjectById(found->instanceID);
    if (object == nullptr)
      object = LoadObjectById(found->instanceID);
    // An object of another class under this id counts as a miss, so a caller that asked for one
    // class is not handed a different one.
    if (object != nullptr && object->IsDerivedFrom(classID))
      return object;
  }
  // Reached for instance id 0, for a failed load and for an object of the wrong class.
  ErrorString(FormatString("The resource %s could not be loaded from the resource file!", name).c_str());
  return nullptr;
}

// The persistent manager has to exist by now: instance ids are assigned only in Build, so entries
// made without it keep id 0 until the next Build.
void InitializeBuiltinResources()
{
  // The entries are built before the hook goes in, so a call through the hook does not meet an
  // empty list.
  GetBuiltinResourceManager().Build(kBuiltinResourceRows, sizeof(kBuiltinResourceRows) / sizeof(kBuiltinResourceRows[0]),
                                    kBuiltinResourceFilePath);
  // The hooks are copied, changed in one field and written back whole, which leaves the other
  // hooks as they were.
  PrimitiveHooks hooks = GetPrimitiveHooks();
  hooks.getBuiltinResource = &GetBuiltinResourceHook;
  SetPrimitiveHooks(hooks);
}

void CleanupBuiltinResources()
{
  GetBuiltinResourceManager().Clear();
  PrimitiveHooks hooks = GetPrimitiveHooks();
  // The hook is removed only while it is still the one installed above; one that other code has
  // put in its place stays.
  if (hooks.getBuiltinResource == &GetBuiltinResourceHook)
  {
    hooks.getBuiltinResource = nullptr;
    SetPrimitiveHooks(hooks);
  }
}

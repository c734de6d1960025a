/*
 * Translates between built-in shader parameter names and their indices. Going from index to name
 * is a bounded read of a constant table. Going from name to index is a binary search in a sorted
 * copy of that table, with the aliases mixed in. The four sorted copies live in one heap object
 * behind an atomic pointer: the first search builds it under a lock, later searches read it
 * without locking, and cleanup frees it. Cleanup must therefore not overlap a search.
 */
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Utilities/dynamic_array.h"

namespace
{
// An entry's position is its index, so the order is fixed by the header: kShaderMatObject2World is
// 2 and kShaderMatWorld2Object is 4. Moving a name here means changing the enum too.
const char* const kMatrixParamNames[kBuiltinMatrixParamCount] = {
  "glstate_matrix_mvp", "glstate_matrix_modelview0", "_Object2World", "glstate_matrix_projection",
  "_World2Object", "glstate_matrix_transpose_modelview0", "glstate_matrix_invtrans_modelview0",
  "glstate_matrix_texture0", "glstate_matrix_texture1", "glstate_matrix_texture2", "glstate_matrix_texture3",
  "glstate_matrix_texture4", "glstate_matrix_texture5", "glstate_matrix_texture6", "glstate_matrix_texture7",
  "_glesNormalMatrix"};

// The order must match BuiltinShaderVectorParam, where brimo_Scale is 40 and _Time is 48, for
// example. The array size is declared, so a dropped name would still compile and leave a null at
// the end, which the sort would then hand to strcmp.
const char* const kVectorParamNames[kShaderVecCount] = {
  "brimo_LightColor0", "brimo_LightColor1", "brimo_LightColor2", "brimo_LightColor3",
  "brimo_LightPosition0", "brimo_LightPosition1", "brimo_LightPosition2", "brimo_LightPosition3",
  "glstate_light0_spotDirection", "glstate_light1_spotDirection", "glstate_light2_spotDirection", "glstate_light3_spotDirection",
  "brimo_LightAtten0", "brimo_LightAtten1", "brimo_LightAtten2", "brimo_LightAtten3",
  "glstate_lightmodel_ambient", "_WorldSpaceLightPos0", "_LightColor0", "_WorldSpaceCameraPos",
  "_ProjectionParams", "_ScreenParams", "_ZBufferParams", "_LightPositionRange", "brimo_Ambient", "brimo_LightmapFade",
  "_ShadowOffsets0", "_ShadowOffsets1", "_ShadowOffsets2", "_ShadowOffsets3", "_LightShadowData", "brimo_LightShadowBias",
  "_LightSplitsNear", "_LightSplitsFar", "brimo_ShadowSplitSpheres0", "brimo_ShadowSplitSpheres1",
  "brimo_ShadowSplitSpheres2", "brimo_ShadowSplitSpheres3", "brimo_ShadowSplitSqRadii", "brimo_ShadowFadeCenterAndType",
  "brimo_Scale", "brimo_SHAr", "brimo_SHAg", "brimo_SHAb", "brimo_SHBr", "brimo_SHBg", "brimo_SHBb", "brimo_SHC",
  "_Time", "_SinTime", "_CosTime", "_PiTime",
  "brimo_4LightPosX0", "brimo_4LightPosY0", "brimo_4LightPosZ0", "brimo_4LightAtten0", "brimo_LightmapST",
  "brimo_FogStart", "brimo_FogEnd", "brimo_FogDensity", "brimo_FogColor", "brimo_ColorSpaceGrey", "brimo_NPOTScale",
  "white_TexelSize", "black_TexelSize", "red_TexelSize", "gray_TexelSize", "grey_TexelSize",
  "grayscaleRamp_TexelSize", "greyscaleRamp_TexelSize", "bump_TexelSize", "lightmap_TexelSize",
  "brimo_Lightmap_TexelSize", "brimo_LightmapInd_TexelSize", "brimo_LightmapThird_TexelSize",
  "_LightTextureB0_TexelSize", "_GUIClipTexture_TexelSize", "_DitherMaskLOD_TexelSize", "brimo_RandomRotation16_TexelSize",
  "_glesFFColor", "_glesTextureEnvColor0", "_glesTextureEnvColor1", "_glesTextureEnvColor2", "_glesTextureEnvColor3",
  "_glesTextureEnvColor4", "_glesTextureEnvColor5", "_glesTextureEnvColor6", "_glesTextureEnvColor7",
  "_glesFrontMaterial.emission", "_glesFrontMaterial.ambient", "_glesFrontMaterial.diffuse",
  "_glesFrontMaterial.specular", "_glesFrontMaterial.shininess", "_glesAlphaTestReference",
  "_glesFogColor", "_glesFogParams"};

const char* const kMatrixPropertyNames[kShaderMatCount] = {
  "_WorldToCamera", "_CameraToWorld", "_World2Shadow", "_World2Shadow1", "_World2Shadow2", "_World2Shadow3",
  "brimo_LightmapMatrix", "_Projector", "_ProjectorDistance", "_ProjectorClip", "_GUIClipTextureMatrix", "_LightMatrix0"};

// The two spellings are separate entries, not aliases: "gray" is 3 and "grey" is 4, so a value
// stored under one is not seen under the other.
const char* const kTextureNames[kShaderTexEnvCount] = {
  "white", "black", "red", "gray", "grey", "grayscaleRamp", "greyscaleRamp", "bump", "lightmap",
  "brimo_Lightmap", "brimo_LightmapInd", "brimo_LightmapThird", "_DitherMaskLOD", "brimo_RandomRotation16"};

struct NamedIndex
{
  const char* name;
  int32_t index;
};

// The indices are written by hand and must follow any reordering of kVectorParamNames. For
// example, glstate_light2_attenuation gives 14, the slot of brimo_LightAtten2. The spot
// directions, 8 to 11, already carry their glstate names in the main table.
const NamedIndex kVectorAliases[] = {
  {"glstate_light0_diffuse", 0}, {"glstate_light1_diffuse", 1}, {"glstate_light2_diffuse", 2}, {"glstate_light3_diffuse", 3},
  {"glstate_light0_position", 4}, {"glstate_light1_position", 5}, {"glstate_light2_position", 6}, {"glstate_light3_position", 7},
  {"glstate_light0_attenuation", 12}, {"glstate_light1_attenuation", 13}, {"glstate_light2_attenuation", 14},
  {"glstate_light3_attenuation", 15}};

const NamedIndex kMatrixPropertyAliases[] = {
  {"brimo_World2Shadow", 2}, {"brimo_World2Shadow0", 2}, {"brimo_World2Shadow1", 3},
  {"brimo_World2Shadow2", 4}, {"brimo_World2Shadow3", 5}};

// One table's names and aliases, sorted by name for a binary search.
class NameLookup
{
public:
  // N comes from the table's own type, so the loop covers exactly its entries. Only the name
  // pointers are stored, so the strings must outlive the lookup, as literals do.
  template<size_t N>
  void Build(const char* const (&names)[N], const NamedIndex* aliases, size_t aliasCount)
  {
    m_Entries.reserve(N + aliasCount);
    for (size_t i = 0; i < N; ++i)
      m_Entries.push_back(NamedIndex{names[i], int32_t(i)});
    for (size_t i = 0; i < aliasCount; ++i)
      m_Entries.push_back(aliases[i]);
    // Names must be distinct across table and aliases: with two equal names, which index a search
    // returns would depend on how the sort happened to leave them.
    std::sort(m_Entries.begin(), m_Entries.end(), [](const NamedIndex& a, const NamedIndex& b) { return strcmp(a.name, b.name) < 0; });
  }

  bool Find(const char* name, int32_t* outIndex) const
  {
    if (name == nullptr)
      return false;
    // This must order names just as the sort in Build does. It yields the first entry not below
    // the key, which need not be equal: "brimo_Fog" lands on "brimo_FogColor" and is rejected by
    // the strcmp that follows.
    const NamedIndex* it = std::lower_bound(m_Entries.begin(), m_Entries.end(), name,
                                            [](const NamedIndex& e, const char* key) { return strcmp(e.name, key) < 0; });
    if (it == m_Entries.end() || strcmp(it->name, name) != 0)
      return false;
    // A caller that only wants to know whether the name exists may pass null.
    if (outIndex != nullptr)
      *outIndex = it->index;
    return true;
  }

private:
  dynamic_array<NamedIndex> m_Entries = dynamic_array<NamedIndex>(kMemRenderer);
};

struct NameLookups
{
  NameLookup matrixParams;
  NameLookup vectors;
  NameLookup matrixProperties;
  NameLookup textures;
};

// Null until the tables are complete. The release store that publishes the pointer pairs with the
// acquire loads in Lookups, so a thread that sees the pointer also sees the filled tables.
std::atomic<NameLookups*> gLookups{nullptr};
Mutex gLookupsLock;

// The common path costs one atomic load and takes no lock. The reference returned is not protected
// against a concurrent cleanup.
const NameLookups& Lookups()
{
  NameLookups* lookups = gLookups.load(std::memory_order_acquire);
  if (lookups != nullptr)
    return *lookups;
  InitBuiltinParamNameLookups();
  return *gLookups.load(std::memory_order_acquire);
}

template<size_t N>
const char* NameAt(const char* const (&names)[N], int32_t index)
{
  return index >= 0 && size_t(index) < N ? names[index] : nullptr;
}
}

void InitBuiltinParamNameLookups()
{
  gLookupsLock.Lock();
  // Checked again under the lock because another thread may have built the tables while this one
  // waited. The lock already orders the access, so a relaxed load is enough.
  if (gLookups.load(std::memory_order_relaxed) == nullptr)
  {
    NameLookups* lookups = BRIMO_NEW(NameLookups, kMemRenderer)();
    lookups->matrixParams.Build(kMatrixParamNames, nullptr, 0);
    lookups->vectors.Build(kVectorParamNames, kVectorAliases, std::size(kVectorAliases));
    lookups->matrixProperties.Build(kMatrixPropertyNames, kMatrixPropertyAliases, std::size(kMatrixPropertyAliases));
    lookups->textures.Build(kTextureNames, nullptr, 0);
    // Stored last: publishing any earlier would let a search on another thread read a half-filled
    // table.
    gLookups.store(lookups, std::memory_order_release);
  }
  gLookupsLock.Unlock();
}

void CleanupBuiltinParamNameLookups()
{
  gLookupsLock.Lock();
  // Leaving null behind means a later search builds the tables afresh instead of using freed ones.
  BRIMO_DELETE(gLookups.exchange(nullptr, std::memory_order_acq_rel), kMemRenderer);
  gLookupsLock.Unlock();
}

const char* GetBuiltinMatrixParamName(int32_t index) { return NameAt(kMatrixParamNames, index); }
const char* GetBuiltinVectorParamName(int32_t index) { return NameAt(kVectorParamNames, index); }
const char* GetBuiltinMatrixPropertyName(int32_t index) { return NameAt(kMatrixPropertyNames, index); }
const char* GetBuiltinTextureName(int32_t index) { return NameAt(kTextureNames, index); }

bool FindBuiltinMatrixParam(const char* name, int32_t* outIndex) { return Lookups().matrixParams.Find(name, outIndex); }
bool FindBuiltinVectorParam(const char* name, int32_t* outIndex) { return Lookups().vectors.Find(name, outIndex); }
// An alias does not survive a round trip: "brimo_World2Shadow0" gives 2, and
// GetBuiltinMatrixPropertyName(2) gives "_World2Shadow".
bool FindBuiltinMatrixPropertyParam(const char* name, int32_t* outIndex) { return Lookups().matrixProperties.Find(name, outIndex); }
bool FindBuiltinTexEnvParam(const char* name, int32_t* outIndex) { return Lookups().textures.Find(name, outIndex); }

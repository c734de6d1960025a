/*
 * Keeps a terrain's detail counts in a square grid of square patches, and builds the mesh
 * templates and texture atlas of the prototypes placed there. A patch lists its prototypes in
 * layerIndices, and numberOfObjects holds one block of m_PatchSamples squared bytes per listed
 * layer, in the same order. Rectangles are read and written through ForEachDetailPatchInRect,
 * which cuts them at patch borders. RefreshPrototypes caches raw templates, settles the atlas,
 * then maps the template uvs into it. Loading may pack that atlas earlier through
 * SetupPreloadedAtlas, and RefreshPrototypes then finishes it.
 */
#include "Runtime/Terrain/DetailDatabase.h"

#include <algorithm>
#include <array>
#include <string>
#include "Runtime/BaseClasses/HiddenObject.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Renderer.h"
#include "Runtime/Geometry/TextureAtlas.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Terrain/TerrainPropertyNames.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Counted along one side; the patch array holds the square of it.
constexpr int32_t kMaxDetailPatchCount = 10000;
// SetDetailResolution clamps to both bounds, while CheckLoadedPatches accepts loaded sizes from 1
// up and uses this one as its fallback.
constexpr int32_t kMinDetailPatchSamples = 8;
constexpr int32_t kMaxDetailPatchSamples = 1000;
constexpr int32_t kMaxAtlasSize = 2048;
constexpr size_t kMaxTemplateIndicesPerVertex = 64;
constexpr const char* kZeroDetailResolution = "Terrain has zero detail resolution";

// The cells of one patch that a rectangle covers: x0 <= x < x1, y0 <= y < y1.
struct DetailPatchCells
{
  int32_t px, py, x0, x1, y0, y1;
};

// Visits every patch the rectangle touches, rows outer, with the cells it
// covers there. A rectangle past the terrain's edge is cut to the patches
// that exist, and only cells inside the rectangle are visited, so the
// caller's index (py * s + y - yBase) * width + (px * s + x - xBase) stays
// inside its width x height array.
template<class Visit>
void ForEachDetailPatchInRect(int32_t patchCount, int32_t samples, int32_t xBase, int32_t yBase, int32_t width, int32_t height,
                              Visit visit)
{
  // The sums are 64-bit so that xBase + width cannot overflow. With s = 8, xBase = 6 and width = 4
  // the end is 10: patch 0 gets cells 6 to 8 and patch 1 gets cells 0 to 2, upper ends excluded.
  const int64_t s = samples, n = patchCount;
  // Needs at least one patch, since the upper bound is n - 1; the callers check the count first.
  const auto patchOf = [&](int64_t sample) { return int32_t(std::clamp<int64_t>(sample / s, 0, n - 1)); };
  // The last patch is found from the end just past the rectangle, so it may have no covered cell.
  // With s = 8, xBase = 0 and width = 8, patch 1 gets the range 0 to 0, and the test before visit
  // drops it.
  const int32_t firstX = patchOf(xBase), lastX = patchOf(int64_t(xBase) + width);
  const int32_t firstY = patchOf(yBase), lastY = patchOf(int64_t(yBase) + height);
  for (int32_t py = firstY; py <= lastY; ++py)
    for (int32_t px = firstX; px <= lastX; ++px)
    {
      const auto local = [&](int64_t sample, int32_t patch) { return int32_t(std::clamp<int64_t>(sample - patch * s, 0, s)); };
      const DetailPatchCells cells{px, py, local(xBase, px), local(int64_t(xBase) + width, px),
                                   local(yBase, py), local(int64_t(yBase) + height, py)};
      if (cells.x0 < cells.x1 && cells.y0 < cells.y1)
        visit(cells);
    }
}

// The position of prototype in the patch's layers, or -1.
int32_t FindDetailSlot(const DetailPatch& patch, int32_t prototype)
{
  // The cast to a byte wraps, so 257 would match prototype 1; the range test below turns such a
  // match into -1.
  const auto found = std::find(patch.layerIndices.begin(), patch.layerIndices.end(), uint8_t(prototype));
  return found != patch.layerIndices.end() && prototype >= 0 && prototype <= 255 ? int32_t(found - patch.layerIndices.begin())
                                                                                  : -1;
}

// Empties the template; the normals stay as they were (the quad writes none).
void ClearPrototypeMesh(DetailPrototype& prototype)
{
  prototype.vertices.clear();
  prototype.uvs.clear();
  prototype.colors.clear();
  prototype.triangles.clear();
}

// Why a prototype places nothing. Composed for whoever wants to surface it;
// nothing is logged, as invalid prototypes are not errors.
struct DetailPrototypeFailure
{
  std::string reason;
};

std::string MissingPrototypeReason(const GameObject* gameObject)
{
  return gameObject != nullptr ? std::string("Missing prototype ") + gameObject->GetName() : std::string("Missing prototype");
}

Texture2D* AsTexture2D(Object* object)
{
  return object != nullptr && object->IsDerivedFrom(Texture2D::kClassID) ? static_cast<Texture2D*>(object) : nullptr;
}

// Copies the prefab's one mesh into the template; the material's main
// texture, or a failure.
bool CachePrototypeFromPrefab(DetailPrototype& prototype, GameObject* gameObject, Texture2D*& texture,
                              DetailPrototypeFailure& failure)
{
  if (gameObject == nullptr)
  {
    failure.reason = MissingPrototypeReason(gameObject);
    return false;
  }
  const std::string name = gameObject->GetName();
  Renderer* renderer = gameObject->QueryComponent<Renderer>();
  if (renderer == nullptr)
  {
    failure.reason = "Missing renderer " + name;
    return false;
  }
  // A template carries a single texture into the atlas, so a prefab with several materials is
  // refused.
  if (renderer->GetMaterialCount() != 1)
  {
    failure.reason = name + " must have exactly one material.";
    return false;
  }
  Material* material = renderer->GetMaterialArray()[0].Dereference();
  if (material == nullptr)
  {
    failure.reason = "Missing material " + name;
    return false;
  }
  MeshFilter* filter = gameObject->QueryComponent<MeshFilter>();
  if (filter == nullptr)
  {
    failure.reason = "Missing mesh filter " + name;
    return false;
  }
  Mesh* mesh = filter->GetSharedMesh().Dereference();
  if (mesh == nullptr)
  {
    failure.reason = "Missing mesh " + name;
    return false;
  }
  const uint32_t count = mesh->GetVertexCount();
  // A template past a patch mesh's vertex cap could never be placed, and its
  // indices would not fit 16 bits.
  if (count == 0 || count > uint32_t(DetailDatabase::kMaxPatchVertices))
  {
    failure.reason = "No vertices available " + name;
    return false;
  }
  // From here on the template is filled while checks are still to come. A later failure leaves it
  // half written, and CachePrototypeMeshes then clears it.
  prototype.vertices.resize(count);
  mesh->GetVertices(prototype.vertices.data());
  const VertexData& data = mesh->GetVertexData();
  // Missing colours become opaque white and missing normals point straight up. Missing uvs get no
  // such substitute and refuse the prefab, because the atlas mapping works on them.
  if (data.HasChannel(kShaderChannelColor))
  {
    prototype.colors.resize(count);
    mesh->GetColors32(prototype.colors.data());
  }
  else
    prototype.colors.assign(count, ColorRGBA32(255, 255, 255, 255));
  if (data.HasChannel(kShaderChannelNormal))
  {
    prototype.normals.clear();
    for (auto it = mesh->GetNormalBegin(), end = mesh->GetNormalEnd(); it != end; ++it)
      prototype.normals.push_back(*it);
  }
  else
    prototype.normals.assign(count, Vector3f(0.0f, 1.0f, 0.0f));
  if (!data.HasChannel(kShaderChannelTexCoord0))
  {
    failure.reason = "No uvs available " + name;
    return false;
  }
  prototype.uvs.resize(count);
  mesh->GetUv(0, prototype.uvs.data());
  dynamic_array<uint32_t> triangles;
  mesh->GetTriangles(triangles);
  if (triangles.empty())
  {
    failure.reason = "No triangles available " + name;
    return false;
  }
  // Indices per vertex past any real mesh's would let a capped patch still
  // ask for an index buffer beyond 32-bit counts.
  if (triangles.size() > size_t(count) * kMaxTemplateIndicesPerVertex)
  {
    failure.reason = "Too many triangles " + name;
    return false;
  }
  prototype.triangles.resize(triangles.size());
  for (size_t i = 0; i < triangles.size(); ++i)
  {
    // Tested before narrowing: an index at or past count would point outside the template, and one
    // below it fits 16 bits because count is capped above.
    if (triangles[i] >= count)
    {
      failure.reason = "No triangles available " + name;
      return false;
    }
    prototype.triangles[i] = uint16_t(triangles[i]);
  }
  // The texture may come out null and the prefab still counts as cached; the packer then gets a
  // null entry for it.
  texture = AsTexture2D(material->GetTexture(DetailPropertyNames::mainTex));
  return true;
}

// Builds an upright quad one unit wide and high, centred on x and standing on y = 0. Vertices run
// foot left, top left, top right, foot right, and the colours and uvs follow that order. The foot
// is darker than the top and has zero alpha.
void CacheBillboardQuad(DetailPrototype& prototype)
{
  const ColorRGBA32 foot(160, 160, 160, 0), top(255, 255, 255, 255);
  prototype.vertices = {Vector3f(-0.5f, 0.0f, 0.0f), Vector3f(-0.5f, 1.0f, 0.0f), Vector3f(0.5f, 1.0f, 0.0f), Vector3f(0.5f, 0.0f, 0.0f)};
  prototype.colors = {foot, top, top, foot};
  prototype.uvs = {Vector2f(0.0f, 0.0f), Vector2f(0.0f, 1.0f), Vector2f(1.0f, 1.0f), Vector2f(1.0f, 0.0f)};
  prototype.triangles = {0, 1, 2, 2, 3, 0};
}
}  // namespace

// The atlas is created by this class and belongs to it, so it goes with the database.
DetailDatabase::~DetailDatabase() { DeleteObject(m_AtlasTexture); }

void DetailDatabase::UpdateUsers(int32_t flags)
{
  if (m_Owner != nullptr)
    m_Owner->UpdateUsers(flags);
}

// Brings loaded data back to what the other methods index without checking: the patch array is the
// count squared, and a patch holds one full block per distinct layer. What does not fit is
// emptied, not repaired, and one error covers the whole terrain.
void DetailDatabase::CheckLoadedPatches(const char* assetName)
{
  m_PatchCount = std::clamp(m_PatchCount, 0, kMaxDetailPatchCount);
  bool emptied = false;
  // Without a usable sample size the stored blocks cannot be divided into cells, so all patches
  // go. This counts as a loss only if one of them held something.
  if (m_PatchSamples < 1 || m_PatchSamples > kMaxDetailPatchSamples)
  {
    m_PatchSamples = kMinDetailPatchSamples;
    for (DetailPatch& patch : m_Patches)
      emptied = emptied || !patch.layerIndices.empty() || !patch.numberOfObjects.empty();
    m_Patches.clear();
    m_PatchCount = 0;
  }
  // After the reset above both sides are zero, so an empty terrain raises no error here.
  if (m_Patches.size() != size_t(m_PatchCount) * size_t(m_PatchCount))
  {
    emptied = true;
    m_Patches.clear();
    m_PatchCount = 0;
  }
  const size_t cells = size_t(m_PatchSamples) * size_t(m_PatchSamples);
  for (DetailPatch& patch : m_Patches)
  {
    std::array<bool, 256> seen{};
    // With 8 samples a block is 64 bytes, so a patch with 3 layers must hold exactly 192.
    bool whole = patch.numberOfObjects.size() == patch.layerIndices.size() * cells;
    for (size_t i = 0; whole && i < patch.layerIndices.size(); ++i)
    {
      // A layer listed twice would hide its second block, because FindDetailSlot stops at the
      // first match.
      whole = !seen[patch.layerIndices[i]];
      seen[patch.layerIndices[i]] = true;
    }
    if (!whole)
    {
      patch.layerIndices.clear();
      patch.numberOfObjects.clear();
      emptied = true;
    }
    patch.dirty = false;
  }
  if (emptied)
    ErrorString(FormatString("The detail data of terrain data '%s' does not match its detail resolution; the patches that "
                             "did not match were emptied.",
                             assetName)
                  .c_str());
}

// Drops all stored details; the new patches start without layers.
void DetailDatabase::SetDetailResolution(int32_t resolution, int32_t resolutionPerPatch)
{
  // The division rounds down: 1000 over 16 gives 62 patches a side, which cover 992 cells. A zero
  // resolutionPerPatch gives no patches instead of a division by zero.
  const int64_t patches = resolutionPerPatch != 0 ? int64_t(resolution) / resolutionPerPatch : 0;
  m_PatchCount = int32_t(std::clamp<int64_t>(patches, 0, kMaxDetailPatchCount));
  m_PatchSamples = std::clamp(resolutionPerPatch, kMinDetailPatchSamples, kMaxDetailPatchSamples);
  m_Patches.clear();
  m_Patches.resize(size_t(m_PatchCount) * size_t(m_PatchCount));
}

// A null out gives just the count, so a caller can size its array and ask again. The indices come
// out in ascending order, whatever order the patches list them in.
int32_t DetailDatabase::GetSupportedLayers(int32_t xBase, int32_t yBase, int32_t width, int32_t height, int32_t* out) const
{
  if (m_PatchCount < 1)
  {
    ErrorString(kZeroDetailResolution);
    return 0;
  }
  std::vector<bool> used(m_DetailPrototypes.size(), false);
  ForEachDetailPatchInRect(m_PatchCount, m_PatchSamples, xBase, yBase, width, height, [&](const DetailPatchCells& cells) {
    // A patch can list an index that the current prototypes do not reach; it is skipped instead of
    // being written past the flags.
    for (uint8_t index : m_Patches[size_t(cells.py) * m_PatchCount + cells.px].layerIndices)
      if (index < used.size())
        used[index] = true;
  });
  int32_t count = 0;
  for (size_t i = 0; i < used.size(); ++i)
    if (used[i])
    {
      if (out != nullptr)
        out[count] = int32_t(i);
      ++count;
    }
  return count;
}

// Fills out row by row, but only where a patch holds the layer. Cells of other patches, or off the
// terrain, keep what the caller put there.
void DetailDatabase::GetLayer(int32_t xBase, int32_t yBase, int32_t width, int32_t height, int32_t layer, int32_t* out) const
{
  if (m_PatchCount <= 0)
  {
    ErrorString(kZeroDetailResolution);
    return;
  }
  if (layer < 0 || size_t(layer) >= m_DetailPrototypes.size())
    return;
  const int32_t s = m_PatchSamples;
  ForEachDetailPatchInRect(m_PatchCount, s, xBase, yBase, width, height, [&](const DetailPatchCells& c) {
    const DetailPatch& patch = m_Patches[size_t(c.py) * m_PatchCount + c.px];
    const int32_t slot = FindDetailSlot(patch, layer);
    if (slot < 0)
      return;
    // Blocks lie in the order of layerIndices: with s = 8, slot 2 starts at byte 128.
    const uint8_t* values = patch.numberOfObjects.data() + size_t(slot) * s * s;
    // The index turns patch cells back into rectangle cells: with s = 8, xBase = 6 and width = 4,
    // cell x = 0 of patch 1 lands in column 8 - 6 = 2.
    for (int32_t y = c.y0; y < c.y1; ++y)
      for (int32_t x = c.x0; x < c.x1; ++x)
        out[(int64_t(c.py) * s + y - yBase) * width + (int64_t(c.px) * s + x - xBase)] = values[y * s + x];
  });
}

void DetailDatabase::SetLayers(int32_t xBase, int32_t yBase, int32_t width, int32_t height, int32_t layer, const int32_t* values)
{
  // Patches keep their layer indices in bytes: a prototype past 255 would
  // wrap onto another one, so it is refused like a missing one.
  if (layer < 0 || size_t(layer) >= m_DetailPrototypes.size() || layer > UINT8_MAX)
  {
    ErrorString("Detail index out of bounds in DetailDatabase.SetLayers");
    return;
  }
  if (m_PatchCount <= 0)
  {
    ErrorString(kZeroDetailResolution);
    return;
  }
  const int32_t s = m_PatchSamples;
  const size_t cells = size_t(s) * s;
  ForEachDetailPatchInRect(m_PatchCount, s, xBase, yBase, width, height, [&](const DetailPatchCells& c) {
    DetailPatch& patch = m_Patches[size_t(c.py) * m_PatchCount + c.px];
    int32_t slot = FindDetailSlot(patch, layer);
    if (slot < 0)
    {
      // The new block goes at the end, in step with the index appended here, and starts at zero so
      // that cells outside the rectangle count as empty.
      slot = int32_t(patch.layerIndices.size());
      patch.layerIndices.push_back(uint8_t(layer));
      patch.numberOfObjects.resize(patch.numberOfObjects.size() + cells, 0);
    }
    // Taken after the resize above, which may move the bytes.
    uint8_t* stored = patch.numberOfObjects.data() + size_t(slot) * cells;
    for (int32_t y = c.y0; y < c.y1; ++y)
      for (int32_t x = c.x0; x < c.x1; ++x)
      {
        const int32_t given = values[(int64_t(c.py) * s + y - yBase) * width + (int64_t(c.px) * s + x - xBase)];
        // Counts are kept in a byte: 300 is stored as 255 and -5 as 0.
        const uint8_t value = uint8_t(std::clamp(given, 0, 255));
        // Writing the value that is already there leaves the patch unmarked.
        if (stored[y * s + x] != value)
        {
          stored[y * s + x] = value;
          patch.dirty = true;
        }
      }
    // Tests the whole block, not just the rectangle. A layer with no objects left loses its block
    // and its index together, which keeps the two arrays in step and lets IsPatchEmpty look at
    // layerIndices alone. The slots behind it move down by one.
    if (std::all_of(stored, stored + cells, [](uint8_t v) { return v == 0; }))
    {
      const auto begin = patch.numberOfObjects.begin() + ptrdiff_t(size_t(slot) * cells);
      patch.numberOfObjects.erase(begin, begin + ptrdiff_t(cells));
      patch.layerIndices.erase(patch.layerIndices.begin() + slot);
    }
  });
  // The dirty flags are still set while the users are told, and are cleared only afterwards.
  UpdateUsers(kTerrainRemoveDirtyDetailsImmediately);
  ResetDirtyDetails();
}

void DetailDatabase::ResetDirtyDetails()
{
  for (DetailPatch& patch : m_Patches)
    patch.dirty = false;
}

// A patch off the grid counts as empty, and IsPatchDirty reports it as unchanged, so callers need
// not check the range.
bool DetailDatabase::IsPatchEmpty(int32_t x, int32_t y) const
{
  if (x < 0 || y < 0 || x >= m_PatchCount || y >= m_PatchCount)
    return true;
  return m_Patches[size_t(y) * m_PatchCount + x].layerIndices.empty();
}

bool DetailDatabase::IsPatchDirty(int32_t x, int32_t y) const
{
  if (x < 0 || y < 0 || x >= m_PatchCount || y >= m_PatchCount)
    return false;
  return m_Patches[size_t(y) * m_PatchCount + x].dirty;
}

void DetailDatabase::SetDetailPrototypes(const std::vector<DetailPrototype>& prototypes)
{
  m_DetailPrototypes = prototypes;
  // Templates and atlas are rebuilt before the users are told, so they do not meet new prototypes
  // with old templates.
  RefreshPrototypes();
  UpdateUsers(kTerrainFlushEverythingImmediately);
}

void DetailDatabase::RemoveDetailPrototype(int32_t) { ErrorString("only implemented in editor"); }

// Expects one entry in textures per prototype. A prototype that fails stays in the list with an
// empty template and a null texture, because patches refer to prototypes by position.
void DetailDatabase::CachePrototypeMeshes(std::vector<Texture2D*>& textures)
{
  for (size_t i = 0; i < m_DetailPrototypes.size(); ++i)
  {
    DetailPrototype& prototype = m_DetailPrototypes[i];
    GameObject* gameObject = prototype.prototype.Dereference();
    DetailPrototypeFailure failure;
    bool cached = false;
    if (prototype.usePrototypeMesh != 0)
      cached = CachePrototypeFromPrefab(prototype, gameObject, textures[i], failure);
    else if (Texture2D* texture = prototype.prototypeTexture.Dereference())
    {
      CacheBillboardQuad(prototype);
      textures[i] = texture;
      cached = true;
    }
    else
      failure.reason = MissingPrototypeReason(gameObject);
    if (!cached)
    {
      ClearPrototypeMesh(prototype);
      textures[i] = nullptr;
    }
  }
}

// Rewrites the uvs in place, so it may run only once after each caching; a second run would map
// them again. With a rect at x = 0.5 and width 0.25, u = 1 becomes 0.75.
void DetailDatabase::MapTemplatesIntoAtlas()
{
  // Preloaded rects come from a list of their own, whose length may differ from the prototypes'.
  const size_t count = std::min(m_DetailPrototypes.size(), m_AtlasRects.size());
  for (size_t i = 0; i < count; ++i)
  {
    const Rectf& r = m_AtlasRects[i];
    for (Vector2f& uv : m_DetailPrototypes[i].uvs)
      uv = Vector2f(r.x + r.width * uv.x, r.y + r.height * uv.y);
  }
}

void DetailDatabase::RefreshPrototypes()
{
  std::vector<Texture2D*> textures(m_DetailPrototypes.size(), nullptr);
  // Writes unmapped uvs again, which MapTemplatesIntoAtlas needs in both branches below.
  CachePrototypeMeshes(textures);
  // An instance id of zero marks an atlas from SetupPreloadedAtlas. Its rects are already in
  // m_AtlasRects, so it is not packed again.
  if (m_AtlasTexture != nullptr && m_AtlasTexture->GetInstanceID() == 0)
  {
    // Packed on the loading thread: it only needs entering and uploading.
    AssignInstanceId(m_AtlasTexture);
    m_AtlasTexture->SetHideFlags(kHideAndDontSave);
    m_AtlasTexture->SetWrapMode(1);
    MapTemplatesIntoAtlas();
    m_AtlasTexture->PostLoad(kPostLoadDefault);
    m_PrototypesDirty = false;
    return;
  }
  // Made once; later refreshes pack into the same object.
  if (m_AtlasTexture == nullptr)
  {
    m_AtlasTexture = static_cast<Texture2D*>(ProduceObject<Texture2D>(kMemTexture, kCreateObjectDefault));
    // m_PrototypesDirty is left as it was, so if it was set, RefreshPrototypesIfDirty tries again.
    if (m_AtlasTexture == nullptr)
      return;
    AssignInstanceId(m_AtlasTexture);
    m_AtlasTexture->Reset();
    m_AtlasTexture->SetHideFlags(kHideAndDontSave);
    m_AtlasTexture->InitTexture(2, 2, kTexFormatARGB32, Texture2D::kMipmapMask, 1);
    m_AtlasTexture->SetWrapMode(1);
  }
  m_AtlasRects.assign(textures.size(), Rectf());
  PackTexturesIntoAtlas(*m_AtlasTexture, kMaxAtlasSize, int32_t(textures.size()), textures.data(), m_AtlasRects.data(), 0, true,
                        false);
  MapTemplatesIntoAtlas();
  m_PrototypesDirty = false;
}

void DetailDatabase::RefreshPrototypesIfDirty()
{
  if (m_PrototypesDirty)
    RefreshPrototypes();
}

// Packs the atlas ahead of RefreshPrototypes. One texture that is missing or of another class
// abandons the preload before anything is made, and RefreshPrototypes then does the packing
// itself.
void DetailDatabase::SetupPreloadedAtlas()
{
  if (m_PreloadTextureAtlasData.empty())
    return;
  std::vector<Texture2D*> textures;
  textures.reserve(m_PreloadTextureAtlasData.size());
  // The order is kept, since rect i is later applied to prototype i.
  for (const PPtr<Texture2D>& reference : m_PreloadTextureAtlasData)
  {
    Texture2D* texture = AsTexture2D(FindOrLoadObjectAnyThread(reference.GetInstanceID()));
    if (texture == nullptr)
      return;
    textures.push_back(texture);
  }
  Texture2D* atlas = static_cast<Texture2D*>(ProduceObject<Texture2D>(kMemTexture, kCreateObjectDefault));
  if (atlas == nullptr)
    return;
  atlas->Reset();
  atlas->ThreadAwake();
  m_AtlasRects.assign(textures.size(), Rectf());
  PackTexturesIntoAtlas(*atlas, kMaxAtlasSize, int32_t(textures.size()), textures.data(), m_AtlasRects.data(), 0, false, false);
  // The old atlas goes only after the new one is packed. The new one gets no instance id here,
  // which is how RefreshPrototypes recognises it.
  DeleteObject(m_AtlasTexture);
  m_AtlasTexture = atlas;
}

// Linking materials into one package and generating their outputs: runs on
// the generator thread, except PrepareInputs, which the main thread also calls
// to resolve references.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/ProceduralTexture.h"
#include "Runtime/Graphics/SubstanceArchive.h"
#include "Runtime/Graphics/SubstanceSystem.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Shaders/ProceduralMaterial.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// The material the linker's renumbering hook applies to (generator thread).
ProceduralMaterial* gLinkingMaterial = nullptr;

// Engine inputs are enumerated until the engine says there are no more; this
// bounds the walk over a package's count.
constexpr uint32_t kMaxEngineInputs = 1u << 16;

// On the main thread the reference is loaded, and cleared when nothing
// answers; elsewhere only objects already in memory resolve.
template<class T>
bool Resolve(PPtr<T>& reference, T*& out, bool mainThread)
{
  out = nullptr;
  // A null reference counts as resolved, with out left null. Callers must therefore check the
  // pointer itself when they need the object.
  if (reference.IsNull())
    return true;
  if (mainThread)
  {
    out = reference.Dereference();
    // Clearing the reference here lets later passes treat a missing object as none, so the
    // main-thread path returns true whatever happened. Only the other path can report failure.
    if (out == nullptr)
      reference = PPtr<T>();
    return true;
  }
  // The lookup by instance ID loads nothing, so an object that is absent or of another class fails
  // here. The class check has to come before the static_cast below, which does no checking of its
  // own.
  Object* object = FindObjectByIdLocked(reference.GetInstanceID());
  if (object == nullptr || !object->IsDerivedFrom(T::kClassID))
    return false;
  out = static_cast<T*>(object);
  return true;
}

// Owns the linker pair, so each early return in LearnIdentifiers and LinkMaterials releases
// whatever had been created by then. It has no copy protection: a copied scope would destroy the
// same pointers twice.
struct LinkerScope
{
  SubstanceLinkerContext* context = nullptr;
  SubstanceLinkerHandle* handle = nullptr;
  ~LinkerScope() { Destroy(); }
  void Destroy()
  {
    // The handle was created from the context, so it goes first. The null checks cover a creation
    // sequence that stopped halfway.
    if (handle != nullptr)
      substanceLinkerHandleDestroy(handle);
    if (context != nullptr)
      substanceLinkerContextDestroy(context);
    // Nulling both pointers makes a second call harmless: LinkMaterials calls Destroy itself, and
    // the destructor runs it again on return.
    handle = nullptr;
    context = nullptr;
  }
};

// Requested image code → texture format of the image filled, and whether the
// kit wants 16 bits per channel.
bool MapImageCode(uint8_t code, int32_t& format, bool& wide)
{
  // Reset on each call, so wide is false for 8-bit and unknown codes. The format is left untouched
  // when the code is unknown.
  wide = false;
  switch (code)
  {
  case kSubstancePixelRGBA: format = kTexFormatRGBA32; return true;
  case kSubstancePixelDXT1: format = kTexFormatDXT1; return true;
  case kSubstancePixelRGB: format = kTexFormatRGB24; return true;
  case kSubstancePixelDXT3: format = kTexFormatDXT3; return true;
  case kSubstancePixelAlpha: format = kTexFormatAlpha8; return true;
  // The 16-bit codes map to the 8-bit format with the same channels. The image is filled at 8
  // bits, and SetImageInput then widens it into a separate buffer.
  case kSubstancePixelRGBA16: format = kTexFormatRGBA32; wide = true; return true;
  case kSubstancePixelDXT5: format = kTexFormatDXT5; return true;
  case kSubstancePixelRGB16: format = kTexFormatRGB24; wide = true; return true;
  default: return false;
  }
}
}  // namespace

// Turns the stored references into pointers and image slots. The main thread has to run it first,
// because it loads objects and sizes m_ResolvedTextures; on another thread the same call only
// looks up what is in memory and returns false if something is absent. True does not promise a
// package: a null package reference also passes, so LinkMaterials tests m_Package separately.
bool ProceduralMaterial::PrepareInputs()
{
  if (m_Textures.empty())
    return false;
  const bool mainThread = CurrentThreadIsMainThread();
  if (!Resolve(m_SubstancePackage, m_Package, mainThread))
    return false;
  // Slots are numbered by image inputs alone. For inputs float, image, float, image the two images
  // get slots 0 and 1. ApplyInputs and SetImageInput repeat this count, so all three must agree on
  // which inputs are images.
  size_t slot = 0;
  for (SubstanceInput& input : m_Inputs)
  {
    if (input.internalType != kSubstanceInputImage)
      continue;
    Texture2D* texture = nullptr;
    if (!Resolve(input.value.texture, texture, mainThread))
      return false;
    // Taken only after Resolve, which may load a texture on the main thread, so the shared lock is
    // not held during a load.
    Mutex::AutoLock lock(GetProceduralInputLock());
    if (m_ImageSlots.size() <= slot)
      m_ImageSlots.resize(slot + 1);
    m_ImageSlots[slot].texture = PPtr<Texture2D>(texture);
    ++slot;
  }
  // Runs after the loop because it reads the textures that the loop has just put into the slots.
  if (mainThread)
    CopyImageInputs();
  // Only the main thread may change the size of this vector. Elsewhere a different size means the
  // texture list changed since the last main-thread call, so preparation fails instead of indexing
  // past the end.
  if (mainThread)
    m_ResolvedTextures.resize(m_Textures.size(), nullptr);
  else if (m_ResolvedTextures.size() != m_Textures.size())
    return false;
  for (size_t i = 0; i < m_Textures.size(); ++i)
  {
    if (!Resolve(m_Textures[i], m_ResolvedTextures[i], mainThread))
      return false;
    if (mainThread && m_ResolvedTextures[i] != nullptr)
      m_ResolvedTextures[i]->ResolveMaterial();
  }
  return true;
}

// Works in three steps: list the slot textures under the lock, copy their pixels without it, then
// store the copies under it again. The vectors textures, copies and gone share the slot index, so
// each loop turn must add exactly one entry to both copies and gone.
void ProceduralMaterial::CopyImageInputs()
{
  std::vector<PPtr<Texture2D>> textures;
  {
    Mutex::AutoLock lock(GetProceduralInputLock());
    for (const SubstanceImageSlot& slot : m_ImageSlots)
      textures.push_back(slot.texture);
  }
  // Made outside the lock: resolving may load the texture.
  std::vector<std::unique_ptr<const SubstanceImageCopy>> copies;
  std::vector<bool> gone;
  for (PPtr<Texture2D> reference : textures)
  {
    Texture2D* texture = reference.IsNull() ? nullptr : reference.Dereference();
    // Separates a reference that no longer resolves from a slot that never had a texture. Both get
    // an empty copy, but only the first has its slot reference cleared below.
    gone.push_back(!reference.IsNull() && texture == nullptr);
    if (texture == nullptr)
    {
      copies.emplace_back();
      continue;
    }
    auto copy = std::make_unique<SubstanceImageCopy>();
    copy->textureID = texture->GetInstanceID();
    copy->hasPixels = texture->GetRawImageData() != nullptr;
    // A texture with pixel data but no images keeps hasPixels true and pixels empty. SetImageInput
    // tests the two separately, the first to choose its error text and the second to decide
    // whether there is anything to read.
    if (copy->hasPixels && texture->GetImageCount() > 0)
    {
      const uint8_t* first = texture->GetRawImageData();
      copy->pixels.assign(first, first + texture->GetCompleteImageSize());
      copy->width = texture->GetDataWidth();
      copy->height = texture->GetDataHeight();
      copy->format = texture->GetTextureFormat();
      copy->mipCount = texture->CountMipmaps();
    }
    copies.push_back(std::move(copy));
  }
  Mutex::AutoLock lock(GetProceduralInputLock());
  // A slot set again meanwhile keeps its copy until the next queueing; one
  // whose texture was destroyed reads as having none, as resolving does.
  for (size_t i = 0; i < copies.size() && i < m_ImageSlots.size(); ++i)
  {
    // The slots may have changed while the lock was released. Comparing references keeps pixels of
    // the old texture from being stored beside a new one.
    if (m_ImageSlots[i].texture != textures[i])
      continue;
    m_ImageSlots[i].copy = std::move(copies[i]);
    if (gone[i])
      m_ImageSlots[i].texture = PPtr<Texture2D>();
  }
}

// Fills in the package's own input identifiers by linking the package alone and asking the
// resulting handle. It looks inputs up by internalIndex, so those indices must still be positions
// in the single package; LinkMaterials later overwrites them with positions in the merged one.
bool ProceduralMaterial::LearnIdentifiers(SubstanceContext* context)
{
  LinkerScope linker;
  if (substanceLinkerContextCreate(&linker.context, kSubstanceLinkerVersion, kSubstanceLinkerPlatform) != 0 ||
      substanceLinkerHandleCreate(&linker.handle, linker.context) != 0 ||
      substanceLinkerHandlePushAssemblyMemory(linker.handle, m_Package->GetBufferData(), m_Package->GetBufferSize()) != 0)
    return false;
  const void* data = nullptr;
  size_t size = 0;
  if (substanceLinkerHandleLink(linker.handle, &data, &size) != 0)
    return false;
  SubstanceHandle* handle = nullptr;
  if (substanceHandleInit(&handle, context, data, size, nullptr) != 0)
    return false;
  {
    Mutex::AutoLock lock(GetProceduralInputLock());
    for (SubstanceInput& input : m_Inputs)
    {
      SubstanceInputDesc description = {};
      if (substanceHandleDescribeInput(handle, input.internalIndex, &description) == 0)
        input.internalIdentifier = description.identifier;
    }
  }
  // The handle was built on data that the local linker produced, so it is dropped before the
  // linker scope ends.
  substanceHandleDrop(handle);
  return true;
}

// Packs several materials into one linked package: push and shuffle each one, select the outputs
// of those that succeeded, link, copy the result, then hand all of them one shared record. A
// material that fails on the way is logged and left out while the others go on. False means that
// no record was assigned.
bool ProceduralMaterial::LinkMaterials(const std::vector<ProceduralMaterial*>& materials)
{
  SubstanceSystem* system = GetSubstanceSystem();
  if (materials.empty() || system == nullptr)
    return false;
  LinkerScope linker;
  if (substanceLinkerContextCreate(&linker.context, kSubstanceLinkerVersion, kSubstanceLinkerPlatform) != 0)
  {
    ErrorString("Failed to initialize substance linker context");
    return false;
  }
  if (substanceLinkerContextSetHook(linker.context, kSubstanceLinkerHookRenumber, &OnLinkerRenumber) != 0)
  {
    ErrorString("Failed to set substance linker context");
    return false;
  }
  if (substanceLinkerHandleCreate(&linker.handle, linker.context) != 0)
  {
    ErrorString("Failed to initialize substance linker");
    return false;
  }

  std::vector<ProceduralMaterial*> kept;
  for (ProceduralMaterial* material : materials)
  {
    // Materials that already have an engine handle are skipped, so linking never replaces a record
    // in use. If that leaves nothing to link, the result is false.
    if (!material->PrepareInputs() || material->GetEngineHandle() != nullptr || material->m_Package == nullptr)
      continue;
    // Must be set before the push below, since the renumbering hook has no other way to know whose
    // identifiers are changing.
    gLinkingMaterial = material;
    for (ProceduralTexture* texture : material->m_ResolvedTextures)
      texture->SetLinkedOutputUID(texture->GetOwnOutputUID());
    // The first input stands for the whole list: an identifier of 0 there means that the
    // identifiers still have to be learned. This comes before the copy into linkedIdentifier
    // below, which would otherwise copy zeros.
    if (!material->m_Inputs.empty() && material->m_Inputs.front().internalIdentifier == 0)
      material->LearnIdentifiers(system->GetContext());
    {
      // The lock covers only this loop and is released before the push, because OnLinkerRenumber
      // takes the same lock.
      Mutex::AutoLock lock(GetProceduralInputLock());
      for (SubstanceInput& input : material->m_Inputs)
        input.linkedIdentifier = input.internalIdentifier;
    }
    const int32_t id = material->GetInstanceID();
    if (substanceLinkerHandlePushAssemblyMemory(linker.handle, material->m_Package->GetBufferData(),
                                                material->m_Package->GetBufferSize()) != 0)
    {
      ErrorStringObject("Failed to pack substance (substanceLinkerHandlePushAssemblyMemory)", id);
      continue;
    }
    if (!material->ShuffleOutputs(linker.handle))
    {
      ErrorStringObject("Failed to pack substance (ShuffleOutputs)", id);
      continue;
    }
    // For stored outputs the baked inputs become constants of the linked package, holding this
    // material's own values. The call uses linkedIdentifier, since the push may have renumbered
    // the input. A failure here is logged, but the material stays in the package.
    if ((material->m_Flags & kFlagFromStoredOutputs) != 0)
    {
      Mutex::AutoLock lock(GetProceduralInputLock());
      for (const SubstanceInput& input : material->m_Inputs)
      {
        if (!IsBakedSubstanceInput(input.name))
          continue;
        const int32_t values[4] = {SaturateToInt(input.value.scalar[0]), SaturateToInt(input.value.scalar[1]),
                                   SaturateToInt(input.value.scalar[2]), SaturateToInt(input.value.scalar[3])};
        if (substanceLinkerConstifyInput(linker.handle, input.linkedIdentifier, values) != 0)
          ErrorStringObject("Failed to pack substance (substanceLinkerConstifyInput)", id);
      }
    }
    kept.push_back(material);
  }
  // From here on the hook still accepts renumberings but applies them to no material.
  gLinkingMaterial = nullptr;

  if (!kept.empty())
  {
    // Clearing the selection first leaves out the outputs of materials whose package was pushed
    // but which then failed and never reached kept.
    if (substanceLinkerHandleSelectOutputs(linker.handle, Substance_Linker_Select_UnselectAll, 0) != 0)
    {
      ErrorString("Failed to pack substances (substanceLinkerHandleSelectOutputs)");
      return false;
    }
    // Walks backwards so that erasing an entry does not shift the ones still to be visited. The
    // break is needed because kept[i] no longer names this material after the erase.
    for (size_t i = kept.size(); i-- > 0;)
    {
      for (ProceduralTexture* texture : kept[i]->m_ResolvedTextures)
      {
        if (substanceLinkerHandleSelectOutputs(linker.handle, Substance_Linker_Select_Select,
                                               texture->GetSelectionUID()) != 0)
        {
          ErrorStringObject("Failed to pack substance (Substance_Linker_Select_Select)", kept[i]->GetInstanceID());
          kept.erase(kept.begin() + i);
          break;
        }
      }
    }
  }
  if (kept.empty())
    return false;

  const void* data = nullptr;
  size_t size = 0;
  if (substanceLinkerHandleLink(linker.handle, &data, &size) != 0 || size == 0)
  {
    ErrorString("Failed to pack substances (substanceLinkerHandleLink)");
    return false;
  }
  SubstanceHandleRecord* record = new SubstanceHandleRecord();
  // aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded up to
  // the next 32: 100 bytes become 128, while 128 stays 128. The engine is still given the
  // unrounded size.
  record->packageData = static_cast<uint8_t*>(std::aligned_alloc(32, (size + 31) & ~size_t(31)));
  if (record->packageData == nullptr)
  {
    delete record;
    ErrorString("Failed to pack substances (substanceHandleInit)");
    return false;
  }
  // The linked data comes from the linker, so it is copied before Destroy. The engine handle then
  // runs on the record's buffer, which has to live as long as the handle.
  std::memcpy(record->packageData, data, size);
  linker.Destroy();
  if (substanceHandleInit(&record->handle, system->GetContext(), record->packageData, size, nullptr) != 0)
  {
    ErrorString("Failed to pack substances (substanceHandleInit)");
    std::free(record->packageData);
    delete record;
    return false;
  }

  // The position in this list is the engine's input index. With identifiers 70 and 90 listed, an
  // input whose linkedIdentifier is 90 gets internalIndex 1.
  std::vector<uint32_t> engineInputs;
  for (uint32_t index = 0; index < kMaxEngineInputs; ++index)
  {
    SubstanceInputDesc description = {};
    if (substanceHandleDescribeInput(record->handle, index, &description) != 0)
      break;
    engineInputs.push_back(description.identifier);
  }

  Mutex::AutoLock lock(GetProceduralInputLock());
  for (size_t k = 0; k < kept.size(); ++k)
  {
    ProceduralMaterial* material = kept[k];
    bool complete = true;
    for (SubstanceInput& input : material->m_Inputs)
    {
      auto found = std::find(engineInputs.begin(), engineInputs.end(), input.linkedIdentifier);
      input.internalIndex = found != engineInputs.end() ? uint32_t(found - engineInputs.begin()) : UINT32_MAX;
      // A baked input of a stored-outputs material was made constant above, so its absence from
      // the engine's list is expected and does not make the material incomplete. ApplyInputs skips
      // the same inputs and never uses their UINT32_MAX index.
      if (input.internalIndex == UINT32_MAX &&
          !((material->m_Flags & kFlagFromStoredOutputs) != 0 && IsBakedSubstanceInput(input.name)))
        complete = false;
    }
    if (!complete)
      ErrorStringObject("Failed to pack substances (SubstanceInputDesc)", material->GetInstanceID());
    // The record starts with a reference count of 1, which stands for the first material. It gets
    // the record even when incomplete, so the record always has an owner; later materials get it
    // only when complete, and each adds one reference. With three complete materials the count
    // ends at 3.
    if (k == 0)
      material->m_HandleRecord = record;
    else if (complete)
    {
      material->m_HandleRecord = record;
      ++record->referenceCount;
    }
  }
  return true;
}

// Asks the linker for one new output per texture, with channels arranged for that texture's usage
// and format, and records the new UID as the linked one. It also extends the inputs'
// altered-output sets for textures that borrow their alpha. It returns false on a null texture or
// a failed linker call.
bool ProceduralMaterial::ShuffleOutputs(SubstanceLinkerHandle* linker)
{
  for (ProceduralTexture* texture : m_ResolvedTextures)
  {
    if (texture == nullptr)
      return false;
    texture->SetFlags(texture->GetFlags() & ~ProceduralTexture::kFlagAltered);
    // A separate first loop, because the second one reads the selection UID of sibling textures.
    // Each must already hold its value from before shuffling, whichever order the textures come
    // in.
    texture->SetSelectionUID(texture->GetLinkedOutputUID());
    texture->SetAlphaSibling(nullptr);
  }
  for (ProceduralTexture* texture : m_ResolvedTextures)
  {
    const uint32_t own = texture->GetSelectionUID();
    SubstanceChannelSource red = {own, 0, 0.0f, 0.0f}, green = {own, 1, 0.0f, 0.0f}, blue = {own, 2, 0.0f, 0.0f};
    SubstanceChannelSource alpha = {own, 3, 0.0f, 0.0f};
    uint32_t mapRanges = 0;
    const int32_t usage = texture->GetUsageMode();
    if (usage == 4)
    {
      red = {own, 0, 0.0f, 1.0f};
      green = {own, 1, 1.0f, 0.0f};
      blue = {own, 2, 0.0f, 1.0f};
      alpha = {own, 3, 0.0f, 1.0f};
      mapRanges = 1;
    }
    else if (usage == 3)
    {
      // Colour repeats channel 1 in all three slots and alpha takes channel 0, so this usage reads
      // only two channels of the output.
      red = green = blue = {own, 1, 1.0f, 0.0f};
      alpha = {own, 0, 0.0f, 1.0f};
      mapRanges = 1;
    }
    else
    {
      alpha.channel = texture->GetType() == 5 ? 0 : 3;
      // A non-zero alpha source names the type of another texture in this material, and the first
      // texture of that type supplies its channel 0 as alpha. If none matches, alpha stays with
      // the texture's own output.
      if (texture->GetAlphaSource() != 0)
      {
        for (ProceduralTexture* sibling : m_ResolvedTextures)
        {
          if (sibling->GetType() == texture->GetAlphaSource())
          {
            alpha = {sibling->GetSelectionUID(), 0, 0.0f, 0.0f};
            texture->SetAlphaSibling(sibling);
            break;
          }
        }
      }
    }
    SubstanceShuffleEntries entries = {};
    // The entries follow the byte order of the target format, so ARGB32 has alpha first and the
    // other formats have it last.
    if (texture->GetTextureParameters().textureFormat == kTexFormatARGB32)
    {
      entries.channels[0] = alpha;
      entries.channels[1] = red;
      entries.channels[2] = green;
      entries.channels[3] = blue;
    }
    else
    {
      entries.channels[0] = red;
      entries.channels[1] = green;
      entries.channels[2] = blue;
      entries.channels[3] = alpha;
    }
    entries.mapRanges = mapRanges;
    const uint32_t formatCode =
      texture->GetTextureParameters().textureFormat == kTexFormatDXT5 ? kSubstancePixelDXT5 : kSubstancePixelRGBA;
    uint32_t shuffled = 0;
    if (::ShuffleOutputs(linker, &shuffled, formatCode, 0, 2, &entries) != 0)
      return false;
    // Only the linked UID moves to the shuffled output. The selection UID keeps its earlier value,
    // so a later texture that borrows alpha from this one still reads the unshuffled output.
    texture->SetLinkedOutputUID(shuffled);

    Mutex::AutoLock lock(GetProceduralInputLock());
    const ProceduralTexture* sibling = texture->GetAlphaSibling();
    for (SubstanceInput& input : m_Inputs)
    {
      if (input.alteredTexturesUID.count(texture->GetOwnOutputUID()) != 0)
        texture->SetFlags(texture->GetFlags() | ProceduralTexture::kFlagAltered);
      // An input that changes the sibling also changes this texture's alpha. If input A lists only
      // the sibling, this texture's UID is added to A's set, so ApplyInputs regenerates both when
      // A changes.
      if (sibling != nullptr && input.alteredTexturesUID.count(sibling->GetOwnOutputUID()) != 0)
      {
        input.alteredTexturesUID.insert(texture->GetOwnOutputUID());
        texture->SetFlags(texture->GetFlags() | ProceduralTexture::kFlagAltered);
      }
    }
  }
  return true;
}

// Called by the linker with old and new identifiers; it updates the inputs or textures of
// gLinkingMaterial. Matching uses the package's own identifiers, not the linked ones, so several
// links of the same material start from the same numbers. Only the first match is updated.
int ProceduralMaterial::OnLinkerRenumber(uint32_t kind, uint32_t oldIdentifier, uint32_t newIdentifier)
{
  ProceduralMaterial* material = gLinkingMaterial;
  if (kind == kSubstanceLinkerRenumberInput)
  {
    if (material != nullptr)
    {
      Mutex::AutoLock lock(GetProceduralInputLock());
      for (SubstanceInput& input : material->m_Inputs)
        if (input.internalIdentifier == oldIdentifier)
        {
          input.linkedIdentifier = newIdentifier;
          break;
        }
    }
    return 0;
  }
  if (kind == kSubstanceLinkerRenumberOutput)
  {
    if (material != nullptr)
      for (ProceduralTexture* texture : material->m_ResolvedTextures)
        if (texture != nullptr && texture->GetOwnOutputUID() == oldIdentifier)
        {
          texture->SetLinkedOutputUID(newIdentifier);
          break;
        }
    return 0;
  }
  return int(kind) - 1;
}

// Queues the values and then the hints, and runs the engine if there is something to generate.
// False means that there was no usable handle or no output to produce; true means that a run was
// attempted.
bool ProceduralMaterial::StartProcessing()
{
  SubstanceSystem* system = GetSubstanceSystem();
  // Links this material alone if it has no handle yet. The result is not needed, because the
  // handle is read again and checked below.
  if (GetEngineHandle() == nullptr)
    LinkMaterials({this});
  if (system != nullptr)
    system->ApplyBudgetForCurrentJob();
  SubstanceHandle* handle = GetEngineHandle();
  if (m_Textures.empty() || handle == nullptr)
  {
    ErrorStringObject("Substance processing failed", GetInstanceID());
    return false;
  }
  bool changed = false;
  std::set<uint32_t> outputs;
  // The order matters. The values pass collects the outputs affected by changed inputs, and both
  // output passes use that set. The hints pass clears the modified and hand-over bits, so running
  // it first would leave the values pass with nothing to apply.
  ApplyInputs(Pass::kValues, changed, outputs);
  SelectOutputs(Pass::kValues, changed, outputs);
  ApplyInputs(Pass::kHints, changed, outputs);
  SelectOutputs(Pass::kHints, changed, outputs);
  if (!changed)
  {
    substanceHandleQueueEnd(handle);
    return false;
  }
  if (substanceHandleRun(handle, 0) != 0)
    ErrorStringObject("Failed to start substance computation", GetInstanceID());
  substanceHandleQueueEnd(handle);
  return true;
}

void ProceduralMaterial::ApplyInputs(Pass pass, bool& changed, std::set<uint32_t>& outputs)
{
  SubstanceHandle* handle = GetEngineHandle();
  Mutex::AutoLock lock(GetProceduralInputLock());
  size_t slot = 0;
  for (SubstanceInput& input : m_Inputs)
  {
    const bool image = input.internalType == kSubstanceInputImage;
    const size_t imageSlot = slot;
    // The slot count advances before any continue, so skipped image inputs still take up their
    // slot and later ones stay aligned with PrepareInputs.
    if (image)
      ++slot;
    if ((m_Flags & kFlagFromStoredOutputs) != 0 && IsBakedSubstanceInput(input.name))
      continue;
    if (pass == Pass::kValues)
    {
      // Only modified or newly loaded inputs are sent. Cached inputs that did not change add no
      // outputs here and are seen again only in the hints pass.
      if ((input.flags & (SubstanceInput::kFlagModified | SubstanceInput::kFlagHandOver)) == 0)
        continue;
      int result = 0;
      const int32_t type = input.internalType;
      // These types are queued as integers, so the stored floats are converted into a local array.
      // Types 0 to 3 are queued straight from the float array.
      if (type == 4 || (type >= 8 && type <= 10))
      {
        const int32_t values[4] = {SaturateToInt(input.value.scalar[0]), SaturateToInt(input.value.scalar[1]),
                                   SaturateToInt(input.value.scalar[2]), SaturateToInt(input.value.scalar[3])};
        result = substanceHandleQueueInput(handle, 0, input.internalIndex, uint32_t(type), values, nullptr);
      }
      else if (type >= 0 && type <= 3)
        result = substanceHandleQueueInput(handle, 0, input.internalIndex, uint32_t(type), input.value.scalar, nullptr);
      else if (image)
      {
        if (imageSlot < m_ImageSlots.size())
          result = substanceHandleQueueInput(handle, 0, input.internalIndex, kSubstanceInputImage,
                                             &m_ImageSlots[imageSlot].descriptor, nullptr);
        else
          ErrorStringObject("failed to apply substance input image", GetInstanceID());
      }
      else
        ErrorStringObject("unsupported substance input type", GetInstanceID());
      if (result != 0)
        ErrorStringObject("Failed to apply substance input", GetInstanceID());
      outputs.insert(input.alteredTexturesUID.begin(), input.alteredTexturesUID.end());
    }
    else
    {
      // Cached inputs are hinted again in each run, modified ones just once, because their bit is
      // cleared here. Bit 0x1 suppresses the hint call but the input still counts as changed.
      if ((input.flags & (SubstanceInput::kFlagModified | SubstanceInput::kFlagCached)) != 0)
      {
        if ((input.flags & 0x1) == 0 &&
            substanceHandleQueueInput(handle, kSubstanceQueueHint, input.internalIndex, uint32_t(input.internalType),
                                      nullptr, nullptr) != 0)
          ErrorStringObject("Failed to apply substance input as hint", GetInstanceID());
        changed = true;
        input.flags &= ~SubstanceInput::kFlagModified;
      }
      if ((input.flags & SubstanceInput::kFlagHandOver) != 0)
      {
        changed = true;
        input.flags &= ~SubstanceInput::kFlagHandOver;
      }
    }
  }
}

void ProceduralMaterial::SelectOutputs(Pass pass, bool& changed, std::set<uint32_t>& outputs)
{
  if (pass == Pass::kValues)
  {
    for (ProceduralTexture* texture : m_ResolvedTextures)
    {
      // A width of 0 forces the texture into the set, so it is generated even if no input that
      // affects it has changed.
      if (texture != nullptr && texture->GetTextureParameters().width == 0)
      {
        outputs.insert(texture->GetOwnOutputUID());
        changed = true;
      }
    }
  }
  // The map is shared and rebuilt on each call, so it describes only the latest material and pass.
  // It is keyed by linked UID: for own UID 5 linked as 12, the entry is map[12] and 12 goes into
  // the queued list.
  auto& map = GetOutputTextureMap();
  map.clear();
  std::vector<uint32_t> list;
  for (uint32_t identifier : outputs)
  {
    for (ProceduralTexture* texture : m_ResolvedTextures)
    {
      if (texture != nullptr && texture->GetOwnOutputUID() == identifier)
      {
        map[texture->GetLinkedOutputUID()] = texture;
        list.push_back(texture->GetLinkedOutputUID());
        break;
      }
    }
  }
  // Without outputs there is nothing to run, so this overrules changes noted by ApplyInputs. A
  // modified input with an empty altered set sets changed to true in the hints pass, and the
  // SelectOutputs call that follows sets it back to false.
  if (list.empty())
  {
    outputs.clear();
    changed = false;
    return;
  }
  const uint32_t flags = pass == Pass::kValues ? kSubstanceQueueOutputs : kSubstanceQueueOutputs | kSubstanceQueueHint;
  if (substanceHandleQueueOutputs(GetEngineHandle(), flags, list.data(), uint32_t(list.size()), nullptr) != 0)
    ErrorStringObject("Failed to apply substance texture outputs", GetInstanceID());
}

// Fills the image that the engine requests for one input, in the requested size and format, and
// points the descriptor at its pixels. The lock is held throughout, since the slot's copy, image
// and buffers are all used here.
void ProceduralMaterial::SetImageInput(uint32_t inputIndex, SubstanceTextureInput* descriptor)
{
  Mutex::AutoLock lock(GetProceduralInputLock());
  size_t slotIndex = 0;
  const SubstanceInput* found = nullptr;
  for (const SubstanceInput& input : m_Inputs)
  {
    if (input.internalIndex == inputIndex)
    {
      found = &input;
      break;
    }
    // Counts only the image inputs before the match, which gives the slot number used in
    // PrepareInputs.
    if (input.internalType == kSubstanceInputImage)
      ++slotIndex;
  }
  if (found == nullptr)
  {
    ErrorStringObject("Failed to push Substance texture input", GetInstanceID());
    return;
  }
  int32_t format = 0;
  bool wide = false;
  if (!MapImageCode(descriptor->requestedFormat, format, wide))
  {
    ErrorStringObject("Failed to push Substance texture input : unsupported format", GetInstanceID());
    return;
  }
  // The request comes from the package: its size is checked in 64 bits
  // before anything is allocated for it.
  const uint64_t width = descriptor->requestedWidth;
  const uint64_t height = descriptor->requestedHeight;
  // Four channels of two bytes make 8 bytes per pixel, three make 6. A 64 by 32 RGBA16 request
  // needs 16384 bytes, so slot.wide gets 8192 entries, one for each byte of the 8-bit image. The
  // figure is only used when wide is true.
  const uint64_t wideBytes = width * height * (descriptor->requestedFormat == kSubstancePixelRGBA16 ? 8u : 6u);
  const bool sizeOk = width >= 1 && height >= 1 && width <= uint64_t(ProceduralTexture::kMaxTextureSize) &&
                      height <= uint64_t(ProceduralTexture::kMaxTextureSize) && (!wide || wideBytes <= INT32_MAX);
  if (slotIndex >= m_ImageSlots.size() || !sizeOk)
  {
    ErrorStringObject("Failed to push Substance texture input : unexpected error", GetInstanceID());
    return;
  }
  SubstanceImageSlot& slot = m_ImageSlots[slotIndex];
  // The image and the wide buffer are rebuilt only when the requested size or format differs from
  // the slot's last request; otherwise the buffers are reused and just refilled.
  if (slot.image == nullptr || descriptor->requestedWidth != slot.descriptor.requestedWidth ||
      descriptor->requestedHeight != slot.descriptor.requestedHeight ||
      descriptor->requestedFormat != slot.descriptor.requestedFormat)
  {
    slot.descriptor.requestedWidth = descriptor->requestedWidth;
    slot.descriptor.requestedHeight = descriptor->requestedHeight;
    slot.descriptor.requestedFormat = descriptor->requestedFormat;
    slot.descriptor.requestedMipmapCount = descriptor->requestedMipmapCount;
    slot.descriptor.texture.level0Width = uint16_t(width);
    slot.descriptor.texture.level0Height = uint16_t(height);
    slot.descriptor.texture.pixelFormat = descriptor->requestedFormat;
    slot.descriptor.texture.mipmapCount = descriptor->requestedMipmapCount;
    slot.descriptor.texture.spare = 0;
    slot.image = std::make_unique<Image>(int32_t(width), int32_t(height), format);
    slot.wide.clear();
    slot.wide.shrink_to_fit();
    if (wide)
      slot.wide.resize(size_t(wideBytes / 2));
  }
  Image& image = *slot.image;
  const size_t bytes = size_t(CalculateImageSize(image.GetWidth(), image.GetHeight(), image.GetFormat()));
  // Only the copy taken on the main thread is read here: the texture itself
  // may be changing or gone.
  const SubstanceImageCopy* copy = slot.copy.get();
  TextureImageView source;
  if (copy != nullptr && !copy->pixels.empty())
  {
    source.data = copy->pixels.data();
    source.width = copy->width;
    source.height = copy->height;
    source.format = copy->format;
    source.mipCount = copy->mipCount;
  }
  // No texture assigned is a valid state, not an error: each byte of the image becomes 255. The
  // failure branch below is for a texture that is set but could not be read.
  if (slot.texture.IsNull())
  {
    std::memset(image.GetImageData(), 255, bytes);
  }
  else if (source.data != nullptr && ExtractTextureImage(source, image, true))
  {
    FlipImageY(image);
  }
  else
  {
    ErrorStringObject("Incorrect ProceduralMaterial input", GetInstanceID());
    const int32_t textureID = slot.texture.GetInstanceID();
    if (copy != nullptr && copy->hasPixels)
      ErrorStringObject("ProceduralMaterial: Texture input is compressed in undecompressable format, you should switch "
                        "it to RAW, then reimport the material",
                        textureID);
    else
      ErrorStringObject("ProceduralMaterial: Unexpected error (Texture input is not in RAM), try a reimport",
                        textureID);
    // Red marks an unreadable texture in the result, but it is drawn only for formats that can be
    // written pixel by pixel.
    if (IsImageViewFormat(image.GetFormat()))
      image.ClearImage(ColorRGBA32(255, 0, 0, 255), 3);
  }
  if (wide)
  {
    const uint8_t* source = image.GetImageData();
    const size_t count = std::min(slot.wide.size(), bytes);
    // Multiplying by 257 spreads 8 bits over the full 16-bit range: 0 stays 0, 128 becomes 32896
    // and 255 becomes 65535. The count is limited by both buffers.
    for (size_t i = 0; i < count; ++i)
      slot.wide[i] = uint16_t(source[i] * 257);
    slot.descriptor.texture.buffer = slot.wide.data();
  }
  else
    slot.descriptor.texture.buffer = image.GetImageData();
  // The caller may pass the slot's own descriptor, as queued by ApplyInputs, and then there is
  // nothing to copy. Otherwise it receives the texture part, whose buffer still belongs to the
  // slot and stays valid only until the slot's buffers are rebuilt.
  if (descriptor != &slot.descriptor)
    descriptor->texture = slot.descriptor.texture;
}

/*
 * Gives a material named inputs and a list of generated textures, and leaves producing those
 * textures to the SubstanceSystem. The setters look a name up in m_Inputs and queue a value;
 * SetInputValue is the step that clamps and stores one, so the scalar getters return what is
 * stored, not what is still queued. Rebuild calls then queue loading or processing. Looking up an
 * input by name happens under one lock shared by all materials. A clone starts with its source's
 * textures and gets its own at its first rebuild. Calls to the system are skipped when there is
 * none.
 */
#include "Runtime/Shaders/ProceduralMaterial.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Graphics/SubstanceSystem.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Graphics/ProceduralTexture.h"
#include "Runtime/Graphics/SubstanceArchive.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Shaders/Shader.h"

ProceduralMaterial::ProceduralMaterial(MemLabelId label, ObjectCreationMode mode) : Material(label, mode)
{
}

// Copies only the procedural fields; shader and saved properties are not set here. The clone gets
// its id, Reset and PostLoad first, so the copied values are not overwritten by the defaults. No
// engine handle is shared.
ProceduralMaterial* ProceduralMaterial::Clone() const
{
  ProceduralMaterial* clone =
    static_cast<ProceduralMaterial*>(ProduceObject<ProceduralMaterial>(kMemBaseObject, kCreateObjectDefault));
  if (clone == nullptr)
    return nullptr;
  AssignInstanceId(clone);
  clone->Reset();
  clone->PostLoad(kPostLoadCreated);
  clone->m_SubstancePackage = m_SubstancePackage;
  clone->m_Width = m_Width;
  clone->m_Height = m_Height;
  // These are still references to the source's own textures. kFlagNeedsOwnTextures, set below,
  // makes the first RebuildTextures call replace them with clones.
  clone->m_Textures = m_Textures;
  clone->m_Inputs = m_Inputs;
  clone->m_AnimationUpdateRate = m_AnimationUpdateRate;
  clone->m_Flags = (m_Flags & ~(kFlagNotLoadTimeGenerated | kFlagFromStoredOutputs)) | kFlagNeedsOwnTextures | kFlagClone;
  return clone;
}

template<class TransferFunction>
void ProceduralMaterial::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.Transfer(m_SubstancePackage, "m_SubstancePackage");
  bool sizeRead = false;
  if constexpr (TransferFunction::IsSafeRead())
  {
    // Stored versions 1 and 2 kept one size for both sides.
    if (transfer.StoredVersionIs(1) || transfer.StoredVersionIs(2))
    {
      // A marker for a missing field: if the read leaves it untouched, both sides keep the size
      // they had. A stored 512 sets width and height to 512.
      int32_t maximumSize = INT32_MIN;
      transfer.Transfer(maximumSize, "m_MaximumSize");
      if (maximumSize != INT32_MIN)
        m_Width = m_Height = maximumSize;
      sizeRead = true;
    }
  }
  if (!sizeRead)
  {
    transfer.Transfer(m_Width, "m_Width");
    transfer.Transfer(m_Height, "m_Height");
  }
  transfer.Transfer(m_Textures, "m_Textures");
  transfer.Transfer(m_Inputs, "m_Inputs");
  transfer.Transfer(m_Flags, "m_Flags");
  transfer.Transfer(m_AnimationUpdateRate, "m_AnimationUpdateRate");
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(ProceduralMaterial)
// Swapped files are written by the data tools and tests.
template void ProceduralMaterial::Transfer(StreamedBinaryWrite<true>&);

// --- Inputs ---------------------------------------------------------------------

Mutex& GetProceduralInputLock()
{
  static Mutex lock;
  return lock;
}

namespace
{
// The types whose components are rounded to whole numbers by ClampInputValue.
bool IsIntegerType(int32_t internalType)
{
  return internalType == 4 || internalType == 8 || internalType == 9 || internalType == 10;
}

// Components an internal type carries: 1 to 4 floats, 1 int, 2 to 4 ints.
int32_t ComponentCount(int32_t internalType)
{
  if (internalType >= 0 && internalType <= 3)
    return internalType + 1;
  if (internalType == 4)
    return 1;
  // Types 8, 9 and 10 give 2, 3 and 4.
  if (internalType >= 8 && internalType <= 10)
    return internalType - 6;
  // Other types carry no scalars, so SetInputValue copies none for them.
  return 0;
}

// Marks every input with kFlagHandOver. It is called wherever the handle is released or the
// textures are replaced, and the caller must hold the input lock.
void ForgetInputs(std::vector<SubstanceInput>& inputs)
{
  for (SubstanceInput& input : inputs)
    input.flags |= SubstanceInput::kFlagHandOver;
}
}  // namespace

bool IsBakedSubstanceInput(const std::string& name)
{
  return name == "$outputsize" || name == "$randomseed";
}

// Converting a NaN or an out-of-range float to int is undefined in C++, so those cases are settled
// before the cast.
int32_t SaturateToInt(float value)
{
  if (std::isnan(value))
    return 0;
  // The constant rounds to 2147483648 as a float, the first value too large for int32_t, hence >=
  // and not >.
  if (value >= 2147483647.0f)
    return INT32_MAX;
  if (value <= -2147483648.0f)
    return INT32_MIN;
  return int32_t(value);
}

// The system is told to drop the material while its inputs and handle still exist; only then is
// the handle released.
ProceduralMaterial::~ProceduralMaterial()
{
  if (SubstanceSystem* system = GetSubstanceSystem())
    system->RemoveMaterial(this);
  ReleaseHandle();
}

void ProceduralMaterial::PostLoad(PostLoadMode mode)
{
  Material::PostLoad(mode);
  if (SubstanceSystem* system = GetSubstanceSystem())
    system->RegisterMaterial(this);
}

// Queues loading only for a material that has textures and no engine handle yet, so one already
// linked is not loaded again.
void ProceduralMaterial::ThreadAwake()
{
  if (!m_Textures.empty() && GetEngineHandle() == nullptr)
    if (SubstanceSystem* system = GetSubstanceSystem())
      system->QueueLoading(this);
}

// Returns the first input of that name, or null. The pointer goes into m_Inputs, so callers keep
// the lock for as long as they use it.
SubstanceInput* ProceduralMaterial::FindInput(const std::string& name)
{
  for (SubstanceInput& input : m_Inputs)
    if (input.name == name)
      return &input;
  return nullptr;
}

bool ProceduralMaterial::HasProceduralProperty(const std::string& name)
{
  Mutex::AutoLock lock(GetProceduralInputLock());
  return FindInput(name) != nullptr;
}

// Booleans are stored as a float, 1 or 0, and read back against a threshold of 0.5. An unknown
// name reads as false.
bool ProceduralMaterial::GetProceduralBoolean(const std::string& name)
{
  Mutex::AutoLock lock(GetProceduralInputLock());
  const SubstanceInput* input = FindInput(name);
  return input != nullptr && input->value.scalar[0] > 0.5f;
}

float ProceduralMaterial::GetProceduralFloat(const std::string& name)
{
  Mutex::AutoLock lock(GetProceduralInputLock());
  const SubstanceInput* input = FindInput(name);
  return input != nullptr ? input->value.scalar[0] : 0.0f;
}

void ProceduralMaterial::GetProceduralVector(const std::string& name, float out[4])
{
  Mutex::AutoLock lock(GetProceduralInputLock());
  const SubstanceInput* input = FindInput(name);
  for (int32_t i = 0; i < 4; ++i)
    out[i] = input != nullptr ? input->value.scalar[i] : 0.0f;
}

// Returns the position in the enum list, not the stored value: with items 10, 20 and 30, a stored
// 20 gives 1. An unknown name or a value outside the list gives -1.
int32_t ProceduralMaterial::GetProceduralEnum(const std::string& name)
{
  Mutex::AutoLock lock(GetProceduralInputLock());
  const SubstanceInput* input = FindInput(name);
  if (input == nullptr)
    return -1;
  const int32_t value = SaturateToInt(input->value.scalar[0]);
  for (size_t i = 0; i < input->enumValues.size(); ++i)
    if (input->enumValues[i].value == value)
      return int32_t(i);
  return -1;
}

Texture2D* ProceduralMaterial::GetProceduralTexture(const std::string& name)
{
  Mutex::AutoLock lock(GetProceduralInputLock());
  const SubstanceInput* input = FindInput(name);
  if (input == nullptr || input->internalType != kSubstanceInputImage || input->value.texture.IsNull())
    return nullptr;
  return input->value.texture.Dereference();
}

// The setters call this with the input lock held, after they have found the name. The value goes
// out as given; clamping waits until SetInputValue.
void ProceduralMaterial::QueueValue(const std::string& name, const SubstanceValue& value)
{
  if (SubstanceSystem* system = GetSubstanceSystem())
    system->QueueInput(this, name, value);
}

void ProceduralMaterial::SetProceduralBoolean(const std::string& name, bool value)
{
  const float vector[4] = {value ? 1.0f : 0.0f, 0.0f, 0.0f, 0.0f};
  SetProceduralVector(name, vector);
}

void ProceduralMaterial::SetProceduralFloat(const std::string& name, float value)
{
  const float vector[4] = {value, 0.0f, 0.0f, 0.0f};
  SetProceduralVector(name, vector);
}

// The boolean and float setters end here too, with the unused components zero. An unknown name is
// dropped without an error.
void ProceduralMaterial::SetProceduralVector(const std::string& name, const float value[4])
{
  Mutex::AutoLock lock(GetProceduralInputLock());
  if (FindInput(name) == nullptr)
    return;
  SubstanceValue queued;
  std::copy(value, value + 4, queued.scalar);
  QueueValue(name, queued);
}

// The reverse of GetProceduralEnum: takes a list position and queues the value found there, so
// index 1 of items 10, 20 and 30 queues 20. An index outside the list is ignored.
void ProceduralMaterial::SetProceduralEnum(const std::string& name, int32_t index)
{
  Mutex::AutoLock lock(GetProceduralInputLock());
  const SubstanceInput* input = FindInput(name);
  if (input == nullptr || index < 0 || size_t(index) >= input->enumValues.size())
    return;
  SubstanceValue queued;
  queued.scalar[0] = float(input->enumValues[index].value);
  QueueValue(name, queued);
}

// Image slots are numbered by texture inputs alone, so the loop counts those before the match.
// With a float, texture A and texture B, setting B uses slot 1. The slot changes at once, while
// the input's own value goes through the queue.
void ProceduralMaterial::SetProceduralTexture(const std::string& name, Texture2D* texture)
{
  Mutex::AutoLock lock(GetProceduralInputLock());
  size_t count = 0;
  for (const SubstanceInput& input : m_Inputs)
  {
    if (input.name == name)
    {
      if (input.type == SubstanceInput::kTypeTexture && count < m_ImageSlots.size())
      {
        m_ImageSlots[count].texture = PPtr<Texture2D>(texture);
        SubstanceValue queued;
        queued.texture = PPtr<Texture2D>(texture);
        QueueValue(name, queued);
      }
      return;
    }
    if (input.type == SubstanceInput::kTypeTexture)
      ++count;
  }
}

bool ProceduralMaterial::IsProceduralPropertyCached(const std::string& name)
{
  Mutex::AutoLock lock(GetProceduralInputLock());
  const SubstanceInput* input = FindInput(name);
  return input != nullptr && (input->flags & SubstanceInput::kFlagCached) != 0;
}

// Changes only the flag; no rebuild is queued, unlike ClearCache.
void ProceduralMaterial::CacheProceduralProperty(const std::string& name, bool value)
{
  Mutex::AutoLock lock(GetProceduralInputLock());
  if (SubstanceInput* input = FindInput(name))
    input->flags = value ? input->flags | SubstanceInput::kFlagCached : input->flags & ~SubstanceInput::kFlagCached;
}

void ProceduralMaterial::ClearCache()
{
  {
    // The inner scope releases the lock before the rebuild is queued.
    Mutex::AutoLock lock(GetProceduralInputLock());
    for (SubstanceInput& input : m_Inputs)
      input.flags &= ~SubstanceInput::kFlagCached;
  }
  if (SubstanceSystem* system = GetSubstanceSystem())
    system->QueueRebuild(this);
}

// Reports the processing level in use, or 4 while there is no handle record.
int32_t ProceduralMaterial::GetCacheSize()
{
  return m_HandleRecord != nullptr ? m_HandleRecord->processingLevel : 4;
}

// Has no effect without a handle record. Sizes 0, 1, 2 and 3 select levels 1, 2, 3 and 3; any
// other size selects level 0.
void ProceduralMaterial::SetCacheSize(int32_t size)
{
  if (m_HandleRecord == nullptr)
    return;
  static constexpr int32_t kLevels[4] = {1, 2, 3, 3};
  m_HandleRecord->requestedCacheSize = size;
  m_HandleRecord->processingLevel = size >= 0 && size <= 3 ? kLevels[size] : 0;
}

// For a clone that still refers to its source's textures, the first call makes its own copies and
// queues loading. Later calls queue processing.
void ProceduralMaterial::RebuildTextures()
{
  if ((m_Flags & kFlagNeedsOwnTextures) != 0)
    CloneTextures();
  else if (SubstanceSystem* system = GetSubstanceSystem())
    system->QueueProcessing(this, false);
}

// Blocks the caller until the system has finished with this material.
void ProceduralMaterial::RebuildTexturesImmediately()
{
  RebuildTextures();
  if (SubstanceSystem* system = GetSubstanceSystem())
    system->WaitForMaterial(this);
}

bool ProceduralMaterial::IsProcessing()
{
  SubstanceSystem* system = GetSubstanceSystem();
  return system != nullptr && system->IsProcessing(this);
}

// Edits the value in place: first the enum list, then rounding, then the range. All four
// components are treated; SetInputValue copies only those the type carries.
void ProceduralMaterial::ClampInputValue(const SubstanceInput& input, float value[4])
{
  if (input.type == SubstanceInput::kTypeEnum && !input.enumValues.empty())
  {
    // A value missing from the list falls back to the first item: with items 1, 2 and 4, a 3
    // becomes 1.
    const int32_t wanted = SaturateToInt(value[0]);
    const bool known = std::any_of(input.enumValues.begin(), input.enumValues.end(),
                                   [wanted](const SubstanceEnumItem& item) { return item.value == wanted; });
    if (!known)
      value[0] = float(input.enumValues.front().value);
  }
  const bool integer = IsIntegerType(input.internalType);
  const bool clamp = (input.flags & SubstanceInput::kFlagClamp) != 0;
  for (int32_t i = 0; i < 4; ++i)
  {
    if (integer)
    {
      // Adds a half and cuts the fraction, so 2.6 becomes 3.1 and then 3. With a range of 0 to 5,
      // 7.2 becomes 7 and is then limited to 5.
      int32_t rounded = SaturateToInt(value[i] + 0.5f);
      if (clamp)
        rounded = std::max(SaturateToInt(input.minimum), std::min(rounded, SaturateToInt(input.maximum)));
      value[i] = float(rounded);
    }
    else if (clamp)
    {
      if (value[i] < input.minimum)
        value[i] = input.minimum;
      else if (value[i] > input.maximum)
        value[i] = input.maximum;
    }
  }
}

// Stores a value in the input itself, the counterpart to the queueing setters. The modified flag
// is set even when the value equals the old one.
void ProceduralMaterial::SetInputValue(const std::string& name, const SubstanceValue& value)
{
  Mutex::AutoLock lock(GetProceduralInputLock());
  SubstanceInput* input = FindInput(name);
  if (input == nullptr)
    return;
  SubstanceValue clamped = value;
  ClampInputValue(*input, clamped.scalar);
  if (input->type == SubstanceInput::kTypeTexture)
    input->value.texture = clamped.texture;
  else
    std::copy(clamped.scalar, clamped.scalar + ComponentCount(input->internalType), input->value.scalar);
  input->flags |= SubstanceInput::kFlagModified;
  // Changing the output size or random seed makes a package linked from stored outputs unusable.
  if ((m_Flags & kFlagFromStoredOutputs) != 0 && IsBakedSubstanceInput(name))
  {
    // The value was baked into the linked package: link again without it.
    m_Flags &= ~kFlagFromStoredOutputs;
    if (m_HandleRecord != nullptr)
    {
      // The lock is already held, so the record is released directly and not through
      // ReleaseHandle, which takes the lock itself.
      ReleaseHandleRecord(m_HandleRecord);
      m_HandleRecord = nullptr;
    }
    ForgetInputs(m_Inputs);
  }
}

// Records are shared by reference count: each holder gives up one reference, and the last one
// destroys the engine handle, the package data and the record. The caller must then clear its
// pointer. The package data must come from malloc, as it goes to free.
void ProceduralMaterial::ReleaseHandleRecord(SubstanceHandleRecord* record)
{
  if (record->referenceCount > 1)
  {
    --record->referenceCount;
    return;
  }
  if (record->handle != nullptr)
    substanceHandleDrop(record->handle);
  std::free(record->packageData);
  delete record;
}

void ProceduralMaterial::ReleaseHandle()
{
  Mutex::AutoLock lock(GetProceduralInputLock());
  if (m_HandleRecord != nullptr)
  {
    ReleaseHandleRecord(m_HandleRecord);
    m_HandleRecord = nullptr;
  }
  ForgetInputs(m_Inputs);
}

// Replaces each reference with a clone made for this material. A missing source leaves a null
// entry, so the remaining textures keep their positions.
void ProceduralMaterial::CloneTextures()
{
  for (PPtr<ProceduralTexture>& reference : m_Textures)
  {
    ProceduralTexture* source = reference.Dereference();
    ProceduralTexture* clone = source != nullptr ? source->Clone(this) : nullptr;
    reference = PPtr<ProceduralTexture>(clone);
  }
  {
    Mutex::AutoLock lock(GetProceduralInputLock());
    ForgetInputs(m_Inputs);
  }
  // Cleared so that the next rebuild processes these textures and does not clone them again.
  m_Flags &= ~kFlagNeedsOwnTextures;
  if (SubstanceSystem* system = GetSubstanceSystem())
    system->QueueLoading(this);
}

// The rate is in milliseconds and the time in seconds: at a rate of 40 and a last update at 1.0,
// the next comes after 1.04. A time that runs backwards also updates at once, otherwise a
// restarted clock would stall the animation until it caught up.
void ProceduralMaterial::UpdateAnimation(float time)
{
  if (m_AnimationUpdateRate <= 0)
    return;
  if (time < m_LastAnimationTime || time > m_LastAnimationTime + float(m_AnimationUpdateRate) / 1000.0f)
  {
    m_LastAnimationTime = time;
    const float vector[4] = {time, 0.0f, 0.0f, 0.0f};
    // Queued before the rebuild so that the new time is submitted ahead of the work that uses it.
    SetProceduralVector("$time", vector);
    RebuildTextures();
  }
}

// Rebuilds every procedural material found, in ascending id order. Waiting first lets running work
// end before texture parameters are reset; waiting at the end means the queued rebuilds are done
// on return.
void ProceduralMaterial::ReloadAll()
{
  if (GetInstanceIdMap() == nullptr)
    return;
  dynamic_array<int32_t> ids(kMemTempAlloc);
  CollectObjectIdsOfClass(ProceduralMaterial::kClassID, &ids, true);
  std::sort(ids.begin(), ids.end());
  SubstanceSystem* system = GetSubstanceSystem();
  if (ids.empty() || system == nullptr)
    return;
  system->WaitForAll(nullptr);
  for (int32_t id : ids)
  {
    // Looked up again by id, so an object that no longer exists is skipped.
    Object* object = FindObjectById(id);
    if (object == nullptr || !object->IsDerivedFrom(ProceduralMaterial::kClassID))
      continue;
    ProceduralMaterial* material = static_cast<ProceduralMaterial*>(object);
    for (const PPtr<ProceduralTexture>& reference : material->m_Textures)
      if (ProceduralTexture* texture = reference.Dereference())
        texture->ResetTextureParameters();
    material->RebuildTextures();
  }
  system->WaitForAll(nullptr);
}

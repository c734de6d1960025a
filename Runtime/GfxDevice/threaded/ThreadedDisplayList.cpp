#include "Runtime/GfxDevice/threaded/ThreadedDisplayList.h"

#include <cstring>
#include "External/glazekit/Library/PropertySheet.h"
#include "External/glazekit/Library/TexEnv.h"
#include "Runtime/GfxDevice/BuiltinShaderParamValues.h"
#include "Runtime/GfxDevice/GpuProgramValueSizes.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceWorker.h"
#include "Runtime/Threads/ThreadedStreamBuffer.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
constexpr uint32_t kTextureHeadBytes = 16;

// Whether env is one of the device's built-in environments ("white",
// "black", the lightmaps, ...): those live as long as the device and are
// refreshed where they are.
bool IsBuiltinTexEnv(const GlazeKit::TexEnv* env)
{
  BuiltinShaderParamValues* builtins = GlazeKit::GetDeviceBuiltinValues();
  if (builtins == nullptr || env == nullptr)
    return false;
  for (int32_t index = 0; index < kShaderTexEnvCount; ++index)
    if (builtins->GetTexEnvParam(index) == env)
      return true;
  return false;
}

// Calls sink(offset, value, size, keepIdentityBit) for every patch in the one
// order both sides agree on: floats, vectors, matrices, then textures (their
// 16-byte head and/or 64-byte matrix by their flags).
template<class Sink>
void ForEachFreshValue(const GfxPatchInfo& patches, Sink&& sink)
{
  for (const GfxPatch& p : patches.floats)
    sink(p.offset, &GlazeKit::LookupFloat(nullptr, FastPropertyName(p.nameIndex)), 4u, false);
  for (const GfxPatch& p : patches.vectors)
    sink(p.offset, GlazeKit::LookupVector(nullptr, FastPropertyName(p.nameIndex)).GetPtr(), 16u, false);
  for (const GfxPatch& p : patches.matrices)
    sink(p.offset, GlazeKit::LookupMatrix(nullptr, FastPropertyName(p.nameIndex)).GetPtr(), kGpuMatrixValueBytes, false);
  for (const GfxTexturePatch& p : patches.textures)
  {
    // A texture from the global sheet (or from nowhere) is found again by
    // name; one from the material's own sheet keeps its environment (only
    // its matrix moves), and so does a built-in one. A material's texture
    // that fell back on a built-in ("white") is not found again by its own
    // name, which alone names nothing but the grey default.
    GlazeKit::TexEnv* env = p.texEnv;
    if ((p.flags & kTexturePatchTextureRecorded) != 0 && !IsBuiltinTexEnv(env))
      if (GlazeKit::TexEnv* found =
            GlazeKit::PropertySheet::GetTexEnv(nullptr, FastPropertyName(p.textureName), p.dimension))
        env = found;
    // Value-initialised: every field zero, as the device expects.
    GlazeKit::TexEnvData data{};
    if ((p.flags & kTexturePatchTextureRecorded) != 0)
    {
      if (env != nullptr)
        env->PrepareTexture(p.textureName, data);
      sink(p.offset, &data, kTextureHeadBytes, true);
    }
    if ((p.flags & kTexturePatchMatrixRecorded) != 0)
    {
      bool identity = false;
      if (env != nullptr)
        env->PrepareMatrix(nullptr, data.matrix,
                           identity, (p.flags & kTexturePatchMatrixNamed) != 0 ? p.matrixName : -1);
      sink(p.offset + kTextureHeadBytes, data.matrix, kGpuMatrixValueBytes, false);
    }
  }
}

void StoreValue(uint8_t* bytes, const ThreadedDisplayList::Patch& patch, const void* value)
{
  uint8_t* at = bytes + patch.offset;
  if (!patch.keepIdentityBit)
  {
    std::memcpy(at, value, patch.size);
    return;
  }
  uint32_t flags;
  std::memcpy(&flags, at + 12, 4);
  const uint32_t recordedBit = flags & GlazeKit::kTexEnvFlagIdentityMatrix;
  std::memcpy(at, value, patch.size);
  std::memcpy(&flags, at + 12, 4);
  flags = (flags & ~uint32_t(GlazeKit::kTexEnvFlagIdentityMatrix)) | recordedBit;
  std::memcpy(at + 12, &flags, 4);
}

bool InsideBlock(size_t offset, size_t size, size_t blockStart, size_t blockSize)
{
  return offset >= blockStart && offset + size <= blockStart + blockSize;
}

// The patches of one list that fall inside [start, start + size), moved to offsets within it.
template<class PatchT>
void CopyPatchesInside(const dynamic_array<PatchT>& from, dynamic_array<PatchT>& to, size_t start, size_t size,
                       size_t valueSize)
{
  for (const PatchT& p : from)
    if (InsideBlock(p.offset, valueSize, start, size))
    {
      PatchT moved = p;
      moved.offset = p.offset - start;
      to.push_back(moved);
    }
}
}

ThreadedDisplayList::ThreadedDisplayList(const void* bytes, size_t size, GfxDeviceWorker* worker)
  : m_Bytes(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + size),
    m_Worker(worker),
    m_WorkerSerial(worker != nullptr ? worker->GetSerial() : 0)
{
}

ThreadedDisplayList::ThreadedDisplayList(const void* bytes, size_t size, GfxDeviceWorker* worker,
                                         const GfxRecordingFacts& facts)
  : ThreadedDisplayList(bytes, size, worker)
{
  m_Recorded = true;
  m_Facts = facts;
  BuildPatchList();
  const int32_t fog = facts.fogState;
  if (fog >= 0)
  {
    if (!InsideBlock(size_t(fog), sizeof(GfxFogParams), 0, m_Bytes.size()))
    {
      ErrorString("Display list fog block lies outside the recorded bytes");
      m_Valid = false;
      m_Facts.fogState = GfxRecordingFacts::kFogUntouched;
      return;
    }
    std::memcpy(m_FogCopy, m_Bytes.data() + fog, sizeof(m_FogCopy));
    CopyPatchesInside(facts.patches.floats, m_FogPatches.floats, size_t(fog), sizeof(m_FogCopy), 4);
    CopyPatchesInside(facts.patches.vectors, m_FogPatches.vectors, size_t(fog), sizeof(m_FogCopy), 16);
  }
}

void ThreadedDisplayList::BuildPatchList()
{
  ForEachFreshValue(m_Facts.patches, [this](size_t offset, const void*, uint32_t size, bool keep) {
    if (offset > UINT32_MAX || !AddPatch(uint32_t(offset), size))
      m_Valid = false;
    else
      m_Patches.back().keepIdentityBit = keep;
  });
}

bool ThreadedDisplayList::AddPatch(uint32_t offset, uint32_t size)
{
  if (size == 0 || uint64_t(offset) + size > m_Bytes.size())
  {
    ErrorString("Display list patch lies outside the recorded bytes");
    return false;
  }
  m_Patches.push_back(Patch{offset, size});
  return true;
}

void ThreadedDisplayList::Call()
{
  GfxDeviceClient* client = GetGfxDeviceClient();
  if (client != nullptr && client->GetWorker().GetSerial() == m_WorkerSerial)
    client->CallDisplayList(*this);
  else if (m_Recorded)
    // Its records and buffers belonged to a device that is gone.
    ErrorString("Display list called on a device other than the one that recorded it; call ignored");
  else if (m_Worker != nullptr)
    m_Worker->RunDisplayList(this);
  else
    ErrorString("Display list has no worker to replay it");
}

void ThreadedDisplayList::ReadPatchValues(ThreadedStreamBuffer& stream)
{
  for (const Patch& patch : m_Patches)
  {
    const void* value = stream.GetReadDataPointer(patch.size, ThreadedStreamBuffer::kGranularity);
    if (value != nullptr)
      StoreValue(m_Bytes.data(), patch, value);
  }
}

void ThreadedDisplayList::WritePatchValues(ThreadedStreamBuffer& stream) const
{
  ForEachFreshValue(m_Facts.patches, [&stream](size_t, const void* value, uint32_t size, bool) {
    if (void* at = stream.GetWriteDataPointer(size, ThreadedStreamBuffer::kGranularity))
      std::memcpy(at, value, size);
  });
}

void ThreadedDisplayList::RefreshPatchesInPlace()
{
  size_t index = 0;
  ForEachFreshValue(m_Facts.patches, [this, &index](size_t, const void* value, uint32_t, bool) {
    if (index < m_Patches.size())
      StoreValue(m_Bytes.data(), m_Patches[index], value);
    ++index;
  });
}

GfxFogParams ThreadedDisplayList::RefreshFog()
{
  ForEachFreshValue(m_FogPatches, [this](size_t offset, const void* value, uint32_t size, bool) {
    std::memcpy(m_FogCopy + offset, value, size);
  });
  GfxFogParams fog;
  std::memcpy(&fog, m_FogCopy, sizeof(fog));
  return fog;
}

/*
 * Collects a program's parameters as they are added, then writes their current values into one
 * flat buffer. Adding a value parameter only marks the set as changed; the next lookup or
 * PrepareValues call sorts and indexes it through MakeReady. The buffer layout therefore follows
 * the sorted order, with texture records after all values. While a display list is recorded, the
 * same pass notes which values a replay must read again.
 */
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include <algorithm>
#include <cstring>
#include "External/glazekit/Library/PropertySheet.h"
#include "External/glazekit/Library/TexEnv.h"

namespace
{
constexpr int32_t kVectorValueBytes = 16;
constexpr int32_t kMatrixValueBytes = 64;
constexpr int32_t kTextureValueBytes = int32_t(sizeof(GlazeKit::TexEnvData));

// Values from the global sheet, the device or a default may change between replays.
bool IsPatchable(GlazeKit::PropertySource source)
{
  return source == GlazeKit::kPropertyFromGlobal || source == GlazeKit::kPropertyFromBuiltin ||
         source == GlazeKit::kPropertyDefault;
}

void NotePatch(dynamic_array<GfxPatch>& patches, GlazeKit::PropertySource source, int32_t nameIndex,
               const void* value, size_t offset)
{
  if (IsPatchable(source))
    patches.push_back(GfxPatch{nameIndex, source == GlazeKit::kPropertyDefault ? nullptr : value, offset});
}

// Clamps before narrowing to a byte: 0 becomes 1, and 256 becomes 4 instead of wrapping to 0.
uint8_t ClampShape(int32_t n)
{
  return uint8_t(std::clamp(n, 1, 4));
}
}

GpuProgramParameters::GpuProgramParameters()
  : m_ValueParams(kMemRenderer)
  , m_VectorIndex(kMemRenderer)
  , m_MatrixIndex(kMemRenderer)
  , m_TextureParams(kMemRenderer)
  , m_ValuesSize(0)
  , m_Status(kStatusNew)
{
}

// A dimension of 1 or less is stored as one column, which PrepareValues reads as a float; it still
// takes the full 16 bytes.
void GpuProgramParameters::AddVectorParam(int32_t index, int32_t dimension, const char* name)
{
  FastPropertyName id;
  id.Init(name);
  m_ValueParams.push_back(ValueParameter{id, index, 1, 1, ClampShape(dimension)});
  m_ValuesSize += kVectorValueBytes;
  m_Status = kStatusChanged;
}

void GpuProgramParameters::AddMatrixParam(int32_t index, const char* name, int32_t rows, int32_t cols)
{
  int32_t builtin = -1;
  // A built-in matrix takes no room in the value buffer, so neither size nor status changes;
  // adding the same one again overwrites its slot.
  if (FindBuiltinMatrixParam(name, &builtin))
  {
    m_BuiltinParams[builtin] = BuiltinMatrixParamSlot{index, int16_t(rows), int16_t(cols)};
    return;
  }
  FastPropertyName id;
  id.Init(name);
  // At least two rows: a matrix parameter is never read back as a vector.
  m_ValueParams.push_back(ValueParameter{id, index, 1, uint8_t(std::clamp(rows, 2, 4)), ClampShape(cols)});
  m_ValuesSize += kMatrixValueBytes;
  m_Status = kStatusChanged;
}

// Textures are neither sorted nor indexed, so the status stays as it was and their records follow
// in the order added.
void GpuProgramParameters::AddTextureParam(int32_t index, const char* name, TextureDimension dim)
{
  FastPropertyName id;
  id.Init(name);
  m_TextureParams.push_back(TextureParameter{id, index, dim});
  m_ValuesSize += kTextureValueBytes;
}

void GpuProgramParameters::MakeReady()
{
  // A set that is still new has no value parameters, so its empty indices are already right.
  if (m_Status != kStatusChanged)
    return;
  // Stability keeps parameters of one name in the order added, so the finders return the first of
  // them.
  std::stable_sort(m_ValueParams.begin(), m_ValueParams.end(),
                   [](const ValueParameter& a, const ValueParameter& b) { return a.name < b.name; });
  m_VectorIndex.clear();
  m_MatrixIndex.clear();
  for (size_t i = 0; i < m_ValueParams.size(); ++i)
  {
    const ValueParameter& param = m_ValueParams[i];
    (param.rowCount == 1 ? m_VectorIndex : m_MatrixIndex).push_back(IndexEntry{param.name.index, int32_t(i)});
  }
  // Both come out of an id-ordered walk, so they are sorted already.
  m_Status = kStatusReady;
}

const GpuProgramParameters::ValueParameter* GpuProgramParameters::FindInIndex(const dynamic_array<IndexEntry>& index,
                                                                             FastPropertyName name)
{
  for (const IndexEntry& entry : index)
    if (entry.nameIndex == name.index)
      return &m_ValueParams[entry.position];
  return nullptr;
}

// The result points into m_ValueParams, so adding another parameter can invalidate it.
const GpuProgramParameters::ValueParameter* GpuProgramParameters::FindVectorParam(FastPropertyName name)
{
  MakeReady();
  return FindInIndex(m_VectorIndex, name);
}

const GpuProgramParameters::ValueParameter* GpuProgramParameters::FindMatrixParam(FastPropertyName name)
{
  MakeReady();
  return FindInIndex(m_MatrixIndex, name);
}

// One float, one matrix and one texture land at 0, 16 and 80, and the result is buffer + 160,
// which equals GetValuesSize(). If buffer lies beyond bufferStart, the noted offsets grow by that
// distance.
uint8_t* GpuProgramParameters::PrepareValues(const GlazeKit::PropertySheet* sheet, uint8_t* buffer,
                                             const uint8_t* bufferStart, GfxPatchInfo* patches, bool* outPatchFailed)
{
  MakeReady();
  uint8_t* out = buffer;
  for (const ValueParameter& param : m_ValueParams)
  {
    GlazeKit::PropertySource source;
    const size_t offset = size_t(out - bufferStart);
    if (param.rowCount == 1 && param.colCount == 1)
    {
      // Held by reference because the patch records this address; a local copy would leave it
      // pointing at a dead stack slot.
      const float& value = GlazeKit::LookupFloat(sheet, param.name, &source);
      const float padded[4] = {value, 0.0f, 0.0f, 0.0f};
      std::memcpy(out, padded, kVectorValueBytes);
      if (patches != nullptr)
        NotePatch(patches->floats, source, param.name.index, &value, offset);
      out += kVectorValueBytes;
    }
    else if (param.rowCount == 1)
    {
      const Vector4f& value = GlazeKit::LookupVector(sheet, param.name, &source);
      std::memcpy(out, &value, kVectorValueBytes);
      if (patches != nullptr)
        NotePatch(patches->vectors, source, param.name.index, &value, offset);
      out += kVectorValueBytes;
    }
    else
    {
      const Matrix4x4f& value = GlazeKit::LookupMatrix(sheet, param.name, &source);
      std::memcpy(out, value.m_Data, kMatrixValueBytes);
      if (patches != nullptr)
        NotePatch(patches->matrices, source, param.name.index, &value, offset);
      out += kMatrixValueBytes;
    }
  }
  for (const TextureParameter& param : m_TextureParams)
  {
    GlazeKit::PropertySource source = GlazeKit::kPropertyFromSheet;
    GlazeKit::TexEnv* texEnv = GlazeKit::PropertySheet::GetTexEnv(sheet, param.name, param.dim, &source);
    // Value-initialised: every field zero, as the device expects.
    GlazeKit::TexEnvData data{};
    if (texEnv != nullptr)
      texEnv->PrepareData(param.name.index, sheet, data);
    if (patches != nullptr)
    {
      // The zeroed record is still written below, so later offsets stay right. The failure flag is
      // never cleared here, so its starting value is up to the caller.
      if (texEnv == nullptr)
      {
        if (outPatchFailed != nullptr)
          *outPatchFailed = true;
      }
      else
      {
        // A global texture whose named matrix comes from the sheet gets 1 | 4 = 5; with a global
        // matrix as well it gets 7.
        uint32_t flags = IsPatchable(source) ? uint32_t(kTexturePatchTextureRecorded) : 0u;
        const int32_t matrixName = texEnv->GetMatrixName();
        if (matrixName != -1)
        {
          flags |= kTexturePatchMatrixNamed;
          GlazeKit::PropertySource matrixSource;
          GlazeKit::LookupMatrix(sheet, FastPropertyName(matrixName), &matrixSource);
          if (IsPatchable(matrixSource))
            flags |= kTexturePatchMatrixRecorded;
        }
        // A texture from the sheet without a named matrix has no flags and needs no entry.
        if (flags != 0)
          patches->textures.push_back(
            GfxTexturePatch{param.name.index, matrixName, texEnv, param.dim, size_t(out - bufferStart), flags});
      }
    }
    std::memcpy(out, &data, kTextureValueBytes);
    out += kTextureValueBytes;
  }
  return out;
}

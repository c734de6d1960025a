/*
 * Queues float constant writes for one shader stage and sends them in batches. SetConstants stores
 * values in a shadow copy, marks their registers and extends or adds a range; the commit methods
 * pass each range to the device through Commit, which then drops the queued mark. Values are read
 * from the shadow copy only at commit, so a register rewritten while it waits goes out with its
 * latest value.
 */
#include "Runtime/GfxDevice/d3d/ShaderConstantCacheD3D9.h"
#include <cstring>
#include "Runtime/Utilities/LogAssert.h"

ShaderConstantCacheD3D9::ShaderConstantCacheD3D9()
{
  // At most one range per register can be queued between commits of a
  // draw; reserving that keeps the per-draw path free of allocations.
  m_Ranges.reserve(kRegisterCount);
  Reset();
}

void ShaderConstantCacheD3D9::Reset()
{
  std::memset(m_Status, 0, sizeof(m_Status));
  std::memset(m_Values, 0, sizeof(m_Values));
  m_Ranges.clear();
}

void ShaderConstantCacheD3D9::Invalidate()
{
  // With the known bit gone, the next write of an unchanged value is queued again instead of being
  // skipped.
  std::memset(m_Status, 0, sizeof(m_Status));
}

bool ShaderConstantCacheD3D9::SetConstants(int32_t first, const float* values, int32_t count)
{
  if (first < 0 || count <= 0 || count > kRegisterCount - first || values == nullptr)
  {
    if (!m_RefusalLogged)
    {
      m_RefusalLogged = true;
      ErrorString(FormatString("d3d: shader constants %d (count %d) lie outside the %d registers", int(first),
                               int(count), int(kRegisterCount))
                    .c_str());
    }
    return false;
  }
  uint8_t all = kKnown | kQueued;
  for (int32_t reg = first; reg < first + count; ++reg)
    all &= m_Status[reg];
  // Only single registers are compared: a block write is rarely repeated
  // unchanged and comparing it would cost more than it saves.
  if (count == 1 && all == kKnown && std::memcmp(m_Values[first], values, sizeof(m_Values[first])) == 0)
    return true;
  std::memcpy(m_Values[first], values, size_t(count) * sizeof(m_Values[first]));
  // When the whole block is already queued, the new values need no new range. A partly queued
  // block does, and it may overlap an older range; both then send the same final values.
  if ((all & kQueued) != 0)
    return true;
  std::memset(m_Status + first, kKnown | kQueued, size_t(count));
  if (!m_Ranges.empty() && m_Ranges.back().end == first)
    m_Ranges.back().end += count;
  else
    m_Ranges.push_back(Range{first, first + count});
  return true;
}

template<class Send>
void ShaderConstantCacheD3D9::Commit(Send send)
{
  for (const Range& range : m_Ranges)
  {
    send(range.first, m_Values[range.first], range.end - range.first);
    std::memset(m_Status + range.first, kKnown, size_t(range.end - range.first));
  }
  m_Ranges.clear();
}

void ShaderConstantCacheD3D9::CommitVertexConstants(IDirect3DDevice9* device)
{
  Commit([device](int32_t first, const float* values, int32_t count) {
    if (device != nullptr)
      device->SetVertexShaderConstantF(UINT(first), values, UINT(count));
  });
}

void ShaderConstantCacheD3D9::CommitPixelConstants(IDirect3DDevice9* device)
{
  Commit([device](int32_t first, const float* values, int32_t count) {
    if (device != nullptr)
      device->SetPixelShaderConstantF(UINT(first), values, UINT(count));
  });
}

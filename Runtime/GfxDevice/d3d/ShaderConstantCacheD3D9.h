#pragma once
// ShaderConstantCacheD3D9: the float constant registers of one shader stage
// (vertex or pixel) as the device last wrote them, with the writes not yet
// sent queued as dirty ranges. Adjacent single-register writes merge into one
// range, so a draw sends each run of changed registers in one call.
//
// Register numbers come from shader assets: a range that does not lie wholly
// within the 256 registers is refused (logged once per cache) and changes
// nothing.

#include <cstddef>
#include <cstdint>
#include <vector>
#include "Platform/Direct3D9/D3D9Api.h"

class ShaderConstantCacheD3D9
{
public:
  static constexpr int32_t kRegisterCount = 256;

  ShaderConstantCacheD3D9();

  // count registers of four floats from first. False when the range leaves
  // the register file.
  bool SetConstants(int32_t first, const float* values, int32_t count);
  // Sends the queued ranges in the order they were queued and empties the
  // queue; with no device the values are only marked sent.
  void CommitVertexConstants(IDirect3DDevice9* device);
  void CommitPixelConstants(IDirect3DDevice9* device);
  // Forgets which values are known; ranges already queued stay queued.
  void Invalidate();
  // Back to the state of a new cache: nothing known, nothing queued.
  void Reset();

  const float* GetValues(int32_t reg) const { return m_Values[reg]; }
  size_t GetQueuedRangeCount() const { return m_Ranges.size(); }

private:
  enum Status : uint8_t
  {
    kKnown = 1,
    kQueued = 2
  };
  struct Range
  {
    int32_t first;
    int32_t end;
  };

  template<class Send>
  void Commit(Send send);

  uint8_t m_Status[kRegisterCount];
  float m_Values[kRegisterCount][4];
  std::vector<Range> m_Ranges;
  bool m_RefusalLogged = false;
};

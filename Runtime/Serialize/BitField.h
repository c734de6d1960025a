#pragma once
// BitField: a 32-bit mask stored as the node "BitField" (version 2) with one
// "UInt32" m_Bits; layer masks of cameras, lights and scripts use it.
// Masks stored at version 1, before the layer count grew, used bit 5 for
// "all upper layers": the safe read widens such a mask to bits 16 to 31.

#include <cstdint>

struct BitField
{
  uint32_t m_Bits;
  static const char* GetTypeString() { return "BitField"; }
  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.DeclareVersion(2);
    transfer.TransferWithTypeString(m_Bits, "m_Bits", "UInt32", 0x400001);
    if (transfer.IsSafeRead() && transfer.StoredVersionIs(1) && (m_Bits & 0x20u) != 0)
      m_Bits |= 0xFFFF0000u;
  }
};
static_assert(sizeof(BitField) == 4);

#include "Runtime/Network/NetworkViewID.h"

#include <cstdio>
#include "Platform/NetworkKit/BitStream.h"

namespace
{
  constexpr size_t kShortFormBits = 16;
  constexpr size_t kLongFormBits = 32;
  constexpr size_t kWideFormBits = 64;

  // The four forms: leading flag bits (most significant first), then the
  // prefix and id fields. The writer takes the first that fits.
  struct Form
  {
    uint32_t type;
    uint8_t flags;
    size_t flagBits;
    size_t prefixBits;
    size_t idBits;
  };
  constexpr Form kForms[] = {
    {NetworkViewID::kSceneID, 0b00, 2, 4, 10},
    {NetworkViewID::kSceneID, 0b100, 3, 15, 14},
    {NetworkViewID::kAllocatedID, 0b01, 2, 0, 14},
    {NetworkViewID::kAllocatedID, 0b101, 3, 0, 29},
  };

  bool Fits(const Form& form, const NetworkViewID& id)
  {
    return form.type == id.type && id.levelPrefix < (uint64_t(1) << form.prefixBits) &&
           id.id < (uint64_t(1) << form.idBits);
  }

  // The low bits of a value, from its little-endian bytes, as the peers lay
  // every view-id field out.
  void WriteField(BitStream& stream, uint32_t value, size_t bits)
  {
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    stream.WriteBits(bytes, bits, true);
  }

  // The caller has checked that the bits are there.
  uint32_t ReadField(BitStream& stream, size_t bits)
  {
    uint8_t bytes[4] = {};
    stream.ReadBits(bytes, bits, true);
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
  }

  bool ReadBit(BitStream& stream)
  {
    bool bit = false;
    stream.Read(bit);
    return bit;
  }
}

std::string NetworkViewID::ToString() const
{
  char text[64];
  if (type == kSceneID)
    std::snprintf(text, sizeof(text), "SceneID: %lu Level Prefix: %lu", static_cast<unsigned long>(id),
                  static_cast<unsigned long>(levelPrefix));
  else
    // Allocated ids print signed, as the peers' logs show them.
    std::snprintf(text, sizeof(text), "AllocatedID: %ld", static_cast<long>(static_cast<int32_t>(id)));
  return text;
}

bool NetworkViewID::IsEncodable() const
{
  for (const Form& form : kForms)
    if (Fits(form, *this))
      return true;
  return false;
}

bool NetworkViewID::Write(BitStream& stream) const
{
  for (const Form& form : kForms)
  {
    if (!Fits(form, *this))
      continue;
    for (size_t bit = form.flagBits; bit-- > 0;)
      stream.Write(((form.flags >> bit) & 1) != 0);
    if (form.prefixBits > 0)
      WriteField(stream, levelPrefix, form.prefixBits);
    WriteField(stream, id, form.idBits);
    return true;
  }
  return false;
}

bool NetworkViewID::Read(BitStream& stream)
{
  *this = GetUnassignedViewID();
  const size_t start = stream.GetReadOffset();
  const size_t available = stream.GetNumberOfUnreadBits();
  if (available < kShortFormBits)
    return false;
  uint8_t flags = ReadBit(stream) ? 1 : 0;
  if (flags != 0)
  {
    const bool widest = ReadBit(stream);
    if (available < (widest ? kWideFormBits : kLongFormBits))
    {
      stream.SetReadOffset(start);
      return false;
    }
    if (widest)
    {
      // No peer writes this form; its fields are not read.
      type = ReadBit(stream) ? kAllocatedID : kSceneID;
      return true;
    }
    flags = 0b10;
  }
  flags = static_cast<uint8_t>(flags << 1 | (ReadBit(stream) ? 1 : 0));
  const size_t flagBits = flags >= 0b100 ? 3 : 2;
  for (const Form& form : kForms)
    if (form.flags == flags && form.flagBits == flagBits)
    {
      type = form.type;
      if (form.prefixBits > 0)
        levelPrefix = ReadField(stream, form.prefixBits);
      id = ReadField(stream, form.idBits);
    }
  return true;
}

// Every engine message is read from a bit stream over a peer's bytes. The
// input is a count n, n read operations and the stream's bytes: each read
// either takes exactly its bits or fails and leaves both the variable and
// the read position as they were; nothing reads past the bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "Platform/NetworkKit/BitStream.h"

static void Check(bool condition)
{
  if (!condition)
    std::abort();
}

template<class T>
static void ReadOne(BitStream& s, size_t bits)
{
  T value;
  std::memset(&value, 0xA5, sizeof value);
  T before;
  std::memcpy(&before, &value, sizeof value);
  const size_t offset = s.GetReadOffset();
  const size_t unread = s.GetNumberOfUnreadBits();
  const bool ok = s.Read(value);
  Check(ok == (bits <= unread));
  if (ok)
    Check(s.GetReadOffset() == offset + bits);
  else
    Check(s.GetReadOffset() == offset && std::memcmp(&before, &value, sizeof value) == 0);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size == 0)
    return 0;
  const size_t opCount = data[0] < size - 1 ? data[0] : size - 1;
  const uint8_t* ops = data + 1;
  std::vector<uint8_t> bytes(data + 1 + opCount, data + size);
  BitStream s(bytes.data(), bytes.size());
  for (size_t i = 0; i < opCount; ++i)
  {
    const uint8_t op = ops[i];
    switch (op % 12)
    {
      case 0: ReadOne<bool>(s, 1); break;
      case 1: ReadOne<uint8_t>(s, 8); break;
      case 2: ReadOne<int16_t>(s, 16); break;
      case 3: ReadOne<uint32_t>(s, 32); break;
      case 4: ReadOne<int64_t>(s, 64); break;
      case 5: ReadOne<float>(s, 32); break;
      case 6: ReadOne<double>(s, 64); break;
      case 7: ReadOne<SystemAddress>(s, 48); break;
      case 8:
      {
        // A bit field of up to 31 bits, as view ids use.
        uint8_t out[4] = {0, 0, 0, 0};
        const size_t bits = op / 12 % 32;
        const size_t offset = s.GetReadOffset();
        const bool ok = s.ReadBits(out, bits, (op & 1) != 0);
        Check(ok ? s.GetReadOffset() == offset + bits : s.GetReadOffset() == offset);
        break;
      }
      case 9:
      {
        // A length taken from the stream itself, as messages carry them.
        uint32_t length = 0;
        if (s.Read(length))
        {
          std::vector<uint8_t> out(length <= s.GetNumberOfUnreadBits() / 8 ? length : 0);
          if (s.Read(out.data(), length))
            Check(out.size() == length);
        }
        break;
      }
      case 10: s.IgnoreBits(op / 12); break;
      case 11: s.AlignReadToByteBoundary(); break;
    }
    Check(s.GetReadOffset() <= s.GetNumberOfBitsUsed());
  }
  return 0;
}

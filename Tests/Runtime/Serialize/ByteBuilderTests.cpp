/*
 * Checks one chain of ByteBuilder writes byte by byte, with both byte orders, padding and a length
 * patched in at the end.
 */
#include <gtest/gtest.h>

#include "Tests/Support/ByteBuilder.h"

namespace
{
  TEST(ByteBuilder, LaysOutValuesInTheChosenOrderAndPatchesLater)
  {
    ByteBuilder b(ByteBuilder::kBigEndian);
    b.U32(0).U16(0x0102);
    b.SetOrder(ByteBuilder::kLittleEndian);
    b.U32(0x01020304).U64(0x0102030405060708ull).CString("ab").AlignTo(4).I32(-2);
    // 4 + 2 + 4 + 8 + 3 is 21, padded to 24, and the last value makes 28.
    b.PatchU32(0, uint32_t(b.Size()), ByteBuilder::kBigEndian);
    const std::vector<uint8_t> expected = {
      0, 0, 0, 28,  1, 2,  4, 3, 2, 1,  8, 7, 6, 5, 4, 3, 2, 1,  'a', 'b', 0,  0, 0, 0,
      0xFE, 0xFF, 0xFF, 0xFF,
    };
    EXPECT_EQ(b.Data(), expected);
  }
}

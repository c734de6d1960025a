// Version resources of PE images, read from a hand-laid image: one section
// ".rsrc" at file offset 0x200 (address 0x2000) holding the type, name and
// language directories, the data entry and, at section offset 0x58, the
// version resource itself.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>
#include "Platform/Win32/Version.h"
#include "Tests/Support/TemporaryFolder.h"

namespace
{
typedef std::vector<uint8_t> Bytes;

// Writes in the byte order of the host, which must be little-endian to match the PE format. The
// caller makes sure that the bytes at this offset exist; memcpy allows any alignment.
void Put16(Bytes& b, size_t at, uint16_t v) { memcpy(&b[at], &v, 2); }
void Put32(Bytes& b, size_t at, uint32_t v) { memcpy(&b[at], &v, 4); }
// Rounds the size up to a multiple of four with zero bytes, for example 38 to 40, and leaves a
// multiple of four alone.
void PadFour(Bytes& b) { b.resize((b.size() + 3) & ~size_t(3)); }

// One node of the key tree, laid out as if it started on a 32-bit boundary.
Bytes Node(const std::u16string& key, const Bytes& value, bool text, const std::vector<Bytes>& children = {})
{
  // The six header bytes are reserved now and filled in last, when the total length is known.
  // Padding is counted from the node's own start, which stays right inside a parent because the
  // parent pads itself before it appends each child.
  Bytes b(6);
  for (char16_t c : key + u'\0')
  {
    b.push_back(uint8_t(c));
    b.push_back(uint8_t(c >> 8));
  }
  PadFour(b);
  b.insert(b.end(), value.begin(), value.end());
  for (const Bytes& child : children)
  {
    PadFour(b);
    b.insert(b.end(), child.begin(), child.end());
  }
  // Padding is only added in front of something, so the length ends with the last value or child
  // and takes in no padding after it.
  Put16(b, 0, uint16_t(b.size()));
  // Text values are measured in UTF-16 units and binary ones in bytes: "ACME" with its terminator
  // is 10 bytes and is stored as 5.
  Put16(b, 2, uint16_t(text ? value.size() / 2 : value.size()));
  Put16(b, 4, text ? 1 : 0);
  return b;
}

Bytes Text(const std::u16string& text)
{
  Bytes b;
  for (char16_t c : text + u'\0')
  {
    b.push_back(uint8_t(c));
    b.push_back(uint8_t(c >> 8));
  }
  return b;
}

Bytes VersionResource()
{
  Bytes fixed(52);
  // Thirteen words fill the 52 bytes. The third and fourth are the file version, two 16-bit parts
  // each, so 0x00010002 and 0x00030004 read as 1.2.3.4.
  const uint32_t words[13] = {VS_FFI_SIGNATURE, 0x10000, 0x00010002, 0x00030004, 0x00050006, 0x00070008, 0x3F, 0, 4, 2, 0, 0, 0};
  memcpy(fixed.data(), words, sizeof(words));
  Bytes translation(4);
  // Language first, then code page: the same pair that the string table spells as the key
  // 040904b0.
  Put16(translation, 0, 0x0409);
  Put16(translation, 2, 0x04B0);
  return Node(u"VS_VERSION_INFO", fixed, false,
              {Node(u"StringFileInfo", {}, true, {Node(u"040904b0", {}, true, {Node(u"CompanyName", Text(u"ACME"), true)})}),
               Node(u"VarFileInfo", {}, true, {Node(u"Translation", translation, false)})});
}

constexpr size_t kSection = 0x200;
constexpr size_t kPe = 0x40;
// The optional header follows the 4-byte signature and the 20-byte file header, which puts it at
// 0x58. Its 224 bytes are 96 of fixed fields and 16 data directories of 8 bytes each.
constexpr size_t kOptional = kPe + 24;
constexpr size_t kSectionTable = kOptional + 224;
// Three directories of 24 bytes (a 16-byte header and one 8-byte entry) end at 0x48, and the
// 16-byte data entry ends at 0x58.
constexpr size_t kResource = kSection + 0x58;

// Lays out the smallest PE32 file that leads to the version resource. Bytes that are not set stay
// zero, and the resource comes last, so its size is the image size less kResource.
Bytes Image()
{
  const Bytes resource = VersionResource();
  Bytes b(kResource + resource.size());
  b[0] = 'M';
  b[1] = 'Z';
  Put32(b, 0x3C, kPe);
  Put32(b, kPe, 0x00004550);
  Put16(b, kPe + 4, 0x14C);
  Put16(b, kPe + 6, 1);
  Put16(b, kPe + 20, 224);
  Put16(b, kOptional, 0x10B);
  Put32(b, kOptional + 92, 16);
  const uint32_t sectionSize = uint32_t(b.size() - kSection);
  // The resource directory is number 2 of the data directories, hence 2 * 8 = 16 bytes into them;
  // its address comes first, then its size.
  Put32(b, kOptional + 96 + 16, 0x2000);
  Put32(b, kOptional + 96 + 20, sectionSize);
  memcpy(&b[kSectionTable], ".rsrc", 5);
  // The four words are the size in memory, the address in memory, the size in the file and the
  // offset in the file. A reader needs them to turn an address into a file offset.
  Put32(b, kSectionTable + 8, sectionSize);
  Put32(b, kSectionTable + 12, 0x2000);
  Put32(b, kSectionTable + 16, sectionSize);
  Put32(b, kSectionTable + 20, kSection);
  // Type 16 -> name 1 -> language 0x409 -> data entry.
  Put16(b, kSection + 14, 1);
  Put32(b, kSection + 16, 16);
  // The high bit marks the target as another directory; the other bits are its offset from the
  // start of the section, not an address.
  Put32(b, kSection + 20, 0x80000000u | 0x18);
  Put16(b, kSection + 0x18 + 14, 1);
  Put32(b, kSection + 0x18 + 16, 1);
  Put32(b, kSection + 0x18 + 20, 0x80000000u | 0x30);
  Put16(b, kSection + 0x30 + 14, 1);
  Put32(b, kSection + 0x30 + 16, 0x409);
  // Without the high bit the offset leads to a data entry, which ends the walk.
  Put32(b, kSection + 0x30 + 20, 0x48);
  // Unlike the links above, a data entry holds an address: 0x2058 - 0x2000 + 0x200 = 0x258, which
  // is kResource.
  Put32(b, kSection + 0x48, 0x2000 + 0x58);
  Put32(b, kSection + 0x48 + 4, uint32_t(resource.size()));
  memcpy(&b[kResource], resource.data(), resource.size());
  return b;
}

std::u16string WritePath(const TemporaryFolder& folder, const Bytes& bytes)
{
  const std::string path(folder.Child("image.dll"));
  // The stream is a temporary, so the file is flushed and closed at the end of this statement and
  // can be opened by its path at once.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  // Widens byte by byte, which is right only for an ASCII path.
  return std::u16string(path.begin(), path.end());
}

// Copies the text out of the block with its terminator, since the length counts it. A failed query
// gives "(none)", so one comparison covers both outcomes.
std::u16string QueryText(const Bytes& block, const char16_t* path)
{
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), path, &value, &length))
    return u"(none)";
  std::u16string text(length, u'\0');
  memcpy(text.data(), value, length * 2);
  return text;
}
}

TEST(VersionResource, IsFoundThroughTheResourceDirectoryAndQueriedByKeyPath)
{
  TemporaryFolder folder;
  const Bytes image = Image();
  const std::u16string path = WritePath(folder, image);
  // Starts at a value other than zero to prove that the call resets it.
  DWORD handle = 7;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
  EXPECT_EQ(0u, handle);
  ASSERT_EQ(image.size() - kResource, size);
  Bytes block(size);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));
  EXPECT_EQ(0, memcmp(block.data(), &image[kResource], size));

  void* value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\", &value, &length));
  ASSERT_EQ(52u, length);
  VS_FIXEDFILEINFO fixed;
  memcpy(&fixed, value, sizeof(fixed));
  EXPECT_EQ(VS_FFI_SIGNATURE, fixed.dwSignature);
  EXPECT_EQ(0x00030004u, fixed.dwFileVersionLS);
  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", &value, &length));
  ASSERT_EQ(4u, length);
  // The language 0x0409 is stored first and so becomes the low half of the little-endian word.
  EXPECT_EQ(0x04B00409u, [&] { uint32_t v; memcpy(&v, value, 4); return v; }());
  // Keys match without regard to case; the text's length counts its terminator.
  EXPECT_EQ(std::u16string(u"ACME\0", 5), QueryText(block, u"\\stringfileinfo\\040904B0\\CompanyName"));
  EXPECT_EQ(u"(none)", QueryText(block, u"\\StringFileInfo\\040904b0\\ProductName"));
  // Here a key in the middle of the path is missing (0407 for 0409), where the query before it
  // misses only the last one.
  EXPECT_EQ(u"(none)", QueryText(block, u"\\StringFileInfo\\040704b0\\CompanyName"));

  // A buffer shorter than the resource cuts the root's length with it.
  Bytes shorter(40);
  // Forty bytes hold just the root's header and its padded key. The first child would start at 92,
  // so nothing below the root can be reached.
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, DWORD(shorter.size()), shorter.data()));
  EXPECT_EQ(40, shorter[0]);
  EXPECT_FALSE(VerQueryValueW(shorter.data(), u"\\VarFileInfo\\Translation", &value, &length));
}

// Damaged images: every link is checked before it is followed, so each is a
// file without a version resource (or a failed query), never a read outside
// the bytes (the sanitizer build checks that).
TEST(VersionResource, DamagedImagesHaveNone)
{
  // inTree: the damage lies inside the resource, which is still found; its
  // queries then stay within the root's length.
  struct Case
  {
    const char* what;
    std::function<void(Bytes&)> damage;
    bool inTree;
  };
  constexpr size_t root = kResource;
  // Offsets inside the resource follow from the root node: 6 header bytes and 32 of key pad to 40,
  // where the fixed block starts, and its 52 bytes end at 0x5C, the first child's length word. A
  // root length of 20 thus ends inside the key. Some cases also change what is searched for, so
  // that the first entry or section no longer matches and the search has to run on towards the bad
  // count.
  const Case cases[] = {
    {"headers cut short", [](Bytes& b) { b.resize(kPe + 10); }, false},
    {"PE header past the end", [](Bytes& b) { Put32(b, 0x3C, 0xFFFFFFF0u); }, false},
    {"no PE signature", [](Bytes& b) { b[kPe] = 'X'; }, false},
    {"unknown optional header", [](Bytes& b) { Put16(b, kOptional, 0x107); }, false},
    {"optional header past the end", [](Bytes& b) { Put16(b, kPe + 20, 0xFFFF); }, false},
    {"too few data directories", [](Bytes& b) { Put32(b, kOptional + 92, 2); }, false},
    {"section table past the end", [](Bytes& b) { Put16(b, kPe + 6, 0xFFFF); Put32(b, kOptional + 96 + 16, 0x90000000u); }, false},
    {"resource address in no section", [](Bytes& b) { Put32(b, kOptional + 96 + 16, 0x9000); }, false},
    {"section data past the end", [](Bytes& b) { Put32(b, kSectionTable + 20, 0xFFFFFF00u); }, false},
    {"directory entry count past the section", [](Bytes& b) { Put16(b, kSection + 14, 0xFFFF); Put32(b, kSection + 16, 3); }, false},
    {"type entry is no directory", [](Bytes& b) { Put32(b, kSection + 20, 0x18); }, false},
    {"directory offset past the section", [](Bytes& b) { Put32(b, kSection + 20, 0xFFFFFFFFu); }, false},
    {"data entry past the section", [](Bytes& b) { Put32(b, kSection + 0x30 + 20, 0x7FFFFFF0); }, false},
    {"data larger than its section", [](Bytes& b) { Put32(b, kSection + 0x48 + 4, 0x10000); }, false},
    {"data address in no section", [](Bytes& b) { Put32(b, kSection + 0x48, 0x100); }, false},
    {"file cut inside the resource", [](Bytes& b) { b.resize(kResource + 20); }, false},
    {"root shorter than a node", [](Bytes& b) { Put16(b, root, 4); }, true},
    {"key without terminator", [](Bytes& b) { Put16(b, root, 20); }, true},
    {"child longer than its parent", [](Bytes& b) { Put16(b, root + 0x5C, 0xFFFF); }, true},
    {"child of length zero", [](Bytes& b) { Put16(b, root + 0x5C, 0); }, true},
    {"value longer than its node", [](Bytes& b) { Put16(b, root + 2, 0xFFFF); Put32(b, root + 40, 0); }, true},
  };
  for (const Case& c : cases)
  {
    // Each case damages its own fresh image, so no damage carries over to the next.
    Bytes image = Image();
    c.damage(image);
    size_t offset = 0;
    size_t length = 0;
    const bool found = win32::FindVersionResource(image.data(), image.size(), &offset, &length);
    ASSERT_EQ(c.inTree, found) << c.what;
    if (!found)
      continue;
    Bytes block(length);
    win32::CopyVersionResource(&image[offset], length, block.data(), block.size());
    void* value = nullptr;
    UINT size = 0;
    // Damage in one branch may leave the others readable, so the test only asks that not
    // everything succeeds. The root query comes last because the size and signature checks read
    // the value it leaves behind.
    EXPECT_FALSE(VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", &value, &size) &&
                 VerQueryValueW(block.data(), u"\\StringFileInfo\\040904b0\\CompanyName", &value, &size) &&
                 VerQueryValueW(block.data(), u"\\", &value, &size) && size >= 52 &&
                 memcmp(value, &VS_FFI_SIGNATURE, 4) == 0)
      << c.what;
  }
}

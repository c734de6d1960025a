#include "Platform/Win32/Version.h"
#include "Platform/Win32/Registry.h"
#include "Platform/Win32/Win32Internal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
// Larger files are not read for their version: assemblies and libraries are far smaller.
constexpr size_t kMaxImageSize = size_t(64) << 20;
constexpr uint32_t kResourceTypeVersion = 16;
constexpr uint32_t kHighBit = 0x80000000u;

// A byte range whose reads are all bounds-checked by the caller through Has.
struct Bytes
{
  const uint8_t* data;
  size_t size;

  bool Has(size_t offset, size_t count) const { return offset <= size && count <= size - offset; }
  uint16_t U16(size_t offset) const
  {
    uint16_t v;
    memcpy(&v, data + offset, sizeof(v));
    return v;
  }
  uint32_t U32(size_t offset) const
  {
    uint32_t v;
    memcpy(&v, data + offset, sizeof(v));
    return v;
  }
};

// The section table of a PE image, for turning relative virtual addresses into file offsets.
struct Sections
{
  Bytes image;
  size_t table;
  size_t count;

  // The file offset of the address and how many bytes of section data follow it.
  bool Map(uint32_t rva, size_t* offset, size_t* available) const
  {
    for (size_t i = 0; i < count; ++i)
    {
      const size_t s = table + 40 * i;
      if (!image.Has(s, 40))
        return false;
      const uint32_t virtualSize = image.U32(s + 8);
      const uint32_t address = image.U32(s + 12);
      const uint32_t rawSize = image.U32(s + 16);
      const uint32_t rawOffset = image.U32(s + 20);
      if (rva < address || rva - address >= std::max(virtualSize, rawSize))
        continue;
      // Past the stored data lies the zero-filled tail: nothing to read there.
      const size_t delta = rva - address;
      if (delta >= rawSize || size_t(rawOffset) + delta >= image.size)
        return false;
      *offset = size_t(rawOffset) + delta;
      *available = std::min(size_t(rawSize) - delta, image.size - *offset);
      return true;
    }
    return false;
  }
};

// The first entry of the resource directory at `at` (the one with this id
// when id is not negative) that is a subdirectory when wanted, or a data entry
// when not; *target is its offset in the resource section.
bool FindResourceEntry(const Bytes& section, size_t at, int64_t id, bool subdirectory, size_t* target)
{
  if (!section.Has(at, 16))
    return false;
  const size_t count = size_t(section.U16(at + 12)) + section.U16(at + 14);
  for (size_t i = 0; i < count; ++i)
  {
    const size_t entry = at + 16 + 8 * i;
    if (!section.Has(entry, 8))
      return false;
    const uint32_t name = section.U32(entry);
    const uint32_t data = section.U32(entry + 4);
    if (id >= 0 && name != uint32_t(id))
      continue;
    if (((data & kHighBit) != 0) != subdirectory)
      continue;
    *target = data & ~kHighBit;
    return true;
  }
  return false;
}

// The whole file when it is a PE image; image stays empty otherwise. False
// (ERROR_FILE_NOT_FOUND) when it cannot be opened.
bool ReadPeImage(const WCHAR* path, std::vector<uint8_t>& bytes)
{
  const int fd = path != nullptr ? open(win32::Utf16ToUtf8(path).c_str(), O_RDONLY | O_CLOEXEC) : -1;
  if (fd < 0)
  {
    SetLastError(static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    return false;
  }
  struct stat info;
  char magic[2] = {};
  // Only a PE image is read whole: anything else is known by its first bytes.
  const bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && size_t(info.st_size) <= kMaxImageSize &&
            pread(fd, magic, 2, 0) == 2 && magic[0] == 'M' && magic[1] == 'Z';
  if (ok)
  {
    bytes.resize(size_t(info.st_size));
    size_t done = 0;
    while (done < bytes.size())
    {
      const ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        break;
      done += size_t(n);
    }
    // A file that shrank while read is taken as far as it goes.
    bytes.resize(done);
  }
  close(fd);
  return true;
}

// The version resource of the file: false (last error set) when it has none.
bool LoadVersionResource(const WCHAR* path, std::vector<uint8_t>& image, size_t* offset, size_t* length)
{
  if (!ReadPeImage(path, image))
    return false;
  if (!win32::FindVersionResource(image.data(), image.size(), offset, length) || *length > 0xFFFFFFFFu)
  {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return false;
  }
  return true;
}

// --- The version resource's key tree ------------------------------------------
// Each node: total length, value length (in characters for text values), type
// (1 text, 0 binary), a NUL-terminated UTF-16 key, padding to 32 bits, the
// value, padding, then the children up to the total length. Padding is
// counted from the start of the resource.

size_t AlignFour(size_t offset) { return (offset + 3) & ~size_t(3); }

struct VersionNode
{
  size_t key;
  size_t keyChars;
  size_t value;
  size_t valueBytes;
  bool text;
  size_t children;
  size_t end;
};

bool ReadVersionNode(const Bytes& block, size_t at, size_t limit, VersionNode* node)
{
  if (at > limit || limit - at < 6)
    return false;
  const size_t length = block.U16(at);
  if (length < 6 || length > limit - at)
    return false;
  node->end = at + length;
  node->text = block.U16(at + 4) == 1;
  node->key = at + 6;
  size_t p = node->key;
  for (;; p += 2)
  {
    if (node->end - p < 2)
      return false;
    if (block.U16(p) == 0)
      break;
  }
  node->keyChars = (p - node->key) / 2;
  node->value = std::min(AlignFour(p + 2), node->end);
  const size_t valueLength = block.U16(at + 2);
  // Writers differ on whether a text's length counts bytes or characters:
  // either way the value ends with its node.
  node->valueBytes = std::min(node->text ? valueLength * 2 : valueLength, node->end - node->value);
  node->children = std::min(AlignFour(node->value + node->valueBytes), node->end);
  return true;
}

char16_t FoldAscii(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - u'a' + u'A') : c; }

bool KeyEquals(const Bytes& block, const VersionNode& node, const WCHAR* name, size_t nameChars)
{
  if (node.keyChars != nameChars)
    return false;
  for (size_t i = 0; i < nameChars; ++i)
  {
    if (FoldAscii(char16_t(block.U16(node.key + 2 * i))) != FoldAscii(name[i]))
      return false;
  }
  return true;
}

bool FindChild(const Bytes& block, const VersionNode& parent, const WCHAR* name, size_t nameChars, VersionNode* child)
{
  // Every node is at least 6 bytes long, so the walk ends.
  for (size_t at = parent.children; at < parent.end; at = AlignFour(child->end))
  {
    if (!ReadVersionNode(block, at, parent.end, child))
      return false;
    if (KeyEquals(block, *child, name, nameChars))
      return true;
  }
  return false;
}
}

bool win32::FindVersionResource(const uint8_t* data, size_t size, size_t* offset, size_t* length)
{
  const Bytes image{data, size};
  if (data == nullptr || !image.Has(0, 64) || image.U16(0) != 0x5A4D)   // "MZ"
    return false;
  const size_t pe = image.U32(0x3C);
  if (!image.Has(pe, 24) || image.U32(pe) != 0x00004550)   // "PE\0\0"
    return false;
  const size_t sectionCount = image.U16(pe + 6);
  const size_t optionalSize = image.U16(pe + 20);
  const size_t optional = pe + 24;
  if (optionalSize < 2 || !image.Has(optional, optionalSize))
    return false;
  // The data directories follow the 32-bit or 64-bit optional header; the
  // resource directory is the third.
  size_t directoryCount;
  size_t directories;
  switch (image.U16(optional))
  {
  case 0x10B: directoryCount = 92; directories = 96; break;
  case 0x20B: directoryCount = 108; directories = 112; break;
  default: return false;
  }
  const size_t resourceDirectory = directories + 2 * 8;
  if (optionalSize < resourceDirectory + 8 || image.U32(optional + directoryCount) < 3)
    return false;
  const Sections sections{image, optional + optionalSize, sectionCount};
  size_t start;
  size_t available;
  if (!sections.Map(image.U32(optional + resourceDirectory), &start, &available))
    return false;
  const Bytes section{data + start, std::min(available, size_t(image.U32(optional + resourceDirectory + 4)))};

  // Type, then name, then language: the first version resource of the first language.
  size_t names;
  size_t languages;
  size_t entry;
  if (!FindResourceEntry(section, 0, kResourceTypeVersion, true, &names) ||
      !FindResourceEntry(section, names, -1, true, &languages) ||
      !FindResourceEntry(section, languages, -1, false, &entry) || !section.Has(entry, 16))
    return false;
  const size_t dataSize = section.U32(entry + 4);
  if (dataSize == 0 || !sections.Map(section.U32(entry), offset, &available) || dataSize > available)
    return false;
  *length = dataSize;
  return true;
}

DWORD GetFileVersionInfoSizeW(const WCHAR* path, DWORD* handle)
{
  if (handle != nullptr)
    *handle = 0;
  std::vector<uint8_t> image;
  size_t offset;
  size_t length;
  if (!LoadVersionResource(path, image, &offset, &length))
    return 0;
  return DWORD(length);
}

size_t win32::CopyVersionResource(const uint8_t* resource, size_t size, void* out, size_t capacity)
{
  const size_t copied = std::min(capacity, size);
  if (copied == 0)
    return 0;
  memcpy(out, resource, copied);
  // The root's own length bounds every later query: it must not claim more
  // than the resource or the caller's buffer holds.
  if (copied >= 2)
  {
    uint16_t root;
    memcpy(&root, out, 2);
    root = uint16_t(std::min(size_t(root), copied));
    memcpy(out, &root, 2);
  }
  return copied;
}

BOOL GetFileVersionInfoW(const WCHAR* path, DWORD, DWORD length, void* data)
{
  std::vector<uint8_t> image;
  size_t offset;
  size_t size;
  if (data == nullptr || !LoadVersionResource(path, image, &offset, &size))
    return FALSE;
  return win32::CopyVersionResource(image.data() + offset, size, data, length) >= 6 ? TRUE : FALSE;
}

BOOL VerQueryValueW(const void* block, const WCHAR* subBlock, void** buffer, UINT* length)
{
  if (block == nullptr || subBlock == nullptr || buffer == nullptr || length == nullptr)
    return FALSE;
  const uint8_t* bytes = static_cast<const uint8_t*>(block);
  uint16_t rootLength;
  memcpy(&rootLength, bytes, 2);
  const Bytes tree{bytes, rootLength};
  VersionNode node;
  if (!ReadVersionNode(tree, 0, tree.size, &node))
    return FALSE;
  for (const WCHAR* p = subBlock; *p != 0;)
  {
    if (*p == u'\\')
    {
      ++p;
      continue;
    }
    const WCHAR* name = p;
    while (*p != 0 && *p != u'\\')
      ++p;
    VersionNode child;
    if (!FindChild(tree, node, name, size_t(p - name), &child))
      return FALSE;
    node = child;
  }
  // A text cut to an odd byte has no whole character left either.
  const size_t count = node.text ? node.valueBytes / 2 : node.valueBytes;
  if (count == 0)
    return FALSE;
  *buffer = const_cast<uint8_t*>(bytes + node.value);
  *length = UINT(count);
  return TRUE;
}

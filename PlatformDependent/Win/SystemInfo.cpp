/*
 * Answers questions about the machine by turning small text files, system calls, environment
 * variables and one registry value into numbers and strings. File reads go through ReadFactFile,
 * which puts the root from FactsRoot in front of the path; Trim, FindFactValue and the parsers
 * then pick the value out. Several public queries only gather raw facts and leave the decision to
 * plain functions such as VideoMemoryFromSizes or SystemLanguageFromLocale. Device name, model and
 * unique identifier are kept in function statics from the first call on, so a root set later no
 * longer changes the model.
 */
#include "PlatformDependent/Win/SystemInfo.h"
#include "Platform/Win32/Registry.h"
#include "Runtime/Utilities/GUID.h"
#include "Runtime/Utilities/GenerateHash.h"
#include "Runtime/Utilities/LogAssert.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace
{
// Built on first use, so nothing runs before entry.
LabeledString& FactsRoot()
{
  static LabeledString root;
  return root;
}

const char kZeroGuidText[] = "{00000000-0000-0000-0000-000000000000}";
const char kMakerKey[] = "Software\\Brimo";
const uint64_t kMiB = 1024 * 1024;

LabeledString FactPath(std::string_view path)
{
  return FactsRoot() + LabeledString(path);
}

// A small text file of /proc or /sys (their sizes read as 0, so read to the end).
bool ReadFactFile(std::string_view path, LabeledString& out)
{
  out.clear();
  int fd = open(FactPath(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  char chunk[4096];
  ssize_t count;
  // The cap bounds memory: once 1 MiB is gathered, one more non-empty chunk ends the loop with
  // count above 0, and the file counts as failed.
  while ((count = read(fd, chunk, sizeof(chunk))) > 0 && out.size() < 1024 * 1024)
    out.append(chunk, static_cast<size_t>(count));
  close(fd);
  // Only reaching the end of the file leaves 0 here; a read error leaves -1. After a failure out
  // may hold part of the file, so look at the result first.
  return count == 0;
}

bool IsSpace(char c)
{
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view text)
{
  while (!text.empty() && IsSpace(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back()))
    text.remove_suffix(1);
  return text;
}

// The value of "key<spaces>:<value>" or "key=value" lines.
bool FindFactValue(std::string_view text, std::string_view key, char separator, std::string_view& value)
{
  // The value handed back is a view into text, so the caller's buffer must outlive it. The first
  // matching line wins, which in /proc/cpuinfo is the first processor listed.
  while (!text.empty())
  {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const size_t split = line.find(separator);
    if (split != std::string_view::npos && Trim(line.substr(0, split)) == key)
    {
      value = Trim(line.substr(split + 1));
      return true;
    }
  }
  return false;
}

uint64_t ReadFactNumber(std::string_view path)
{
  LabeledString text;
  // A missing file and a text without digits both give 0, so callers treat 0 as not known.
  return ReadFactFile(path, text) ? strtoull(text.c_str(), nullptr, 10) : 0;
}

// A PCI id file: one hexadecimal number of at most 16 bits ("0x10de\n").
bool ReadPciId(std::string_view path, uint32_t& id)
{
  LabeledString text;
  if (!ReadFactFile(path, text))
    return false;
  const LabeledString digits(Trim(text));
  char* end = nullptr;
  const unsigned long value = strtoul(digits.c_str(), &end, 16);
  // An empty text would parse as 0 and "0x10dezz" would stop at the first z, so both are refused.
  // Base 16 accepts the 0x prefix by itself.
  if (digits.empty() || end == nullptr || *end != '\0' || value > 0xFFFF)
    return false;
  id = uint32_t(value);
  return true;
}

// The first three dot-separated numbers at the start of the text.
void ParseVersion(const char* text, uint32_t* numbers, int32_t count)
{
  for (int32_t i = 0; i < count; ++i)
  {
    // strtoul moves text past the digits it used and leaves it in place when there are none, so
    // missing parts become 0. With count 3, "6.8.0-45-generic" gives 6, 8, 0, and so does "6.8".
    numbers[i] = static_cast<uint32_t>(strtoul(text, const_cast<char**>(&text), 10));
    if (*text == '.')
      ++text;
  }
}

struct LanguageCode
{
  const char* code;
  int32_t number;
};

// ISO 639-1 codes of the languages the engine names.
const LanguageCode kLanguages[] = {
  {"af", 0},  {"ar", 1},  {"eu", 2},  {"be", 3},  {"bg", 4},  {"ca", 5},  {"zh", 6},  {"cs", 7},  {"da", 8},
  {"nl", 9},  {"en", 10}, {"et", 11}, {"fo", 12}, {"fi", 13}, {"fr", 14}, {"de", 15}, {"el", 16}, {"he", 17},
  {"hu", 18}, {"is", 19}, {"id", 20}, {"it", 21}, {"ja", 22}, {"ko", 23}, {"lv", 24}, {"lt", 25}, {"no", 26},
  {"nb", 26}, {"nn", 26}, {"pl", 27}, {"pt", 28}, {"ro", 29}, {"ru", 30}, {"sr", 31}, {"hr", 31}, {"bs", 31},
  {"sk", 32}, {"sl", 33}, {"es", 34}, {"sv", 35}, {"th", 36}, {"tr", 37}, {"uk", 38}, {"vi", 39},
};
const int32_t kUnknownLanguage = 40;

LabeledString GuidRegistryText(const GUID& guid)
{
  // The engine GUID's words hold the bytes of the system's layout in order.
  uint8_t bytes[16];
  // Shifting takes each word apart lowest byte first on any machine. With data[1] = 0x11223344 the
  // second and third groups print as 3344-1122; with data[2] = 0xAABBCCDD the next bytes print as
  // DDCC-BBAA.
  for (int32_t i = 0; i < 4; ++i)
  {
    for (int32_t b = 0; b < 4; ++b)
      bytes[i * 4 + b] = static_cast<uint8_t>(guid.data[i] >> (8 * b));
  }
  return FormatString("{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.data[0], guid.data[1] & 0xffff,
                      guid.data[1] >> 16, bytes[8], bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
}
}

// Null goes back to the real folders. Answers from uname, sysconf, getenv and the registry are not
// redirected.
void SetSystemFactsRootForTests(const char* root)
{
  FactsRoot() = root != nullptr ? root : "";
}

int32_t GetPhysicalMemoryMB()
{
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0)
    return 0;
  // Widened before multiplying, and rounded up by adding kMiB - 1: 1048577 bytes give 2.
  const uint64_t bytes = static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
  return static_cast<int32_t>((bytes + kMiB - 1) / kMiB);
}

LabeledString FormatOperatingSystemName(std::string_view name, std::string_view servicePack, uint32_t major,
                                        uint32_t minor, uint32_t build, bool wow64)
{
  // A view need not end in a zero, so each is passed with its length. Only the low 16 bits of the
  // build are printed: 65537 shows as 1.
  return FormatString("%.*s %.*s (%u.%u.%u)%s", static_cast<int>(name.size()), name.data(), static_cast<int>(servicePack.size()),
                      servicePack.data(), major, minor, build & 0xffff, wow64 ? " 64bit" : "");
}

LabeledString GetOperatingSystemName()
{
  utsname system{};
  if (uname(&system) != 0)
    return "unknown Windows version";
  // Declared out here because name may end up pointing into this text, which must live until the
  // final formatting.
  LabeledString release;
  std::string_view name = system.sysname;
  std::string_view pretty;
  if (ReadFactFile("/etc/os-release", release) && FindFactValue(release, "PRETTY_NAME", '=', pretty))
  {
    // A value in quotes loses its first and last character. If nothing is left between them, the
    // system name from uname stays in use.
    if (pretty.size() >= 2 && (pretty.front() == '"' || pretty.front() == '\''))
      pretty = pretty.substr(1, pretty.size() - 2);
    if (!pretty.empty())
      name = pretty;
  }
  uint32_t version[3] = {0, 0, 0};
  ParseVersion(system.release, version, 3);
  // A 64-bit player on a 64-bit system: no 32-bit emulation to mention.
  return FormatOperatingSystemName(name, system.release, version[0], version[1], version[2], false);
}

int32_t GetWindowsVersion()
{
  return 0;
}

LabeledString NormalizeProcessorName(std::string_view name)
{
  name = Trim(name);
  LabeledString result;
  for (size_t i = 0; i < name.size(); ++i)
  {
    // Skips a space that another one follows, so "A", two blanks, a tab and "B" become "A", the
    // tab and "B".
    if (IsSpace(name[i]) && i + 1 < name.size() && IsSpace(name[i + 1]))
      continue;
    result += name[i];
  }
  return result;
}

LabeledString GetProcessorName()
{
  LabeledString cpuinfo;
  std::string_view model;
  if (!ReadFactFile("/proc/cpuinfo", cpuinfo) || !FindFactValue(cpuinfo, "model name", ':', model) || model.empty())
    return "Unknown";
  return NormalizeProcessorName(model);
}

LabeledString GetDeviceName()
{
  static const LabeledString name = [] {
    char host[256];
    if (gethostname(host, sizeof(host)) != 0 || host[0] == '\0')
      return LabeledString(".");
    // A name cut to fit the buffer may come back without its terminating zero.
    host[sizeof(host) - 1] = '\0';
    return LabeledString(host);
  }();
  return name;
}

LabeledString GetDeviceModel()
{
  static const LabeledString model = FormatString("%s (%d MB)", GetProcessorName().c_str(), GetPhysicalMemoryMB());
  return model;
}

int32_t SystemLanguageFromLocale(std::string_view locale)
{
  const size_t end = locale.find_first_of("_.@-");
  // Without a separator end is npos and the whole text is the code. "de_DE.UTF-8" gives "de" and
  // so 15; "C" matches no row and gives 40. The comparison is case-sensitive.
  const std::string_view code = locale.substr(0, end);
  for (const LanguageCode& language : kLanguages)
  {
    if (code == language.code)
      return language.number;
  }
  return kUnknownLanguage;
}

int32_t GetSystemLanguage()
{
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"})
  {
    const char* locale = getenv(variable);
    // The first variable that is not empty decides alone: LC_ALL=C with LANG=de_DE.UTF-8 gives 40,
    // not 15.
    if (locale != nullptr && locale[0] != '\0')
      return SystemLanguageFromLocale(locale);
  }
  return kUnknownLanguage;
}

LabeledString GetRegistryDeviceId()
{
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kMakerKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return kZeroGuidText;
  char text[128];
  DWORD type = 0;
  // Goes in as the room in text and comes back as the stored size with its terminator, hence size
  // > 1 for at least one character. A value too long for the buffer or of another type is replaced
  // by a new GUID.
  DWORD size = sizeof(text);
  LabeledString id;
  if (RegQueryValueExA(key, "DeviceId", nullptr, &type, reinterpret_cast<BYTE*>(text), &size) == ERROR_SUCCESS &&
      type == REG_SZ && size > 1)
  {
    id.assign(text, strnlen(text, size));
  }
  else
  {
    id = GuidRegistryText(GenerateGUID());
    // The + 1 stores the terminator too. If the write fails the new GUID is dropped, since the
    // next run could not find it again.
    if (RegSetValueExA(key, "DeviceId", 0, REG_SZ, reinterpret_cast<const BYTE*>(id.c_str()), static_cast<DWORD>(id.size() + 1)) !=
        ERROR_SUCCESS)
      id = kZeroGuidText;
  }
  RegCloseKey(key);
  return id;
}

LabeledString GetDeviceUniqueIdentifier()
{
  static const LabeledString identifier = GenerateHash(GetRegistryDeviceId());
  return identifier;
}

int32_t VideoMemoryFromSizes(uint64_t dedicatedVideo, uint64_t dedicatedSystem, uint64_t sharedSystem, const char** source)
{
  const char* found = "DRM";
  int32_t megabytes;
  if (dedicatedVideo >= kMiB)
  {
    // Small dedicated memory is helped out by half of the shared memory.
    megabytes = static_cast<int32_t>(dedicatedVideo / kMiB);
    // With 256 MiB dedicated and 4096 MiB shared the answer is 256 + 2048 = 2304; from 512 MiB on,
    // shared memory is not counted.
    if (dedicatedVideo < 512 * kMiB)
      megabytes += static_cast<int32_t>(sharedSystem / 2 / kMiB);
  }
  else if (dedicatedSystem >= kMiB)
  {
    megabytes = static_cast<int32_t>(dedicatedSystem / kMiB);
  }
  else if (sharedSystem >= kMiB)
  {
    megabytes = static_cast<int32_t>(sharedSystem / kMiB);
  }
  else
  {
    megabytes = 64;
    found = "fallback";
  }
  if (source != nullptr)
    *source = found;
  return megabytes;
}

int32_t GetVideoMemoryMB(const void*, const char** source)
{
  for (int32_t card = 0; card < 8; ++card)
  {
    const LabeledString device = FormatString("/sys/class/drm/card%d/device/", card);
    const uint64_t video = ReadFactNumber(device + "mem_info_vram_total");
    const uint64_t shared = ReadFactNumber(device + "mem_info_gtt_total");
    // A card whose files are missing reads as 0 and is passed over, so the first card with at
    // least 1 MiB of either kind decides.
    if (video >= kMiB || shared >= kMiB)
      return VideoMemoryFromSizes(video, 0, shared, source);
  }
  return VideoMemoryFromSizes(0, 0, 0, source);
}

void GetDisplayDeviceIds(uint32_t& vendorId, uint32_t& deviceId)
{
  vendorId = deviceId = 0;
  for (int32_t card = 0; card < 8; ++card)
  {
    const LabeledString device = FormatString("/sys/class/drm/card%d/device/", card);
    uint32_t vendor = 0, model = 0;
    if (!ReadPciId(device + "vendor", vendor))
      continue;
    // The first card with a readable vendor settles the search; if its device id is unreadable
    // both results stay 0.
    if (!ReadPciId(device + "device", model))
      return;
    vendorId = vendor;
    deviceId = model;
    return;
  }
}

bool GetDisplayDriverInfo(LabeledString& key, LabeledString& driverName, uint32_t version[2])
{
  // Set before the first check, so the caller gets the folder even when the result is false.
  key = FactPath("/sys/class/drm/card0/device");
  char target[1024];
  // readlink writes no terminating zero, so one byte is kept back for it.
  const ssize_t length = readlink((key + "/driver").c_str(), target, sizeof(target) - 1);
  if (length <= 0)
    return false;
  target[length] = '\0';
  const char* slash = strrchr(target, '/');
  driverName = slash != nullptr ? slash + 1 : target;
  LabeledString text;
  if (driverName.empty() || !ReadFactFile("/sys/module/" + driverName + "/version", text))
    return false;
  uint32_t parts[4] = {0, 0, 0, 0};
  ParseVersion(Trim(text).data(), parts, 4);
  // "535.129.3" packs into 535 * 65536 + 129 = 35061889 and 3 * 65536 + 0 = 196608.
  version[0] = parts[0] * 65536 + parts[1];
  version[1] = parts[2] * 65536 + parts[3];
  return parts[0] != 0 && parts[1] != 0;
}

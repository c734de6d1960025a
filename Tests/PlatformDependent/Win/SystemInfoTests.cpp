/*
 * Checks the facts reported about the machine: system and processor names, language, memory,
 * display driver and device identifier, along with the table of graphics chips. Rules that only
 * turn input into output are tested with fixed values. Code that reads system files is pointed at
 * a temporary folder in place of the root, so a test decides which files exist. The device
 * identifier test likewise has a registry folder of its own, since the stored GUID must survive
 * from one call to the next.
 */
#include "PlatformDependent/Win/SystemInfo.h"
#include "Platform/Win32/Registry.h"
#include "Runtime/Utilities/GPUTable.h"
#include "Runtime/Utilities/GenerateHash.h"
#include "Tests/Support/TemporaryFolder.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// A fake /proc, /sys and /etc for one test.
class SystemFacts : public testing::Test
{
protected:
  void SetUp() override { SetSystemFactsRootForTests(m_Root.Path().c_str()); }
  void TearDown() override { SetSystemFactsRootForTests(nullptr); }
  void Write(const std::string& path, const std::string& text)
  {
    std::string full = std::string(m_Root.Path()) + path;
    // Makes each parent folder in turn: for "/tmp/x/proc/cpuinfo" these are "/tmp", "/tmp/x" and
    // "/tmp/x/proc". Those that exist already just make mkdir fail, which does no harm.
    for (size_t slash = full.find('/', 1); slash != std::string::npos; slash = full.find('/', slash + 1))
      mkdir(full.substr(0, slash).c_str(), 0700);
    FILE* file = fopen(full.c_str(), "w");
    ASSERT_NE(nullptr, file);
    fputs(text.c_str(), file);
    fclose(file);
  }
  TemporaryFolder m_Root;
};
}

TEST(SystemInfo, OperatingSystemText)
{
  struct Case
  {
    const char* name;
    const char* servicePack;
    uint32_t major, minor, build;
    bool wow64;
    const char* text;
  };
  // Only the low 16 bits of the build number are shown, so 0x10000 + 5 prints as 5. The flag adds
  // "64bit" at the end.
  const Case cases[] = {
    {"Windows 7", "Service Pack 1", 6, 1, 7601, true, "Windows 7 Service Pack 1 (6.1.7601) 64bit"},
    {"Debian GNU/Linux 12 (bookworm)", "6.1.0-18-amd64", 6, 1, 0x10000 + 5, false, "Debian GNU/Linux 12 (bookworm) 6.1.0-18-amd64 (6.1.5)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.text, FormatOperatingSystemName(c.name, c.servicePack, c.major, c.minor, c.build, c.wow64));
  EXPECT_EQ(0, GetWindowsVersion());
}

TEST(SystemInfo, ProcessorNamesLoseOuterSpaceAndKeepTheLastOfEachRun)
{
  // A run of blanks shrinks to its last character: two spaces and a tab leave the tab, two spaces
  // leave one space.
  EXPECT_EQ("Intel(R) Core(TM) i7 CPU\t920 @ 2.67GHz", NormalizeProcessorName(" Intel(R) Core(TM)  i7 CPU  \t920 @ 2.67GHz  "));
  EXPECT_EQ("a\tb", NormalizeProcessorName("a \tb"));
  EXPECT_EQ("", NormalizeProcessorName("   "));
}

TEST(SystemInfo, LanguagesMapThroughTheTableAndUnknownOnesGiveForty)
{
  // Croatian and Latin-script Serbian share 31. The "C" and "POSIX" locales, an unlisted language
  // and an empty text all give 40.
  const std::pair<const char*, int32_t> cases[] = {
    {"af_ZA.UTF-8", 0}, {"de_DE.UTF-8", 15}, {"en_US", 10}, {"nb_NO", 26}, {"hr_HR", 31}, {"sr@latin", 31},
    {"vi", 39}, {"C", 40}, {"POSIX", 40}, {"eo", 40}, {"", 40},
  };
  for (const auto& [locale, number] : cases)
    EXPECT_EQ(number, SystemLanguageFromLocale(locale)) << locale;
}

TEST(SystemInfo, VideoMemoryFromTheAdaptersSizes)
{
  struct Case
  {
    uint64_t video, system, shared;
    int32_t megabytes;
    const char* source;
  };
  const uint64_t MiB = 1024 * 1024;
  // With 1024 MiB shared, an adapter with 256 MiB of its own is given 512 more, while one with 512
  // MiB gets nothing added. Without video memory the system figure counts, and without that the
  // shared one. Sizes below one MiB count as none and end in the fallback of 64.
  const Case cases[] = {
    {256 * MiB, 0, 1024 * MiB, 768, "DRM"},
    {512 * MiB, 0, 1024 * MiB, 512, "DRM"},
    {0, 128 * MiB, 1024 * MiB, 128, "DRM"},
    {0, 0, 1024 * MiB, 1024, "DRM"},
    {MiB - 1, MiB - 1, MiB - 1, 64, "fallback"},
  };
  for (const Case& c : cases)
  {
    const char* source = nullptr;
    EXPECT_EQ(c.megabytes, VideoMemoryFromSizes(c.video, c.system, c.shared, &source));
    EXPECT_STREQ(c.source, source);
  }
}

TEST_F(SystemFacts, FactsComeFromProcAndSysWithDefaultsWhenMissing)
{
  const char* source = nullptr;
  // Nothing has been written under the root yet, so these calls show the defaults.
  EXPECT_EQ(64, GetVideoMemoryMB(nullptr, &source));
  EXPECT_STREQ("fallback", source);
  EXPECT_EQ("Unknown", GetProcessorName());
  LabeledString key, driver;
  uint32_t version[2];
  EXPECT_FALSE(GetDisplayDriverInfo(key, driver, version));

  Write("/proc/cpuinfo", "processor\t: 0\nmodel name\t:  Fast  CPU   3000\nflags\t: fpu\n");
  // These are 256 MiB and 1024 MiB in bytes, the first case of the table test above, hence 768
  // below. The card is number 1 and there is no card 0.
  Write("/sys/class/drm/card1/device/mem_info_vram_total", "268435456\n");
  Write("/sys/class/drm/card1/device/mem_info_gtt_total", "1073741824\n");
  EXPECT_EQ("Fast CPU 3000", GetProcessorName());
  EXPECT_EQ(768, GetVideoMemoryMB(nullptr, &source));
  EXPECT_STREQ("DRM", source);
  // Only lower bounds are checked here, since no test file sets these values.
  EXPECT_GE(GetProcessorCount(), 1);
  EXPECT_GE(GetPhysicalMemoryMB(), 1);
  EXPECT_FALSE(GetDeviceName().empty());
}

TEST_F(SystemFacts, DisplayDriverVersionNeedsMajorAndMinorParts)
{
  // The empty file is there only to create the driver's folder, which the link below points to.
  // The folder's name becomes the driver's name.
  Write("/sys/bus/pci/drivers/fastgpu/bind", "");
  // Also creates the device folder, without which the link could not be made.
  Write("/sys/class/drm/card0/device/vendor", "0x10de\n");
  ASSERT_EQ(0, symlink((std::string(m_Root.Path()) + "/sys/bus/pci/drivers/fastgpu").c_str(),
                       (std::string(m_Root.Path()) + "/sys/class/drm/card0/device/driver").c_str()));
  LabeledString key, driver;
  uint32_t version[2];
  // Four parts are present, but a major number of 0 is refused.
  Write("/sys/module/fastgpu/version", "0.9.1.2\n");
  EXPECT_FALSE(GetDisplayDriverInfo(key, driver, version));
  Write("/sys/module/fastgpu/version", "535.17.3.4\n");
  ASSERT_TRUE(GetDisplayDriverInfo(key, driver, version));
  EXPECT_EQ("fastgpu", driver);
  // Each word packs two parts of 16 bits, the earlier one on top: 535 and 17, then 3 and 4.
  EXPECT_EQ(535u * 65536 + 17, version[0]);
  EXPECT_EQ(3u * 65536 + 4, version[1]);
}

TEST(SystemInfo, DeviceIdentifierIsTheHashOfAStoredGuidAndStaysTheSame)
{
  TemporaryFolder registry;
  SetRegistryRootFolder(registry.Path().c_str());
  const LabeledString id = GetRegistryDeviceId();
  // 32 digits, four hyphens and two braces make 38 characters.
  ASSERT_EQ(38u, id.size());
  for (size_t i = 0; i < id.size(); ++i)
  {
    const char c = id[i];
    if (i == 0 || i == 37)
      EXPECT_EQ(i == 0 ? '{' : '}', c);
    else if (i == 9 || i == 14 || i == 19 || i == 24)
      EXPECT_EQ('-', c) << id;
    else
      EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << id;
  }
  // The third group starts at 15, and its first digit is the GUID's version; 4 means random.
  EXPECT_EQ('4', id[15]) << "a random GUID";
  EXPECT_EQ(id, GetRegistryDeviceId());
  // The hash covers the text with its braces and hyphens.
  const LabeledString identifier = GenerateHash(id);
  ASSERT_EQ(40u, identifier.size());
  EXPECT_EQ(std::string::npos, identifier.find_first_not_of("0123456789abcdef")) << identifier;
  EXPECT_EQ(identifier, GetDeviceUniqueIdentifier());
  EXPECT_EQ(identifier, GetDeviceUniqueIdentifier());
  SetRegistryRootFolder("");
}

TEST(GenerateHash, IsTheSha1InLowercaseHexadecimal)
{
  EXPECT_EQ("da39a3ee5e6b4b0d3255bfef95601890afd80709", GenerateHash(""));
  EXPECT_EQ("a9993e364706816aba3e25717850c26c9cd0d89d", GenerateHash("abc"));
  // 56 characters leave too little room for the padding and length in one 64-byte block, so this
  // one runs through a second block.
  EXPECT_EQ("84983e441c3bd26ebaae4aa1f95129e5e54670f1", GenerateHash("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"));
}

TEST(GPUTable, LookupsByVendorAndDevice)
{
  struct Case
  {
    int32_t vendor, device, fillrate;
    const char* name;
  };
  const Case cases[] = {
    {0x1002, 0x3150, 1600, "Mobility Radeon X600 M24"},
    {0x10DE, 0x0020, 180, "Riva TNT"},
    {0x10DE, 0x1251, 18600, "GeForce GTX 560M"},
    {0x8086, 0x0102, 2000, "SandyBridge GT1"},
    {0x15AD, 0x0405, 1000, "Software"},
    {0x1234, 0x0020, -1, nullptr},  // vendor not listed
    {0x8086, 0x3150, -1, nullptr},  // device of another vendor
    {0x10DE, 0, -1, nullptr},       // 0 ends the lists
    {0x1039, 0, -1, nullptr},
  };
  for (const Case& c : cases)
  {
    EXPECT_EQ(c.fillrate, LookupGraphicsPixelFillrate(c.vendor, c.device)) << c.vendor << " " << c.device;
    // Both lookups must agree on a miss: the fill rate is -1 and the entry is null.
    const GPUTableEntry* entry = LookupGPUTableEntry(c.vendor, c.device);
    EXPECT_EQ(c.name != nullptr, entry != nullptr);
    // A failed EXPECT does not stop the test, so this keeps a null entry from being read.
    if (entry != nullptr && c.name != nullptr)
    {
      EXPECT_STREQ(c.name, entry->name);
    }
  }
}

/*
 * Checks registry reads of numbers and text against a registry kept in a temporary folder. The
 * fixture points the registry root at that folder, Put writes values under one key, and the tests
 * read them back through GetRegistryDword and GetRegistryString. The order of writes within a test
 * matters, since values stay in place and each later read meets them all.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include "PlatformDependent/Win/WinRegistry.h"
#include "Tests/Support/TemporaryFolder.h"

namespace
{
class WinRegistry : public ::testing::Test
{
protected:
  // m_Folder is built before this body runs and destroyed after the destructor's body, so the
  // folder exists for as long as the root names it.
  WinRegistry() { SetRegistryRootFolder(m_Folder.Path()); }
  ~WinRegistry() override { SetRegistryRootFolder(""); }

  static void Put(HKEY root, const char* name, DWORD type, const void* data, DWORD size)
  {
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(root, "Software\\Maker", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size));
    RegCloseKey(key);
  }

  TemporaryFolder m_Folder;
};

TEST_F(WinRegistry, NumbersOfOtherSizesFallBackToTheNextRootThenTheDefault)
{
  const uint64_t wide = 7;
  const uint32_t machine = 42;
  Put(HKEY_CURRENT_USER, "n", REG_DWORD, &wide, 8);
  EXPECT_EQ(99u, GetRegistryDword("Software\\Maker", "n", 99));
  // The eight-byte user value is still there and is skipped; four bytes of REG_BINARY do pass as a
  // number.
  Put(HKEY_LOCAL_MACHINE, "n", REG_BINARY, &machine, 4);
  EXPECT_EQ(42u, GetRegistryDword("Software\\Maker", "n", 99));
  Put(HKEY_CURRENT_USER, "n", REG_DWORD, &wide, 4);
  EXPECT_EQ(7u, GetRegistryDword("Software\\Maker", "n", 99));
  Put(HKEY_CURRENT_USER, "s", REG_SZ, "abcd", 4);
  EXPECT_EQ(5u, GetRegistryDword("Software\\Maker", "s", 5));
}

TEST_F(WinRegistry, TextsByType)
{
  setenv("SystemRoot", "/win", 1);
  struct Case
  {
    DWORD type;
    std::string data;
    const char* expected;  // null: the default
  };
  // Explicit lengths keep the embedded nulls. An unknown variable stays as written, while 3000
  // characters without a terminator give the default.
  const Case cases[] = {
    {REG_SZ, std::string("plain\0", 6), "plain"},
    {REG_MULTI_SZ, std::string("first\0second\0\0", 14), "first"},
    {REG_EXPAND_SZ, std::string("%SystemRoot%\\x\0", 15), "/win\\x"},
    {REG_EXPAND_SZ, std::string("%NoSuchVariable%%SystemRoot%\0", 29), "%NoSuchVariable%/win"},
    {REG_SZ, std::string(), nullptr},
    {REG_BINARY, std::string("abc\0", 4), nullptr},
    {REG_SZ, std::string(3000, 'x'), nullptr},
  };
  for (const Case& c : cases)
  {
    Put(HKEY_CURRENT_USER, "t", c.type, c.data.data(), static_cast<DWORD>(c.data.size()));
    EXPECT_EQ(c.expected != nullptr ? c.expected : "default", GetRegistryString("Software\\Maker", "t", "default")) << c.data;
  }
  unsetenv("SystemRoot");
}

TEST_F(WinRegistry, TextsFallBackThroughTheMachineAndTheClassesRoot)
{
  EXPECT_EQ("default", GetRegistryString("Software\\Maker", "t", "default"));
  Put(HKEY_CLASSES_ROOT, "t", REG_SZ, "classes", 8);
  EXPECT_EQ("classes", GetRegistryString("Software\\Maker", "t", "default"));
  Put(HKEY_LOCAL_MACHINE, "t", REG_SZ, "machine", 8);
  EXPECT_EQ("machine", GetRegistryString("Software\\Maker", "t", "default"));
  Put(HKEY_CURRENT_USER, "t", REG_SZ, "user", 5);
  EXPECT_EQ("user", GetRegistryString("Software\\Maker", "t", "default"));
}
}

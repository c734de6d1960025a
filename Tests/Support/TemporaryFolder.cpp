/*
 * Makes a uniquely named folder on construction and deletes its whole tree on destruction; the
 * fixture also makes that folder current for its own lifetime.
 */
#include "Tests/Support/TemporaryFolder.h"

#include <cstdlib>
#include <stdexcept>
#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/PathNameUtility.h"

TemporaryFolder::TemporaryFolder()
{
  const char* base = getenv(kTestTemporaryFolderVariable);
  if (base == nullptr || base[0] == 0)
    base = getenv("TMPDIR");
  LabeledString pattern = AppendPathName(base != nullptr && base[0] != 0 ? base : "/tmp", "brimo-test-XXXXXX");
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("cannot make a temporary folder");
  // mkdtemp has replaced the X's in pattern in place, so it now holds the real path.
  m_Path = pattern;
}

TemporaryFolder::~TemporaryFolder()
{
  DeleteDirectoryRecursive(m_Path);
}

LabeledString TemporaryFolder::Child(std::string_view relative) const
{
  return AppendPathName(m_Path, relative);
}

CurrentFolderFixture::CurrentFolderFixture() : m_Previous(GetCurrentDirectory())
{
  SetCurrentDirectory(m_Folder.Path());
}

CurrentFolderFixture::~CurrentFolderFixture()
{
  // This body runs before m_Folder is destroyed, so the folder is not current while being deleted.
  SetCurrentDirectory(m_Previous);
}

#pragma once
// A fresh folder under the system's temporary folder for one test, removed
// with everything in it when the test ends.

#include <string_view>
#include "Runtime/Utilities/LabeledString.h"

// When set, the folder temporary folders are made in (the test program's
// scratch folder for this run); otherwise TMPDIR, or /tmp.
inline constexpr const char* kTestTemporaryFolderVariable = "BRIMO_TEST_TMP";

class TemporaryFolder
{
public:
  TemporaryFolder();
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const LabeledString& Path() const { return m_Path; }
  // Path + "/" + relative.
  LabeledString Child(std::string_view relative) const;

private:
  LabeledString m_Path;
};

// A temporary folder made the engine's current folder for the test's life
// (relative data paths, such as external references in files, resolve in it).
class CurrentFolderFixture
{
public:
  CurrentFolderFixture();
  ~CurrentFolderFixture();
  CurrentFolderFixture(const CurrentFolderFixture&) = delete;
  CurrentFolderFixture& operator=(const CurrentFolderFixture&) = delete;

  const TemporaryFolder& Folder() const { return m_Folder; }
  LabeledString Child(std::string_view relative) const { return m_Folder.Child(relative); }

private:
  TemporaryFolder m_Folder;
  LabeledString m_Previous;
};

#pragma once
// A fresh folder under the system's temporary folder for one test, removed
// with everything in it when the test ends.

#include <string_view>
#include "Runtime/Utilities/LabeledString.h"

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

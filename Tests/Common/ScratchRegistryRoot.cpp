// Linked into every test program: the registry never reaches the user's
// configuration folder from a test. Each run of the tests (each repeat too)
// gets a fresh temporary folder; its "registry" folder is the root in
// BRIMO_REGISTRY_ROOT, which the players that smoke tests start inherit, and
// the tests' temporary folders are made in it too (BRIMO_TEST_TMP). It is
// removed when the run ends, so a death test's child, which ends without
// destroying its fixture, leaves nothing behind. A test that needs a root of
// its own still sets one over it.
#include <gtest/gtest.h>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include "Runtime/Utilities/File.h"
#include "Tests/Support/TemporaryFolder.h"

namespace
{
constexpr const char* kOwnerVariable = "BRIMO_TEST_SCRATCH_REGISTRY";

class ScratchRegistryRoot : public testing::Environment
{
public:
  void SetUp() override
  {
    // A death test's child runs the tests' set-up again but never their
    // tear-down: it keeps the root of the run that started it.
    if (std::getenv(kOwnerVariable) != nullptr)
      return;
    const char* previous = std::getenv("BRIMO_REGISTRY_ROOT");
    m_Previous = previous != nullptr ? std::optional<std::string>(previous) : std::nullopt;
    m_Folder = std::make_unique<TemporaryFolder>();
    LabeledString registry = m_Folder->Child("registry");
    if (!CreateDirectorySafe(registry))
      throw std::runtime_error("cannot make the scratch registry folder");
    setenv("BRIMO_REGISTRY_ROOT", registry.c_str(), 1);
    setenv(kTestTemporaryFolderVariable, m_Folder->Path().c_str(), 1);
    setenv(kOwnerVariable, "1", 1);
  }
  void TearDown() override
  {
    if (m_Folder == nullptr)
      return;
    if (m_Previous)
      setenv("BRIMO_REGISTRY_ROOT", m_Previous->c_str(), 1);
    else
      unsetenv("BRIMO_REGISTRY_ROOT");
    unsetenv(kOwnerVariable);
    unsetenv(kTestTemporaryFolderVariable);
    m_Folder.reset();
  }

private:
  std::unique_ptr<TemporaryFolder> m_Folder;
  std::optional<std::string> m_Previous;
};

[[maybe_unused]] testing::Environment* const gScratchRegistryRoot =
  testing::AddGlobalTestEnvironment(new ScratchRegistryRoot);
}

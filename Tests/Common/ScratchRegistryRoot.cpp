// Linked into every test program: the registry never reaches the user's
// configuration folder from a test. Each run of the tests (each repeat too)
// gets a fresh temporary root in BRIMO_REGISTRY_ROOT, which the players that
// smoke tests start inherit; it is removed when the run ends. A test that
// needs a root of its own still sets one over it.
#include <gtest/gtest.h>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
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
    setenv("BRIMO_REGISTRY_ROOT", m_Folder->Path().c_str(), 1);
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
    m_Folder.reset();
  }

private:
  std::unique_ptr<TemporaryFolder> m_Folder;
  std::optional<std::string> m_Previous;
};

[[maybe_unused]] testing::Environment* const gScratchRegistryRoot =
  testing::AddGlobalTestEnvironment(new ScratchRegistryRoot);
}

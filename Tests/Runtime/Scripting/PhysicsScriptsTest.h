#pragma once
// The fixture of the physics script tests: loaded scripts, a physics world
// stepped through the player loop, and the static class of the test's
// fixture scripts.
#include <gtest/gtest.h>
#include <optional>
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Tests/Runtime/Scripting/ScriptingTestSupport.h"
#include "Tests/Support/PhysicsWorld.h"

class PhysicsScriptsTest : public LoadedScriptsTest
{
protected:
  explicit PhysicsScriptsTest(const char* fixturesClass) : m_FixturesClass(fixturesClass) {}

  void SetUp() override
  {
    LoadedScriptsTest::SetUp();
    if (HasFatalFailure())
      return;
    // The class system of these tests runs no init functions: the kit's
    // SDK and scenes live for one test.
    PhysicsManager::InitializeClass();
    m_World.emplace();
    m_Fixtures = GameClass("BrimoTests", m_FixturesClass);
    ASSERT_NE(nullptr, m_Fixtures);
  }
  void TearDown() override
  {
    m_World.reset();
    PhysicsManager::CleanupClass();
  }

  std::optional<PhysicsWorld> m_World;
  MonoClass* m_Fixtures = nullptr;

private:
  const char* m_FixturesClass;
};

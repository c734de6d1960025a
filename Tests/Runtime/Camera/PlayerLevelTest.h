#pragma once
// The fixture of tests that store a first level in a data folder and start
// the player on it: the player's own persistent manager reads it, and a
// recording device stands in for the graphics device from before the
// graphics start-up on, as in the player. Each test starts the engine once.

#include <gtest/gtest.h>
#include "Runtime/BaseClasses/ObjectHooks.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Misc/PlayerPersistence.h"
#include "Runtime/Misc/PlayerStartup.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/Support/RecordingGfxDevice.h"
#include "Tests/Support/TemporaryFolder.h"

class PlayerLevelTest : public testing::Test
{
protected:
  void SetUp() override
  {
    m_SavedHooks = GetObjectPersistenceHooks();
    SetStartupPersistenceFactory(&CreatePlayerPersistence);
    // Built-in textures of earlier tests in this program went with their worlds.
    DestroyBuiltinTextures();
  }
  void TearDown() override
  {
    // As at quit: passes built on the recording device (the default shader's
    // too, which outlives the test) give their combiners back to it while it
    // lives; released later, a later test's device would be handed them.
    if (IsGfxDevice() && &GetGfxDevice() == &m_Device)
    {
      Material::UnloadAllProperties();
      Shader::CleanupShaders();
      Shader::ReleaseAllParsedForms();
    }
    SetGfxDevice(nullptr);
    DeletePreloadManager();
    CleanupEngine();
    SetStartupPersistenceFactory(nullptr);
    SetObjectPersistenceHooks(m_SavedHooks);
    SetRenderWindowRect(Rectf());
  }
  // Starts the player on the data folder and loads its first level.
  void StartAndLoad()
  {
    ASSERT_TRUE(PlayerInitEngineNoGraphics(m_Folder.Path(), m_Folder.Path()));
    SetGfxDevice(&m_Device);
    ASSERT_TRUE(PlayerInitEngineGraphics());
    LoadFirstLevel();
    SetRenderWindowRect(Rectf(0, 0, 800, 600));
  }

  TemporaryFolder m_Folder;
  ObjectPersistenceHooks m_SavedHooks;
  RecordingGfxDevice m_Device{RecordingDeviceProfile::kGLLike};
};

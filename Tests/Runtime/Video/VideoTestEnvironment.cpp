// The class system of the movie tests, started once per process: textures,
// audio clips and sources, and the video classes as the player files them.
#include <gtest/gtest.h>

#include "Runtime/Audio/AudioClasses.h"
#include "Runtime/GameCode/GameCodeClasses.h"
#include "Runtime/Graphics/TextureClasses.h"
#include "Runtime/Video/MovieTexture.h"
#include "Tests/Support/StartClassSystem.h"

namespace
{
class VideoEnvironment : public ::testing::Environment
{
public:
  void SetUp() override
  {
    ProvideGameCodeClassImplementations();
    ProvideTextureClassImplementations();
    ProvideAudioClassImplementations();
    ProvideVideoClassImplementations();
    StartClassSystemAsThePlayerDoes();
  }
  void TearDown() override { CleanupAllClasses(); }
};
::testing::Environment* const gVideoEnvironment = ::testing::AddGlobalTestEnvironment(new VideoEnvironment);
}

#include <gtest/gtest.h>
#include "External/glazekit/Library/FastPropertyName.h"
#include "External/glazekit/Library/PropertySheet.h"
#include "PlatformDependent/WinPlayer/WinMain.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Misc/PlayerState.h"
#include "Tests/Support/RecordingGfxDevice.h"

namespace
{
// Notes what the shader-property globals looked like when the device went.
class ShutdownWatchingDevice final : public RecordingGfxDevice
{
public:
  ShutdownWatchingDevice(int32_t* namesAtDestruction, float* valueAtDestruction)
    : m_NamesAtDestruction(namesAtDestruction), m_ValueAtDestruction(valueAtDestruction)
  {
  }
  ~ShutdownWatchingDevice() override
  {
    *m_NamesAtDestruction = FastPropertyName::GetInternedNameCount();
    *m_ValueAtDestruction = GlazeKit::GetGlobalProperties().GetFloat(FastPropertyName("_ShutdownProbe"));
  }

private:
  int32_t* m_NamesAtDestruction;
  float* m_ValueAtDestruction;
};
}

// The player's shut-down lets the device go while the global sheet and the
// name table still stand, then frees both: a later start finds them empty.
TEST(PlayerShutdown, ShaderPropertyGlobalsGoAfterTheDevice)
{
  gPlayerShutDown = false;
  GlazeKit::GetGlobalProperties().SetFloat(FastPropertyName("_ShutdownProbe"), 2.5f);
  const int32_t namesBefore = FastPropertyName::GetInternedNameCount();
  ASSERT_GT(namesBefore, 0);

  int32_t namesAtDestruction = -1;
  float valueAtDestruction = 0.0f;
  SetGfxDevice(BRIMO_NEW(ShutdownWatchingDevice, kMemRenderer)(&namesAtDestruction, &valueAtDestruction));
  ShutdownPlayerEngine();

  EXPECT_FALSE(IsGfxDevice());
  EXPECT_EQ(namesBefore, namesAtDestruction) << "the name table went before the device";
  EXPECT_EQ(2.5f, valueAtDestruction) << "the global sheet went before the device";
  EXPECT_EQ(0, FastPropertyName::GetInternedNameCount());
  // A sheet made after the shut-down starts empty.
  EXPECT_EQ(0.0f, GlazeKit::GetGlobalProperties().GetFloat(FastPropertyName("_ShutdownProbe")));
  GlazeKit::CleanupGlobalProperties();
  FastPropertyName::Cleanup();
  gPlayerShutDown = false;
}

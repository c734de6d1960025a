// The screen selector's controller and its start-up decision, over a test
// registry: what the dialog lists, what "Play!" stores, and how a key or a
// joystick axis is captured. No display: the headless view stands in.
#include "PlatformDependent/Win/ScreenSelector.h"
#include "PlatformDependent/Win/ScreenSelectorController.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Misc/PlayerPrefs.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Tests/Runtime/Misc/ShellTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// An empty name stands for no key in that direction: "Fire" has no negative key and therefore gets
// one row in the dialog, where "Move" gets two.
InputAxis MakeAxis(const char* name, int32_t type, const char* negative, const char* positive)
{
  InputAxis axis;
  axis.m_Name = name;
  axis.type = type;
  axis.negativeButton = KeyNameToCode(negative);
  axis.positiveButton = KeyNameToCode(positive);
  return axis;
}

// Tests select modes by their index here, so the order matters: 1 is the rotated 600 x 800, 2 is
// 1024 x 768 and 3 is 1280 x 1024.
std::vector<ScreenSelectorResolution> TestModes()
{
  return {{640, 480, 0}, {600, 800, 0}, {1024, 768, 0}, {1280, 1024, 0}};
}

// The axes are used by index: 0 Move, 1 Look, 2 Fire, 3 Stick. Rows in the dialog count
// differently, because Look is a mouse axis and has none: rows 0 and 1 are Move's two directions,
// 2 is Fire and 3 is Stick.
class ScreenSelector : public testing::Test
{
protected:
  ScreenSelector() : m_Settings(kPlayerSettingsSlot), m_Input(kInputManagerSlot), m_Quality(kQualitySettingsSlot)
  {
    m_Settings->companyName = "Maker";
    m_Settings->productName = "Game";
    // 1000 x 700 is not among the test modes, so a test can tell the default size from the nearest
    // listed mode.
    m_Settings->defaultScreenWidth = 1000;
    m_Settings->defaultScreenHeight = 700;
    m_Settings->defaultIsFullScreen = true;
    InputAxis stick = MakeAxis("Stick", kAxisJoystickAxis, "", "");
    stick.joyNum = 1;
    m_Input->GetAxes() = {MakeAxis("Move", kAxisKeyOrMouseButton, "left", "right"), MakeAxis("Look", kAxisMouseMovement, "", ""),
                          MakeAxis("Fire", kAxisKeyOrMouseButton, "", "space"), stick};
    // The source is set for the whole process; the destructor takes it back so that later tests do
    // not see these modes.
    SetScreenSelectorResolutionSource(TestModes);
  }
  ~ScreenSelector() override { SetScreenSelectorResolutionSource(nullptr); }

  const InputAxis& Axis(size_t i) const { return m_Input->GetAxes()[i]; }

  ScopedTestRegistry m_Registry;
  ScopedManager<PlayerSettings> m_Settings;
  ScopedManager<InputManager> m_Input;
  ScopedManager<QualitySettings> m_Quality;
};
}

TEST_F(ScreenSelector, WithoutTheDialogTheDefaultsAreWrittenAndOverridesWait)
{
  // 0 never shows it; 2 shows it only with Shift, Ctrl or Alt held.
  for (int32_t dialog : {0, 2})
  {
    m_Settings->displayResolutionDialog = dialog;
    // Stored values that differ from the defaults, written anew in each pass because the pass
    // before has replaced them. The quality of 99 lies past the last level.
    PlayerPrefs::SetInt(kScreenWidthPrefKey, 1);
    PlayerPrefs::SetInt(kScreenHeightPrefKey, 2);
    PlayerPrefs::SetInt(kScreenFullscreenPrefKey, 0);
    PlayerPrefs::SetInt(kGraphicsQualityPrefKey, 99);
    PlayerPrefs::SetString("__Input Key PosMove", "a");
    EXPECT_TRUE(ShowScreenSelector()) << dialog;
    EXPECT_EQ(1000, PlayerPrefs::GetInt(kScreenWidthPrefKey)) << dialog;
    EXPECT_EQ(700, PlayerPrefs::GetInt(kScreenHeightPrefKey)) << dialog;
    EXPECT_EQ(1, PlayerPrefs::GetInt(kScreenFullscreenPrefKey)) << dialog;
    EXPECT_EQ(m_Quality->GetCurrentIndex(), PlayerPrefs::GetInt(kGraphicsQualityPrefKey)) << dialog;
    EXPECT_EQ(KeyNameToCode("right"), Axis(0).positiveButton) << "only a shown dialog applies overrides";
  }
}

TEST_F(ScreenSelector, ShownWithoutADisplayItAppliesOverridesAndKeepsTheStoredChoices)
{
  m_Settings->displayResolutionDialog = 1;
  // 1270 x 1000 is not listed; 1280 x 1024 is 10 and 24 away and wins.
  PlayerPrefs::SetInt(kScreenWidthPrefKey, 1270);
  PlayerPrefs::SetInt(kScreenHeightPrefKey, 1000);
  PlayerPrefs::SetInt(kScreenFullscreenPrefKey, 0);
  PlayerPrefs::SetString("__Input Key PosMove", "a");
  // An unknown key name leaves the axis as it was, so the negative key remains "left".
  PlayerPrefs::SetString("__Input Key NegMove", "not a key");
  PlayerPrefs::SetString("__Input Joystick Number Stick", "3");
  PlayerPrefs::SetString("__Input Joystick Axis Stick", "4x");
  EXPECT_TRUE(ShowScreenSelector());
  EXPECT_EQ(1280, PlayerPrefs::GetInt(kScreenWidthPrefKey)) << "the nearest listed mode";
  EXPECT_EQ(1024, PlayerPrefs::GetInt(kScreenHeightPrefKey));
  EXPECT_EQ(0, PlayerPrefs::GetInt(kScreenFullscreenPrefKey));
  EXPECT_EQ(KeyNameToCode("a"), Axis(0).positiveButton);
  EXPECT_EQ(KeyNameToCode("left"), Axis(0).negativeButton);
  EXPECT_EQ(3, Axis(3).joyNum);
  EXPECT_EQ(0, Axis(3).axis) << "\"4x\" is no number";
}

TEST_F(ScreenSelector, ListsModesQualityLevelsAndOneRowPerDirection)
{
  struct
  {
    // Only a mode taller than it is wide is marked as rotated; a square one is not.
    ScreenSelectorResolution mode;
    const char* text;
  } modes[] = {{{800, 600, 0}, "800 x 600"}, {{600, 800, 0}, "600 x 800 (rotated)"}, {{640, 640, 0}, "640 x 640"}};
  for (const auto& m : modes)
    EXPECT_EQ(m.text, ScreenSelectorResolutionText(m.mode));

  ScreenSelectorController controller(TestModes());
  controller.Load();
  // 1024 x 768 is 24 off in width and 68 in height, closer in both than every other mode.
  EXPECT_EQ(2, controller.selectedResolution) << "nearest to the default 1000 x 700";
  EXPECT_FALSE(controller.windowed);
  EXPECT_EQ(m_Quality->GetLevels().size(), controller.GetQualityNames().size());

  const auto& rows = controller.GetRows();
  ASSERT_EQ(4u, rows.size()) << "Move twice, Fire, Stick; no row for the mouse axis";
  // The argument picks the direction: false names the positive one, which has the first row, and
  // true the negative one.
  EXPECT_EQ(Axis(0).GetDescriptiveName(false), rows[0].label);
  EXPECT_EQ(Axis(0).GetDescriptiveName(true), rows[1].label);
  EXPECT_EQ("right", rows[0].primary);
  EXPECT_EQ("left", rows[1].primary);
  EXPECT_EQ("space", rows[2].primary);
  EXPECT_EQ("Joystick 1 axis 0", rows[3].primary);
  EXPECT_EQ("", rows[3].secondary);
  // 323 is the code of the left mouse button, which the capture test below uses as its click.
  EXPECT_EQ("Left Mouse", ScreenSelectorKeyName(323));
}

TEST_F(ScreenSelector, PlayStoresTheChoicesAndAQualityPastTheEndStoresTheCurrentLevel)
{
  ScreenSelectorController controller(TestModes());
  controller.Load();
  struct
  {
    int32_t resolution, quality;
    bool windowed;
    int32_t width, height, storedQuality, fullscreen;
  } cases[] = {
    {1, 1, true, 600, 800, 1, 0},
    {3, 99, false, 1280, 1024, m_Quality->GetCurrentIndex(), 1},
    {-1, -1, false, 1280, 1024, m_Quality->GetCurrentIndex(), 1},  // nothing selected keeps the size
  };
  // One controller goes through the cases in order. The third depends on it: with no resolution
  // selected, the size stored by the second, 1280 x 1024, stays in place. Both 99 and -1 lie
  // outside the quality levels and store the current one.
  for (const auto& c : cases)
  {
    controller.selectedResolution = c.resolution;
    controller.selectedQuality = c.quality;
    controller.windowed = c.windowed;
    controller.Play();
    EXPECT_EQ(c.width, PlayerPrefs::GetInt(kScreenWidthPrefKey)) << c.resolution;
    EXPECT_EQ(c.height, PlayerPrefs::GetInt(kScreenHeightPrefKey)) << c.resolution;
    EXPECT_EQ(c.storedQuality, PlayerPrefs::GetInt(kGraphicsQualityPrefKey)) << c.quality;
    EXPECT_EQ(c.fullscreen, PlayerPrefs::GetInt(kScreenFullscreenPrefKey));
  }
}

TEST_F(ScreenSelector, CapturesBindEscapeForKeysCancelJoysticksAndNeedAMoveOfThreeTenths)
{
  using Result = ScreenSelectorController::CaptureResult;
  struct Case
  {
    const char* what;
    size_t row;
    // Column 0 names the control, 1 holds the primary binding and 2 the secondary.
    int32_t column;
    int32_t key;      // pressed after the snapshot (0: none)
    float axisMove;   // joystick 2, axis 5 (0: none)
    Result result;
  };
  // Each case gets a new controller, but bindings stay in the input manager and the preferences.
  // The checks after the loop therefore see the first case's key and the last case's axis, with
  // the refused captures between them having changed neither.
  const Case cases[] = {
    {"escape binds a key", 0, 1, 27, 0.0f, Result::kCaptured},
    {"escape cancels a joystick capture", 3, 1, 27, 0.0f, Result::kNothing},
    {"a click cancels it too", 3, 1, 323, 0.0f, Result::kNothing},
    {"0.29 is too little", 3, 1, 0, 0.29f, Result::kWaiting},
    {"0.3 is enough", 3, 1, 0, 0.3f, Result::kCaptured},
  };
  for (const Case& c : cases)
  {
    ScreenSelectorController controller(TestModes());
    controller.Load();
    // The axis goes back to rest before the snapshot; otherwise the last case's position would
    // become the new starting point.
    m_Input->InputEndFrame();
    m_Input->SetJoystickAxis(2, 5, 0.0f);
    std::string prompt;
    ASSERT_TRUE(controller.BeginCapture(c.row, c.column, prompt)) << c.what;
    EXPECT_EQ(Result::kWaiting, controller.StepCapture(*m_Input)) << "the first pass takes the snapshot";
    if (c.key != 0)
      m_Input->SetKeyState(c.key, true);
    // Movement counts from the snapshot, taken at 0.0, so these values are the distances
    // themselves: 0.29 keeps waiting and 0.3 captures.
    m_Input->SetJoystickAxis(2, 5, c.axisMove);
    EXPECT_EQ(c.result, controller.StepCapture(*m_Input)) << c.what;
    // Released again, so that the key is not already down when the next case takes its snapshot.
    m_Input->SetKeyState(c.key, false);
  }
  EXPECT_EQ(27, Axis(0).positiveButton);
  EXPECT_EQ("escape", std::string(PlayerPrefs::GetString("__Input Key PosMove").c_str()));
  // Only the positive direction was captured, yet the negative key is in the preferences too.
  EXPECT_EQ("left", std::string(PlayerPrefs::GetString("__Input Key NegMove").c_str()));
  // The capture moves the axis to the joystick that was used: Stick began on joystick 1, axis 0.
  EXPECT_EQ(2, Axis(3).joyNum);
  EXPECT_EQ(5, Axis(3).axis);
  EXPECT_EQ("5", std::string(PlayerPrefs::GetString("__Input Joystick Axis Stick").c_str()));

  // Cells that do not rebind: the control column, a joystick row's secondary.
  ScreenSelectorController controller(TestModes());
  controller.Load();
  std::string prompt;
  EXPECT_FALSE(controller.BeginCapture(0, 0, prompt));
  EXPECT_FALSE(controller.BeginCapture(3, 2, prompt));
  // Row 1 is Move's negative direction. A key row accepts a secondary binding, unlike the joystick
  // row above.
  EXPECT_TRUE(controller.BeginCapture(1, 2, prompt));
  EXPECT_EQ("Press a button or key for:\r\n" + Axis(0).GetDescriptiveName(true), prompt);
}

/*
 * Turns preferences, player settings and input axes into the dialog's lists and selections, and
 * writes the user's choices back. Load builds the state that Play and BeginCapture work on, so it
 * comes first; BeginCapture then arms a capture, which repeated StepCapture calls bring to an end.
 * A captured binding is applied to the live axis and stored at once, whereas resolution, quality
 * and window mode wait for Play. ApplyInputOverrides reads the same preference keys that
 * StepCapture writes, so both must keep to one set of names.
 */
#include "PlatformDependent/Win/ScreenSelectorController.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/KeyCodes.h"
#include "Runtime/Misc/PlayerPrefs.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/QualitySettings.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace
{
constexpr int32_t kEscapeKeyCode = 27;
constexpr int32_t kLeftMouseKeyCode = 323;
constexpr float kAxisCaptureThreshold = 0.3f;

// The order matches the which values of KeyOfAxis: 1 is added for the negative direction and 2 for
// the alternative key. Changing one without the other would store keys under the wrong names.
const char* const kKeyPrefPrefixes[4] = {"__Input Key Pos", "__Input Key Neg", "__Input Key Alt Pos", "__Input Key Alt Neg"};

int32_t* KeyOfAxis(InputAxis& axis, int32_t which)
{
  switch (which)
  {
  case 0: return &axis.positiveButton;
  case 1: return &axis.negativeButton;
  case 2: return &axis.altPositiveButton;
  default: return &axis.altNegativeButton;
  }
}

std::string AxisName(const InputAxis& axis)
{
  return std::string(axis.m_Name.c_str(), axis.m_Name.size());
}

bool HasRow(const InputAxis& axis)
{
  return axis.type == kAxisKeyOrMouseButton || axis.type == kAxisJoystickAxis;
}

std::string JoystickText(const InputAxis& axis)
{
  return "Joystick " + std::to_string(axis.joyNum) + " axis " + std::to_string(axis.axis);
}

// An optional sign, at least one digit, at most one "." or ","; nothing else.
bool ReadsAsNumber(const std::string& text)
{
  size_t i = 0, digits = 0, separators = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-'))
    ++i;
  for (; i < text.size(); ++i)
  {
    if (text[i] >= '0' && text[i] <= '9')
      ++digits;
    else if ((text[i] == '.' || text[i] == ',') && separators == 0)
      ++separators;
    else
      return false;
  }
  return digits > 0;
}

int32_t CurrentQualityIndex()
{
  QualitySettings* quality = GetQualitySettingsPtr();
  return quality != nullptr ? quality->GetCurrentIndex() : 0;
}

void WritePreference(const std::string& key, const std::string& value)
{
  PlayerPrefs::SetString(key.c_str(), value.c_str());
}
}

int32_t FindClosestScreenSelectorResolution(const std::vector<ScreenSelectorResolution>& list, int32_t width, int32_t height)
{
  int32_t best = -1;
  int64_t bestCost = 0;
  for (size_t i = 0; i < list.size(); ++i)
  {
    // The sums are made in 64 bits so that extreme sizes can't overflow. For 1366 x 768, an entry
    // of 1280 x 720 costs 86 + 48 = 134 and one of 1440 x 900 costs 74 + 132 = 206, so the former
    // is nearer.
    int64_t cost = std::llabs(static_cast<int64_t>(width) - list[i].width) + std::llabs(static_cast<int64_t>(height) - list[i].height);
    if (best < 0 || cost < bestCost)
    {
      best = static_cast<int32_t>(i);
      bestCost = cost;
    }
  }
  return best;
}

std::string ScreenSelectorResolutionText(const ScreenSelectorResolution& resolution)
{
  char text[64];
  std::snprintf(text, sizeof(text), "%i x %i%s", resolution.width, resolution.height,
                resolution.width < resolution.height ? " (rotated)" : "");
  return text;
}

std::string ScreenSelectorKeyName(int32_t code)
{
  switch (code)
  {
  case 323: return "Left Mouse";
  case 324: return "Right Mouse";
  case 325: return "Middle Mouse";
  default: return KeyCodeToName(code);
  }
}

void ApplyInputOverrides()
{
  InputManager* input = GetInputManagerPtr();
  if (input == nullptr)
    return;
  for (InputAxis& axis : input->GetAxes())
  {
    // The name is the only part of a preference key that differs between axes, so axes sharing a
    // name and a type read the same stored bindings.
    std::string name = AxisName(axis);
    if (axis.type == kAxisKeyOrMouseButton)
    {
      for (int32_t which = 0; which < 4; ++which)
      {
        LabeledString stored = PlayerPrefs::GetString((kKeyPrefPrefixes[which] + name).c_str());
        // A code of 0 counts as no key, and the axis keeps the one it has.
        if (int32_t code = KeyNameToCode(std::string_view(stored.c_str(), stored.size())))
          *KeyOfAxis(axis, which) = code;
      }
    }
    else if (axis.type == kAxisJoystickAxis)
    {
      LabeledString number = PlayerPrefs::GetString(("__Input Joystick Number " + name).c_str());
      LabeledString which = PlayerPrefs::GetString(("__Input Joystick Axis " + name).c_str());
      // The check comes first because atoi turns unreadable text into 0, which would replace the
      // axis's own number when nothing usable is stored. A fraction is cut off: "2,5" gives 2.
      if (ReadsAsNumber(number.c_str()))
        axis.joyNum = std::atoi(number.c_str());
      if (ReadsAsNumber(which.c_str()))
        axis.axis = std::atoi(which.c_str());
    }
  }
}

void WriteDefaultScreenPreferences()
{
  const PlayerSettings* settings = GetPlayerSettingsPtr();
  if (settings == nullptr)
    return;
  PlayerPrefs::SetInt(kScreenWidthPrefKey, settings->defaultScreenWidth);
  PlayerPrefs::SetInt(kScreenHeightPrefKey, settings->defaultScreenHeight);
  PlayerPrefs::SetInt(kScreenFullscreenPrefKey, settings->defaultIsFullScreen ? 1 : 0);
  PlayerPrefs::SetInt(kGraphicsQualityPrefKey, CurrentQualityIndex());
}

ScreenSelectorController::ScreenSelectorController(std::vector<ScreenSelectorResolution> resolutions)
  : m_Resolutions(std::move(resolutions))
{
  // Each text has the index of its resolution, so selectedResolution serves both lists. The member
  // is read here because the parameter has been moved from.
  for (const ScreenSelectorResolution& resolution : m_Resolutions)
    m_ResolutionTexts.push_back(ScreenSelectorResolutionText(resolution));
}

void ScreenSelectorController::Load()
{
  const PlayerSettings* settings = GetPlayerSettingsPtr();
  int32_t defaultWidth = settings != nullptr ? settings->defaultScreenWidth : 640;
  int32_t defaultHeight = settings != nullptr ? settings->defaultScreenHeight : 480;
  bool defaultFullscreen = settings != nullptr ? settings->defaultIsFullScreen : true;
  int32_t fullscreen = PlayerPrefs::GetInt(kScreenFullscreenPrefKey, defaultFullscreen ? 1 : 0);
  windowed = fullscreen == 0;
  selectedResolution = FindClosestScreenSelectorResolution(m_Resolutions, PlayerPrefs::GetInt(kScreenWidthPrefKey, defaultWidth),
                                                           PlayerPrefs::GetInt(kScreenHeightPrefKey, defaultHeight));
  m_QualityNames.clear();
  if (QualitySettings* quality = GetQualitySettingsPtr())
    for (const QualitySetting& level : quality->GetLevels())
      m_QualityNames.emplace_back(level.name.c_str(), level.name.size());
  selectedQuality = PlayerPrefs::GetInt(kGraphicsQualityPrefKey, CurrentQualityIndex());

  m_Rows.clear();
  InputManager* input = GetInputManagerPtr();
  if (input == nullptr)
    return;
  const InputManager::Axes& axes = input->GetAxes();
  for (size_t i = 0; i < axes.size(); ++i)
  {
    if (!HasRow(axes[i]))
      continue;
    for (bool negative : {false, true})
    {
      // The positive direction comes first, so an axis whose negativeButton is 0 ends up with that
      // one row.
      if (negative && axes[i].negativeButton == 0)
        break;
      Row row;
      // The row keeps an index into the axes, so their order must not change while the rows are in
      // use.
      row.axis = i;
      row.negative = negative;
      FillRow(row);
      m_Rows.push_back(row);
    }
  }
}

// Reads the axis afresh, which is why StepCapture calls it again after changing a binding. It
// needs an input manager to exist and row.axis and row.negative to be set.
void ScreenSelectorController::FillRow(Row& row) const
{
  const InputAxis& axis = GetInputManagerPtr()->GetAxes()[row.axis];
  row.label = axis.GetDescriptiveName(row.negative);
  if (axis.type == kAxisJoystickAxis)
  {
    row.primary = JoystickText(axis);
    row.secondary.clear();
    return;
  }
  row.primary = ScreenSelectorKeyName(row.negative ? axis.negativeButton : axis.positiveButton);
  row.secondary = ScreenSelectorKeyName(row.negative ? axis.altNegativeButton : axis.altPositiveButton);
}

void ScreenSelectorController::Play()
{
  // With nothing valid selected, as with an empty mode list, the stored size stays as it is.
  if (selectedResolution >= 0 && static_cast<size_t>(selectedResolution) < m_Resolutions.size())
  {
    PlayerPrefs::SetInt(kScreenWidthPrefKey, m_Resolutions[static_cast<size_t>(selectedResolution)].width);
    PlayerPrefs::SetInt(kScreenHeightPrefKey, m_Resolutions[static_cast<size_t>(selectedResolution)].height);
  }
  bool validQuality = selectedQuality >= 0 && static_cast<size_t>(selectedQuality) < m_QualityNames.size();
  PlayerPrefs::SetInt(kGraphicsQualityPrefKey, validQuality ? selectedQuality : CurrentQualityIndex());
  PlayerPrefs::SetInt(kScreenFullscreenPrefKey, windowed ? 0 : 1);
}

bool ScreenSelectorController::BeginCapture(size_t row, int32_t column, std::string& prompt)
{
  InputManager* input = GetInputManagerPtr();
  if (m_Capturing || input == nullptr || row >= m_Rows.size() || (column != 1 && column != 2))
    return false;
  const InputAxis& axis = input->GetAxes()[m_Rows[row].axis];
  bool joystick = axis.type == kAxisJoystickAxis;
  // A joystick axis has a single binding, shown in the primary column, so the secondary column is
  // refused.
  if (joystick && column == 2)
    return false;
  prompt = joystick ? "Move the joystick axis for:\r\n" + m_Rows[row].label + " or press escape"
                    : "Press a button or key for:\r\n" + m_Rows[row].label;
  m_Capturing = true;
  // Makes the next StepCapture record the joystick positions before it looks for changes.
  // m_CaptureRow is an index into m_Rows, so Load must not run until the capture has ended.
  m_Snapshotted = false;
  m_CaptureRow = row;
  m_CaptureColumn = column;
  return true;
}

ScreenSelectorController::CaptureResult ScreenSelectorController::StepCapture(const InputManager& input)
{
  if (!m_Capturing)
    return CaptureResult::kNothing;
  if (!m_Snapshotted)
  {
    // m_Snapshot is 12 by 20, so kJoystickRows and kJoystickAxes must not exceed those sizes.
    for (int32_t row = 0; row < InputManager::kJoystickRows; ++row)
      for (int32_t a = 0; a < InputManager::kJoystickAxes; ++a)
        m_Snapshot[row][a] = input.GetJoystickAxis(row, a);
    m_Snapshotted = true;
    return CaptureResult::kWaiting;
  }
  Row& row = m_Rows[m_CaptureRow];
  InputAxis& axis = GetInputManagerPtr()->GetAxes()[row.axis];
  std::string name = AxisName(axis);
  if (axis.type != kAxisJoystickAxis)
  {
    // Escape is captured like any key: there is no cancel here.
    int32_t code = 0;
    // The key found goes into the slot made from direction and column: a negative row in column 2
    // gives 1 + 2 = 3, which is altNegativeButton.
    if (!input.FindFirstKeyDown(code))
      return CaptureResult::kWaiting;
    *KeyOfAxis(axis, (row.negative ? 1 : 0) + (m_CaptureColumn == 2 ? 2 : 0)) = code;
    for (int32_t which = 0; which < 4; ++which)
      WritePreference(kKeyPrefPrefixes[which] + name, ScreenSelectorKeyName(*KeyOfAxis(axis, which)));
    FillRow(row);
    m_Capturing = false;
    return CaptureResult::kCaptured;
  }
  // Joystick 0 combines all joysticks: only single joysticks are captured.
  float largest = 0.0f;
  int32_t foundRow = -1, foundAxis = -1;
  for (int32_t r = 1; r < InputManager::kJoystickRows; ++r)
  {
    for (int32_t a = 0; a < InputManager::kJoystickAxes; ++a)
    {
      // Movement is measured from the snapshot, so an axis that rests away from zero isn't taken
      // for input: one resting at -1.0 shows a change of 0. If one axis moved by 0.4 and another
      // by 0.7, both pass the threshold of 0.3 and the second wins; on a tie the first one found
      // stays.
      float change = std::fabs(input.GetJoystickAxis(r, a) - m_Snapshot[r][a]);
      if (change >= kAxisCaptureThreshold && change > largest)
      {
        largest = change;
        foundRow = r;
        foundAxis = a;
      }
    }
  }
  if (foundRow >= 0)
  {
    axis.joyNum = foundRow;
    axis.axis = foundAxis;
    WritePreference("__Input Joystick Number " + name, std::to_string(foundRow));
    WritePreference("__Input Joystick Axis " + name, std::to_string(foundAxis));
    FillRow(row);
    m_Capturing = false;
    return CaptureResult::kCaptured;
  }
  // Tested after the axes, so a movement in the same pass wins over cancelling. A cancelled
  // capture leaves the binding and its preferences as they were.
  if (input.GetKeyDown(kEscapeKeyCode) || input.GetKeyDown(kLeftMouseKeyCode))
  {
    m_Capturing = false;
    return CaptureResult::kNothing;
  }
  return CaptureResult::kWaiting;
}

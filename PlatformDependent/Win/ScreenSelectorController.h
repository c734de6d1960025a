#pragma once
// What the screen selector dialog shows and does, apart from drawing it: the
// resolution list (portrait modes marked " (rotated)"), the quality levels,
// the windowed flag, one row per direction of each key or joystick input
// axis with its bindings, rebinding by capturing a key or a joystick axis,
// and the preferences written when the player presses "Play!". A view (an
// SDL window, or none) presents it and feeds it the user's choices.
//
// The mode list is handed in by the caller, so the controller needs nothing
// of the screen manager; preferences are read with the player settings'
// defaults.

#include "Runtime/Misc/ScreenManager.h"

#include <cstdint>
#include <string>
#include <vector>

class InputManager;

struct ScreenSelectorResolution
{
  int32_t width = 0;
  int32_t height = 0;
  int32_t refreshRate = 0;
};


// The entry nearest to width by height (sum of the two distances; the first
// on a tie); -1 for an empty list.
int32_t FindClosestScreenSelectorResolution(const std::vector<ScreenSelectorResolution>& list, int32_t width, int32_t height);
// "%i x %i" with " (rotated)" for a portrait mode.
std::string ScreenSelectorResolutionText(const ScreenSelectorResolution& resolution);
// 323 to 325 are the mouse buttons' names; other codes their key names.
std::string ScreenSelectorKeyName(int32_t code);
// The stored rebindings into the input manager's axes.
void ApplyInputOverrides();
// Without a dialog: the player settings' defaults and the current quality level.
void WriteDefaultScreenPreferences();

class ScreenSelectorController
{
public:
  struct Row
  {
    size_t axis = 0;
    bool negative = false;
    std::string label, primary, secondary;
  };
  enum class CaptureResult
  {
    kWaiting,
    kCaptured,
    kNothing
  };

  explicit ScreenSelectorController(std::vector<ScreenSelectorResolution> resolutions);

  // Reads the preferences and the input axes into the dialog's state.
  void Load();

  const std::vector<ScreenSelectorResolution>& GetResolutions() const { return m_Resolutions; }
  const std::vector<std::string>& GetResolutionTexts() const { return m_ResolutionTexts; }
  const std::vector<std::string>& GetQualityNames() const { return m_QualityNames; }
  const std::vector<Row>& GetRows() const { return m_Rows; }

  // The user's choices; -1 selects nothing.
  int32_t selectedResolution = -1;
  int32_t selectedQuality = -1;
  bool windowed = false;

  // "Play!": writes the choices.
  void Play();

  // Rebinding row by a double click on column 1 (primary) or 2 (secondary):
  // false when that cell does not rebind; else the prompt to show.
  bool BeginCapture(size_t row, int32_t column, std::string& prompt);
  // One pass after the input was pumped and the devices read; the first pass
  // takes the joystick snapshot. A capture that ends applies what it found.
  CaptureResult StepCapture(const InputManager& input);
  bool IsCapturing() const { return m_Capturing; }

private:
  void FillRow(Row& row) const;
  void StoreKeys(const struct InputAxis& axis) const;

  std::vector<ScreenSelectorResolution> m_Resolutions;
  std::vector<std::string> m_ResolutionTexts;
  std::vector<std::string> m_QualityNames;
  std::vector<Row> m_Rows;

  bool m_Capturing = false;
  bool m_Snapshotted = false;
  size_t m_CaptureRow = 0;
  int32_t m_CaptureColumn = 0;
  float m_Snapshot[12][20] = {};
};

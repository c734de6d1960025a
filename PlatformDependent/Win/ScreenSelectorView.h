#pragma once
// How the screen selector is presented. The SDL view draws the dialog in a
// window of its own (banner, "Graphics" and "Input" tabs, lists, "Play!" and
// "Quit") with SDL's renderer and FreeType text, and runs its loop until one
// of the two buttons ends it; the headless view, for a player without a
// display, accepts the stored choices at once.

#include <cstdint>
#include <memory>
#include <string>
#include "PlatformDependent/Win/ScreenSelectorController.h"
#include "Platform/Win32/WinUser.h"

inline constexpr int32_t kScreenSelectorPlay = 1;
inline constexpr int32_t kScreenSelectorQuit = 2;

class ScreenSelectorView
{
public:
  virtual ~ScreenSelectorView() = default;
  // Runs the dialog to its end: kScreenSelectorPlay or kScreenSelectorQuit.
  virtual int32_t Run(ScreenSelectorController& controller) = 0;
};

class HeadlessScreenSelectorView : public ScreenSelectorView
{
public:
  int32_t Run(ScreenSelectorController& controller) override;
};

// The dialog window's layout, in client pixels, for the view and its tests.
struct ScreenSelectorLayout
{
  static constexpr int32_t kWidth = 480;
  static constexpr int32_t kHeight = 420;
  static constexpr RECT kBanner{14, 10, 466, 166};
  static constexpr RECT kGraphicsTab{14, 174, 114, 198};
  static constexpr RECT kInputTab{114, 174, 214, 198};
  static constexpr RECT kPage{14, 198, 466, 376};
  static constexpr RECT kResolutionPrevious{180, 212, 204, 234};
  static constexpr RECT kResolutionNext{420, 212, 444, 234};
  static constexpr RECT kWindowed{30, 248, 46, 264};
  static constexpr RECT kQualityPrevious{180, 280, 204, 302};
  static constexpr RECT kQualityNext{420, 280, 444, 302};
  static constexpr RECT kPlay{270, 386, 360, 412};
  static constexpr RECT kQuit{370, 386, 460, 412};
  // Input rows: from the page top + 24, 18 pixels each, three columns.
  static constexpr int32_t kRowTop = 222;
  static constexpr int32_t kRowHeight = 18;
  static constexpr int32_t kVisibleRows = 8;
};

// The SDL view when a display exists, else the headless one. bannerPath is
// the BMP to show (none when missing).
std::unique_ptr<ScreenSelectorView> CreateScreenSelectorView(const std::string& bannerPath);

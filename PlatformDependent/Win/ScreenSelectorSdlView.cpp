// The screen selector drawn with SDL's renderer in a window of the window
// layer, so its mouse and key messages, and the input back end during a
// capture, work as for the player window. Text comes from the font layer with
// the system's sans font; without a font the dialog still works, unlabelled.
#include "PlatformDependent/Win/ScreenSelectorView.h"
#include "PlatformDependent/Win/WinHelpers.h"
#include "Platform/Fonts/FontKit.h"
#include "Platform/Win32/Win32Backend.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/WinInput.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/UTF8.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace
{
constexpr WCHAR kSelectorClassName[] = u"BrimoScreenSelector";
constexpr int32_t kFontPixels = 13;
// The pause after each pass of the loop in Run, which keeps it below 67 passes a second.
constexpr uint32_t kFrameWaitMs = 15;

// The right and bottom edges are outside. The two tabs share the edge x = 114, and this rule gives
// that column to the Input tab alone.
bool Inside(const RECT& rect, int32_t x, int32_t y)
{
  return x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
}

// RECT holds edges while SDL wants a size: kPlay, 270 to 360 by 386 to 412, becomes 90 by 26.
SDL_Rect ToSdl(const RECT& rect)
{
  return SDL_Rect{rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

// Text lines rendered once into textures, kept for the dialog's life.
class SelectorFont
{
public:
  ~SelectorFont()
  {
    for (auto& entry : m_Cache)
      SDL_DestroyTexture(entry.second.texture);
  }
  // On failure m_Face stays null or is reset to null, which is the state Draw tests before it does
  // anything.
  bool Load()
  {
    FontKit::FontCatalog catalog;
    FontKit::FaceRecord record;
    if (!catalog.MatchFamily("sans", record))
      return false;
    m_Face = FontKit::FontFace::OpenFile(record);
    if (m_Face == nullptr || m_Face->GetLineHeight(kFontPixels) <= 0.0f)
    {
      LogPrintf("Screen selector: cannot load the font %s\n", record.file.c_str());
      m_Face.reset();
      return false;
    }
    return true;
  }
  // x and y are the top left corner of the line, not its baseline.
  void Draw(SDL_Renderer* renderer, const std::string& utf8, int32_t x, int32_t y)
  {
    if (m_Face == nullptr || utf8.empty())
      return;
    auto found = m_Cache.find(utf8);
    // A line that could not be rendered is cached too, with a null texture, so it isn't tried
    // again on every pass. The key is the text alone, so all calls have to pass the same renderer.
    if (found == m_Cache.end())
      found = m_Cache.emplace(utf8, Render(renderer, utf8)).first;
    if (found->second.texture == nullptr)
      return;
    SDL_Rect target{x, y, found->second.width, found->second.height};
    SDL_RenderCopy(renderer, found->second.texture, nullptr, &target);
  }

private:
  struct Line
  {
    SDL_Texture* texture = nullptr;
    int32_t width = 0, height = 0;
  };
  // Works in two rounds, because the surface needs its width before anything can be copied: the
  // first renders the glyphs and adds up their advances, the second places them from left to
  // right. Each early return gives a line without a texture, which Draw skips.
  Line Render(SDL_Renderer* renderer, const std::string& utf8)
  {
    Line line;
    std::u16string units;
    if (!Utf8ToUtf16String(utf8.c_str(), units))
      return line;
    std::vector<FontKit::GlyphBitmap> glyphs;
    for (size_t i = 0; i < units.size(); ++i)
    {
      uint32_t code = units[i];
      // Joins a surrogate pair into one code point and steps over its second unit. For D83D DE00
      // the sum is 0x10000 + 0xF400 + 0x200 = 0x1F600.
      if (code >= 0xD800 && code <= 0xDBFF && i + 1 < units.size())
        code = 0x10000 + ((code - 0xD800) << 10) + (units[++i] - 0xDC00);
      FontKit::GlyphBitmap glyph;
      // A glyph that can't be rendered is left out and takes up no width.
      if (m_Face->RenderGlyph(code, kFontPixels, false, false, glyph) != FontKit::GlyphResult::kRendered)
        continue;
      line.width += glyph.advance;
      glyphs.push_back(std::move(glyph));
    }
    const int32_t ascent = int32_t(m_Face->GetAscent(kFontPixels));
    line.height = int32_t(m_Face->GetLineHeight(kFontPixels));
    if (line.width <= 0 || line.height <= 0)
      return line;
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, line.width, line.height, 32, SDL_PIXELFORMAT_ARGB8888);
    if (surface == nullptr)
      return line;
    // Starts fully transparent, so whatever lies under the text shows between the letters.
    SDL_FillRect(surface, nullptr, 0);
    int32_t penX = 0;
    for (const FontKit::GlyphBitmap& glyph : glyphs)
    {
      for (int32_t row = 0; row < glyph.height; ++row)
      {
        // originY counts upwards from the baseline while rows count downwards. With an ascent of
        // 12 and an originY of 9, the glyph's first row lands on y = 3.
        const int32_t y = ascent - glyph.originY + row;
        for (int32_t column = 0; column < glyph.width; ++column)
        {
          const int32_t x = penX + glyph.originX + column;
          // The surface is only as wide as the sum of the advances, so a glyph that reaches beyond
          // its advance or the line height has to be clipped, or the write below would leave the
          // pixel buffer.
          if (x < 0 || y < 0 || x >= line.width || y >= line.height)
            continue;
          const uint8_t coverage = FontKit::CoverageLevelToByte(glyph.levels[size_t(row * glyph.pitch + column)]);
          // The surface's pitch is in bytes, so the row offset is added before the cast and x, in
          // pixels, after it. The coverage becomes the alpha of a fixed dark grey.
          uint32_t* pixel = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surface->pixels) + y * surface->pitch) + x;
          *pixel = (static_cast<uint32_t>(coverage) << 24) | 0x101010u;
        }
      }
      penX += glyph.advance;
    }
    line.texture = SDL_CreateTextureFromSurface(renderer, surface);
    if (line.texture != nullptr)
      SDL_SetTextureBlendMode(line.texture, SDL_BLENDMODE_BLEND);
    SDL_FreeSurface(surface);
    return line;
  }

  std::unique_ptr<FontKit::FontFace> m_Face;
  std::map<std::string, Line> m_Cache;
};

class SdlScreenSelectorView : public ScreenSelectorView
{
public:
  explicit SdlScreenSelectorView(std::string bannerPath) : m_BannerPath(std::move(bannerPath)) {}
  int32_t Run(ScreenSelectorController& controller) override;

  LRESULT OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

private:
  bool Open();
  void Close();
  void Click(int32_t x, int32_t y, bool doubleClick);
  void StepCapture();
  void Render();
  void Box(const RECT& rect, uint8_t shade, bool frame = true);
  void Button(const RECT& rect, const char* text);
  void Text(const std::string& text, int32_t x, int32_t y) { m_Font.Draw(m_Renderer, text, x, y); }

  std::string m_BannerPath;
  // Borrowed from the caller of Run, not owned.
  ScreenSelectorController* m_Controller = nullptr;
  HWND m_Window = nullptr;
  SDL_Renderer* m_Renderer = nullptr;
  SDL_Texture* m_Banner = nullptr;
  int32_t m_BannerWidth = 0, m_BannerHeight = 0;
  SelectorFont m_Font;
  // 0 is the Graphics page and 1 the Input page; Click and Render both go by it.
  int32_t m_Tab = 0;
  // Index of the input row drawn at the top of the list, moved by the mouse wheel.
  int32_t m_FirstRow = 0;
  // 0 while the dialog is open; any other value ends the loop and is what Run returns.
  int32_t m_Result = 0;
  // Empty when no capture is running; otherwise Render draws it over the page.
  std::string m_Prompt;
};

LRESULT SelectorWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
  // The pointer is null until Open stores it and again once Close has cleared it, so messages sent
  // while the window is being created or destroyed get the default handling.
  auto* view = reinterpret_cast<SdlScreenSelectorView*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (view != nullptr)
    return view->OnMessage(window, message, wParam, lParam);
  return DefWindowProcW(window, message, wParam, lParam);
}

// May fail with the window already created. Run then calls Close, which copes with a partly built
// state because it tests each handle first.
bool SdlScreenSelectorView::Open()
{
  WNDCLASSW wc{};
  // Without this style Windows sends no WM_LBUTTONDBLCLK, and rebinding starts from that message.
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = SelectorWindowProc;
  wc.lpszClassName = kSelectorClassName;
  RegisterClassW(&wc);
  std::u16string caption;
  const PlayerSettings* settings = GetPlayerSettingsPtr();
  std::string title = (settings != nullptr ? std::string(settings->productName.c_str()) : std::string()) + " Configuration";
  if (!Utf8ToUtf16String(title.c_str(), caption) || caption.size() > 1000)
    caption.clear();
  // Grows the frame by caption and borders so that the client area is 480 by 420, the space in
  // which the layout's coordinates are given.
  RECT frame{0, 0, ScreenSelectorLayout::kWidth, ScreenSelectorLayout::kHeight};
  AdjustWindowRectEx(&frame, WS_CAPTION | WS_SYSMENU, FALSE, 0);
  m_Window = CreateWindowExW(0, kSelectorClassName, caption.c_str(), WS_CAPTION | WS_SYSMENU, CW_USEDEFAULT, 0,
                             frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, nullptr, nullptr);
  SDL_Window* native = m_Window != nullptr ? static_cast<SDL_Window*>(GetNativeWindow(m_Window)) : nullptr;
  if (native == nullptr)
    return false;
  SetWindowLongPtrW(m_Window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  m_Renderer = SDL_CreateRenderer(native, -1, SDL_RENDERER_SOFTWARE);
  if (m_Renderer == nullptr)
  {
    LogPrintf("Screen selector: no renderer: %s\n", SDL_GetError());
    return false;
  }
  // A banner that can't be loaded leaves m_Banner null, and Render then shows the empty frame.
  if (SDL_Surface* banner = SDL_LoadBMP(m_BannerPath.c_str()))
  {
    m_BannerWidth = banner->w;
    m_BannerHeight = banner->h;
    m_Banner = SDL_CreateTextureFromSurface(m_Renderer, banner);
    SDL_FreeSurface(banner);
  }
  m_Font.Load();
  CenterWindowOnParent(m_Window);
  ShowWindow(m_Window, SW_SHOW);
  SetForegroundWindow(m_Window);
  SetFocus(m_Window);
  return true;
}

void SdlScreenSelectorView::Close()
{
  // The banner texture belongs to the renderer and the renderer draws into the window, so they are
  // released in that order. The window's pointer to this object is cleared before DestroyWindow,
  // which itself sends messages.
  if (m_Banner != nullptr)
    SDL_DestroyTexture(m_Banner);
  m_Banner = nullptr;
  if (m_Renderer != nullptr)
    SDL_DestroyRenderer(m_Renderer);
  m_Renderer = nullptr;
  if (m_Window != nullptr)
  {
    SetWindowLongPtrW(m_Window, GWLP_USERDATA, 0);
    DestroyWindow(m_Window);
  }
  m_Window = nullptr;
  UnregisterClassW(kSelectorClassName, nullptr);
}

int32_t SdlScreenSelectorView::Run(ScreenSelectorController& controller)
{
  // Has to be set before Open, because OnMessage uses the controller as soon as the window knows
  // this object.
  m_Controller = &controller;
  if (!Open())
  {
    Close();
    return HeadlessScreenSelectorView().Run(controller);
  }
  // The capture reads keys and joysticks through the input back end.
  InitializeInput(m_Window);
  while (m_Result == 0)
  {
    MSG msg;
    // Testing m_Result here too stops the pump at the message that ended the dialog.
    while (m_Result == 0 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
    {
      // WM_QUIT belongs to no window and would never reach OnMessage, so it is handled here.
      if (msg.message == WM_QUIT)
      {
        m_Result = kScreenSelectorQuit;
        break;
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    // Runs after the pump, so the key messages that OnMessage passed to the back end in this pass
    // are already in.
    if (m_Controller->IsCapturing())
      StepCapture();
    Render();
    SDL_Delay(kFrameWaitMs);
  }
  Close();
  return m_Result;
}

void SdlScreenSelectorView::StepCapture()
{
  InputManager* input = GetInputManagerPtr();
  if (input == nullptr)
    return;
  // The devices are read first, so even the pass that takes the snapshot works with fresh joystick
  // positions.
  ProcessInputDevices();
  if (m_Controller->StepCapture(*input) == ScreenSelectorController::CaptureResult::kWaiting)
    return;
  // Reached whether the capture found something or was cancelled: the prompt goes away and the
  // input that Click switched on is switched off.
  m_Prompt.clear();
  SetInputActive(false);
  RebindInputWindow(m_Window);
}

LRESULT SdlScreenSelectorView::OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
  if (m_Controller->IsCapturing())
  {
    // The dialog is disabled while a capture runs: input goes to the back end.
    bool handled = false;
    ProcessInputMessage(window, message, wParam, lParam, handled);
    // WM_CLOSE is swallowed during a capture, since the default handling would destroy the window
    // while Run still uses it.
    return message == WM_CLOSE ? 0 : DefWindowProcW(window, message, wParam, lParam);
  }
  switch (message)
  {
  // The second press of a quick pair arrives as WM_LBUTTONDBLCLK instead of WM_LBUTTONDOWN. Both
  // go to Click, or fast clicking on the arrows would lose every other step.
  case WM_LBUTTONDOWN: case WM_LBUTTONDBLCLK:
    Click(static_cast<int16_t>(LOWORD(lParam)), static_cast<int16_t>(HIWORD(lParam)), message == WM_LBUTTONDBLCLK);
    return 0;
  case WM_MOUSEWHEEL:
  {
    int32_t rows = static_cast<int32_t>(m_Controller->GetRows().size());
    m_FirstRow -= static_cast<int16_t>(HIWORD(wParam)) / WHEEL_DELTA;
    // The lower bound is applied last, because the upper one is negative for a short list. With 12
    // rows the top row can be 0 to 4; with 3 rows the limit of -5 becomes 0.
    m_FirstRow = std::max(0, std::min(m_FirstRow, rows - ScreenSelectorLayout::kVisibleRows));
    return 0;
  }
  case WM_KEYDOWN:
    if (wParam == VK_RETURN)
    {
      m_Controller->Play();
      m_Result = kScreenSelectorPlay;
    }
    else if (wParam == VK_ESCAPE)
      m_Result = kScreenSelectorQuit;
    return 0;
  case WM_CLOSE:
    m_Result = kScreenSelectorQuit;
    return 0;
  default:
    return DefWindowProcW(window, message, wParam, lParam);
  }
}

void SdlScreenSelectorView::Click(int32_t x, int32_t y, bool doubleClick)
{
  using L = ScreenSelectorLayout;
  ScreenSelectorController& c = *m_Controller;
  auto step = [](int32_t& selected, size_t count, int32_t by) {
    if (count == 0)
      return;
    // Wraps at both ends, and starts at the first entry when nothing is selected. Adding count
    // keeps a step back from going below zero: from 0 of 5, 0 + 5 - 1 = 4 selects the last.
    selected = selected < 0 ? 0 : static_cast<int32_t>((static_cast<size_t>(selected) + count + by) % count);
  };
  // Buttons and tabs work on either page. The controls below them also test m_Tab, as those of the
  // page not shown must not react.
  if (Inside(L::kPlay, x, y))
  {
    c.Play();
    m_Result = kScreenSelectorPlay;
  }
  else if (Inside(L::kQuit, x, y))
    m_Result = kScreenSelectorQuit;
  else if (Inside(L::kGraphicsTab, x, y))
    m_Tab = 0;
  else if (Inside(L::kInputTab, x, y))
    m_Tab = 1;
  else if (m_Tab == 0 && Inside(L::kResolutionPrevious, x, y))
    step(c.selectedResolution, c.GetResolutions().size(), -1);
  else if (m_Tab == 0 && Inside(L::kResolutionNext, x, y))
    step(c.selectedResolution, c.GetResolutions().size(), 1);
  else if (m_Tab == 0 && Inside(L::kQualityPrevious, x, y))
    step(c.selectedQuality, c.GetQualityNames().size(), -1);
  else if (m_Tab == 0 && Inside(L::kQualityNext, x, y))
    step(c.selectedQuality, c.GetQualityNames().size(), 1);
  else if (m_Tab == 0 && Inside(L::kWindowed, x, y))
    c.windowed = !c.windowed;
  else if (m_Tab == 1 && doubleClick && y >= L::kRowTop && x >= L::kPage.left && x < L::kPage.right)
  {
    // Uses the same row top and height as Render. With the list scrolled by 2, a click at y = 260
    // gives 2 + 38 / 18 = 4.
    size_t row = static_cast<size_t>(m_FirstRow + (y - L::kRowTop) / L::kRowHeight);
    // The page is 452 wide, so x = 200 gives 186 * 3 / 452 = 1, the primary column. Column 0 holds
    // the label, and BeginCapture refuses it.
    int32_t column = (x - L::kPage.left) * 3 / (L::kPage.right - L::kPage.left);
    if (row < c.GetRows().size() && c.BeginCapture(row, column, m_Prompt))
    {
      RebindInputWindow(m_Window);
      SetInputActive(true);
    }
  }
}

void SdlScreenSelectorView::Box(const RECT& rect, uint8_t shade, bool frame)
{
  SDL_Rect r = ToSdl(rect);
  SDL_SetRenderDrawColor(m_Renderer, shade, shade, shade, 255);
  SDL_RenderFillRect(m_Renderer, &r);
  if (frame)
  {
    SDL_SetRenderDrawColor(m_Renderer, 120, 120, 120, 255);
    SDL_RenderDrawRect(m_Renderer, &r);
  }
}

void SdlScreenSelectorView::Button(const RECT& rect, const char* text)
{
  Box(rect, 225);
  Text(text, rect.left + 8, rect.top + 5);
}

// Redraws the whole dialog on every pass, so no other method has to ask for a repaint. Later items
// cover earlier ones, which is why the prompt comes last.
void SdlScreenSelectorView::Render()
{
  using L = ScreenSelectorLayout;
  const ScreenSelectorController& c = *m_Controller;
  SDL_SetRenderDrawColor(m_Renderer, 240, 240, 240, 255);
  SDL_RenderClear(m_Renderer);
  Box(L::kBanner, 255);
  if (m_Banner != nullptr)
  {
    // The banner is centred in its frame; a larger one shows its middle.
    int32_t w = std::min(m_BannerWidth, static_cast<int32_t>(L::kBanner.right - L::kBanner.left));
    int32_t h = std::min(m_BannerHeight, static_cast<int32_t>(L::kBanner.bottom - L::kBanner.top));
    // A banner of 500 by 100 is cut to 452 wide, starting 24 pixels in, and is placed at y = 10 +
    // 56 / 2 = 38.
    SDL_Rect source{(m_BannerWidth - w) / 2, (m_BannerHeight - h) / 2, w, h};
    SDL_Rect target{L::kBanner.left + (L::kBanner.right - L::kBanner.left - w) / 2,
                    L::kBanner.top + (L::kBanner.bottom - L::kBanner.top - h) / 2, w, h};
    SDL_RenderCopy(m_Renderer, m_Banner, &source, &target);
  }
  Box(L::kGraphicsTab, m_Tab == 0 ? 250 : 215);
  Text("Graphics", L::kGraphicsTab.left + 8, L::kGraphicsTab.top + 4);
  Box(L::kInputTab, m_Tab == 1 ? 250 : 215);
  Text("Input", L::kInputTab.left + 8, L::kInputTab.top + 4);
  Box(L::kPage, 250);
  if (m_Tab == 0)
  {
    Text("Screen resolution", L::kPage.left + 12, L::kResolutionPrevious.top + 3);
    Button(L::kResolutionPrevious, "<");
    Button(L::kResolutionNext, ">");
    // The selection may be -1 or, for the quality below, a stored index past the end; then the
    // text is left out.
    if (c.selectedResolution >= 0 && static_cast<size_t>(c.selectedResolution) < c.GetResolutionTexts().size())
      Text(c.GetResolutionTexts()[static_cast<size_t>(c.selectedResolution)], L::kResolutionPrevious.right + 12, L::kResolutionPrevious.top + 3);
    Box(L::kWindowed, 255);
    if (c.windowed)
      Box(RECT{L::kWindowed.left + 4, L::kWindowed.top + 4, L::kWindowed.right - 4, L::kWindowed.bottom - 4}, 40, false);
    Text("Windowed", L::kWindowed.right + 8, L::kWindowed.top);
    Text("Graphics quality", L::kPage.left + 12, L::kQualityPrevious.top + 3);
    Button(L::kQualityPrevious, "<");
    Button(L::kQualityNext, ">");
    if (c.selectedQuality >= 0 && static_cast<size_t>(c.selectedQuality) < c.GetQualityNames().size())
      Text(c.GetQualityNames()[static_cast<size_t>(c.selectedQuality)], L::kQualityPrevious.right + 12, L::kQualityPrevious.top + 3);
  }
  else
  {
    // (452 - 20) / 3 = 144, so the columns start at x = 20, 164 and 308.
    int32_t columnWidth = (L::kPage.right - L::kPage.left - 20) / 3;
    const char* headers[3] = {"Control", "Primary", "Secondary"};
    for (int32_t column = 0; column < 3; ++column)
      Text(headers[column], L::kPage.left + 6 + column * columnWidth, L::kPage.top + 6);
    for (int32_t i = 0; i < L::kVisibleRows; ++i)
    {
      size_t index = static_cast<size_t>(m_FirstRow + i);
      if (index >= c.GetRows().size())
        break;
      const ScreenSelectorController::Row& row = c.GetRows()[index];
      int32_t y = L::kRowTop + i * L::kRowHeight;
      Text(row.label, L::kPage.left + 6, y);
      Text(row.primary, L::kPage.left + 6 + columnWidth, y);
      Text(row.secondary, L::kPage.left + 6 + 2 * columnWidth, y);
    }
    Text("Double-click an entry to change it", L::kPage.left + 6, L::kPage.bottom - 20);
  }
  Button(L::kPlay, "Play!");
  Button(L::kQuit, "Quit");
  if (!m_Prompt.empty())
  {
    RECT prompt{60, 150, 420, 250};
    Box(prompt, 255);
    // BeginCapture separates the two lines of the prompt with this pair. Without one, the first
    // Text call draws the whole prompt.
    size_t lineBreak = m_Prompt.find("\r\n");
    Text(m_Prompt.substr(0, lineBreak), prompt.left + 12, prompt.top + 24);
    if (lineBreak != std::string::npos)
      Text(m_Prompt.substr(lineBreak + 2), prompt.left + 12, prompt.top + 48);
  }
  SDL_RenderPresent(m_Renderer);
}

// Dummy and offscreen drivers show nothing a person could click. Asking the
// display backend for the desktop starts its video, which it keeps (starting
// and stopping SDL's video here would load and unload its libraries twice).
bool HasRealDisplay()
{
  Win32DisplayBackend* backend = GetWin32DisplayBackend();
  int32_t width = 0, height = 0;
  if (backend == nullptr || !backend->GetDesktopSize(width, height))
    return false;
  // Asked only after GetDesktopSize, because SDL reports no driver until its video has started.
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver != nullptr && std::strcmp(driver, "dummy") != 0 && std::strcmp(driver, "offscreen") != 0;
}
}

std::unique_ptr<ScreenSelectorView> CreateScreenSelectorView(const std::string& bannerPath)
{
  if (!HasRealDisplay())
    return std::make_unique<HeadlessScreenSelectorView>();
  return std::make_unique<SdlScreenSelectorView>(bannerPath);
}

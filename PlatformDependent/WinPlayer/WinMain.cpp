/*
 * Starts the player, runs its message loop and takes everything down again. WinMain goes through
 * the command line, display and input sources, log and crash reporting, Mono, the engine without
 * graphics, the graphics device and the window, each stage building on earlier ones.
 * MainMessageLoop then dispatches messages and calls RunIdleFrame when it gets none, until WM_QUIT
 * arrives. ShutdownPlayerEngine and the tail of WinMain release things afterwards. The window
 * procedure and the close signal share the window pointers and state flags used here.
 */
#include "PlatformDependent/WinPlayer/WinMain.h"
#include "PlatformDependent/WinPlayer/CloseSignal.h"
#include "PlatformDependent/WinPlayer/MainWindowProc.h"
#include "PlatformDependent/WinPlayer/PlayerClasses.h"
#include "PlatformDependent/WinPlayer/PlayerLoopBindings.h"
#include "PlatformDependent/Win/BatchModeWindow.h"
#include "PlatformDependent/Win/CrashReporter.h"
#include "PlatformDependent/Win/ErrorDetails.h"
#include "PlatformDependent/Win/ScreenSelector.h"
#include "PlatformDependent/Win/SingleInstance.h"
#include "PlatformDependent/Win/StackTracer.h"
#include "PlatformDependent/Win/WinUtils.h"
#include "PlatformDependent/Win/WindowClass.h"
#include "Platform/Hid/SdlHid.h"
#include "Platform/Win32/SdlBackend.h"
#include "Platform/Win32/TimeApi.h"
#include "Platform/Win32/WinBase.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "External/glazekit/Library/FastPropertyName.h"
#include "External/glazekit/Library/PropertySheet.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/GUI/GUIManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/opengl/GLEntryPoints.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/WinInput.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Misc/PlayerPersistence.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/PlayerStartup.h"
#include "Runtime/Misc/PlayerState.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Utilities/Argv.h"
#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/Utilities/StringUtility.h"
#include "Runtime/Video/BaseVideoTexture.h"
#include "Runtime/Utilities/UTF8.h"

#include <cstdio>
#include <memory>
#include <unistd.h>

// Batch mode creates no main window, and MainWindowProc sets this back to null once it has
// destroyed the window, so users have to test it.
HWND gMainWindow = nullptr;
BatchModeWindow* gBatchModeWindow = nullptr;
SingleInstance* gSingleInstance = nullptr;

namespace
{
int32_t gArgc = 0;
// Borrowed from main and not copied: the array must outlive its readers.
const char* const* gArgv = nullptr;

// The game's choice of log: until its player settings are loaded output
// goes to standard output; the first write after that opens the log file
// only when the settings ask for one.
PlayerLogSetting PlayerLogFromSettings()
{
  const PlayerSettings* settings = GetPlayerSettingsPtr();
  if (settings == nullptr)
    return kPlayerLogSettingsNotLoaded;
  return settings->usePlayerLog ? kPlayerLogOn : kPlayerLogOff;
}

bool IsAsciiLetterOrDigit(char c)
{
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

void ReleaseCursor()
{
  ClipCursor(nullptr);
  // ShowCursor keeps a count and shows the cursor from 0 upwards. After three hides the count is
  // -3, the calls return -2, -1 and 0, and the loop ends.
  while (ShowCursor(TRUE) < 0)
  {
  }
}
}

void SetProcessArguments(int32_t argc, const char* const* argv)
{
  gArgc = argc;
  gArgv = argv;
}

// Keeps the end of the path, where the file name is, and replaces whatever is not an ASCII letter
// or digit. "/opt/game/player.x86" has fewer than 30 characters and becomes
// "-opt-game-player-x86"; a null path gives an empty name.
LabeledString MakeSingleInstanceName(const char* executablePath)
{
  std::string_view path(executablePath != nullptr ? executablePath : "");
  if (path.size() > 30)
    path = path.substr(path.size() - 30);
  LabeledString name(path);
  for (char& c : name)
  {
    if (!IsAsciiLetterOrDigit(c))
      c = '-';
  }
  return name;
}

bool ParseCommandLine()
{
  if (gArgc <= 0 || gArgv == nullptr)
  {
    // The details are added first because the next call ends the process.
    AppendErrorDetails("Failed to parse command line: %s", GetWindowsErrorMessage(ERROR_INVALID_PARAMETER).c_str());
    ShowFatalErrorAndExit("Failed to parse command line.");
  }
  SetCommandLineArguments(gArgc, gArgv);
  // WinMain reads gBatchMode right after parsing to decide whether to create the display and the
  // input sources.
  if (IsBatchMode())
    gBatchMode = true;

  if (HasCommandLineArgument("adapter"))
    gAdapterIndex = StringToInt(GetCommandLineValue("adapter"));

  ParseGfxDeviceCommandLine();
  if (gForcedGfxRenderer == kGfxRendererOpenGLES11Emulation)
    LoadGLES11Library();
  else if (gForcedGfxRenderer == kGfxRendererOpenGLES20Emulation)
    LoadGLES20Library();

  if (HasCommandLineArgument("silent-crashes") || HasCommandLineArgument("no-dialogs"))
    SetSilentCrashes(true);

  // False tells WinMain to end at once because a running player has been brought forward instead.
  // The remaining options are still parsed.
  bool result = true;
  if (HasCommandLineArgument("single-instance"))
  {
    LabeledString name = MakeSingleInstanceName(gArgv[0]);
    gSingleInstance = BRIMO_NEW(SingleInstance, kMemDefault)(name.c_str());
    // Both tests have to succeed: if another instance exists but its window cannot be found, this
    // player starts normally.
    if (gSingleInstance->CheckAnotherInstance() && gSingleInstance->FindRunningWindow())
    {
      gSingleInstance->ActivateRunningWindow("dummy");
      result = false;
    }
  }

  if (HasCommandLineArgument("cleanedLogFile"))
  {
    if (FILE* cleaned = fopen(GetCommandLineValue("cleanedLogFile"), "w"))
      SetCleanedLogFile(cleaned);
  }

  if (HasCommandLineArgument("popupwindow"))
    gPopupWindow = true;
  return result;
}

std::u16string MakePlayerWindowTitle()
{
  PlayerSettings* settings = GetPlayerSettingsPtr();
  std::u16string title;
  // A name that cannot be converted or does not fit gives an empty title, not a shortened one. A
  // length equal to the capacity is refused too, which leaves room for the terminating null.
  if (settings == nullptr || !Utf8ToUtf16String(settings->productName, title) || title.size() >= kWindowTitleCapacity)
    title.clear();
  return title;
}

void CreateMainWindow()
{
  // Without WS_VISIBLE the window is created hidden; WinMain passes it to ShowWindow just before
  // the message loop.
  gMainWindow = CreateWindowExW(0, kPlayerWindowClassName, u"", WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                                CW_USEDEFAULT, CW_USEDEFAULT, 320, 240, nullptr, nullptr, GetInstanceHandle(), nullptr);
  if (gMainWindow == nullptr)
    ShowFatalErrorAndExit("Failed to create window");
  if (!GetScreenManager().SetWindow(gMainWindow))
    ShowFatalErrorAndExit("Failed to initialize OpenGL");
  SetWindowTextW(gMainWindow, MakePlayerWindowTitle().c_str());
  // Later players started with -single-instance find this window.
  if (gSingleInstance != nullptr)
    gSingleInstance->SetAnsweringWindow(gMainWindow);
}

void MainMessageLoop()
{
  MSG msg{};
  // Looks at the queue without removing anything: a WM_QUIT already at its head ends the loop
  // before the first frame. With an empty queue the zeroed msg lets the loop start.
  PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
  // Asks for a timer resolution of one millisecond. The call after the loop must give the same
  // value back, so leave the loop by break and not by return.
  timeBeginPeriod(1);
  while (msg.message != WM_QUIT)
  {
    bool taken;
    // Polls while frames have to run: with focus, when allowed to run in the background, or for
    // the last frame of a pause. Otherwise GetMessageA blocks, so a paused player in the
    // background costs no processor time. It returns 0 for WM_QUIT and -1 for an error; only the
    // error counts as nothing taken, so the quit reaches the test below.
    if (gHasFocus || (!gQuitRequested && GetRunInBackground()) || GetPlayerPause() == PlayerPausing)
      taken = PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE) != FALSE;
    else
      taken = GetMessageA(&msg, nullptr, 0, 0) != -1;

    if (!taken)
    {
      RunIdleFrame();
      continue;
    }
    if (msg.message == WM_QUIT)
      break;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  timeEndPeriod(1);
}

void RunIdleFrame()
{
  // The window is already being destroyed and WM_QUIT is on its way, so no further frame starts.
  if (gQuitRequested)
    return;
  // A lost Direct3D 9 device recovers at its own pace; do not hammer it.
  if (IsGfxDevice() && GetGfxDevice().GetRenderer() == kGfxRendererD3D9 && !GetGfxDevice().IsValidState())
    Sleep(100);

  // A script asked to quit; it may still change its mind when told.
  InputManager* input = GetInputManagerPtr();
  // A granted quit skips this frame, a refused one lets it run. Once gPlayerShutDown is set the
  // question is not asked again.
  if (input != nullptr && input->GetShouldQuit() && !gPlayerShutDown && RequestPlayerQuit(true))
    return;

  // Testing for paused before pausing gives a pause exactly one more frame: the call that finds
  // PlayerPausing changes the state and still reaches PlayerLoop, the next one returns here.
  if (GetPlayerPause() == PlayerPaused)
    return;
  if (GetPlayerPause() == PlayerPausing)
    SetPlayerPause(PlayerPaused);

  ProcessInputDevices();
  PlayerLoop(gBatchMode, true);
}

void ReleaseGraphicsForQuit()
{
  // With OpenGL the WM_CLOSE handler gets here first and ShutdownPlayerEngine comes later; the
  // flag turns that second call into nothing.
  if (gPlayerShutDown)
    return;
  // Materials let go of their sheets, recordings and shaders, then the
  // default shader's device objects go while their device is there.
  Material::UnloadAllProperties();
  Shader::CleanupShaders();
  Shader::ReleaseAllParsedForms();
  DestroyGfxDevice();
  gPlayerShutDown = true;
  gPlayerRunning = false;
}

void ShutdownPlayerEngine()
{
  ReleaseCursor();
  // Movies stop their sound and decoding before the device and audio go.
  BaseVideoTexture::StopAll();
  ReleaseGraphicsForQuit();
  DestroyGUIManager();
  // The lookup calls into Mono, so it is withdrawn before the runtime is unloaded.
  SetManagedMethodLookup(nullptr);
  UnloadMono();
  // With the device and the scripts gone nothing reads shader properties any
  // more: the global sheet, the default environments and the name table go.
  GlazeKit::CleanupGlobalProperties();
  FastPropertyName::Cleanup();
}

bool CopyLogToCrashFolder(const char* crashFolder)
{
  ReleaseCursor();
  // Written before the copy is made, so that the copied log can show the marker.
  LogPrintf("**** Crash! ****\n");
  // The log in use: -logfile or the environment may have chosen another name.
  return CopyFileIntoCrashFolder(GetLogFilePath().c_str(), crashFolder);
}

namespace
{
// Crash traces name managed frames through the runtime's method lookup.
bool LookupManagedMethod(uint64_t address, char* out, size_t capacity)
{
  // A crash can come before Mono is loaded or after it is unloaded; false then leaves the frame
  // without a managed name.
  if (!IsMonoLoaded() || mono_pmip == nullptr || capacity == 0)
    return false;
  char* name = mono_pmip(reinterpret_cast<void*>(address));
  if (name == nullptr)
    return false;
  // Cuts a long name to the buffer and still terminates it. The string belongs to the caller of
  // mono_pmip and is released with g_free, the counterpart of its allocation.
  snprintf(out, capacity, "%s", name);
  g_free(name);
  return true;
}
}

int32_t WinMain(HINSTANCE instance, HINSTANCE, const char*, int32_t showCommand)
{
  SetInstanceHandle(instance);
  if (!ParseCommandLine())
    return 0;

  // Batch mode has no window and no dialogs, so it needs no display.
  std::unique_ptr<SdlWin32Backend> display;
  if (!gBatchMode)
  {
    // The registrations take a raw pointer while the unique_ptr frees the object when WinMain
    // returns, so the end of WinMain withdraws them first. The joystick and pad sources below
    // follow the same rule.
    display = std::make_unique<SdlWin32Backend>();
    SetWin32DisplayBackend(display.get());
    AddWin32EventSource(display.get());
  }
  // Joysticks and pads come from SDL too; batch mode reads none.
  std::unique_ptr<SdlHidBackend> joysticks;
  std::unique_ptr<SdlXInputSource> pads;
  if (!gBatchMode)
  {
    joysticks = std::make_unique<SdlHidBackend>();
    pads = std::make_unique<SdlXInputSource>();
    SetHidBackend(joysticks.get());
    SetXInputSource(pads.get());
  }
  CloseSignalSource closeSignals;
  // Registered in batch mode too, and before the handlers, so that the first signal already finds
  // a source to drain it. The object is local and has to be removed before WinMain returns.
  AddWin32EventSource(&closeSignals);
  InstallCloseSignalHandlers();

  LabeledString applicationFolder = GetApplicationFolder();
  LabeledString dataFolder = GetDataFolder();
  if (dataFolder.empty())
  {
    LabeledString executableName = DeletePathNameExtension(GetLastPathNameComponent(GetApplicationPath()));
    AppendErrorDetails("There should be '%s_Data'\r\nfolder next to the executable", executableName.c_str());
    ShowFatalErrorAndExit("Data folder not found");
  }

  // A log path names a file that is replaced: each run starts a fresh log.
  LabeledString logPath;
  if (!HasCommandLineArgument("nolog"))
  {
    logPath = GetCommandLineValue("logfile");
    if (logPath.empty())
      logPath = AppendPathName(dataFolder, "output_log.txt");
  }
  // The returned path counts from here on, not the one passed in. An empty result means no log
  // file: nothing is deleted, and Mono gets a null log path.
  logPath = InitLogFilePath(logPath.c_str());
  if (!logPath.empty())
  {
    unlink(logPath.c_str());
    SetPlayerLogSettingQuery(PlayerLogFromSettings);
  }

  // Set up ahead of Mono and the engine, so that a crash while they start is reported too.
  CrashReporter crashReporter(nullptr, "Brimo Player", kEngineVersion, applicationFolder.c_str());
  crashReporter.SetCrashCallback(CopyLogToCrashFolder, GetSilentCrashes());
  crashReporter.Install();
  if (!logPath.empty())
    crashReporter.AddFile(logPath.c_str(), "Output log file");
  InstallInternalCrashHandler();

  MonoPathList monoPaths;
  monoPaths.push_back(AppendPathName(dataFolder, "Managed"));
  monoPaths.push_back(AppendPathName(dataFolder, "Mono"));
  LabeledString monoConfig = AppendPathName(dataFolder, "Mono/etc");
  LabeledString monoLibrary = AppendPathName(AppendPathName(dataFolder, "Mono"), kMonoRuntimeLibraryName);
  if (!LoadMono(monoPaths, monoConfig.c_str(), monoLibrary.c_str(), logPath.empty() ? nullptr : logPath.c_str()))
    ShowFatalErrorAndExit("Failed to load mono");
  SetScriptingShutdownFunction(CleanupMono);
  SetManagedMethodLookup(LookupManagedMethod);

  ProvidePlayerClassImplementations();
  SetStartupPersistenceFactory(CreatePlayerPersistence);
  if (!PlayerInitEngineNoGraphics(dataFolder, dataFolder))
    ShowFatalErrorAndExit("Failed to initialize player");

  // The class has to exist before CreateMainWindow names it. CS_OWNDC gives the window a device
  // context of its own, which an OpenGL context relies on.
  RegisterPlayerWindowClass(kPlayerWindowClassName, MainWindowProc, CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS | CS_OWNDC);

  // Batch mode takes the null device even when the command line forced another renderer.
  if (gBatchMode)
    gForcedGfxRenderer = kGfxRendererNull;
  else if (gForcedGfxRenderer == kGfxRendererOpenGLES11Emulation || gForcedGfxRenderer == kGfxRendererOpenGLES20Emulation)
    CreateMainWindow();  // those devices need their window first

  if (!InitializeGfxDevice())
    ShowFatalErrorAndExit("Failed to initialize graphics");
  BindPlayerLoopHooks();

  bool run = true;
  if (gBatchMode)
  {
    gBatchModeWindow = CreateBatchModeWindow(MakePlayerWindowTitle().c_str());
    if (gBatchModeWindow == nullptr)
      ShowFatalErrorAndExit("Failed to create batch mode window.");
    if (!GetScreenManager().SetWindow(gBatchModeWindow->GetWindowHandle()))
      ShowFatalErrorAndExit("Failed to set screen manager window.");
  }
  else if (!ShowScreenSelector())
  {
    // Leaving the selector without starting skips the first level and the loop, but the shutdown
    // below still runs.
    CleanupEngine();
    run = false;
  }
  else
  {
    if (gMainWindow == nullptr)
      CreateMainWindow();
    if (IsInputInitialized())
      RebindInputWindow(gMainWindow);
    else
      InitializeInput(gMainWindow);
    if (!ApplyScreenPreferences())
      ShowFatalErrorAndExit("Failed to switch resolution");
  }

  if (run)
  {
    if (!PlayerInitEngineGraphics())
      ShowFatalErrorAndExit("Failed to initialize player");
    if (!gBatchMode)
      SetInputWindow(GetScreenManager().IsFullscreen(), gMainWindow);
    LoadFirstLevel();
    SendInitialPauseAndFocus();
    if (!gBatchMode)
      GetScreenManager().SetAllowCursorLock(true);
    // Set only after the first level is loaded: until then MainWindowProc passes nothing to the
    // input and GUI code and does not repaint.
    gPlayerRunning = true;

    if (gBatchMode)
    {
      MainMessageLoop();
      gBatchModeWindow->Destroy();
      // Cleared at once so that CloseTarget does not ask a destroyed window for its handle.
      gBatchModeWindow = nullptr;
    }
    else
    {
      ShowWindow(gMainWindow, showCommand);
      MainMessageLoop();
    }
  }

  ShutdownPlayerEngine();
  CloseLogFile();
  RemoveWin32EventSource(&closeSignals);
  if (gSingleInstance != nullptr)
  {
    // Pairs with the BRIMO_NEW in ParseCommandLine and has to name the same memory label.
    BRIMO_DELETE(gSingleInstance, kMemDefault);
    gSingleInstance = nullptr;
  }
  // The input back end holds devices of the sources about to go.
  ShutdownInput();
  SetXInputSource(nullptr);
  SetHidBackend(nullptr);
  if (display)
  {
    RemoveWin32EventSource(display.get());
    SetWin32DisplayBackend(nullptr);
  }
  return 0;
}

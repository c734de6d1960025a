#pragma once
// The process entry of the player: the command-line pass, the start-up order
// of the whole system, the main window, the message loop that runs a frame
// whenever the queue is empty, and the orderly shut-down.

#include <cstdint>
#include <string>
#include "Platform/Win32/WinUser.h"
#include "Runtime/Utilities/LabeledString.h"

class SingleInstance;
class BatchModeWindow;

extern HWND gMainWindow;                    // cleared when that window is destroyed
extern BatchModeWindow* gBatchModeWindow;   // the hidden window of batch mode
extern SingleInstance* gSingleInstance;     // with -single-instance

// The run-time library's argument words (main's argc and argv), kept for the
// life of the process.
void SetProcessArguments(int32_t argc, const char* const* argv);

// Returns the exit code (0); fatal errors end the process with exit code 1.
int32_t WinMain(HINSTANCE instance, HINSTANCE previousInstance, const char* commandLine, int32_t showCommand);

// False when the process must end at once (another instance took over).
bool ParseCommandLine();
// The game's product name (player settings) as the window title; empty
// without settings, for text that is no UTF-8, or when it does not fit the
// title buffer of kWindowTitleCapacity units with its terminator.
inline constexpr size_t kWindowTitleCapacity = 1000;
std::u16string MakePlayerWindowTitle();
void CreateMainWindow();
void MainMessageLoop();
void RunIdleFrame();
void ReleaseGraphicsForQuit();
// The engine's part of the shut-down after the message loop: cursor, device,
// GUI, scripts, then the shader-property globals the device and scripts read.
void ShutdownPlayerEngine();
// The crash reporter's callback: copies the log file in use into the crash
// folder under its own name; false without a log file.
bool CopyLogToCrashFolder(const char* crashFolder);

// The single-instance name: the last 30 characters of the executable path,
// every character that is not an ASCII letter or digit turned into "-".
LabeledString MakeSingleInstanceName(const char* executablePath);

inline constexpr const WCHAR* kPlayerWindowClassName = u"BrimoWndClass";

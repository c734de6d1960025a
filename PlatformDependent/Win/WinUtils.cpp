/*
 * Holds two process-wide settings, the module instance and the silent-crash flag, and offers small
 * lookups for error texts and per-user folders. The instance links window class registration and
 * removal: RegisterPlayerWindowClass reads it through GetInstanceHandle and UnregisterWindowClass
 * uses it directly. Set it before the first class is registered and keep it unchanged until the
 * last one is removed.
 */
#include "PlatformDependent/Win/WinUtils.h"
#include "Platform/Win32/Clipboard.h"
#include "Platform/Win32/Registry.h"
#include "Platform/Win32/Version.h"
#include "Platform/Win32/WinUser.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include <cstdlib>

namespace
{
// Null until SetInstanceHandle is called.
HINSTANCE gInstanceHandle = nullptr;
bool gSilentCrashes = false;
}

void SetInstanceHandle(HINSTANCE instance)
{
  gInstanceHandle = instance;
}

HINSTANCE GetInstanceHandle()
{
  return gInstanceHandle;
}

void SetSilentCrashes(bool silent)
{
  gSilentCrashes = silent;
}

bool GetSilentCrashes()
{
  return gSilentCrashes;
}

LabeledString GetWindowsErrorMessage(DWORD code)
{
  // The texts are a fixed English table, so the answer does not depend on the system's language. A
  // code without a row falls to the default.
  switch (code)
  {
  case ERROR_SUCCESS: return "The operation completed successfully.";
  case ERROR_FILE_NOT_FOUND: return "The system cannot find the file specified.";
  case ERROR_ACCESS_DENIED: return "Access is denied.";
  case ERROR_INVALID_HANDLE: return "The handle is invalid.";
  case ERROR_NOT_ENOUGH_MEMORY: return "Not enough memory resources are available to process this command.";
  case ERROR_OUTOFMEMORY: return "Not enough memory resources are available to complete this operation.";
  case ERROR_WRITE_FAULT: return "The system cannot write to the specified device.";
  case ERROR_NOT_SUPPORTED: return "The request is not supported.";
  case ERROR_INVALID_PARAMETER: return "The parameter is incorrect.";
  case ERROR_DISK_FULL: return "There is not enough space on the disk.";
  case ERROR_MORE_DATA: return "More data is available.";
  case ERROR_BADDB: return "The configuration registry database is corrupt.";
  case ERROR_KEY_DELETED: return "Illegal operation attempted on a registry key that has been marked for deletion.";
  case ERROR_INVALID_WINDOW_HANDLE: return "Invalid window handle.";
  case ERROR_CANNOT_FIND_WND_CLASS: return "Cannot find window class.";
  case ERROR_WINDOW_OF_OTHER_THREAD: return "Invalid window; it belongs to other thread.";
  case ERROR_CLASS_ALREADY_EXISTS: return "Class already exists.";
  case ERROR_CLASS_DOES_NOT_EXIST: return "Class does not exist.";
  case ERROR_CLASS_HAS_WINDOWS: return "Class still has open windows.";
  case ERROR_INVALID_INDEX: return "Invalid index.";
  case ERROR_CLIPBOARD_NOT_OPEN: return "Thread does not have a clipboard open.";
  case ERROR_INVALID_THREAD_ID: return "An invalid thread identifier was specified.";
  case ERROR_NO_SYSTEM_RESOURCES: return "Insufficient system resources exist to complete the requested service.";
  case ERROR_RESOURCE_TYPE_NOT_FOUND: return "The specified resource type cannot be found in the image file.";
  // The cast matches %i, so codes with the top bit set print as negative numbers: 0x80070005 shows
  // as -2147024891.
  default: return FormatString("Unknown error [%i]", static_cast<int>(code));
  }
}

bool UnregisterWindowClass(const WCHAR* className)
{
  // A class is found by name and instance together, so this must be the instance it was registered
  // with.
  return UnregisterClassW(className, gInstanceHandle) != FALSE;
}

LabeledString GetXdgUserFolder(const char* variable, const char* belowHome)
{
  const char* value = getenv(variable);
  // Looking at the first character also rules out an empty value, which is treated like an unset
  // one.
  if (value != nullptr && value[0] == '/')
    return value;
  const char* home = getenv("HOME");
  if (home == nullptr || home[0] != '/')
    return LabeledString();
  // With the variable unset, HOME=/home/user and ".local/share" give /home/user/.local/share. The
  // folder is not created or checked here.
  return AppendPathName(home, belowHome);
}

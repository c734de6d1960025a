#include "PlatformDependent/Win/CrashReporter.h"

CrashReporter::CrashReporter(const char* handlerProgram, const char* applicationName, const char* info, const char* baseFolder)
  : m_HandlerProgram(handlerProgram != nullptr ? handlerProgram : "")
  , m_ApplicationName(applicationName != nullptr ? applicationName : "")
  , m_Info(info != nullptr ? info : "")
  , m_BaseFolder(baseFolder != nullptr ? baseFolder : "")
{
}

void CrashReporter::SetCrashCallback(CrashCallback callback, bool silent)
{
  m_Callback = callback;
  m_Silent = silent;
}

void CrashReporter::Install()
{
  m_Installed = true;
}

void CrashReporter::AddFile(const char* path, const char* description)
{
  m_Files.push_back(File{path, description});
}

void InstallInternalCrashHandler()
{
}

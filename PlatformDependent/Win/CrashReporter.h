#pragma once
// The crash reporter's set-up as the player entry makes it: who the report is
// for, which files go into the crash folder, and the callback that copies the
// log there. Writing the crash folder after a crash comes with the crash
// handling itself; until then Install records that the reporter is wanted.

#include <vector>
#include "Runtime/Utilities/LabeledString.h"

class CrashReporter
{
public:
  // Copies files into the crash folder; answers whether it succeeded.
  typedef bool (*CrashCallback)(const char* crashFolder);
  struct File
  {
    LabeledString path;
    LabeledString description;
  };

  CrashReporter(const char* handlerProgram, const char* applicationName, const char* info, const char* baseFolder);

  void SetCrashCallback(CrashCallback callback, bool silent);
  void Install();
  bool IsInstalled() const { return m_Installed; }
  void AddFile(const char* path, const char* description);

  const LabeledString& GetApplicationName() const { return m_ApplicationName; }
  const LabeledString& GetBaseFolder() const { return m_BaseFolder; }
  const std::vector<File>& GetFiles() const { return m_Files; }
  CrashCallback GetCrashCallback() const { return m_Callback; }
  bool IsSilent() const { return m_Silent; }

private:
  LabeledString m_HandlerProgram;
  LabeledString m_ApplicationName;
  LabeledString m_Info;
  LabeledString m_BaseFolder;
  std::vector<File> m_Files;
  CrashCallback m_Callback = nullptr;
  bool m_Silent = false;
  bool m_Installed = false;
};

// Makes the internal crash filter the active one, after the reporter's.
void InstallInternalCrashHandler();

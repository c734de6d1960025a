#pragma once
// The single-instance guard of -single-instance: finds an already running
// player of the same executable. Without the per-user lock and socket yet,
// no other instance is ever found and the player starts.

#include "Platform/Win32/WinUser.h"
#include "Runtime/Utilities/LabeledString.h"

class SingleInstance
{
public:
  explicit SingleInstance(const char* instanceName) : m_InstanceName(instanceName) {}
  const LabeledString& GetInstanceName() const { return m_InstanceName; }
  bool CheckAnotherInstance() { return false; }
  bool FindRunningWindow() { return false; }
  void ActivateRunningWindow(const char*) {}
  LRESULT HandleMessage(UINT, WPARAM, LPARAM) { return 0; }

private:
  LabeledString m_InstanceName;
};

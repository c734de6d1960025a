// Enumerations of the engine API whose values native code hands out.
using System;

namespace BrimoEngine
{
  public enum DeviceType
  {
    Unknown = 0,
    Handheld = 1,
    Console = 2,
    Desktop = 3
  }

  [Flags]
  public enum HideFlags
  {
    HideInHierarchy = 1,
    HideInInspector = 2,
    DontSave = 4,
    NotEditable = 8,
    HideAndDontSave = 13
  }
}

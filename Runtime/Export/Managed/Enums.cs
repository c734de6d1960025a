// Enumerations of the engine API whose values native code hands out.
using System;

namespace BrimoEngine
{
  public enum EventType
  {
    MouseDown = 0,
    MouseUp = 1,
    MouseMove = 2,
    MouseDrag = 3,
    KeyDown = 4,
    KeyUp = 5,
    ScrollWheel = 6,
    Repaint = 7,
    Layout = 8,
    DragUpdated = 9,
    DragPerform = 10,
    Ignore = 11,
    Used = 12,
  }

  public enum DeviceType
  {
    Unknown = 0,
    Handheld = 1,
    Console = 2,
    Desktop = 3
  }

  [Flags]
  // Where the character controller touched something during its last move.
  public enum CollisionFlags
  {
    None = 0,
    Sides = 1,
    Above = 2,
    Below = 4,
    CollidedSides = 1,
    CollidedAbove = 2,
    CollidedBelow = 4
  }

  public enum HideFlags
  {
    HideInHierarchy = 1,
    HideInInspector = 2,
    DontSave = 4,
    NotEditable = 8,
    HideAndDontSave = 13
  }

  public enum ColorSpace
  {
    Uninitialized = -1,
    Gamma = 0,
    Linear = 1
  }

  public enum DeviceOrientation
  {
    Unknown = 0,
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeLeft = 3,
    LandscapeRight = 4,
    FaceUp = 5,
    FaceDown = 6
  }

  public enum LocationServiceStatus
  {
    Stopped = 0,
    Initializing = 1,
    Running = 2,
    Failed = 3
  }

  public enum WrapMode
  {
    Default = 0,
    Once = 1,
    Clamp = 1,
    Loop = 2,
    PingPong = 4,
    ClampForever = 8
  }
}

// The immediate-mode GUI's state as scripts set it, the control-id lists'
// operations on their native record, and events copied from one another.
using System;

namespace BrimoEngine
{
  public partial class GUI
  {
    static Color s_Color = new Color(1f, 1f, 1f, 1f);
    static Color s_BackgroundColor = new Color(1f, 1f, 1f, 1f);
    static Color s_ContentColor = new Color(1f, 1f, 1f, 1f);
    static bool s_Enabled = true;

    // The tint of everything styles draw.
    public static Color color { get { return s_Color; } set { s_Color = value; UpdateColors(); } }
    public static Color backgroundColor { get { return s_BackgroundColor; } set { s_BackgroundColor = value; UpdateColors(); } }
    public static Color contentColor { get { return s_ContentColor; } set { s_ContentColor = value; UpdateColors(); } }
    public static bool enabled { get { return s_Enabled; } set { s_Enabled = value; Internal_SetEnabled(value); } }

    static void UpdateColors()
    {
      Internal_UpdateColors(s_Color, s_BackgroundColor, s_ContentColor);
    }
  }

  public sealed partial class IDList
  {
    internal int SkipToControlID(int id) { return Internal_SkipToControlID(m_Ptr, id); }
    internal int CalculateNextFromHintList(int hint) { return CalculateNextFromHintList(m_Ptr, hint); }
    internal void ResetIdx() { ResetIdx(m_Ptr); }
  }

  public partial class GUISettings
  {
    public float cursorFlashSpeed { get { return Internal_GetCursorFlashSpeed(); } }
  }

  public sealed partial class Event
  {
    public Event() {}
    public Event(Event other) { CopyInternal(other, this); }
  }
}

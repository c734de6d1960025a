// Test scripts of the GUI and text asset bindings: each answer as text for
// the native test to compare. The engine keeps the id-list, clipboard and
// command-name calls internal, so these reach them by reflection.
using System;
using System.Reflection;
using BrimoEngine;

namespace BrimoTests
{
  public static class GUIFixtures
  {
    const BindingFlags kAny = BindingFlags.Public | BindingFlags.NonPublic | BindingFlags.Static | BindingFlags.Instance;

    static object Invoke(Type type, object self, string name, params object[] args)
    {
      Type[] types = new Type[args.Length];
      for (int i = 0; i < args.Length; ++i)
        types[i] = args[i] != null ? args[i].GetType() : typeof(string);
      try { return type.GetMethod(name, kAny, null, types, null).Invoke(self, args); }
      catch (TargetInvocationException e) { throw e.InnerException; }
    }

    static int Next(IDList list, int hint) { return (int)Invoke(typeof(IDList), list, "CalculateNextFromHintList", hint); }
    static int Skip(IDList list, int id) { return (int)Invoke(typeof(IDList), list, "SkipToControlID", id); }
    static void Reset(IDList list) { Invoke(typeof(IDList), list, "ResetIdx"); }

    // Two hints handed out, asked again after a reset, a third appended,
    // then skips to a known id and to one the list does not hold.
    public static string HintIds(IDList list)
    {
      int a = Next(list, 7);
      int b = Next(list, 9);
      Reset(list);
      int a2 = Next(list, 7);
      Reset(list);
      int a3 = Next(list, 7);
      int c = Next(list, 11);
      Reset(list);
      int skipB = Skip(list, b);
      int skipMissing = Skip(list, 12345);
      int afterSkip = Next(list, 9);
      return (b - a) + " " + (a2 == a) + " " + (a3 == a) + " " + (c - b) + " " + skipB + " " + skipMissing + " " + (afterSkip == b);
    }

    // Every id-list call on a list whose record is gone.
    public static string GoneIds(IDList list)
    {
      string text = "";
      try { Next(list, 1); } catch (NullReferenceException e) { text += e.Message + ";"; }
      try { Skip(list, 1); } catch (NullReferenceException e) { text += e.Message + ";"; }
      try { Reset(list); } catch (NullReferenceException e) { text += e.Message; }
      return text;
    }

    public static string InGameWindows()
    {
      object first = Invoke(typeof(GUIUtility), null, "GetInGameWindowsIDList");
      object second = Invoke(typeof(GUIUtility), null, "GetInGameWindowsIDList");
      return (first != null) + " " + ReferenceEquals(first, second) + " " + Next((IDList)first, 3);
    }

    public static string State()
    {
      GUI.color = new Color(0.5f, 0.25f, 1f, 1f);
      GUI.backgroundColor = new Color(0f, 1f, 0f, 0.5f);
      GUI.contentColor = new Color(0.1f, 0.2f, 0.3f, 0.4f);
      GUI.enabled = false;
      return GUI.color.g + " " + GUI.enabled;
    }

    public static string Flags(bool value)
    {
      PropertyInfo field = typeof(GUIUtility).GetProperty("textFieldInput", kAny);
      field.SetValue(null, value, null);
      Invoke(typeof(GUIUtility), null, "SetMouseUsed", value);
      return field.GetValue(null, null) + " " + Invoke(typeof(GUIUtility), null, "GetMouseUsed");
    }

    public static string Clipboard(string text)
    {
      PropertyInfo buffer = typeof(GUIUtility).GetProperty("systemCopyBuffer", kAny);
      buffer.SetValue(null, text, null);
      return "[" + buffer.GetValue(null, null) + "]";
    }

    public static string FlashSpeed()
    {
      return new GUISettings().cursorFlashSpeed.ToString("0.000");
    }

    public static string Gizmo()
    {
      Gizmos.color = new Color(0f, 0f, 0f, 0f);
      Color color = Gizmos.color;
      Matrix4x4 m = Gizmos.matrix;
      float[] all = { m.m00, m.m10, m.m20, m.m30, m.m01, m.m11, m.m21, m.m31, m.m02, m.m12, m.m22, m.m32, m.m03, m.m13, m.m23, m.m33 };
      string text = color.r + "," + color.g + "," + color.b + "," + color.a + " ";
      foreach (float f in all)
        text += f;
      return text;
    }

    public static string CopyEvent(Event source)
    {
      Event copy = new Event(source);
      string text = copy.type + " " + copy.button + " " + copy.clickCount + " " + copy.character;
      try { new Event(null); } catch (NullReferenceException) { text += " raised"; }
      return text;
    }

    // A command name made, read, replaced and freed; a null name reads empty.
    public static string CommandNames()
    {
      IntPtr name = (IntPtr)Invoke(typeof(Event), null, "ConvertStringToCString", IntPtr.Zero, "caf\u00e9 \u263A");
      string first = (string)Invoke(typeof(Event), null, "ConvertCStringToString", name);
      name = (IntPtr)Invoke(typeof(Event), null, "ConvertStringToCString", name, "second");
      string second = (string)Invoke(typeof(Event), null, "ConvertCStringToString", name);
      name = (IntPtr)Invoke(typeof(Event), null, "ConvertStringToCString", name, null);
      string none = (string)Invoke(typeof(Event), null, "ConvertCStringToString", IntPtr.Zero);
      return first + "|" + second + "|" + (name == IntPtr.Zero) + "|[" + none + "]";
    }

    public static string Text(TextAsset asset)
    {
      string text;
      try { text = asset.text.Length + ":" + asset.text + " |"; } catch (NullReferenceException) { return "raised"; }
      foreach (byte b in asset.bytes)
        text += " " + b;
      return text;
    }
  }
}

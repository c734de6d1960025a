// Test scripts of the GUI manager: a probe that logs every OnGUI it gets
// (its game object's name and the event type) and acts as its fields say,
// stand-ins for the engine GUI's entry points that log when the manager
// calls them, and the authorization dialog a pending request shows.
using System;
using System.Reflection;
using BrimoEngine;

namespace BrimoTests
{
  static class GUIInternals
  {
    const BindingFlags kAny = BindingFlags.Public | BindingFlags.NonPublic | BindingFlags.Static;

    public static object Call(string name, params object[] args)
    {
      MethodInfo method = typeof(GUIUtility).GetMethod(name, kAny);
      try { return method.Invoke(null, args); }
      catch (TargetInvocationException e) { throw e.InnerException; }
    }

    public static object Property(string name)
    {
      return typeof(GUIUtility).GetProperty(name, kAny).GetValue(null, null);
    }
  }

  public class GUIProbe : MonoBehaviour
  {
    public int depth = 1;
    public bool layout = true;
    // The event type it uses, -1 for none.
    public int use = -1;
    // Asks for mouse used in each OnGUI with an event of this type; -1 never.
    public int setMouseUsedOn = -1;
    // Takes the keyboard focus for its own script.
    public bool takeFocus;
    // Marks the events it gets while its script has the keyboard focus.
    public bool logFocus;
    // Logs the mouse position with each event.
    public bool logPosition;
    // On a key, destroys the game object of that name and adds a probe.
    public string destroyOnKey = "";
    // Logs the GUI manager's mouse-used flag from Update.
    public bool logMouseUsed;

    void Start() { useGUILayout = layout; }

    void OnGUI()
    {
      Event e = Event.current;
      GUI.depth = depth;
      string line = name + " " + e.type;
      if (logPosition)
        line += " " + e.mousePosition.x + "," + e.mousePosition.y;
      if (logFocus && (bool)GUIInternals.Call("CurrentScriptHasKeyboardFocus"))
        line += " focus";
      Debug.Log(line);
      if (takeFocus)
        GUIInternals.Call("SetKeyboardScriptInstanceID", GetInstanceID());
      if ((int)e.type == setMouseUsedOn)
        GUIInternals.Call("SetMouseUsed", true);
      if (destroyOnKey.Length > 0 && e.type == EventType.KeyDown)
      {
        DestroyImmediate(GameObject.Find(destroyOnKey));
        gameObject.AddComponent<GUIProbe>();
      }
      if ((int)e.type == use)
        e.Use();
    }

    void Update()
    {
      if (logMouseUsed)
        Debug.Log(name + " mouse used " + GUIInternals.Call("GetMouseUsed"));
    }
  }

  // Put in place of the engine GUI's entry points of the same names.
  public static class GUIEntryDoubles
  {
    // The in-game windows use events of this type; -1 for none.
    static int s_WindowsUse = -1;

    public static string WindowsUse(int type)
    {
      s_WindowsUse = type;
      return "";
    }

    static void BeginWindows(int skinMode, IDList idList, int editorWindowInstanceID)
    {
      Debug.Log("Windows " + Event.current.type + " " + skinMode + " " + (idList != null) + " " + editorWindowInstanceID);
      if ((int)Event.current.type == s_WindowsUse)
        Event.current.Use();
    }

    // Marks the calls without the layout and the one that closes the windows.
    static void EndGUI(int layoutType, int windowsFlag, IDList idList)
    {
      if (layoutType == 0)
        Debug.Log("no layout " + Event.current.type + " " + windowsFlag);
      else if (windowsFlag != 0)
        Debug.Log("windows flag " + Event.current.type);
    }

    static void BeginTabControlSearch() { Debug.Log("BeginTabControlSearch"); }
    static void EndTabControlSearch(int direction) { Debug.Log("EndTabControlSearch " + direction); }
    static void Internal_SetKeyboardControl(int control) { Debug.Log("SetKeyboardControl " + control); }
  }

  // What a pending user-authorization request shows.
  public class UserAuthorizationDialog : MonoBehaviour
  {
    void OnGUI() { Debug.Log("dialog " + Event.current.type); }
  }

  public static class GUIEventFixtures
  {
    // Copies own their command names: changing or dropping one leaves the other.
    public static string CommandNameCopies()
    {
      Event none = new Event();
      Event noneCopy = new Event(none);
      Event named = new Event();
      named.commandName = "Copy";
      Event copy = new Event(named);
      copy.commandName = "Paste";
      string text = "[" + noneCopy.commandName + "] " + named.commandName + " " + copy.commandName;
      named.commandName = null;
      return text + " [" + named.commandName + "] " + copy.commandName;
    }

    // Hint 5 asked twice, then again after a reset; two equal hints in one
    // pass keep their ids in the next; a skip to an id the list lacks.
    public static string Hints(IDList list)
    {
      int first = Next(list, 5);
      int second = Next(list, 5);
      Reset(list);
      int again = Next(list, 5);
      int againSecond = Next(list, 5);
      Reset(list);
      Next(list, 5);
      int stop = Skip(list, -77);
      int afterSkip = Next(list, 5);
      return (second != first) + " " + (again == first) + " " + (againSecond == second) + " " + stop + " " + (afterSkip == second);
    }

    static object Invoke(string name, IDList list, params object[] args)
    {
      MethodInfo method = typeof(IDList).GetMethod(name, BindingFlags.NonPublic | BindingFlags.Instance);
      try { return method.Invoke(list, args); }
      catch (TargetInvocationException e) { throw e.InnerException; }
    }
    static int Next(IDList list, int hint) { return (int)Invoke("CalculateNextFromHintList", list, hint); }
    static int Skip(IDList list, int id) { return (int)Invoke("SkipToControlID", list, id); }
    static void Reset(IDList list) { Invoke("ResetIdx", list); }

    // The engine's own tab search: the direction it last finished with.
    public static string TabSearch()
    {
      return GUIInternals.Property("tabControlSearch") + " " + GUIInternals.Property("lastTabDirection");
    }
  }
}

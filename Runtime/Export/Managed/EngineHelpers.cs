// Managed helpers that native code calls by name: reflection fallbacks of
// message calls, attribute queries, stack-trace processing and the log
// callback.
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.Reflection;
using System.Text;

namespace BrimoEngine
{
  // Calls that native code cannot make itself because the argument does not
  // fit the parameter: reflection converts where it can.
  internal static class SetupCoroutine
  {
    const BindingFlags kAnyMember = BindingFlags.Instance | BindingFlags.Public | BindingFlags.NonPublic | BindingFlags.InvokeMethod;
    const BindingFlags kAnyStatic = BindingFlags.Static | BindingFlags.Public | BindingFlags.NonPublic | BindingFlags.InvokeMethod;

    static object InvokeMember(object behaviour, string name, object variable)
    {
      object[] args = variable != null ? new object[] { variable } : null;
      return behaviour.GetType().InvokeMember(name, kAnyMember, null, behaviour, args, null, null, null);
    }

    static object InvokeStatic(Type klass, string name, object variable)
    {
      object[] args = variable != null ? new object[] { variable } : null;
      return klass.InvokeMember(name, kAnyStatic, null, null, args, null, null, null);
    }
  }

  internal static class AttributeHelperEngine
  {
    // The component types a script class requires, its own and inherited.
    static Type[] GetRequiredComponents(Type klass)
    {
      List<Type> required = null;
      for (Type type = klass; type != null && type != typeof(MonoBehaviour); type = type.BaseType)
      {
        object[] attributes = type.GetCustomAttributes(typeof(RequireComponent), false);
        foreach (RequireComponent attribute in attributes)
        {
          if (required == null)
            required = new List<Type>();
          if (attribute.m_Type0 != null) required.Add(attribute.m_Type0);
          if (attribute.m_Type1 != null) required.Add(attribute.m_Type1);
          if (attribute.m_Type2 != null) required.Add(attribute.m_Type2);
        }
      }
      return required != null ? required.ToArray() : null;
    }

    // The player runs no editor code: a script of the editor namespace is refused.
    static bool CheckIsEditorScript(Type klass)
    {
      for (Type type = klass; type != null; type = type.BaseType)
      {
        if (type.Namespace == "BrimoEditor")
          return true;
      }
      return false;
    }
  }

  public static class StackTraceUtility
  {
    static string s_ProjectFolder = "";

    // The folder prefix that processed traces leave out (native side sets it after each load).
    static void SetProjectFolder(string folder)
    {
      s_ProjectFolder = folder != null ? folder.Replace('\\', '/') : "";
    }

    internal static string projectFolder
    {
      get { return s_ProjectFolder; }
    }

    public static string ExtractStackTrace()
    {
      StackTrace trace = new StackTrace(1, true);
      return ExtractFormattedStackTrace(trace);
    }

    static void ExtractStringFromExceptionInternal(object exceptionObject, out string message, out string stackTrace)
    {
      if (exceptionObject == null)
        throw new ArgumentException("ExtractStringFromExceptionInternal called with null exception");
      Exception exception = exceptionObject as Exception;
      if (exception == null)
        throw new ArgumentException("ExtractStringFromExceptionInternal called with an exceptoin that was not of type System.Exception");

      StringBuilder trace = new StringBuilder(exception.StackTrace == null ? 512 : exception.StackTrace.Length * 2);
      message = "";
      string traceText = "";
      while (exception != null)
      {
        traceText = exception.StackTrace == null ? traceText : exception.StackTrace + "\n" + traceText;
        string messageText = exception.GetType().Name;
        if (exception.Message != null && exception.Message.Trim().Length != 0)
          messageText += ": " + exception.Message;
        message = message.Length == 0 ? messageText : messageText + "\n" + message;
        exception = exception.InnerException;
      }
      trace.Append(traceText);
      stackTrace = PostprocessStacktrace(trace.ToString(), true);
    }

    // Shortens a raw runtime trace: one line per frame, without the
    // runtime's offsets and with paths relative to the project folder.
    internal static string PostprocessStacktrace(string oldString, bool stripEngineInternalInformation)
    {
      if (oldString == null)
        return "";
      string[] lines = oldString.Split(new char[] { '\n' }, oldString.Length);
      StringBuilder result = new StringBuilder(oldString.Length);
      foreach (string raw in lines)
      {
        string line = raw.Trim();
        if (line.Length == 0)
          continue;
        if (line.StartsWith("at "))
          line = line.Substring(3);
        int wrapper = line.IndexOf("[0x");
        if (wrapper != -1)
        {
          int end = line.IndexOf("]", wrapper);
          if (end != -1)
            line = line.Remove(wrapper, end - wrapper + 1).Replace("  ", " ");
        }
        // A frame without symbols names no file ("<filename unknown>" or the
        // module's id): it gets no "(at" part.
        int unknown = line.IndexOf(" in <");
        int close = unknown != -1 ? line.IndexOf(">:", unknown) : -1;
        if (close != -1)
        {
          int after = close + 2;
          while (after < line.Length && char.IsDigit(line[after]))
            after++;
          line = line.Remove(unknown, after - unknown);
        }
        line = line.Replace('\\', '/');
        if (s_ProjectFolder.Length != 0)
          line = line.Replace(s_ProjectFolder, "");
        line = line.Replace(" in ", " (at ").Trim();
        if (line.Contains(" (at ") && !line.EndsWith(")"))
          line += ")";
        if (stripEngineInternalInformation && line.StartsWith("BrimoEngine.StackTraceUtility"))
          continue;
        result.Append(line);
        result.Append('\n');
      }
      return result.ToString();
    }

    internal static string ExtractFormattedStackTrace(StackTrace stackTrace)
    {
      StringBuilder result = new StringBuilder(255);
      for (int i = 0; i < stackTrace.FrameCount; i++)
      {
        StackFrame frame = stackTrace.GetFrame(i);
        MethodBase method = frame.GetMethod();
        if (method == null || method.DeclaringType == null)
          continue;
        result.Append(method.DeclaringType.FullName);
        result.Append(':');
        result.Append(method.Name);
        result.Append('(');
        ParameterInfo[] parameters = method.GetParameters();
        for (int p = 0; p < parameters.Length; p++)
        {
          if (p != 0)
            result.Append(", ");
          result.Append(parameters[p].ParameterType.Name);
        }
        result.Append(')');
        string file = frame.GetFileName();
        if (file != null)
        {
          file = file.Replace('\\', '/');
          if (s_ProjectFolder.Length != 0 && file.StartsWith(s_ProjectFolder))
            file = file.Substring(s_ProjectFolder.Length);
          result.Append(" (at ");
          result.Append(file);
          result.Append(':');
          result.Append(frame.GetFileLineNumber());
          result.Append(')');
        }
        result.Append('\n');
      }
      return result.ToString();
    }
  }

  public enum LogType
  {
    Error = 0,
    Assert = 1,
    Warning = 2,
    Log = 3,
    Exception = 4
  }

  public sealed partial class Application
  {
    public delegate void LogCallback(string condition, string stackTrace, LogType type);

    static LogCallback s_LogCallback;

    public static void RegisterLogCallback(LogCallback handler)
    {
      s_LogCallback = handler;
      SetLogCallbackDefined(handler != null, false);
    }

    static void CallLogCallback(string logString, string stackTrace, LogType type)
    {
      LogCallback callback = s_LogCallback;
      if (callback != null)
        callback(logString, stackTrace, type);
    }
  }

  // The immediate-mode GUI's entry points; the GUI code fills them in.
  public partial class GUIUtility
  {
    static int s_SkinMode;
    static int s_OwnerInstanceID;
    static int s_KeyboardControl;

    static void SetBeginGUIArguments(Event evt, int skinMode, int instanceID, int useGUILayout, IDList idList)
    {
      Event.current = evt;
      s_SkinMode = skinMode;
      s_OwnerInstanceID = instanceID;
    }

    static void BeginGUI() {}

    static void EndGUI(int layoutType, int editorWindow, IDList idList) {}

    static bool EndGUIFromException(Exception exception)
    {
      return false;
    }

    // A Tab or Shift+Tab runs through the scripts as a search for the next
    // control to focus; the GUI manager ends it with the direction (1
    // forward, -1 back) unless a control used the key itself.
    static bool s_TabControlSearch;
    static int s_LastTabDirection;

    static void BeginTabControlSearch()
    {
      s_TabControlSearch = true;
    }

    static void EndTabControlSearch(int direction)
    {
      s_TabControlSearch = false;
      s_LastTabDirection = direction;
    }

    static int Internal_GetKeyboardControl()
    {
      return s_KeyboardControl;
    }

    static void Internal_SetKeyboardControl(int control)
    {
      s_KeyboardControl = control;
    }

    internal static int skinMode { get { return s_SkinMode; } }
    internal static bool tabControlSearch { get { return s_TabControlSearch; } }
    internal static int lastTabDirection { get { return s_LastTabDirection; } }
    internal static int ownerInstanceID { get { return s_OwnerInstanceID; } }
  }

  public partial class GUI
  {
    static void BeginWindows(int skinMode, IDList idList, int editorWindowInstanceID) {}
    static void EndWindows(IDList idList) {}
  }

  public partial class GUILayoutUtility
  {
    static void ClearCachedLayouts() {}
  }
}

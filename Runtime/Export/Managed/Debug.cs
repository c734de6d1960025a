// The script log: every entry goes through Internal_Log with its level
// (0 log, 1 warning, 2 error) and the object it is about.
namespace BrimoEngine
{
  public partial class Debug
  {
    public static void Log(object message)
    {
      Internal_Log(0, message != null ? message.ToString() : "Null", null);
    }

    public static void Log(object message, Object context)
    {
      Internal_Log(0, message != null ? message.ToString() : "Null", context);
    }

    public static void LogWarning(object message)
    {
      Internal_Log(1, message != null ? message.ToString() : "Null", null);
    }

    public static void LogWarning(object message, Object context)
    {
      Internal_Log(1, message != null ? message.ToString() : "Null", context);
    }

    public static void LogError(object message)
    {
      Internal_Log(2, message != null ? message.ToString() : "Null", null);
    }

    public static void LogError(object message, Object context)
    {
      Internal_Log(2, message != null ? message.ToString() : "Null", context);
    }
  }
}

// The managed half of the player facts: the enums scripts see, the name and
// index forms of the streaming queries, the log callback's registration,
// player preferences that raise when they cannot be stored, and layers.
using System;
using System.Text;

namespace BrimoEngine
{
  public enum RuntimePlatform
  {
    OSXEditor = 0,
    OSXPlayer = 1,
    WindowsPlayer = 2,
    OSXWebPlayer = 3,
    OSXDashboardPlayer = 4,
    WindowsWebPlayer = 5,
    WiiPlayer = 6,
    WindowsEditor = 7,
    IPhonePlayer = 8,
    PS3 = 9,
    XBOX360 = 10,
    Android = 11
  }

  public enum SystemLanguage
  {
    Afrikaans, Arabic, Basque, Belarusian, Bulgarian, Catalan, Chinese, Czech, Danish, Dutch,
    English, Estonian, Faroese, Finnish, French, German, Greek, Hebrew, Hugarian, Icelandic,
    Indonesian, Italian, Japanese, Korean, Latvian, Lithuanian, Norwegian, Polish, Portuguese, Romanian,
    Russian, SerboCroatian, Slovak, Slovenian, Spanish, Swedish, Thai, Turkish, Ukrainian, Vietnamese,
    Unknown
  }

  public enum NetworkReachability
  {
    NotReachable = 0,
    ReachableViaCarrierDataNetwork = 1,
    ReachableViaLocalAreaNetwork = 2
  }

  public enum UserAuthorization
  {
    WebCam = 1,
    Microphone = 2
  }

  public sealed partial class Application
  {
    public static float GetStreamProgressForLevel(string levelName)
    {
      return GetStreamProgressForLevelByName(levelName);
    }

    public static bool CanStreamedLevelBeLoaded(string levelName)
    {
      return CanStreamedLevelBeLoadedByName(levelName);
    }

    // The handler runs on whichever thread logs.
    public static void RegisterLogCallbackThreaded(LogCallback handler)
    {
      s_LogCallback = handler;
      SetLogCallbackDefined(handler != null, true);
    }

    public static void ExternalEval(string script)
    {
      Internal_ExternalCall(script);
    }

    // "name(arg, ...);" with strings quoted, as a page script would read it.
    public static void ExternalCall(string functionName, params object[] args)
    {
      StringBuilder script = new StringBuilder(functionName);
      script.Append('(');
      for (int i = 0; args != null && i < args.Length; ++i)
      {
        if (i != 0)
          script.Append(',');
        object arg = args[i];
        if (arg == null)
          script.Append("null");
        else if (arg is string)
          script.Append('"').Append(((string)arg).Replace("\\", "\\\\").Replace("\"", "\\\"")).Append('"');
        else
          script.Append(Convert.ToString(arg, System.Globalization.CultureInfo.InvariantCulture));
      }
      script.Append(");");
      Internal_ExternalCall(script.ToString());
    }
  }

  public sealed class PlayerPrefsException : Exception
  {
    public PlayerPrefsException(string error) : base(error) {}
  }

  public sealed partial class PlayerPrefs
  {
    const string kCannotStore = "Could not store preference value";

    public static void SetInt(string key, int value)
    {
      if (!TrySetInt(key, value))
        throw new PlayerPrefsException(kCannotStore);
    }

    public static void SetFloat(string key, float value)
    {
      if (!TrySetFloat(key, value))
        throw new PlayerPrefsException(kCannotStore);
    }

    public static void SetString(string key, string value)
    {
      if (!TrySetSetString(key, value))
        throw new PlayerPrefsException(kCannotStore);
    }

    public static int GetInt(string key) { return GetInt(key, 0); }
    public static float GetFloat(string key) { return GetFloat(key, 0.0f); }
    public static string GetString(string key) { return GetString(key, ""); }
  }

  public partial struct LayerMask
  {
    public static implicit operator int(LayerMask mask) { return mask.value; }

    public static implicit operator LayerMask(int intVal)
    {
      LayerMask mask = new LayerMask();
      mask.value = intVal;
      return mask;
    }
  }
}

// Test scripts of the application, preference, layer and system-information
// bindings: each answer as text for the native test to compare.
using System;
using System.Collections.Generic;
using System.Reflection;
using BrimoEngine;

namespace BrimoTests
{
  public static class ApplicationFixtures
  {
    static string Try(Func<string> body)
    {
      try { return body(); }
      catch (Exception e) { return e.GetType().Name + ": " + e.Message; }
    }

    // The engine keeps its version numbers internal.
    static int Internal(string name, params object[] args)
    {
      MethodInfo method = typeof(Application).GetMethod(name, BindingFlags.Static | BindingFlags.NonPublic);
      return (int)method.Invoke(null, args);
    }

    public static string Facts()
    {
      return string.Join(",", new string[] {
        Application.isPlaying.ToString(), Application.platform.ToString(),
        Application.internetReachability.ToString(), Application.brimoVersion,
        (Internal("GetNumericBrimoVersion", Application.brimoVersion) == Internal("GetNumericBrimoVersion", "3.5.6f4")).ToString(),
        Internal("GetBuildBrimoVersion").ToString(), Application.srcValue, Application.absoluteURL,
      });
    }

    public static string Streaming()
    {
      return string.Join(",", new string[] {
        Application.GetStreamProgressForLevel(-1).ToString(), Application.GetStreamProgressForLevel(0).ToString(),
        Application.GetStreamProgressForLevel(1).ToString(), Application.GetStreamProgressForLevel(2).ToString(),
        Application.GetStreamProgressForLevel("Nowhere").ToString(),
        Application.CanStreamedLevelBeLoaded(1).ToString(), Application.CanStreamedLevelBeLoaded(2).ToString(),
        Application.CanStreamedLevelBeLoaded("SECOND").ToString(), Application.CanStreamedLevelBeLoaded("Nowhere").ToString(),
      });
    }

    public static string QuitThenCancel(bool cancel)
    {
      Application.Quit();
      if (cancel)
        Application.CancelQuit();
      return "";
    }

    public static string SetLoopFacts(int frameRate, bool runInBackground)
    {
      Application.targetFrameRate = frameRate;
      Application.runInBackground = runInBackground;
      return Application.targetFrameRate + "," + Application.runInBackground;
    }

    public static string Folders()
    {
      return Application.dataPath + "|" + Application.streamingAssetsPath;
    }

    // Every entry the script's log callback sees while it is registered.
    public static string LogThroughCallback(bool threaded)
    {
      List<string> seen = new List<string>();
      Application.LogCallback handler = (text, stack, type) => { lock (seen) seen.Add(type + ":" + text); };
      if (threaded)
        Application.RegisterLogCallbackThreaded(handler);
      else
        Application.RegisterLogCallback(handler);
      Debug.Log("hello");
      Application.ExternalCall("show", 1, "a\"b", null);
      Application.ExternalEval("go();");
      Application.RegisterLogCallback(null);
      Debug.Log("after");
      lock (seen) return string.Join("|", seen.ToArray());
    }

    // A threaded callback left registered while native threads log; the
    // entries it saw come back when it is taken off.
    static List<string> threadedSeen = new List<string>();

    public static string StartThreadedLogCallback()
    {
      threadedSeen.Clear();
      Application.RegisterLogCallbackThreaded((text, stack, type) => { lock (threadedSeen) threadedSeen.Add(type + ":" + text); });
      return "";
    }

    public static string StopThreadedLogCallback()
    {
      Application.RegisterLogCallback(null);
      lock (threadedSeen) return string.Join("|", threadedSeen.ToArray());
    }

    public static string Authorization()
    {
      AsyncOperation granted = Application.RequestUserAuthorization(UserAuthorization.WebCam);
      return granted.isDone + "," + Application.HasUserAuthorization(UserAuthorization.WebCam | UserAuthorization.Microphone) +
             "," + Application.HasUserAuthorization((UserAuthorization)4);
    }

    public static string Prefs()
    {
      return Try(() => {
        PlayerPrefs.SetInt("count", 7);
        PlayerPrefs.SetFloat("volume", 0.5f);
        PlayerPrefs.SetString("name", "Zoë");
        string stored = PlayerPrefs.GetInt("count") + "," + PlayerPrefs.GetFloat("volume") + "," + PlayerPrefs.GetString("name") +
                        "," + PlayerPrefs.GetInt("name", -3) + "," + PlayerPrefs.GetString("count", "none") + "," +
                        PlayerPrefs.GetFloat("missing", 2.5f) + "," + PlayerPrefs.HasKey("count");
        PlayerPrefs.DeleteKey("count");
        string deleted = PlayerPrefs.HasKey("count") + "," + PlayerPrefs.HasKey("name");
        PlayerPrefs.Save();
        PlayerPrefs.DeleteAll();
        return stored + "|" + deleted + "|" + PlayerPrefs.HasKey("name");
      });
    }

    public static string PrefsWithoutSettings()
    {
      return Try(() => { PlayerPrefs.SetInt("count", 7); return "stored"; });
    }

    public static string Layers()
    {
      return LayerMask.LayerToName(31) + "," + LayerMask.NameToLayer("AppTop") + "," + LayerMask.NameToLayer("No such layer") +
             ",[" + LayerMask.LayerToName(32) + "],[" + LayerMask.LayerToName(-1) + "]," + (int)(LayerMask)5;
    }

    public static string Graphics()
    {
      return string.Join(",", new string[] {
        SystemInfo.graphicsDeviceName, SystemInfo.graphicsDeviceVendor, SystemInfo.graphicsDeviceVersion,
        SystemInfo.graphicsDeviceID.ToString(), SystemInfo.graphicsDeviceVendorID.ToString(),
        SystemInfo.graphicsShaderLevel.ToString(), SystemInfo.graphicsMemorySize.ToString(),
        SystemInfo.graphicsPixelFillrate.ToString(), SystemInfo.supportsVertexPrograms.ToString(),
      });
    }

    public static string ProfilerAndReproduction()
    {
      Profiler.enabled = true;
      Profiler.logFile = "profile.log";
      Profiler.enableBinaryLog = true;
      string profiler = Profiler.enabled + "," + (Profiler.logFile == null) + "," + Profiler.enableBinaryLog;
      return profiler + "|" + Try(() => { BrimoEngineInternal.Reproduction.CaptureScreenshot(); return "captured"; });
    }

    public static string SetDirty()
    {
      SettingsAsset asset = ScriptableObject.CreateInstance<SettingsAsset>();
      asset.SetDirty();
      NativeProbe.DestroyImmediate(asset);
      return Try(() => { asset.SetDirty(); return "dirty"; });
    }
  }
}

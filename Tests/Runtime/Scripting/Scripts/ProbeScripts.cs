// Test scripts that call the engine API from managed code.
using System;
using BrimoEngine;

namespace BrimoTests
{
  public partial class NativeProbe
  {
    public static int AddThroughNative(int a, int b)
    {
      return Add(a, b);
    }

    public static string RunsInRuntimeNormalState()
    {
      return runsInRuntimeNormalState.ToString();
    }

    // The exception's type and message, and the native guards still alive
    // when the script saw it.
    public static string CallAndCatch(int kind)
    {
      try
      {
        RaiseWhileHolding(kind);
        return "returned|" + liveGuards;
      }
      catch (Exception e)
      {
        return e.GetType().FullName + "|" + e.Message + "|" + liveGuards;
      }
    }

    public static string NameOf(BrimoEngine.Object target)
    {
      try
      {
        return target.name;
      }
      catch (NullReferenceException e)
      {
        return "NullReferenceException:" + e.Message;
      }
    }

    public static string Rename(BrimoEngine.Object target, string name)
    {
      target.name = name;
      target.hideFlags = HideFlags.DontSave;
      return target.name + "|" + (int)target.hideFlags;
    }

    public static string TagOrMessage(string name)
    {
      try
      {
        return "tag:" + TagOf(name);
      }
      catch (Exception e)
      {
        return e.GetType().FullName + "|" + e.Message;
      }
    }

    public static int EngineMessageLength(int length)
    {
      try
      {
        RaiseEngineMessage(length);
        return -1;
      }
      catch (BrimoException e)
      {
        return e.Message.Length;
      }
    }

    // Float formatting reaches the runtime's native helper library through
    // its configured library map.
    public static string FormatHalfInvariant()
    {
      return 1.5f.ToString(System.Globalization.CultureInfo.InvariantCulture);
    }

    public static string MachineFacts()
    {
      return string.Join(",", new string[] {
        (SystemInfo.processorCount >= 1).ToString(),
        (SystemInfo.systemMemorySize >= 1).ToString(),
        SystemInfo.deviceUniqueIdentifier.Length.ToString(),
        SystemInfo.deviceModel.EndsWith(" MB)").ToString(),
        (SystemInfo.operatingSystem.Length > 0).ToString(),
        (SystemInfo.processorType.Length > 0).ToString(),
        (SystemInfo.deviceName.Length > 0).ToString()
      });
    }

    public static string SharedStubs()
    {
      Profiler.BeginSample("x");
      Profiler.EndSample();
      PlayerPrefs.Save();
      Debug.Break();
      Physics.penetrationPenaltyForce = 5.0F;
      return string.Join(",", new string[] {
        SystemInfo.deviceType.ToString(),
        SystemInfo.supportsGyroscope.ToString(),
        SystemInfo.supportsAccelerometer.ToString(),
        Application.isEditor.ToString(),
        "[" + Application.webSecurityHostUrl + "]",
        Application.streamedBytes.ToString(),
        Physics.penetrationPenaltyForce.ToString(),
        Caching.GetVersionFromCache("http://example.invalid/a").ToString(),
        Input.touchCount.ToString(),
        Input.multiTouchEnabled.ToString()
      });
    }
  }

  public class Mover : MonoBehaviour
  {
    public float speed = 1.0F;
  }
}

// A game class in the engine namespace, named like a native class that has no
// managed class of its own, but not an engine object: the class table must not
// take it.
namespace BrimoEngine
{
  public class Halo {}
}

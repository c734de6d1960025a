// Coroutines, invokes, messages by name and object operations: each script
// logs what happens through Debug.Log while the tests drive frames.
using System;
using System.Collections;
using BrimoEngine;
using Object = BrimoEngine.Object;

namespace BrimoTests
{
  public class YieldNull : MonoBehaviour
  {
    IEnumerator Start() { Debug.Log("null 0"); yield return null; Debug.Log("null 1"); }
  }

  public class YieldZeroSeconds : MonoBehaviour
  {
    IEnumerator Start() { Debug.Log("seconds 0"); yield return new WaitForSeconds(0); Debug.Log("seconds 1"); }
  }

  public class YieldFixedUpdate : MonoBehaviour
  {
    IEnumerator Start() { Debug.Log("fixed 0"); yield return new WaitForFixedUpdate(); Debug.Log("fixed 1"); }
  }

  public class YieldEndOfFrame : MonoBehaviour
  {
    IEnumerator Start() { Debug.Log("eof 0"); yield return new WaitForEndOfFrame(); Debug.Log("eof 1"); }
  }

  // Waits for a running coroutine, then for the same one after it finished.
  public class WaitsForOthers : MonoBehaviour
  {
    IEnumerator Start()
    {
      Coroutine inner = StartCoroutine(Inner());
      Debug.Log("outer waits");
      yield return inner;
      Debug.Log("outer resumes");
      yield return null;
      Debug.Log("outer yields the finished one");
      yield return inner;
      Debug.Log("outer passes the finished one");
    }

    IEnumerator Inner() { Debug.Log("inner 0"); yield return null; Debug.Log("inner 1"); }
  }

  public class TwoWaiters : MonoBehaviour
  {
    IEnumerator Start()
    {
      Coroutine inner = StartCoroutine(Inner());
      StartCoroutine(Waiter("first", inner));
      StartCoroutine(Waiter("second", inner));
      yield break;
    }

    IEnumerator Inner() { yield return null; Debug.Log("inner done"); }
    IEnumerator Waiter(string name, Coroutine other) { Debug.Log(name + " waits"); yield return other; Debug.Log(name + " resumes"); }
  }

  // Yields the coroutine whose end resumed it: that one has ended, so it
  // goes on at once.
  public class YieldsItsResumer : MonoBehaviour
  {
    IEnumerator Start()
    {
      Coroutine inner = StartCoroutine(Inner());
      Debug.Log("outer waits");
      yield return inner;
      Debug.Log("outer resumed");
      yield return inner;
      Debug.Log("outer passes its resumer");
    }

    IEnumerator Inner() { yield return null; Debug.Log("inner ends"); }
  }

  // Yields a finished coroutine a million times in a row.
  public class YieldsFinishedOften : MonoBehaviour
  {
    IEnumerator Start()
    {
      Coroutine done = StartCoroutine(OneFrame());
      yield return done;
      for (int i = 0; i < 1000000; ++i)
        yield return done;
      Debug.Log("a million yields later");
    }

    IEnumerator OneFrame() { yield return null; }
  }

  public class CoroutineProbe : MonoBehaviour
  {
    public Coroutine kept;

    public string StartEndingAtOnce() { return StartCoroutine(EndsAtOnce()) == null ? "null" : "coroutine"; }
    public string StartUnknown() { return StartCoroutine("NoSuchMethod") == null ? "null" : "coroutine"; }
    public void Keep() { kept = StartCoroutine(Once()); }

    public string StartNull()
    {
      try
      {
        StartCoroutine((IEnumerator)null);
        return "started";
      }
      catch (NullReferenceException e)
      {
        return e.Message;
      }
    }

    IEnumerator EndsAtOnce() { Debug.Log("ends at once"); yield break; }
    IEnumerator Once() { yield return null; Debug.Log("once done"); }
  }

  public class OperationWaiter : MonoBehaviour
  {
    public AsyncOperation operation;

    public void Begin() { StartCoroutine(Wait()); }
    IEnumerator Wait() { Debug.Log("operation waits"); yield return operation; Debug.Log("operation resumes"); }
  }

  public class Tickers : MonoBehaviour
  {
    void Start()
    {
      StartCoroutine("Ticker", "named");
      StartCoroutine(Ticker("auto"));
    }

    IEnumerator Ticker(string tag)
    {
      while (true)
      {
        Debug.Log(tag + " tick");
        yield return null;
      }
    }

    public void StopNamed() { StopCoroutine("Ticker"); }
  }

  public class Invoker : MonoBehaviour
  {
    void Once() { Debug.Log("Once"); }
    void Tick() { Debug.Log("Tick"); }

    public void InvokeOnce(float time) { Invoke("Once", time); }
    public void Repeat(float time, float rate) { InvokeRepeating("Tick", time, rate); }
    public void CancelTick() { CancelInvoke("Tick"); }
    public string Invoking() { return IsInvoking("Tick") + "," + IsInvoking("Once") + "," + IsInvoking(); }

    public string TryRate(float rate)
    {
      try
      {
        InvokeRepeating("Tick", 10.0f, rate);
        return "queued";
      }
      catch (BrimoException e)
      {
        return e.Message;
      }
    }
  }

  // Destroys its own game object in Update; Late shares the game object.
  public class SelfDestroyer : MonoBehaviour
  {
    void Update() { Debug.Log("destroyer update"); Destroy(gameObject); }
  }

  public class LateUpdater : MonoBehaviour
  {
    void Update() { Debug.Log(name + " update"); }
  }

  // Receivers for messages by name; each logs its game object's name.
  public class NamedReceiver : MonoBehaviour
  {
    void Ping(string from) { Debug.Log(name + " ping " + from); }
    IEnumerator PingLater() { yield return null; Debug.Log(name + " ping later"); }
  }

  public class SettingsAsset : ScriptableObject
  {
    void OnEnable() { Debug.Log("SettingsAsset OnEnable"); }
    void Awake() { Debug.Log("SettingsAsset Awake"); }
    void OnValidate() { Debug.Log("SettingsAsset OnValidate"); }
  }

  public class Marker : MonoBehaviour {}
  public class DerivedMarker : Marker {}

  // Script-side checks the tests call as static methods.
  public static class ObjectOperations
  {
    public static string CompareDestroyed()
    {
      GameObject a = new GameObject("a");
      GameObject b = new GameObject();
      GameObject a2 = a.GetComponent(typeof(Transform)).gameObject;
      string live = (a == a2) + "," + (a == b) + "," + (a != null) + "," + b.name;
      NativeProbe.DestroyImmediate(a);
      NativeProbe.DestroyImmediate(b);
      return live + "|" + (a == b) + "," + (a == null) + "," + (null == b) + "," + (a != null) + "," + (bool)a;
    }

    public static string CreateSettings()
    {
      SettingsAsset made = ScriptableObject.CreateInstance<SettingsAsset>();
      ScriptableObject byName = ScriptableObject.CreateInstance("SettingsAsset");
      return (made != null) + "," + (byName is SettingsAsset) + "," + (ScriptableObject.CreateInstance("Missing") == null) + "," +
             (ScriptableObject.CreateInstance(typeof(Marker)) == null) + "," + (ScriptableObject.CreateInstance((Type)null) == null);
    }

    public static string NewSettings()
    {
      SettingsAsset made = new SettingsAsset();
      return (made != null) + "," + (made.GetInstanceID() != 0);
    }

    public static string Find(Type type)
    {
      Object[] found = Object.FindObjectsOfType(type);
      if (found == null)
        return "null";
      string ids = "";
      foreach (Object o in found)
        ids += (ids.Length == 0 ? "" : ",") + o.GetInstanceID();
      return ids;
    }

    public static string Components(GameObject target)
    {
      Marker byGeneric = target.GetComponent<Marker>();
      Component byName = target.GetComponent("Marker");
      Component transform = target.GetComponent(typeof(Transform));
      Marker[] all = target.GetComponents<Marker>();
      return (byGeneric != null) + "," + (byName == byGeneric) + "," + (transform is Transform) + "," + all.Length + "," +
             (target.GetComponent("Transform") is Transform) + "," + (target.GetComponent("NoSuchThing") == null);
    }

    public static string Add(GameObject target)
    {
      Marker added = target.AddComponent<Marker>();
      Component byName = target.AddComponent("DerivedMarker");
      Component refused = target.AddComponent("NoSuchComponent");
      return (added != null) + "," + (byName is DerivedMarker) + "," + (refused == null) + "," + target.GetComponents<Marker>().Length;
    }

    public static void Send(GameObject target, int kind)
    {
      if (kind == 0) target.SendMessage("Ping", "send");
      if (kind == 1) target.BroadcastMessage("Ping", "broadcast");
      if (kind == 2) target.SendMessageUpwards("Ping", "upwards", SendMessageOptions.DontRequireReceiver);
      if (kind == 3) target.SendMessage("PingLater");
      if (kind == 4) target.SendMessage("NoReceiver", SendMessageOptions.DontRequireReceiver);
      if (kind == 5) target.SendMessage("NoReceiver");
    }

    public static void DestroyLater(Object target, float delay) { Object.Destroy(target, delay); }

    // Runs the managed Coroutine's finalizer body now.
    public static void ReleaseNow(Coroutine coroutine)
    {
      coroutine.GetType().GetMethod("ReleaseCoroutine", System.Reflection.BindingFlags.Instance | System.Reflection.BindingFlags.NonPublic)
        .Invoke(coroutine, null);
    }
  }
}

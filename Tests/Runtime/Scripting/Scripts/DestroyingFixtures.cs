// Scripts that destroy their own game object (or another one) from inside a
// call the engine made into them; each logs what it reached.
using System;
using System.Collections;
using BrimoEngine;

namespace BrimoTests
{
  public class DestroysInAwake : MonoBehaviour
  {
    void Awake() { Debug.Log("Awake destroys"); NativeProbe.DestroyImmediate(gameObject); }
    void OnEnable() { Debug.Log("OnEnable after Awake destroyed"); }
    void Start() { Debug.Log("Start after Awake destroyed"); }
    void OnValidate() { Debug.Log("OnValidate after Awake destroyed"); }
  }

  public class DestroysInOnEnable : MonoBehaviour
  {
    void OnEnable() { Debug.Log("OnEnable destroys"); NativeProbe.DestroyImmediate(gameObject); }
    void Start() { Debug.Log("Start after OnEnable destroyed"); }
    void OnRenderImage(RenderTexture source, RenderTexture destination) {}
  }

  public class DestroysInOnDisable : MonoBehaviour
  {
    void OnDisable() { Debug.Log("OnDisable destroys"); NativeProbe.DestroyImmediate(gameObject); }
  }

  // Start destroys; the Update that would follow must not run.
  public class DestroysInStart : MonoBehaviour
  {
    void Start() { Debug.Log("Start destroys"); NativeProbe.DestroyImmediate(gameObject); }
    void Update() { Debug.Log("Update after Start destroyed"); }
  }

  // Calls by name (invokes, messages) that destroy the receiver and then
  // throw, or hand back an enumerator the engine would start as a coroutine.
  public class DestroysWhenCalled : MonoBehaviour
  {
    void Go() { Debug.Log("Go destroys"); NativeProbe.DestroyImmediate(gameObject); throw new InvalidOperationException("after destroying"); }

    IEnumerator Ping(string from)
    {
      Debug.Log("Ping destroys");
      NativeProbe.DestroyImmediate(gameObject);
      return Later();
    }

    IEnumerator OnBecameVisible()
    {
      Debug.Log("OnBecameVisible destroys");
      NativeProbe.DestroyImmediate(gameObject);
      return Later();
    }

    IEnumerator Later() { Debug.Log("coroutine of a destroyed behaviour"); yield return null; }

    public void InvokeGo() { Invoke("Go", 0); }
  }

  // A receiver of Ping messages; the one named destroyerName destroys the
  // victim when it gets its message.
  public class HierarchyDestroyer : MonoBehaviour
  {
    static string destroyerName;
    static GameObject victim;

    public static void Arm(string destroyer, GameObject target) { destroyerName = destroyer; victim = target; }

    void Ping(string from)
    {
      Debug.Log(name + " " + from);
      if (name == destroyerName && victim != null)
      {
        GameObject target = victim;
        victim = null;
        NativeProbe.DestroyImmediate(target);
      }
    }
  }

  // Fields that would read as an object id if taken for one.
  public class FilledRecord
  {
    public int first = 77;
    public int second = 77;
    public int third = 77;
    public int fourth = 77;
  }

  public static class DestroyingOperations
  {
    // What AddComponent hands back for a behaviour that destroyed itself.
    public static string AddSelfDestroying(GameObject target, bool inAwake)
    {
      Component added = inAwake ? (Component)target.AddComponent<DestroysInAwake>() : target.AddComponent<DestroysInOnEnable>();
      return object.ReferenceEquals(added, null) ? "null" : "component";
    }

    public static void Message(GameObject target, bool broadcast)
    {
      if (broadcast)
        target.BroadcastMessage("Ping", "down", SendMessageOptions.DontRequireReceiver);
      else
        target.SendMessageUpwards("Ping", "up", SendMessageOptions.DontRequireReceiver);
    }
  }
}

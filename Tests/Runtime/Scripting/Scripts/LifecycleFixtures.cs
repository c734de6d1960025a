// Behaviours that log each message they get ("<class> <message>"), for the
// lifecycle and message-call tests.
using System;
using BrimoEngine;

namespace BrimoTests
{
  public class FullLife : MonoBehaviour
  {
    void Awake() { Debug.Log("FullLife Awake"); }
    void OnEnable() { Debug.Log("FullLife OnEnable"); }
    void Start() { Debug.Log("FullLife Start"); }
    void Update() { Debug.Log("FullLife Update"); }
    void FixedUpdate() { Debug.Log("FullLife FixedUpdate"); }
    void LateUpdate() { Debug.Log("FullLife LateUpdate"); }
    void OnDisable() { Debug.Log("FullLife OnDisable"); }
    void OnDestroy() { Debug.Log("FullLife OnDestroy"); }
  }

  public class NoEnable : MonoBehaviour
  {
    void Awake() { Debug.Log("NoEnable Awake"); }
    void Start() { Debug.Log("NoEnable Start"); }
    void Update() { Debug.Log("NoEnable Update"); }
  }

  // Two classes whose scripts get different execution orders.
  public class OrderA : MonoBehaviour
  {
    void Update() { Debug.Log("OrderA Update"); }
    void FixedUpdate() { Debug.Log("OrderA FixedUpdate"); }
    void LateUpdate() { Debug.Log("OrderA LateUpdate"); }
  }

  public class OrderB : MonoBehaviour
  {
    void Update() { Debug.Log("OrderB Update"); }
    void FixedUpdate() { Debug.Log("OrderB FixedUpdate"); }
    void LateUpdate() { Debug.Log("OrderB LateUpdate"); }
  }

  public class ThrowingUpdate : MonoBehaviour
  {
    void Update() { throw new InvalidOperationException("update failed"); }
  }

  public class DestroysAgain : MonoBehaviour
  {
    void OnDestroy()
    {
      Debug.Log("DestroysAgain OnDestroy");
      NativeProbe.DestroyImmediate(this);
    }
  }

  public class ThrowingGUI : MonoBehaviour
  {
    void OnGUI() { throw new InvalidOperationException("gui failed"); }
  }

  // One method per argument conversion; the messages as engine messages.
  public class Receiver : MonoBehaviour
  {
    void TakeInt(int value) { Debug.Log("TakeInt " + value); }
    void TakeFloat(float value) { Debug.Log("TakeFloat " + value.ToString(System.Globalization.CultureInfo.InvariantCulture)); }
    void TakeDouble(double value) { Debug.Log("TakeDouble " + value.ToString(System.Globalization.CultureInfo.InvariantCulture)); }
    void TakeVector(Vector3 value) { Debug.Log("TakeVector"); }
    void TakeString(string value) { Debug.Log("TakeString " + value); }
    void TakeTwo(int a, int b) { Debug.Log("TakeTwo"); }
    void OnLevelWasLoaded(int level) { Debug.Log("OnLevelWasLoaded " + level); }
    void OnWillRenderObject() { Debug.Log("OnWillRenderObject"); }
    void OnBecameVisible() { Debug.Log("OnBecameVisible"); }
    void OnControllerColliderHit(ControllerColliderHit hit) { Debug.Log("OnControllerColliderHit " + (hit == null ? "null" : "hit")); }
  }
}

namespace BrimoTests
{
  public class ScriptObjectLife : ScriptableObject
  {
    void Awake() { Debug.Log("ScriptObjectLife Awake"); }
    void OnEnable() { Debug.Log("ScriptObjectLife OnEnable"); }
    void OnDisable() { Debug.Log("ScriptObjectLife OnDisable"); }
    void OnDestroy() { Debug.Log("ScriptObjectLife OnDestroy"); }
  }
}

namespace BrimoTests
{
  // The render manager's and the GUI manager's calls.
  public class RenderAndGUI : MonoBehaviour
  {
    void Start() { Debug.Log("RenderAndGUI Start"); }
    void OnRenderObject() { Debug.Log("RenderAndGUI OnRenderObject"); }
    void OnGUI() { Debug.Log("RenderAndGUI OnGUI " + Event.current.type); }
  }

  // Uses every mouse-down it sees.
  public class TakesClicks : MonoBehaviour
  {
    void OnGUI()
    {
      Debug.Log("TakesClicks OnGUI " + Event.current.type);
      if (Event.current.type == EventType.MouseDown)
        Event.current.Use();
    }
  }

  public class FinalFilter : MonoBehaviour
  {
    void OnRenderImage(RenderTexture source, RenderTexture destination) {}
  }

  public class OpaqueFilter : MonoBehaviour
  {
    [ImageEffectOpaque]
    void OnRenderImage(RenderTexture source, RenderTexture destination) {}
  }
}

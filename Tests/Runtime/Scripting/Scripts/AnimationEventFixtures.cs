// Handlers of animation events: each logs what it receives, so a test reads
// the calls, their order and their arguments off the log.
using System.Collections;
using System.Globalization;
using BrimoEngine;

namespace BrimoTests
{
  public enum EventKind { Zero, One, Seven = 7 }

  public class EventReceiver : MonoBehaviour
  {
    static AnimationEvent s_Stored;
    static AnimationState s_SeenState;

    void NoArgument() { Debug.Log("NoArgument"); }
    void TakesInt(int value) { Debug.Log("TakesInt " + value); }
    void TakesEnum(EventKind value) { Debug.Log("TakesEnum " + value); }
    void TakesBool(bool value) { Debug.Log("TakesBool " + value); }
    void TakesDouble(double value) { Debug.Log("TakesDouble " + value); }
    void TakesString(string value) { Debug.Log("TakesString " + value); }
    void TakesFloat(float value) { Debug.Log("TakesFloat " + value.ToString(CultureInfo.InvariantCulture)); }
    void TakesObject(Object value) { Debug.Log("TakesObject " + (value == null ? "null" : value.name)); }
    void TakesTransform(Transform value) { Debug.Log("TakesTransform " + (value == null ? "null" : value.name)); }
    void TakesUnrelated(System.Text.StringBuilder value) { Debug.Log("TakesUnrelated"); }
    void TakesTwo(int first, int second) { Debug.Log("TakesTwo"); }
    void Shared() { Debug.Log("first Shared"); }
    void Throws() { throw new System.InvalidOperationException("the handler failed"); }

    IEnumerator Steps()
    {
      Debug.Log("Steps 0");
      yield return null;
      Debug.Log("Steps 1");
      yield return null;
      Debug.Log("Steps 2");
    }

    void TakesEvent(AnimationEvent animationEvent)
    {
      s_Stored = animationEvent;
      s_SeenState = animationEvent.animationState;
      Debug.Log("TakesEvent " + animationEvent.functionName + " " + animationEvent.intParameter + " " +
                animationEvent.stringParameter + " " + (s_SeenState != null ? "with state" : "no state"));
      try
      {
        animationEvent.intParameter = 9;
        Debug.Log("TakesEvent changed the clip's event");
      }
      catch (System.Exception e)
      {
        Debug.Log("TakesEvent " + e.GetType().Name + ": " + e.Message);
      }
    }

    // The stored event, read after its call.
    public static string StoredStateAfterCall()
    {
      try
      {
        return s_Stored.animationState == null ? "null" : "a state";
      }
      catch (System.Exception e)
      {
        return e.GetType().Name + ": " + e.Message;
      }
    }

    public static string SeenStateIs(AnimationState state)
    {
      return s_SeenState != null && (object)s_SeenState == (object)state ? "the firing state" : "another state";
    }

    // A script-made event keeps its own record and may be changed.
    public static string ScriptMadeEvent()
    {
      AnimationEvent made = new AnimationEvent();
      made.intParameter = 3;
      made.stringParameter = "own";
      made.functionName = "NoArgument";
      return made.intParameter + " " + made.data + " " + made.functionName + " " + made.time + " " +
             (made.animationState == null ? "null" : "a state");
    }
  }

  public class SecondReceiver : MonoBehaviour
  {
    void Shared() { Debug.Log("second Shared"); }
    void Throws() { Debug.Log("second Throws"); }
    // The same name, a signature that may be called.
    void TakesBool() { Debug.Log("second TakesBool"); }
  }
}

// Scripts that drive the animation bindings: every bound member once, the
// errors each raises, and a behaviour that builds and plays clips in the
// player loop.
using System;
using System.Collections;
using System.Globalization;
using BrimoEngine;

namespace BrimoTests
{
  public class AnimationScriptCalls
  {
    static string F(float value) { return value.ToString(CultureInfo.InvariantCulture); }

    static string Raised(Action call)
    {
      try
      {
        call();
        return "none";
      }
      catch (Exception e)
      {
        return e.GetType().Name + ": " + e.Message;
      }
    }

    static string Keys(AnimationCurve curve)
    {
      string text = "";
      foreach (Keyframe key in curve.keys)
        text += (text.Length == 0 ? "" : ",") + F(key.time) + "=" + F(key.value);
      return text;
    }

    // Every curve member: one line per step.
    public static string Curves()
    {
      AnimationCurve curve = new AnimationCurve(new Keyframe(2, 20, 0, 0), new Keyframe(0, 0, 0, 0), new Keyframe(1, 10, 0, 0));
      string log = "sorted " + Keys(curve) + " length " + curve.length;
      log += " | add 0.5 " + curve.AddKey(0.5f, 5) + " add 1 " + curve.AddKey(1, 99) + " " + Keys(curve);
      log += " | addKey " + curve.AddKey(new Keyframe(3, 30, 0, 0)) + " again " + curve.AddKey(new Keyframe(3, 31, 0, 0));
      log += " | move " + curve.MoveKey(0, new Keyframe(2.5f, 25, 0, 0)) + " " + Keys(curve);
      curve.RemoveKey(0);
      log += " | removed " + Keys(curve) + " key1 " + F(curve[1].value);
      curve.keys = new Keyframe[] { new Keyframe(0, 0, 0, 0), new Keyframe(1, 1, 0, 0), new Keyframe(2, 0, 0, 0) };
      curve.SmoothTangents(1, 0);
      log += " | smoothed " + F(curve[1].inTangent) + " " + F(curve[1].outTangent) + " at 0.5 " + F(curve.Evaluate(0.5f));
      curve.preWrapMode = WrapMode.Loop;
      curve.postWrapMode = WrapMode.PingPong;
      log += " | wraps " + curve.preWrapMode + " " + curve.postWrapMode + " at 3 " + F(curve.Evaluate(3)) + " at -0.5 " +
             F(curve.Evaluate(-0.5f));
      curve.preWrapMode = (WrapMode)1;
      curve.postWrapMode = WrapMode.Default;
      log += " | other " + (int)curve.preWrapMode + " " + (int)curve.postWrapMode;
      curve.keys = new Keyframe[0];
      log += " | empty " + curve.keys.Length + " " + F(curve.Evaluate(1));
      return log;
    }

    // Every clip and event member on a clip the script makes.
    public static string Clips()
    {
      AnimationClip clip = new AnimationClip();
      string log = "new " + F(clip.length) + " " + F(clip.frameRate) + " " + clip.wrapMode;
      clip.SetCurve("Arm", typeof(Transform), "localPosition.x", AnimationCurve.Linear(0, 0, 2, 4));
      clip.SetCurve("", typeof(Transform), "localRotation.w", AnimationCurve.Linear(0, 1, 2, -1));
      clip.EnsureQuaternionContinuity();
      clip.wrapMode = WrapMode.Loop;
      clip.localBounds = new Bounds(new Vector3(1, 2, 3), new Vector3(2, 2, 2));
      log += " | curves " + F(clip.length) + " " + clip.wrapMode + " " + clip.localBounds.center.x + " " + clip.localBounds.extents.y;
      AnimationEvent made = new AnimationEvent();
      log += " | event " + F(made.time) + " [" + made.functionName + "][" + made.stringParameter + "][" + made.data + "] " +
             (made.objectReferenceParameter == null) + " " + (made.animationState == null) + " " + made.intParameter + " " +
             F(made.floatParameter) + " " + made.messageOptions;
      made.time = 3;
      made.functionName = "Late";
      made.data = "text";
      made.intParameter = 4;
      made.floatParameter = 0.5f;
      made.objectReferenceParameter = clip;
      made.messageOptions = SendMessageOptions.DontRequireReceiver;
      clip.AddEvent(made);
      log += " | set " + made.stringParameter + " " + (made.objectReferenceParameter == clip) + " " + made.messageOptions +
             " length " + F(clip.length);
      clip.SetCurve("Arm", typeof(Transform), "localPosition", null);
      clip.ClearCurves();
      log += " | cleared " + F(clip.length);
      return log;
    }

    // One entry per error the bindings raise or log, in a fixed order.
    public static string Errors(Animation animation, AnimationClip clip)
    {
      AnimationCurve curve = AnimationCurve.Linear(0, 0, 1, 1);
      AnimationEvent made = new AnimationEvent();
      string[] lines = {
        "SetCurve null type: " + Raised(() => clip.SetCurve("", null, "localPosition.x", curve)),
        "SetCurve script without script: " + Raised(() => clip.SetCurve("", typeof(UnlistedBehaviour), "speed", curve)),
        "AddEvent null: " + Raised(() => clip.AddEvent(null)),
        "curve key -1: " + Raised(() => { Keyframe k = curve[-1]; }),
        "curve key count: " + Raised(() => { Keyframe k = curve[2]; }),
        "MoveKey past: " + Raised(() => curve.MoveKey(2, new Keyframe(0, 0, 0, 0))),
        "RemoveKey -1: " + Raised(() => curve.RemoveKey(-1)),
        "SmoothTangents past: " + Raised(() => curve.SmoothTangents(5, 0)),
        "state before the first: " + Raised(() => { object o = animation.GetEnumerator().Current; }),
        "state past the last: " + Raised(() => { IEnumerator e = animation.GetEnumerator(); while (e.MoveNext()) {} object o = e.Current; }),
        "AddClip null: " + Raised(() => animation.AddClip(null, "none")),
        "RemoveClip null: " + Raised(() => animation.RemoveClip((AnimationClip)null)),
        "missing state name: " + Raised(() => animation.CrossFade("nothing")),
        "mixing null: " + Raised(() => animation["Base"].AddMixingTransform(null, true)),
      };
      return string.Join("\n", lines);
    }

    // A state whose clip was removed: its wrapper answers with the empty exception.
    public static string GoneState(Animation animation, string name)
    {
      AnimationState state = animation[name];
      animation.RemoveClip(name);
      return Raised(() => { float w = state.weight; });
    }

    // A handed event keeps reporting its modification error after its call.
    static AnimationEvent s_Handed;
    public static void Hand(AnimationEvent handed) { s_Handed = handed; }
    public static string HandedAfterCall()
    {
      return "set " + Raised(() => s_Handed.time = 1) + " | get " + Raised(() => { float t = s_Handed.time; });
    }

    static string StateNames(Animation animation)
    {
      string names = "";
      foreach (AnimationState each in animation)
        names += (names.Length == 0 ? "" : ",") + each.name;
      return names;
    }

    // Every component and state member.
    public static string Component(Animation animation, AnimationClip first, AnimationClip second, Transform arm)
    {
      animation.AddClip(first, "Base");
      animation.AddClip(second, "Wave");
      animation.AddClip(second, "Cut", 0, 30, true);
      string log = "clips " + animation.GetClipCount() + " states " + StateNames(animation);
      animation.clip = first;
      log += " | default " + animation.Play() + " " + animation.IsPlaying("Base") + " " + animation.isPlaying;
      animation.Stop();
      log += " stopped " + animation.isPlaying;
      log += " | play " + animation.Play("Wave", PlayMode.StopAll) + " " + animation.IsPlaying("Wave");
      animation.Stop("Wave");
      log += " " + animation.IsPlaying("Wave");

      AnimationState state = animation["Base"];
      state.enabled = true;
      state.weight = 0.5f;
      state.wrapMode = WrapMode.PingPong;
      state.time = 0.5f;
      state.speed = 2;
      state.layer = 3;
      state.blendMode = AnimationBlendMode.Additive;
      state.name = "Renamed";
      log += " | state " + state.enabled + " " + F(state.weight) + " " + state.wrapMode + " " + F(state.time) + " " +
             F(state.normalizedTime) + " " + F(state.speed) + " " + F(state.normalizedSpeed) + " " + F(state.length) + " " +
             state.layer + " " + state.blendMode + " " + state.name + " " + (state.clip == first) + " " +
             (animation["Renamed"] == state) + " " + (animation["Base"] == null);
      state.normalizedTime = 0.25f;
      state.normalizedSpeed = 0.5f;
      log += " | normalized " + F(state.time) + " " + F(state.speed) + " " + F(state.normalizedSpeed);
      state.AddMixingTransform(arm, true);
      state.RemoveMixingTransform(arm);
      animation.Rewind("Renamed");
      log += " | rewound " + F(state.time);
      state.time = 0.75f;
      animation.Rewind();
      animation.Sample();
      log += " " + F(state.time);
      animation.SyncLayer(3);

      animation.CrossFade("Wave", 0.5f);
      animation.Blend("Cut", 0.4f, 0.2f);
      AnimationState queued = animation.CrossFadeQueued("Wave", 0.2f, QueueMode.CompleteOthers);
      AnimationState played = animation.PlayQueued("Cut", QueueMode.PlayNow);
      log += " | queued " + (queued != null) + " " + (played != null) + " " + (animation.PlayQueued("nothing") == null);

      animation.wrapMode = WrapMode.Loop;
      animation.playAutomatically = false;
      animation.animatePhysics = true;
      log += " | settings " + animation.wrapMode + " " + animation["Wave"].wrapMode + " " + animation.playAutomatically + " " +
             animation.animatePhysics;
      animation.animatePhysics = false;
      animation.cullingType = AnimationCullingType.BasedOnClipBounds;
      log += " | culling " + animation.cullingType + " " + animation.animateOnlyIfVisible;
      animation.localBounds = new Bounds(new Vector3(0, 0, 0), new Vector3(1, 1, 1));
      log += " " + animation.cullingType + " " + animation.animateOnlyIfVisible;
      animation.animateOnlyIfVisible = true;
      log += " " + animation.cullingType;
      animation.animateOnlyIfVisible = false;
      log += " " + animation.cullingType;
      animation.RemoveClip(second);
      log += " | removed " + animation.GetClipCount() + " " + StateNames(animation) + " " + (animation["Wave"] == null);
      return log;
    }

    [System.Runtime.CompilerServices.MethodImpl(System.Runtime.CompilerServices.MethodImplOptions.NoInlining)]
    static WeakReference WeakState(Animation animation, string name) { return new WeakReference(animation[name]); }

    // The wrapper is held only weakly by its state: collected once no script
    // holds it, then made anew.
    public static string CollectedAndRenewed(Animation animation, string name)
    {
      WeakReference weak = WeakState(animation, name);
      GC.Collect();
      GC.WaitForPendingFinalizers();
      GC.Collect();
      bool collected = !weak.IsAlive;
      return "collected " + collected + ", renewed " + F(animation[name].length);
    }

    // A clip made here posed onto the target's "Arm" at the time given.
    public static string Pose(GameObject target, float time)
    {
      AnimationClip clip = new AnimationClip();
      clip.SetCurve("Arm", typeof(Transform), "localPosition.x", AnimationCurve.Linear(0, 0, 2, 4));
      target.SampleAnimation(clip, time);
      return "posed";
    }

    // Whether two reads of one state give the same wrapper object.
    public static string SameWrapper(Animation animation, string name)
    {
      return ((object)animation[name] == (object)animation[name]).ToString();
    }
  }

  // A script type no script asset stands for.
  public class UnlistedBehaviour : MonoBehaviour
  {
    public float speed;
  }
}

namespace BrimoTests
{
  // Builds a clip moving its own x from 0 to 2 over 2 s and one moving it to
  // -2, plays the first in Start, and answers the event its clip carries.
  public class ClipBuilder : MonoBehaviour
  {
    static string s_Log = "";

    void Start()
    {
      AnimationClip slide = new AnimationClip();
      slide.SetCurve("", typeof(Transform), "localPosition.x", AnimationCurve.Linear(0, 0, 2, 2));
      AnimationClip back = new AnimationClip();
      back.SetCurve("", typeof(Transform), "localPosition.x", AnimationCurve.Linear(0, 0, 2, -2));
      AnimationEvent ping = new AnimationEvent();
      ping.time = 0.5f;
      ping.functionName = "Ping";
      ping.intParameter = 7;
      ping.stringParameter = "half";
      slide.AddEvent(ping);
      // Changing the script's own event after adding it changes only the script's copy.
      ping.intParameter = 8;
      Animation animation = GetComponent<Animation>();
      animation.AddClip(slide, "slide");
      animation.AddClip(back, "back");
      animation.Play("slide");
    }

    void Ping(AnimationEvent handed)
    {
      s_Log += "Ping " + handed.intParameter + " " + handed.stringParameter + " " + handed.animationState.name;
      try
      {
        handed.intParameter = handed.intParameter;
        s_Log += " changed";
      }
      catch (System.Exception e)
      {
        s_Log += " | " + e.GetType().Name + ": " + e.Message;
      }
      AnimationScriptCalls.Hand(handed);
    }

    public static string TakeLog()
    {
      string log = s_Log;
      s_Log = "";
      return log;
    }

    public static void CrossFadeBack(Animation animation, float fadeLength) { animation.CrossFade("back", fadeLength); }
  }
}

namespace BrimoTests
{
  // Event handlers that change the state firing them through its bindings.
  public class StateChanger : MonoBehaviour
  {
    void Mark(float at) { Debug.Log("Mark " + at.ToString(CultureInfo.InvariantCulture)); }
    void JumpAhead(AnimationEvent handed) { Debug.Log("JumpAhead"); handed.animationState.time = 0.9f; }
    void Reverse(AnimationEvent handed) { Debug.Log("Reverse"); handed.animationState.speed = -1; }
    void Halt(AnimationEvent handed) { Debug.Log("Halt"); handed.animationState.enabled = false; }
    void Rewind(AnimationEvent handed)
    {
      Debug.Log("Rewind");
      GetComponent<Animation>().Rewind(handed.animationState.name);
    }
  }
}

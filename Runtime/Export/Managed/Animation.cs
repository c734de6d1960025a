// The script forms of the animation component's calls, its states and the
// curves scripts build, and when a culled animation counts as visible.
using System;
using System.Collections;

namespace BrimoEngine
{
  public enum AnimationCullingType
  {
    AlwaysAnimate = 0,
    BasedOnRenderers = 1,
    BasedOnClipBounds = 2,
    BasedOnUserBounds = 3
  }

  // What a play or fade does to the other states: those of the target's
  // layer, or all of them.
  public enum PlayMode
  {
    StopSameLayer = 0,
    StopAll = 4
  }

  public enum QueueMode
  {
    CompleteOthers = 0,
    PlayNow = 2
  }

  public enum AnimationBlendMode
  {
    Blend = 0,
    Additive = 1
  }

  public sealed partial class Animation : IEnumerable
  {
    public AnimationState this[string name] { get { return GetState(name); } }

    public void Stop(string name) { Internal_StopByName(name); }
    public void Rewind(string name) { Internal_RewindByName(name); }

    public bool Play() { return Play(PlayMode.StopSameLayer); }
    public bool Play(PlayMode mode) { return PlayDefaultAnimation(mode); }
    public bool Play(string animation) { return Play(animation, PlayMode.StopSameLayer); }

    public void CrossFade(string animation) { CrossFade(animation, 0.3f, PlayMode.StopSameLayer); }
    public void CrossFade(string animation, float fadeLength) { CrossFade(animation, fadeLength, PlayMode.StopSameLayer); }

    public void Blend(string animation) { Blend(animation, 1.0f, 0.3f); }
    public void Blend(string animation, float targetWeight) { Blend(animation, targetWeight, 0.3f); }

    public AnimationState CrossFadeQueued(string animation)
    {
      return CrossFadeQueued(animation, 0.3f, QueueMode.CompleteOthers, PlayMode.StopSameLayer);
    }
    public AnimationState CrossFadeQueued(string animation, float fadeLength)
    {
      return CrossFadeQueued(animation, fadeLength, QueueMode.CompleteOthers, PlayMode.StopSameLayer);
    }
    public AnimationState CrossFadeQueued(string animation, float fadeLength, QueueMode queue)
    {
      return CrossFadeQueued(animation, fadeLength, queue, PlayMode.StopSameLayer);
    }

    public AnimationState PlayQueued(string animation) { return PlayQueued(animation, QueueMode.CompleteOthers, PlayMode.StopSameLayer); }
    public AnimationState PlayQueued(string animation, QueueMode queue) { return PlayQueued(animation, queue, PlayMode.StopSameLayer); }

    public void AddClip(AnimationClip clip, string newName)
    {
      AddClip(clip, newName, int.MinValue, int.MaxValue, false);
    }

    public void AddClip(AnimationClip clip, string newName, int firstFrame, int lastFrame)
    {
      AddClip(clip, newName, firstFrame, lastFrame, false);
    }

    public void RemoveClip(string clipName)
    {
      RemoveClip2(clipName);
    }

    // The states in the component's order, read afresh at every step.
    public IEnumerator GetEnumerator() { return new StateEnumerator(this); }

    private sealed class StateEnumerator : IEnumerator
    {
      private readonly Animation m_Outer;
      private int m_Index = -1;
      internal StateEnumerator(Animation outer) { m_Outer = outer; }
      public object Current { get { return m_Outer.GetStateAtIndex(m_Index); } }
      public bool MoveNext() { return ++m_Index < m_Outer.GetStateCount(); }
      public void Reset() { m_Index = -1; }
    }
  }

  public sealed partial class AnimationCurve
  {
    public AnimationCurve(params Keyframe[] keys)
    {
      Init();
      if (keys != null)
        SetKeys(keys);
    }

    public Keyframe[] keys { get { return GetKeys(); } set { SetKeys(value); } }

    public Keyframe this[int index] { get { Keyframe key; GetKey_Internal(index, out key); return key; } }

    public int AddKey(Keyframe key) { return AddKey_Internal(key); }

    public static AnimationCurve Linear(float timeStart, float valueStart, float timeEnd, float valueEnd)
    {
      float slope = (valueEnd - valueStart) / (timeEnd - timeStart);
      return new AnimationCurve(new Keyframe(timeStart, valueStart, 0.0f, slope), new Keyframe(timeEnd, valueEnd, slope, 0.0f));
    }

    public static AnimationCurve EaseInOut(float timeStart, float valueStart, float timeEnd, float valueEnd)
    {
      return new AnimationCurve(new Keyframe(timeStart, valueStart, 0.0f, 0.0f), new Keyframe(timeEnd, valueEnd, 0.0f, 0.0f));
    }
  }
}

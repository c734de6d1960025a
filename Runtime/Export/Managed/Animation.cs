// The script forms of the animation component's clip calls, and when a
// culled animation counts as visible.
namespace BrimoEngine
{
  public enum AnimationCullingType
  {
    AlwaysAnimate = 0,
    BasedOnRenderers = 1,
    BasedOnClipBounds = 2,
    BasedOnUserBounds = 3
  }

  public sealed partial class Animation
  {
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
  }
}

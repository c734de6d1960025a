// A behaviour whose fields animation curves write, and the script's way
// into sampling a clip onto a game object.
using BrimoEngine;

namespace BrimoTests
{
  public class AnimatedFields : MonoBehaviour
  {
    public float speed;
    public int count;
    public bool flag;

    // The component's settings and clip list as a script drives them.
    public static string ClipCalls(Animation animation, AnimationClip clip)
    {
      try
      {
        animation.AddClip(clip, "copy");
        animation.AddClip(clip, "cut", 0, 30);
        string listed = animation.GetClipCount().ToString();
        animation.RemoveClip("copy");
        animation.clip = clip;
        animation.wrapMode = WrapMode.PingPong;
        animation.animatePhysics = true;
        animation.playAutomatically = false;
        string settings = (animation.clip == clip) + " " + animation.wrapMode + " " + animation.animatePhysics + " " +
                          animation.playAutomatically;
        animation.RemoveClip(clip);
        string rest = animation.GetClipCount().ToString();
        try { animation.AddClip(null, "none"); rest += " added"; }
        catch (System.NullReferenceException) { rest += " refused"; }
        return listed + " " + settings + " " + rest;
      }
      catch (System.Exception e)
      {
        return e.GetType().Name + ": " + e.Message;
      }
    }

    public static string Sample(GameObject target, AnimationClip clip, float time)
    {
      try
      {
        target.SampleAnimation(clip, time);
        return "sampled";
      }
      catch (System.Exception e)
      {
        return e.GetType().Name;
      }
    }
  }
}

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

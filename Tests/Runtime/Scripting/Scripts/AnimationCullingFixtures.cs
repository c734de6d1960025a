// Animation culling as scripts set it, and an event handler that destroys
// renderers of its own hierarchy while a camera's culling catches the
// animation up.
using System.Globalization;
using BrimoEngine;

namespace BrimoTests
{
  public static class AnimationCullingFixtures
  {
    static string Describe(Animation animation)
    {
      Bounds bounds = animation.localBounds;
      return animation.cullingType + " " + animation.animateOnlyIfVisible + " " +
             string.Format(CultureInfo.InvariantCulture, "({0} {1} {2}) ({3} {4} {5})", bounds.center.x, bounds.center.y,
                           bounds.center.z, bounds.extents.x, bounds.extents.y, bounds.extents.z);
    }

    // Each step's setter, then what the properties read.
    public static string Steps(Animation animation)
    {
      string result = Describe(animation);
      animation.animateOnlyIfVisible = true;
      result += " | " + Describe(animation);
      animation.cullingType = AnimationCullingType.BasedOnClipBounds;
      result += " | " + Describe(animation);
      animation.animateOnlyIfVisible = false;
      result += " | " + Describe(animation);
      animation.localBounds = new Bounds(new Vector3(1, 2, 3), new Vector3(2, 4, 6));
      result += " | " + Describe(animation);
      animation.cullingType = (AnimationCullingType)7;
      result += " | " + Describe(animation);
      return result;
    }
  }

  public class CulledRendererDestroyer : MonoBehaviour
  {
    // The event's string names the children whose game objects go, comma separated.
    void DestroyChildren(string names)
    {
      foreach (string name in names.Split(','))
        DestroyImmediate(transform.Find(name).gameObject);
      Debug.Log("DestroyChildren " + names);
    }
  }
}

// Game time and the scripts' random numbers; the externs come from the
// generated declarations. The unit circle's point crosses as an out
// argument, which the generated declarations do not write, so its extern is
// declared here.
using System.Runtime.CompilerServices;

namespace BrimoEngine
{
  public sealed partial class Time
  {
  }

  public sealed partial class Random
  {
    // From min towards max, max itself excluded; min when they are equal.
    public static int Range(int min, int max)
    {
      return RandomRangeInt(min, max);
    }

    public static Vector2 insideUnitCircle
    {
      get
      {
        Vector2 point;
        GetRandomUnitCircle(out point);
        return point;
      }
    }

    [MethodImpl(MethodImplOptions.InternalCall)]
    private static extern void GetRandomUnitCircle(out Vector2 output);
  }
}

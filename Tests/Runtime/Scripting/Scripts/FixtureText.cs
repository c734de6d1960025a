// Text forms the test scripts share, so native tests compare one spelling:
// floats to three decimals in the invariant culture, vectors in brackets.
using System.Globalization;
using BrimoEngine;

namespace BrimoTests
{
  public static class FixtureText
  {
    public static string F(float value) { return value.ToString("0.###", CultureInfo.InvariantCulture); }
    public static string V(Vector3 v) { return "(" + F(v.x) + " " + F(v.y) + " " + F(v.z) + ")"; }
  }
}

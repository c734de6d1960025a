// Test scripts of the built-in resources: what a script gets for a type and
// name, as text for the native test to compare.
using BrimoEngine;

namespace BrimoTests
{
  public static class BuiltinResourceFixtures
  {
    public static string DefaultFont()
    {
      Font font = Resources.GetBuiltinResource(typeof(Font), "Arial.ttf") as Font;
      if (font == null)
        return "no font";
      return font.name + " " + (font.material != null ? "with material" : "without material") + " " + font.HasCharacter('A');
    }

    // The font's name asked for as another type, and a name of no resource.
    public static string Refused()
    {
      return (Resources.GetBuiltinResource(typeof(Texture2D), "Arial.ttf") != null) + " " +
             (Resources.GetBuiltinResource(typeof(Camera), "Arial.ttf") == null) + " " +
             (Resources.GetBuiltinResource(typeof(Font), "arial.ttf") == null);
    }
  }
}

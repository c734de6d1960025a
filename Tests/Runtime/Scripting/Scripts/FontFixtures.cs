// Test scripts of the font bindings: each answer as text for the native test
// to compare.
using System;
using BrimoEngine;

namespace BrimoTests
{
  public static class FontFixtures
  {
    public static string Read(Font font)
    {
      try
      {
        return (font.material == null ? "no material" : "material") + "|" + string.Join(",", font.fontNames) + "|" +
               font.HasCharacter('A') + " " + font.HasCharacter('z');
      }
      catch (NullReferenceException) { return "raised"; }
    }

    public static string Write(Font font, Material material, string[] names)
    {
      font.material = material;
      font.fontNames = names;
      return Read(font);
    }
  }
}

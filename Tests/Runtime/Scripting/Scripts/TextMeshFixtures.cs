// Test scripts of the text mesh bindings: each answer as text for the native
// test to compare.
using System;
using BrimoEngine;

namespace BrimoTests
{
  public static class TextMeshFixtures
  {
    public static string Read(TextMesh text)
    {
      try
      {
        return text.text + "|" + (text.font == null ? "no font" : "font") + "|" + text.fontSize + " " +
               text.fontStyle + " " + text.offsetZ + " " + text.alignment + " " + text.anchor + " " +
               text.characterSize + " " + text.lineSpacing + " " + text.tabSize;
      }
      catch (NullReferenceException) { return "raised"; }
    }

    public static string Write(TextMesh text, Font font)
    {
      text.font = font;
      text.text = "AB\nC";
      text.fontSize = 0;
      text.fontStyle = FontStyle.Normal;
      text.offsetZ = 0.5f;
      text.alignment = TextAlignment.Center;
      text.anchor = TextAnchor.MiddleCenter;
      text.characterSize = 2f;
      text.lineSpacing = 1.5f;
      text.tabSize = 8f;
      return Read(text);
    }

    // Every value set again as it is: nothing to lay out.
    public static string WriteSame(TextMesh text)
    {
      text.font = text.font;
      text.text = text.text;
      text.fontSize = text.fontSize;
      text.fontStyle = text.fontStyle;
      text.offsetZ = text.offsetZ;
      text.alignment = text.alignment;
      text.anchor = text.anchor;
      text.characterSize = text.characterSize;
      text.lineSpacing = text.lineSpacing;
      text.tabSize = text.tabSize;
      return Read(text);
    }
  }
}

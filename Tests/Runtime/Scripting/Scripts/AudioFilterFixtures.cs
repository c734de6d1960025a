// Script filters: one that halves its block and tells what it saw, one that
// throws after scribbling over its block.
using System;
using BrimoEngine;

namespace BrimoTests
{
  public class HalvingFilter : MonoBehaviour
  {
    static int s_Calls;
    static string s_Seen = "";

    void OnAudioFilterRead(float[] data, int channels)
    {
      ++s_Calls;
      s_Seen = data.Length + "," + channels;
      for (int i = 0; i < data.Length; ++i)
        data[i] *= 0.5f;
    }

    public static string Seen()
    {
      return s_Calls + ":" + s_Seen;
    }
  }

  public class ThrowingFilter : MonoBehaviour
  {
    void OnAudioFilterRead(float[] data, int channels)
    {
      for (int i = 0; i < data.Length; ++i)
        data[i] = 9.0f;
      throw new InvalidOperationException("filter gave up");
    }
  }
}

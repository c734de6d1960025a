// Test scripts of the audio bindings: the listener and output settings, and
// clips whose samples come from script callbacks.
using System;
using BrimoEngine;

namespace BrimoTests
{
  public static class AudioScriptFixtures
  {
    static int s_Reads;
    static int s_LastPosition = -1;
    static AudioClip s_Stream;

    public static string Settings()
    {
      AudioListener.volume = 0.25f;
      AudioListener.pause = true;
      int length, count;
      AudioSettings.GetDSPBufferSize(out length, out count);
      return AudioListener.volume + "," + AudioListener.pause + "," + (int)AudioSettings.speakerMode + "," +
             (int)AudioSettings.driverCaps + "," + (length > 0) + "," + (count > 0) + "," + AudioSettings.outputSampleRate;
    }

    // The chorus filter's feedback under the name scripts use for it.
    public static string ChorusFeedback()
    {
      GameObject source = new GameObject("chorus");
      source.AddComponent<AudioSource>();
      AudioChorusFilter chorus = source.AddComponent<AudioChorusFilter>();
      chorus.feedback = 0.25f;
      string read = chorus.feedback.ToString();
      // Gone with the test's sound system, not left holding units of it.
      BrimoEngine.Object.DestroyImmediate(source);
      return read;
    }

    public static string Unpause()
    {
      AudioListener.pause = false;
      return AudioListener.pause.ToString();
    }

    // A sample clip reads its script's samples while it is made.
    public static string Ramp()
    {
      AudioClip clip = AudioClip.Create("ramp", 4, 2, 8000, false, false, delegate(float[] data) {
        for (int i = 0; i < data.Length; ++i)
          data[i] = i / 8.0f;
      });
      float[] back = new float[8];
      clip.GetData(back, 0);
      string text = clip.samples + "," + clip.channels + "," + clip.frequency + "," + clip.isReadyToPlay;
      foreach (float value in back)
        text += "," + value;
      return text;
    }

    // A reader that throws leaves the samples as they were (silence).
    public static string Throwing()
    {
      AudioClip clip = AudioClip.Create("throws", 4, 1, 8000, false, false, delegate(float[] data) {
        throw new InvalidOperationException("no samples");
      });
      float[] back = new float[] {9, 9, 9, 9};
      clip.GetData(back, 0);
      return back[0] + "," + back[3];
    }

    // A streaming clip whose samples are all one half.
    public static string MakeStream()
    {
      s_Reads = 0;
      s_Stream = AudioClip.Create("live", 100000, 1, 8000, false, true,
                                  delegate(float[] data) {
                                    ++s_Reads;
                                    for (int i = 0; i < data.Length; ++i)
                                      data[i] = 0.5f;
                                  },
                                  delegate(int position) { s_LastPosition = position; });
      return s_Stream.name;
    }

    public static string StreamCalls()
    {
      return (s_Reads > 0) + "," + s_LastPosition;
    }

    // The devices, and a recording from the second one.
    public static string Record()
    {
      string text = string.Join("|", Microphone.devices);
      AudioClip clip = Microphone.Start("Mic 1", false, 2, 8000);
      if (clip == null)
        return text + ",null";
      int minFreq, maxFreq;
      Microphone.GetDeviceCaps("Mic 1", out minFreq, out maxFreq);
      text += "," + clip.name + "," + clip.samples + "," + clip.channels + "," + clip.frequency + "," +
              Microphone.IsRecording("Mic 1") + "," + Microphone.IsRecording("Mic") + "," + minFreq + "," + maxFreq;
      Microphone.End("Mic 1");
      return text + "," + Microphone.IsRecording("Mic 1") + "," + Microphone.GetPosition("Mic 1");
    }

    // A download's clip: the type from the URL, or none when it cannot be told.
    public static string DownloadClips(string withExtension, string without)
    {
      WWW typedRequest = new WWW(withExtension);
      WWW untypedRequest = new WWW(without);
      AudioClip typed = typedRequest.GetAudioClip(false, true);
      AudioClip untyped = untypedRequest.audioClip;
      string result = (typed != null) + "," + (untyped == null);
      // Nothing may outlive the call: the clip holds its download, and each
      // request's download thread is joined only when its last holder lets go.
      if (typed != null)
        BrimoEngine.Object.DestroyImmediate(typed);
      typedRequest.Dispose();
      untypedRequest.Dispose();
      return result;
    }
  }
}

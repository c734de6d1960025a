// The managed side of audio clips that scripts make: the clip keeps the
// script's callbacks, which the engine calls through the two Invoke methods
// (on the audio kit's threads for a streaming clip).
using System;

namespace BrimoEngine
{
  public enum AudioSpeakerMode
  {
    Raw = 0,
    Mono = 1,
    Stereo = 2,
    Quad = 3,
    Surround = 4,
    Mode5point1 = 5,
    Mode7point1 = 6,
    Prologic = 7
  }

  public sealed partial class AudioSettings
  {
  }

  public sealed partial class AudioClip
  {
    public delegate void PCMReaderCallback(float[] data);
    public delegate void PCMSetPositionCallback(int position);

    private PCMReaderCallback m_PCMReaderCallback;
    private PCMSetPositionCallback m_PCMSetPositionCallback;

    private AudioClip()
    {
    }

    public static AudioClip Create(string name, int lengthSamples, int channels, int frequency, bool _3D, bool stream)
    {
      return Create(name, lengthSamples, channels, frequency, _3D, stream, null, null);
    }

    public static AudioClip Create(string name, int lengthSamples, int channels, int frequency, bool _3D, bool stream,
                                   PCMReaderCallback pcmreadercallback)
    {
      return Create(name, lengthSamples, channels, frequency, _3D, stream, pcmreadercallback, null);
    }

    public static AudioClip Create(string name, int lengthSamples, int channels, int frequency, bool _3D, bool stream,
                                   PCMReaderCallback pcmreadercallback, PCMSetPositionCallback pcmsetpositioncallback)
    {
      if (name == null)
        throw new NullReferenceException();
      AudioClip clip = new AudioClip();
      clip.Construct_Internal();
      // The callbacks are in place before the engine may call them (a
      // non-streaming clip reads its samples while it is made).
      clip.m_PCMReaderCallback = pcmreadercallback;
      clip.m_PCMSetPositionCallback = pcmsetpositioncallback;
      clip.Init_Internal(name, lengthSamples, channels, frequency, _3D, stream);
      return clip;
    }

    private void InvokePCMReaderCallback_Internal(float[] data)
    {
      if (m_PCMReaderCallback != null)
        m_PCMReaderCallback(data);
    }

    private void InvokePCMSetPositionCallback_Internal(int position)
    {
      if (m_PCMSetPositionCallback != null)
        m_PCMSetPositionCallback(position);
    }
  }
}

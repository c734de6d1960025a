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

  // The sound type of a downloaded clip; 0 asks for the URL's extension.
  public enum AudioType
  {
    UNKNOWN = 0,
    ACC = 1,
    AIFF = 2,
    IT = 10,
    MOD = 12,
    MPEG = 13,
    OGGVORBIS = 14,
    S3M = 17,
    WAV = 20,
    XM = 21,
    XMA = 22
  }

  // Recording from the machine's recording devices into clips.
  public sealed partial class Microphone
  {
  }

  // When a source or listener computes the velocity it gives the mixer:
  // Auto is Fixed under a rigidbody, else Dynamic.
  public enum VelocityUpdateMode
  {
    Auto = 0,
    Fixed = 1,
    Dynamic = 2
  }

  public enum RolloffMode
  {
    Logarithmic = 0,
    Linear = 1,
    Custom = 2
  }

  // The reverb presets of AudioReverbFilter and AudioReverbZone; User keeps
  // the component's own properties.
  public enum AudioReverbPreset
  {
    Off = 0,
    Generic = 1,
    PaddedCell = 2,
    Room = 3,
    Bathroom = 4,
    Livingroom = 5,
    Stoneroom = 6,
    Auditorium = 7,
    Concerthall = 8,
    Cave = 9,
    Arena = 10,
    Hangar = 11,
    CarpetedHallway = 12,
    Hallway = 13,
    StoneCorridor = 14,
    Alley = 15,
    Forest = 16,
    City = 17,
    Mountains = 18,
    Quarry = 19,
    Plain = 20,
    ParkingLot = 21,
    SewerPipe = 22,
    Underwater = 23,
    Drugged = 24,
    Dizzy = 25,
    Psychotic = 26,
    User = 27
  }

  public enum FFTWindow
  {
    Rectangular = 0,
    Triangle = 1,
    Hamming = 2,
    Hanning = 3,
    Blackman = 4,
    BlackmanHarris = 5
  }

  public sealed partial class AudioSource
  {
    public void Play()
    {
      Play(0);
    }

    public void PlayOneShot(AudioClip clip)
    {
      PlayOneShot(clip, 1.0f);
    }

    public float[] GetOutputData(int numSamples, int channel)
    {
      float[] samples = new float[numSamples];
      GetOutputDataHelper(samples, channel);
      return samples;
    }

    public float[] GetSpectrumData(int numSamples, int channel, FFTWindow window)
    {
      float[] samples = new float[numSamples];
      GetSpectrumDataHelper(samples, channel, window);
      return samples;
    }
  }

  public sealed partial class AudioListener
  {
    public static float[] GetOutputData(int numSamples, int channel)
    {
      float[] samples = new float[numSamples];
      GetOutputDataHelper(samples, channel);
      return samples;
    }

    public static float[] GetSpectrumData(int numSamples, int channel, FFTWindow window)
    {
      float[] samples = new float[numSamples];
      GetSpectrumDataHelper(samples, channel, window);
      return samples;
    }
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

// Downloads as scripts start them, the download cache, and the writer that
// sends the managed console's output to the player's log.
using System;
using System.Collections;
using System.Collections.Generic;
using System.IO;
using System.Text;

namespace BrimoEngine
{
  public sealed partial class WWW
  {
    public WWW(string url) { InitWWW(url, null, null); }

    // The downloaded image as a new texture (the question mark when it is none).
    public Texture2D texture { get { return GetTexture(false); } }
    public Texture2D textureNonReadable { get { return GetTexture(true); } }

    // A 3D clip that plays once the whole file is here, typed by the URL.
    public AudioClip audioClip { get { return GetAudioClip(true); } }
    public AudioClip GetAudioClip(bool threeD) { return GetAudioClip(threeD, false); }
    public AudioClip GetAudioClip(bool threeD, bool stream) { return GetAudioClip(threeD, stream, AudioType.UNKNOWN); }
    public WWW(string url, byte[] postData) { InitWWW(url, postData, null); }

    // Headers cross as name, value pairs; they need post data.
    public WWW(string url, byte[] postData, Hashtable headers)
    {
      string[] flattened = null;
      if (headers != null)
      {
        flattened = new string[headers.Count * 2];
        int i = 0;
        foreach (DictionaryEntry entry in headers)
        {
          flattened[i++] = entry.Key.ToString();
          flattened[i++] = entry.Value.ToString();
        }
      }
      InitWWW(url, postData, flattened);
    }

    ~WWW() { DestroyWWW(false); }

    public void Dispose() { DestroyWWW(true); }

    // The asset bundle of the URL and version from the download cache,
    // downloaded into it first when it is not there.
    public static WWW LoadFromCacheOrDownload(string url, int version) { return new WWW(url, version); }

    // The response header lines as name, value pairs; the status line is left out.
    public Dictionary<string, string> responseHeaders
    {
      get
      {
        Dictionary<string, string> result = new Dictionary<string, string>();
        string text = responseHeadersString;
        if (text == null)
          return result;
        foreach (string line in text.Split('\n'))
        {
          int colon = line.IndexOf(':');
          if (colon <= 0)
            continue;
          result[line.Substring(0, colon).Trim().ToUpperInvariant()] = line.Substring(colon + 1).Trim();
        }
        return result;
      }
    }

    // The data as UTF-8 text; empty while it is not ready.
    public string text
    {
      get
      {
        byte[] data = bytes;
        return data == null ? "" : Encoding.UTF8.GetString(data);
      }
    }

    public string data { get { return text; } }
  }

  // Sends what scripts write to the console to the player's log.
  public sealed partial class BrimoLogWriter : TextWriter
  {
    public override Encoding Encoding { get { return Encoding.UTF8; } }
    public override void Write(string value) { WriteStringToBrimoLog(value); }
    public override void Write(char value) { WriteStringToBrimoLog(value.ToString()); }

    // Makes Console.Out (and Console.Write) write to the log; the player
    // calls it after every load of the engine assembly.
    public static void Init() { Console.SetOut(new BrimoLogWriter()); }
  }
}

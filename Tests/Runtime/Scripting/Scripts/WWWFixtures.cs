// Downloads, the download cache and the console writer as a script uses them;
// each probe answers one line for the tests to read.
using System;
using System.Collections;
using Thread = System.Threading.Thread;
using BrimoEngine;

namespace BrimoTests
{
  public static class WWWProbe
  {
    // Polls (as a script's Update would) until the request is done; bounded.
    static void Wait(WWW www)
    {
      for (int i = 0; i < 30000 && !www.isDone; ++i)
        Thread.Sleep(1);
    }

    static string Bytes(byte[] bytes)
    {
      return bytes == null ? "null" : bytes.Length.ToString();
    }

    public static string Download(string url)
    {
      WWW www = new WWW(url);
      Wait(www);
      string line = "done " + www.isDone + " error " + (www.error ?? "null") + " size " + www.size + " bytes " +
                    Bytes(www.bytes) + " text " + www.text + " progress " + www.progress + " url " + (www.url == url) +
                    " priority " + www.threadPriority;
      www.threadPriority = ThreadPriority.High;
      line += " " + www.threadPriority;
      www.Dispose();
      return line;
    }

    // The downloaded image as a new texture, then a second download loaded
    // into that texture: both instance ids (the same texture).
    public static string Textures(string first, string second, string nonReadable)
    {
      WWW a = new WWW(first);
      Wait(a);
      Texture2D texture = nonReadable == "yes" ? a.textureNonReadable : a.texture;
      string line = texture == null ? "null" : texture.GetInstanceID().ToString();
      a.Dispose();
      WWW b = new WWW(second);
      Wait(b);
      b.LoadImageIntoTexture(texture);
      b.Dispose();
      return line;
    }

    // Every kind of call on a disposed request; Dispose twice is harmless.
    public static string AfterDispose(string url)
    {
      WWW www = new WWW(url);
      www.Dispose();
      www.Dispose();
      Func<object>[] calls = {
        () => www.isDone, () => www.progress, () => www.uploadProgress, () => www.error, () => www.url,
        () => www.bytes, () => www.size, () => www.responseHeaders, () => www.assetBundle, () => www.threadPriority,
        () => { www.threadPriority = ThreadPriority.Low; return null; }, () => { www.LoadBrimoWeb(); return null; },
      };
      string text = "";
      foreach (Func<object> call in calls)
      {
        try { call(); text += "returned; "; }
        catch (NullReferenceException e) { text += e.Message == "WWW class has already been disposed." ? "" : e.Message + "; "; }
      }
      return text == "" ? "all raised" : text;
    }

    // Post data and headers to the echo path: the body and the headers come back.
    public static string Echo(string url)
    {
      Hashtable headers = new Hashtable();
      headers["X-First"] = "one";
      headers["X-Second"] = "two";
      WWW www = new WWW(url, new byte[] { (byte)'h', (byte)'i' }, headers);
      Wait(www);
      string line = www.text + " " + www.responseHeaders["X-ECHO-X-FIRST"] + " " + www.responseHeaders["X-ECHO-X-SECOND"] +
                    " upload " + www.uploadProgress;
      www.Dispose();
      return line;
    }

    public static string GetURL(string url) { return WWW.GetURL(url); }

    public static string LoadBrimoWeb(string url)
    {
      WWW www = new WWW(url);
      Wait(www);
      www.LoadBrimoWeb();
      string bundle = www.assetBundle == null ? "no bundle" : "bundle";
      www.Dispose();
      return bundle;
    }

    // A request from the download cache gives only its bundle. The test runs
    // the frames (web streams, preloading) between the probe's steps.
    static WWW cached;

    public static string StartCached(string url)
    {
      cached = WWW.LoadFromCacheOrDownload(url, 3);
      return "started";
    }

    public static string CachedDone() { return cached.isDone.ToString(); }

    public static string CachedResult()
    {
      AssetBundle bundle = cached.assetBundle;
      string line = "bytes " + Bytes(cached.bytes) + " text " + cached.text + " bundle " + (bundle == null ? "null" : bundle.name) +
                    " error " + (cached.error ?? "null");
      if (bundle != null)
        bundle.Unload(true);
      cached.Dispose();
      cached = null;
      return line;
    }

    public static string Cache(string url)
    {
      string line = "ready " + Caching.ready + " enabled " + Caching.enabled;
      Caching.enabled = false;
      line += " " + Caching.enabled;
      Caching.enabled = true;
      line += " used " + Caching.spaceUsed + " " + Caching.spaceOccupied;
      Caching.maximumAvailableDiskSpace = 40;
      line += " max " + Caching.maximumAvailableDiskSpace + " free " + Caching.spaceFree + " " + Caching.spaceAvailable;
      Caching.expirationDelay = 20000000;
      line += " delay " + Caching.expirationDelay;
      Caching.expirationDelay = 3600;
      line += " " + Caching.expirationDelay;
      line += " cached " + Caching.IsVersionCached(url, 2) + " " + Caching.IsVersionCached(url, 9);
      line += " used " + Caching.MarkAsUsed(url, 2) + " " + Caching.MarkAsUsed(url, 9);
      line += " delete " + Caching.DeleteFromCache(url) + " version " + Caching.GetVersionFromCache(url);
      return line;
    }

    public static string CacheIndexAndClean(string otherCache)
    {
      string line = "";
      foreach (CacheIndex cache in Caching.index)
        line += "index " + cache.name + " " + cache.bytesUsed + " " + cache.expires + "; ";
      return line + "named " + Caching.CleanNamedCache(otherCache) + " clean " + Caching.CleanCache() + " used " + Caching.spaceUsed;
    }

    public static string WriteConsole(string text)
    {
      System.Console.Write(text);
      System.Console.Write((string)null);
      System.Console.Write('!');
      return "written";
    }
  }

  // Yields a download (and then a disposed one) from a coroutine.
  public class DownloadProbe : MonoBehaviour
  {
    public static string url;

    public static string SetUrl(string value) { url = value; return "set"; }

    public void Begin() { StartCoroutine(Run()); }

    IEnumerator Run()
    {
      WWW www = new WWW(url);
      yield return www;
      Debug.Log("downloaded " + www.isDone + " " + www.text);
      www.Dispose();
      yield return www;
      Debug.Log("after disposed");
    }
  }
}

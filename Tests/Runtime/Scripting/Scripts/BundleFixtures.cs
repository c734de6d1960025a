// Asset bundles and resources as a script uses them: each step is logged
// through Debug.Log for the tests to read.
using System;
using System.Collections;
using BrimoEngine;
using Object = BrimoEngine.Object;

namespace BrimoTests
{
  public class BundleProbe : MonoBehaviour
  {
    public static string bundlePath;
    public static AssetBundle loaded;

    public static void SetPath(string path) { bundlePath = path; }
    public static string UnloadLoaded(bool all) { loaded.Unload(all); loaded = null; return "unloaded"; }

    static string Describe(Object o) { return o == null ? "null" : o.GetType().Name + " " + o.name; }

    static string DescribeAll(Object[] objects)
    {
      string text = objects.Length.ToString();
      foreach (Object o in objects)
        text += ", " + Describe(o);
      return text;
    }

    public void Begin() { StartCoroutine(Run()); }

    IEnumerator Run()
    {
      AssetBundleCreateRequest request = AssetBundle.CreateFromMemory(System.IO.File.ReadAllBytes(bundlePath));
      Debug.Log("waits " + request.isDone);
      yield return request;
      AssetBundle bundle = request.assetBundle;
      Debug.Log("done " + request.isDone + " " + request.progress + " " + (bundle != null));
      if (bundle == null)
        yield break;
      loaded = bundle;
      Debug.Log("main " + Describe(bundle.mainAsset));
      Debug.Log("contains " + bundle.Contains("MIXED") + " " + bundle.Contains("Capital"));
      Debug.Log("text " + Describe(bundle.Load("MIXED", typeof(TextAsset))));
      Debug.Log("component " + Describe(bundle.Load("Mixed", typeof(Transform))));
      Debug.Log("capital " + Describe(bundle.Load("Capital", typeof(Object))));
      Debug.Log("texture " + Describe(bundle.Load("tex")));
      Debug.Log("all " + DescribeAll(bundle.LoadAll(typeof(Object))));
      Debug.Log("components " + DescribeAll(bundle.LoadAll(typeof(Component))));
    }

    public static string LoadResources()
    {
      return Describe(Resources.Load("MIXED", typeof(Transform))) + "; " + Describe(Resources.Load("mixed", typeof(TextAsset))) +
             "; " + Describe(Resources.Load("mixed", typeof(Light))) + "; " + DescribeAll(Resources.LoadAll("Folder", typeof(Object))) +
             "; " + DescribeAll(Resources.LoadAll("", typeof(TextAsset)));
    }

    public static string NullTypes()
    {
      string text = "";
      try { Resources.Load("mixed", null); } catch (NullReferenceException e) { text += e.Message; }
      return text;
    }
  }
}

// Asset bundles and resources as scripts use them: the short forms of the
// loads default to every object type.
using System;

namespace BrimoEngine
{
  public sealed partial class AssetBundle
  {
    public Object Load(string name) { return Load(name, typeof(Object)); }
    public Object[] LoadAll() { return LoadAll(typeof(Object)); }
  }

  public sealed partial class AssetBundleRequest
  {
    public Object asset { get { return m_AssetBundle.Load(m_Path, m_Type); } }
  }

  public sealed partial class Resources
  {
    public static Object Load(string path) { return Load(path, typeof(Object)); }
    public static Object[] LoadAll(string path) { return LoadAll(path, typeof(Object)); }
  }
}

// Level loads as scripts ask for them: by index or by name, in place of the
// current level or added to it. LoadLevel and LoadLevelAdditive finish by the
// next frame; the Async forms finish in the background.
namespace BrimoEngine
{
  public enum ThreadPriority
  {
    Low = 0,
    BelowNormal = 1,
    Normal = 2,
    High = 4
  }

  public sealed partial class Resources {}

  public sealed partial class Application
  {
    public static void LoadLevel(int index) { LoadLevelAsync(null, index, false, true); }
    public static void LoadLevel(string name) { LoadLevelAsync(name, -1, false, true); }
    public static AsyncOperation LoadLevelAsync(int index) { return LoadLevelAsync(null, index, false, false); }
    public static AsyncOperation LoadLevelAsync(string levelName) { return LoadLevelAsync(levelName, -1, false, false); }
    public static void LoadLevelAdditive(int index) { LoadLevelAsync(null, index, true, true); }
    public static void LoadLevelAdditive(string name) { LoadLevelAsync(name, -1, true, true); }
    public static AsyncOperation LoadLevelAdditiveAsync(int index) { return LoadLevelAsync(null, index, true, false); }
    public static AsyncOperation LoadLevelAdditiveAsync(string levelName) { return LoadLevelAsync(levelName, -1, true, false); }
  }
}

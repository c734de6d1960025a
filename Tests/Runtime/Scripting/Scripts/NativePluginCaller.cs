// A script that calls a function of a native plug-in the game ships in
// its data folder's Plugins folder.
using System.Runtime.InteropServices;

namespace BrimoTests
{
  public class NativePluginCaller
  {
    [DllImport("ScriptPlugin")]
    private static extern int TestPluginAdd(int a, int b);

    public static string AddThroughPlugin()
    {
      return TestPluginAdd(2, 3).ToString();
    }
  }
}

// An assembly whose attributes the compiler turns into a version resource:
// the file version information tests read it back.
using System.Reflection;

[assembly: AssemblyFileVersion("1.2.3.4")]
[assembly: AssemblyInformationalVersion("9.8.7")]
[assembly: AssemblyCompany("Brimo Tests")]
[assembly: AssemblyProduct("Version Probe")]
[assembly: AssemblyTitle("Probe Title")]

public class VersionProbe
{
}

// The camera's enumerations; the Camera class itself is declared by the
// generated internal calls.
using System;

namespace BrimoEngine
{
  public enum CameraClearFlags
  {
    Skybox = 1,
    SolidColor = 2,
    Depth = 3,
    Nothing = 4
  }

  public enum RenderingPath
  {
    UsePlayerSettings = -1,
    VertexLit = 0,
    Forward = 1,
    DeferredLighting = 2
  }

  public enum TransparencySortMode
  {
    Default = 0,
    Perspective = 1,
    Orthographic = 2
  }

  [Flags]
  public enum DepthTextureMode
  {
    None = 0,
    Depth = 1,
    DepthNormals = 2
  }
}

// The camera's enumerations; the Camera class itself is declared by the
// generated internal calls.
using System;

namespace BrimoEngine
{
  public sealed partial class Camera
  {
    public bool RenderToCubemap(Cubemap cubemap) { return Internal_RenderToCubemapTexture(cubemap, 63); }
    public bool RenderToCubemap(Cubemap cubemap, int faceMask) { return Internal_RenderToCubemapTexture(cubemap, faceMask); }
    public bool RenderToCubemap(RenderTexture cubemap) { return Internal_RenderToCubemapRT(cubemap, 63); }
    public bool RenderToCubemap(RenderTexture cubemap, int faceMask) { return Internal_RenderToCubemapRT(cubemap, faceMask); }
  }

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

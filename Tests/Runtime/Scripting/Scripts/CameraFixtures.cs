// The camera API as scripts use it: each probe answers one line of text with
// what the calls reported, or the exception's type and message.
using System;
using System.Globalization;
using System.Runtime.Serialization;
using BrimoEngine;
using static BrimoTests.FixtureText;
using Object = BrimoEngine.Object;

namespace BrimoTests
{
  public static class CameraFixtures
  {
    static string R(Rect r) { return "(" + F(r.x) + " " + F(r.y) + " " + F(r.width) + " " + F(r.height) + ")"; }
    static string Failure(Exception e) { return e.GetType().Name + ":" + e.Message; }

    public static string Configure(Camera camera)
    {
      camera.fieldOfView = 90;
      camera.nearClipPlane = 0.5f;
      camera.farClipPlane = 50;
      camera.orthographicSize = 7;
      camera.orthographic = true;
      camera.orthographic = false;
      camera.cullingMask = -2;
      camera.backgroundColor = new Color(0.25f, 0.5f, 0.75f, 1);
      camera.clearFlags = CameraClearFlags.SolidColor;
      camera.renderingPath = RenderingPath.UsePlayerSettings;
      camera.transparencySortMode = TransparencySortMode.Orthographic;
      camera.useOcclusionCulling = false;
      camera.layerCullSpherical = true;
      camera.depthTextureMode = DepthTextureMode.Depth | DepthTextureMode.DepthNormals;
      return F(camera.fieldOfView) + " " + F(camera.nearClipPlane) + " " + F(camera.farClipPlane) + " " +
             F(camera.orthographicSize) + " " + camera.orthographic + " " + camera.cullingMask + " " +
             camera.backgroundColor.b + " " + camera.clearFlags + " " + camera.renderingPath + " " +
             camera.transparencySortMode + " " + camera.useOcclusionCulling + " " + camera.layerCullSpherical + " " +
             (int)camera.depthTextureMode;
    }

    // The rectangles on the window the test set, and the aspect they imply.
    public static string Rectangles(Camera camera)
    {
      camera.rect = new Rect(0.5f, 0, 0.5f, 1);
      string text = R(camera.pixelRect) + " " + F(camera.pixelWidth) + "x" + F(camera.pixelHeight) + " " + F(camera.aspect);
      camera.aspect = 3;
      camera.pixelRect = new Rect(0, 0, 100, 50);
      text += " " + R(camera.rect) + " " + F(camera.aspect);
      camera.ResetAspect();
      return text + " " + F(camera.aspect);
    }

    public static string Conversions(Camera camera)
    {
      Vector3 screen = camera.WorldToScreenPoint(new Vector3(0, 0, 10));
      Vector3 viewport = camera.WorldToViewportPoint(new Vector3(0, 0, 10));
      Vector3 back = camera.ScreenToWorldPoint(new Vector3(150, 75, 4));
      Vector3 fromViewport = camera.ViewportToWorldPoint(new Vector3(0.5f, 0.5f, 2));
      Ray ray = camera.ScreenPointToRay(new Vector3(100, 50, 0));
      Ray viewportRay = camera.ViewportPointToRay(new Vector3(0.5f, 0.5f, 0));
      return V(screen) + " " + V(viewport) + " " + V(back) + " " + V(fromViewport) + " " + V(ray.origin) + " " +
             V(ray.direction) + " " + V(viewportRay.direction) + " " + V(camera.ViewportToScreenPoint(new Vector3(1, 1, 3))) +
             " " + V(camera.ScreenToViewportPoint(new Vector3(50, 25, 3)));
    }

    // An explicit matrix holds until reset; the reset one follows the settings.
    static Matrix4x4 Identity()
    {
      Matrix4x4 m = new Matrix4x4();
      m.m00 = m.m11 = m.m22 = m.m33 = 1;
      return m;
    }

    // The camera's frustum planes, each as a b c d with full precision.
    public static string FrustumPlanes(Camera camera)
    {
      string text = "";
      foreach (Plane plane in GeometryUtility.CalculateFrustumPlanes(camera))
        text += (text.Length == 0 ? "" : ";") + plane.normal.x.ToString("R", CultureInfo.InvariantCulture) + " " +
                plane.normal.y.ToString("R", CultureInfo.InvariantCulture) + " " + plane.normal.z.ToString("R", CultureInfo.InvariantCulture) +
                " " + plane.distance.ToString("R", CultureInfo.InvariantCulture);
      return text;
    }

    public static void LoadPixelMatrix() { GL.LoadPixelMatrix(); }

    public static string Matrices(Camera camera)
    {
      Matrix4x4 explicitProjection = Identity();
      explicitProjection.m00 = 5;
      camera.projectionMatrix = explicitProjection;
      camera.fieldOfView = 30;
      string text = F(camera.projectionMatrix.m00);
      camera.ResetProjectionMatrix();
      text += " " + F(camera.projectionMatrix.m11);
      Matrix4x4 view = Identity();
      view.m03 = 4;
      camera.worldToCameraMatrix = view;
      text += " " + F(camera.worldToCameraMatrix.m03) + " " + F(camera.cameraToWorldMatrix.m03);
      camera.ResetWorldToCameraMatrix();
      return text + " " + F(camera.worldToCameraMatrix.m22) + " " + F(camera.cameraToWorldMatrix.m03);
    }

    public static string CullDistances(Camera camera, int length)
    {
      try
      {
        float[] distances = length < 0 ? null : new float[length];
        for (int i = 0; distances != null && i < distances.Length; ++i)
          distances[i] = i;
        camera.layerCullDistances = distances;
        float[] read = camera.layerCullDistances;
        return read.Length + " " + F(read[31]);
      }
      catch (Exception e)
      {
        return Failure(e);
      }
    }

    public static string Main()
    {
      Camera main = Camera.main;
      return main == null ? "none" : main.GetInstanceID().ToString();
    }

    public static string Lists()
    {
      string text = Camera.allCameras.Length.ToString();
      Camera current = Camera.current;
      return text + " " + (current == null ? "none" : current.GetInstanceID().ToString());
    }

    public static string SetupCurrent(Camera camera)
    {
      Camera.SetupCurrent(camera);
      Camera current = Camera.current;
      return current == null ? "none" : current.GetInstanceID().ToString();
    }

    // Each call, then what it answered or raised.
    public static string RenderOnDemand(Camera camera)
    {
      camera.Render();
      camera.RenderDontRestore();
      camera.RenderWithShader(null, "");
      camera.DoClear();
      bool cube = camera.RenderToCubemap((Cubemap)null);
      bool texture = camera.RenderToCubemap((RenderTexture)null, 1);
      return camera.actualRenderingPath + " " + cube + " " + texture + " " + (camera.targetTexture == null);
    }

    public static string CopyFrom(Camera camera, Camera other)
    {
      camera.CopyFrom(other);
      return F(camera.fieldOfView);
    }

    public static string Replace(Camera camera, Shader shader, string tag)
    {
      camera.SetReplacementShader(shader, tag);
      return "set";
    }

    public static string ResetReplacement(Camera camera)
    {
      camera.ResetReplacementShader();
      return "reset";
    }

    public static string Depth(Camera camera, float depth)
    {
      camera.depth = depth;
      return F(camera.depth);
    }

    public static string Gone(Camera camera)
    {
      try
      {
        return F(camera.fieldOfView);
      }
      catch (Exception e)
      {
        return Failure(e);
      }
    }

    public static string ProbePositions()
    {
      LightProbeGroup group = (LightProbeGroup)FormatterServices.GetUninitializedObject(typeof(LightProbeGroup));
      group.probePositions = new Vector3[] { new Vector3(1, 1, 1) };
      return group.probePositions.Length.ToString();
    }
  }
}

// Test scripts of the GL and GeometryUtility bindings: each drives the calls
// and answers what the script saw as text; the native test reads what reached
// the graphics device.
using System;
using System.Reflection;
using BrimoEngine;

namespace BrimoTests
{
  public static class GraphicsFixtures
  {
    static string Text(params float[] values)
    {
      string text = "";
      foreach (float value in values)
        text += (text.Length == 0 ? "" : " ") + value.ToString("R");
      return text;
    }

    static string Text(Matrix4x4 m)
    {
      return Text(m.m00, m.m10, m.m20, m.m30, m.m01, m.m11, m.m21, m.m31,
                  m.m02, m.m12, m.m22, m.m32, m.m03, m.m13, m.m23, m.m33);
    }

    // Column-major first, first + 1, ... first + 15.
    static Matrix4x4 Matrix(float f)
    {
      Matrix4x4 m = new Matrix4x4();
      m.m00 = f; m.m10 = f + 1; m.m20 = f + 2; m.m30 = f + 3;
      m.m01 = f + 4; m.m11 = f + 5; m.m21 = f + 6; m.m31 = f + 7;
      m.m02 = f + 8; m.m12 = f + 9; m.m22 = f + 10; m.m32 = f + 11;
      m.m03 = f + 12; m.m13 = f + 13; m.m23 = f + 14; m.m33 = f + 15;
      return m;
    }

    static Matrix4x4 Scale(float x, float y, float z)
    {
      Matrix4x4 m = new Matrix4x4();
      m.m00 = x; m.m11 = y; m.m22 = z; m.m33 = 1;
      return m;
    }

    // One quad with every vertex attribute, then each other mode; an invalid
    // mode's message last.
    public static string Immediate()
    {
      GL.Begin(GL.QUADS);
      GL.Color(new Color(1, 0.5F, 0.25F, 0.75F));
      GL.TexCoord2(0.5F, 0.25F);
      GL.TexCoord3(1, 2, 3);
      GL.TexCoord(new Vector3(4, 5, 6));
      GL.MultiTexCoord2(1, 7, 8);
      GL.MultiTexCoord3(2, 9, 10, 11);
      GL.MultiTexCoord(3, new Vector3(12, 13, 14));
      GL.Vertex3(1, 2, 3);
      GL.Vertex(new Vector3(4, 5, 6));
      GL.End();
      GL.Begin(GL.LINES);
      GL.Begin(GL.TRIANGLES);
      GL.Begin(GL.TRIANGLE_STRIP);
      try
      {
        GL.Begin(2);
        return "no exception";
      }
      catch (Exception e)
      {
        return e.GetType().Name + ": " + e.Message;
      }
    }

    public static void Clears()
    {
      Color c = new Color(0.25F, 0.5F, 0.75F, 1);
      GL.Clear(true, true, c);
      GL.Clear(true, false, c);
      GL.Clear(false, true, c);
      GL.Clear(false, false, c);
    }

    // The world matrix is replaced, not multiplied; the model-view is the
    // view times the world.
    public static string WorldAndModelView()
    {
      GL.LoadIdentity();
      GL.MultMatrix(Matrix(1));
      GL.MultMatrix(Scale(2, 3, 4));
      string first = Text(GL.modelview);
      GL.modelview = Scale(5, 6, 7);
      return first + ";" + Text(GL.modelview);
    }

    // Pushes, changes every matrix, then pops: the pushed matrices return.
    public static string PushChangePop()
    {
      GL.modelview = Scale(2, 2, 2);
      GL.LoadProjectionMatrix(Matrix(1));
      GL.PushMatrix();
      GL.LoadOrtho();
      GL.MultMatrix(Matrix(20));
      GL.PopMatrix();
      return Text(GL.modelview);
    }

    public static void PushMany(int count)
    {
      for (int i = 0; i < count; ++i)
        GL.PushMatrix();
    }

    public static void PopMany(int count)
    {
      for (int i = 0; i < count; ++i)
        GL.PopMatrix();
    }

    public static string GPUProjection(bool renderIntoTexture)
    {
      return Text(GL.GetGPUProjectionMatrix(Matrix(1), renderIntoTexture));
    }

    public static void PixelsAndViewport()
    {
      GL.LoadPixelMatrix(10, 210, 20, 120);
      GL.Viewport(new Rect(10.4F, 20.6F, 100.5F, 50.2F));
    }

    public static void OrthoAndDeviceState()
    {
      GL.LoadOrtho();
      GL.SetRevertBackfacing(true);
      GL.InvalidateState();
      GL.IssuePluginEvent(42);
    }

    // The identity's frustum is the unit cube; each plane as a b c d.
    public static string IdentityPlanes()
    {
      string text = "";
      foreach (Plane plane in GeometryUtility.CalculateFrustumPlanes(Scale(1, 1, 1)))
        text += (text.Length == 0 ? "" : ";") + Text(plane.normal.x, plane.normal.y, plane.normal.z, plane.distance);
      return text;
    }

    // A box inside, one straddling a face and one wholly outside the unit
    // cube, then no planes at all, then a null array.
    public static string BoxTests()
    {
      Plane[] cube = GeometryUtility.CalculateFrustumPlanes(Scale(1, 1, 1));
      string text = GeometryUtility.TestPlanesAABB(cube, new Bounds(new Vector3(0, 0, 0), new Vector3(1, 1, 1))) + " " +
                    GeometryUtility.TestPlanesAABB(cube, new Bounds(new Vector3(1, 0, 0), new Vector3(1, 1, 1))) + " " +
                    GeometryUtility.TestPlanesAABB(cube, new Bounds(new Vector3(3, 0, 0), new Vector3(1, 1, 1))) + " " +
                    GeometryUtility.TestPlanesAABB(new Plane[0], new Bounds(new Vector3(3, 0, 0), new Vector3(1, 1, 1)));
      try
      {
        GeometryUtility.TestPlanesAABB(null, new Bounds());
        return text + " no exception";
      }
      catch (NullReferenceException)
      {
        return text + " null refused";
      }
    }

    // The private extractor refuses an array too short for six planes.
    public static string ShortPlaneArray()
    {
      MethodInfo extract = typeof(GeometryUtility).GetMethod("Internal_ExtractPlanes", BindingFlags.NonPublic | BindingFlags.Static);
      Plane[] planes = new Plane[3];
      try
      {
        extract.Invoke(null, new object[] { planes, Scale(1, 1, 1) });
        return "no exception";
      }
      catch (TargetInvocationException e)
      {
        return e.InnerException.GetType().Name + " " + planes[0].distance;
      }
    }

    public static string LoadImage(Texture2D texture, byte[] bytes)
    {
      return texture.LoadImage(bytes).ToString();
    }

    // Packs a, nothing, b and a again; the rectangles, or "none".
    public static string PackTextures(Texture2D atlas, Texture2D a, Texture2D b)
    {
      Rect[] rects = atlas.PackTextures(new Texture2D[] { a, null, b, a }, 0);
      if (rects == null)
        return "none";
      string text = "";
      foreach (Rect r in rects)
        text += (text.Length == 0 ? "" : ", ") + Text(r.x, r.y, r.width, r.height);
      return text;
    }

    // Two live lights with a null and a destroyed one between them.
    public static string SetupVertexLights()
    {
      Light first = new GameObject("first").AddComponent<Light>();
      GameObject goneObject = new GameObject("gone");
      Light gone = goneObject.AddComponent<Light>();
      Light last = new GameObject("last").AddComponent<Light>();
      first.transform.position = new Vector3(1, 2, 3);
      last.transform.position = new Vector3(4, 5, 6);
      BrimoEngine.Object.DestroyImmediate(gone);
      Graphics.SetupVertexLights(new Light[] { first, null, gone, last });
      Graphics.SetupVertexLights(null);
      BrimoEngine.Object.DestroyImmediate(first.gameObject);
      BrimoEngine.Object.DestroyImmediate(last.gameObject);
      BrimoEngine.Object.DestroyImmediate(goneObject);
      return "done";
    }
  }
}

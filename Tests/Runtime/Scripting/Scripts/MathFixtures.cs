// Test scripts of the value-type math: each answer as text, floats as their
// bit patterns, for the native test to compare with the engine's own math.
using System;
using System.Reflection;
using BrimoEngine;

namespace BrimoTests
{
  public static class MathFixtures
  {
    static string Bits(params float[] values)
    {
      string text = "";
      foreach (float value in values)
        text += (text.Length == 0 ? "" : " ") + BitConverter.ToInt32(BitConverter.GetBytes(value), 0).ToString("x8");
      return text;
    }

    static string Bits(Vector3 v) { return Bits(v.x, v.y, v.z); }
    static string Bits(Quaternion q) { return Bits(q.x, q.y, q.z, q.w); }

    static string Bits(Matrix4x4 m)
    {
      return Bits(m.m00, m.m10, m.m20, m.m30, m.m01, m.m11, m.m21, m.m31,
                  m.m02, m.m12, m.m22, m.m32, m.m03, m.m13, m.m23, m.m33);
    }

    public static string PowersOfTwo()
    {
      int[] values = { 0, 1, 3, 5, 6, 64 };
      string closest = "", next = "", power = "";
      foreach (int value in values)
      {
        closest += " " + Mathf.ClosestPowerOfTwo(value);
        next += " " + Mathf.NextPowerOfTwo(value);
        power += " " + Mathf.IsPowerOfTwo(value);
      }
      return "closest" + closest + ";next" + next + ";power" + power;
    }

    public static string NoiseAndGamma()
    {
      return Bits(Mathf.PerlinNoise(3.2F, 1.5F), Mathf.PerlinNoise(-3.2F, -1.5F), Mathf.PerlinNoise(2F, 7F),
                  Mathf.GammaToLinearSpace(0.5F), Mathf.LinearToGammaSpace(0.5F));
    }

    public static string VectorCalls()
    {
      Vector3 from = new Vector3(1F, 0F, 0F);
      Vector3 to = new Vector3(0F, 0F, 3F);
      Vector3 a = new Vector3(0F, 2F, 0F);
      Vector3 b = new Vector3(1F, 1F, 0F);
      Vector3.OrthoNormalize(ref a, ref b);
      Vector3 c = new Vector3(0F, 0F, 5F);
      Vector3 d = new Vector3(1F, 0F, 1F);
      Vector3 e = new Vector3(1F, 1F, 1F);
      Vector3.OrthoNormalize(ref c, ref d, ref e);
      return "slerp " + Bits(Vector3.Slerp(from, to, 0.25F)) + ";clamped " + Bits(Vector3.Slerp(from, to, 2F)) +
             ";rotate " + Bits(Vector3.RotateTowards(from, to, 0.5F, 0.75F)) +
             ";ortho2 " + Bits(a) + " " + Bits(b) + ";ortho3 " + Bits(c) + " " + Bits(d) + " " + Bits(e);
    }

    public static string AxisAngles()
    {
      float angle;
      Vector3 axis;
      Quaternion.AngleAxis(90F, new Vector3(0F, 2F, 0F)).ToAngleAxis(out angle, out axis);
      string turn = Bits(angle) + " " + Bits(axis);
      new Quaternion(0F, 0F, 0F, -1F).ToAngleAxis(out angle, out axis);
      string fullTurn = Bits(angle) + " " + Bits(axis);
      new Quaternion(0F, 0F, 0F, 3F).ToAngleAxis(out angle, out axis);
      return "angleAxis " + Bits(Quaternion.AngleAxis(90F, new Vector3(0F, 2F, 0F))) +
             ";zeroAxis " + Bits(Quaternion.AngleAxis(90F, new Vector3(0F, 0F, 0F))) +
             ";axisAngle " + Bits(Quaternion.AxisAngle(new Vector3(3F, 0F, 4F), 1.25F)) +
             ";toAngleAxis " + turn + ";fullTurn " + fullTurn + ";none " + Bits(angle) + " " + Bits(axis);
    }

    public static string Rotations()
    {
      Quaternion a = Quaternion.Euler(10F, 20F, 30F);
      Quaternion b = Quaternion.Euler(-40F, 50F, 170F);
      Quaternion scaled = new Quaternion(a.x * 2F, a.y * 2F, a.z * 2F, a.w * 2F);
      return "euler " + Bits(a) + ";eulerAngles " + Bits(scaled.eulerAngles) +
             ";inverse " + Bits(Quaternion.Inverse(new Quaternion(1F, 2F, 3F, 4F))) +
             ";fromTo " + Bits(Quaternion.FromToRotation(new Vector3(1F, 0F, 0F), new Vector3(0F, 1F, 1F))) +
             ";slerp " + Bits(Quaternion.Slerp(a, b, 0.3F)) + ";slerpClamped " + Bits(Quaternion.Slerp(a, b, 1.5F)) +
             ";unclamped " + Bits(UnclampedSlerp(a, b, 1.5F)) +
             ";lerp " + Bits(Quaternion.Lerp(a, b, 0.3F)) + ";lerpClamped " + Bits(Quaternion.Lerp(a, b, -1F));
    }

    // Internal to the engine assembly, so reached by reflection.
    static Quaternion UnclampedSlerp(Quaternion from, Quaternion to, float t)
    {
      MethodInfo method = typeof(Quaternion).GetMethod("UnclampedSlerp", BindingFlags.NonPublic | BindingFlags.Static);
      return (Quaternion)method.Invoke(null, new object[] { from, to, t });
    }

    public static string LookRotations()
    {
      return "look " + Bits(Quaternion.LookRotation(new Vector3(1F, 0F, 1F), new Vector3(0F, 1F, 0F))) +
             ";parallel " + Bits(Quaternion.LookRotation(new Vector3(0F, 2F, 0F))) +
             ";zero " + Bits(Quaternion.LookRotation(new Vector3(0F, 0F, 0F), new Vector3(0F, 1F, 0F)));
    }

    static Matrix4x4 Identity(float offDiagonal)
    {
      Matrix4x4 m = new Matrix4x4();
      m.m00 = m.m11 = m.m22 = m.m33 = 1F;
      m.m21 = offDiagonal;
      return m;
    }

    public static string Matrices()
    {
      Matrix4x4 trs = Matrix4x4.TRS(new Vector3(1F, 2F, 3F), Quaternion.Euler(10F, 20F, 30F), new Vector3(2F, 3F, 4F));
      Matrix4x4 singular = new Matrix4x4();
      Matrix4x4 inverted;
      bool invertible = Matrix4x4.Invert(trs, out inverted);
      bool singularInvertible = Matrix4x4.Invert(singular, out singular);
      return "trs " + Bits(trs) + ";inverse " + Bits(trs.inverse) + ";invert " + invertible + " " + Bits(inverted) +
             ";singular " + singularInvertible + " " + Bits(new Matrix4x4().inverse) +
             ";transpose " + Bits(trs.transpose) +
             ";identity " + Identity(0F).isIdentity + " " + Identity(0.000001F).isIdentity + " " + Identity(0.001F).isIdentity +
             ";ortho " + Bits(Matrix4x4.Ortho(-2F, 3F, -1F, 4F, 0.5F, 100F)) +
             ";perspective " + Bits(Matrix4x4.Perspective(60F, 1.5F, 0.3F, 1000F));
    }

    public static string BoundsCalls()
    {
      Bounds box = new Bounds(new Vector3(1F, 0F, 0F), new Vector3(2F, 2F, 2F));
      float outside, inside, missed;
      bool hit = box.IntersectRay(new Ray(new Vector3(-4F, 0F, 0F), new Vector3(1F, 0F, 0F)), out outside);
      bool fromInside = box.IntersectRay(new Ray(new Vector3(1F, 0F, 0F), new Vector3(0F, 1F, 0F)), out inside);
      bool miss = box.IntersectRay(new Ray(new Vector3(-4F, 5F, 0F), new Vector3(1F, 0F, 0F)), out missed);
      return "contains " + box.Contains(new Vector3(1.5F, 0.5F, -0.5F)) + " " + box.Contains(new Vector3(2.5F, 0F, 0F)) +
             ";sqrDistance " + box.SqrDistance(new Vector3(5F, 3F, 0F)) + " " + box.SqrDistance(new Vector3(1F, 0F, 0F)) +
             ";ray " + hit + " " + outside + " " + fromInside + " " + inside + " " + miss + " " + missed +
             " " + box.IntersectRay(new Ray(new Vector3(1F, 5F, 0F), new Vector3(0F, -1F, 0F)));
    }
  }
}

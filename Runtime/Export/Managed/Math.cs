// The scripts' value-type math around the engine's math calls: the degree
// forms of the rotations, the calls that write through ref and out
// arguments, and the instance forms of the static calls. The arithmetic is
// native, so scripts and engine agree to the bit.
using System;
using System.Runtime.CompilerServices;

namespace BrimoEngine
{
  public partial struct Mathf
  {
    public const float PI = 3.14159274F;
    public const float Deg2Rad = PI * 2F / 360F;
    // The engine's own factor, so that script angles match native ones.
    public const float Rad2Deg = 57.2957764F;
    public const float Infinity = float.PositiveInfinity;
  }

  public partial struct Vector3
  {
    public static void OrthoNormalize(ref Vector3 normal, ref Vector3 tangent)
    {
      INTERNAL_CALL_Internal_OrthoNormalize2(ref normal, ref tangent);
    }

    public static void OrthoNormalize(ref Vector3 normal, ref Vector3 tangent, ref Vector3 binormal)
    {
      INTERNAL_CALL_Internal_OrthoNormalize3(ref normal, ref tangent, ref binormal);
    }

    [MethodImpl(MethodImplOptions.InternalCall)]
    private static extern void INTERNAL_CALL_Internal_OrthoNormalize2(ref Vector3 a, ref Vector3 b);
    [MethodImpl(MethodImplOptions.InternalCall)]
    private static extern void INTERNAL_CALL_Internal_OrthoNormalize3(ref Vector3 a, ref Vector3 b, ref Vector3 c);
  }

  public partial struct Quaternion
  {
    // Angles in degrees, applied z first, then x, then y.
    public static Quaternion Euler(float x, float y, float z)
    {
      return Internal_FromEulerRad(new Vector3(x * Mathf.Deg2Rad, y * Mathf.Deg2Rad, z * Mathf.Deg2Rad));
    }

    public static Quaternion Euler(Vector3 euler)
    {
      return Euler(euler.x, euler.y, euler.z);
    }

    // Each angle in degrees, 0 to 360.
    public Vector3 eulerAngles
    {
      get
      {
        Vector3 radians = Internal_ToEulerRad(this);
        return new Vector3(radians.x * Mathf.Rad2Deg, radians.y * Mathf.Rad2Deg, radians.z * Mathf.Rad2Deg);
      }
      set { this = Euler(value); }
    }

    public static Quaternion LookRotation(Vector3 forward)
    {
      return LookRotation(forward, new Vector3(0F, 1F, 0F));
    }

    public void SetLookRotation(Vector3 view, Vector3 up)
    {
      this = LookRotation(view, up);
    }

    public void SetLookRotation(Vector3 view)
    {
      this = LookRotation(view);
    }

    public void SetFromToRotation(Vector3 fromDirection, Vector3 toDirection)
    {
      this = FromToRotation(fromDirection, toDirection);
    }

    // The angle in degrees.
    public void ToAngleAxis(out float angle, out Vector3 axis)
    {
      Quaternion self = this;
      INTERNAL_CALL_Internal_ToAxisAngleRad(ref self, out axis, out angle);
      angle *= Mathf.Rad2Deg;
    }

    [MethodImpl(MethodImplOptions.InternalCall)]
    private static extern void INTERNAL_CALL_Internal_ToAxisAngleRad(ref Quaternion q, out Vector3 axis, out float angle);
  }

  public partial struct Matrix4x4
  {
    // The zero matrix when this one has no inverse.
    public Matrix4x4 inverse { get { return Inverse(this); } }

    public Matrix4x4 transpose { get { return Transpose(this); } }

    // Element (row, column) of a column-major matrix.
    public float this[int row, int column]
    {
      get { return GetElement(row + column * 4); }
      set { SetElement(row + column * 4, value); }
    }

    // Summed in the engine's order (k = 0 to 3, single precision), so the
    // product agrees with the native one.
    public static Matrix4x4 operator *(Matrix4x4 lhs, Matrix4x4 rhs)
    {
      Matrix4x4 product = new Matrix4x4();
      for (int row = 0; row < 4; ++row)
      {
        for (int column = 0; column < 4; ++column)
        {
          float sum = 0.0F;
          for (int k = 0; k < 4; ++k)
            sum += lhs[row, k] * rhs[k, column];
          product[row, column] = sum;
        }
      }
      return product;
    }

    float GetElement(int index)
    {
      switch (index)
      {
        case 0: return m00; case 1: return m10; case 2: return m20; case 3: return m30;
        case 4: return m01; case 5: return m11; case 6: return m21; case 7: return m31;
        case 8: return m02; case 9: return m12; case 10: return m22; case 11: return m32;
        case 12: return m03; case 13: return m13; case 14: return m23; case 15: return m33;
        default: throw new IndexOutOfRangeException("Invalid matrix index!");
      }
    }

    void SetElement(int index, float value)
    {
      switch (index)
      {
        case 0: m00 = value; break; case 1: m10 = value; break; case 2: m20 = value; break; case 3: m30 = value; break;
        case 4: m01 = value; break; case 5: m11 = value; break; case 6: m21 = value; break; case 7: m31 = value; break;
        case 8: m02 = value; break; case 9: m12 = value; break; case 10: m22 = value; break; case 11: m32 = value; break;
        case 12: m03 = value; break; case 13: m13 = value; break; case 14: m23 = value; break; case 15: m33 = value; break;
        default: throw new IndexOutOfRangeException("Invalid matrix index!");
      }
    }

    // False, with dest the zero matrix, when inMatrix has no inverse.
    public static bool Invert(Matrix4x4 inMatrix, out Matrix4x4 dest)
    {
      return INTERNAL_CALL_Invert(ref inMatrix, out dest);
    }

    [MethodImpl(MethodImplOptions.InternalCall)]
    private static extern bool INTERNAL_CALL_Invert(ref Matrix4x4 m, out Matrix4x4 result);
  }

  public partial struct Bounds
  {
    public bool Contains(Vector3 point)
    {
      return Internal_Contains(this, point);
    }

    // 0 for a point inside.
    public float SqrDistance(Vector3 point)
    {
      return Internal_SqrDistance(this, point);
    }

    public bool IntersectRay(Ray ray)
    {
      float distance;
      return IntersectRay(ray, out distance);
    }

    // The distance along the ray to where it enters the box: negative when
    // the ray starts inside, 0 when it misses.
    public bool IntersectRay(Ray ray, out float distance)
    {
      Bounds self = this;
      return INTERNAL_CALL_Internal_IntersectRay(ref self, ref ray, out distance);
    }

    [MethodImpl(MethodImplOptions.InternalCall)]
    private static extern bool INTERNAL_CALL_Internal_IntersectRay(ref Bounds m, ref Ray ray, out float distance);
  }
}

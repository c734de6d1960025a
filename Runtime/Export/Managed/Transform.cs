// The overloads of the transform API made of its internal calls: moving and
// turning in the transform's own space or the world's, turning about a
// point, looking at another transform, the conversions by components, and
// the enumeration of the children. Angles here are in degrees; the
// RotateAround and RotateAroundLocal calls take radians as passed.
using System;
using System.Collections;

namespace BrimoEngine
{
  // The space a translation or rotation is given in.
  public enum Space
  {
    World = 0,
    Self = 1
  }

  public partial class Transform : IEnumerable
  {
    const float kDegToRad = 0.0174532924f;

    public void Translate(Vector3 translation) { Translate(translation, Space.Self); }

    public void Translate(Vector3 translation, Space relativeTo)
    {
      if (relativeTo == Space.World)
        position = Add(position, translation);
      else
        position = Add(position, TransformDirection(translation));
    }

    public void Translate(float x, float y, float z) { Translate(new Vector3(x, y, z), Space.Self); }

    public void Translate(float x, float y, float z, Space relativeTo) { Translate(new Vector3(x, y, z), relativeTo); }

    // Along the axes of another transform; a null one means the world's.
    public void Translate(Vector3 translation, Transform relativeTo)
    {
      if (relativeTo != null)
        position = Add(position, relativeTo.TransformDirection(translation));
      else
        position = Add(position, translation);
    }

    public void Translate(float x, float y, float z, Transform relativeTo) { Translate(new Vector3(x, y, z), relativeTo); }

    public void Rotate(Vector3 eulerAngles) { Rotate(eulerAngles, Space.Self); }

    public void Rotate(Vector3 eulerAngles, Space relativeTo)
    {
      Quaternion turn = Euler(eulerAngles);
      if (relativeTo == Space.Self)
        localRotation = Multiply(localRotation, turn);
      else
        rotation = Multiply(turn, rotation);
    }

    public void Rotate(float xAngle, float yAngle, float zAngle) { Rotate(new Vector3(xAngle, yAngle, zAngle), Space.Self); }

    public void Rotate(float xAngle, float yAngle, float zAngle, Space relativeTo)
    {
      Rotate(new Vector3(xAngle, yAngle, zAngle), relativeTo);
    }

    public void Rotate(Vector3 axis, float angle) { Rotate(axis, angle, Space.Self); }

    public void Rotate(Vector3 axis, float angle, Space relativeTo)
    {
      // About the transform's own axis: the turn follows the local rotation.
      if (relativeTo == Space.Self)
        localRotation = Multiply(localRotation, AngleAxis(angle, axis));
      else
        RotateAround(axis, angle * kDegToRad);
    }

    // Turns by angle degrees about the world axis through the world point:
    // the position swings round the point and the rotation turns with it.
    public void RotateAround(Vector3 point, Vector3 axis, float angle)
    {
      Vector3 offset = Subtract(position, point);
      position = Add(point, Apply(AngleAxis(angle, axis), offset));
      RotateAround(axis, angle * kDegToRad);
    }

    // A null target leaves the rotation as it is.
    public void LookAt(Transform target) { LookAt(target, new Vector3(0, 1, 0)); }

    public void LookAt(Transform target, Vector3 worldUp)
    {
      if (target != null)
        LookAt(target.position, worldUp);
    }

    public void LookAt(Vector3 worldPosition) { LookAt(worldPosition, new Vector3(0, 1, 0)); }

    public Vector3 TransformDirection(float x, float y, float z) { return TransformDirection(new Vector3(x, y, z)); }

    public Vector3 InverseTransformDirection(float x, float y, float z) { return InverseTransformDirection(new Vector3(x, y, z)); }

    public Vector3 TransformPoint(float x, float y, float z) { return TransformPoint(new Vector3(x, y, z)); }

    public Vector3 InverseTransformPoint(float x, float y, float z) { return InverseTransformPoint(new Vector3(x, y, z)); }

    // The children in their order, read live: detaching one while walking
    // moves the rest up.
    public IEnumerator GetEnumerator() { return new Enumerator(this); }

    sealed class Enumerator : IEnumerator
    {
      readonly Transform m_Outer;
      int m_Index = -1;

      internal Enumerator(Transform outer) { m_Outer = outer; }

      public object Current { get { return m_Outer.GetChild(m_Index); } }

      public bool MoveNext()
      {
        return ++m_Index < m_Outer.childCount;
      }

      public void Reset() { m_Index = -1; }
    }

    // --- The little vector and rotation arithmetic the overloads need ---------------------------

    static Vector3 Add(Vector3 a, Vector3 b) { return new Vector3(a.x + b.x, a.y + b.y, a.z + b.z); }

    static Vector3 Subtract(Vector3 a, Vector3 b) { return new Vector3(a.x - b.x, a.y - b.y, a.z - b.z); }

    static Quaternion Multiply(Quaternion a, Quaternion b)
    {
      return new Quaternion(a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
                            a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z,
                            a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x,
                            a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
    }

    // v turned by the unit rotation q.
    static Vector3 Apply(Quaternion q, Vector3 v)
    {
      Quaternion turned = Multiply(Multiply(q, new Quaternion(v.x, v.y, v.z, 0)), new Quaternion(-q.x, -q.y, -q.z, q.w));
      return new Vector3(turned.x, turned.y, turned.z);
    }

    // Identity for an axis too short to have a direction.
    static Quaternion AngleAxis(float degrees, Vector3 axis)
    {
      float length = (float)Math.Sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
      if (length <= 0.00001f)
        return new Quaternion(0, 0, 0, 1);
      float half = degrees * kDegToRad * 0.5f;
      float s = (float)Math.Sin(half) / length;
      return new Quaternion(axis.x * s, axis.y * s, axis.z * s, (float)Math.Cos(half));
    }

    // Z first, then x, then y, as the engine composes Euler angles.
    static Quaternion Euler(Vector3 degrees)
    {
      Quaternion x = AngleAxis(degrees.x, new Vector3(1, 0, 0));
      Quaternion y = AngleAxis(degrees.y, new Vector3(0, 1, 0));
      Quaternion z = AngleAxis(degrees.z, new Vector3(0, 0, 1));
      return Multiply(Multiply(y, x), z);
    }
  }
}

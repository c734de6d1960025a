// Immediate-mode drawing and the frustum helpers as scripts see them; the
// externs come from the generated declarations.
namespace BrimoEngine
{
  // Which point of a text block lies at its origin.
  public enum TextAnchor
  {
    UpperLeft = 0,
    UpperCenter = 1,
    UpperRight = 2,
    MiddleLeft = 3,
    MiddleCenter = 4,
    MiddleRight = 5,
    LowerLeft = 6,
    LowerCenter = 7,
    LowerRight = 8
  }

  // How the lines of a text block line up.
  public enum TextAlignment
  {
    Left = 0,
    Center = 1,
    Right = 2
  }

  // Font style bits.
  public enum FontStyle
  {
    Normal = 0,
    Bold = 1,
    Italic = 2,
    BoldAndItalic = 3
  }

  public sealed partial class GL
  {
    // The primitive modes of Begin.
    public const int TRIANGLES = 4;
    public const int TRIANGLE_STRIP = 5;
    public const int QUADS = 7;
    public const int LINES = 1;

    public static void LoadPixelMatrix(float left, float right, float bottom, float top)
    {
      LoadPixelMatrixArgs(left, right, bottom, top);
    }
  }

  // a·x + b·y + c·z + d = 0 with a unit normal (a, b, c); laid out as the
  // engine's plane.
  public struct Plane
  {
    private Vector3 m_Normal;
    private float m_Distance;

    public Plane(Vector3 inNormal, float d)
    {
      m_Normal = Normalized(inNormal);
      m_Distance = d;
    }

    public Plane(Vector3 inNormal, Vector3 inPoint)
    {
      m_Normal = Normalized(inNormal);
      m_Distance = -Dot(m_Normal, inPoint);
    }

    public Vector3 normal { get { return m_Normal; } set { m_Normal = value; } }
    public float distance { get { return m_Distance; } set { m_Distance = value; } }

    public float GetDistanceToPoint(Vector3 inPt) { return Dot(m_Normal, inPt) + m_Distance; }
    public bool GetSide(Vector3 inPt) { return GetDistanceToPoint(inPt) > 0.0F; }

    static float Dot(Vector3 a, Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

    static Vector3 Normalized(Vector3 v)
    {
      float length = (float)System.Math.Sqrt(Dot(v, v));
      return length > 1E-05F ? new Vector3(v.x / length, v.y / length, v.z / length) : new Vector3(0, 0, 0);
    }
  }

  public sealed partial class GeometryUtility
  {
    // Left, right, bottom, top, near, far; normals point inwards.
    public static Plane[] CalculateFrustumPlanes(Matrix4x4 worldToProjectionMatrix)
    {
      Plane[] planes = new Plane[6];
      Internal_ExtractPlanes(planes, worldToProjectionMatrix);
      return planes;
    }

    // The planes of what the camera sees: its projection after its view.
    public static Plane[] CalculateFrustumPlanes(Camera camera)
    {
      return CalculateFrustumPlanes(camera.projectionMatrix * camera.worldToCameraMatrix);
    }
  }
}

// Value types shared with native code: the same fields in the same order on
// both sides, so they cross the boundary as plain copies.
using System;
using System.Runtime.InteropServices;

namespace BrimoEngine
{
  [StructLayout(LayoutKind.Sequential)]
  public partial struct Vector2
  {
    public float x;
    public float y;
    public Vector2(float x, float y) { this.x = x; this.y = y; }
  }

  [StructLayout(LayoutKind.Sequential)]
  public partial struct Vector3
  {
    public float x;
    public float y;
    public float z;
    public Vector3(float x, float y, float z) { this.x = x; this.y = y; this.z = z; }
  }

  [StructLayout(LayoutKind.Sequential)]
  public partial struct Vector4
  {
    public float x;
    public float y;
    public float z;
    public float w;
    public Vector4(float x, float y, float z, float w) { this.x = x; this.y = y; this.z = z; this.w = w; }
  }

  [StructLayout(LayoutKind.Sequential)]
  public partial struct Rect
  {
    private float m_XMin;
    private float m_YMin;
    private float m_Width;
    private float m_Height;
    public Rect(float left, float top, float width, float height)
    {
      m_XMin = left;
      m_YMin = top;
      m_Width = width;
      m_Height = height;
    }
    public float x { get { return m_XMin; } set { m_XMin = value; } }
    public float y { get { return m_YMin; } set { m_YMin = value; } }
    public float width { get { return m_Width; } set { m_Width = value; } }
    public float height { get { return m_Height; } set { m_Height = value; } }
  }

  [StructLayout(LayoutKind.Sequential)]
  public partial struct Quaternion
  {
    public float x;
    public float y;
    public float z;
    public float w;
    public Quaternion(float x, float y, float z, float w) { this.x = x; this.y = y; this.z = z; this.w = w; }
  }

  // Column-major, as the native matrices store it.
  [StructLayout(LayoutKind.Sequential)]
  public partial struct Matrix4x4
  {
    public float m00, m10, m20, m30;
    public float m01, m11, m21, m31;
    public float m02, m12, m22, m32;
    public float m03, m13, m23, m33;
  }

  [StructLayout(LayoutKind.Sequential)]
  public partial struct Bounds
  {
    private Vector3 m_Center;
    private Vector3 m_Extents;
    public Bounds(Vector3 center, Vector3 size)
    {
      m_Center = center;
      m_Extents = new Vector3(size.x * 0.5F, size.y * 0.5F, size.z * 0.5F);
    }
    public Vector3 center { get { return m_Center; } set { m_Center = value; } }
    public Vector3 extents { get { return m_Extents; } set { m_Extents = value; } }
  }

  [StructLayout(LayoutKind.Sequential)]
  public partial struct Resolution
  {
    private int m_Width;
    private int m_Height;
    private int m_RefreshRate;
    public int width { get { return m_Width; } set { m_Width = value; } }
    public int height { get { return m_Height; } set { m_Height = value; } }
    public int refreshRate { get { return m_RefreshRate; } set { m_RefreshRate = value; } }
  }

  [StructLayout(LayoutKind.Sequential)]
  public partial struct Color
  {
    public float r;
    public float g;
    public float b;
    public float a;
    public Color(float r, float g, float b, float a) { this.r = r; this.g = g; this.b = b; this.a = a; }
  }

  [StructLayout(LayoutKind.Sequential)]
  public partial struct Color32
  {
    public byte r;
    public byte g;
    public byte b;
    public byte a;
    public Color32(byte r, byte g, byte b, byte a) { this.r = r; this.g = g; this.b = b; this.a = a; }
  }

  [StructLayout(LayoutKind.Sequential)]
  public partial struct Particle
  {
    private Vector3 m_Position;
    private Vector3 m_Velocity;
    private float m_Size;
    private float m_Rotation;
    private float m_AngularVelocity;
    private float m_Energy;
    private float m_StartEnergy;
    private Color m_Color;
  }

  [StructLayout(LayoutKind.Sequential)]
  public partial struct LayerMask
  {
    private int m_Mask;
    public int value { get { return m_Mask; } set { m_Mask = value; } }
  }

  [StructLayout(LayoutKind.Sequential)]
  public partial struct RaycastHit
  {
    private Vector3 m_Point;
    private Vector3 m_Normal;
    private int m_FaceID;
    private float m_Distance;
    private Vector2 m_UV;
    private Collider m_Collider;
  }

  [StructLayout(LayoutKind.Sequential)]
  public partial struct ContactPoint
  {
    internal Vector3 m_Point;
    internal Vector3 m_Normal;
    internal Collider m_ThisCollider;
    internal Collider m_OtherCollider;
  }

  [StructLayout(LayoutKind.Sequential)]
  public partial struct Keyframe
  {
    private float m_Time;
    private float m_Value;
    private float m_InTangent;
    private float m_OutTangent;
    public Keyframe(float time, float value, float inTangent, float outTangent)
    {
      m_Time = time;
      m_Value = value;
      m_InTangent = inTangent;
      m_OutTangent = outTangent;
    }
    public float time { get { return m_Time; } set { m_Time = value; } }
    public float value { get { return m_Value; } set { m_Value = value; } }
    public float inTangent { get { return m_InTangent; } set { m_InTangent = value; } }
    public float outTangent { get { return m_OutTangent; } set { m_OutTangent = value; } }
  }

  [StructLayout(LayoutKind.Sequential)]
  public partial struct Ray
  {
    private Vector3 m_Origin;
    private Vector3 m_Direction;
    public Ray(Vector3 origin, Vector3 direction) { m_Origin = origin; m_Direction = direction; }
    public Vector3 origin { get { return m_Origin; } set { m_Origin = value; } }
    public Vector3 direction { get { return m_Direction; } set { m_Direction = value; } }
  }

  [StructLayout(LayoutKind.Sequential)]
  public partial struct BoneWeight
  {
    private float m_Weight0;
    private float m_Weight1;
    private float m_Weight2;
    private float m_Weight3;
    private int m_BoneIndex0;
    private int m_BoneIndex1;
    private int m_BoneIndex2;
    private int m_BoneIndex3;
  }

  [StructLayout(LayoutKind.Sequential)]
  public partial struct NetworkPlayer
  {
    internal int index;
  }

  [StructLayout(LayoutKind.Sequential)]
  public partial struct NetworkViewID
  {
    private int a;
    private int b;
    private int c;
  }

  [StructLayout(LayoutKind.Sequential)]
  public partial struct NetworkMessageInfo
  {
    private double m_TimeStamp;
    private NetworkPlayer m_Sender;
    private NetworkViewID m_ViewID;
  }

  [StructLayout(LayoutKind.Sequential)]
  public partial struct TreeInstance
  {
    public Vector3 position;
    public float widthScale;
    public float heightScale;
    public Color32 color;
    public Color32 lightmapColor;
    public int prototypeIndex;
    internal float temporaryDistance;
  }

  [StructLayout(LayoutKind.Sequential)]
  public partial struct CacheIndex
  {
    public string name;
    public int bytesUsed;
    public int expires;
  }
}

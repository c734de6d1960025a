// Managed classes that are not engine objects. Those that stand for a native
// record hold its address in one pointer-sized field right after the object
// header (zero once the record is gone); the player checks that layout after
// every assembly load.
using System;
using System.Collections;
using System.Runtime.InteropServices;

namespace BrimoEngine
{
  [StructLayout(LayoutKind.Sequential)]
  public partial class YieldInstruction {}

  [StructLayout(LayoutKind.Sequential)]
  public sealed partial class WaitForSeconds : YieldInstruction
  {
    internal float m_Seconds;
    public WaitForSeconds(float seconds) { m_Seconds = seconds; }
  }

  public sealed partial class WaitForFixedUpdate : YieldInstruction {}
  public sealed partial class WaitForEndOfFrame : YieldInstruction {}

  [StructLayout(LayoutKind.Sequential)]
  public sealed partial class Coroutine : YieldInstruction
  {
    internal IntPtr m_Ptr;
    private Coroutine() {}
  }

  [StructLayout(LayoutKind.Sequential)]
  public partial class AsyncOperation : YieldInstruction
  {
    internal IntPtr m_Ptr;
    ~AsyncOperation() { InternalDestroy(); }
  }

  [StructLayout(LayoutKind.Sequential)]
  public sealed partial class AssetBundleCreateRequest : AsyncOperation {}

  [StructLayout(LayoutKind.Sequential)]
  public sealed partial class AssetBundleRequest : AsyncOperation
  {
    internal AssetBundle m_AssetBundle;
    internal string m_Path;
    internal Type m_Type;
  }

  [StructLayout(LayoutKind.Sequential)]
  public sealed partial class AnimationState
  {
    internal IntPtr m_Ptr;
  }

  [StructLayout(LayoutKind.Sequential)]
  public sealed partial class AnimationCurve
  {
    internal IntPtr m_Ptr;
    public AnimationCurve() { Init(); }
    ~AnimationCurve() { Cleanup(); }
  }

  [StructLayout(LayoutKind.Sequential)]
  public sealed partial class AnimationEvent
  {
    internal IntPtr m_Ptr;
    // 1 when a script made the event; a handler's event is the clip's.
    internal int m_Source;
    ~AnimationEvent() { Destroy(); }
  }

  [StructLayout(LayoutKind.Sequential)]
  public sealed partial class GUIStyle
  {
    internal IntPtr m_Ptr;
  }

  [StructLayout(LayoutKind.Sequential)]
  public sealed partial class IDList
  {
    internal IntPtr m_Ptr;
  }

  [StructLayout(LayoutKind.Sequential)]
  public sealed partial class BitStream
  {
    internal IntPtr m_Ptr;
  }

  // An ICMP echo to one address; the native ping lives until both this and
  // the ping thread have let go.
  [StructLayout(LayoutKind.Sequential)]
  public sealed partial class Ping
  {
    internal IntPtr m_Ptr;
    ~Ping() { DestroyPing(); }
  }

  [StructLayout(LayoutKind.Sequential)]
  public sealed partial class WWW : IDisposable
  {
    internal IntPtr m_Ptr;
  }

  // The three renderers a terrain draws one camera with: each owns its
  // native renderer until Dispose (Cleanup for the trees).
  [StructLayout(LayoutKind.Sequential)]
  public sealed partial class TerrainRenderer
  {
    internal IntPtr m_Ptr;
  }

  [StructLayout(LayoutKind.Sequential)]
  public sealed partial class DetailRenderer
  {
    internal IntPtr m_Ptr;
  }

  [StructLayout(LayoutKind.Sequential)]
  public sealed partial class TreeRenderer
  {
    internal IntPtr m_Ptr;
  }

  // Holds the GUI's event record inline, field by field under the native
  // record's names; the player copies an event in by those names. The
  // command name is a native text each event owns: copies get their own.
  [StructLayout(LayoutKind.Sequential)]
  public sealed partial class Event
  {
    internal int m_Type;
    internal float m_MousePositionX;
    internal float m_MousePositionY;
    internal float m_DeltaX;
    internal float m_DeltaY;
    internal int m_Button;
    internal uint m_Modifiers;
    internal float m_Pressure;
    internal int m_ClickCount;
    internal char m_Character;
    internal ushort m_KeyCode;
    internal IntPtr m_CommandName;

    ~Event()
    {
      if (m_CommandName != IntPtr.Zero)
        m_CommandName = ConvertStringToCString(m_CommandName, null);
    }

    // The event of the OnGUI call that runs.
    static Event s_Current;
    public static Event current { get { return s_Current; } set { s_Current = value; } }

    public EventType type { get { return (EventType)m_Type; } set { m_Type = (int)value; } }
    public Vector2 mousePosition
    {
      get { return new Vector2(m_MousePositionX, m_MousePositionY); }
      set { m_MousePositionX = value.x; m_MousePositionY = value.y; }
    }
    public int button { get { return m_Button; } }
    public int clickCount { get { return m_ClickCount; } }
    public char character { get { return m_Character; } }
    public string commandName
    {
      get { return ConvertCStringToString(m_CommandName); }
      set { m_CommandName = ConvertStringToCString(m_CommandName, value); }
    }
    public void Use() { m_Type = (int)EventType.Used; }
  }

  public partial class Collision
  {
    internal Vector3 m_RelativeVelocity;
    internal Rigidbody m_Rigidbody;
    internal Collider m_Collider;
    internal ContactPoint[] m_Contacts;
  }

  public partial class ControllerColliderHit
  {
    internal CharacterController m_Controller;
    internal Collider m_Collider;
    internal Vector3 m_Point;
    internal Vector3 m_Normal;
    internal Vector3 m_MoveDirection;
    internal float m_MoveLength;
    internal int m_Push;

    public CharacterController controller { get { return m_Controller; } }
    public Collider collider { get { return m_Collider; } }
    public GameObject gameObject { get { return m_Collider != null ? m_Collider.gameObject : null; } }
    public Transform transform { get { return m_Collider != null ? m_Collider.transform : null; } }
    public Vector3 point { get { return m_Point; } }
    public Vector3 normal { get { return m_Normal; } }
    public Vector3 moveDirection { get { return m_MoveDirection; } }
    public float moveLength { get { return m_MoveLength; } }
  }

  public sealed partial class HostData
  {
    internal int m_Nat;
    internal string m_GameType;
    internal string m_GameName;
    internal int m_ConnectedPlayers;
    internal int m_PlayerLimit;
    internal string[] m_IP;
    internal int m_Port;
    internal int m_PasswordProtected;
    internal string m_Comment;
    internal string m_GUID;
  }

  public sealed partial class CachedFile
  {
    internal string m_Path;
    internal int m_Size;
  }

  // Filled by the engine field by field, by name: the engine record keeps
  // another order and a lightmap factor scripts do not see.
  public sealed partial class DetailPrototype
  {
    internal GameObject m_Prototype;
    internal Texture2D m_PrototypeTexture;
    internal Color m_HealthyColor = new Color(67 / 255f, 249 / 255f, 42 / 255f, 1);
    internal Color m_DryColor = new Color(205 / 255f, 188 / 255f, 26 / 255f, 1);
    internal float m_MinWidth = 1;
    internal float m_MaxWidth = 2;
    internal float m_MinHeight = 1;
    internal float m_MaxHeight = 2;
    internal float m_NoiseSpread = 10;
    internal float m_BendFactor = 1;
    internal int m_RenderMode = 2;
    internal int m_UsePrototypeMesh;
  }

  public sealed partial class TreePrototype
  {
    internal GameObject m_Prefab;
    internal float m_BendFactor = 1;
  }

  public sealed partial class SplatPrototype
  {
    internal Texture2D m_Texture;
    internal Vector2 m_TileSize = new Vector2(15, 15);
    internal Vector2 m_TileOffset;
  }

  // Filled by the engine field by field, in this order.
  [StructLayout(LayoutKind.Sequential)]
  public sealed partial class ProceduralPropertyDescription
  {
    public string name;
    public string label;
    public ProceduralPropertyType type;
    public bool hasRange;
    public float minimum;
    public float maximum;
    public float step;
    public string[] enumOptions;
  }
}

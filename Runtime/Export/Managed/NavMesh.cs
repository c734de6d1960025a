// The scripts' navigation API: queries on the level's navigation mesh, paths
// a script owns, off-mesh link components and the agents of the crowd. The
// queries that hand back a hit record take it as an out argument, which the
// generated declarations do not write, so their externs are declared here.
using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace BrimoEngine
{
  public enum NavMeshPathStatus
  {
    PathComplete = 0,
    PathPartial = 1,
    PathInvalid = 2
  }

  public enum OffMeshLinkType
  {
    LinkTypeManual = 0,
    LinkTypeDropDown = 1,
    LinkTypeJumpAcross = 2
  }

  // What a raycast, nearest-point or nearest-edge query found.
  [StructLayout(LayoutKind.Sequential)]
  public partial struct NavMeshHit
  {
    Vector3 m_Position;
    Vector3 m_Normal;
    float m_Distance;
    int m_Mask;
    int m_Hit;

    public Vector3 position { get { return m_Position; } set { m_Position = value; } }
    public Vector3 normal { get { return m_Normal; } set { m_Normal = value; } }
    public float distance { get { return m_Distance; } set { m_Distance = value; } }
    public int mask { get { return m_Mask; } set { m_Mask = value; } }
    public bool hit { get { return m_Hit != 0; } set { m_Hit = value ? 1 : 0; } }
  }

  // The off-mesh link an agent is crossing.
  [StructLayout(LayoutKind.Sequential)]
  public partial struct OffMeshLinkData
  {
    int m_Valid;
    int m_Activated;
    int m_InstanceID;
    OffMeshLinkType m_LinkType;
    Vector3 m_StartPos;
    Vector3 m_EndPos;

    public bool valid { get { return m_Valid != 0; } }
    public bool activated { get { return m_Activated != 0; } }
    public OffMeshLinkType linkType { get { return m_LinkType; } }
    public Vector3 startPos { get { return m_StartPos; } }
    public Vector3 endPos { get { return m_EndPos; } }
    // The link's component; null for a link without one.
    public OffMeshLink offMeshLink { get { return GetOffMeshLinkInternal(m_InstanceID); } }
  }

  public sealed partial class NavMesh : Object
  {
    private NavMesh() {}

    public static bool Raycast(Vector3 sourcePosition, Vector3 targetPosition, out NavMeshHit hit, int passableMask)
    {
      return INTERNAL_CALL_Raycast(ref sourcePosition, ref targetPosition, out hit, passableMask);
    }

    public static bool CalculatePath(Vector3 sourcePosition, Vector3 targetPosition, int passableMask, NavMeshPath path)
    {
      path.ClearCorners();
      return CalculatePathInternal(sourcePosition, targetPosition, passableMask, path);
    }

    public static bool FindClosestEdge(Vector3 sourcePosition, out NavMeshHit hit, int passableMask)
    {
      return INTERNAL_CALL_FindClosestEdge(ref sourcePosition, out hit, passableMask);
    }

    public static bool SamplePosition(Vector3 sourcePosition, out NavMeshHit hit, float maxDistance, int allowedMask)
    {
      return INTERNAL_CALL_SamplePosition(ref sourcePosition, out hit, maxDistance, allowedMask);
    }

    [MethodImpl(MethodImplOptions.InternalCall)]
    private static extern bool INTERNAL_CALL_Raycast(ref Vector3 sourcePosition, ref Vector3 targetPosition, out NavMeshHit hit,
                                                     int passableMask);
    [MethodImpl(MethodImplOptions.InternalCall)]
    private static extern bool INTERNAL_CALL_FindClosestEdge(ref Vector3 sourcePosition, out NavMeshHit hit, int passableMask);
    [MethodImpl(MethodImplOptions.InternalCall)]
    private static extern bool INTERNAL_CALL_SamplePosition(ref Vector3 sourcePosition, out NavMeshHit hit, float maxDistance,
                                                            int allowedMask);
  }

  public sealed partial class OffMeshLink : Component {}

  // A path computed on the navigation mesh. Its corners are worked out once
  // per computation and kept until the path is computed again.
  [StructLayout(LayoutKind.Sequential)]
  public sealed partial class NavMeshPath
  {
    internal IntPtr m_Ptr;
    internal Vector3[] m_corners;

    ~NavMeshPath() { DestroyNavMeshPath(); }

    public Vector3[] corners
    {
      get
      {
        if (m_corners == null)
          m_corners = CalculateCornersInternal();
        return m_corners;
      }
    }

    public void ClearCorners() { m_corners = null; }
  }

  public enum ObstacleAvoidanceType
  {
    NoObstacleAvoidance = 0,
    LowQualityObstacleAvoidance = 1,
    MedQualityObstacleAvoidance = 2,
    GoodQualityObstacleAvoidance = 3,
    HighQualityObstacleAvoidance = 4
  }

  public sealed partial class NavMeshAgent : Behaviour
  {
    public void Stop() { Stop(false); }

    public bool CalculatePath(Vector3 targetPosition, NavMeshPath path)
    {
      path.ClearCorners();
      return CalculatePathInternal(targetPosition, path);
    }

    public bool Raycast(Vector3 targetPosition, out NavMeshHit hit)
    {
      return INTERNAL_CALL_Raycast(this, ref targetPosition, out hit);
    }

    // A copy of the agent's current path; setting one makes the agent follow it.
    public NavMeshPath path
    {
      get
      {
        NavMeshPath copy = new NavMeshPath();
        CopyPathTo(copy);
        return copy;
      }
      set
      {
        if (value == null)
          throw new NullReferenceException();
        SetPath(value);
      }
    }

    public OffMeshLinkData currentOffMeshLinkData { get { return GetCurrentOffMeshLinkDataInternal(); } }

    [MethodImpl(MethodImplOptions.InternalCall)]
    private static extern bool INTERNAL_CALL_Raycast(NavMeshAgent self, ref Vector3 targetPosition, out NavMeshHit hit);
  }
}

// The wheel collider's records, laid out as the engine holds them.
using System.Runtime.InteropServices;

namespace BrimoEngine
{
  // A tyre friction curve: from no slip it rises to the extremum, then eases
  // to the asymptote and stays; every value times the stiffness.
  [StructLayout(LayoutKind.Sequential)]
  public partial struct WheelFrictionCurve
  {
    private float m_ExtremumSlip;
    private float m_ExtremumValue;
    private float m_AsymptoteSlip;
    private float m_AsymptoteValue;
    private float m_Stiffness;
    public float extremumSlip { get { return m_ExtremumSlip; } set { m_ExtremumSlip = value; } }
    public float extremumValue { get { return m_ExtremumValue; } set { m_ExtremumValue = value; } }
    public float asymptoteSlip { get { return m_AsymptoteSlip; } set { m_AsymptoteSlip = value; } }
    public float asymptoteValue { get { return m_AsymptoteValue; } set { m_AsymptoteValue = value; } }
    public float stiffness { get { return m_Stiffness; } set { m_Stiffness = value; } }
  }

  // Where a wheel touches the ground, after the last physics step.
  [StructLayout(LayoutKind.Sequential)]
  public partial struct WheelHit
  {
    private Vector3 m_Point;
    private Vector3 m_Normal;
    private Vector3 m_ForwardDir;
    private Vector3 m_SidewaysDir;
    private float m_Force;
    private float m_ForwardSlip;
    private float m_SidewaysSlip;
    private Collider m_Collider;
    public Collider collider { get { return m_Collider; } set { m_Collider = value; } }
    public Vector3 point { get { return m_Point; } set { m_Point = value; } }
    public Vector3 normal { get { return m_Normal; } set { m_Normal = value; } }
    public Vector3 forwardDir { get { return m_ForwardDir; } set { m_ForwardDir = value; } }
    public Vector3 sidewaysDir { get { return m_SidewaysDir; } set { m_SidewaysDir = value; } }
    public float force { get { return m_Force; } set { m_Force = value; } }
    public float forwardSlip { get { return m_ForwardSlip; } set { m_ForwardSlip = value; } }
    public float sidewaysSlip { get { return m_SidewaysSlip; } set { m_SidewaysSlip = value; } }
  }
}

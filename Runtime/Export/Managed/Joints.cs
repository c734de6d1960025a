// The records of the six-axis joints, laid out as the engine stores them.
// Angles are degrees; a limit's spring of 0 makes it hard.
using System.Runtime.InteropServices;

namespace BrimoEngine
{
  [StructLayout(LayoutKind.Sequential)]
  public partial struct SoftJointLimit
  {
    private float m_Limit;
    private float m_Bounciness;
    private float m_Spring;
    private float m_Damper;
    public float limit { get { return m_Limit; } set { m_Limit = value; } }
    public float bounciness { get { return m_Bounciness; } set { m_Bounciness = value; } }
    public float spring { get { return m_Spring; } set { m_Spring = value; } }
    public float damper { get { return m_Damper; } set { m_Damper = value; } }
  }

  // A spring towards a target: the hinge's target angle (degrees), the
  // wheel suspension's rest position.
  [StructLayout(LayoutKind.Sequential)]
  public partial struct JointSpring
  {
    public float spring;
    public float damper;
    public float targetPosition;
  }

  // mode holds the drive bits: 1 drives towards the target position or
  // rotation, 2 towards the target velocity.
  [StructLayout(LayoutKind.Sequential)]
  public partial struct JointDrive
  {
    private int m_Mode;
    private float m_PositionSpring;
    private float m_PositionDamper;
    private float m_MaximumForce;
    public int mode { get { return m_Mode; } set { m_Mode = value; } }
    public float positionSpring { get { return m_PositionSpring; } set { m_PositionSpring = value; } }
    public float positionDamper { get { return m_PositionDamper; } set { m_PositionDamper = value; } }
    public float maximumForce { get { return m_MaximumForce; } set { m_MaximumForce = value; } }
  }

  // The hinge's motor: a target speed in degrees per second and the force
  // that may reach it. freeSpin is a whole word on both sides, so the native
  // record is copied as it stands.
  [StructLayout(LayoutKind.Sequential)]
  public partial struct JointMotor
  {
    private float m_TargetVelocity;
    private float m_Force;
    private int m_FreeSpin;
    public float targetVelocity { get { return m_TargetVelocity; } set { m_TargetVelocity = value; } }
    public float force { get { return m_Force; } set { m_Force = value; } }
    public bool freeSpin { get { return m_FreeSpin != 0; } set { m_FreeSpin = value ? 1 : 0; } }
  }

  // The hinge's limits in degrees, each end with its bounciness; the engine
  // keeps a hardness beside each end that scripts do not set.
  [StructLayout(LayoutKind.Sequential)]
  public partial struct JointLimits
  {
    private float m_Min;
    private float m_MinBounce;
    private float m_MinHardness;
    private float m_Max;
    private float m_MaxBounce;
    private float m_MaxHardness;
    public float min { get { return m_Min; } set { m_Min = value; } }
    public float minBounce { get { return m_MinBounce; } set { m_MinBounce = value; } }
    public float max { get { return m_Max; } set { m_Max = value; } }
    public float maxBounce { get { return m_MaxBounce; } set { m_MaxBounce = value; } }
  }
}

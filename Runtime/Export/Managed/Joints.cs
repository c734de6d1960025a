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
}

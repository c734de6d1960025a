// The script of the player's hinge test: it sets its hinge's motor going at
// 90 degrees a second about z and says the hinge's angle every quarter
// second for a second.
using BrimoEngine;

namespace BrimoTests
{
  public class HingeSpinner : MonoBehaviour
  {
    int m_Reports;

    void Start()
    {
      HingeJoint hinge = GetComponent<HingeJoint>();
      hinge.axis = new Vector3(0, 0, 1);
      JointMotor motor = new JointMotor();
      motor.targetVelocity = 90;
      motor.force = 50;
      hinge.motor = motor;
      hinge.useMotor = true;
      Debug.Log("HingeSpinner motor " + hinge.motor.targetVelocity + " " + hinge.useMotor);
    }

    void Update()
    {
      if (m_Reports < 4 && Time.time >= 0.25f * (m_Reports + 1))
      {
        ++m_Reports;
        HingeJoint hinge = GetComponent<HingeJoint>();
        Debug.Log("HingeSpinner angle " + hinge.angle.ToString("F1"));
      }
    }
  }
}

// The scripts of the player's physics test: a logger for the trigger and
// collision messages its game object gets, a crate that, some frames after
// it has landed, puts itself far off the floor, and a logger of a joint's
// break that looks two steps later whether the joint is still there.
using BrimoEngine;

namespace BrimoTests
{
  public class PhysicsLogger : MonoBehaviour
  {
    void OnCollisionEnter() { Debug.Log("PhysicsLogger " + name + " OnCollisionEnter"); }
    void OnCollisionExit() { Debug.Log("PhysicsLogger " + name + " OnCollisionExit"); }
    void OnTriggerEnter(Collider other) { Debug.Log("PhysicsLogger " + name + " OnTriggerEnter " + other.name); }
    void OnTriggerStay(Collider other) { Debug.Log("PhysicsLogger " + name + " OnTriggerStay " + other.name); }
    void OnTriggerExit(Collider other) { Debug.Log("PhysicsLogger " + name + " OnTriggerExit " + other.name); }
  }

  public class JointLogger : MonoBehaviour
  {
    int m_StepsSinceBreak = -1;

    void Awake() { Debug.Log("JointLogger " + name + " joint at load " + (GetComponent<Joint>() != null)); }

    void OnJointBreak(float impulse)
    {
      Debug.Log("JointLogger " + name + " OnJointBreak " + impulse.ToString("F3"));
      m_StepsSinceBreak = 0;
    }

    void FixedUpdate()
    {
      if (m_StepsSinceBreak >= 0 && ++m_StepsSinceBreak == 2)
        Debug.Log("JointLogger " + name + " joint left " + (GetComponent<Joint>() != null));
    }
  }

  public class CrateLifter : MonoBehaviour
  {
    int m_StepsSinceLanding = -1;

    void OnCollisionEnter()
    {
      if (m_StepsSinceLanding < 0)
        m_StepsSinceLanding = 0;
    }

    void FixedUpdate()
    {
      if (m_StepsSinceLanding >= 0 && ++m_StepsSinceLanding == 10)
      {
        Debug.Log("CrateLifter lifts the crate");
        transform.position = new Vector3(50, 0, 0);
      }
    }
  }
}

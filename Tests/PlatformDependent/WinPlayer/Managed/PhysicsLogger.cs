// The scripts of the player's physics test: a logger for the trigger and
// collision messages its game object gets, and a crate that, some frames
// after it has landed, puts itself far off the floor.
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

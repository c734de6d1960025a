// The script of the player's character controller test: it walks its
// controller along +z with SimpleMove, says once when it first lands (with
// the flags), names each collider its controller touches, and after four
// seconds says where it got to.
using BrimoEngine;
using System.Collections.Generic;

namespace BrimoTests
{
  public class ControllerWalker : MonoBehaviour
  {
    bool m_Landed;
    bool m_Reported;
    readonly List<string> m_Touched = new List<string>();

    void Update()
    {
      CharacterController controller = GetComponent<CharacterController>();
      bool grounded = controller.SimpleMove(new Vector3(0, 0, 2));
      if (grounded && !m_Landed)
      {
        m_Landed = true;
        Debug.Log("ControllerWalker " + name + " landed flags " + (int)controller.collisionFlags + " step " +
                  controller.stepOffset.ToString("F1") + " slope " + controller.slopeLimit.ToString("F0"));
      }
      if (Time.time >= 4 && !m_Reported)
      {
        m_Reported = true;
        Debug.Log("ControllerWalker " + name + " walked to y " + transform.position.y.ToString("F2") + " z " +
                  transform.position.z.ToString("F2"));
      }
    }

    void OnControllerColliderHit(ControllerColliderHit hit)
    {
      if (m_Touched.Contains(hit.collider.name))
        return;
      m_Touched.Add(hit.collider.name);
      Debug.Log("ControllerWalker " + name + " OnControllerColliderHit " + hit.collider.name + " by " + hit.controller.name);
    }
  }
}

// The script of the player's wheel collider test: it counts fixed steps and
// drives its four wheels (front pair first) through a fixed plan: settle,
// motor torque on the rear pair, a steer angle on the front pair, then the
// brakes; it says what the wheels and the body did at each change.
using BrimoEngine;

namespace BrimoTests
{
  public class CarDriver : MonoBehaviour
  {
    int m_Steps;
    WheelCollider[] m_Wheels;
    Vector3 m_BrakedAt;

    static string F(float v) { return v.ToString("F2"); }

    void Start()
    {
      string[] names = {"FrontLeft", "FrontRight", "RearLeft", "RearRight"};
      m_Wheels = new WheelCollider[4];
      for (int i = 0; i < 4; ++i)
        m_Wheels[i] = transform.Find(names[i]).GetComponent<WheelCollider>();
    }

    void FixedUpdate()
    {
      ++m_Steps;
      Vector3 p = transform.position;
      if (m_Steps == 50)
      {
        WheelHit hit;
        bool touched = m_Wheels[0].GetGroundHit(out hit);
        Debug.Log("CarDriver rests at y " + F(p.y) + " grounded " + m_Wheels[0].isGrounded + " " + m_Wheels[3].isGrounded +
                  " on " + (touched ? hit.collider.name : "nothing") + " force " + hit.force.ToString("F0"));
        m_Wheels[2].motorTorque = 600;
        m_Wheels[3].motorTorque = 600;
      }
      if (m_Steps == 150)
      {
        Debug.Log("CarDriver drove to x " + F(p.x) + " z " + F(p.z) + " rpm " + m_Wheels[0].rpm.ToString("F0"));
        m_Wheels[0].steerAngle = 20;
        m_Wheels[1].steerAngle = 20;
      }
      if (m_Steps == 200)
      {
        Debug.Log("CarDriver turned to x " + F(p.x) + " z " + F(p.z) + " steer " + F(m_Wheels[0].steerAngle));
        for (int i = 0; i < 4; ++i)
        {
          m_Wheels[i].steerAngle = 0;
          m_Wheels[i].motorTorque = 0;
          m_Wheels[i].brakeTorque = 3000;
        }
      }
      if (m_Steps == 400)
        m_BrakedAt = p;
      if (m_Steps == 410)
        Debug.Log("CarDriver stopped moving " + F(System.Math.Abs(p.x - m_BrakedAt.x) + System.Math.Abs(p.z - m_BrakedAt.z)) + " rpm " +
                  m_Wheels[3].rpm.ToString("F0"));
    }
  }
}

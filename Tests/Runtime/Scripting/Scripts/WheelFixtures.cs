// The wheel collider as scripts drive it: each fixture sets or reads and
// answers what the getters give back as one line.
using BrimoEngine;
using static BrimoTests.FixtureText;

namespace BrimoTests
{
  public static class WheelFixtures
  {
    static string Curve(WheelFrictionCurve c)
    {
      return F(c.extremumSlip) + " " + F(c.extremumValue) + " " + F(c.asymptoteSlip) + " " + F(c.asymptoteValue) + " " + F(c.stiffness);
    }

    public static string SetEverything(WheelCollider w)
    {
      w.center = new Vector3(0, 0.25f, 0);
      w.radius = 0.4f;
      w.suspensionDistance = 0.3f;
      JointSpring spring = new JointSpring();
      spring.spring = 30000;
      spring.damper = 4000;
      spring.targetPosition = 0.5f;
      w.suspensionSpring = spring;
      w.mass = 0;
      WheelFrictionCurve curve = new WheelFrictionCurve();
      curve.extremumSlip = 0.5f;
      curve.extremumValue = 9000;
      curve.asymptoteSlip = 1.5f;
      curve.asymptoteValue = 7000;
      curve.stiffness = 2;
      w.sidewaysFriction = curve;
      w.motorTorque = 12;
      w.brakeTorque = 3;
      w.steerAngle = 30;
      JointSpring s = w.suspensionSpring;
      return V(w.center) + " " + F(w.radius) + " " + F(w.suspensionDistance) + " " + F(s.spring) + " " + F(s.damper) + " " +
             F(s.targetPosition) + " " + w.mass.ToString("R") + " " + Curve(w.forwardFriction) + " | " + Curve(w.sidewaysFriction) +
             " " + F(w.motorTorque) + " " + F(w.brakeTorque) + " " + F(w.steerAngle);
    }

    // A record kept by a class lives in the managed heap: the hit's
    // collider must reach it through the collector's write barrier.
    class HitHolder
    {
      public WheelHit hit;
    }

    public static string Ground(WheelCollider w)
    {
      HitHolder holder = new HitHolder();
      holder.hit.force = 7;
      bool touched = w.GetGroundHit(out holder.hit);
      System.GC.Collect();
      string name = holder.hit.collider != null ? holder.hit.collider.gameObject.name : "null";
      return touched + " " + w.isGrounded + " " + name + " " + F(holder.hit.normal.y) + " " + (touched ? "" : F(holder.hit.force)) + " " +
             F(w.rpm);
    }

    public static string SteerOfDestroyed(WheelCollider w)
    {
      try
      {
        return F(w.steerAngle);
      }
      catch (System.Exception e)
      {
        return e.GetType().Name;
      }
    }
  }
}

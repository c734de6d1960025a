// The joints as scripts drive them: each fixture sets properties and answers
// what the getters give back as one line.
using System.Runtime.InteropServices;
using BrimoEngine;
using static BrimoTests.FixtureText;

namespace BrimoTests
{
  public static class JointFixtures
  {
    static SoftJointLimit Limit(float limit, float bounciness, float spring, float damper)
    {
      SoftJointLimit l = new SoftJointLimit();
      l.limit = limit;
      l.bounciness = bounciness;
      l.spring = spring;
      l.damper = damper;
      return l;
    }

    static JointDrive Drive(int mode, float spring, float damper, float maximumForce)
    {
      JointDrive d = new JointDrive();
      d.mode = mode;
      d.positionSpring = spring;
      d.positionDamper = damper;
      d.maximumForce = maximumForce;
      return d;
    }

    static string L(SoftJointLimit l) { return "[" + F(l.limit) + " " + F(l.bounciness) + " " + F(l.spring) + " " + F(l.damper) + "]"; }
    static string D(JointDrive d) { return "[" + d.mode + " " + F(d.positionSpring) + " " + F(d.positionDamper) + " " + F(d.maximumForce) + "]"; }
    static string Q(Quaternion q) { return "(" + F(q.x) + " " + F(q.y) + " " + F(q.z) + " " + F(q.w) + ")"; }

    // Linear motions locked, the slerp drive acting with a position spring.
    public static string DriveBySlerp(ConfigurableJoint joint, float spring, float damper)
    {
      joint.xMotion = 0;
      joint.yMotion = 0;
      joint.zMotion = 0;
      joint.rotationDriveMode = 1;
      joint.slerpDrive = Drive(1, spring, damper, float.MaxValue);
      return joint.rotationDriveMode + " " + D(joint.slerpDrive);
    }

    // A turn of degrees about z, the joint frame's third axis here.
    public static string TurnTo(ConfigurableJoint joint, float degrees)
    {
      joint.targetRotation = Quaternion.Euler(0, 0, degrees);
      return Q(joint.targetRotation);
    }

    static string M(JointMotor m) { return "[" + F(m.targetVelocity) + " " + F(m.force) + " " + m.freeSpin + "]"; }
    static string H(JointLimits l) { return "[" + F(l.min) + " " + F(l.minBounce) + " " + F(l.max) + " " + F(l.maxBounce) + "]"; }
    static string S(JointSpring s) { return "[" + F(s.spring) + " " + F(s.damper) + " " + F(s.targetPosition) + "]"; }

    // Every record and switch of the hinge a value of its own.
    public static string ConfigureHinge(HingeJoint joint)
    {
      JointMotor motor = new JointMotor();
      motor.targetVelocity = 90;
      motor.force = 10;
      motor.freeSpin = true;
      joint.motor = motor;
      JointLimits limits = new JointLimits();
      limits.min = -30;
      limits.minBounce = 0.5f;
      limits.max = 45;
      limits.maxBounce = 0.25f;
      joint.limits = limits;
      JointSpring spring = new JointSpring();
      spring.spring = 5;
      spring.damper = 1;
      spring.targetPosition = 20;
      joint.spring = spring;
      joint.useMotor = true;
      joint.useLimits = false;
      joint.useSpring = true;
      return M(joint.motor) + H(joint.limits) + S(joint.spring) + " " + joint.useMotor + " " + joint.useLimits + " " +
             joint.useSpring;
    }

    // A bool whose byte is not 0 or 1, as native code or marshalling can leave one.
    [StructLayout(LayoutKind.Explicit)]
    struct RawBool
    {
      [FieldOffset(0)] public byte raw;
      [FieldOffset(0)] public bool value;
    }

    public static string SwitchHingeWithByte(HingeJoint joint, int raw)
    {
      RawBool b = new RawBool();
      b.raw = (byte)raw;
      joint.useMotor = b.value;
      joint.useLimits = b.value;
      joint.useSpring = b.value;
      return joint.useMotor + " " + joint.useLimits + " " + joint.useSpring;
    }

    public static string HingeMotorOf(HingeJoint joint) { return M(joint.motor) + " " + joint.useMotor; }

    // A motor alone, at degrees per second with the force.
    public static string DriveHinge(HingeJoint joint, float velocity, float force)
    {
      JointMotor motor = new JointMotor();
      motor.targetVelocity = velocity;
      motor.force = force;
      joint.motor = motor;
      joint.useMotor = true;
      return HingeMotorOf(joint);
    }

    public static string HingeMotion(HingeJoint joint) { return F(joint.angle) + " " + F(joint.velocity); }

    public static string ConfigureSpring(SpringJoint joint, float spring, float damper, float minDistance, float maxDistance)
    {
      joint.spring = spring;
      joint.damper = damper;
      joint.minDistance = minDistance;
      joint.maxDistance = maxDistance;
      return F(joint.spring) + " " + F(joint.damper) + " " + F(joint.minDistance) + " " + F(joint.maxDistance);
    }

    // Every other property a value of its own, so a getter or setter bound
    // to a neighbour's field shows.
    public static string ConfigureEverything(ConfigurableJoint joint)
    {
      joint.xMotion = 1;
      joint.yMotion = 0;
      joint.zMotion = 2;
      joint.angularXMotion = 0;
      joint.angularYMotion = 1;
      joint.angularZMotion = 1;
      joint.linearLimit = Limit(0.5f, 0.25f, 3, 4);
      joint.lowAngularXLimit = Limit(-10, 0.5f, 5, 6);
      joint.highAngularXLimit = Limit(20, 0.75f, 7, 8);
      joint.angularYLimit = Limit(30, 1, 9, 10);
      joint.angularZLimit = Limit(40, 0.125f, 11, 12);
      joint.xDrive = Drive(1, 13, 14, 15);
      joint.yDrive = Drive(2, 16, 17, 18);
      joint.zDrive = Drive(3, 19, 20, 21);
      joint.angularXDrive = Drive(1, 22, 23, 24);
      joint.angularYZDrive = Drive(2, 25, 26, 27);
      joint.slerpDrive = Drive(3, 28, 29, 30);
      joint.targetPosition = new Vector3(1, 2, 3);
      joint.targetVelocity = new Vector3(4, 5, 6);
      joint.targetAngularVelocity = new Vector3(7, 8, 9);
      joint.targetRotation = new Quaternion(0, 0, 2, 0);
      joint.rotationDriveMode = 1;
      joint.projectionMode = 2;
      joint.projectionDistance = 0.375f;
      joint.projectionAngle = 12;
      joint.secondaryAxis = new Vector3(0, 0, 1);
      joint.configuredInWorldSpace = true;
      return joint.xMotion + "" + joint.yMotion + joint.zMotion + joint.angularXMotion + joint.angularYMotion +
             joint.angularZMotion + " " + L(joint.linearLimit) + L(joint.lowAngularXLimit) + L(joint.highAngularXLimit) +
             L(joint.angularYLimit) + L(joint.angularZLimit) + " " + D(joint.xDrive) + D(joint.yDrive) + D(joint.zDrive) +
             D(joint.angularXDrive) + D(joint.angularYZDrive) + D(joint.slerpDrive) + " " + V(joint.targetPosition) +
             V(joint.targetVelocity) + V(joint.targetAngularVelocity) + Q(joint.targetRotation) + " " +
             joint.rotationDriveMode + " " + joint.projectionMode + " " + F(joint.projectionDistance) + " " +
             F(joint.projectionAngle) + " " + V(joint.secondaryAxis) + " " + joint.configuredInWorldSpace + " " +
             joint.swapBodies;
    }

    public static string SwapBodies(ConfigurableJoint joint)
    {
      joint.swapBodies = true;
      return joint.swapBodies + " " + D(joint.slerpDrive);
    }

    public static string ConfigureCharacter(CharacterJoint joint)
    {
      joint.swingAxis = new Vector3(0, 0, 1);
      joint.lowTwistLimit = Limit(30, 0.25f, 1, 2);
      joint.highTwistLimit = Limit(-30, 0.5f, 3, 4);
      joint.swing1Limit = Limit(200, 0.75f, 5, 6);
      joint.swing2Limit = Limit(15, 1, 7, 8);
      joint.rotationDrive = Drive(3, 9, 10, 11);
      joint.targetAngularVelocity = new Vector3(1, 2, 3);
      joint.targetRotation = new Quaternion(0, 0, 2, 0);
      return V(joint.swingAxis) + " " + L(joint.lowTwistLimit) + L(joint.highTwistLimit) + L(joint.swing1Limit) +
             L(joint.swing2Limit) + " " + D(joint.rotationDrive) + " " + V(joint.targetAngularVelocity) + " " +
             Q(joint.targetRotation);
    }

    // What every joint has, through the base class.
    public static string ConfigureBase(Joint joint, Rigidbody body)
    {
      joint.breakForce = float.PositiveInfinity;
      joint.breakTorque = 5;
      joint.axis = new Vector3(0, 1, 0);
      joint.anchor = new Vector3(0, 0, 1);
      joint.connectedBody = body;
      return F(joint.breakForce) + " " + F(joint.breakTorque) + " " + V(joint.axis) + " " + V(joint.anchor) + " " +
             ConnectedBodyOf(joint);
    }

    public static string ConnectedBodyOf(Joint joint)
    {
      return joint.connectedBody == null ? "null" : joint.connectedBody.name;
    }

    public static string TargetOfDestroyed(ConfigurableJoint joint)
    {
      try
      {
        return Q(joint.targetRotation);
      }
      catch (System.Exception e)
      {
        return e.GetType().Name;
      }
    }
  }
}

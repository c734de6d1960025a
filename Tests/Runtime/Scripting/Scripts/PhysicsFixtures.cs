// The physics API as scripts call it: queries, rigid bodies, constant forces,
// colliders and materials. Each fixture answers what the script saw as one
// line, so the native tests compare text.
using System;
using System.Collections.Generic;
using BrimoEngine;
using static BrimoTests.FixtureText;

namespace BrimoTests
{
  // Writes one line per collision message its object receives.
  public class CollisionRecorder : MonoBehaviour
  {
    public static List<string> lines = new List<string>();
    public static List<Vector3> velocities = new List<Vector3>();

    static string NameOf(Component c) { return c != null ? c.gameObject.name : "null"; }

    void OnCollisionEnter(Collision collision)
    {
      if (collision == null)
      {
        lines.Add(gameObject.name + " null");
        return;
      }
      ContactPoint[] contacts = collision.contacts;
      string line = gameObject.name + " body " + NameOf(collision.rigidbody) + " collider " + NameOf(collision.collider) + " object " +
                    (collision.gameObject != null ? collision.gameObject.name : "null") + " contacts " + contacts.Length;
      velocities.Add(collision.relativeVelocity);
      if (contacts.Length != 0)
        line += " n " + V(contacts[0].normal) + " this " + NameOf(contacts[0].thisCollider) + " other " + NameOf(contacts[0].otherCollider);
      lines.Add(line);
    }
  }

  public static class PhysicsFixtures
  {
    public static string ClearCollisionLines()
    {
      CollisionRecorder.lines.Clear();
      CollisionRecorder.velocities.Clear();
      return "";
    }

    public static string CollisionLines() { return string.Join("\n", CollisionRecorder.lines.ToArray()); }

    // Whether the first two receivers saw relative velocities of opposite
    // sign, and not zero.
    public static string OppositeVelocities()
    {
      List<Vector3> v = CollisionRecorder.velocities;
      if (v.Count < 2)
        return "count " + v.Count;
      bool moving = v[0].x != 0 || v[0].y != 0 || v[0].z != 0;
      return (moving && v[0].x == -v[1].x && v[0].y == -v[1].y && v[0].z == -v[1].z).ToString();
    }

    // Straight down beside the box, then onto it.
    public static string RaysFromAbove()
    {
      RaycastHit beside, onto;
      Physics.Raycast(new Vector3(5, 5, 0), new Vector3(0, -1, 0), out beside);
      Physics.Raycast(new Vector3(0, 5, 0), new Vector3(0, -1, 0), out onto);
      return (beside.collider != null ? beside.collider.name : "null") + " " + (onto.collider != null ? onto.collider.name : "null");
    }

    public static string PushSideways(Rigidbody body)
    {
      body.AddForce(new Vector3(3, 0, 0), ForceMode.VelocityChange);
      return "";
    }

    static string Hit(bool hit, RaycastHit info)
    {
      return hit + " " + (info.collider != null ? info.collider.gameObject.name : "null") + " " + F(info.distance);
    }

    static string Names(RaycastHit[] hits)
    {
      if (hits == null)
        return "null";
      string text = "[";
      foreach (RaycastHit h in hits)
        text += (text.Length > 1 ? " " : "") + h.collider.gameObject.name + "@" + F(h.distance);
      return text + "]";
    }

    static string Names(Collider[] colliders)
    {
      if (colliders == null)
        return "null";
      string[] names = new string[colliders.Length];
      for (int i = 0; i < colliders.Length; ++i)
        names[i] = colliders[i].gameObject.name;
      Array.Sort(names, StringComparer.Ordinal);
      return "[" + string.Join(" ", names) + "]";
    }

    // Every query from the origin along the direction, up to the distance,
    // one answer per query. Each single-hit form meets a record that
    // already names the floor 5 m below the origin.
    public static string Queries(Vector3 origin, Vector3 direction, float distance)
    {
      RaycastHit hit;
      Physics.Raycast(origin, new Vector3(0, -1, 0), out hit);
      bool rayHit = Physics.Raycast(origin, direction, out hit, distance, Physics.kDefaultRaycastLayers);
      string text = Hit(rayHit, hit);
      text += " | " + Physics.Raycast(origin, direction, distance);
      text += " | " + Names(Physics.RaycastAll(origin, direction, distance));
      Vector3 left = new Vector3(origin.x - 0.1f, origin.y, origin.z), right = new Vector3(origin.x + 0.1f, origin.y, origin.z);
      Physics.Raycast(origin, new Vector3(0, -1, 0), out hit);
      bool capsuleHit = Physics.CapsuleCast(left, right, 0.1f, direction, out hit, distance, Physics.kDefaultRaycastLayers);
      text += " | " + Hit(capsuleHit, hit);
      text += " | " + Names(Physics.CapsuleCastAll(left, right, 0.1f, direction, distance, Physics.kDefaultRaycastLayers));
      return text;
    }

    public static string Overlaps(Vector3 position, float radius)
    {
      return Names(Physics.OverlapSphere(position, radius)) + " " + Physics.CheckSphere(position, radius) + " " +
             Physics.CheckCapsule(position, new Vector3(position.x, position.y + 1, position.z), radius);
    }

    // The texture coordinate of the first hit straight down from the point.
    public static string TexCoordBelow(Vector3 origin)
    {
      RaycastHit hit;
      if (!Physics.Raycast(origin, new Vector3(0, -1, 0), out hit))
        return "miss";
      Vector2 uv = hit.textureCoord;
      Vector2 uv2 = hit.textureCoord2;
      return hit.collider.gameObject.name + " " + F(uv.x) + " " + F(uv.y) + " " + F(uv2.x) + " " + F(uv2.y);
    }

    public static string IgnoreCollision(Collider a, Collider b)
    {
      try
      {
        Physics.IgnoreCollision(a, b);
        return "ignored";
      }
      catch (Exception e)
      {
        return e.GetType().Name + " '" + e.Message + "'";
      }
    }

    // Every rigid body property written, then read back as one line.
    public static string SetBody(Rigidbody body)
    {
      body.collisionDetectionMode = CollisionDetectionMode.Continuous;
      body.interpolation = RigidbodyInterpolation.Interpolate;
      body.mass = 2;
      body.drag = 0.5f;
      body.angularDrag = 0.25f;
      body.useGravity = false;
      body.isKinematic = false;
      body.velocity = new Vector3(1, 2, 3);
      body.angularVelocity = new Vector3(0, 1, 0);
      body.centerOfMass = new Vector3(0, 0.25f, 0);
      body.inertiaTensor = new Vector3(1, 2, 3);
      body.inertiaTensorRotation = Quaternion.Euler(0, 0, 0);
      body.detectCollisions = true;
      body.useConeFriction = true;
      body.solverIterationCount = 9;
      body.sleepVelocity = 0.5f;
      body.sleepAngularVelocity = 0.75f;
      body.maxAngularVelocity = 11;
      body.position = new Vector3(4, 5, 6);
      body.rotation = Quaternion.Euler(0, 90, 0);
      Quaternion r = body.rotation;
      return F(body.mass) + " " + F(body.drag) + " " + F(body.angularDrag) + " " + body.useGravity + " " + body.isKinematic + " " +
             V(body.velocity) + " " + V(body.angularVelocity) + " " + V(body.centerOfMass) + " " + V(body.inertiaTensor) + " " +
             body.detectCollisions + " " + body.useConeFriction + " " + body.solverIterationCount + " " + F(body.sleepVelocity) + " " +
             F(body.sleepAngularVelocity) + " " + F(body.maxAngularVelocity) + " " + body.collisionDetectionMode + " " + body.interpolation + " " +
             V(body.position) + " " + F(Math.Abs(r.y)) + " " + V(body.worldCenterOfMass) + " " + body.IsSleeping();
    }

    // The forces and the point queries on a still body at the origin,
    // without gravity; the answers come after one fixed step.
    public static string Push(Rigidbody body)
    {
      body.AddForce(new Vector3(1, 0, 0), ForceMode.VelocityChange);
      body.AddRelativeForce(new Vector3(0, 1, 0), ForceMode.VelocityChange);
      body.AddTorque(new Vector3(0, 0, 0));
      body.AddRelativeTorque(new Vector3(0, 0, 0), ForceMode.Impulse);
      body.AddForceAtPosition(new Vector3(0, 0, 1), body.position, ForceMode.VelocityChange);
      body.AddExplosionForce(0, body.position, 1, 0, ForceMode.Force);
      body.SetDensity(1);
      return V(body.ClosestPointOnBounds(new Vector3(10, 0, 0))) + " " + V(body.GetPointVelocity(body.position)) + " " +
             V(body.GetRelativePointVelocity(new Vector3(0, 0, 0)));
    }

    public static string Velocity(Rigidbody body) { return V(body.velocity); }

    public static string SleepAndWake(Rigidbody body)
    {
      body.Sleep();
      bool slept = body.IsSleeping();
      body.WakeUp();
      return slept + " " + body.IsSleeping();
    }

    public static string MovePosition(Rigidbody body)
    {
      body.MovePosition(new Vector3(0, 3, 0));
      return V(body.position);
    }

    public static string MoveRotation(Rigidbody body)
    {
      body.MoveRotation(Quaternion.Euler(0, 90, 0));
      return F(Math.Abs(body.rotation.y));
    }

    // Constraint bits written as a number, read back as a number and as
    // the rotation freeze.
    public static string Constraints(Rigidbody body, int written)
    {
      body.constraints = (RigidbodyConstraints)written;
      return (int)body.constraints + " " + body.freezeRotation;
    }

    public static string FreezeRotation(Rigidbody body, bool freeze)
    {
      body.freezeRotation = freeze;
      return (int)body.constraints + " " + body.freezeRotation;
    }

    public static string Sweep(Rigidbody body, Vector3 direction, float distance)
    {
      RaycastHit hit;
      bool swept = body.SweepTest(direction, out hit, distance);
      return Hit(swept, hit) + " | " + Names(body.SweepTestAll(direction, distance));
    }

    // A body whose object is gone.
    public static string SweepOfGone(Rigidbody gone, Vector3 direction)
    {
      try
      {
        RaycastHit hit;
        return gone.SweepTest(direction, out hit, 1) + " " + gone.SweepTestAll(direction, 1).Length;
      }
      catch (Exception e)
      {
        return e.GetType().Name;
      }
    }

    public static string ConstantForces(ConstantForce force)
    {
      force.force = new Vector3(1, 2, 3);
      force.relativeForce = new Vector3(4, 5, 6);
      force.torque = new Vector3(7, 8, 9);
      force.relativeTorque = new Vector3(0.5f, -1, 1e-3f);
      return V(force.force) + " " + V(force.relativeForce) + " " + V(force.torque) + " " + V(force.relativeTorque);
    }

    public static string SetShapes(BoxCollider box, SphereCollider sphere, CapsuleCollider capsule)
    {
      box.center = new Vector3(0, 0.5f, 0);
      box.size = new Vector3(1, 2, 3);
      sphere.center = new Vector3(0, 1, 0);
      sphere.radius = 0.75f;
      capsule.center = new Vector3(1, 0, 0);
      capsule.radius = 0.25f;
      capsule.height = 3;
      capsule.direction = 2;
      box.isTrigger = true;
      bool trigger = box.isTrigger;
      box.isTrigger = false;
      sphere.enabled = false;
      bool enabled = sphere.enabled;
      sphere.enabled = true;
      return V(box.center) + " " + V(box.size) + " " + V(sphere.center) + " " + F(sphere.radius) + " " + V(capsule.center) + " " +
             F(capsule.radius) + " " + F(capsule.height) + " " + capsule.direction + " " + trigger + " " + enabled + " " + sphere.enabled;
    }

    public static string Bounds(Collider collider)
    {
      Bounds b = collider.bounds;
      return V(b.center) + " " + V(b.extents) + " " + V(collider.ClosestPointOnBounds(new Vector3(10, 0, 0))) + " " +
             (collider.attachedRigidbody != null ? collider.attachedRigidbody.gameObject.name : "null");
    }

    // The collider's own raycast: the hit names the wrapper called on.
    public static string OwnRaycast(Collider collider, Vector3 origin, Vector3 direction)
    {
      RaycastHit hit = new RaycastHit();
      bool hitIt = collider.Raycast(new Ray(origin, direction), out hit, 100);
      return hitIt + " " + object.ReferenceEquals(hit.collider, collider) + " " + F(hit.distance) + " " + V(hit.normal);
    }

    public static string Materials(Collider collider)
    {
      PhysicMaterial shared = collider.sharedMaterial;
      PhysicMaterial own = collider.material;
      PhysicMaterial again = collider.material;
      string text = (shared == null ? "null" : shared.name) + " " + own.name + " " + object.ReferenceEquals(own, again) + " " +
                    object.ReferenceEquals(own, collider.sharedMaterial);
      PhysicMaterial ice = new PhysicMaterial("Ice");
      ice.dynamicFriction = 0.1f;
      ice.staticFriction = 0.2f;
      ice.bounciness = 0.3f;
      ice.frictionDirection2 = new Vector3(0, 0, 1);
      ice.dynamicFriction2 = 0.4f;
      ice.staticFriction2 = 0.5f;
      ice.frictionCombine = PhysicMaterialCombine.Minimum;
      ice.bounceCombine = PhysicMaterialCombine.Maximum;
      collider.sharedMaterial = ice;
      PhysicMaterial copy = collider.material;
      text += " | " + ice.name + " " + F(ice.dynamicFriction) + " " + F(ice.staticFriction) + " " + F(ice.bounciness) + " " +
              V(ice.frictionDirection2) + " " + F(ice.dynamicFriction2) + " " + F(ice.staticFriction2) + " " + ice.frictionCombine + " " +
              ice.bounceCombine + " | " + copy.name + " " + F(copy.staticFriction) + " " + copy.frictionCombine;
      collider.material = null;
      text += " | " + (collider.sharedMaterial == null ? "null" : collider.sharedMaterial.name) + " " + new PhysicMaterial().name.Length;
      return text;
    }

    public static string AddBoxCollider(GameObject holder)
    {
      BoxCollider box = holder.AddComponent<BoxCollider>();
      return V(box.center) + " " + V(box.size);
    }

    // Every instance member, each called on a wrapper whose object is gone:
    // the names of those that did not raise NullReferenceException.
    public static string SilentOnDestroyed(Rigidbody body, ConstantForce force, BoxCollider box, SphereCollider sphere, CapsuleCollider capsule,
                                           PhysicMaterial material)
    {
      Vector3 v = new Vector3(1, 0, 0);
      Quaternion q = Quaternion.Euler(0, 0, 0);
      RaycastHit hit;
      var calls = new List<KeyValuePair<string, Action>>();
      Action<string, Action> add = (name, call) => calls.Add(new KeyValuePair<string, Action>(name, call));
      add("velocity", () => { var x = body.velocity; });
      add("velocity=", () => body.velocity = v);
      add("angularVelocity", () => { var x = body.angularVelocity; });
      add("angularVelocity=", () => body.angularVelocity = v);
      add("drag", () => { var x = body.drag; });
      add("drag=", () => body.drag = 1);
      add("angularDrag", () => { var x = body.angularDrag; });
      add("angularDrag=", () => body.angularDrag = 1);
      add("mass", () => { var x = body.mass; });
      add("mass=", () => body.mass = 1);
      add("SetDensity", () => body.SetDensity(1));
      add("useGravity", () => { var x = body.useGravity; });
      add("useGravity=", () => body.useGravity = true);
      add("isKinematic", () => { var x = body.isKinematic; });
      add("isKinematic=", () => body.isKinematic = true);
      add("freezeRotation", () => { var x = body.freezeRotation; });
      add("freezeRotation=", () => body.freezeRotation = true);
      add("constraints", () => { var x = body.constraints; });
      add("constraints=", () => body.constraints = RigidbodyConstraints.None);
      add("collisionDetectionMode", () => { var x = body.collisionDetectionMode; });
      add("collisionDetectionMode=", () => body.collisionDetectionMode = CollisionDetectionMode.Discrete);
      add("AddForce", () => body.AddForce(v, ForceMode.Force));
      add("AddRelativeForce", () => body.AddRelativeForce(v, ForceMode.Force));
      add("AddTorque", () => body.AddTorque(v, ForceMode.Force));
      add("AddRelativeTorque", () => body.AddRelativeTorque(v, ForceMode.Force));
      add("AddForceAtPosition", () => body.AddForceAtPosition(v, v, ForceMode.Force));
      add("AddExplosionForce", () => body.AddExplosionForce(1, v, 1, 0, ForceMode.Force));
      add("Rigidbody.ClosestPointOnBounds", () => body.ClosestPointOnBounds(v));
      add("GetPointVelocity", () => body.GetPointVelocity(v));
      add("GetRelativePointVelocity", () => body.GetRelativePointVelocity(v));
      add("centerOfMass", () => { var x = body.centerOfMass; });
      add("centerOfMass=", () => body.centerOfMass = v);
      add("worldCenterOfMass", () => { var x = body.worldCenterOfMass; });
      add("inertiaTensorRotation", () => { var x = body.inertiaTensorRotation; });
      add("inertiaTensorRotation=", () => body.inertiaTensorRotation = q);
      add("inertiaTensor", () => { var x = body.inertiaTensor; });
      add("inertiaTensor=", () => body.inertiaTensor = v);
      add("detectCollisions", () => { var x = body.detectCollisions; });
      add("detectCollisions=", () => body.detectCollisions = true);
      add("useConeFriction", () => { var x = body.useConeFriction; });
      add("useConeFriction=", () => body.useConeFriction = true);
      add("position", () => { var x = body.position; });
      add("position=", () => body.position = v);
      add("rotation", () => { var x = body.rotation; });
      add("rotation=", () => body.rotation = q);
      add("MovePosition", () => body.MovePosition(v));
      add("MoveRotation", () => body.MoveRotation(q));
      add("interpolation", () => { var x = body.interpolation; });
      add("interpolation=", () => body.interpolation = RigidbodyInterpolation.None);
      add("Sleep", () => body.Sleep());
      add("IsSleeping", () => body.IsSleeping());
      add("WakeUp", () => body.WakeUp());
      add("solverIterationCount", () => { var x = body.solverIterationCount; });
      add("solverIterationCount=", () => body.solverIterationCount = 1);
      add("sleepVelocity", () => { var x = body.sleepVelocity; });
      add("sleepVelocity=", () => body.sleepVelocity = 1);
      add("sleepAngularVelocity", () => { var x = body.sleepAngularVelocity; });
      add("sleepAngularVelocity=", () => body.sleepAngularVelocity = 1);
      add("maxAngularVelocity", () => { var x = body.maxAngularVelocity; });
      add("maxAngularVelocity=", () => body.maxAngularVelocity = 1);
      add("SweepTest", () => body.SweepTest(v, out hit, 1));
      add("SweepTestAll", () => body.SweepTestAll(v, 1));
      add("force", () => { var x = force.force; });
      add("force=", () => force.force = v);
      add("relativeForce", () => { var x = force.relativeForce; });
      add("relativeForce=", () => force.relativeForce = v);
      add("torque", () => { var x = force.torque; });
      add("torque=", () => force.torque = v);
      add("relativeTorque", () => { var x = force.relativeTorque; });
      add("relativeTorque=", () => force.relativeTorque = v);
      add("enabled", () => { var x = box.enabled; });
      add("enabled=", () => box.enabled = true);
      add("attachedRigidbody", () => { var x = box.attachedRigidbody; });
      add("isTrigger", () => { var x = box.isTrigger; });
      add("isTrigger=", () => box.isTrigger = true);
      add("material", () => { var x = box.material; });
      add("material=", () => box.material = null);
      add("sharedMaterial", () => { var x = box.sharedMaterial; });
      add("sharedMaterial=", () => box.sharedMaterial = null);
      add("bounds", () => { var x = box.bounds; });
      add("Collider.ClosestPointOnBounds", () => box.ClosestPointOnBounds(v));
      add("Raycast", () => box.Raycast(new Ray(v, v), out hit, 1));
      add("box.center", () => { var x = box.center; });
      add("box.center=", () => box.center = v);
      add("box.size", () => { var x = box.size; });
      add("box.size=", () => box.size = v);
      add("sphere.center", () => { var x = sphere.center; });
      add("sphere.center=", () => sphere.center = v);
      add("sphere.radius", () => { var x = sphere.radius; });
      add("sphere.radius=", () => sphere.radius = 1);
      add("capsule.center", () => { var x = capsule.center; });
      add("capsule.center=", () => capsule.center = v);
      add("capsule.radius", () => { var x = capsule.radius; });
      add("capsule.radius=", () => capsule.radius = 1);
      add("capsule.height", () => { var x = capsule.height; });
      add("capsule.height=", () => capsule.height = 1);
      add("capsule.direction", () => { var x = capsule.direction; });
      add("capsule.direction=", () => capsule.direction = 1);
      add("dynamicFriction", () => { var x = material.dynamicFriction; });
      add("dynamicFriction=", () => material.dynamicFriction = 1);
      add("staticFriction", () => { var x = material.staticFriction; });
      add("staticFriction=", () => material.staticFriction = 1);
      add("bounciness", () => { var x = material.bounciness; });
      add("bounciness=", () => material.bounciness = 1);
      add("frictionDirection2", () => { var x = material.frictionDirection2; });
      add("frictionDirection2=", () => material.frictionDirection2 = v);
      add("dynamicFriction2", () => { var x = material.dynamicFriction2; });
      add("dynamicFriction2=", () => material.dynamicFriction2 = 1);
      add("staticFriction2", () => { var x = material.staticFriction2; });
      add("staticFriction2=", () => material.staticFriction2 = 1);
      add("frictionCombine", () => { var x = material.frictionCombine; });
      add("frictionCombine=", () => material.frictionCombine = PhysicMaterialCombine.Average);
      add("bounceCombine", () => { var x = material.bounceCombine; });
      add("bounceCombine=", () => material.bounceCombine = PhysicMaterialCombine.Average);
      string silent = "";
      foreach (var call in calls)
      {
        try
        {
          call.Value();
          silent += call.Key + " ";
        }
        catch (NullReferenceException e)
        {
          if (e.Message.Length != 0)
            silent += call.Key + "('" + e.Message + "') ";
        }
      }
      return calls.Count + " " + silent.Trim();
    }
  }
}

// The cloths as scripts drive them: each fixture sets members and answers
// what the getters give back as one line.
using BrimoEngine;
using static BrimoTests.FixtureText;

namespace BrimoTests
{
  public static class ClothFixtures
  {
    // One clamped property set to the value; what it reads back.
    public static string SetClamped(InteractiveCloth cloth, string property, float value)
    {
      switch (property)
      {
        case "bendingStiffness": cloth.bendingStiffness = value; return F(cloth.bendingStiffness);
        case "stretchingStiffness": cloth.stretchingStiffness = value; return F(cloth.stretchingStiffness);
        case "damping": cloth.damping = value; return F(cloth.damping);
        case "thickness": cloth.thickness = value; return F(cloth.thickness);
        case "friction": cloth.friction = value; return F(cloth.friction);
        case "density": cloth.density = value; return F(cloth.density);
        case "pressure": cloth.pressure = value; return F(cloth.pressure);
        case "collisionResponse": cloth.collisionResponse = value; return F(cloth.collisionResponse);
        case "tearFactor": cloth.tearFactor = value; return F(cloth.tearFactor);
        case "attachmentTearFactor": cloth.attachmentTearFactor = value; return F(cloth.attachmentTearFactor);
        case "attachmentResponse": cloth.attachmentResponse = value; return F(cloth.attachmentResponse);
      }
      return "no property " + property;
    }

    // Every setting a value of its own, so a getter or setter bound to a
    // neighbour's field shows.
    public static string ConfigureEverything(InteractiveCloth cloth, Mesh mesh)
    {
      cloth.mesh = mesh;
      cloth.bendingStiffness = 0.25f;
      cloth.stretchingStiffness = 0.75f;
      cloth.damping = 0.5f;
      cloth.thickness = 0.125f;
      cloth.externalAcceleration = new Vector3(1, 2, 3);
      cloth.randomAcceleration = new Vector3(4, 5, 6);
      cloth.useGravity = false;
      cloth.selfCollision = true;
      cloth.friction = 0.375f;
      cloth.density = 2;
      cloth.pressure = 3;
      cloth.collisionResponse = 4;
      cloth.tearFactor = 5;
      cloth.attachmentTearFactor = 6;
      cloth.attachmentResponse = 0.625f;
      return (cloth.mesh == mesh) + " " + F(cloth.bendingStiffness) + " " + F(cloth.stretchingStiffness) + " " +
             F(cloth.damping) + " " + F(cloth.thickness) + " " + V(cloth.externalAcceleration) +
             V(cloth.randomAcceleration) + " " + cloth.useGravity + " " + cloth.selfCollision + " " + F(cloth.friction) +
             " " + F(cloth.density) + " " + F(cloth.pressure) + " " + F(cloth.collisionResponse) + " " +
             F(cloth.tearFactor) + " " + F(cloth.attachmentTearFactor) + " " + F(cloth.attachmentResponse) + " " +
             cloth.isTeared;
    }

    public static string SetEnabled(Cloth cloth, bool enabled)
    {
      cloth.enabled = enabled;
      return cloth.enabled.ToString();
    }

    // The counts of both snapshots, and whether the first vertex and normal
    // read again are still the cloth's after writing into the snapshots.
    public static string Snapshots(Cloth cloth)
    {
      Vector3[] vertices = cloth.vertices;
      Vector3[] normals = cloth.normals;
      if (vertices == null || normals == null)
        return "null";
      string text = vertices.Length + " " + normals.Length;
      if (vertices.Length == 0)
        return text;
      Vector3 first = vertices[0];
      vertices[0] = new Vector3(100, 100, 100);
      normals[0] = new Vector3(100, 100, 100);
      return text + " " + (V(cloth.vertices[0]) == V(first)) + " " + (V(cloth.normals[0]) != V(normals[0]));
    }

    public static string Attach(InteractiveCloth cloth, Collider collider, bool attach)
    {
      if (attach)
        cloth.AttachToCollider(collider, false, true);
      else
        cloth.DetachFromCollider(collider);
      return "done";
    }

    // The lowest point of the cloth.
    public static string Lowest(Cloth cloth)
    {
      float lowest = float.MaxValue;
      foreach (Vector3 v in cloth.vertices)
        lowest = System.Math.Min(lowest, v.y);
      return F(lowest);
    }

    // One pull at the cloth; whether it has torn, and its vertex count.
    public static string Pull(InteractiveCloth cloth, Vector3 force, Vector3 position)
    {
      cloth.AddForceAtPosition(force, position, 0.5f, ForceMode.VelocityChange);
      return cloth.isTeared + " " + cloth.vertices.Length;
    }

    static string K(ClothSkinningCoefficient c)
    {
      return "[" + F(c.maxDistance) + " " + F(c.maxDistanceBias) + " " + F(c.collisionSphereRadius) + " " +
             F(c.collisionSphereDistance) + "]";
    }

    // Sets the coefficients from an array of the length (-1: null), each a
    // value of its own; answers the first two read back.
    public static string SetCoefficients(SkinnedCloth cloth, int length)
    {
      ClothSkinningCoefficient[] coefficients = null;
      if (length >= 0)
      {
        coefficients = new ClothSkinningCoefficient[length];
        for (int i = 0; i < length; ++i)
        {
          coefficients[i].maxDistance = 0.2f + i;
          coefficients[i].maxDistanceBias = -0.5f;
          coefficients[i].collisionSphereRadius = 0.25f;
          coefficients[i].collisionSphereDistance = 0.125f;
        }
      }
      cloth.coefficients = coefficients;
      ClothSkinningCoefficient[] read = cloth.coefficients;
      return read.Length + " " + K(read[0]) + K(read[1]);
    }

    public static int CoefficientCount(SkinnedCloth cloth) { return cloth.coefficients.Length; }

    public static string Scales(SkinnedCloth cloth, float velocity, float acceleration)
    {
      cloth.worldVelocityScale = velocity;
      cloth.worldAccelerationScale = acceleration;
      return F(cloth.worldVelocityScale) + " " + F(cloth.worldAccelerationScale);
    }

    public static string Fade(SkinnedCloth cloth, bool enabled, float time)
    {
      cloth.SetEnabledFading(enabled, time);
      return cloth.enabled.ToString();
    }

    public static string PauseWhenNotVisible(ClothRenderer renderer, bool pause)
    {
      renderer.pauseWhenNotVisible = pause;
      return renderer.pauseWhenNotVisible.ToString();
    }
  }
}

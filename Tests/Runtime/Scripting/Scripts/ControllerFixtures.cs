// The character controller as scripts drive it: each fixture moves or sets
// and answers what the getters give back as one line.
using BrimoEngine;
using static BrimoTests.FixtureText;

namespace BrimoTests
{
  public static class ControllerFixtures
  {
    static string State(CharacterController c)
    {
      return (int)c.collisionFlags + " " + c.isGrounded + " " + V(c.velocity);
    }

    // Falls onto the floor, then walks with a vertical speed that must not count.
    public static string DropAndWalk(CharacterController c)
    {
      string line = State(c);
      CollisionFlags flags = c.Move(new Vector3(0, -5, 0));
      line += " | " + (int)flags + " " + State(c);
      bool grounded = c.SimpleMove(new Vector3(1, 50, 0));
      return line + " | " + grounded + " " + F(c.velocity.x) + " " + F(c.transform.position.y);
    }

    public static string SetEverything(CharacterController c)
    {
      c.radius = 0.25f;
      c.height = 1.5f;
      c.center = new Vector3(0, 0.5f, 0);
      c.slopeLimit = 30;
      c.stepOffset = 0.2f;
      c.detectCollisions = false;
      return F(c.radius) + " " + F(c.height) + " " + V(c.center) + " " + F(c.slopeLimit) + " " + F(c.stepOffset) + " " +
             c.detectCollisions;
    }

    public static string MoveOfDestroyed(CharacterController c)
    {
      try
      {
        return ((int)c.Move(new Vector3(0, 1, 0))).ToString();
      }
      catch (System.Exception e)
      {
        return e.GetType().Name;
      }
    }
  }
}

// The navigation API as scripts use it: each probe answers one line of text
// with what the queries, paths, links and agents reported.
using System;
using System.Globalization;
using System.Reflection;
using BrimoEngine;
using static BrimoTests.FixtureText;
using Object = BrimoEngine.Object;

namespace BrimoTests
{
  public static class NavMeshProbe
  {
    static string Hit(bool found, NavMeshHit hit)
    {
      return found + " " + V(hit.position) + " " + V(hit.normal) + " " + F(hit.distance) + " " + hit.mask + " " + hit.hit;
    }
    static string Corners(NavMeshPath path)
    {
      string text = path.status + " " + path.corners.Length;
      foreach (Vector3 corner in path.corners)
        text += " " + V(corner);
      return text;
    }

    public static string Sample(float x, float y, float z, float maxDistance, int mask)
    {
      NavMeshHit hit;
      return Hit(NavMesh.SamplePosition(new Vector3(x, y, z), out hit, maxDistance, mask), hit);
    }

    public static string Edge(float x, float y, float z, int mask)
    {
      NavMeshHit hit;
      return Hit(NavMesh.FindClosestEdge(new Vector3(x, y, z), out hit, mask), hit);
    }

    // The hit's mask comes in as 7: a query that does not write it leaves it so.
    public static string Ray(float x, float z, float toX, float toZ, int mask)
    {
      NavMeshHit hit = new NavMeshHit();
      hit.mask = 7;
      return Hit(NavMesh.Raycast(new Vector3(x, 0, z), new Vector3(toX, 0, toZ), out hit, mask), hit);
    }

    public static string Path(float x, float z, float toX, float toZ, int mask)
    {
      NavMeshPath path = new NavMeshPath();
      string text = "new " + Corners(path) + "; ";
      bool found = NavMesh.CalculatePath(new Vector3(x, 0, z), new Vector3(toX, 0, toZ), mask, path);
      return text + found + " " + Corners(path);
    }

    public static string Layers()
    {
      NavMesh.SetLayerCost(3, 2.5f);
      NavMesh.SetLayerCost(32, 9);
      string text = F(NavMesh.GetLayerCost(3)) + " " + F(NavMesh.GetLayerCost(32)) + " " + F(NavMesh.GetLayerCost(-1));
      text += " " + NavMesh.GetNavMeshLayerFromName("Jump") + " " + NavMesh.GetNavMeshLayerFromName("jump") + " " +
              NavMesh.GetNavMeshLayerFromName("Nowhere");
      try { NavMesh.GetNavMeshLayerFromName(null); } catch (NullReferenceException e) { text += " " + e.Message; }
      return text;
    }

    public static string Link(OffMeshLink link)
    {
      string text = link.activated + " " + F(link.costOverride) + " " + link.occupied;
      link.activated = false;
      link.costOverride = 4;
      return text + "; " + link.activated + " " + F(link.costOverride);
    }

    public static string Gone(OffMeshLink link)
    {
      string text = "";
      try { text += link.activated; } catch (NullReferenceException) { text += "raised"; }
      try { link.costOverride = 1; } catch (NullReferenceException) { text += " raised"; }
      return text;
    }

    // The link record's component, found by its instance id.
    public static string LinkOfId(int instanceID)
    {
      MethodInfo find = typeof(OffMeshLinkData).GetMethod("GetOffMeshLinkInternal", BindingFlags.NonPublic | BindingFlags.Static);
      object link = find.Invoke(null, new object[] {instanceID});
      return link == null ? "null" : link.GetType().Name + " " + ((Object)link).GetInstanceID();
    }

    // A path whose native half the finalizer already gave back, then a null path.
    public static string GonePath()
    {
      NavMeshPath path = new NavMeshPath();
      MethodInfo destroy = typeof(NavMeshPath).GetMethod("DestroyNavMeshPath", BindingFlags.NonPublic | BindingFlags.Instance);
      destroy.Invoke(path, null);
      destroy.Invoke(path, null);
      string text = "";
      try { text += path.status; } catch (NullReferenceException e) { text += "status raised " + e.Message; }
      try { text += path.corners.Length; } catch (NullReferenceException e) { text += ", corners raised " + e.Message; }
      Vector3 from = new Vector3(1, 0, 1), to = new Vector3(3, 0, 9);
      try { NavMesh.CalculatePath(from, to, -1, path); } catch (NullReferenceException e) { text += ", path raised " + e.Message; }
      try { NavMesh.CalculatePath(from, to, -1, null); } catch (NullReferenceException) { text += ", null raised"; }
      return text;
    }

    // Every query and command of an agent that is not on a mesh.
    public static string OutOfCrowd(NavMeshAgent agent)
    {
      string text = agent.pathStatus + " " + V(agent.nextPosition) + " " + V(agent.velocity) + " " + V(agent.desiredVelocity) + " " +
                    agent.hasPath + " " + agent.pathPending + " " + agent.isPathStale + " " + agent.isOnOffMeshLink;
      OffMeshLinkData link = agent.currentOffMeshLinkData;
      text += "; " + agent.SetDestination(new Vector3(3, 0, 9)) + " " + F(agent.remainingDistance) + " " + link.valid + " " +
              Corners(agent.path);
      agent.Move(new Vector3(1, 0, 0));
      agent.Stop();
      agent.Resume();
      agent.ResetPath();
      agent.CompleteOffMeshLink();
      NavMeshHit hit;
      text += "; " + agent.FindClosestEdge(out hit) + " " + agent.Raycast(new Vector3(3, 0, 3), out hit) + " " +
              agent.SamplePathPosition(-1, 5, out hit) + " " + agent.CalculatePath(new Vector3(3, 0, 9), new NavMeshPath());
      agent.SetLayerCost(1, 2);
      return text + " " + F(agent.GetLayerCost(1));
    }

    public static string Settings(NavMeshAgent agent)
    {
      agent.speed = 5;
      agent.angularSpeed = 90;
      agent.acceleration = 4;
      agent.radius = 0.25f;
      agent.height = 1.5f;
      agent.baseOffset = 0.5f;
      agent.stoppingDistance = 1;
      agent.autoRepath = false;
      agent.autoTraverseOffMeshLink = false;
      agent.walkableMask = 5;
      agent.obstacleAvoidanceType = ObstacleAvoidanceType.LowQualityObstacleAvoidance;
      agent.updatePosition = false;
      return F(agent.speed) + " " + F(agent.angularSpeed) + " " + F(agent.acceleration) + " " + F(agent.radius) + " " +
             F(agent.height) + " " + F(agent.baseOffset) + " " + F(agent.stoppingDistance) + " " + agent.autoRepath + " " +
             agent.autoTraverseOffMeshLink + " " + agent.walkableMask + " " + agent.obstacleAvoidanceType + " " +
             agent.updatePosition + " " + agent.updateRotation;
    }

    public static void SetVelocity(NavMeshAgent agent, float x, float z) { agent.velocity = new Vector3(x, 0, z); }

    public static string SetDestination(NavMeshAgent agent, float x, float z)
    {
      return agent.SetDestination(new Vector3(x, 0, z)).ToString();
    }

    // Where the agent is going and how, with its path as a copy.
    public static string Route(NavMeshAgent agent)
    {
      return agent.hasPath + " " + agent.pathPending + " " + agent.pathStatus + " " + V(agent.destination) + " " +
             V(agent.pathEndPosition) + " " + V(agent.steeringTarget) + " " + F(agent.remainingDistance) + "; " + Corners(agent.path);
    }

    public static string Queries(NavMeshAgent agent)
    {
      NavMeshHit hit;
      string text = "edge " + Hit(agent.FindClosestEdge(out hit), hit);
      text += "; ray " + Hit(agent.Raycast(new Vector3(5, 0, 1), out hit), hit);
      NavMeshPath path = new NavMeshPath();
      text += "; path " + agent.CalculatePath(new Vector3(3, 0, 9), path) + " " + Corners(path);
      text += "; follows " + agent.SetPath(path) + " " + V(agent.destination);
      agent.SetLayerCost(2, 7);
      text += "; costs " + F(agent.GetLayerCost(2)) + " " + F(agent.GetLayerCost(40));
      try { agent.SetPath(null); } catch (NullReferenceException e) { text += "; null path raised " + e.Message; }
      MethodInfo copy = typeof(NavMeshAgent).GetMethod("CopyPathTo", BindingFlags.NonPublic | BindingFlags.Instance);
      try { copy.Invoke(agent, new object[] {null}); }
      catch (TargetInvocationException e) { text += ", copy raised " + e.InnerException.GetType().Name + " " + e.InnerException.Message; }
      return text;
    }

    public static string Moves(NavMeshAgent agent)
    {
      agent.nextPosition = new Vector3(2, 0, 2);
      string text = V(agent.nextPosition);
      agent.Move(new Vector3(0, 0, 1));
      text += " " + V(agent.nextPosition);
      agent.Stop(true);
      text += " " + V(agent.velocity) + " " + agent.updatePosition + " " + agent.updateRotation;
      agent.Resume();
      text += " " + agent.updatePosition + " " + agent.updateRotation;
      agent.ResetPath();
      return text + " " + agent.hasPath;
    }

    // The link being crossed, then switched off through the agent.
    public static string CurrentLink(NavMeshAgent agent)
    {
      OffMeshLinkData link = agent.currentOffMeshLinkData;
      OffMeshLink component = link.offMeshLink;
      string text = agent.isOnOffMeshLink + " " + link.valid + " " + link.activated + " " + link.linkType + " " + V(link.startPos) +
                    " " + V(link.endPos) + " " + (component == null ? "no component" : "component " + component.GetInstanceID());
      agent.ActivateCurrentOffMeshLink(false);
      return text + "; " + agent.currentOffMeshLinkData.activated;
    }

    public static string Destroyed(NavMeshAgent agent)
    {
      string text = "";
      try { text += agent.speed; } catch (NullReferenceException) { text += "raised"; }
      try { agent.SetDestination(new Vector3(0, 0, 0)); } catch (NullReferenceException) { text += " raised"; }
      try { text += agent.currentOffMeshLinkData.valid; } catch (NullReferenceException) { text += " raised"; }
      return text;
    }
  }
}


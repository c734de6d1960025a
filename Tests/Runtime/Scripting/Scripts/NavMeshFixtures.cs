// The navigation API as scripts use it: each probe answers one line of text
// with what the queries, paths, links and agents reported.
using System;
using System.Globalization;
using System.Reflection;
using BrimoEngine;
using Object = BrimoEngine.Object;

namespace BrimoTests
{
  public static class NavMeshProbe
  {
    static string F(float value) { return value.ToString("0.###", CultureInfo.InvariantCulture); }
    static string V(Vector3 v) { return "(" + F(v.x) + " " + F(v.y) + " " + F(v.z) + ")"; }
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
      try { NavMesh.CalculatePath(new Vector3(1, 0, 1), new Vector3(3, 0, 9), -1, path); } catch (NullReferenceException e) { text += ", path raised " + e.Message; }
      try { NavMesh.CalculatePath(new Vector3(1, 0, 1), new Vector3(3, 0, 9), -1, null); } catch (NullReferenceException) { text += ", null raised"; }
      return text;
    }
  }
}

// The transform API as scripts use it: each probe changes or reads transforms
// and answers one line of text with what it saw. Numbers are rounded to
// three places so the tests compare text, not float noise.
using System;
using System.Globalization;
using BrimoEngine;
using Object = BrimoEngine.Object;

namespace BrimoTests
{
  public static class TransformProbe
  {
    static string F(float value)
    {
      string text = value.ToString("0.###", CultureInfo.InvariantCulture);
      return text == "-0" ? "0" : text;
    }
    static string V(Vector3 v) { return "(" + F(v.x) + " " + F(v.y) + " " + F(v.z) + ")"; }
    static string Q(Quaternion q) { return "(" + F(q.x) + " " + F(q.y) + " " + F(q.z) + " " + F(q.w) + ")"; }
    static string N(Transform t) { return t == null ? "null" : t.name; }

    // Reads every pose value of a transform, then writes local and world values.
    public static string Pose(Transform t)
    {
      string text = V(t.position) + " " + V(t.localPosition) + " " + Q(t.rotation) + " " + Q(t.localRotation) + " " +
                    V(t.localEulerAngles) + " " + V(t.localScale) + " " + V(t.lossyScale);
      t.localPosition = new Vector3(1, 2, 3);
      text += "; " + V(t.position);
      t.position = new Vector3(10, 0, 0);
      text += " " + V(t.localPosition);
      t.localScale = new Vector3(3, 3, 3);
      // Not normalised: stored as the unit rotation about x by 90 degrees.
      t.localRotation = new Quaternion(2, 0, 0, 2);
      text += " " + V(t.localEulerAngles) + " " + Q(t.localRotation);
      t.localEulerAngles = new Vector3(0, 0, 90);
      text += " " + Q(t.localRotation);
      t.rotation = new Quaternion(0, 0, 0, 1);
      return text + " " + Q(t.rotation);
    }

    // The matrices against each other and the conversions against the matrices.
    public static string Conversions(Transform t)
    {
      Matrix4x4 toWorld = t.localToWorldMatrix;
      Matrix4x4 toLocal = t.worldToLocalMatrix;
      Vector3 p = new Vector3(1, 2, 3);
      Vector3 world = t.TransformPoint(p);
      string text = V(world) + " " + V(new Vector3(toWorld.m03, toWorld.m13, toWorld.m23)) + " " + V(t.InverseTransformPoint(world));
      // The translation of worldToLocal times localToWorld: zero.
      text += " " + F(toLocal.m00 * toWorld.m03 + toLocal.m01 * toWorld.m13 + toLocal.m02 * toWorld.m23 + toLocal.m03 * toWorld.m33);
      Vector3 direction = t.TransformDirection(0, 0, 1);
      return text + " " + V(direction) + " " + V(t.InverseTransformDirection(direction)) + " " + V(t.TransformPoint(0, 0, 0)) + " " +
             V(t.InverseTransformPoint(t.position));
    }

    public static string Hierarchy(Transform root, Transform child)
    {
      string text = N(root.parent) + " " + N(child.parent) + " " + N(child.root) + " " + root.childCount + " " + root.GetChildCount();
      text += " " + N(root.GetChild(0)) + " " + N(root.Find("Child/Leaf")) + " " + N(root.Find("Nobody")) + " " + N(child.Find("../Child"));
      text += " " + child.IsChildOf(root) + " " + root.IsChildOf(child) + " " + root.IsChildOf(root);
      foreach (Transform each in root)
        text += " [" + each.name + "]";
      return text;
    }

    public static string OutOfBounds(Transform t, int index)
    {
      try { return N(t.GetChild(index)); }
      catch (BrimoException e) { return e.GetType().Name + ": " + e.Message; }
    }

    public static string Reparent(Transform t, Transform parent)
    {
      t.parent = parent;
      return N(t.parent) + " " + V(t.position);
    }

    public static string IsChildOfNothing(Transform t)
    {
      try { return t.IsChildOf(null).ToString(); }
      catch (NullReferenceException) { return "raised"; }
    }

    public static void DetachChildren(Transform t) { t.DetachChildren(); }

    public static string LookAt(Transform t, float x, float y, float z)
    {
      t.LookAt(new Vector3(x, y, z));
      return Q(t.rotation) + " " + V(t.TransformDirection(new Vector3(0, 0, 1)));
    }

    public static string LookAtTransform(Transform t, Transform target)
    {
      t.LookAt(target);
      t.LookAt((Transform)null);
      return V(t.TransformDirection(new Vector3(0, 0, 1)));
    }

    // The overloads made of the calls, from the identity pose at (1, 0, 0).
    public static string MoveAndTurn(Transform t)
    {
      t.Rotate(0, 90, 0);
      string text = V(t.localEulerAngles);
      t.Translate(0, 0, 1);
      text += " " + V(t.position);
      t.Translate(new Vector3(0, 1, 0), Space.World);
      text += " " + V(t.position);
      t.Rotate(new Vector3(1, 0, 0), 90);
      text += " " + V(t.TransformDirection(0, 0, 1));
      t.rotation = new Quaternion(0, 0, 0, 1);
      t.position = new Vector3(1, 0, 0);
      t.RotateAround(new Vector3(0, 0, 0), new Vector3(0, 1, 0), 90);
      text += "; " + V(t.position) + " " + V(t.TransformDirection(0, 0, 1));
      t.rotation = new Quaternion(0, 0, 0, 1);
      t.RotateAroundLocal(new Vector3(0, 0, 1), (float)Math.PI / 2);
      text += " " + V(t.TransformDirection(1, 0, 0));
      t.RotateAround(new Vector3(0, 0, 1), -(float)Math.PI / 2);
      return text + " " + V(t.TransformDirection(1, 0, 0));
    }

    // Every kind of call on a transform that is gone (or null).
    public static string Gone(Transform t)
    {
      string text = "";
      Action[] calls = {
        () => { Vector3 p = t.position; },
        () => { t.localRotation = new Quaternion(0, 0, 0, 1); },
        () => { Transform p = t.parent; },
        () => { t.parent = null; },
        () => { int c = t.childCount; },
        () => { t.LookAt(new Vector3(0, 0, 1)); },
        () => { t.TransformPoint(new Vector3(0, 0, 0)); },
        () => { t.DetachChildren(); },
        () => { t.Find("x"); },
        () => { t.GetChild(0); },
      };
      foreach (Action call in calls)
      {
        try { call(); text += "ran "; }
        catch (NullReferenceException) { text += "raised "; }
      }
      return text.Trim();
    }
  }
}

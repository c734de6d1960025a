// Test scripts of the Object, Component, Behaviour and GameObject bindings:
// each answer as text (or an instance id) for the native test to check.
using System;
using BrimoEngine;
using Object = BrimoEngine.Object;

namespace BrimoTests
{
  public class SwitchedBehaviour : MonoBehaviour {}

  public static class ObjectFixtures
  {
    // What a call raised, as "Class:message", or its answer.
    static string Try(Func<string> call)
    {
      try
      {
        return call();
      }
      catch (Exception e)
      {
        return e.GetType().Name + ":" + e.Message;
      }
    }

    static string Name(Object target)
    {
      return target == null ? "null" : target.name;
    }

    // --- Object ------------------------------------------------------------------------------

    public static string Clone(Object original)
    {
      return Object.Instantiate(original).GetInstanceID().ToString();
    }

    public static string InstantiateAt(Object original, float x, float y, float z)
    {
      return Object.Instantiate(original, new Vector3(x, y, z), new Quaternion(0, 0, 0, 1)).GetInstanceID().ToString();
    }

    public static string CloneNull()
    {
      return Try(() => Name(Object.Instantiate(null))) + "|" +
             Try(() => Name(Object.Instantiate(null, new Vector3(0, 0, 0), new Quaternion(0, 0, 0, 1))));
    }

    public static string FirstSwitched()
    {
      return Name(Object.FindObjectOfType(typeof(SwitchedBehaviour)));
    }

    public static string Describe(Object target)
    {
      return Try(() => target.ToString());
    }

    // Gone at once, and then equal to null; destroying again or null is quiet.
    public static string DestroyNow(Object target)
    {
      Object.DestroyImmediate(target);
      string text = (target == null) + " " + target.ToString();
      Object.DestroyImmediate(target, true);
      Object.DestroyImmediate(null);
      return text;
    }

    // --- Behaviour ---------------------------------------------------------------------------

    public static string Switch(Behaviour behaviour, bool enabled)
    {
      return Try(() => {
        string before = behaviour.enabled.ToString();
        behaviour.enabled = enabled;
        return before + ">" + behaviour.enabled;
      });
    }

    // --- Component ---------------------------------------------------------------------------

    public static string Siblings(Component component)
    {
      return Try(() => string.Join(",", new string[] {
        Name(component.transform), Name(component.camera), Name(component.light), Name(component.renderer),
        Name(component.rigidbody), Name(component.collider), Name(component.particleSystem),
        Name(component.gameObject), component.active.ToString() }));
    }

    // Each call on its own: whether it answered or what it raised.
    public static string Detached(Component component)
    {
      return string.Join("|", new string[] {
        Try(() => Name(component.gameObject)), Try(() => component.active.ToString()),
        Try(() => Name(component.transform)), Try(() => Name(component.GetComponent(typeof(Transform)))),
        Try(() => component.tag), Try(() => { component.active = true; return "set"; }) });
    }

    public static string ComponentTags(Component component, string tag)
    {
      return Try(() => {
        string before = component.tag;
        component.tag = tag;
        return before + ">" + component.tag + " " + component.CompareTag("Player") + " " + component.gameObject.CompareTag(tag);
      });
    }

    public static string CompareWith(Component component, string tag)
    {
      return Try(() => component.CompareTag(tag).ToString());
    }

    public static string SwitchGameObjectOf(Component component, bool active)
    {
      return Try(() => {
        component.active = active;
        return component.active + " " + component.gameObject.active;
      });
    }

    // --- GameObject --------------------------------------------------------------------------

    public static string Primitive(int type)
    {
      GameObject made = GameObject.CreatePrimitive((PrimitiveType)type);
      return made == null ? "0" : made.GetInstanceID().ToString();
    }

    public static string Facts(GameObject target)
    {
      return Try(() => {
        target.isStatic = true;
        return target.isStatic + " " + target.layer + " " + target.active + " " + Name(target.transform) + " " +
               Name(target.camera) + " " + Name(target.light);
      });
    }

    public static string Layer(GameObject target, int layer)
    {
      return Try(() => {
        target.layer = layer;
        return target.layer.ToString();
      });
    }

    public static string Activate(GameObject target, bool active, bool recursively)
    {
      return Try(() => {
        if (recursively)
          target.SetActiveRecursively(active);
        else
          target.active = active;
        return target.active.ToString();
      });
    }

    public static string Tags(GameObject target, string tag)
    {
      return Try(() => {
        target.tag = tag;
        return target.tag + " " + target.CompareTag(tag) + " " + target.CompareTag("Untagged");
      });
    }

    public static string TagOf(GameObject target)
    {
      return Try(() => target.tag);
    }

    static string Names(GameObject[] found)
    {
      string[] names = new string[found.Length];
      for (int i = 0; i < found.Length; ++i)
        names[i] = Name(found[i]);
      return "[" + string.Join(",", names) + "]";
    }

    // Two searches in a row: the first array is the script's own and keeps
    // its objects after the second search.
    public static string FindTagged(string first, string second)
    {
      return Try(() => {
        GameObject[] a = GameObject.FindGameObjectsWithTag(first);
        GameObject[] b = GameObject.FindGameObjectsWithTag(second);
        return Names(a) + " " + Names(b) + " " + a.GetType().GetElementType().Name + " " +
               Name(GameObject.FindGameObjectWithTag(first)) + " " + Name(GameObject.FindWithTag(second));
      });
    }

    public static string Find(string path)
    {
      return Try(() => Name(GameObject.Find(path)));
    }

    public static string OldAnimationCalls(GameObject target)
    {
      target.PlayAnimation(null);
      target.StopAnimation();
      return "done";
    }

    public static string Gone(GameObject target)
    {
      return string.Join("|", new string[] {
        Try(() => target.layer.ToString()), Try(() => target.isStatic.ToString()), Try(() => Name(target.transform)),
        Try(() => target.CompareTag("Player").ToString()), Try(() => { target.SetActiveRecursively(true); return "set"; }) });
    }
  }
}

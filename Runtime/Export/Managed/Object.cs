// The base of every engine wrapper. The native side finds its object through
// the two fields below, in this order and with sequential layout; the player
// reads their offsets from the runtime after every assembly load and refuses a
// layout that does not match its own view.
using System;
using System.Runtime.InteropServices;

namespace BrimoEngine
{
  [StructLayout(LayoutKind.Sequential)]
  public partial class Object
  {
    private int m_InstanceID;
    private IntPtr m_CachedPtr;

    public int GetInstanceID()
    {
      return m_InstanceID;
    }

    public override int GetHashCode()
    {
      return m_InstanceID;
    }

    public override bool Equals(object other)
    {
      Object o = other as Object;
      return (object)o != null && o.m_InstanceID == m_InstanceID;
    }

    // A copy of the original (with its whole hierarchy for a game object or
    // component), placed at the position and rotation.
    public static Object Instantiate(Object original, Vector3 position, Quaternion rotation)
    {
      return Internal_InstantiateSingle(original, position, rotation);
    }

    public static Object Instantiate(Object original)
    {
      return Internal_CloneSingle(original);
    }

    public static void DestroyImmediate(Object obj)
    {
      DestroyImmediate(obj, false);
    }

    // The first scene object of the type, or null.
    public static Object FindObjectOfType(Type type)
    {
      Object[] found = FindObjectsOfType(type);
      return found != null && found.Length > 0 ? found[0] : null;
    }
  }

  // What native code raises for a script's misuse of the engine API.
  public class BrimoException : Exception
  {
    public BrimoException() : base() {}
    public BrimoException(string message) : base(message) {}
    public BrimoException(string message, Exception innerException) : base(message, innerException) {}
  }

  // Runs once after the engine assembly is loaded, before any script.
  internal static class ClassLibraryInitializer
  {
    static bool s_Initialized;

    static void Init()
    {
      s_Initialized = true;
    }

    internal static bool initialized
    {
      get { return s_Initialized; }
    }
  }
}

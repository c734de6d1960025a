// The script-facing object API over the internal calls: equality of engine
// objects (a destroyed object equals null), destruction, components by type,
// messages by name, the Invoke family, coroutines and script objects.
using System;
using System.Collections;

namespace BrimoEngine
{
  public enum SendMessageOptions
  {
    RequireReceiver = 0,
    DontRequireReceiver = 1
  }

  public partial class Object
  {
    public static bool operator ==(Object x, Object y)
    {
      return CompareBaseObjects(x, y);
    }

    public static bool operator !=(Object x, Object y)
    {
      return !CompareBaseObjects(x, y);
    }

    public static implicit operator bool(Object exists)
    {
      return !CompareBaseObjects(exists, null);
    }

    public static void Destroy(Object obj)
    {
      Destroy(obj, 0.0f);
    }

    public static void DestroyObject(Object obj)
    {
      DestroyObject(obj, 0.0f);
    }
  }

  public partial class Component
  {
    public T GetComponent<T>() where T : Component
    {
      return GetComponent(typeof(T)) as T;
    }

    public Component GetComponent(string type)
    {
      return gameObject.GetComponent(type);
    }

    public T[] GetComponents<T>() where T : Component
    {
      return (T[])GetComponentsWithCorrectReturnType(typeof(T));
    }

    public void SendMessage(string methodName)
    {
      SendMessage(methodName, null, SendMessageOptions.RequireReceiver);
    }

    public void SendMessage(string methodName, object value)
    {
      SendMessage(methodName, value, SendMessageOptions.RequireReceiver);
    }

    public void SendMessage(string methodName, SendMessageOptions options)
    {
      SendMessage(methodName, null, options);
    }

    public void SendMessageUpwards(string methodName)
    {
      SendMessageUpwards(methodName, null, SendMessageOptions.RequireReceiver);
    }

    public void SendMessageUpwards(string methodName, object value)
    {
      SendMessageUpwards(methodName, value, SendMessageOptions.RequireReceiver);
    }

    public void BroadcastMessage(string methodName)
    {
      BroadcastMessage(methodName, null, SendMessageOptions.RequireReceiver);
    }

    public void BroadcastMessage(string methodName, object parameter)
    {
      BroadcastMessage(methodName, parameter, SendMessageOptions.RequireReceiver);
    }
  }

  public sealed partial class GameObject
  {
    public GameObject()
    {
      Internal_CreateGameObject(this, null);
    }

    public GameObject(string name)
    {
      Internal_CreateGameObject(this, name);
    }

    public T GetComponent<T>() where T : Component
    {
      return GetComponent(typeof(T)) as T;
    }

    public Component GetComponent(string type)
    {
      return GetComponentByName(type);
    }

    public Component[] GetComponents(Type type)
    {
      return GetComponentsInternal(type, false, false, true);
    }

    public T[] GetComponents<T>() where T : Component
    {
      return (T[])GetComponentsInternal(typeof(T), true, false, true);
    }

    public Component[] GetComponentsInChildren(Type type, bool includeInactive)
    {
      return GetComponentsInternal(type, false, true, includeInactive);
    }

    public T[] GetComponentsInChildren<T>(bool includeInactive) where T : Component
    {
      return (T[])GetComponentsInternal(typeof(T), true, true, includeInactive);
    }

    public Component AddComponent(Type componentType)
    {
      return Internal_AddComponentWithType(componentType);
    }

    public T AddComponent<T>() where T : Component
    {
      return AddComponent(typeof(T)) as T;
    }

    public void SendMessage(string methodName)
    {
      SendMessage(methodName, null, SendMessageOptions.RequireReceiver);
    }

    public void SendMessage(string methodName, object value)
    {
      SendMessage(methodName, value, SendMessageOptions.RequireReceiver);
    }

    public void SendMessage(string methodName, SendMessageOptions options)
    {
      SendMessage(methodName, null, options);
    }

    public void SendMessageUpwards(string methodName)
    {
      SendMessageUpwards(methodName, null, SendMessageOptions.RequireReceiver);
    }

    public void SendMessageUpwards(string methodName, object value)
    {
      SendMessageUpwards(methodName, value, SendMessageOptions.RequireReceiver);
    }

    public void BroadcastMessage(string methodName)
    {
      BroadcastMessage(methodName, null, SendMessageOptions.RequireReceiver);
    }

    public void BroadcastMessage(string methodName, object parameter)
    {
      BroadcastMessage(methodName, parameter, SendMessageOptions.RequireReceiver);
    }
  }

  public partial class MonoBehaviour
  {
    public void CancelInvoke()
    {
      Internal_CancelInvokeAll();
    }

    public bool IsInvoking()
    {
      return Internal_IsInvokingAll();
    }

    public Coroutine StartCoroutine(IEnumerator routine)
    {
      return StartCoroutine_Auto(routine);
    }

    public Coroutine StartCoroutine(string methodName)
    {
      return StartCoroutine(methodName, null);
    }
  }

  public partial class ScriptableObject
  {
    public static ScriptableObject CreateInstance(Type type)
    {
      return CreateInstanceFromType(type);
    }

    public static T CreateInstance<T>() where T : ScriptableObject
    {
      return (T)CreateInstanceFromType(typeof(T));
    }
  }

  public sealed partial class Coroutine
  {
    // A finished coroutine's record lives while this object does.
    ~Coroutine()
    {
      ReleaseCoroutine();
    }
  }
}

// Attributes that the script field serializer, the script asset and the
// rendering code look for by name.
using System;

namespace BrimoEngine
{
  [AttributeUsage(AttributeTargets.Field, Inherited = true, AllowMultiple = false)]
  public sealed class SerializeField : Attribute {}

  [AttributeUsage(AttributeTargets.Field, Inherited = true, AllowMultiple = false)]
  public sealed class HideInInspector : Attribute {}

  [AttributeUsage(AttributeTargets.Class, Inherited = true, AllowMultiple = false)]
  public sealed class SerializePrivateVariables : Attribute {}

  [AttributeUsage(AttributeTargets.Method, AllowMultiple = true)]
  public sealed class RPC : Attribute {}

  [AttributeUsage(AttributeTargets.Method)]
  public sealed class ImageEffectOpaque : Attribute {}

  [AttributeUsage(AttributeTargets.Method)]
  public sealed class ImageEffectTransformsToLDR : Attribute {}

  [AttributeUsage(AttributeTargets.Class, AllowMultiple = true)]
  public sealed class RequireComponent : Attribute
  {
    public Type m_Type0;
    public Type m_Type1;
    public Type m_Type2;

    public RequireComponent(Type requiredComponent)
    {
      m_Type0 = requiredComponent;
    }

    public RequireComponent(Type requiredComponent, Type requiredComponent2)
    {
      m_Type0 = requiredComponent;
      m_Type1 = requiredComponent2;
    }

    public RequireComponent(Type requiredComponent, Type requiredComponent2, Type requiredComponent3)
    {
      m_Type0 = requiredComponent;
      m_Type1 = requiredComponent2;
      m_Type2 = requiredComponent3;
    }
  }

  [AttributeUsage(AttributeTargets.Class)]
  public sealed class ExecuteInEditMode : Attribute {}

  [AttributeUsage(AttributeTargets.Class)]
  public sealed class AddComponentMenu : Attribute
  {
    private string m_AddComponentMenu;

    public AddComponentMenu(string menuName)
    {
      m_AddComponentMenu = menuName;
    }

    public string componentMenu
    {
      get { return m_AddComponentMenu; }
    }
  }
}

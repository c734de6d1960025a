// Calls every public instance member a class declares itself (each property
// accessor, each method) on a wrapper whose object is gone, with default
// arguments, and names the calls that did not raise NullReferenceException
// with the empty message.
using System;
using System.Reflection;
using System.Text;

namespace BrimoTests
{
  public static class DestroyedWrapperProbe
  {
    static object DefaultOf(Type type)
    {
      return type.IsValueType ? Activator.CreateInstance(type) : null;
    }

    static bool Raises(MethodInfo method, object target)
    {
      ParameterInfo[] parameters = method.GetParameters();
      object[] arguments = new object[parameters.Length];
      for (int i = 0; i < parameters.Length; ++i)
        arguments[i] = DefaultOf(parameters[i].ParameterType);
      try
      {
        method.Invoke(target, arguments);
        return false;
      }
      catch (TargetInvocationException e)
      {
        return e.InnerException is NullReferenceException && e.InnerException.Message == "";
      }
    }

    // "<calls that raised> raised" followed by the names of any that did not.
    public static string CallsThatDoNotRaise(object target, string typeName)
    {
      Type type = typeof(BrimoEngine.Object).Assembly.GetType("BrimoEngine." + typeName);
      const BindingFlags flags = BindingFlags.Public | BindingFlags.Instance | BindingFlags.DeclaredOnly;
      int raised = 0;
      StringBuilder silent = new StringBuilder();
      foreach (MethodInfo method in type.GetMethods(flags))
      {
        if (Raises(method, target))
          ++raised;
        else
          silent.Append(" " + method.Name);
      }
      return raised + " raised" + silent;
    }
  }
}

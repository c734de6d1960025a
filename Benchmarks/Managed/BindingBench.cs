// Script loops for the binding benchmark: an engine object's name through its
// internal call, against a plain managed property holding a string.
using BrimoEngine;

namespace BrimoBench
{
  public class PlainHolder
  {
    string m_Name = "Probe";
    public string name { get { return m_Name; } }
    // A new string on every read, as the binding makes one.
    public string freshName { get { return new string(m_Name.ToCharArray()); } }
  }

  public static class BindingLoops
  {
    public static int EngineName(Object target, int count)
    {
      int total = 0;
      for (int i = 0; i < count; ++i)
        total += target.name.Length;
      return total;
    }

    public static int PlainName(PlainHolder target, int count)
    {
      int total = 0;
      for (int i = 0; i < count; ++i)
        total += target.name.Length;
      return total;
    }

    public static int FreshName(PlainHolder target, int count)
    {
      int total = 0;
      for (int i = 0; i < count; ++i)
        total += target.freshName.Length;
      return total;
    }

    public static PlainHolder NewHolder()
    {
      return new PlainHolder();
    }
  }
}

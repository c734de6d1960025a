// Targets of the native invocation tests: one method per row of the argument
// table, and the cases the checked call must refuse or survive. Every call
// appends to a journal the test reads back.
using System;
using BrimoEngine;

namespace BrimoTests
{
  public class BaseThing { public virtual string Tag() { return "base"; } }
  public class DerivedThing : BaseThing { public override string Tag() { return "derived"; } }

  public struct Pair
  {
    public int a;
    public int b;
  }

  public class InvokeTarget
  {
    public static string journal = "";

    public static string TakeJournal()
    {
      string text = journal;
      journal = "";
      return text;
    }

    public void NoArgs() { journal += "NoArgs;"; }
    public void TakeBool(bool v) { journal += "bool:" + v + ";"; }
    public void TakeChar(char v) { journal += "char:" + v + ";"; }
    public void TakeInt(int v) { journal += "int:" + v + ";"; }
    public void TakeLong(long v) { journal += "long:" + v + ";"; }
    // Tenths as integers: formatting a float needs globalization data the test runtime lacks.
    public void TakeFloat(float v) { journal += "float:" + (int)(v * 10) + ";"; }
    public void TakeDouble(double v) { journal += "double:" + (int)(v * 10) + ";"; }
    public void TakePair(Pair v) { journal += "pair:" + v.a + "," + v.b + ";"; }
    public void TakeBase(BaseThing v) { journal += "base:" + v.Tag() + ";"; }
    public void TakeString(string v) { journal += "string:" + v + ";"; }
    public void TakeObject(object v) { journal += "object:" + v + ";"; }
    public void TakeInts(int[] v) { journal += "ints:" + v.Length + ";"; }
    public void TakeTwo(int a, int b) { journal += "two;"; }
    public int Answer() { journal += "Answer;"; return 42; }
    public void Throws() { journal += "Throws;"; throw new InvalidOperationException("fixture failure"); }

    public static void StaticInt(int v) { journal += "static:" + v + ";"; }
    public static void StaticDouble(double v) { journal += "staticDouble:" + (int)(v * 10) + ";"; }
    public static string Echo(string v) { journal += "echo;"; return v; }
    public static void StaticThrows() { journal += "StaticThrows;"; throw new ArgumentException("static failure"); }
  }

  public class DerivedTarget : InvokeTarget
  {
    public void OwnMethod() { journal += "Own;"; }
    public System.Collections.IEnumerator Routine() { yield return null; }
    [Obsolete] public void Marked() {}
  }

  public class Constructed
  {
    public static int constructed;
    public int value;
    public Constructed() { value = 7; ++constructed; }
  }

  public class ThrowingConstructor
  {
    public ThrowingConstructor() { throw new InvalidOperationException("constructor failure"); }
  }

  public class NeedsArgument
  {
    public int value;
    public NeedsArgument(int v) { value = v; }
  }
}

namespace BrimoEngine
{
  // Engine helpers looked up by name in BrimoEngine.
  public static class InvocationProbe
  {
    public static string Greet(string who) { return "hello " + who; }
  }
}

namespace BrimoTests
{
  public class FieldHolder
  {
    public System.Collections.Generic.List<int> items;
    public int[] plain;
    public System.Collections.Generic.HashSet<int> set;
  }
}

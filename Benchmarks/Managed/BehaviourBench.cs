// A script behaviour for the update-call benchmark: the engine calls its
// Update through the behaviour list; the peer is a C# loop that makes the
// same call on every instance.
using System.Collections.Generic;
using BrimoEngine;

namespace BrimoBench
{
  public class CountingBehaviour : MonoBehaviour
  {
    static List<CountingBehaviour> s_All = new List<CountingBehaviour>();
    public static int s_Calls;

    public CountingBehaviour() { s_All.Add(this); }

    void Update() { ++s_Calls; }

    // The same body, callable from the managed loop.
    public void Tick() { ++s_Calls; }

    public static int CallAll()
    {
      List<CountingBehaviour> all = s_All;
      for (int i = 0; i < all.Count; ++i)
        all[i].Tick();
      return all.Count;
    }

    public static int Calls() { return s_Calls; }
  }
}

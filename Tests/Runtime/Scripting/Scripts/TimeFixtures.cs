// Test scripts of the time, random and debug bindings. Floats come back as
// their bit patterns so the native test compares them exactly.
using System;
using BrimoEngine;
using Random = BrimoEngine.Random;

namespace BrimoTests
{
  public static class TimeFixtures
  {
    static string Bits(float value)
    {
      return BitConverter.ToInt32(BitConverter.GetBytes(value), 0).ToString();
    }

    static string Bits(Vector3 v)
    {
      return Bits(v.x) + "/" + Bits(v.y) + "/" + Bits(v.z);
    }

    static string Bits(Vector2 v)
    {
      return Bits(v.x) + "/" + Bits(v.y);
    }

    static string Bits(Quaternion q)
    {
      return Bits(q.x) + "/" + Bits(q.y) + "/" + Bits(q.z) + "/" + Bits(q.w);
    }

    // Every clock reading, in the table's order.
    public static string ReadTime()
    {
      return string.Join(",", new string[] {
        Bits(Time.time), Bits(Time.timeSinceLevelLoad), Bits(Time.deltaTime), Bits(Time.fixedTime),
        Bits(Time.fixedDeltaTime), Bits(Time.maximumDeltaTime), Bits(Time.smoothDeltaTime),
        Bits(Time.timeScale), Time.frameCount.ToString(), Time.renderedFrameCount.ToString(),
        Bits(Time.realtimeSinceStartup), Time.captureFramerate.ToString(),
      });
    }

    public static string SetFixedDeltaTime(float value) { Time.fixedDeltaTime = value; return ReadTime(); }
    public static string SetMaximumDeltaTime(float value) { Time.maximumDeltaTime = value; return ReadTime(); }
    public static string SetTimeScale(float value) { Time.timeScale = value; return ReadTime(); }
    public static string SetCaptureFramerate(int value) { Time.captureFramerate = value; return ReadTime(); }

    public static string SetSeed(int seed)
    {
      Random.seed = seed;
      return Random.seed.ToString();
    }

    // Seeds, reads the seed back, and draws one of each kind in a fixed order.
    public static string DrawSequence(int seed)
    {
      Random.seed = seed;
      return string.Join(",", new string[] {
        Random.seed.ToString(),
        Bits(Random.value),
        Bits(Random.Range(-3.0f, 5.0f)),
        Random.Range(0, 1).ToString(), Random.Range(10, 3).ToString(), Random.Range(-5, 7).ToString(),
        Random.Range(int.MinValue, int.MaxValue).ToString(), Random.Range(7, -5).ToString(),
        Bits(Random.insideUnitCircle),
        Bits(Random.onUnitSphere),
        Bits(Random.insideUnitSphere),
        Bits(Random.rotation),
        Random.seed.ToString(),
      });
    }

    // Over many draws, every result keeps to its range; the first break is
    // named. Equal bounds give the bound and an equal int range draws nothing.
    public static string RangesHold(int draws)
    {
      Random.seed = 12345;
      for (int i = 0; i < draws; ++i)
      {
        float value = Random.value;
        if (value < 0.0f || value > 1.0f) return "value " + value;
        float reversed = Random.Range(2.0f, 1.0f);
        if (reversed < 1.0f || reversed > 2.0f) return "reversed range " + reversed;
        if (Random.Range(1.0f, 1.0f) != 1.0f) return "equal float range";
        if (Random.Range(0, 1) != 0) return "int range 0..1";
        int down = Random.Range(3, -4);
        if (down > 3 || down <= -4) return "int range 3..-4 gave " + down;
        int seed = Random.seed;
        if (Random.Range(5, 5) != 5 || Random.seed != seed) return "equal int range";
        Vector3 on = Random.onUnitSphere;
        if (Math.Abs(on.x * on.x + on.y * on.y + on.z * on.z - 1.0f) > 1e-5f) return "on sphere";
        Vector3 inside = Random.insideUnitSphere;
        if (inside.x * inside.x + inside.y * inside.y + inside.z * inside.z > 1.00001f) return "inside sphere";
        Vector2 circle = Random.insideUnitCircle;
        if (circle.x * circle.x + circle.y * circle.y > 1.00001f) return "inside circle";
        Quaternion q = Random.rotation;
        if (q.w < 0.0f || Math.Abs(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w - 1.0f) > 1e-5f) return "rotation";
      }
      return "ok";
    }

    public static string IsDebugBuild()
    {
      return Debug.isDebugBuild.ToString();
    }
  }
}

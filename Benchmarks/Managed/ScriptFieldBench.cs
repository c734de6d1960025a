// Twenty stored fields, as a script behaviour (read by the engine's field
// transfer) and as a serializable record (read by the runtime's
// BinaryFormatter), for the script field read benchmark.
using System;
using System.IO;
using System.Runtime.Serialization.Formatters.Binary;
using BrimoEngine;

namespace BrimoBench
{
  public class FieldBehaviour : MonoBehaviour
  {
    public bool b0 = true; public int i0 = 1; public int i1 = 2; public int i2 = 3; public int i3 = 4;
    public float f0 = 1.5f; public float f1 = 2.5f; public float f2 = 3.5f; public float f3 = 4.5f;
    public string s0 = "alpha"; public string s1 = "beta";
    public Vector3 v0 = new Vector3(1, 2, 3); public Vector3 v1 = new Vector3(4, 5, 6);
    public Quaternion q0 = new Quaternion(0, 0, 0, 1); public Color c0 = new Color(1, 0, 0, 1);
    public byte y0 = 7; public double d0 = 8.25;
    public int[] a0 = { 1, 2, 3, 4 }; public float[] a1 = { 1, 2 }; public string[] a2 = { "x", "y" };
  }

  [Serializable]
  public class FieldRecord
  {
    public bool b0 = true; public int i0 = 1; public int i1 = 2; public int i2 = 3; public int i3 = 4;
    public float f0 = 1.5f; public float f1 = 2.5f; public float f2 = 3.5f; public float f3 = 4.5f;
    public string s0 = "alpha"; public string s1 = "beta";
    public float v0x = 1, v0y = 2, v0z = 3; public float v1x = 4, v1y = 5, v1z = 6;
    public byte y0 = 7; public double d0 = 8.25;
    public int[] a0 = { 1, 2, 3, 4 }; public float[] a1 = { 1, 2 }; public string[] a2 = { "x", "y" };
  }

  public static class FormatterPeer
  {
    static byte[] s_Stored;

    // count records serialized once; the bytes stay for the reads.
    public static int Prepare(int count)
    {
      var records = new FieldRecord[count];
      for (int i = 0; i < count; ++i)
        records[i] = new FieldRecord();
      var stream = new MemoryStream();
      new BinaryFormatter().Serialize(stream, records);
      s_Stored = stream.ToArray();
      return s_Stored.Length;
    }

    // Reads the records back; their count.
    public static int ReadAll()
    {
      var records = (FieldRecord[])new BinaryFormatter().Deserialize(new MemoryStream(s_Stored));
      return records.Length;
    }
  }
}

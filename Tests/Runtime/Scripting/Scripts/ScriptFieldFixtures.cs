// Script classes whose fields exercise the field storage rules: which fields
// are stored, in which order and form, nesting limits, arrays and lists.
// Describe() gives the stored state as one line so tests compare reads.
using System;
using System.Collections.Generic;
using System.Text;
using BrimoEngine;

namespace BrimoTests
{
  public enum ByteKind : byte { None = 0, Seven = 7 }
  public enum IntKind { None = 0, Big = 100000 }
  public enum ShortKind : short { None = 0, Two = 2 }

  public class RulesBase : MonoBehaviour
  {
    public int baseField = 1;
    private int basePrivate = 2;
    public int BasePrivate { get { return basePrivate; } }
  }

  [Serializable]
  public class SelfHolder
  {
    public int inner = 4;
    public SelfHolder self;
  }

  public class NotMarked
  {
    public int x;
  }

  public class FieldRules : RulesBase
  {
    public bool flag = true;
    public int number = 5;
    private int hidden = 6;
    [SerializeField] private int shown = 7;
    protected int prot = 8;
    internal int inside = 9;
    public static int stat = 10;
    public readonly int ro = 11;
    [NonSerialized] public int notSerialized = 12;
    public ShortKind shortKind = ShortKind.Two;
    public ByteKind byteKind = ByteKind.Seven;
    public IntKind intKind = IntKind.Big;
    public uint u = 13;
    public long l = 14;
    public char c = 'c';
    public double[] doubles = { 1.0 };
    public Bounds[] boundsArray = new Bounds[1];
    public uint[] uints = { 1 };
    public List<NotMarked> notMarked = new List<NotMarked>();
    public SelfHolder holder;
    public string last = "last";
    public int Hidden { get { return hidden + shown + prot + inside + ro + notSerialized; } }
  }

  [SerializePrivateVariables]
  public class PrivateAll : RulesBase
  {
    private int mine = 3;
    public int Mine { get { return mine; } }
  }

  // A chain of nested objects nine deep: the object at depth 8 stops at its
  // nested field, so neither that nor its later fields are stored.
  [Serializable] public class Chain1 { public int v = 1; public Chain2 next; public int after = 1; }
  [Serializable] public class Chain2 { public int v = 2; public Chain3 next; public int after = 2; }
  [Serializable] public class Chain3 { public int v = 3; public Chain4 next; public int after = 3; }
  [Serializable] public class Chain4 { public int v = 4; public Chain5 next; public int after = 4; }
  [Serializable] public class Chain5 { public int v = 5; public Chain6 next; public int after = 5; }
  [Serializable] public class Chain6 { public int v = 6; public Chain7 next; public int after = 6; }
  [Serializable] public class Chain7 { public int v = 7; public Chain8 next; public Chain1[] deepArray; public int after = 7; }
  [Serializable] public class Chain8 { public int v = 8; public Chain1[] arrayAtEight; public Chain9 next; public int after = 8; }
  [Serializable] public class Chain9 { public int v = 9; }

  public class ChainHolder : MonoBehaviour
  {
    public Chain1 chain;
  }

  // The byte layout cases.
  public class LayoutScript : MonoBehaviour
  {
    public bool b = true;
    public int i = 0x01020304;
    public string nothing;
    public byte[] bytes = { 1, 2, 3, 4, 5 };
    public Color32 c32 = new Color32(1, 2, 3, 4);
    public Color32[] c32s = { new Color32(1, 2, 3, 4) };
  }

  [Serializable]
  public class Point
  {
    public int x;
    public string label = "";
  }

  // Every supported kind once, with values set by Fill() that differ from
  // the defaults.
  public class AllKinds : MonoBehaviour
  {
    public bool flag;
    public byte small;
    public int number;
    public float single;
    public double wide;
    public string text = "default";
    public Vector2 v2;
    public Vector3 v3;
    public Vector4 v4;
    public Rect rect;
    public Quaternion rotation;
    public Matrix4x4 matrix;
    public Bounds bounds;
    public Color color;
    public Color32 color32;
    public LayerMask mask;
    public ByteKind byteKind;
    public IntKind intKind;
    public Point point;
    public GameObject target;
    public Transform wrongTarget;
    public List<int> list;
    public int[] ints;
    public float[] floats;
    public bool[] flags;
    public string[] texts;
    public Vector3[] points;
    public Color[] colors;
    public GameObject[] targets;
    public Point[] nested;

    public void Fill(GameObject go)
    {
      flag = true; small = 200; number = -42; single = 1.5f; wide = 2.25;
      text = "héllo"; v2 = new Vector2(1, 2); v3 = new Vector3(3, 4, 5); v4 = new Vector4(6, 7, 8, 9);
      rect = new Rect(1, 2, 3, 4); rotation = new Quaternion(0.5f, 0.5f, 0.5f, 0.5f);
      matrix.m00 = 1; matrix.m10 = 2; matrix.m01 = 3; matrix.m33 = 4;
      bounds = new Bounds(new Vector3(1, 2, 3), new Vector3(2, 4, 6));
      color = new Color(0.25f, 0.5f, 0.75f, 1); color32 = new Color32(1, 2, 3, 4);
      mask.value = 0x55; byteKind = ByteKind.Seven; intKind = IntKind.Big;
      point = new Point(); point.x = 77; point.label = "p";
      target = go;
      list = new List<int>(8); list.Add(10); list.Add(20); list.Add(30);
      ints = new int[] { 1, 2 }; floats = new float[] { 0.5f }; flags = new bool[] { true, false, true };
      texts = new string[] { "a", null, "ccc" }; points = new Vector3[] { new Vector3(1, 1, 1) };
      colors = new Color[] { new Color(1, 0, 0, 1) }; targets = new GameObject[] { go, null };
      nested = new Point[2]; nested[0] = new Point(); nested[0].x = 5; nested[0].label = "n0";
    }

    public int ListCapacity() { return list.Capacity; }

    static string Name(BrimoEngine.Object o) { return o == null ? "null" : "obj"; }

    public string Describe()
    {
      var s = new StringBuilder();
      s.Append(flag).Append(' ').Append(small).Append(' ').Append(number).Append(' ').Append(single).Append(' ').Append(wide);
      s.Append(' ').Append(text).Append(' ').Append(v2.x).Append(',').Append(v2.y);
      s.Append(' ').Append(v3.x).Append(',').Append(v3.y).Append(',').Append(v3.z);
      s.Append(' ').Append(v4.w).Append(' ').Append(rect.x).Append(',').Append(rect.height).Append(' ').Append(rotation.w);
      s.Append(' ').Append(matrix.m00).Append(',').Append(matrix.m10).Append(',').Append(matrix.m01).Append(',').Append(matrix.m33);
      s.Append(' ').Append(bounds.center.z).Append(',').Append(bounds.extents.z);
      s.Append(' ').Append(color.b).Append(' ').Append(color32.r).Append(color32.g).Append(color32.b).Append(color32.a);
      s.Append(' ').Append(mask.value).Append(' ').Append(byteKind).Append(' ').Append(intKind);
      s.Append(' ').Append(point == null ? "null" : point.x + point.label);
      s.Append(' ').Append(Name(target)).Append(' ').Append(Name(wrongTarget));
      s.Append(" list:").Append(list == null ? "null" : string.Join(",", list.ToArray()));
      s.Append(" ints:").Append(ints == null ? "null" : ints.Length + ":" + string.Join(",", Array.ConvertAll(ints, x => x.ToString())));
      s.Append(" floats:").Append(floats == null ? "null" : floats.Length.ToString());
      s.Append(" flags:").Append(flags == null ? "null" : string.Join(",", Array.ConvertAll(flags, x => x.ToString())));
      s.Append(" texts:").Append(texts == null ? "null" : string.Join("|", texts));
      s.Append(" points:").Append(points == null ? "null" : points.Length.ToString());
      s.Append(" colors:").Append(colors == null ? "null" : colors.Length.ToString());
      s.Append(" targets:").Append(targets == null ? "null" : string.Join(",", Array.ConvertAll(targets, t => Name(t))));
      s.Append(" nested:").Append(nested == null ? "null" : string.Join(",", Array.ConvertAll(nested, p => p == null ? "null" : p.x + p.label)));
      return s.ToString();
    }
  }

  // A curve field: made by the constructor (with its native curve) when
  // null.
  public class CurveHolder : MonoBehaviour
  {
    public AnimationCurve curve = new AnimationCurve();
    public AnimationCurve unset;
  }

  // The same class with a changed layout: one field gone, one new, one of
  // another type, for reads against the stored tree.
  public class Changed : MonoBehaviour
  {
    public float number = 9;       // stored as int
    public string added = "new";   // not stored
    public string text = "default";
    public List<int> list;
    public Transform target;
    public string Describe()
    {
      return number + " " + added + " " + text + " " + (list == null ? "null" : string.Join(",", list.ToArray())) + " " +
             (target == null ? "null" : "obj");
    }
  }

  // Holds an asset through a field only, for the unloading of unused assets.
  public class AssetHolder : MonoBehaviour
  {
    public BrimoEngine.Object asset;
  }
}

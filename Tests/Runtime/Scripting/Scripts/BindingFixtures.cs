// Test scripts of the binding conventions: each value type by every
// convention, the shared stubs from script code, reflection over the engine
// assembly's internal calls, strings, arrays and object arguments.
using System;
using System.Collections.Generic;
using System.Reflection;
using System.Runtime.CompilerServices;
using BrimoEngine;

namespace BrimoTests
{
  public partial class BindingFixtures
  {
    delegate T Pattern<T>(float shift);
    delegate T Call<T>(T value);

    // The fields' pattern (see BindingFixtures.h) of each value type.
    static Vector2 V2(float s) { return new Vector2(1.5F + s, 2.5F + s); }
    static Vector3 V3(float s) { return new Vector3(1.5F + s, 2.5F + s, 3.5F + s); }
    static Vector4 V4(float s) { return new Vector4(1.5F + s, 2.5F + s, 3.5F + s, 4.5F + s); }
    static Quaternion Q(float s) { return new Quaternion(1.5F + s, 2.5F + s, 3.5F + s, 4.5F + s); }
    static Matrix4x4 M(float s)
    {
      Matrix4x4 m = new Matrix4x4();
      m.m00 = 1.5F + s; m.m10 = 2.5F + s; m.m20 = 3.5F + s; m.m30 = 4.5F + s;
      m.m01 = 5.5F + s; m.m11 = 6.5F + s; m.m21 = 7.5F + s; m.m31 = 8.5F + s;
      m.m02 = 9.5F + s; m.m12 = 10.5F + s; m.m22 = 11.5F + s; m.m32 = 12.5F + s;
      m.m03 = 13.5F + s; m.m13 = 14.5F + s; m.m23 = 15.5F + s; m.m33 = 16.5F + s;
      return m;
    }
    static Bounds B(float s)
    {
      return new Bounds(new Vector3(1.5F + s, 2.5F + s, 3.5F + s), new Vector3(2 * (4.5F + s), 2 * (5.5F + s), 2 * (6.5F + s)));
    }
    static Rect R(float s) { return new Rect(1.5F + s, 2.5F + s, 3.5F + s, 4.5F + s); }
    static Color C(float s) { return new Color(1.5F + s, 2.5F + s, 3.5F + s, 4.5F + s); }
    static Color32 C32(float s) { return new Color32((byte)(1 + s), (byte)(2 + s), (byte)(3 + s), (byte)(4 + s)); }
    static Ray Ry(float s) { return new Ray(new Vector3(1.5F + s, 2.5F + s, 3.5F + s), new Vector3(4.5F + s, 5.5F + s, 6.5F + s)); }
    static LayerMask L(float s)
    {
      LayerMask mask = new LayerMask();
      mask.value = unchecked((int)(0x80000001u + (uint)s));
      return mask;
    }
    static Keyframe K(float s) { return new Keyframe(1.5F + s, 2.5F + s, 3.5F + s, 4.5F + s); }

    // The conventions that failed for one type: "Vector3:result" and so on.
    static void Check<T>(List<string> failures, string name, Pattern<T> pattern, Call<T> echo, Call<T> echoOut,
                         Call<T> viaProperty)
    {
      int before = mismatches;
      if (!echo(pattern(0)).Equals(pattern(1)))
        failures.Add(name + ":result");
      if (!echoOut(pattern(0)).Equals(pattern(1)))
        failures.Add(name + ":out");
      if (!viaProperty(pattern(3)).Equals(pattern(2)))
        failures.Add(name + ":property");
      if (mismatches != before)
        failures.Add(name + ":arguments");
    }

    public static string ValueTypesRoundTrip()
    {
      List<string> failures = new List<string>();
      Check(failures, "Vector2", V2, EchoVector2, EchoOutVector2, v => { storedVector2 = v; return storedVector2; });
      Check(failures, "Vector3", V3, EchoVector3, EchoOutVector3, v => { storedVector3 = v; return storedVector3; });
      Check(failures, "Vector4", V4, EchoVector4, EchoOutVector4, v => { storedVector4 = v; return storedVector4; });
      Check(failures, "Quaternion", Q, EchoQuaternion, EchoOutQuaternion, v => { storedQuaternion = v; return storedQuaternion; });
      Check(failures, "Matrix4x4", M, EchoMatrix4x4, EchoOutMatrix4x4, v => { storedMatrix4x4 = v; return storedMatrix4x4; });
      Check(failures, "Bounds", B, EchoBounds, EchoOutBounds, v => { storedBounds = v; return storedBounds; });
      Check(failures, "Rect", R, EchoRect, EchoOutRect, v => { storedRect = v; return storedRect; });
      Check(failures, "Color", C, EchoColor, EchoOutColor, v => { storedColor = v; return storedColor; });
      Check(failures, "Color32", C32, EchoColor32, EchoOutColor32, v => { storedColor32 = v; return storedColor32; });
      Check(failures, "Ray", Ry, EchoRay, EchoOutRay, v => { storedRay = v; return storedRay; });
      Check(failures, "LayerMask", L, EchoLayerMask, EchoOutLayerMask, v => { storedLayerMask = v; return storedLayerMask; });
      Check(failures, "Keyframe", K, EchoKeyframe, EchoOutKeyframe, v => { storedKeyframe = v; return storedKeyframe; });

      // Self first: an instance call and an instance property.
      BindingFixtures self = new BindingFixtures();
      if (!self.Scaled(new Vector3(1, 2, 3)).Equals(new Vector3(2, 4, 6)))
        failures.Add("instance:result");
      self.tint = C(7);
      if (!self.tint.Equals(C(7)))
        failures.Add("instance:property");
      FixturePair pair = new FixturePair();
      pair.a = 40;
      pair.b = 2;
      if (pair.Sum() != 42)
        failures.Add("struct:self");
      return string.Join(",", failures.ToArray());
    }

    // Called from native code with whatever byte the bool holds.
    public static bool PassBool(bool value)
    {
      return BoolArrives(value);
    }

    public static string Strings()
    {
      string ascii256 = new string('a', 256);
      string ascii257 = new string('b', 257);
      string wide = "caf\u00e9 \u65e5\u672c";
      return string.Join(",", new string[] {
        (EchoString(ascii256) == ascii256).ToString(),
        (EchoString(ascii257) == ascii257).ToString(),
        (EchoString(wide) == wide).ToString(),
        "[" + EchoString(null) + "]"
      });
    }

    public static string Arrays()
    {
      Vector3[] reversed = Reversed(new Vector3[] { V3(0), V3(1), V3(2) });
      Vector3[] empty = Reversed(new Vector3[0]);
      Vector3[] fromNull = Reversed(null);
      return reversed.Length + ":" + reversed[0].Equals(V3(2)) + reversed[2].Equals(V3(0)) + "," + empty.Length + "," +
             fromNull.Length;
    }

    // The exception a call raised: "Type:message", or "returned".
    public static string RaisedBy(object wrapper, int textIndex)
    {
      try
      {
        return RecordAddress(wrapper, textIndex) == IntPtr.Zero ? "zero" : "returned";
      }
      catch (Exception e)
      {
        return e.GetType().Name + ":" + e.Message;
      }
    }

    public static string GameObjectOf(Component component)
    {
      try
      {
        return GameObjectNameOf(component);
      }
      catch (Exception e)
      {
        return e.GetType().Name + ":" + e.Message;
      }
    }

    public static string NameOfRequired(BrimoEngine.Object argument)
    {
      try
      {
        return RequiredObjectName(argument) + "|" + ArgumentID(argument);
      }
      catch (Exception e)
      {
        return e.GetType().Name + ":" + e.Message + "|" + ArgumentID(argument);
      }
    }

    public static BrimoEngine.Object MakeNative()
    {
      return new MadeByScript();
    }

    // A non-public engine method, called through reflection as the runtime
    // would call it for the engine's own code.
    static object Hidden(Type type, string name, object target, params object[] args)
    {
      BindingFlags all = BindingFlags.Public | BindingFlags.NonPublic | BindingFlags.Static | BindingFlags.Instance;
      return type.GetMethod(name, all).Invoke(target, args);
    }

    static object HiddenProperty(Type type, string name)
    {
      BindingFlags all = BindingFlags.Public | BindingFlags.NonPublic | BindingFlags.Static;
      return type.GetProperty(name, all).GetValue(null, null);
    }

    // Every shared stub, called as a game would: "name=answer" for those that answer.
    public static string Stubs()
    {
      Profiler.AddFramesFromFile("frames");
      Profiler.BeginSample("a");
      Hidden(typeof(Profiler), "BeginSampleOnly", null, "b");
      Profiler.EndSample();
      LightmapSettings.bakedColorSpace = ColorSpace.Linear;
      Hidden(typeof(GUI), "InternalRepaintEditorWindow", null);
      Hidden(typeof(GUIUtility), "UpdateUndoName", null);
      Hidden(typeof(GUIUtility), "Internal_ExitGUI", null);
      Gizmos.DrawLine(V3(0), V3(1));
      Gizmos.DrawWireSphere(V3(0), 2);
      Gizmos.DrawSphere(V3(0), 2);
      Gizmos.DrawWireCube(V3(0), V3(1));
      Gizmos.DrawCube(V3(0), V3(1));
      Gizmos.DrawIcon(V3(0), "icon");
      Gizmos.DrawGUITexture(R(0), null, 1, 2, 3, 4, null);
      Gizmos.color = C(0);
      Gizmos.matrix = M(0);
      Gizmos.DrawFrustum(V3(0), 60, 100, 0.3F, 1.5F);
      Debug.DrawLine(V3(0), V3(1), C(0), 1, true);
      Debug.Break();
      Debug.DebugBreak();
      Physics.penetrationPenaltyForce = 5;
      PlayerPrefs.Save();
      LocationService location = new LocationService();
      location.Stop();
      // Without a native renderer: the stub looks at nothing.
      ((TerrainRenderer)System.Runtime.Serialization.FormatterServices.GetUninitializedObject(typeof(TerrainRenderer))).SetLightmapSize(512);
      new LightProbeGroupProbe().Set();
      new RenderTextureProbe().Set();
      Mover behaviour = new Mover();
      Compass compass = new Compass();
      Camera camera = (Camera)System.Runtime.Serialization.FormatterServices.GetUninitializedObject(typeof(Camera));

      string[] answers = new string[] {
        "accelerometer=" + SystemInfo.supportsAccelerometer,
        "locationService=" + SystemInfo.supportsLocationService,
        "vibration=" + SystemInfo.supportsVibration,
        "loadAssetAtPath=" + (Resources.LoadAssetAtPath("Assets/x", typeof(Texture)) == null),
        "profilerSupported=" + Profiler.supported,
        "logFile=" + (Profiler.logFile == null),
        "binaryLog=" + Profiler.enableBinaryLog,
        "profilerEnabled=" + Profiler.enabled,
        "usedHeap=" + Profiler.usedHeapSize,
        "memorySize=" + Profiler.GetRuntimeMemorySize(null),
        "streamedBytes=" + Application.streamedBytes,
        "isEditor=" + Application.isEditor,
        "isWebPlayer=" + Application.isWebPlayer,
        "webSecurity=" + Application.webSecurityEnabled,
        "nullNetworkView=" + (Hidden(typeof(NetworkMessageInfo), "NullNetworkView", new NetworkMessageInfo()) == null),
        "deleteFromCache=" + Caching.DeleteFromCache("http://example.invalid/a"),
        "locationStatus=" + location.status,
        "mainGyro=" + Hidden(typeof(Input), "mainGyroIndex_Internal", null),
        "accelerationEvents=" + Input.accelerationEventCount,
        "touches=" + Input.touchCount,
        "orientation=" + Input.deviceOrientation,
        "gyroscope=" + SystemInfo.supportsGyroscope,
        "compass=" + compass.enabled,
        "gyroAvailable=" + Input.isGyroAvailable,
        "multiTouch=" + Input.multiTouchEnabled,
        "pageScrollbars=" + HiddenProperty(typeof(GUI), "usePageScrollbars"),
        "filtered=" + Hidden(typeof(Camera), "IsFiltered", camera, new object[] { null }),
        "deviceType=" + (int)SystemInfo.deviceType,
        "hostUrl=[" + Application.webSecurityHostUrl + "]",
        "penetration=" + Physics.penetrationPenaltyForce,
        "versionFromCache=" + Caching.GetVersionFromCache("http://example.invalid/a"),
        "behaviour=" + ((object)behaviour != null)
      };
      return string.Join(",", answers);
    }

    // Instance setters of engine components, on wrappers without native halves.
    class LightProbeGroupProbe
    {
      public void Set()
      {
        LightProbeGroup group = (LightProbeGroup)System.Runtime.Serialization.FormatterServices.GetUninitializedObject(typeof(LightProbeGroup));
        group.probePositions = new Vector3[] { V3(0) };
      }
    }

    class RenderTextureProbe
    {
      public void Set()
      {
        RenderTexture texture = (RenderTexture)System.Runtime.Serialization.FormatterServices.GetUninitializedObject(typeof(RenderTexture));
        texture.isPowerOfTwo = true;
      }
    }

    // Every internal call the assembly declares, as "Namespace.Class::Method",
    // one a line.
    public static string InternalCallsOf(string assemblyOfType)
    {
      Assembly assembly = Type.GetType(assemblyOfType).Assembly;
      List<string> names = new List<string>();
      BindingFlags all = BindingFlags.Public | BindingFlags.NonPublic | BindingFlags.Static | BindingFlags.Instance |
                         BindingFlags.DeclaredOnly;
      foreach (Type type in assembly.GetTypes())
      {
        List<MethodBase> methods = new List<MethodBase>(type.GetMethods(all));
        methods.AddRange(type.GetConstructors(all));
        foreach (MethodBase method in methods)
        {
          if ((method.GetMethodImplementationFlags() & MethodImplAttributes.InternalCall) != 0)
            names.Add(type.FullName + "::" + method.Name);
        }
      }
      return string.Join("\n", names.ToArray());
    }
  }

  // A value type whose instance internal call gets itself by reference.
  public partial struct FixturePair
  {
    public int a;
    public int b;
  }

  // An engine object made by script code: the constructor makes its native half.
  public class MadeByScript : BrimoEngine.Object
  {
    public MadeByScript()
    {
      BindingFixtures.ConstructNative(this);
    }
  }

  // Record wrappers whose native pointer is not where the bindings read it.
  public sealed class PointerAfterACount
  {
    internal int m_Count;
    internal IntPtr m_Ptr;
  }

  public sealed class PointerAsALong
  {
    internal long m_Ptr;
  }
}

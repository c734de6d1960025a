// The script face of the input manager and of the handheld sensors: the
// public calls around the engine's internal ones.
using System;
using System.Runtime.InteropServices;

namespace BrimoEngine
{
  public enum IMECompositionMode
  {
    Auto = 0,
    On = 1,
    Off = 2
  }

  public enum TouchPhase
  {
    Began = 0,
    Moved = 1,
    Stationary = 2,
    Ended = 3,
    Canceled = 4
  }

  [StructLayout(LayoutKind.Sequential)]
  public partial struct LocationInfo
  {
    private double m_Timestamp;
    private float m_Latitude;
    private float m_Longitude;
    private float m_Altitude;
    private float m_HorizontalAccuracy;
    private float m_VerticalAccuracy;
    public double timestamp { get { return m_Timestamp; } }
    public float latitude { get { return m_Latitude; } }
    public float longitude { get { return m_Longitude; } }
    public float altitude { get { return m_Altitude; } }
    public float horizontalAccuracy { get { return m_HorizontalAccuracy; } }
    public float verticalAccuracy { get { return m_VerticalAccuracy; } }
  }

  [StructLayout(LayoutKind.Sequential)]
  public partial struct AccelerationEvent
  {
    private Vector3 m_Acceleration;
    private float m_TimeDelta;
    public Vector3 acceleration { get { return m_Acceleration; } }
    public float deltaTime { get { return m_TimeDelta; } }
  }

  [StructLayout(LayoutKind.Sequential)]
  public partial struct Touch
  {
    private int m_FingerId;
    private Vector2 m_Position;
    private Vector2 m_PositionDelta;
    private float m_TimeDelta;
    private int m_TapCount;
    private TouchPhase m_Phase;
    public int fingerId { get { return m_FingerId; } }
    public Vector2 position { get { return m_Position; } }
    public Vector2 deltaPosition { get { return m_PositionDelta; } }
    public float deltaTime { get { return m_TimeDelta; } }
    public int tapCount { get { return m_TapCount; } }
    public TouchPhase phase { get { return m_Phase; } }
  }

  public partial class Gyroscope
  {
    private int m_GyroIndex;
    internal Gyroscope(int index) { m_GyroIndex = index; }
    public Vector3 rotationRate { get { return rotationRate_Internal(m_GyroIndex); } }
    public Vector3 rotationRateUnbiased { get { return rotationRateUnbiased_Internal(m_GyroIndex); } }
    public Vector3 gravity { get { return gravity_Internal(m_GyroIndex); } }
    public Vector3 userAcceleration { get { return userAcceleration_Internal(m_GyroIndex); } }
    public Quaternion attitude { get { return attitude_Internal(m_GyroIndex); } }
    public bool enabled { get { return getEnabled_Internal(m_GyroIndex); } set { setEnabled_Internal(m_GyroIndex, value); } }
    public float updateInterval { get { return getUpdateInterval_Internal(m_GyroIndex); } set { setUpdateInterval_Internal(m_GyroIndex, value); } }
  }

  public partial class LocationService
  {
    public void Start() { Start(10F, 10F); }
    public void Start(float desiredAccuracyInMeters) { Start(desiredAccuracyInMeters, 10F); }
  }

  public partial class Compass {}

  public sealed partial class Input
  {
    private static Gyroscope s_MainGyro;
    private static LocationService s_Location = new LocationService();
    private static Compass s_Compass = new Compass();

    public static bool GetKey(string name) { return GetKeyString(name); }
    public static bool GetKey(int key) { return GetKeyInt(key); }
    public static bool GetKeyDown(string name) { return GetKeyDownString(name); }
    public static bool GetKeyDown(int key) { return GetKeyDownInt(key); }
    public static bool GetKeyUp(string name) { return GetKeyUpString(name); }
    public static bool GetKeyUp(int key) { return GetKeyUpInt(key); }
    public static bool GetKey(KeyCode key) { return GetKeyInt((int)key); }
    public static bool GetKeyDown(KeyCode key) { return GetKeyDownInt((int)key); }
    public static bool GetKeyUp(KeyCode key) { return GetKeyUpInt((int)key); }

    public static Gyroscope gyro
    {
      get
      {
        if (s_MainGyro == null)
          s_MainGyro = new Gyroscope(mainGyroIndex_Internal());
        return s_MainGyro;
      }
    }
    public static LocationService location { get { return s_Location; } }
    public static Compass compass { get { return s_Compass; } }
    public static Touch[] touches
    {
      get
      {
        Touch[] result = new Touch[touchCount];
        for (int i = 0; i < result.Length; ++i)
          result[i] = GetTouch(i);
        return result;
      }
    }
    public static AccelerationEvent[] accelerationEvents
    {
      get
      {
        AccelerationEvent[] result = new AccelerationEvent[accelerationEventCount];
        for (int i = 0; i < result.Length; ++i)
          result[i] = GetAccelerationEvent(i);
        return result;
      }
    }
  }
}

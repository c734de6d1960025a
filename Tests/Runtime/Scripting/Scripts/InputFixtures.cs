// Test scripts of the input bindings: each call's answer as text, raised
// exceptions as "Type:message", for the native test to compare.
using System;
using BrimoEngine;

namespace BrimoTests
{
  public static class InputFixtures
  {
    static string Try(Func<object> call)
    {
      try
      {
        return call().ToString();
      }
      catch (Exception e)
      {
        return e.GetType().Name + ":" + e.Message;
      }
    }

    // Every member of the generated enumeration as name=value, in value order.
    public static string KeyCodeMembers()
    {
      string text = "";
      foreach (KeyCode key in (KeyCode[])Enum.GetValues(typeof(KeyCode)))
        text += (text.Length == 0 ? "" : ";") + key + "=" + (int)key;
      return text;
    }

    // Scripts written against the enumeration reach the same key states.
    public static string KeysByCode()
    {
      return Input.GetKey(KeyCode.Space) + "," + Input.GetKey(KeyCode.Joystick11Button19) + "," + Input.GetKeyDown(KeyCode.A) + "," +
             Input.GetKeyUp(KeyCode.UpArrow);
    }

    public static string Keys()
    {
      return string.Join(",", new string[] {
        "0=" + Try(() => Input.GetKey(0)),
        "32=" + Try(() => Input.GetKey(32)),
        "space=" + Try(() => Input.GetKey("space")),
        "Space=" + Try(() => Input.GetKey("Space")),
        "569=" + Try(() => Input.GetKey(569)),
        "570=" + Try(() => Input.GetKey(570)),
        "-1=" + Try(() => Input.GetKeyDown(-1)),
        "downA=" + Try(() => Input.GetKeyDown("a")),
        "upA=" + Try(() => Input.GetKeyUp("a")),
        "downSpace=" + Try(() => Input.GetKeyDown(32)),
        "upUnknown=" + Try(() => Input.GetKeyUp("%")),
        "mouse0=" + Try(() => Input.GetMouseButton(0)),
        "mouse0Down=" + Try(() => Input.GetMouseButtonDown(0)),
        "mouseFar=" + Try(() => Input.GetMouseButton(int.MaxValue)),
        "mouseNegative=" + Try(() => Input.GetMouseButtonUp(-400)),
        "any=" + Input.anyKey,
        "anyDown=" + Input.anyKeyDown,
      });
    }

    public static string AxesAndButtons()
    {
      return string.Join(",", new string[] {
        "axis=" + Input.GetAxis("Horizontal"),
        "raw=" + Input.GetAxisRaw("Horizontal"),
        "none=" + Input.GetAxis("No such axis"),
        "fire=" + Input.GetButton("Fire1"),
        "fireDown=" + Input.GetButtonDown("Fire1"),
        "fireUp=" + Input.GetButtonUp("Fire1"),
        "joystickButton=" + Input.GetButton("Joystick"),
        "joystickButtonDown=" + Input.GetButtonDown("Joystick"),
        "noButton=" + Input.GetButton("No such axis"),
      });
    }

    public static string TextAndPointer()
    {
      Input.eatKeyPressOnTextFieldFocus = false;
      bool eat = Input.eatKeyPressOnTextFieldFocus;
      Input.imeCompositionMode = IMECompositionMode.On;
      Input.compositionCursorPos = new Vector2(7.5F, -2F);
      Vector2 cursor = Input.compositionCursorPos;
      Vector3 mouse = Input.mousePosition;
      return string.Join(",", new string[] {
        "mouse=" + mouse.x + "/" + mouse.y + "/" + mouse.z,
        "text=" + Input.inputString,
        "composition=" + Input.compositionString,
        "eat=" + eat,
        "ime=" + Input.imeCompositionMode,
        "cursor=" + cursor.x + "/" + cursor.y,
        "selected=" + Input.imeIsSelected,
        "joysticks=" + Input.GetJoystickNames().Length,
      });
    }

    public static string Sensors()
    {
      Gyroscope gyro = Input.gyro;
      gyro.enabled = true;
      gyro.updateInterval = 0.5F;
      Quaternion attitude = gyro.attitude;
      Input.location.Start();
      LocationInfo first = Input.location.lastData;
      LocationInfo second = Input.location.lastData;
      Vector3 raw = Input.compass.rawVector;
      return string.Join(",", new string[] {
        "rate=" + gyro.rotationRate.x + gyro.rotationRateUnbiased.y + gyro.gravity.z + gyro.userAcceleration.x,
        "attitude=" + attitude.x + "/" + attitude.y + "/" + attitude.z + "/" + attitude.w,
        "gyroEnabled=" + gyro.enabled,
        "interval=" + gyro.updateInterval,
        "acceleration=" + Input.acceleration.y,
        "byUser=" + Input.location.isEnabledByUser,
        "status=" + Input.location.status,
        "location=" + first.latitude + first.longitude + first.altitude + second.horizontalAccuracy +
          second.verticalAccuracy + second.timestamp,
        "compass=" + Input.compass.magneticHeading + Input.compass.trueHeading + raw.x + raw.y + raw.z +
          Input.compass.timestamp + Input.compass.enabled,
        "touches=" + Input.touches.Length + "/" + Input.accelerationEvents.Length,
        "touch=" + Try(() => Input.GetTouch(0)),
        "event=" + Try(() => Input.GetAccelerationEvent(-1)),
      });
    }

    public static string ResetAxes()
    {
      Input.ResetInputAxes();
      return "held=" + Input.GetKey("a") + ",axis=" + Input.GetAxis("Horizontal");
    }
  }
}

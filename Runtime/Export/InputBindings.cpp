/*
 * Answers script queries about keys, buttons, axes, the mouse, typed text and sensors. The key,
 * button and axis entry points differ only in the InputManager method they choose: each passes it
 * as a member pointer to a shared helper, which converts the name or code, fetches the manager and
 * calls through the pointer. The manager is fetched afresh on each call and may be null, in which
 * case a setter drops its value. Sensor readings and joystick names come from free functions and
 * skip that lookup.
 */
#include "Runtime/Export/InputBindings.h"
#include "Runtime/Input/KeyCodes.h"
#include "Runtime/Input/PlatformJoystickNames.h"
#include "Runtime/Input/WinInput.h"
#include "Runtime/Scripting/ScriptingArrays.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingStrings.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
  // These types let one helper serve the held, pressed and released queries. The InputManager
  // methods named below must keep these signatures, const included, or their addresses no longer
  // convert.
  typedef bool (InputManager::*KeyTest)(int32_t) const;
  typedef bool (InputManager::*NameTest)(std::string_view) const;
  typedef float (InputManager::*AxisReading)(std::string_view) const;

  // Scripts pass any integer as a key code; 0 is no key, the rest must name one.
  uint8_t TestKeyCode(int32_t code, KeyTest test)
  {
    if (code == 0)
      return 0;
    // The check comes before the manager is fetched, so a bad code raises even while there is no
    // manager. kKeyCodeCount itself is already out of range.
    if (code < 0 || code >= kKeyCodeCount)
      RaiseEngineException("Invalid KeyCode enum.");
    const InputManager* input = GetInputManagerPtr();
    // The parentheses around input->*test are needed, because a call binds tighter than the ->*
    // operator.
    return input != nullptr && (input->*test)(code);
  }

  uint8_t TestKeyName(MonoString* name, KeyTest test)
  {
    // text owns the characters that the view and the error message below point into, so it has to
    // outlive both uses.
    const LabeledString text = MonoStringToUtf8String(name);
    const int32_t code = KeyNameToCode(std::string_view(text.c_str(), text.size()));
    // An unknown name has to raise here: TestKeyCode takes 0 as no key and would quietly answer
    // false.
    if (code == 0)
      RaiseEngineException("Input Key named: %s is unknown", text.c_str());
    return TestKeyCode(code, test);
  }

  // Button numbers are not range-checked: one whose key code lies outside the
  // key set reads false, as the input manager answers for any such code.
  uint8_t TestMouseButton(int32_t button, KeyTest test)
  {
    const InputManager* input = GetInputManagerPtr();
    // Scripts may pass any integer, so the sum is made in 64 bits, where 2147483647 plus the first
    // mouse code cannot overflow. The range is tested before the cast back to 32 bits. Button 0
    // gives the first mouse code itself, button 2 the code two above it.
    const int64_t code = int64_t(kMouseButtonFirstKeyCode) + button;
    return input != nullptr && code >= 0 && code < kKeyCodeCount && (input->*test)(int32_t(code));
  }

  // Unlike a key name, a button name is not checked here; it goes to the manager as it is, and
  // without a manager even an unknown name just reads false.
  uint8_t TestButton(MonoString* name, NameTest test)
  {
    const InputManager* input = GetInputManagerPtr();
    const LabeledString text = MonoStringToUtf8String(name);
    return input != nullptr && (input->*test)(std::string_view(text.c_str(), text.size()));
  }

  float ReadAxis(MonoString* name, AxisReading reading)
  {
    const InputManager* input = GetInputManagerPtr();
    const LabeledString text = MonoStringToUtf8String(name);
    return input != nullptr ? (input->*reading)(std::string_view(text.c_str(), text.size())) : 0.0f;
  }

  MonoString* ToMonoString(const std::string& text)
  {
    return TextRangeToMonoString(text.data(), text.size());
  }
}

Vector3f Input_ZeroVector()
{
  return Vector3f(0.0f, 0.0f, 0.0f);
}

Quaternionf Gyroscope_attitude_Internal()
{
  return GetGyroAttitude();
}

LocationData LocationService_get_lastData()
{
  // The service never runs on this player, so every query hears why.
  LogPrintf("Location service updates are not enabled. Check Handheld.locationServiceStatus before querying last location.\n");
  // The message is only logged, not raised, so the script still gets a value back.
  return GetLastLocationData();
}

// Each compass getter asks for the state on its own, so a heading and a timestamp read by separate
// calls may come from different updates.
float Compass_get_magneticHeading()
{
  return GetCompassState().magneticHeading;
}

float Compass_get_trueHeading()
{
  return GetCompassState().trueHeading;
}

Vector3f Compass_get_rawVector()
{
  return GetCompassState().raw;
}

double Compass_get_timestamp()
{
  return GetCompassState().timestamp;
}

uint8_t Input_GetKeyInt(int32_t key)
{
  return TestKeyCode(key, &InputManager::GetKey);
}

uint8_t Input_GetKeyString(MonoString* name)
{
  return TestKeyName(name, &InputManager::GetKey);
}

uint8_t Input_GetKeyUpInt(int32_t key)
{
  return TestKeyCode(key, &InputManager::GetKeyUp);
}

uint8_t Input_GetKeyUpString(MonoString* name)
{
  return TestKeyName(name, &InputManager::GetKeyUp);
}

uint8_t Input_GetKeyDownInt(int32_t key)
{
  return TestKeyCode(key, &InputManager::GetKeyDown);
}

uint8_t Input_GetKeyDownString(MonoString* name)
{
  return TestKeyName(name, &InputManager::GetKeyDown);
}

float Input_GetAxis(MonoString* axisName)
{
  return ReadAxis(axisName, &InputManager::GetAxis);
}

float Input_GetAxisRaw(MonoString* axisName)
{
  return ReadAxis(axisName, &InputManager::GetAxisRaw);
}

uint8_t Input_GetButton(MonoString* buttonName)
{
  return TestButton(buttonName, &InputManager::GetButton);
}

uint8_t Input_GetButtonDown(MonoString* buttonName)
{
  return TestButton(buttonName, &InputManager::GetButtonDown);
}

uint8_t Input_GetButtonUp(MonoString* buttonName)
{
  return TestButton(buttonName, &InputManager::GetButtonUp);
}

MonoArray* Input_GetJoystickNames()
{
  return StringVectorToScriptArray(GetPlatformJoystickNames());
}

// The input manager treats mouse buttons as key codes, so the key tests serve for them as well.
uint8_t Input_GetMouseButton(int32_t button)
{
  return TestMouseButton(button, &InputManager::GetKey);
}

uint8_t Input_GetMouseButtonDown(int32_t button)
{
  return TestMouseButton(button, &InputManager::GetKeyDown);
}

uint8_t Input_GetMouseButtonUp(int32_t button)
{
  return TestMouseButton(button, &InputManager::GetKeyUp);
}

void Input_ResetInputAxes()
{
  ResetInput();
}

Vector3f Input_get_mousePosition()
{
  const InputManager* input = GetInputManagerPtr();
  // Only x and y are read from the manager and z is always 0: a mouse at (320, 240) gives (320,
  // 240, 0).
  return input != nullptr ? Vector3f(input->m_MousePosition.x, input->m_MousePosition.y, 0.0f) : Vector3f(0.0f, 0.0f, 0.0f);
}

uint8_t Input_get_anyKey()
{
  const InputManager* input = GetInputManagerPtr();
  // The null test has to stay on the left, since && makes the call only when it holds.
  return input != nullptr && input->GetAnyKey();
}

uint8_t Input_get_anyKeyDown()
{
  const InputManager* input = GetInputManagerPtr();
  return input != nullptr && input->GetAnyKeyDown();
}

MonoString* Input_get_inputString()
{
  const InputManager* input = GetInputManagerPtr();
  return ToMonoString(input != nullptr ? input->m_InputString : std::string());
}

void Input_IndexOutOfBounds()
{
  RaiseEngineException("Index out of bounds.");
}

uint8_t Input_get_eatKeyPressOnTextFieldFocus()
{
  const InputManager* input = GetInputManagerPtr();
  return input != nullptr && input->m_EatKeyPressOnTextFieldFocus;
}

void Input_set_eatKeyPressOnTextFieldFocus(uint8_t value)
{
  // Any non-zero byte counts as true, so 2 is stored as true just like 1.
  if (InputManager* input = GetInputManagerPtr())
    input->m_EatKeyPressOnTextFieldFocus = value != 0;
}

int32_t Input_get_imeCompositionMode()
{
  const InputManager* input = GetInputManagerPtr();
  return input != nullptr ? input->m_IMECompositionMode : 0;
}

void Input_set_imeCompositionMode(int32_t value)
{
  // The mode is stored without a range check. Without a manager it is lost, so a mode set too
  // early does not show up in a later get.
  if (InputManager* input = GetInputManagerPtr())
    input->m_IMECompositionMode = value;
}

MonoString* Input_get_compositionString()
{
  const InputManager* input = GetInputManagerPtr();
  return ToMonoString(input != nullptr ? input->m_CompositionString : std::string());
}

// Writes value with or without a manager, so the caller's vector does not stay unset.
void Input_INTERNAL_get_compositionCursorPos(Vector2f* value)
{
  const InputManager* input = GetInputManagerPtr();
  *value = input != nullptr ? input->m_CompositionCursorPos : Vector2f(0.0f, 0.0f);
}

void Input_INTERNAL_set_compositionCursorPos(const Vector2f* value)
{
  if (InputManager* input = GetInputManagerPtr())
    input->m_CompositionCursorPos = *value;
}

uint8_t Input_get_imeIsSelected()
{
  const InputManager* input = GetInputManagerPtr();
  return input != nullptr && input->m_IMEIsSelected;
}

#pragma once
// The native side of BrimoEngine.Input and the handheld sensor classes. Keys,
// mouse, axes and text come from the input manager (false, 0 or empty while
// none is loaded). A key code from a script is checked here: 0 is no key and
// reads false, anything outside 1 to 569 raises "Invalid KeyCode enum.", and
// a key name that is no key raises "Input Key named: <name> is unknown".
#include <cstdint>
#include "Runtime/Input/InputManager.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Mono/MonoTypes.h"

Vector3f Input_ZeroVector();
Quaternionf Gyroscope_attitude_Internal();
LocationData LocationService_get_lastData();
float Compass_get_magneticHeading();
float Compass_get_trueHeading();
Vector3f Compass_get_rawVector();
double Compass_get_timestamp();

uint8_t Input_GetKeyInt(int32_t key);
uint8_t Input_GetKeyString(MonoString* name);
uint8_t Input_GetKeyUpInt(int32_t key);
uint8_t Input_GetKeyUpString(MonoString* name);
uint8_t Input_GetKeyDownInt(int32_t key);
uint8_t Input_GetKeyDownString(MonoString* name);
float Input_GetAxis(MonoString* axisName);
float Input_GetAxisRaw(MonoString* axisName);
uint8_t Input_GetButton(MonoString* buttonName);
uint8_t Input_GetButtonDown(MonoString* buttonName);
uint8_t Input_GetButtonUp(MonoString* buttonName);
MonoArray* Input_GetJoystickNames();
uint8_t Input_GetMouseButton(int32_t button);
uint8_t Input_GetMouseButtonDown(int32_t button);
uint8_t Input_GetMouseButtonUp(int32_t button);
void Input_ResetInputAxes();
Vector3f Input_get_mousePosition();
uint8_t Input_get_anyKey();
uint8_t Input_get_anyKeyDown();
MonoString* Input_get_inputString();
// Acceleration events and touches: there are none, so every index is out of bounds.
void Input_IndexOutOfBounds();
uint8_t Input_get_eatKeyPressOnTextFieldFocus();
void Input_set_eatKeyPressOnTextFieldFocus(uint8_t value);
int32_t Input_get_imeCompositionMode();
void Input_set_imeCompositionMode(int32_t value);
MonoString* Input_get_compositionString();
void Input_INTERNAL_get_compositionCursorPos(Vector2f* value);
void Input_INTERNAL_set_compositionCursorPos(const Vector2f* value);
uint8_t Input_get_imeIsSelected();

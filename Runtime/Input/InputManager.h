#pragma once
// InputManager: the global manager (slot 1) that holds the game's
// configurable input axes. The axes are stored with the game's data and read
// before the graphics device exists, so the screen selector can show them.
//
// Besides the axes it holds the per-frame input state that scripts read: the
// held, pressed and released key codes (keys, mouse and joystick buttons
// share one numbering), mouse and joystick movement, typed text and the text
// composition state. The window's input back end writes it as messages and
// device reports arrive; the player loop updates the axes and ends the frame.

#include <cstdint>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Input/KeyCodes.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/BitSet.h"
#include "Runtime/Serialize/ObjectTransfer.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Utilities/LabeledString.h"

enum InputAxisType : int32_t
{
  kAxisKeyOrMouseButton = 0,
  kAxisMouseMovement = 1,
  kAxisJoystickAxis = 2,
  kAxisWindowMovement = 3
};

struct InputAxis
{
  BRIMO_DECLARE_SERIALIZE(InputAxis)
  LabeledString m_Name;
  LabeledString descriptiveName;
  LabeledString descriptiveNegativeName;
  // Key codes; stored as their names ("left", "joystick button 0").
  int32_t negativeButton = 0;
  int32_t positiveButton = 0;
  int32_t altNegativeButton = 0;
  int32_t altPositiveButton = 0;
  float gravity = 0.0f;
  float dead = 0.001f;
  float sensitivity = 0.1f;
  bool snap = false;
  bool invert = false;
  int32_t type = kAxisKeyOrMouseButton;
  int32_t axis = 0;
  int32_t joyNum = 0;
  // Run time only.
  float value = 0.0f;
  float rawValue = 0.0f;

  template<class TransferFunction>
  void Transfer(TransferFunction& transfer);

  // One frame of the axis: keys integrate with sensitivity and gravity,
  // mouse, window and joystick sources are scaled (joysticks with a dead zone).
  void Update(const class InputManager& input, float deltaTime);

  // The label of one direction, for the key settings screen.
  std::string GetDescriptiveName(bool negative) const;
};

class InputManager : public GlobalGameManager
{
  BRIMO_OBJECT_CLASS(InputManager, GlobalGameManager, 13)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  typedef std::vector<InputAxis> Axes;

  // Starts with the default axes.
  InputManager(MemLabelId label, ObjectCreationMode mode);

  // Every axis removed, then the default ones.
  void Reset() override;
  // Nothing held and every axis at rest (ResetInputAxes).
  void CheckConsistency() override;
  void MakeDefaultAxes();

  const Axes& GetAxes() const { return m_Axes; }
  Axes& GetAxes() { return m_Axes; }

  // A quit was requested: scripts set and clear it (quit, cancel quit), the
  // quit sequence sets it before telling them, the idle frame acts on it.
  void SetShouldQuit(bool shouldQuit) { m_ShouldQuit = shouldQuit; }
  bool GetShouldQuit() const { return m_ShouldQuit; }

  // Key state. Code 0 (no key) and codes outside 0..569 (a script's number)
  // read false and are ignored when written. A key pressed and released within one frame still
  // reads as held for that frame.
  bool GetKey(int32_t code) const;
  bool GetKeyDown(int32_t code) const;
  bool GetKeyUp(int32_t code) const;
  // A change of the held state also records the press or release of this frame.
  void SetKeyState(int32_t code, bool down);
  bool GetMouseButton(int32_t button) const { return GetKey(kMouseButtonFirstKeyCode + button); }
  bool GetMouseButtonDown(int32_t button) const { return GetKeyDown(kMouseButtonFirstKeyCode + button); }
  bool GetMouseButtonUp(int32_t button) const { return GetKeyUp(kMouseButtonFirstKeyCode + button); }
  bool GetAnyKey() const;
  bool GetAnyKeyDown() const;
  // The lowest code pressed this frame, the buttons of any joystick (330 to
  // 349) skipped, so a key capture names the joystick; false when none.
  bool FindFirstKeyDown(int32_t& code) const;

  // Joystick rows: 0 is all joysticks combined, 1..11 one joystick each.
  static constexpr int32_t kJoystickRows = 12;
  static constexpr int32_t kJoystickAxes = 20;
  float GetJoystickAxis(int32_t row, int32_t axis) const;
  void SetJoystickAxis(int32_t row, int32_t axis, float value);

  // Among the axes of this name, the value of largest magnitude (the earlier
  // axis on a tie); 0 when none has the name.
  float GetAxis(std::string_view name) const;
  float GetAxisRaw(std::string_view name) const;
  bool GetButton(std::string_view name) const;
  bool GetButtonDown(std::string_view name) const;
  bool GetButtonUp(std::string_view name) const;

  // The frame's steps: axes updated, then after rendering the frame's edges,
  // deltas and text cleared.
  void InputUpdate();
  void InputEndFrame();
  void ResetInputAxes();

  Vector3f m_MouseDelta{0.0f, 0.0f, 0.0f};       // x, y, scroll wheel of this frame
  Vector2f m_MousePosition{0.0f, 0.0f};          // pixels, origin bottom-left of the client area
  Vector2f m_WindowMovementDelta{0.0f, 0.0f};    // nothing on this platform moves it
  std::string m_InputString;        // UTF-8 typed since the last end of frame
  std::string m_CompositionString;  // text the input method is composing
  Vector2f m_CompositionCursorPos{0.0f, 0.0f};
  bool m_TextFieldInput = false;
  bool m_EatKeyPressOnTextFieldFocus = true;
  int32_t m_IMECompositionMode = 0;  // 0 automatic, 1 on, other off
  bool m_IMEIsSelected = false;

  bool GetEnableIMEComposition() const;

private:
  template<class Test>
  bool AnyButton(std::string_view name, bool keyAxesOnly, Test test) const;
  template<class Reading>
  float LargestAxis(std::string_view name, Reading reading) const;

  Axes m_Axes;
  BitSet m_CurrentKeyState;
  BitSet m_KeysDownThisFrame;
  BitSet m_KeysUpThisFrame;
  float m_JoystickAxes[kJoystickRows][kJoystickAxes] = {};
  bool m_ShouldQuit = false;
};

// Sensor stand-ins: this platform has no compass, gyroscope or location.
struct CompassState
{
  float magneticHeading = 0.0f;
  float trueHeading = 0.0f;
  double timestamp = 0.0;
  Vector3f raw{0.0f, 0.0f, 0.0f};
};
// The script API's location record (32 bytes, all zero here).
struct LocationData
{
  double timestamp = 0.0;
  float latitude = 0.0f;
  float longitude = 0.0f;
  float altitude = 0.0f;
  float horizontalAccuracy = 0.0f;
  float verticalAccuracy = 0.0f;
};
static_assert(sizeof(LocationData) == 32);
const CompassState& GetCompassState();
Quaternionf GetGyroAttitude();
LocationData GetLastLocationData();

// The manager in slot 1; null before it is loaded.
InputManager* GetInputManagerPtr();

// Keys are stored by name: a code without a name writes "", a name that is
// not a key reads as no key.
template<class TransferFunction>
void TransferKeyName(TransferFunction& transfer, int32_t& code, const char* fieldName)
{
  LabeledString name;
  if constexpr (!TransferFunction::IsReading())
    name = KeyCodeToName(code).c_str();
  transfer.Transfer(name, fieldName);
  transfer.Align();
  if constexpr (TransferFunction::IsReading())
    code = KeyNameToCode(std::string_view(name.c_str(), name.size()));
}

template<class TransferFunction>
void InputAxis::Transfer(TransferFunction& transfer)
{
  transfer.DeclareVersion(3);
  transfer.Transfer(m_Name, "m_Name");
  transfer.Align();
  transfer.Transfer(descriptiveName, "descriptiveName");
  transfer.Align();
  transfer.Transfer(descriptiveNegativeName, "descriptiveNegativeName");
  transfer.Align();
  TransferKeyName(transfer, negativeButton, "negativeButton");
  TransferKeyName(transfer, positiveButton, "positiveButton");
  TransferKeyName(transfer, altNegativeButton, "altNegativeButton");
  TransferKeyName(transfer, altPositiveButton, "altPositiveButton");
  transfer.Transfer(gravity, "gravity");
  transfer.Transfer(dead, "dead");
  transfer.Transfer(sensitivity, "sensitivity");
  transfer.Transfer(snap, "snap");
  transfer.Transfer(invert, "invert");
  transfer.Align();
  transfer.Transfer(type, "type");
  transfer.Transfer(axis, "axis");
  transfer.Transfer(joyNum, "joyNum");
}

template<class TransferFunction>
void InputManager::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.Transfer(m_Axes, "m_Axes");
}

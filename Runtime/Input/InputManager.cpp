/*
 * Turns raw device state into the named axis and button values that the rest of the game asks for.
 * SetKeyState and SetJoystickAxis record what the devices report, InputUpdate merges the joysticks
 * and advances each axis by one frame, and the GetAxis and GetButton families look results up by
 * name. Several axes may share one name, so keyboard and joystick can drive the same control.
 * InputEndFrame drops the frame's edges and deltas, so it has to run after everything that reads
 * them.
 */
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Serialize/TransferFunctions.h"

#include <algorithm>
#include <cmath>

namespace
{
// One row of the built-in axis table. Keys are kept as names and resolved by MakeDefaultAxes, with
// "" for a button that is not set.
struct DefaultAxis
{
  const char* name;
  int32_t type;
  const char* keys[4];  // negative, positive, alternative negative, alternative positive
  int32_t axis;
  float gravity;
  float sensitivity;
  float dead;
  bool snap;
  bool invert;
};

// Keyboard and mouse first, then the joystick twins of the same names.
const DefaultAxis kDefaultAxes[] = {
  {"Horizontal", kAxisKeyOrMouseButton, {"left", "right", "a", "d"}, 0, 3.0f, 3.0f, 0.001f, true, false},
  {"Vertical", kAxisKeyOrMouseButton, {"down", "up", "s", "w"}, 0, 3.0f, 3.0f, 0.001f, true, false},
  {"Fire1", kAxisKeyOrMouseButton, {"", "left ctrl", "", "mouse 0"}, 0, 1000.0f, 1000.0f, 0.001f, false, false},
  {"Fire2", kAxisKeyOrMouseButton, {"", "left alt", "", "mouse 1"}, 0, 1000.0f, 1000.0f, 0.001f, false, false},
  {"Fire3", kAxisKeyOrMouseButton, {"", "left cmd", "", "mouse 2"}, 0, 1000.0f, 1000.0f, 0.001f, false, false},
  {"Jump", kAxisKeyOrMouseButton, {"", "space", "", ""}, 0, 1000.0f, 1000.0f, 0.001f, false, false},
  {"Mouse X", kAxisMouseMovement, {"", "", "", ""}, 0, 0.0f, 0.1f, 0.0f, false, false},
  {"Mouse Y", kAxisMouseMovement, {"", "", "", ""}, 1, 0.0f, 0.1f, 0.0f, false, false},
  {"Mouse ScrollWheel", kAxisMouseMovement, {"", "", "", ""}, 2, 0.0f, 0.1f, 0.0f, false, false},
  {"Window Shake X", kAxisWindowMovement, {"", "", "", ""}, 0, 0.0f, 0.1f, 0.0f, false, false},
  {"Window Shake Y", kAxisWindowMovement, {"", "", "", ""}, 1, 0.0f, 0.1f, 0.0f, false, false},
  {"Horizontal", kAxisJoystickAxis, {"", "", "", ""}, 0, 0.0f, 1.0f, 0.19f, false, false},
  {"Vertical", kAxisJoystickAxis, {"", "", "", ""}, 1, 0.0f, 1.0f, 0.19f, false, true},
  {"Fire1", kAxisKeyOrMouseButton, {"", "joystick button 0", "", ""}, 0, 1000.0f, 1000.0f, 0.001f, false, false},
  {"Fire2", kAxisKeyOrMouseButton, {"", "joystick button 1", "", ""}, 0, 1000.0f, 1000.0f, 0.001f, false, false},
  {"Fire3", kAxisKeyOrMouseButton, {"", "joystick button 2", "", ""}, 0, 1000.0f, 1000.0f, 0.001f, false, false},
  {"Jump", kAxisKeyOrMouseButton, {"", "joystick button 3", "", ""}, 0, 1000.0f, 1000.0f, 0.001f, false, false},
};
}

InputManager::InputManager(MemLabelId label, ObjectCreationMode mode)
  : GlobalGameManager(label, mode)
  , m_CurrentKeyState(kKeyCodeCount)
  , m_KeysDownThisFrame(kKeyCodeCount)
  , m_KeysUpThisFrame(kKeyCodeCount)
{
  // The name maps come first because MakeDefaultAxes resolves key names to codes through
  // KeyNameToCode.
  InitKeyNameMaps();
  MakeDefaultAxes();
}

void InputManager::Reset()
{
  // MakeDefaultAxes appends, so without this clear each reset would add a second set of defaults.
  // Key and joystick state is left as it is.
  m_Axes.clear();
  m_CompositionString.clear();
  MakeDefaultAxes();
}

void InputManager::MakeDefaultAxes()
{
  for (const DefaultAxis& d : kDefaultAxes)
  {
    // joyNum keeps its default of 0, so the joystick defaults read row 0, the combination of all
    // joysticks.
    InputAxis axis;
    axis.m_Name = d.name;
    axis.type = d.type;
    axis.negativeButton = KeyNameToCode(d.keys[0]);
    axis.positiveButton = KeyNameToCode(d.keys[1]);
    axis.altNegativeButton = KeyNameToCode(d.keys[2]);
    axis.altPositiveButton = KeyNameToCode(d.keys[3]);
    axis.axis = d.axis;
    axis.gravity = d.gravity;
    axis.sensitivity = d.sensitivity;
    axis.dead = d.dead;
    axis.snap = d.snap;
    axis.invert = d.invert;
    m_Axes.push_back(axis);
  }
}

void InputAxis::Update(const InputManager& input, float dt)
{
  // Between frames the stored value holds the inverted result: undo it first.
  if (invert)
    value = -value;
  switch (type)
  {
  case kAxisKeyOrMouseButton:
  {
    bool pos = input.GetKey(positiveButton) || input.GetKey(altPositiveButton);
    bool neg = input.GetKey(negativeButton) || input.GetKey(altNegativeButton);
    // Stays 0 unless exactly one direction is held. With both held no branch below runs, so value
    // stays where it was while the raw value reads 0.
    rawValue = 0.0f;
    if (neg && !pos)
    {
      // With snap, reversing first drops value to 0 for one frame and moves on from there in the
      // next.
      if (snap && value > 0.0f)
        value = 0.0f;
      else
        value -= dt * sensitivity;
      // Still on the opposite side, so gravity helps the reversal. With sensitivity and gravity 3
      // and dt 0.02, a value of 0.5 without snap goes to 0.44 and then 0.38 in one frame.
      if (value > 0.0f)
        value -= dt * gravity;
      value = std::max(-1.0f, value);
      rawValue = -1.0f;
    }
    else if (pos && !neg)
    {
      if (snap && value < 0.0f)
        value = 0.0f;
      else
        value += dt * sensitivity;
      // Mirrors the negative branch. From rest, sensitivity 3 at dt 0.02 adds 0.06 a frame and
      // reaches 1 in 17 frames, while sensitivity 1000 is clamped to 1 in the first.
      if (value < 0.0f)
        value += dt * gravity;
      value = std::min(1.0f, value);
      rawValue = 1.0f;
    }
    else if (!pos && !neg && gravity != 0.0f)
    {
      // The max and min stop the return at zero instead of overshooting: 0.04 less a step of 0.06
      // gives 0, not -0.02. Zero gravity skips this block, so a released axis keeps its value.
      if (value > 0.0f)
        value = std::max(0.0f, value - gravity * dt);
      else if (value < 0.0f)
        value = std::min(0.0f, value + gravity * dt);
    }
    break;
  }
  case kAxisMouseMovement:
  {
    // Any index other than 0 or 1 reads the scroll wheel. The delta already covers the whole
    // frame, so it is not multiplied by dt.
    float d = axis == 0 ? input.m_MouseDelta.x : axis == 1 ? input.m_MouseDelta.y : input.m_MouseDelta.z;
    rawValue = d;
    value = d * sensitivity;
    break;
  }
  case kAxisJoystickAxis:
  {
    float c = input.GetJoystickAxis(joyNum, axis);
    rawValue = c;
    // Sensitivity scales before the clamp and the dead zone.
    float v = c * sensitivity;
    // The range outside the dead zone is stretched back to 0..1, so output starts from 0 at its
    // edge instead of jumping. With dead 0.19, an input of 0.595 gives 0.405 / 0.81 = 0.5.
    if (v > 1.0f)
      value = 1.0f;
    else if (v < -1.0f)
      value = -1.0f;
    else if (-dead < v && v < dead)
      value = 0.0f;
    else if (v > 0.0f)
      value = (v - dead) / (1.0f - dead);
    else
      value = -((-v - dead) / (1.0f - dead));
    break;
  }
  case kAxisWindowMovement:
  {
    float d = axis == 0 ? input.m_WindowMovementDelta.x : input.m_WindowMovementDelta.y;
    rawValue = d;
    value = d * sensitivity;
    break;
  }
  default:
    break;
  }
  // Applied last, so the integration, snap and clamps above work on the uninverted value that the
  // start of the next call restores.
  if (invert)
  {
    value = -value;
    rawValue = -rawValue;
  }
}

// Falls back from the direction's own label to the positive label and then to the axis name. A
// sign is appended where the text alone would not tell the directions apart: an unlabelled
// "Horizontal" with a negative button gives "Horizontal (+)" and "Horizontal (-)", while "Jump"
// without one stays "Jump".
std::string InputAxis::GetDescriptiveName(bool negative) const
{
  std::string name(m_Name.c_str(), m_Name.size());
  std::string positive(descriptiveName.c_str(), descriptiveName.size());
  if (negative)
  {
    if (!descriptiveNegativeName.empty())
      return std::string(descriptiveNegativeName.c_str(), descriptiveNegativeName.size());
    return (positive.empty() ? name : positive) + " (-)";
  }
  if (!positive.empty())
    return negativeButton == 0 || !descriptiveNegativeName.empty() ? positive : positive + " (+)";
  return negativeButton != 0 ? name + " (+)" : name;
}

bool InputManager::GetKey(int32_t code) const
{
  // The range check comes first because the code is used as a bit index, and scripts can pass any
  // number.
  return IsValidKeyCode(code) && (m_CurrentKeyState.Test(code) || m_KeysDownThisFrame.Test(code));
}

bool InputManager::GetKeyDown(int32_t code) const
{
  return IsValidKeyCode(code) && m_KeysDownThisFrame.Test(code);
}

bool InputManager::GetKeyUp(int32_t code) const
{
  return IsValidKeyCode(code) && m_KeysUpThisFrame.Test(code);
}

void InputManager::SetKeyState(int32_t code, bool down)
{
  // Code 0 is no key: axes use it for an unset button, so it must never read held.
  if (code == 0 || !IsValidKeyCode(code))
    return;
  // A press and release between two frames leaves both edges for the next.
  if (down && !m_CurrentKeyState.Test(code))
    m_KeysDownThisFrame.Set(code);
  if (!down && m_CurrentKeyState.Test(code))
    m_KeysUpThisFrame.Set(code);
  // Stored last, since both edge tests need the previous state. A repeated down report for a held
  // key therefore records no new press.
  m_CurrentKeyState.Set(code, down);
}

bool InputManager::FindFirstKeyDown(int32_t& code) const
{
  for (int32_t k = 0; k < kKeyCodeCount; ++k)
  {
    // Jumps from 330 to 350 and tests 350 in the same pass. The loop condition is not checked
    // again after the jump, so the key count must stay above 350.
    if (k == kJoystickButtonFirstKeyCode)
      k += 20;
    if (m_KeysDownThisFrame.Test(k))
    {
      code = k;
      return true;
    }
  }
  return false;
}

bool InputManager::GetAnyKey() const
{
  return m_CurrentKeyState.Count() != 0 || m_KeysDownThisFrame.Count() != 0;
}

bool InputManager::GetAnyKeyDown() const
{
  return m_KeysDownThisFrame.Count() != 0;
}

float InputManager::GetJoystickAxis(int32_t row, int32_t axis) const
{
  // An axis takes its row and index from stored data, so numbers out of range read as rest instead
  // of indexing past the array.
  if (row < 0 || row >= kJoystickRows || axis < 0 || axis >= kJoystickAxes)
    return 0.0f;
  return m_JoystickAxes[row][axis];
}

void InputManager::SetJoystickAxis(int32_t row, int32_t axis, float value)
{
  if (row < 0 || row >= kJoystickRows || axis < 0 || axis >= kJoystickAxes)
    return;
  m_JoystickAxes[row][axis] = value;
}

namespace
{
// Exact, case-sensitive comparison; the size test must come first because std::equal reads as many
// characters from a as b has.
bool SameName(const LabeledString& a, std::string_view b)
{
  return a.size() == b.size() && std::equal(b.begin(), b.end(), a.begin());
}
}

// Compares magnitudes but returns the signed reading: a keyboard axis at 0 and a joystick axis of
// the same name at -0.6 give -0.6.
template<class Reading>
float InputManager::LargestAxis(std::string_view name, Reading reading) const
{
  float result = 0.0f;
  for (const InputAxis& axis : m_Axes)
  {
    if (!SameName(axis.m_Name, name))
      continue;
    float v = reading(axis);
    if (std::fabs(v) > std::fabs(result))
      result = v;
  }
  return result;
}

float InputManager::GetAxis(std::string_view name) const
{
  return LargestAxis(name, [](const InputAxis& axis) { return axis.value; });
}

float InputManager::GetAxisRaw(std::string_view name) const
{
  return LargestAxis(name, [](const InputAxis& axis) {
    // Only key axes skip smoothing here and jump between -1, 0 and 1. The other types return
    // value, with sensitivity and dead zone applied.
    return axis.type == kAxisKeyOrMouseButton ? axis.rawValue : axis.value;
  });
}

// Unset buttons need no special case: they hold code 0, which SetKeyState refuses to record, so
// every test on them is false.
template<class Test>
bool InputManager::AnyButton(std::string_view name, bool keyAxesOnly, Test test) const
{
  for (const InputAxis& axis : m_Axes)
  {
    if (!SameName(axis.m_Name, name) || (keyAxesOnly && axis.type != kAxisKeyOrMouseButton))
      continue;
    if (test(axis.negativeButton) || test(axis.positiveButton) || test(axis.altNegativeButton) ||
        test(axis.altPositiveButton))
      return true;
  }
  return false;
}

bool InputManager::GetButton(std::string_view name) const
{
  // The held test accepts axes of any type that have a button set, whereas the press and release
  // tests look at key axes only.
  return AnyButton(name, false, [this](int32_t code) { return GetKey(code); });
}

bool InputManager::GetButtonDown(std::string_view name) const
{
  return AnyButton(name, true, [this](int32_t code) { return GetKeyDown(code); });
}

bool InputManager::GetButtonUp(std::string_view name) const
{
  return AnyButton(name, true, [this](int32_t code) { return GetKeyUp(code); });
}

// The merge must precede the axis updates, because axes with joyNum 0 read row 0. Anything written
// to row 0 from outside is overwritten here.
void InputManager::InputUpdate()
{
  // Row 0 takes, per axis, the value of largest magnitude over all
  // joysticks; the lowest joystick number wins a tie.
  std::fill(std::begin(m_JoystickAxes[0]), std::end(m_JoystickAxes[0]), 0.0f);
  for (int32_t r = 1; r < kJoystickRows; ++r)
    for (int32_t i = 0; i < kJoystickAxes; ++i)
      if (std::fabs(m_JoystickAxes[0][i]) < std::fabs(m_JoystickAxes[r][i]))
        m_JoystickAxes[0][i] = m_JoystickAxes[r][i];
  TimeManager* time = GetTimeManagerPtr();
  // Without a time manager dt is 0: key axes stop integrating, though snap still applies, and the
  // other types update as usual.
  float dt = time != nullptr ? time->GetDeltaTime() : 0.0f;
  for (InputAxis& axis : m_Axes)
    axis.Update(*this, dt);
}

// Held keys and joystick positions survive, since they are lasting states that change only when a
// device reports again.
void InputManager::InputEndFrame()
{
  m_KeysDownThisFrame.SetAll(false);
  m_KeysUpThisFrame.SetAll(false);
  m_MouseDelta = Vector3f(0.0f, 0.0f, 0.0f);
  m_WindowMovementDelta = Vector2f(0.0f, 0.0f);
  m_InputString.clear();
}

void InputManager::CheckConsistency()
{
  ResetInputAxes();
}

// Bits are cleared directly, so keys that were held produce no release edge. A key still
// physically down reads as up until it is reported down again, which then counts as a new press.
void InputManager::ResetInputAxes()
{
  for (InputAxis& axis : m_Axes)
  {
    axis.value = 0.0f;
    axis.rawValue = 0.0f;
  }
  m_CurrentKeyState.SetAll(false);
  m_KeysDownThisFrame.SetAll(false);
  m_KeysUpThisFrame.SetAll(false);
  for (auto& row : m_JoystickAxes)
    std::fill(std::begin(row), std::end(row), 0.0f);
  m_MouseDelta = Vector3f(0.0f, 0.0f, 0.0f);
  m_WindowMovementDelta = Vector2f(0.0f, 0.0f);
}

bool InputManager::GetEnableIMEComposition() const
{
  // Automatic mode follows whether a text field is taking input.
  return m_IMECompositionMode == 0 ? m_TextFieldInput : m_IMECompositionMode == 1;
}

const CompassState& GetCompassState()
{
  // One shared all-zero instance, so the returned reference stays valid between calls.
  static const CompassState state;
  return state;
}

Quaternionf GetGyroAttitude()
{
  // The identity rotation, so code that applies the attitude turns nothing.
  return Quaternionf(0.0f, 0.0f, 0.0f, 1.0f);
}

LocationData GetLastLocationData()
{
  return LocationData();
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(InputManager)

InputManager* GetInputManagerPtr()
{
  return static_cast<InputManager*>(GetManagerFromSlot(kInputManagerSlot));
}

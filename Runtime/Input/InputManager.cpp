#include "Runtime/Input/InputManager.h"
#include "Runtime/Serialize/TransferFunctions.h"

namespace
{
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

InputManager::InputManager(MemLabelId label, ObjectCreationMode mode) : GlobalGameManager(label, mode)
{
  MakeDefaultAxes();
}

void InputManager::Reset()
{
  m_Axes.clear();
  MakeDefaultAxes();
}

void InputManager::MakeDefaultAxes()
{
  for (const DefaultAxis& d : kDefaultAxes)
  {
    InputAxis axis;
    axis.m_Name = d.name;
    axis.type = d.type;
    axis.negativeButton = d.keys[0];
    axis.positiveButton = d.keys[1];
    axis.altNegativeButton = d.keys[2];
    axis.altPositiveButton = d.keys[3];
    axis.axis = d.axis;
    axis.gravity = d.gravity;
    axis.sensitivity = d.sensitivity;
    axis.dead = d.dead;
    axis.snap = d.snap;
    axis.invert = d.invert;
    m_Axes.push_back(axis);
  }
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(InputManager)

InputManager* GetInputManagerPtr()
{
  return static_cast<InputManager*>(GetManagerFromSlot(kInputManagerSlot));
}

#pragma once
// InputManager: the global manager (slot 1) that holds the game's
// configurable input axes. The axes are stored with the game's data and read
// before the graphics device exists, so the screen selector can show them.
//
// What is here: the axes with their stored fields and the 17 default axes.
// The keys of an axis are kept as the key names the data stores; turning
// them into key codes, the per-frame key, mouse and joystick state and the
// axis update come with the key-name table and the input back end.

#include <cstdint>
#include <vector>
#include "Runtime/BaseClasses/GameManager.h"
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
  // Key names as stored ("left", "joystick button 0"); empty for none.
  LabeledString negativeButton;
  LabeledString positiveButton;
  LabeledString altNegativeButton;
  LabeledString altPositiveButton;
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
  void MakeDefaultAxes();

  const Axes& GetAxes() const { return m_Axes; }
  Axes& GetAxes() { return m_Axes; }

  // A quit was requested: scripts set and clear it (quit, cancel quit), the
  // quit sequence sets it before telling them, the idle frame acts on it.
  void SetShouldQuit(bool shouldQuit) { m_ShouldQuit = shouldQuit; }
  bool GetShouldQuit() const { return m_ShouldQuit; }

private:
  Axes m_Axes;
  bool m_ShouldQuit = false;
};

// The manager in slot 1; null before it is loaded.
InputManager* GetInputManagerPtr();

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
  transfer.Transfer(negativeButton, "negativeButton");
  transfer.Align();
  transfer.Transfer(positiveButton, "positiveButton");
  transfer.Align();
  transfer.Transfer(altNegativeButton, "altNegativeButton");
  transfer.Align();
  transfer.Transfer(altPositiveButton, "altPositiveButton");
  transfer.Align();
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

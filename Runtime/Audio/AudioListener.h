#pragma once
// AudioListener (class 81): the ear of 3D audio. While enabled it is
// registered with the audio manager, gives the kit's listener 0 its game
// object's position, velocity and orientation in its velocity update mode,
// and hangs the audio filters of its game object onto the master channel
// group in component order, so that they act on everything heard. Sources
// measure their distance curves against the listener that joined last.

#include "Runtime/Audio/AudioBehaviour.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/ObjectTransfer.h"

class AudioListener : public AudioBehaviour, public AudioListenerLink
{
  BRIMO_OBJECT_CLASS(AudioListener, AudioBehaviour, 81)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  AudioListener(MemLabelId label, ObjectCreationMode mode) : AudioBehaviour(label, mode) {}
  ~AudioListener() override;
  static void InitializeClass();

  // Run by the audio manager: Update in the Dynamic mode, FixedUpdate in
  // the Fixed one (Auto is resolved on the first call).
  void Update() override;
  void FixedUpdate() override;
  void JoinManagers() override;
  void LeaveManagers() override;

  void ApplyFilters() override;
  void RemoveFilters() override;
  void UpdateAttributes();

  VelocityUpdateMode GetVelocityUpdateMode() const { return m_VelocityUpdateMode; }
  void SetVelocityUpdateMode(VelocityUpdateMode mode) { m_VelocityUpdateMode = mode; }
  // Where sources measure their distance from.
  const Vector3f& GetLastPosition() const { return m_LastPosition; }
  // The velocity given to the kit in the last update.
  const Vector3f& GetLastVelocity() const { return m_LastVelocity; }

private:
  void OnDidAddComponent(int32_t, MessageData&) { ApplyFilters(); }

  Vector3f m_LastPosition{0.0f, 0.0f, 0.0f};
  Vector3f m_LastVelocity{0.0f, 0.0f, 0.0f};
  VelocityUpdateMode m_VelocityUpdateMode = kVelocityUpdateModeAuto;
};

template<class TransferFunction>
void AudioListener::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
}

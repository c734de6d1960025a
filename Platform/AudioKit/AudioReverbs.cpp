// 3D reverbs: records the mixer reads (MixReverbs) under the mixer lock.
#include "Platform/AudioKit/AudioKitInternal.h"

#include <algorithm>
#include <cmath>

namespace AudioKit
{

namespace
{
ReverbImpl* ReverbOf(Reverb* reverb) { return static_cast<ReverbImpl*>(reverb); }
} // namespace

Result System::createReverb(Reverb** reverb)
{
  SystemImpl* s = static_cast<SystemImpl*>(this);
  AUDIOKIT_LOCK(s);
  if (reverb == nullptr)
    return ERR_INVALID_PARAM;
  *reverb = nullptr;
  if (!s->initialized)
    return ERR_UNINITIALIZED;
  // The system's list owns the reverb; the caller's pointer is good until Reverb::release erases
  // it.
  auto created = std::make_unique<ReverbImpl>();
  created->system = s;
  *reverb = created.get();
  s->reverbs.push_back(std::move(created));
  return OK;
}

Result Reverb::release()
{
  ReverbImpl* reverb = ReverbOf(this);
  // Read before the erase below, which destroys this reverb while the lock on its system is still
  // held.
  SystemImpl* s = reverb->system;
  AUDIOKIT_LOCK(s);
  auto it = std::find_if(s->reverbs.begin(), s->reverbs.end(), [&](auto& p) { return p.get() == reverb; });
  if (it == s->reverbs.end())
    return ERR_INVALID_HANDLE;
  s->reverbs.erase(it);
  // With the last reverb gone, what still rings in the shared room is dropped, so a reverb created
  // later does not start with an old tail.
  if (s->reverbs.empty())
    s->reverbRoom.Clear();
  return OK;
}

Result Reverb::setActive(bool active)
{
  ReverbImpl* reverb = ReverbOf(this);
  AUDIOKIT_LOCK(reverb->system);
  // An inactive reverb stays in the system's list and keeps its position, distances and
  // properties.
  reverb->active = active;
  return OK;
}

Result Reverb::getActive(bool* active)
{
  ReverbImpl* reverb = ReverbOf(this);
  AUDIOKIT_LOCK(reverb->system);
  return Answer(active, reverb->active);
}

Result Reverb::set3DAttributes(const Vector* position, float minDistance, float maxDistance)
{
  ReverbImpl* reverb = ReverbOf(this);
  AUDIOKIT_LOCK(reverb->system);
  // Everything is checked before anything is stored, so a refused call changes nothing. NaN and
  // infinity are refused by name because NaN would slip through the comparisons. Equal distances
  // are allowed, zero included.
  if (!std::isfinite(minDistance) || !std::isfinite(maxDistance) || minDistance < 0.0f || maxDistance < minDistance ||
      (position != nullptr && !(std::isfinite(position->x) && std::isfinite(position->y) && std::isfinite(position->z))))
    return ERR_INVALID_PARAM;
  // A null position keeps the one set before, so the distances can be changed alone.
  if (position != nullptr)
    reverb->position = *position;
  reverb->minDistance = minDistance;
  reverb->maxDistance = maxDistance;
  return OK;
}

Result Reverb::get3DAttributes(Vector* position, float* minDistance, float* maxDistance)
{
  ReverbImpl* reverb = ReverbOf(this);
  AUDIOKIT_LOCK(reverb->system);
  Fill(position, reverb->position);
  Fill(minDistance, reverb->minDistance);
  Fill(maxDistance, reverb->maxDistance);
  return OK;
}

Result Reverb::setProperties(const ReverbProperties* properties)
{
  ReverbImpl* reverb = ReverbOf(this);
  AUDIOKIT_LOCK(reverb->system);
  if (properties == nullptr)
    return ERR_INVALID_PARAM;
  // Copied whole, so the caller's structure need not outlive the call.
  reverb->properties = *properties;
  return OK;
}

Result Reverb::getProperties(ReverbProperties* properties)
{
  ReverbImpl* reverb = ReverbOf(this);
  AUDIOKIT_LOCK(reverb->system);
  return Answer(properties, reverb->properties);
}

} // namespace AudioKit

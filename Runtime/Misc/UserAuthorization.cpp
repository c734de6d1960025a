/*
 * Runs one permission request at a time, from the script's call to the dialog's reply. A non-zero
 * m_RequestedModes marks a request as pending; the reply merges it into the granted modes,
 * destroys the dialog and completes the operation the caller is waiting on.
 */
#include "Runtime/Misc/UserAuthorization.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/AsyncOperation.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/BaseClasses/ClassIDs.h"

namespace
{

AsyncOperation* DoneOperation()
{
  AsyncOperation* operation = new AsyncOperation();
  operation->MarkDone();
  return operation;
}
}

UserAuthorizationManager::UserAuthorizationManager(int32_t grantedModes)
  : m_GrantedModes(grantedModes & kUserAuthorizationAllModes)
  , m_RequestedModes(0)
  , m_Pending(nullptr)
  , m_DialogInstanceID(0)
{
}

UserAuthorizationManager::~UserAuthorizationManager()
{
  if (m_Pending != nullptr)
    m_Pending->Release();
}

AsyncOperation* UserAuthorizationManager::RequestUserAuthorization(int32_t modes)
{
  // The pending request is left untouched; the second caller gets an operation that is already
  // done.
  if (m_RequestedModes != 0)
  {
    ErrorString("A RequestUserAuthorization is already pending.");
    return DoneOperation();
  }
  modes &= kUserAuthorizationAllModes;
  // A request with no valid bits also ends here, so a pending request never has modes 0.
  if (HasUserAuthorization(modes))
    return DoneOperation();
  m_RequestedModes = modes;
  m_Pending = new AsyncOperation();
  // The second reference is the manager's own, dropped on the reply or in the destructor.
  m_Pending->Retain();
  return m_Pending;
}

bool UserAuthorizationManager::HasUserAuthorization(int32_t modes) const
{
  // Every asked bit must be granted: with 1 granted, asking for 3 gives 1 and fails.
  return (m_GrantedModes & modes) == modes;
}

void UserAuthorizationManager::ReplyToUserAuthorizationRequest(bool granted)
{
  // Must precede the reset below, which forgets what was asked.
  if (granted)
    m_GrantedModes |= m_RequestedModes;
  m_RequestedModes = 0;
  if (GameObject* dialog = dynamic_cast<GameObject*>(FindObjectById(m_DialogInstanceID)))
    DestroyGameObjectHierarchy(*dialog);
  m_DialogInstanceID = 0;
  if (m_Pending != nullptr)
  {
    m_Pending->MarkDone();
    m_Pending->Release();
    m_Pending = nullptr;
  }
}

Component* UserAuthorizationManager::GetAuthorizationDialog()
{
  if (m_RequestedModes == 0)
    return nullptr;
  // Looked up by id each time, so a dialog destroyed in the meantime is noticed and made anew.
  GameObject* dialog = dynamic_cast<GameObject*>(FindObjectById(m_DialogInstanceID));
  if (dialog == nullptr)
  {
    dialog = &CreateGameObjectWithHideFlags("", true, kHideInHierarchy, "Transform", "UserAuthorizationDialog", nullptr);
    m_DialogInstanceID = dialog->GetInstanceID();
  }
  return FindComponentOfClass(*dialog, kMonoBehaviourClassID);
}

UserAuthorizationManager& GetUserAuthorizationManager()
{
  static UserAuthorizationManager manager;
  return manager;
}

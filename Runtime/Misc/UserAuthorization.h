#pragma once
// Scripts ask for the user's permission to use the webcam or the microphone.
// One request runs at a time as an asynchronous operation; a dialog script
// ("UserAuthorizationDialog" on a hidden game object) shows it and replies.
// This player starts with both permissions granted, so requests complete at
// once. Main thread only.

#include <cstdint>

class AsyncOperation;
class Component;

enum UserAuthorizationMode : int32_t
{
  kUserAuthorizationWebCam = 1,
  kUserAuthorizationMicrophone = 2,
  kUserAuthorizationAllModes = kUserAuthorizationWebCam | kUserAuthorizationMicrophone
};

class UserAuthorizationManager
{
public:
  explicit UserAuthorizationManager(int32_t grantedModes = kUserAuthorizationAllModes);
  ~UserAuthorizationManager();
  UserAuthorizationManager(const UserAuthorizationManager&) = delete;
  UserAuthorizationManager& operator=(const UserAuthorizationManager&) = delete;

  // The caller owns one reference of the result. Done at once when every
  // requested mode is granted or a request is already pending (that one is
  // logged as an error); otherwise done once the dialog replies. Bits other
  // than the two modes are ignored: no dialog could ever grant them.
  AsyncOperation* RequestUserAuthorization(int32_t modes);
  bool HasUserAuthorization(int32_t modes) const;
  // Sets what the user has granted, as a player restores it from its
  // settings (and tests); modes taken back are asked for again.
  void SetGrantedModes(int32_t modes) { m_GrantedModes = modes & kUserAuthorizationAllModes; }
  int32_t GetGrantedModes() const { return m_GrantedModes; }
  // The pending request's modes, 0 when none.
  int32_t GetAuthorizationRequest() const { return m_RequestedModes; }
  // The dialog's answer: granted modes are kept; the request ends and its
  // dialog object goes away.
  void ReplyToUserAuthorizationRequest(bool granted);
  // While a request is pending: the dialog's script component, its hidden
  // game object made on first ask. Null while none is pending.
  Component* GetAuthorizationDialog();
  // The dialog's game object, 0 when none was made.
  int32_t GetDialogInstanceID() const { return m_DialogInstanceID; }

private:
  int32_t m_GrantedModes;
  int32_t m_RequestedModes;
  AsyncOperation* m_Pending;
  int32_t m_DialogInstanceID;
};

UserAuthorizationManager& GetUserAuthorizationManager();

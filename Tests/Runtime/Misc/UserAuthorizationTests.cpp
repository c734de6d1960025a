/*
 * Follows permission requests from asking to reply. The shared manager completes its requests at
 * once, while managers constructed with 0 keep a request pending until
 * ReplyToUserAuthorizationRequest. A finished operation says only that the request is over;
 * whether it was granted is read from HasUserAuthorization. The caller owns a reference to each
 * returned operation and must release it.
 */
#include <gtest/gtest.h>
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/AsyncOperation.h"
#include "Runtime/Misc/UserAuthorization.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/LogMessages.h"

namespace
{
// Takes the caller's reference and says whether the operation was done.
bool DoneAndRelease(AsyncOperation* operation)
{
  // The state has to be read before Release, which may destroy the operation.
  const bool done = operation->IsDone();
  operation->Release();
  return done;
}
}

TEST(UserAuthorization, ThisPlayersRequestsCompleteAtOnce)
{
  UserAuthorizationManager& manager = GetUserAuthorizationManager();
  // 0x7fffffff sets every bit but the sign, so it shows that modes nobody knows do not keep a
  // request open.
  for (int32_t modes : {int32_t{kUserAuthorizationWebCam}, int32_t{kUserAuthorizationAllModes}, 0x7fffffff})
  {
    EXPECT_TRUE(DoneAndRelease(manager.RequestUserAuthorization(modes))) << modes;
    EXPECT_EQ(0, manager.GetAuthorizationRequest());
  }
  EXPECT_TRUE(manager.HasUserAuthorization(kUserAuthorizationAllModes));
  EXPECT_FALSE(manager.HasUserAuthorization(4)) << "no such permission";
  EXPECT_EQ(nullptr, manager.GetAuthorizationDialog()) << "no request, no dialog";
}

// A manager that has granted nothing: a request waits for the dialog.
TEST(UserAuthorization, ASecondRequestWhileOneIsPendingIsRefusedAtOnce)
{
  LogCapture log;
  UserAuthorizationManager manager(0);
  AsyncOperation* pending = manager.RequestUserAuthorization(kUserAuthorizationMicrophone | 8);
  EXPECT_FALSE(pending->IsDone());
  EXPECT_EQ(kUserAuthorizationMicrophone, manager.GetAuthorizationRequest()) << "unknown bits are dropped";

  // A refused request also returns a finished operation, so being done does not mean being
  // granted; the webcam check after the reply confirms that.
  EXPECT_TRUE(DoneAndRelease(manager.RequestUserAuthorization(kUserAuthorizationWebCam)));
  EXPECT_EQ(kUserAuthorizationMicrophone, manager.GetAuthorizationRequest()) << "the pending request is untouched";
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "A RequestUserAuthorization is already pending."));

  // One reply finishes the held operation, grants the requested mode and clears the request.
  manager.ReplyToUserAuthorizationRequest(true);
  EXPECT_TRUE(DoneAndRelease(pending));
  EXPECT_TRUE(manager.HasUserAuthorization(kUserAuthorizationMicrophone));
  EXPECT_FALSE(manager.HasUserAuthorization(kUserAuthorizationWebCam));
  EXPECT_EQ(0, manager.GetAuthorizationRequest());
}

TEST(UserAuthorization, APendingRequestShowsOneHiddenDialogThatTheReplyRemoves)
{
  LogCapture log;  // the dialog script is not among the shell tests' classes
  UserAuthorizationManager manager(0);
  AsyncOperation* pending = manager.RequestUserAuthorization(kUserAuthorizationWebCam);
  // The first call creates the dialog object. Its result is ignored, and the instance id is used
  // to tell whether the second call made another.
  manager.GetAuthorizationDialog();
  const int32_t id = manager.GetDialogInstanceID();
  manager.GetAuthorizationDialog();
  EXPECT_EQ(id, manager.GetDialogInstanceID()) << "one dialog per request";
  GameObject* dialog = dynamic_cast<GameObject*>(FindObjectById(id));
  ASSERT_NE(nullptr, dialog);
  EXPECT_STREQ("", dialog->GetName());
  EXPECT_EQ(1u, dialog->GetHideFlags());

  // A refusal completes the operation too, but grants nothing. It also destroys the dialog object,
  // so the pointer above must not be used from here on.
  manager.ReplyToUserAuthorizationRequest(false);
  EXPECT_FALSE(manager.HasUserAuthorization(kUserAuthorizationWebCam));
  EXPECT_TRUE(DoneAndRelease(pending));
  EXPECT_EQ(nullptr, FindObjectById(id));
  EXPECT_EQ(nullptr, manager.GetAuthorizationDialog());
}

/*
 * Hands the class system a factory for each engine class the shell implements, keyed by class id,
 * so that objects of these classes can be produced.
 */
#include "Runtime/Misc/ShellClasses.h"

#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/NotificationManager.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/PreloadData.h"
#include "Runtime/Misc/QualitySettings.h"

void ProvideShellClassImplementations()
{
  // PlayerSettings is the one class here that also passes a class initializer.
  ProvideClassImplementation(PlayerSettings::kClassID, MakeClassImplementation<PlayerSettings>(&ProduceObject<PlayerSettings>, &PlayerSettings::InitializeClass));
  ProvideClassImplementation(InputManager::kClassID, MakeClassImplementation<InputManager>(&ProduceObject<InputManager>));
  ProvideClassImplementation(BuildSettings::kClassID, MakeClassImplementation<BuildSettings>(&ProduceObject<BuildSettings>));
  ProvideClassImplementation(NotificationManager::kClassID, MakeClassImplementation<NotificationManager>(&ProduceObject<NotificationManager>));
  ProvideClassImplementation(QualitySettings::kClassID, MakeClassImplementation<QualitySettings>(&ProduceObject<QualitySettings>));
  ProvideClassImplementation(PreloadData::kClassID, MakeClassImplementation<PreloadData>(&ProduceObject<PreloadData>));
  // The time manager files itself through its own function, so its factory is not spelled out
  // here.
  ProvideTimeManagerClass();
}

#include "Runtime/Misc/ShellClasses.h"

#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/QualitySettings.h"

void ProvideShellClassImplementations()
{
  ProvideClassImplementation(PlayerSettings::kClassID, MakeClassImplementation<PlayerSettings>(&ProduceObject<PlayerSettings>, &PlayerSettings::InitializeClass));
  ProvideClassImplementation(BuildSettings::kClassID, MakeClassImplementation<BuildSettings>(&ProduceObject<BuildSettings>));
  ProvideClassImplementation(QualitySettings::kClassID, MakeClassImplementation<QualitySettings>(&ProduceObject<QualitySettings>));
  ProvideTimeManagerClass();
}

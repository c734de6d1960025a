#pragma once
// PlayerSettings: the game's identity and its player options, the first
// global manager read from the main data file. Company and product name the
// registry key of the preferences and the window title; the default screen
// size and mode, the resolution dialog switch, rendering path, colour space,
// threaded rendering, running in the background and the player log steer
// start-up. Options of other target platforms are stored and carried so that
// the stored layout reads correctly; this player does not use them.

#include <cstdint>
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Serialize/ObjectTransfer.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Utilities/LabeledString.h"

// The screen aspect ratios the resolution list may offer.
struct AspectRatios
{
  BRIMO_DECLARE_SERIALIZE(AspectRatios)
  bool m_4_3 = true;
  bool m_5_4 = true;
  bool m_16_10 = true;
  bool m_16_9 = true;
  bool m_Others = true;

  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.Transfer(m_4_3, "4:3");
    transfer.Transfer(m_5_4, "5:4");
    transfer.Transfer(m_16_10, "16:10");
    transfer.Transfer(m_16_9, "16:9");
    transfer.Transfer(m_Others, "Others");
    transfer.Align();
  }
};

enum RenderingPath : int32_t
{
  kRenderPathVertexLit = 0,
  kRenderPathForward = 1,
  kRenderPathPrePass = 2
};

enum ColorSpace : int32_t
{
  kGammaColorSpace = 0,
  kLinearColorSpace = 1
};

class PlayerSettings : public GlobalGameManager
{
  BRIMO_OBJECT_CLASS(PlayerSettings, GlobalGameManager, 129)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  PlayerSettings(MemLabelId label, ObjectCreationMode mode);

  void CheckConsistency() override;
  // Registers the old names of the web screen size fields.
  static void InitializeClass();

  // m_ActiveColorSpace when the graphics device supports it, else gamma.
  int32_t GetValidColorSpace() const;
  bool IsAspectRatioSupported(int32_t width, int32_t height) const;

  // Not serialized; empty in this player.
  const LabeledString& GetAbsoluteURL() const { return m_AbsoluteURL; }
  const LabeledString& GetSrcValue() const { return m_SrcValue; }

  bool AndroidProfiler = false;
  int32_t defaultScreenOrientation = 0;
  int32_t targetDevice = 2;
  int32_t targetPlatform = 1;
  int32_t targetResolution = 0;
  int32_t accelerometerFrequency = 60;
  LabeledString companyName;
  LabeledString productName;
  LabeledString reservedString;
  int32_t defaultScreenWidth = 1024;
  int32_t defaultScreenHeight = 768;
  int32_t defaultScreenWidthWeb = 960;
  int32_t defaultScreenHeightWeb = 600;
  int32_t m_RenderingPath = kRenderPathForward;
  int32_t m_ActiveColorSpace = kGammaColorSpace;
  bool m_MTRendering = true;
  int32_t iosShowActivityIndicatorOnLoading = -1;
  int32_t androidShowActivityIndicatorOnLoading = -1;
  int32_t displayResolutionDialog = 1;
  bool allowedAutorotateToPortrait = true;
  bool allowedAutorotateToPortraitUpsideDown = true;
  bool allowedAutorotateToLandscapeRight = true;
  bool allowedAutorotateToLandscapeLeft = true;
  bool useOSAutorotation = true;
  bool use32BitDisplayBuffer = false;
  bool use24BitDepthBuffer = false;
  bool defaultIsFullScreen = false;
  bool runInBackground = false;
  bool captureSingleScreen = false;
  bool overrideIPodMusic = false;
  bool usePlayerLog = true;
  bool reservedFlag = false;
  bool xboxSkinOnGPU = true;
  bool xboxEnableAvatar = false;
  bool xboxEnableKinect = false;
  bool xboxEnableKinectAutoTracking = false;
  bool xboxEnableSpeech = false;
  int32_t wiiHio2Usage = -1;
  int32_t wiiLoadingScreenRectPlacement = 0;
  ColorRGBAf wiiLoadingScreenBackground = ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f);
  int32_t wiiLoadingScreenPeriod = 1000;
  LabeledString wiiLoadingScreenFileName;
  Rectf wiiLoadingScreenRect;
  AspectRatios m_SupportedAspectRatios;
  int32_t debugUnloadMode = 0;

private:
  LabeledString m_AbsoluteURL;
  LabeledString m_SrcValue;
};

// The manager in slot 0; null before it is loaded.
PlayerSettings* GetPlayerSettingsPtr();
PlayerSettings& GetPlayerSettings();

// Whether the graphics device can render in a colour space; the graphics
// subsystem installs its answer when the device exists. Without one only
// gamma is supported.
typedef bool (*ColorSpaceSupportQuery)(int32_t colorSpace);
void SetColorSpaceSupportQuery(ColorSpaceSupportQuery query);

template<class TransferFunction>
void PlayerSettings::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.DeclareVersion(2);
  transfer.Transfer(AndroidProfiler, "AndroidProfiler");
  transfer.Align();
  transfer.Transfer(defaultScreenOrientation, "defaultScreenOrientation");
  transfer.Transfer(targetDevice, "targetDevice");
  transfer.Transfer(targetPlatform, "targetPlatform");
  transfer.Transfer(targetResolution, "targetResolution");
  transfer.Transfer(accelerometerFrequency, "accelerometerFrequency");
  transfer.Align();
  transfer.Transfer(companyName, "companyName");
  transfer.Align();
  transfer.Transfer(productName, "productName");
  transfer.Align();
  transfer.Transfer(reservedString, "reservedString");
  transfer.Align();
  transfer.Transfer(defaultScreenWidth, "defaultScreenWidth");
  transfer.Transfer(defaultScreenHeight, "defaultScreenHeight");
  transfer.Transfer(defaultScreenWidthWeb, "defaultScreenWidthWeb");
  transfer.Transfer(defaultScreenHeightWeb, "defaultScreenHeightWeb");
  transfer.Transfer(m_RenderingPath, "m_RenderingPath");
  transfer.Transfer(m_ActiveColorSpace, "m_ActiveColorSpace");
  transfer.Transfer(m_MTRendering, "m_MTRendering");
  transfer.Align();
  transfer.Transfer(iosShowActivityIndicatorOnLoading, "iosShowActivityIndicatorOnLoading");
  transfer.Transfer(androidShowActivityIndicatorOnLoading, "androidShowActivityIndicatorOnLoading");
  transfer.Transfer(displayResolutionDialog, "displayResolutionDialog");
  transfer.Transfer(allowedAutorotateToPortrait, "allowedAutorotateToPortrait");
  transfer.Transfer(allowedAutorotateToPortraitUpsideDown, "allowedAutorotateToPortraitUpsideDown");
  transfer.Transfer(allowedAutorotateToLandscapeRight, "allowedAutorotateToLandscapeRight");
  transfer.Transfer(allowedAutorotateToLandscapeLeft, "allowedAutorotateToLandscapeLeft");
  transfer.Transfer(useOSAutorotation, "useOSAutorotation");
  transfer.Transfer(use32BitDisplayBuffer, "use32BitDisplayBuffer");
  transfer.Transfer(use24BitDepthBuffer, "use24BitDepthBuffer");
  transfer.Align();
  transfer.Transfer(defaultIsFullScreen, "defaultIsFullScreen");
  transfer.Transfer(runInBackground, "runInBackground");
  transfer.Transfer(captureSingleScreen, "captureSingleScreen");
  transfer.Transfer(overrideIPodMusic, "Override IPod Music");
  transfer.Transfer(usePlayerLog, "usePlayerLog");
  transfer.Transfer(reservedFlag, "reservedFlag");
  transfer.Transfer(xboxSkinOnGPU, "xboxSkinOnGPU");
  transfer.Transfer(xboxEnableAvatar, "xboxEnableAvatar");
  transfer.Transfer(xboxEnableKinect, "xboxEnableKinect");
  transfer.Transfer(xboxEnableKinectAutoTracking, "xboxEnableKinectAutoTracking");
  transfer.Transfer(xboxEnableSpeech, "xboxEnableSpeech");
  transfer.Align();
  transfer.Transfer(wiiHio2Usage, "wiiHio2Usage");
  transfer.Transfer(wiiLoadingScreenRectPlacement, "wiiLoadingScreenRectPlacement");
  transfer.Transfer(wiiLoadingScreenBackground, "wiiLoadingScreenBackground");
  transfer.Transfer(wiiLoadingScreenPeriod, "wiiLoadingScreenPeriod");
  transfer.Transfer(wiiLoadingScreenFileName, "wiiLoadingScreenFileName");
  transfer.Align();
  transfer.Transfer(wiiLoadingScreenRect, "wiiLoadingScreenRect");
  transfer.Transfer(m_SupportedAspectRatios, "m_SupportedAspectRatios");
  transfer.Transfer(debugUnloadMode, "debugUnloadMode");
}

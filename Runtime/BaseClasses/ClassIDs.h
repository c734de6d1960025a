#pragma once
#include <cstdint>

// Class IDs that code below a class's own library needs to recognise objects
// by (stored files name classes by these numbers). A class's own header still
// carries its ID as `kClassID`.
inline constexpr int32_t kGameObjectClassID = 1;
inline constexpr int32_t kComponentClassID = 2;
inline constexpr int32_t kTransformClassID = 4;
inline constexpr int32_t kCameraClassID = 20;
inline constexpr int32_t kMaterialClassID = 21;
inline constexpr int32_t kRendererClassID = 25;
inline constexpr int32_t kMeshClassID = 43;
inline constexpr int32_t kRigidbodyClassID = 54;
inline constexpr int32_t kColliderClassID = 56;
inline constexpr int32_t kCubemapClassID = 89;
inline constexpr int32_t kAnimationClassID = 111;
inline constexpr int32_t kMonoBehaviourClassID = 114;
inline constexpr int32_t kMonoScriptClassID = 115;
inline constexpr int32_t kRaycastColliderClassID = 140;
inline constexpr int32_t kAssetBundleClassID = 142;
inline constexpr int32_t kTerrainDataClassID = 156;
inline constexpr int32_t kLightmapSettingsClassID = 157;
inline constexpr int32_t kAudioFilterClassID = 181;

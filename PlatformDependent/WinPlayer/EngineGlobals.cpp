#include "PlatformDependent/WinPlayer/EngineGlobals.h"

#include "External/ProphecySDK/src/prcore/HalfFloat.h"
#include "Runtime/Camera/IntermediateRendererPool.h"
#include "Runtime/Camera/RenderingGlobals.h"
#include "Runtime/Export/InstallBindings.h"
#include "Runtime/Filters/Mesh/VertexStreamLayouts.h"
#include "Runtime/GUI/GUIPropertyNames.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengles20/GlslBuiltinUniforms.h"
#include "Runtime/Math/Random.h"
#include "Runtime/Shaders/ShaderPropertyNames.h"
#include "Runtime/Terrain/TerrainPropertyNames.h"
#include "Runtime/Threads/Thread.h"

void InitializeEngineGlobals(CpuidFunction cpuid)
{
  // The math constants are compile-time values and need no step here.
  Thread::mainThreadId = Thread::GetCurrentThreadID();
  DetectProcessorFeatures(cpuid);
  SeedScriptingRandomFromTime();
  InitGUIPropertyNames();
  InitRenderingPropertyNames();
  InitTerrainPropertyNames();
  InitShaderPropertyNames();
  InitRenderingShaderKeywords();
  InitVertexStreamLayouts();
  InitGlslBuiltinUniforms();

  // The other subsystems' globals that need a run-time value, in their
  // owners' order: the rendering pipeline's pool, the device's capabilities
  // record, the textures' half-float tables. Everything else of theirs is a
  // constant in place before entry.
  InitIntermediateRendererPool();
  InstallFogModeInEffectHook();
  InitGraphicsCaps();
  prcore::BuildHalfFloatTables();

  // --- Script bindings: the engine API handed to the scripting host.
  InstallEngineBindings();
}

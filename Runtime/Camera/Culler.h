#pragma once
// Culler: one camera's collector of visible renderers. A cull hands the
// scene a callback that turns every visible node into a VisibleNode record
// (in the order the scene reports them), sends OnWillRenderObject to the
// renderers whose game objects want it, then copies each renderer's
// transform data into its record, so the render loops read contiguous
// records and a transform moved by OnWillRenderObject is drawn where it
// ends up.
//
// Culling the same camera again from inside its own cull is refused. A
// renderer destroyed while a render or cull is in progress is taken out of
// every culler's records, so no record outlives its renderer: a culling
// culler drops the record, any other keeps it without its renderer (null),
// since the render loop's lists point at the records.
//
// renderingDepth counts the camera renders and culls in progress,
// process-wide. Main thread only.

#include <cstdint>
#include "Runtime/Camera/VisibleNode.h"
#include "Runtime/Camera/CullingParameters.h"
#include "Runtime/Camera/SceneNode.h"

class Culler
{
public:
  Culler();
  ~Culler();
  Culler(const Culler&) = delete;
  Culler& operator=(const Culler&) = delete;

  void Cull(CullingParameters& parameters, const IntermediateRenderers* intermediateList, VisibleNodes& output);
  // The scene's callback: every node offered is taken.
  static bool AddVisibleNode(void* culler, const SceneNode& node, const AABB& worldBounds);
  // Empties the output; complains when a render is still reading it.
  void Flush();
  // Every culler flushed and the scene's visibility forgotten: the world's
  // objects are about to go.
  static void FlushAll();
  // Drops the renderer from every culler's records (a renderer being destroyed).
  static void ForgetRenderer(const BaseRenderer& renderer);

  bool IsCulling() const { return m_IsCulling; }

private:
  VisibleNodes* m_Output = nullptr;
  dynamic_array<BaseRenderer*> m_WillRenderObjects;
  bool m_IsCulling = false;
};

void SetRenderingInProgress(bool inProgress);
int32_t GetRenderingDepth();

/*
 * Gathers what a camera sees in three passes: the scene calls back for each visible node, the
 * renderers that asked for it get their message, and transform data is copied last. The messages
 * run scripts that may destroy renderers or start other culls, which decides much of the order
 * here. A process-wide registry of cullers lets a dying renderer or a world teardown reach all
 * their records, and a shared depth counter tells whether a render or cull is running.
 */
#include "Runtime/Camera/Culler.h"
#include <algorithm>
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Camera/LODGroupManager.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
  // A counter and not a flag, because renders and culls nest; each true passed to
  // SetRenderingInProgress needs a matching false.
  constinit int32_t gRenderingDepth = 0;

  // Built on first use, so a culler constructed during static initialization finds it ready.
  dynamic_array<Culler*>& CullerRegistry()
  {
    static dynamic_array<Culler*> cullers(kMemRenderer);
    return cullers;
  }

  constexpr const char* kFlushWhileRendering =
    "Flushing Culler but we havent completed rendering. Are you setting material.shader inside of a Render call?";
}

void SetRenderingInProgress(bool inProgress)
{
  gRenderingDepth += inProgress ? 1 : -1;
}

int32_t GetRenderingDepth()
{
  return gRenderingDepth;
}

Culler::Culler() : m_WillRenderObjects(kMemRenderer)
{
  CullerRegistry().push_back(this);
}

Culler::~Culler()
{
  Flush();
  dynamic_array<Culler*>& cullers = CullerRegistry();
  cullers.erase(std::find(cullers.begin(), cullers.end(), this));
}

void Culler::Cull(CullingParameters& parameters, const IntermediateRenderers* intermediateList, VisibleNodes& output)
{
  SetRenderingInProgress(true);
  if (m_IsCulling)
  {
    ErrorString("Recursive culling with the same camera is not possible");
    // Gives back the depth taken above; the outer cull still holds its own.
    SetRenderingInProgress(false);
    return;
  }
  m_IsCulling = true;
  // The pointer is kept after the cull for Flush and ForgetRenderer, so the list must outlive this
  // culler or be replaced by a later cull. New records are appended to what it already holds.
  m_Output = &output;
  m_WillRenderObjects.clear();

  Scene* scene = GetScenePtr();
  if (scene != nullptr && parameters.cullingMask != 0)
    scene->CollectVisibleNodes(parameters, &Culler::AddVisibleNode, this, intermediateList);

  // A renderer destroyed by one of these scripts is nulled here and taken
  // out of the output (ForgetRenderer).
  if (scene != nullptr)
    scene->SetCullingInProgress(true);
  // ForgetRenderer may null entries while a message runs, so each one is read afresh and tested
  // just before use.
  for (size_t i = 0; i < m_WillRenderObjects.size(); ++i)
  {
    if (BaseRenderer* renderer = m_WillRenderObjects[i])
      renderer->SendRendererMessage(kOnWillRenderObject);
  }
  if (scene != nullptr)
    scene->SetCullingInProgress(false);

  // Needs no null test for the records of this cull: while m_IsCulling is set, ForgetRenderer
  // erases records instead of nulling them. The flag must stay set until the messages are done.
  for (VisibleNode& record : output)
    record.transformInfo = record.renderer->GetTransformInfo();

  SetRenderingInProgress(false);
  m_IsCulling = false;
}

bool Culler::AddVisibleNode(void* userData, const SceneNode& node, const AABB&)
{
  Culler& culler = *static_cast<Culler*>(userData);
  if (node.isIntermediate == 0 && node.needsWillRenderObject != 0)
    culler.m_WillRenderObjects.push_back(node.renderer);
  VisibleNode& record = culler.m_Output->emplace_back();
  record.renderer = node.renderer;
  // Nodes outside LOD groups (mask 0) never fade.
  record.lodFade = GetLODGroupManager().GetLODFade(node.lodGroupIndex, node.lodMask & 0xFFu);
  return true;
}

void Culler::Flush()
{
  if (m_Output == nullptr)
    return;
  // The depth is shared, so another camera's render can trigger this message too; the output is
  // cleared either way.
  if (gRenderingDepth > 0 && !m_Output->empty())
    ErrorString(kFlushWhileRendering);
  m_Output->clear();
}

void Culler::FlushAll()
{
  if (gRenderingDepth > 0)
    ErrorString(kFlushWhileRendering);
  for (Culler* culler : CullerRegistry())
    culler->Flush();
  if (Scene* scene = GetScenePtr())
  {
    scene->NotifyInvisible();
    scene->ClearVisibility();
  }
}

void Culler::ForgetRenderer(const BaseRenderer& renderer)
{
  for (Culler* culler : CullerRegistry())
  {
    for (BaseRenderer*& entry : culler->m_WillRenderObjects)
    {
      // Nulled, not erased, so the indices of the message loop in Cull stay valid.
      if (entry == &renderer)
        entry = nullptr;
    }
    if (culler->m_Output == nullptr)
      continue;
    if (culler->m_IsCulling)
    {
      culler->m_Output->erase(std::remove_if(culler->m_Output->begin(), culler->m_Output->end(),
                                             [&renderer](const VisibleNode& record) { return record.renderer == &renderer; }),
                              culler->m_Output->end());
      continue;
    }
    // A render holds the records by address (its render lists point into
    // them): there a record only loses its renderer, and readers skip it.
    for (VisibleNode& record : *culler->m_Output)
    {
      if (record.renderer == &renderer)
        record.renderer = nullptr;
    }
  }
}

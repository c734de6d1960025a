#include "Runtime/Camera/RenderQueueCallbackWalk.h"
#include <algorithm>
#include "Runtime/Camera/RenderLoop.h"
#include "Runtime/Camera/RenderManager.h"

void RenderQueueCallbackWalk::Begin(const RenderLoop& context)
{
  m_Callbacks.resize_uninitialized(0);
  m_Cursor = 0;
  const RenderManager* manager = GetRenderManagerPtr();
  if (context.skipQueueCallbacks || manager == nullptr)
    return;
  for (const auto& [queue, callback] : manager->GetRenderQueueCallbacks())
    m_Callbacks.push_back(Entry{queue, callback});
  // A later pass starts at its own range, so the callbacks an earlier pass
  // of this camera walked do not run twice; the first pass starts at the
  // smallest key, negative ones included.
  if (context.queueMin > 0)
    SkipBelow(context.queueMin);
}

void RenderQueueCallbackWalk::SkipBelow(int32_t queue)
{
  while (m_Cursor < m_Callbacks.size() && m_Callbacks[m_Cursor].queue < queue)
    ++m_Cursor;
}

void RenderQueueCallbackWalk::RunUpTo(int32_t queue)
{
  while (m_Cursor < m_Callbacks.size() && m_Callbacks[m_Cursor].queue <= queue)
    Run(m_Cursor++);
}

void RenderQueueCallbackWalk::RunClosing(const RenderLoop& context)
{
  SkipBelow(context.queueMin);
  while (m_Cursor < m_Callbacks.size() && m_Callbacks[m_Cursor].queue < context.queueMax)
    Run(m_Cursor++);
}

void RenderQueueCallbackWalk::Run(size_t index)
{
  const Entry entry = m_Callbacks[index];
  const RenderManager* manager = GetRenderManagerPtr();
  if (manager == nullptr)
    return;
  const auto range = manager->GetRenderQueueCallbacks().equal_range(entry.queue);
  const bool registered = std::any_of(range.first, range.second, [&entry](const auto& registration) {
    return registration.second == entry.callback;
  });
  if (registered)
    entry.callback->RenderAtQueue(entry.queue);
}

/*
 * Gathers draw, upload and shadow counters and elapsed times. The Add methods count only between
 * BeginTiming and one of the two end calls, and ignore calls outside that span. Times add up over
 * several spans. The two copy methods overwrite separate sets of fields, so one object can take
 * its draw side and its client side from different sources.
 */
#include "Runtime/GfxDevice/GfxDeviceStats.h"
#include <algorithm>
#include "Runtime/Utilities/TimeSource.h"

GfxDeviceStats::GfxDeviceStats()
  : m_Upload()
  , m_Draw()
  , m_Shadow()
  , m_ScreenWidth(64)
  , m_ScreenHeight(64)
  , m_AntiAliasing(0)
  , m_ScreenBytes(64 * 64 * 12)
  , m_RenderTextureBytes(0)
  , m_FrameStartTime(0.0)
  , m_FrameTime(0.0f)
  , m_WorkerTime(0.0f)
  , m_TimingActive(false)
{
}

void GfxDeviceStats::ResetDrawCounters()
{
  m_Upload = UploadStats();
  m_Draw = DrawStats();
  m_Shadow = ShadowStats();
}

// Leaves upload and draw counters alone; ResetDrawCounters clears those and the shadows, but no
// times.
void GfxDeviceStats::ResetClientCounters()
{
  m_Shadow = ShadowStats();
  m_FrameTime = 0.0f;
}

void GfxDeviceStats::BeginTiming()
{
  m_TimingActive = true;
  m_FrameStartTime = GetTimeSinceStartup();
}

void GfxDeviceStats::EndTiming()
{
  m_TimingActive = false;
  m_FrameTime += float(GetTimeSinceStartup() - m_FrameStartTime);
}

// Shares the start time with EndTiming, so a span is closed by one or the other, which decides the
// total it adds to.
void GfxDeviceStats::EndWorkerTiming()
{
  m_TimingActive = false;
  m_WorkerTime += float(GetTimeSinceStartup() - m_FrameStartTime);
}

void GfxDeviceStats::CopyDrawStats(const GfxDeviceStats& other)
{
  m_Upload = other.m_Upload;
  m_Draw = other.m_Draw;
  m_WorkerTime = other.m_WorkerTime;
}

void GfxDeviceStats::CopyClientStats(const GfxDeviceStats& other)
{
  m_Shadow = other.m_Shadow;
  m_FrameTime = other.m_FrameTime;
}

void GfxDeviceStats::SetScreenParams(int32_t width, int32_t height, int32_t colorBytes, int32_t frontBytes,
                                     int32_t depthBytes, int32_t antiAliasing)
{
  m_ScreenWidth = width;
  m_ScreenHeight = height;
  m_AntiAliasing = antiAliasing;
  // Colour and depth are multisampled, the front buffer is not. 64-bit
  // throughout: a large multisampled screen overflows 32 bits.
  const int64_t perPixel = (int64_t(colorBytes) + depthBytes) * std::max(antiAliasing, 1) + frontBytes;
  // At 7680 by 4320 with 4 bytes each for colour, depth and front and 8 samples, a pixel takes 8 *
  // 8 + 4 = 68 bytes and the screen about 2.26 billion, past a signed 32-bit range.
  m_ScreenBytes = int64_t(width) * height * perPixel;
}

void GfxDeviceStats::AddDrawCall(int32_t tris, int32_t verts)
{
  if (!m_TimingActive)
    return;
  ++m_Draw.calls;
  m_Draw.tris += tris;
  m_Draw.trisSent += tris;
  m_Draw.verts += verts;
}

void GfxDeviceStats::AddBatch(int32_t batchedCalls, int32_t batchedTris, int32_t batchedVerts, int64_t ticks)
{
  if (!m_TimingActive)
    return;
  ++m_Draw.batches;
  m_Draw.batchedCalls += batchedCalls;
  m_Draw.batchedTris += batchedTris;
  m_Draw.batchedVerts += batchedVerts;
  m_Draw.batchTicks += ticks;
}

void GfxDeviceStats::AddUploadVBO(int32_t bytes)
{
  if (!m_TimingActive)
    return;
  ++m_Upload.vboUploads;
  m_Upload.vboUploadBytes += bytes;
}

void GfxDeviceStats::AddUploadIB(int32_t bytes)
{
  if (!m_TimingActive)
    return;
  ++m_Upload.ibUploads;
  m_Upload.ibUploadBytes += bytes;
}

void GfxDeviceStats::AddScreenGrab()
{
  if (m_TimingActive)
    ++m_Upload.screenGrabs;
}

void GfxDeviceStats::AddShadows(int32_t count, int64_t ticks)
{
  if (!m_TimingActive)
    return;
  m_Shadow.shadowCount += count;
  m_Shadow.shadowMapTicks += ticks;
}

#pragma once
// Frame statistics every device keeps twice (live and saved). The counters
// form three groups (uploads, draws, shadows) that are cleared and copied as
// wholes; counters only move while timing is active.

#include <cstdint>

class GfxDeviceStats
{
public:
  struct UploadStats
  {
    int32_t screenGrabs;
    int32_t vboUploads;
    int32_t vboUploadBytes;
    int32_t ibUploads;
    int32_t ibUploadBytes;
  };
  struct DrawStats
  {
    int32_t calls;
    int32_t tris;
    int32_t trisSent;  // receives the same amounts as tris
    int32_t verts;
    int32_t batches;
    int32_t batchedCalls;
    int32_t batchedTris;
    int32_t batchedVerts;
    int64_t drawTicks;
    int64_t batchTicks;
    int64_t otherTicks;
  };
  struct ShadowStats
  {
    int32_t shadowCount;
    int64_t firstShadowTicks;
    int64_t shadowMapTicks;
  };

  GfxDeviceStats();

  // The per-frame reset: the three counter groups; screen, memory and times stay.
  void ResetDrawCounters();
  // The threaded client's reset: the shadow group and the frame time.
  void ResetClientCounters();
  void BeginTiming();
  void EndTiming();
  void EndWorkerTiming();
  // The threaded worker takes out the time it waited for commands.
  void SubtractWorkerTime(float seconds) { m_WorkerTime -= seconds; }
  // The threaded client takes out the time it was blocked on a full command ring.
  void SubtractFrameTime(float seconds) { m_FrameTime -= seconds; }
  // Uploads, draws and the worker time from other.
  void CopyDrawStats(const GfxDeviceStats& other);
  // Shadows and the frame time from other.
  void CopyClientStats(const GfxDeviceStats& other);
  // Screen memory = width x height x ((colour + depth) x max(samples, 1) + front).
  void SetScreenParams(int32_t width, int32_t height, int32_t colorBytes, int32_t frontBytes, int32_t depthBytes,
                       int32_t antiAliasing);

  // Counting; each does nothing while timing is inactive.
  void AddDrawCall(int32_t tris, int32_t verts);
  void AddBatch(int32_t batchedCalls, int32_t batchedTris, int32_t batchedVerts, int64_t ticks);
  void AddUploadVBO(int32_t bytes);
  void AddUploadIB(int32_t bytes);
  void AddScreenGrab();
  void AddShadows(int32_t count, int64_t ticks);
  void AddRenderTextureBytes(int64_t bytes) { m_RenderTextureBytes += bytes; }

  const UploadStats& GetUploadStats() const { return m_Upload; }
  const DrawStats& GetDrawStats() const { return m_Draw; }
  const ShadowStats& GetShadowStats() const { return m_Shadow; }
  int32_t GetScreenWidth() const { return m_ScreenWidth; }
  int32_t GetScreenHeight() const { return m_ScreenHeight; }
  int32_t GetAntiAliasing() const { return m_AntiAliasing; }
  int64_t GetScreenBytes() const { return m_ScreenBytes; }
  int64_t GetRenderTextureBytes() const { return m_RenderTextureBytes; }
  float GetFrameTime() const { return m_FrameTime; }
  float GetWorkerTime() const { return m_WorkerTime; }
  bool IsTimingActive() const { return m_TimingActive; }

private:
  UploadStats m_Upload;
  DrawStats m_Draw;
  ShadowStats m_Shadow;
  int32_t m_ScreenWidth;
  int32_t m_ScreenHeight;
  int32_t m_AntiAliasing;
  int64_t m_ScreenBytes;
  int64_t m_RenderTextureBytes;
  double m_FrameStartTime;
  float m_FrameTime;
  float m_WorkerTime;
  bool m_TimingActive;
};

/*
 * Turns a stored screenshot request into a PNG file. QueueScreenshot only records path and factor;
 * UpdateCaptureScreenshot takes the request, gets the pixels through CaptureScreenshotImage on the
 * calling thread and hands them with the path to one reused writer thread. Factors of 2 or more go
 * through CaptureSuperSized, which changes projections and texture bias for its renders and
 * restores them before it returns. The request, the scene pointer and the writer are file-wide
 * state without a lock, so the writer works only on the job it was given.
 */
#include "Runtime/Misc/CaptureScreenshot.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace
{
struct ScreenshotJob
{
  std::string path;
  std::unique_ptr<Image> image;
};

ScreenshotScene* gScene = nullptr;
bool gPending = false;
// Built on first use rather than before entry: no file's static construction order matters.
std::string& PendingPath()
{
  static std::string value;
  return value;
}
int32_t gPendingSuperSize = 0;
Thread* gWriter = nullptr;

void* WriteScreenshot(void* data)
{
  std::unique_ptr<ScreenshotJob> job(static_cast<ScreenshotJob*>(data));
  job->image->ReformatImageIfNeeded(job->image->GetWidth(), job->image->GetHeight(), kTexFormatRGB24);
  if (!Image::SaveAsPNG(*job->image, job->path.c_str()))
    ErrorString("Failed to store screen shot");
  return nullptr;
}

bool ReadBackBuffer(int32_t x, int32_t y, Image& into)
{
  return IsGfxDevice() && into.GetImageData() != nullptr &&
         GetGfxDevice().CaptureScreenshot(x, y, into.GetWidth(), into.GetHeight(), into.GetImageData());
}

struct SavedCamera
{
  int32_t id;
  float viewport[4];
  bool scripted;
  float projection[16];
};

// n x n renders with sub-pixel offsets, interleaved into one image.
std::unique_ptr<Image> CaptureSuperSized(int32_t n, int32_t x, int32_t y, int32_t w, int32_t h)
{
  auto result = std::make_unique<Image>(w * n, h * n, kTexFormatRGBA32);
  Image tile(w, h, kTexFormatRGBA32);
  if (result->GetImageData() == nullptr || tile.GetImageData() == nullptr)
    return nullptr;

  // Saved before any projection is touched: GetFreshProjection makes the projection implicit, and
  // a script's matrix could not be read back after that.
  std::vector<SavedCamera> cameras;
  std::vector<int32_t> ids;
  gScene->GetCameras(ids);
  for (int32_t id : ids)
  {
    SavedCamera saved{id, {}, false, {}};
    if (!gScene->GetCameraViewport(id, saved.viewport))
      continue;
    saved.scripted = gScene->GetScriptProjection(id, saved.projection);
    cameras.push_back(saved);
  }
  // The bias is -2 for n = 2 and -3 for n = 4.
  gScene->BeginSuperSize(-std::log2(static_cast<float>(n)) - 1.0f);

  bool read = true;
  for (int32_t i = 0; i < n && read; ++i)
  {
    for (int32_t j = 0; j < n && read; ++j)
    {
      for (const SavedCamera& camera : cameras)
      {
        float matrix[16];
        float pixelWidth = 0.0f, pixelHeight = 0.0f;
        bool orthographic = false;
        // Asked again for every tile, so an offset starts from an unshifted matrix and does not
        // add to the previous tile's.
        if (!gScene->GetFreshProjection(camera.id, matrix, pixelWidth, pixelHeight, orthographic))
          continue;
        // A script's projection (an oblique mirror, a shifted lens) is what
        // the picture shows, so the tiles offset it rather than the computed one.
        if (camera.scripted)
          std::copy(camera.projection, camera.projection + 16, matrix);
        // Offsets start at -0.5 pixel and grow by 1/n; dividing by half the pixel width turns them
        // into clip units. With n = 2 and 800 pixels, j = 0 gives -0.5 / 400 = -0.00125 and j = 1
        // gives 0.
        const float xo = (static_cast<float>(j) / static_cast<float>(n) - 0.5f) / (pixelWidth * 0.5f);
        const float yo = (static_cast<float>(i) / static_cast<float>(n) - 0.5f) / (pixelHeight * 0.5f);
        if (orthographic)
        {
          matrix[12] -= xo;
          matrix[13] -= yo;
        }
        else
        {
          // This element is multiplied by z and later divided by w = -z, so the opposite sign
          // gives the same shift on screen as the orthographic case.
          matrix[8] += xo;
          matrix[9] += yo;
        }
        gScene->SetExplicitProjection(camera.id, matrix);
      }
      gScene->RenderFrame();
      read = ReadBackBuffer(x, y, tile);
      if (!read)
        break;
      // Tile pixel (tx, ty) becomes result pixel (tx * n + j, ty * n + i).
      const uint32_t* from = reinterpret_cast<const uint32_t*>(tile.GetImageData());
      uint32_t* to = reinterpret_cast<uint32_t*>(result->GetImageData());
      // With n = 2, w = 100, i = 1 and j = 0, tile pixel (3, 1) goes to column 6 of row 3, index 3
      // * 200 + 6 = 606.
      const size_t resultWidth = static_cast<size_t>(w) * static_cast<size_t>(n);
      for (int32_t ty = 0; ty < h; ++ty)
      {
        for (int32_t tx = 0; tx < w; ++tx)
          to[(static_cast<size_t>(ty) * n + i) * resultWidth + static_cast<size_t>(tx) * n + j] =
            from[static_cast<size_t>(ty) * w + tx];
      }
    }
  }

  // A failed read only ends the loops, so the scene is restored on that path too before null is
  // returned.
  gScene->EndSuperSize();
  for (const SavedCamera& camera : cameras)
  {
    gScene->SetCameraViewport(camera.id, camera.viewport);
    if (camera.scripted)
      gScene->SetExplicitProjection(camera.id, camera.projection);
    else
      gScene->ResetProjection(camera.id);
  }
  if (!read)
    return nullptr;
  return result;
}
}

void SetScreenshotScene(ScreenshotScene* scene)
{
  gScene = scene;
}

void QueueScreenshot(const char* path, int32_t superSize)
{
  if (path == nullptr)
    return;
  PendingPath() = PathToAbsolutePath(path).c_str();
  gPending = true;
  gPendingSuperSize = std::clamp(superSize, 0, 16);
}

std::unique_ptr<Image> CaptureScreenshotImage(int32_t superSize)
{
  float fx = 0.0f, fy = 0.0f, fw = 0.0f, fh = 0.0f;
  if (gScene != nullptr)
    gScene->GetWindowRect(fx, fy, fw, fh);
  const int32_t x = static_cast<int32_t>(fx);
  const int32_t y = static_cast<int32_t>(fy);
  const int32_t w = static_cast<int32_t>(fw);
  const int32_t h = static_cast<int32_t>(fh);
  if (w <= 0 || h <= 0)
    return nullptr;
  if (superSize >= 2)
    return CaptureSuperSized(superSize, x, y, w, h);
  auto image = std::make_unique<Image>(w, h, kTexFormatRGBA32);
  if (!ReadBackBuffer(x, y, *image))
    return nullptr;
  return image;
}

void UpdateCaptureScreenshot()
{
  if (!gPending)
    return;
  // Cleared before the capture, so a failed one is logged once and not tried again every frame.
  gPending = false;
  std::unique_ptr<Image> image = CaptureScreenshotImage(gPendingSuperSize);
  if (image == nullptr)
  {
    ErrorString("Failed to capture screen shot");
    return;
  }
  // The job holds its own copy of the path, because a new request may overwrite PendingPath while
  // the writer still runs.
  auto* job = new ScreenshotJob{PendingPath(), std::move(image)};
  if (gWriter == nullptr)
  {
    gWriter = new Thread();
    gWriter->SetName("BrimoScreenshot");
  }
  // One file at a time: the previous write ends first.
  gWriter->WaitForExit(false);
  gWriter->Run(&WriteScreenshot, job);
}

void WaitForScreenshotWriter()
{
  if (gWriter != nullptr)
    gWriter->WaitForExit(false);
}

#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include <algorithm>
#include <climits>
#include "Platform/Win32/WinUser.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/GfxDevice/opengl/GLContext.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGLInternal.h"

using namespace GfxDeviceGLDetail;

namespace
{
// Clips a read of (x, y, w, h) to [0, limitW) x [0, limitH); false when
// nothing is left. The destination moves with the clipped corner.
bool ClipRect(int32_t& x, int32_t& y, int32_t& width, int32_t& height, int32_t& destX, int32_t& destY,
              int32_t limitW, int32_t limitH)
{
  if (x < 0) { width += x; destX -= x; x = 0; }
  if (y < 0) { height += y; destY -= y; y = 0; }
  if (destX < 0) { width += destX; x -= destX; destX = 0; }
  if (destY < 0) { height += destY; y -= destY; destY = 0; }
  width = std::min<int64_t>(width, static_cast<int64_t>(limitW) - x);
  height = std::min<int64_t>(height, static_cast<int64_t>(limitH) - y);
  return width > 0 && height > 0;
}

// The size of the surface reads come from: the current context's drawable,
// which has its window's client size. OpenGL leaves pixels past its edges
// undefined, so reads stop there. Unknown (no context of ours is current):
// no limit but the caller's.
void CurrentTargetSize(int32_t& width, int32_t& height)
{
  width = height = INT32_MAX;
  const GraphicsContextRecord current = GetCurrentGraphicsContext();
  if (current.context == nullptr)
    return;
  for (GraphicsContextHandle handle : GetGLContexts())
  {
    RECT client{};
    if (handle == nullptr || handle->context != current.context || handle->window == nullptr ||
        !GetClientRect(handle->window, &client))
      continue;
    width = std::max<int32_t>(client.right - client.left, 0);
    height = std::max<int32_t>(client.bottom - client.top, 0);
    return;
  }
}
}

bool GfxDeviceGL::CaptureScreenshot(int32_t left, int32_t bottom, int32_t width, int32_t height, uint8_t* rgba32)
{
  if (rgba32 == nullptr || width <= 0 || height <= 0)
    return false;
  // The caller's buffer holds width x height pixels; the read is clipped to
  // the target, into the matching place of the buffer, and the pixels past
  // the target's edges are left as they were.
  int32_t targetWidth = 0, targetHeight = 0;
  CurrentTargetSize(targetWidth, targetHeight);
  int32_t x = left, y = bottom, w = width, h = height, destX = 0, destY = 0;
  if (!ClipRect(x, y, w, h, destX, destY, targetWidth, targetHeight))
    return true;
  gGL.glPixelStorei(GL_PACK_ROW_LENGTH, width);
  gGL.glPixelStorei(GL_PACK_ALIGNMENT, 1);
  gGL.glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE,
                   rgba32 + (static_cast<size_t>(destY) * width + destX) * 4);
  gGL.glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  return true;
}

bool GfxDeviceGL::ReadbackImage(ImageReference& image, int32_t left, int32_t bottom, int32_t width, int32_t height,
                                int32_t destX, int32_t destY)
{
  GLenum format = 0, type = GL_UNSIGNED_BYTE;
  int32_t bytesPerPixel = 0;
  switch (image.GetFormat())
  {
    case kTexFormatAlpha8: format = GL_ALPHA; bytesPerPixel = 1; break;
    case kTexFormatRGB24: format = GL_RGB; bytesPerPixel = 3; break;
    case kTexFormatARGB32: format = GL_BGRA; type = GL_UNSIGNED_INT_8_8_8_8; bytesPerPixel = 4; break;
    default: return false;
  }
  if (image.GetImageData() == nullptr || image.GetRowBytes() < image.GetWidth() * bytesPerPixel)
    return false;
  // Clipped to the target and to the image.
  int32_t targetWidth = 0, targetHeight = 0;
  CurrentTargetSize(targetWidth, targetHeight);
  int32_t x = left, y = bottom, w = width, h = height;
  if (!ClipRect(x, y, w, h, destX, destY, targetWidth, targetHeight))
    return true;
  w = std::min<int64_t>(w, static_cast<int64_t>(image.GetWidth()) - destX);
  h = std::min<int64_t>(h, static_cast<int64_t>(image.GetHeight()) - destY);
  if (w <= 0 || h <= 0)
    return true;
  gGL.glPixelStorei(GL_PACK_ROW_LENGTH, image.GetRowBytes() / bytesPerPixel);
  gGL.glPixelStorei(GL_PACK_ALIGNMENT, 1);
  gGL.glReadPixels(x, y, w, h, format, type,
                   image.GetImageData() + static_cast<size_t>(destY) * image.GetRowBytes() +
                     static_cast<size_t>(destX) * bytesPerPixel);
  gGL.glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  return true;
}

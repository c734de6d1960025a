#pragma once
// Screenshots. A script's request is only stored; at the end of the frame,
// after the cameras and the GUI were drawn and before the frame is presented,
// UpdateCaptureScreenshot reads the back buffer into an image, at the
// screen's size or, with a super-size factor n of 2 to 16, at n times that
// size by drawing the frame n x n more times with sub-pixel camera offsets.
// One writer thread encodes the image as PNG (24-bit RGB, no alpha) and
// writes the file; a capture waits for the previous write. A failed capture
// or write is logged, never reported as done.
//
// What the capture needs of the scene (the render rectangle, the cameras and
// their projections, the textures' mip bias, drawing a frame) comes through
// ScreenshotScene, which the player fills; the pixels come from the current
// graphics device. Main thread, except the writer.

#include <cstdint>
#include <memory>
#include <vector>

class Image;

class ScreenshotScene
{
public:
  virtual ~ScreenshotScene() = default;
  // The render manager's window rectangle (position and size in pixels).
  virtual void GetWindowRect(float& x, float& y, float& width, float& height) = 0;
  // Instance ids of the on-screen cameras.
  virtual void GetCameras(std::vector<int32_t>& cameras) = 0;
  // A camera's normalized viewport rectangle (x, y, width, height); false
  // when the camera no longer exists.
  virtual bool GetCameraViewport(int32_t camera, float rect[4]) = 0;
  virtual void SetCameraViewport(int32_t camera, const float rect[4]) = 0;
  // The camera's projection (column-major) made implicit again and fresh,
  // its pixel rectangle's size and whether it is orthographic.
  virtual bool GetFreshProjection(int32_t camera, float matrix[16], float& pixelWidth, float& pixelHeight,
                                  bool& orthographic) = 0;
  virtual void SetExplicitProjection(int32_t camera, const float matrix[16]) = 0;
  // The projection a script set on the camera (column-major); false when the
  // camera computes its own or no longer exists. A capture offsets and then
  // restores it rather than dropping it.
  virtual bool GetScriptProjection(int32_t camera, float matrix[16]) = 0;
  // Marks the projection implicit and dirty again.
  virtual void ResetProjection(int32_t camera) = 0;
  // Sharper textures for a super-sized capture: anisotropic limits 16 and the
  // mip bias of every texture with mip maps lowered by `biasChange`; End
  // restores what Begin saved.
  virtual void BeginSuperSize(float biasChange) = 0;
  virtual void EndSuperSize() = 0;
  // Draws every on-screen camera as in a frame, then repaints the GUI.
  virtual void RenderFrame() = 0;
};

// Null: no scene (the window rectangle is then empty and nothing is captured).
void SetScreenshotScene(ScreenshotScene* scene);

// The path is made absolute; a pending request not taken yet is replaced. The
// factor is clamped to 0..16.
void QueueScreenshot(const char* path, int32_t superSize);
// Once per frame from the player loop; nothing without a pending path.
void UpdateCaptureScreenshot();
// The back buffer as an RGBA32 image, super-sized for factors of 2 or more;
// null when the device could not read it.
std::unique_ptr<Image> CaptureScreenshotImage(int32_t superSize);
// Waits until the writer has finished its file (shut-down).
void WaitForScreenshotWriter();

#pragma once
// The process-wide caches every OpenGL draw goes through: which client arrays
// are enabled, the client texture unit, and which buffers are bound to the
// two buffer targets. A draw points each vertex component it reads at its
// data (SetGLVertexComponent), then ApplyGLClientArrays turns on exactly the
// arrays of those components and off the rest, sending only what differs
// from the cache. Only the thread that owns the device uses them.

#include <cstdint>

// Vertex components, numbered as the channel map of a program pass numbers
// them: 1 position, 2 colour, 3 normal, 4 a texture coordinate with no set
// (nothing to point at), 5-12 texture coordinates 0-7, 13-28 generic
// attributes 0-15.
enum GLVertexComponent : int32_t
{
  kGLComponentPosition = 1,
  kGLComponentColor = 2,
  kGLComponentNormal = 3,
  kGLComponentUnspecifiedTexCoord = 4,
  kGLComponentTexCoord0 = 5,
  kGLComponentAttrib0 = 13,
  kGLComponentCount = 29
};

// Forgets every cached array, unit and binding: the next apply and bind send
// each state explicitly.
void ResetGLClientArrayCache();
// Points component at pointer with the OpenGL type and size of the mesh
// channel (0-5), and marks it in the current draw's mask. A component or
// channel out of range, and generic attributes without vertex programs,
// set nothing.
void SetGLVertexComponent(int32_t component, int32_t channel, const void* pointer, int32_t stride);
// Disables the arrays outside the draw's mask that are not cached off, then
// enables those in it not cached on; the mask starts empty for the next draw.
void ApplyGLClientArrays();
// The mask of the draw being set up (bit n for component n).
uint32_t GetGLVertexComponentMask();
// Binds through the cache (GL_ARRAY_BUFFER_ARB or GL_ELEMENT_ARRAY_BUFFER_ARB).
void BindGLBuffer(uint32_t target, uint32_t buffer);
// A deleted buffer's name leaves the cache: OpenGL hands the name out again,
// and a stale entry would skip binding the new buffer.
void ForgetGLBuffer(uint32_t buffer);
// Binds 0 to both targets when the driver has buffer objects.
void UnbindGLBufferTargets();

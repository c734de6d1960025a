#pragma once
// The process-wide caches every OpenGL draw goes through: which client arrays
// are enabled and which buffers are bound to the two buffer targets. Only the
// thread that owns the device uses them.

#include <cstdint>

// Components of a draw's mask: position, colour, normal, then texture
// coordinate sets 0-7.
enum GLClientArrayBits : uint32_t
{
  kGLArrayPosition = 1u << 0,
  kGLArrayColor = 1u << 1,
  kGLArrayNormal = 1u << 2,
  kGLArrayTexCoord0 = 1u << 3
};

// Forgets both caches: the next apply and bind send every state explicitly.
void ResetGLClientArrayCache();
// Disables the cached-on arrays outside the mask, then enables those in it.
void ApplyGLClientArrays(uint32_t mask);
// Binds through the cache (GL_ARRAY_BUFFER_ARB or GL_ELEMENT_ARRAY_BUFFER_ARB).
void BindGLBuffer(uint32_t target, uint32_t buffer);
// Binds 0 to both targets when the driver has buffer objects.
void UnbindGLBufferTargets();

#pragma once
// The render of one camera's visible nodes: DoRenderLoop prepares the
// camera's RenderLoop, builds its opaque and transparent lists and draws
// them in a fixed order (opaque, skybox, after-opaque image filters,
// transparent). Beside it, drawing with a replacement shader: every node's
// materials drawn with the sub-shader of the replacement shader that matches
// the material shader's value of a tag (any material, with its first
// sub-shader, when the tag is empty).
//
// Forward cameras draw both lists with the camera's forward loop, vertex-lit
// cameras with its vertex-lit loop. A light pre-pass camera draws its
// opaque list with its pre-pass loop, then the objects that loop left over
// and its transparent list with the forward loop; both join the depth
// textures the pre-pass made.
//
// Main thread only.

#include <cstdint>
#include <string>
#include "Runtime/Camera/RenderLoop.h"

class Material;
class RenderTexture;
class Shader;

// One material slot drawn with a replacement shader.
struct ReplacementEntry
{
  float depth;  // larger is nearer
  int32_t subShaderIndex;
  Material* material;
  VisibleNode* visibleNode;
  Shader* shader;
  int32_t materialIndex;
};

// renderingPath: 0 vertex-lit, 1 forward, 2 light pre-pass (after the
// camera's fallbacks).
void DoRenderLoop(RenderLoop& loop, int32_t renderingPath, VisibleNodes& nodes, bool skipQueueCallbacks);

// One image-filter stage of the loop's camera (after the opaque geometry,
// or the final one with the camera's target as destination; null is the
// screen). A camera drawing straight to the screen has the picture grabbed
// for its filters first.
void RenderImageFilterStage(RenderLoop& loop, RenderTexture* destination, bool afterOpaque);
// The stage's source filled from the screen, or null when the camera draws
// into a buffer of its own (or has no filters).
RenderTexture* GrabForImageFilters(RenderLoop& loop, bool intermediate, bool afterOpaque);

// The built-in "Hidden/Camera-DepthTexture" and "Hidden/Camera-DepthNormalTexture"
// of the script mapper, each only when this device runs it; else null.
Shader* GetCameraDepthTextureShader();
Shader* GetCameraDepthNormalsTextureShader();

// The objects of list added to the pre-pass's depth texture (unless
// skipDepth) and depth-normals texture with the hidden depth shaders the
// camera's depth texture mode asks for, the camera's target set up again
// after each (into the image filters' current target outside the opaque
// phase). Nothing without a depth texture or objects.
void RenderCameraDepthTextures(RenderTexture* depthTexture, Camera& camera, RenderTexture* depthNormalsTexture,
                               const dynamic_array<RenderObjectData>& list, bool depthIsSeparate, bool skipDepth,
                               bool opaquePhase);

void RenderNodesWithReplacementShader(VisibleNodes& nodes, Shader& shader, const std::string& tag);
void RenderObjectsWithReplacementShader(const dynamic_array<RenderObjectData>& list, Shader& shader,
                                        const std::string& tag);
// No entry when a tag is asked for and the material's shader has no value
// for it, or the replacement shader has no sub-shader with that value.
void AddReplacementEntry(int32_t tagId, Material* material, dynamic_array<ReplacementEntry>& entries, Shader& shader,
                         bool noTag, VisibleNode* node, float depth, int32_t materialIndex);
// By sub-shader, then nearest first; every pass of the entry's sub-shader.
void SortAndDrawReplacementEntries(const Matrix4x4f& worldToCamera, dynamic_array<ReplacementEntry>& entries);

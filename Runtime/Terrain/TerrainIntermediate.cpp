/*
 * Wraps one mesh and material in a newly allocated renderer and adds it to the camera's
 * intermediate renderers; a null material counts as success.
 */
#include "Runtime/Terrain/TerrainIntermediate.h"

#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Shaders/Material.h"

bool QueueTerrainIntermediate(Camera& camera, const Matrix4x4f& matrix, Mesh& mesh, const AABB& localBounds,
                              Material* material, const TerrainDraw& draw)
{
  if (material == nullptr)
    return true;
  IntermediateRenderer* renderer = new IntermediateRenderer(matrix, &mesh, localBounds, PPtr<Material>(material), draw.layer,
                                                            draw.castShadows, draw.receiveShadows, draw.subMeshIndex);
  if (renderer == nullptr)
    return false;
  // The property block is optional, and like the lightmap index it is set before the renderer is
  // handed over.
  if (draw.properties != nullptr)
    renderer->SetPropertyBlock(*draw.properties);
  renderer->SetLightmapIndex(draw.lightmapIndex);
  AddIntermediateRenderer(renderer, &camera);
  return true;
}

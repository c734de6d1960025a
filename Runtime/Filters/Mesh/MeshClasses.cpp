/*
 * Files the implementations of the mesh, renderer, font, text and LOD classes with the class
 * system, keyed by class ID. An entry carries a factory for the objects and, where a class needs
 * them, class-wide start-up and cleanup functions. The device services are installed in the same
 * call, so whoever files these classes also gives the device its batching and skinning entries.
 * All of this has to happen before the class system starts, because the entries are what it starts
 * from.
 */
#include "Runtime/Filters/Mesh/MeshClasses.h"

#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Camera/LODGroup.h"
#include "Runtime/Filters/Deformation/SkinnedMeshFilter.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshBatchServices.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Filters/Misc/LineRenderer.h"
#include "Runtime/Filters/Misc/TextMesh.h"
#include "Runtime/Filters/Misc/TrailRenderer.h"
#include "Runtime/Filters/Particles/LegacyParticleClasses.h"
#include "Runtime/Filters/Renderer.h"

void ProvideMeshClassImplementations()
{
  InstallMeshDeviceServices();
  // Mesh, Pipeline and Font pass a factory alone: no class-wide start-up or cleanup is filed for
  // them.
  ProvideClassImplementation(Mesh::kClassID, MakeClassImplementation<Mesh>(&ProduceObject<Mesh>));
  ProvideClassImplementation(MeshFilter::kClassID,
                             MakeClassImplementation<MeshFilter>(&ProduceObject<MeshFilter>, &MeshFilter::InitializeClass,
                                                                 &MeshFilter::CleanupClass));
  ProvideClassImplementation(MeshRenderer::kClassID,
                             MakeClassImplementation<MeshRenderer>(&ProduceObject<MeshRenderer>,
                                                                   &MeshRenderer::InitializeClass,
                                                                   &MeshRenderer::CleanupClass));
  // The renderer base has a null factory: it is filed for its class-wide start-up and cleanup,
  // while objects come from the derived renderers' factories.
  ProvideClassImplementation(Renderer::kClassID,
                             MakeClassImplementation<Renderer>(nullptr, &Renderer::InitializeClass, &Renderer::CleanupClass));
  ProvideClassImplementation(Pipeline::kClassID, MakeClassImplementation<Pipeline>(&ProduceObject<Pipeline>));
  // Line and trail renderers file a start-up function but no cleanup function.
  ProvideClassImplementation(LineRenderer::kClassID, MakeClassImplementation<LineRenderer>(
                                                       &ProduceObject<LineRenderer>, &LineRenderer::InitializeClass));
  ProvideClassImplementation(TrailRenderer::kClassID, MakeClassImplementation<TrailRenderer>(
                                                        &ProduceObject<TrailRenderer>, &TrailRenderer::InitializeClass));
  ProvideClassImplementation(SkinnedMeshRenderer::kClassID,
                             MakeClassImplementation<SkinnedMeshRenderer>(&ProduceObject<SkinnedMeshRenderer>,
                                                                          &SkinnedMeshRenderer::InitializeClass,
                                                                          &SkinnedMeshRenderer::CleanupClass));
  ProvideClassImplementation(LODGroup::kClassID, MakeClassImplementation<LODGroup>(&ProduceObject<LODGroup>,
                                                                                &LODGroup::InitializeClass,
                                                                                &LODGroup::CleanupClass));
  ProvideClassImplementation(Font::kClassID, MakeClassImplementation<Font>(&ProduceObject<Font>));
  ProvideClassImplementation(TextMesh::kClassID,
                             MakeClassImplementation<TextMesh>(&ProduceObject<TextMesh>, &TextMesh::InitializeClass,
                                                               &TextMesh::CleanupClass));
  ProvideLegacyParticleClassImplementations();
}

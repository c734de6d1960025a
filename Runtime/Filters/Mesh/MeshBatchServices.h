#pragma once
// What the mesh code does for the graphics device's batching and skinning,
// which sits below it and reaches it through GfxDeviceMeshServices.

#include <cstdint>
#include "Runtime/GfxDevice/BatchRenderer.h"

class ChannelAssigns;

// The mesh batching run of BatchRenderer::Flush: draws two or more queued
// mesh renderers of one pass, grouping consecutive items that share mesh
// and settings into static batches (at most GetMaxStaticBatchIndices
// indices) or dynamic batches (at most 900 vertex-channel units a mesh and
// 32000 indices a batch); a group of one draws directly.
void DrawMeshRendererBatch(const BatchInstanceData* items, int32_t count, const ChannelAssigns& channels);

// Fills the device's services table with the mesh code's entries; the mesh
// classes' start-up calls it.
void InstallMeshDeviceServices();

#pragma once
// The native side of BrimoEngine.GL (immediate-mode vertices, the device
// matrices and their save stacks, viewport, clearing, plug-in events) and of
// BrimoEngine.GeometryUtility (frustum planes and the box test against them).
// All are static: nothing resolves a self object. Without a graphics device
// the GL calls do nothing and the matrix getter answers the identity.

#include <cstdint>
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Mono/MonoTypes.h"

void GL_Vertex3(float x, float y, float z);
void GL_Vertex(const Vector3f* v);
void GL_Color(const ColorRGBAf* c);
void GL_TexCoord2(float x, float y);
void GL_TexCoord3(float x, float y, float z);
void GL_TexCoord(const Vector3f* v);
void GL_MultiTexCoord2(int32_t unit, float x, float y);
void GL_MultiTexCoord3(int32_t unit, float x, float y, float z);
void GL_MultiTexCoord(int32_t unit, const Vector3f* v);
// Managed modes 1 (lines), 4 (triangles), 5 (triangle strip) and 7 (quads);
// any other raises "Invalid mode for GL.Begin".
void GL_Begin(int32_t mode);
void GL_End();
void GL_LoadOrtho();
// The current camera's pixel rectangle; nothing without a current camera.
void GL_LoadPixelMatrix();
void GL_LoadPixelMatrixArgs(float left, float right, float bottom, float top);
void GL_Viewport(const Rectf* pixelRect);
void GL_LoadProjectionMatrix(const Matrix4x4f* matrix);
void GL_LoadIdentity();
void GL_get_modelview(Matrix4x4f* value);
void GL_set_modelview(const Matrix4x4f* value);
// Replaces the world matrix (it does not multiply).
void GL_MultMatrix(const Matrix4x4f* matrix);
void GL_PushMatrix();
void GL_PopMatrix();
Matrix4x4f GL_GetGPUProjectionMatrix(const Matrix4x4f* projection, uint8_t renderIntoTexture);
void GL_SetRevertBackfacing(uint8_t revert);
void GL_Clear(uint8_t clearDepth, uint8_t clearColor, const ColorRGBAf* color);
void GL_InvalidateState();
void GL_IssuePluginEvent(int32_t eventId);

// Writes six planes; a null array or one shorter than six raises.
void GeometryUtility_ExtractPlanes(MonoArray* planes, const Matrix4x4f* worldToProjection);
// Every plane of the array; a null array raises.
uint8_t GeometryUtility_TestPlanesAABB(MonoArray* planes, const AABB* bounds);

// BrimoEngine.Graphics.SetupVertexLights.
void Graphics_SetupVertexLights(MonoArray* lights);

/*
 * Binds vertex and fragment programs for the OpenGL device, feeds them their parameters and counts
 * immediate-mode geometry. SetGpuProgramsResolved binds the stages through BindProgramStage and
 * leaves each stage's parameter set in m_StageParams. BeforeDrawCall then reads those sets to
 * upload the matrices and the pending property block, so programs have to be set before the draw.
 * m_ProgramStages mirrors what OpenGL has bound and lets repeated binds be skipped, so whatever
 * destroys or forgets a program must reset its entry.
 */
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include <algorithm>
#include "PlatformDependent/Win/GLContextWin.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GpuProgramValues.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengl/GLClientArrays.h"
#include "Runtime/GfxDevice/opengl/GLContext.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGLInternal.h"
#include "Runtime/GfxDevice/opengl/GpuProgramsGL.h"
#include "Runtime/GfxDevice/opengl/DynamicVBOGL.h"
#include "Runtime/GfxDevice/opengl/VBOGL.h"
#include "External/glazekit/Library/SubProgram.h"

using namespace GfxDeviceGLDetail;

namespace
{
// Indexed by GfxPrimitiveType through Lookup, so the order here has to follow that enum.
const GLenum kPrimitiveGL[] = {GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_QUADS, GL_LINES};

// OpenGL names are unsigned 32-bit numbers, so in a 64-bit field these negative markers cannot
// collide with one. Unset means the stage's OpenGL state is unknown; none means it is known to be
// off.
constexpr int64_t kProgramUnset = -1;
constexpr int64_t kProgramNone = -2;

// The same number is read in two ways. With isStage, 1 is the vertex stage and other values are
// the fragment stage; without it, the value is a program type compared with kShaderVertex.
GLenum ArbProgramTarget(int32_t kindOrStage, bool isStage)
{
  const bool vertex = isStage ? kindOrStage == 1 : kindOrStage == kShaderVertex;
  return vertex ? GL_VERTEX_PROGRAM_ARB : GL_FRAGMENT_PROGRAM_ARB;
}

// The API program of a device program's fog variant, made on first use.
int64_t FogVariantName(GpuProgram* program, int32_t fogMode)
{
  GpuProgramGL* gl = program->AsGLProgram();
  // A program that is not an OpenGL one yields kProgramNone, which BindProgramStage treats like
  // having no program at all.
  return gl != nullptr ? int64_t(gl->GetFogVariant(fogMode)) : kProgramNone;
}

// GLSL programs are the OpenGL classes of the third kind.
const GpuProgramGL* AsGLSL(GpuProgram* program)
{
  const GpuProgramGL* gl = program != nullptr ? program->AsGLProgram() : nullptr;
  return gl != nullptr && gl->GetType() == kShaderThirdKind ? gl : nullptr;
}

// The fog mode whose parameter set a draw in fogMode uses: a GLSL program
// whose variant of that mode could not be made draws variant 0, with
// variant 0's uniforms.
int32_t DrawnFogMode(GlazeKit::SubProgram& subProgram, int32_t fogMode)
{
  const GpuProgramGL* glsl = AsGLSL(subProgram.GetGpuProgram());
  // The test works only once the variant has been tried, because a missing name is the sign of
  // failure. If mode 2 has name 0, a GLSL program falls back to mode 0; programs of other kinds
  // keep mode 2.
  return glsl != nullptr && fogMode > 0 && glsl->GetProgramName(fogMode) == 0 ? 0 : fogMode;
}

GpuProgramParameters& DrawnParams(GlazeKit::SubProgram& subProgram, int32_t fogMode)
{
  return subProgram.GetParams(DrawnFogMode(subProgram, fogMode));
}
}

void GfxDeviceGL::SetMaterialPropertyBlock(const MaterialPropertyBlock& block)
{
  // The block goes into the device's own arrays and serves one draw: BeforeDrawCall uploads it and
  // then empties them.
  CopyPropertyBlock(block, m_BlockProperties, m_BlockValues);
}

int32_t GfxDeviceGL::CurrentFogMode() const
{
  // A negative mode counts as 0, so the result can be used as a fog variant index.
  return std::max<int32_t>(m_FogParams.mode, 0);
}

void GfxDeviceGL::SetGpuPrograms(GlazeKit::SubProgram* vertex, GlazeKit::SubProgram* fragment,
                                 const GlazeKit::PropertySheet* props)
{
  const int32_t fogMode = CurrentFogMode();
  // A parameter set whose status is still new gets its fog variant made before it is handed out.
  // DrawnParams has to come after that step, since it recognises a failed GLSL variant by its
  // missing name.
  ResolveAndSetGpuPrograms(*this, vertex, fragment, props, [this, fogMode](GlazeKit::SubProgram& stage) -> GpuProgramParameters& {
    if (stage.GetParams(fogMode).GetStatus() == GpuProgramParameters::kStatusNew)
      PrepareProgramFogVariant(&stage, fogMode);
    return DrawnParams(stage, fogMode);
  });
}

// Turns off what the given kind had enabled. A kind that is none of the three known ones, such as
// -1, falls back on the stage number, and then the capability is checked first because the enum is
// an error on a driver without that program type.
void GfxDeviceGL::UnbindProgramKind(int32_t stage, int32_t kind)
{
  if (kind == kShaderThirdKind)
  {
    if (gGLExt.glUseProgramObjectARB != nullptr)
      gGLExt.glUseProgramObjectARB(0);
  }
  else if (kind == kShaderVertex || kind == kShaderFragment)
    gGL.glDisable(ArbProgramTarget(kind, false));
  else if (stage == 1 ? GetGraphicsCaps().hasVertexPrograms : GetGraphicsCaps().hasFragmentPrograms)
    gGL.glDisable(ArbProgramTarget(stage, true));
}

// Moves one stage to a program with as few calls as the cache allows. Going from one ARB vertex
// program to another only rebinds the name, while coming from GLSL first releases the program
// object and then enables the ARB target.
void GfxDeviceGL::BindProgramStage(int32_t stage, GlazeKit::SubProgram* subProgram, int32_t fogMode)
{
  ProgramStage& cached = m_ProgramStages[stage];
  GpuProgram* program = subProgram != nullptr ? subProgram->GetGpuProgram() : nullptr;
  const int64_t name = program != nullptr ? FogVariantName(program, fogMode) : kProgramNone;
  if (name != kProgramNone)
  {
    const int32_t kind = program->GetType();
    const bool newKind = kind != cached.kind;
    // The old kind goes off first: a program object left in use would take precedence over the ARB
    // program bound below.
    if (newKind)
      UnbindProgramKind(stage, cached.kind);
    if (newKind || name != cached.program)
    {
      if (kind == kShaderThirdKind)
        gGLExt.glUseProgramObjectARB(GLhandleARB(name));
      else
      {
        const GLenum target = ArbProgramTarget(kind, false);
        if (newKind)
          gGL.glEnable(target);
        gGLExt.glBindProgramARB(target, GLuint(name));
      }
    }
    cached.kind = kind;
    cached.program = name;
  }
  else if (cached.program != kProgramNone)
  {
    // With an unset entry either kind of program may be active, so both GLSL and the stage's ARB
    // target are switched off. Recording none afterwards makes further calls without a program
    // free of API work.
    if (cached.program == kProgramUnset)
    {
      if (GetGraphicsCaps().gl.hasGLSL && gGLExt.glUseProgramObjectARB != nullptr)
        gGLExt.glUseProgramObjectARB(0);
      UnbindProgramKind(stage, -1);
    }
    else
      UnbindProgramKind(stage, cached.kind);
    cached.kind = -1;
    cached.program = kProgramNone;
  }
  // Updated even when no bind was needed, because SetGpuProgramsResolved takes the parameters from
  // the sub-program and not from the API name.
  cached.subProgram = name != kProgramNone ? subProgram : nullptr;
}

void GfxDeviceGL::SetGpuProgramsResolved(GlazeKit::SubProgram* vertex, GlazeKit::SubProgram* fragment,
                                         const uint8_t* vertexValues, const uint8_t* fragmentValues)
{
  const int32_t fogMode = CurrentFogMode();
  GpuProgram* vertexProgram = vertex != nullptr ? vertex->GetGpuProgram() : nullptr;
  // A GLSL program holds both stages in stage 1.
  const bool glsl = vertexProgram != nullptr && vertexProgram->GetType() == kShaderThirdKind;
  // Binding comes before the values: it makes the fog variant whose name DrawnFogMode checks
  // below, and OpenGL sends uniforms to the program in use.
  BindProgramStage(1, vertex, fogMode);
  if (!glsl)
    BindProgramStage(2, fragment, fogMode);
  // With GLSL the second slot is forced to null, because stage 2 was not touched above and its
  // entry may still name an earlier fragment program.
  GlazeKit::SubProgram* const stages[2] = {m_ProgramStages[1].subProgram, glsl ? nullptr : m_ProgramStages[2].subProgram};
  const uint8_t* const values[2] = {vertexValues, fragmentValues};
  for (int32_t i = 0; i < 2; ++i)
  {
    // The empty set stands in for a stage without a program, so BeforeDrawCall can follow the
    // pointer without a null check.
    m_StageParams[i] = &m_EmptyParams;
    if (stages[i] == nullptr)
      continue;
    const int32_t drawnFogMode = DrawnFogMode(*stages[i], fogMode);
    stages[i]->ApplyPreparedValues(drawnFogMode, values[i]);
    m_StageParams[i] = &stages[i]->GetParams(drawnFogMode);
  }
  for (int32_t i = 0; i < 2; ++i)
    SetBuiltinMatrixParams(i, m_StageParams[i] != &m_EmptyParams ? m_StageParams[i]->GetBuiltinParams() : nullptr);
}

void GfxDeviceGL::PrepareProgramFogVariant(GlazeKit::SubProgram* subProgram, int32_t fogMode)
{
  // Called for its side effect: the variant is made and its name is dropped.
  if (subProgram != nullptr && subProgram->GetGpuProgram() != nullptr)
    FogVariantName(subProgram->GetGpuProgram(), fogMode);
}

bool GfxDeviceGL::IsShaderActive(int32_t type) const
{
  // Other types are answered with false before the array is indexed. A kind of -1 means the stage
  // has no program bound through BindProgramStage.
  return (type == 1 || type == 2) && m_ProgramStages[type].kind != -1;
}

void GfxDeviceGL::ForgetGpuProgramStage(int32_t stage)
{
  // Only the cache entry is reset; nothing is unbound in OpenGL here.
  if (stage == 1 || stage == 2)
    m_ProgramStages[stage] = ProgramStage();
}

void GfxDeviceGL::DestroySubProgram(GlazeKit::SubProgram* subProgram)
{
  if (subProgram == nullptr)
    return;
  GpuProgram* program = subProgram->GetGpuProgram();
  const GpuProgramGL* gl = program != nullptr ? program->AsGLProgram() : nullptr;
  const bool glsl = AsGLSL(program) != nullptr;
  // OpenGL may hand a freed name to a later program. If the cache still held that name,
  // BindProgramStage would take the new program for the old one and skip the bind, so the names of
  // all fog variants are compared, not just the sub-program pointer.
  for (int32_t stage = 1; stage <= 2; ++stage)
  {
    // GLSL programs are cached in stage 1 only. Their handles and ARB program names are numbered
    // separately, so an equal number in stage 2 would belong to an unrelated program.
    if (glsl && stage == 2)
      break;
    ProgramStage& cached = m_ProgramStages[stage];
    bool bound = cached.subProgram == subProgram;
    for (int32_t mode = 0; mode < kGLFogModeCount && !bound; ++mode)
    {
      const uint32_t name = gl != nullptr ? gl->GetProgramName(mode) : 0;
      bound = name != 0 && cached.program == int64_t(name);
    }
    if (bound)
      cached = ProgramStage();
  }
  // m_StageParams may point into the sub-program, so such pointers move to the empty set before
  // the delete; otherwise the next draw would read freed memory.
  for (GpuProgramParameters*& params : m_StageParams)
    for (int32_t mode = 0; mode < kGLFogModeCount; ++mode)
      if (params == &subProgram->GetParams(mode))
        params = &m_EmptyParams;
  delete subProgram;
}

void GfxDeviceGL::SetProgramVector(int32_t stage, int32_t index, int32_t components, const float value[4])
{
  // For GLSL the index is a uniform location and components picks the size. For ARB programs it is
  // a local parameter number, and four floats are sent whatever components says.
  const int32_t kind = m_ProgramStages[stage].kind;
  if (kind == kShaderThirdKind)
    SetGLSLVector(index, components, value);
  else if (kind == kShaderVertex || kind == kShaderFragment)
    gGLExt.glProgramLocalParameter4fvARB(ArbProgramTarget(kind, false), GLuint(index), value);
}

void GfxDeviceGL::SetProgramMatrix(int32_t stage, int32_t index, const float matrix[16])
{
  const int32_t kind = m_ProgramStages[stage].kind;
  // GL_FALSE means no transposing: the 16 floats are already in OpenGL's column-major order.
  if (kind == kShaderThirdKind)
    gGLExt.glUniformMatrix4fvARB(index, 1, GL_FALSE, matrix);
  else if (kind == kShaderVertex || kind == kShaderFragment)
    SetARBMatrix(ArbProgramTarget(kind, false), index, matrix);
}

VBO* GfxDeviceGL::CreateVBO()
{
  VBO* vbo = nullptr;
  if (GetGraphicsCaps().gl.hasVBO)
    vbo = BRIMO_NEW(VBOGL, kMemRenderer)(*this);
  else
    vbo = BRIMO_NEW(VBOClientGL, kMemRenderer)(*this);
  AddVBOToList(vbo);
  return vbo;
}

DynamicVBO& GfxDeviceGL::GetDynamicVBO()
{
  if (m_DynamicVBO == nullptr)
    m_DynamicVBO = BRIMO_NEW(DynamicVBOGL, kMemRenderer)(*this);
  return *m_DynamicVBO;
}

void GfxDeviceGL::PresentFrame()
{
  PresentContext(GetMainGraphicsContext());
}

void GfxDeviceGL::FinishRendering()
{
  gGL.glFinish();
}

void GfxDeviceGL::ImmediateVertex(float x, float y, float z)
{
  // This call emits the vertex with the current normal, colour and texture coordinates, so those
  // have to be set before it.
  gGL.glVertex3f(x, y, z);
  ++m_ImmediateVertices;
}

void GfxDeviceGL::ImmediateNormal(float x, float y, float z)
{
  gGL.glNormal3f(x, y, z);
}

void GfxDeviceGL::ImmediateColor(float r, float g, float b, float a)
{
  gGL.glColor4f(r, g, b, a);
}

void GfxDeviceGL::ImmediateTexCoordAll(float x, float y, float z)
{
  // Without multitexture there is a single coordinate set to fill. Otherwise the loop below is
  // bounded by kMaxTextureUnits as well as by the driver's count, which keeps it inside m_Units.
  if (!GetGraphicsCaps().hasMultiTexture || gGLExt.glMultiTexCoord3fARB == nullptr)
  {
    gGL.glTexCoord3f(x, y, z);
    return;
  }
  // Units with texture generation make their own coordinates.
  for (int32_t unit = std::min(GetGraphicsCaps().maxTexCoords, int32_t(kMaxTextureUnits)) - 1; unit >= 0; --unit)
    if (m_Units[unit].texGen <= 0)
      gGLExt.glMultiTexCoord3fARB(GL_TEXTURE0_ARB + unit, x, y, z);
}

void GfxDeviceGL::ImmediateTexCoord(int32_t unit, float x, float y, float z)
{
  if (GetGraphicsCaps().hasMultiTexture && gGLExt.glMultiTexCoord3fARB != nullptr && unit >= 0 &&
      unit < GetGraphicsCaps().maxTexCoords)
    gGLExt.glMultiTexCoord3fARB(GL_TEXTURE0_ARB + unit, x, y, z);
}

void GfxDeviceGL::ImmediateBegin(GfxPrimitiveType type)
{
  // State has to be settled before glBegin, because OpenGL rejects most calls up to glEnd,
  // including the program parameter uploads that BeforeDrawCall makes.
  UnbindGLBufferTargets();
  ApplyGLClientArrays();
  BeforeDrawCall(true);
  m_ImmediateVertices = 0;
  m_ImmediatePrimitive = type;
  // A type outside the table is drawn as triangles, which agrees with the default case in
  // ImmediateEnd.
  gGL.glBegin(Lookup(kPrimitiveGL, type));
}

void GfxDeviceGL::ImmediateEnd()
{
  gGL.glEnd();
  const int32_t n = m_ImmediateVertices;
  int32_t primitives = 0;
  switch (m_ImmediatePrimitive)
  {
    case kPrimitiveTriangles: primitives = n / 3; break;
    // Fewer than two vertices make no strip, not a negative count.
    case kPrimitiveTriangleStripDeprecated: primitives = std::max(n - 2, 0); break;
    // Each quad counts as two triangles. Dividing first drops an unfinished quad: 7 vertices give
    // 7 / 4 * 2 = 2, where 7 * 2 / 4 would give 3.
    case kPrimitiveQuads: primitives = n / 4 * 2; break;
    case kPrimitiveLines: primitives = n / 2; break;
    default: primitives = n / 3; break;
  }
  m_ImmediatePrimitives = primitives;
  m_Stats.AddDrawCall(primitives, n);
}

void GfxDeviceGL::BeforeDrawCall(bool)
{
  // Slot i of m_StageParams belongs to entry i + 1 of m_ProgramStages, here and in the property
  // loop below.
  for (int32_t i = 0; i < 2; ++i)
  {
    const int32_t stage = i + 1;
    if (m_ProgramStages[stage].kind == -1)
      continue;
    // A negative gpuIndex means the program does not use that matrix. The inverse is therefore
    // computed only for a program that reads it.
    const BuiltinMatrixParamSlots& slots = m_StageParams[i]->GetBuiltinParams();
    if (slots[kShaderMatObject2World].gpuIndex >= 0)
      SetProgramMatrix(stage, slots[kShaderMatObject2World].gpuIndex, m_WorldMatrix);
    if (slots[kShaderMatWorld2Object].gpuIndex >= 0)
    {
      // A copy, so that the rescaling below leaves m_WorldMatrix alone. Only the upper 3x3 part is
      // multiplied: with a w of 0.5, an axis of length 2 becomes length 1 and the translation
      // stays as it is.
      Matrix4x4f world(m_WorldMatrix);
      // With rescaled normals the world matrix carries a uniform scale the
      // inverse must not undo.
      const Vector4f* scale = m_BuiltinParamValues.GetVectorParam(kShaderVecScale);
      if (m_Cache.normalization == kUniformScaleTransform && GetGraphicsCaps().gl.hasRescaleNormal && scale != nullptr)
        for (int32_t column = 0; column < 3; ++column)
          for (int32_t row = 0; row < 3; ++row)
            world.Get(row, column) *= scale->w;
      Matrix4x4f inverse;
      InvertMatrix3D(world, inverse);
      SetProgramMatrix(stage, slots[kShaderMatWorld2Object].gpuIndex, inverse.GetPtr());
    }
  }
  ForEachPropertyBlockEntry(m_BlockProperties, m_BlockValues, [this](const MaterialPropertyBlock::Property& property,
                                                                    FastPropertyName name, const float* data) {
    const size_t count = size_t(property.rows) * property.cols;
    for (int32_t i = 0; i < 2; ++i)
    {
      if (m_ProgramStages[i + 1].kind == -1)
        continue;
      if (property.rows == 1)
      {
        const GpuProgramParameters::ValueParameter* param = m_StageParams[i]->FindVectorParam(name);
        if (param == nullptr)
          continue;
        // A one-row property with four columns is sent whole. With any other column count only its
        // first float is used, and the rest are zero.
        float value[4] = {data[0], 0.0f, 0.0f, 0.0f};
        if (property.cols == 4)
          std::memcpy(value, data, sizeof(value));
        SetProgramVector(i + 1, param->index, param->colCount, value);
      }
      else
      {
        const GpuProgramParameters::ValueParameter* param = m_StageParams[i]->FindMatrixParam(name);
        if (param == nullptr)
          continue;
        // Smaller matrices are padded with zeros and larger ones cut at 16 floats: a 3x4 property
        // copies 12 floats and leaves the last four zero.
        float matrix[16] = {};
        std::memcpy(matrix, data, std::min<size_t>(count, 16) * sizeof(float));
        SetProgramMatrix(i + 1, param->index, matrix);
      }
    }
  });
  // Emptied after the upload so that the next draw does not inherit this block.
  m_BlockProperties.clear();
  m_BlockValues.clear();
}

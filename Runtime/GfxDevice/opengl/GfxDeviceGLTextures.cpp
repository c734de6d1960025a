/*
 * Drives the OpenGL texture units: bindings and target enables, combiners, sampling parameters,
 * and texture matrices with coordinate generation. CreateTextureCombiners checks a pass against
 * the driver's capabilities and keeps its stages; SetTextureCombinersResolved later walks the
 * units, sets up those the pass uses and disables the others. m_Units mirrors what was last sent
 * to each unit and m_ActiveUnit the selected one, so a direct OpenGL call that changes either must
 * update the mirror too. While a fragment program is active, target enables are not maintained and
 * are marked unknown, to be cleaned up on the first fixed-function use.
 */
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include <algorithm>
#include "Runtime/GfxDevice/GpuProgramValues.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGLInternal.h"
#include "Runtime/GfxDevice/opengl/GpuProgramsGL.h"
#include "External/glazekit/Library/TexEnv.h"
#include "External/glazekit/Library/TextureStage.h"

using namespace GfxDeviceGLDetail;

namespace
{
// The engine's values to OpenGL's (index = the engine's value).
const GLenum kTexDimGL[] = {0, GL_TEXTURE_1D, GL_TEXTURE_2D, GL_TEXTURE_3D, GL_TEXTURE_CUBE_MAP_ARB};
// Indexed by the filter setting, 0 to 2. These modes need mip levels, so SetTextureParams uses
// them only for textures that have them.
const GLenum kMipFilterGL[] = {GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_LINEAR};
// Indexed by bits 0-1 of a combiner argument.
const GLenum kCombinerSourceGL[] = {GL_PREVIOUS, GL_TEXTURE, GL_CONSTANT, GL_PRIMARY_COLOR};
// Indexed by bits 2-3 of a combiner argument. The upper two entries are the inverted forms, which
// OperandGL relies on when it reduces an operand to alpha.
const GLenum kCombinerOperandGL[] = {GL_SRC_COLOR, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_COLOR, GL_ONE_MINUS_SRC_ALPHA};
// Indexed by the op byte of a two-operand word. Entries 6 and 7 are the dot3 operations, which
// IsDot3 and IsCombineModeSupported test by number.
const GLenum kCombinerOpGL[] = {GL_REPLACE, GL_MODULATE,    GL_ADD,          GL_ADD_SIGNED,
                                GL_SUBTRACT, GL_INTERPOLATE, GL_DOT3_RGB_ARB, GL_DOT3_RGBA_ARB};
// Indexed by CombinerWord::Kind. Entry 0 is part of the ordinary combine mode, while the others
// need the ATI extension.
const GLenum kThreeOperandGL[] = {GL_INTERPOLATE, GL_MODULATE_ADD_ATI, GL_MODULATE_SIGNED_ADD_ATI,
                                  GL_MODULATE_SUBTRACT_ATI};
// Entry 0 means no generation and is never sent; SetTextureTransform disables the generators
// instead.
const GLenum kTexGenModeGL[] = {0, GL_SPHERE_MAP, GL_OBJECT_LINEAR, GL_EYE_LINEAR, GL_REFLECTION_MAP_ARB,
                                GL_NORMAL_MAP_ARB};

bool IsValidUnitDimension(TextureDimension dim)
{
  // Rejects 0 and out-of-range values, so that kTexDimGL can be indexed with the result's
  // dimension.
  return dim >= kTexDim1D && dim <= kTexDimCUBE;
}

// Whether a target exists on this driver (1D and 2D always do).
bool HasTextureTarget(int32_t dim)
{
  return (dim != kTexDim3D || GetGraphicsCaps().has3DTexture) && (dim != kTexDimCUBE || GetGraphicsCaps().hasCubemaps);
}

// The combiner words of a pass: what CreateTextureCombiners checked.
struct TextureCombinersGL
{
  int32_t count = 0;
  // Holds copies of the caller's stages, so the handle does not depend on the caller's array
  // staying alive.
  std::vector<GlazeKit::TextureStage> stages;
};

// One combiner word as texture-environment calls: the combine function, its
// sources and operands, and the scale.
struct CombinerWord
{
  // From the lowest byte up, a word holds arg1, op, arg0 and scale. For example 0x02010103 has
  // arg1 3 (primary colour), op 1 (modulate), arg0 1 (texture) and scale 2: texture times primary
  // colour, doubled.
  uint32_t arg1, op, arg0, scale;
  explicit CombinerWord(uint32_t word)
    : arg1(word & 0xFF), op((word >> 8) & 0xFF), arg0((word >> 16) & 0xFF), scale((word >> 24) & 0xFF)
  {
  }
  // Bit 7 of op marks the three-operand form, whose other bits hold the kind and the third
  // argument. An op of 0xA1 is kind 1, and its Arg2 is 1 | 4 = 5: source 1, the texture, read as
  // alpha.
  bool IsThreeOperand() const { return (op & 0x80) != 0; }
  int32_t Kind() const { return int32_t((op >> 5) & 3); }
  // The third argument: source in bits 0-1, one minus in bit 3, read as alpha.
  uint32_t Arg2() const { return (op & 3) | ((op & 8) != 0 ? 0xC : 0x4); }
};

bool IsDot3(uint32_t word)
{
  const CombinerWord w(word);
  return !w.IsThreeOperand() && (w.op == 6 || w.op == 7);
}

GLint SourceGL(uint32_t arg)
{
  return GLint(kCombinerSourceGL[arg & 3]);
}

GLint OperandGL(uint32_t arg, bool alpha)
{
  // The alpha combiner accepts alpha operands only, so a colour operand is turned into its alpha
  // counterpart and keeps its inversion: operand 2, one minus colour, becomes one minus alpha.
  const uint32_t operand = (arg >> 2) & 3;
  if (alpha)
    return GLint(operand >= 2 ? GL_ONE_MINUS_SRC_ALPHA : GL_SRC_ALPHA);
  return GLint(kCombinerOperandGL[operand]);
}

void SetEnv(GLenum name, GLint value)
{
  gGL.glTexEnvi(GL_TEXTURE_ENV, name, value);
}

// Sends one word on the current unit for colour or alpha.
void SendCombinerWord(uint32_t word, bool alpha)
{
  const CombinerWord w(word);
  const GLenum combine = alpha ? GL_COMBINE_ALPHA : GL_COMBINE_RGB;
  const GLenum sources[4] = {alpha ? GLenum(GL_SOURCE0_ALPHA) : GLenum(GL_SOURCE0_RGB),
                             alpha ? GLenum(GL_SOURCE1_ALPHA) : GLenum(GL_SOURCE1_RGB),
                             alpha ? GLenum(GL_SOURCE2_ALPHA) : GLenum(GL_SOURCE2_RGB),
                             alpha ? GLenum(GL_SOURCE3_ALPHA_NV) : GLenum(GL_SOURCE3_RGB_NV)};
  const GLenum operands[4] = {alpha ? GLenum(GL_OPERAND0_ALPHA) : GLenum(GL_OPERAND0_RGB),
                              alpha ? GLenum(GL_OPERAND1_ALPHA) : GLenum(GL_OPERAND1_RGB),
                              alpha ? GLenum(GL_OPERAND2_ALPHA) : GLenum(GL_OPERAND2_RGB),
                              alpha ? GLenum(GL_OPERAND3_ALPHA_NV) : GLenum(GL_OPERAND3_RGB_NV)};
  // Kind 0 is plain interpolation and needs no extension. The other kinds use the ATI functions
  // where present and are otherwise rebuilt with the NV four-source mode.
  const bool combine4 = w.IsThreeOperand() && w.Kind() != 0 && !GetGraphicsCaps().gl.hasTextureEnvCombine3ATI;
  // The environment mode covers both halves of the unit, so it is set with the colour word only;
  // this is why ApplyCombinerWords sends colour first.
  if (!alpha)
    SetEnv(GL_TEXTURE_ENV_MODE, GLint(combine4 ? GL_COMBINE4_NV : GL_COMBINE));
  uint32_t args[3] = {w.arg0, w.arg1, w.Arg2()};
  int32_t argCount = 2;
  GLenum function = 0;
  if (!w.IsThreeOperand())
    function = w.op < std::size(kCombinerOpGL) ? kCombinerOpGL[w.op] : GL_REPLACE;
  else if (!combine4)
  {
    // The ATI functions compute a0 * a2 + a1 from sources 0, 1 and 2 in this very order, so the
    // arguments need no rearranging.
    function = kThreeOperandGL[w.Kind()];
    argCount = 3;
  }
  else
  {
    // a0 * a2 + a1: the NV form multiplies sources 0 and 1 and adds 2 times 3.
    function = w.Kind() == 2 ? GL_ADD_SIGNED : GL_ADD;
    // The second factor moves to source 1 and the addend to source 2, to fit the products of the
    // NV form.
    args[1] = w.Arg2();
    args[2] = w.arg1;
    argCount = 3;
  }
  SetEnv(combine, GLint(function));
  for (int32_t i = 0; i < argCount; ++i)
  {
    SetEnv(sources[i], SourceGL(args[i]));
    SetEnv(operands[i], OperandGL(args[i], alpha));
  }
  if (combine4)
  {
    // One minus zero makes the fourth source a constant 1, so the second product is just the
    // addend: a0 * a2 + a1 * 1.
    SetEnv(sources[3], GL_ZERO);
    SetEnv(operands[3], GLint(alpha ? GL_ONE_MINUS_SRC_ALPHA : GL_ONE_MINUS_SRC_COLOR));
  }
  // Only 1, 2 and 4 are scales; the word comes from a shader asset.
  const GLint scale = w.scale == 2 || w.scale == 4 ? GLint(w.scale) : 1;
  SetEnv(alpha ? GL_ALPHA_SCALE : GL_RGB_SCALE, scale);
}
}

// The alpha word of a stage: what the colour word may use, but for the dot3
// operations, which OpenGL has for colour only. A dot3 colour result fills
// alpha too, and its alpha word is never sent.
bool GfxDeviceGL::IsAlphaCombineModeSupported(const GlazeKit::TextureStage& stage)
{
  if (IsDot3(stage.colorCombiner))
    return true;
  return !IsDot3(stage.alphaCombiner) && IsCombineModeSupported(stage.alphaCombiner);
}

int32_t GfxDeviceGL::TextureUnitCount()
{
  // At least one unit is reported even if the capability says 0, and never more than m_Units can
  // hold.
  return std::clamp(GetGraphicsCaps().maxTexUnits, 1, int32_t(kMaxTextureUnits));
}

void GfxDeviceGL::SelectTextureUnit(int32_t unit)
{
  // Environment, binding and texture matrix calls act on the active unit, so the methods here
  // select it first. On a single-unit driver there is nothing to select and m_ActiveUnit is left
  // alone.
  if (unit == m_ActiveUnit || GetGraphicsCaps().maxTexUnits <= 1 || gGLExt.glActiveTextureARB == nullptr)
    return;
  gGLExt.glActiveTextureARB(GL_TEXTURE0_ARB + unit);
  m_ActiveUnit = unit;
}

bool GfxDeviceGL::IsCombineModeSupported(uint32_t combiner)
{
  const CombinerWord w(combiner);
  if (!w.IsThreeOperand())
  {
    // Two-operand codes from 8 up have no table entry. SendCombinerWord would turn them into a
    // plain replace, so they are refused here.
    if (w.op >= std::size(kCombinerOpGL))
      return false;
    return (w.op != 6 && w.op != 7) || GetGraphicsCaps().gl.hasDot3;
  }
  const bool combine3 = GetGraphicsCaps().gl.hasTextureEnvCombine3ATI;
  switch (w.Kind())
  {
  case 0: return true;
  // Kinds 1 and 2 add and can be expressed with either extension. Kind 3 subtracts, and
  // SendCombinerWord builds no NV form of that, so it needs the ATI extension.
  case 1:
  case 2: return combine3 || GetGraphicsCaps().gl.hasTextureEnvCombine4NV;
  default: return combine3;
  }
}

TextureCombiners* GfxDeviceGL::CreateTextureCombiners(int32_t count, const GlazeKit::TextureStage* stages,
                                                      const GlazeKit::PropertySheet* props, bool, bool)
{
  // An empty pass is valid, and only then may stages be null.
  if (count < 0 || count > GetGraphicsCaps().maxTexUnits || (count > 0 && stages == nullptr))
    return nullptr;
  for (int32_t i = 0; i < count; ++i)
  {
    if (!IsCombineModeSupported(stages[i].colorCombiner) || !IsAlphaCombineModeSupported(stages[i]))
      return nullptr;
    // A stage's texture dimension is looked up through the property sheet, so without one only the
    // combiner words are checked.
    if (props == nullptr)
      continue;
    int32_t dimension = -1, texGen = -1;
    stages[i].texture.GetTexEnvInfo(dimension, texGen, props);
    if (!IsTextureDimensionSupported(dimension, texGen))
      return nullptr;
  }
  TextureCombinersGL* combiners = BRIMO_NEW(TextureCombinersGL, kMemRenderer)();
  combiners->count = count;
  combiners->stages.assign(stages, stages + count);
  // The public type is only an opaque handle here. It has to be released through
  // DeleteTextureCombiners, which casts it back to the real type.
  return reinterpret_cast<TextureCombiners*>(combiners);
}

void GfxDeviceGL::DeleteTextureCombiners(TextureCombiners*& combiners)
{
  TextureCombinersGL* own = reinterpret_cast<TextureCombinersGL*>(combiners);
  BRIMO_DELETE(own, kMemRenderer);
  // The caller's own pointer is cleared, so it is not left pointing at the deleted object.
  combiners = nullptr;
}

void GfxDeviceGL::SetTextureCombiners(TextureCombiners* handle, const GlazeKit::PropertySheet* props)
{
  if (handle == nullptr)
    return;
  const TextureCombinersGL& combiners = *reinterpret_cast<const TextureCombinersGL*>(handle);
  const int32_t count = std::min(combiners.count, GetGraphicsCaps().maxTexUnits);
  ResolveAndSetTextureCombiners(*this, handle, count, combiners.stages.data(), props);
}

void GfxDeviceGL::SetTextureCombinersResolved(TextureCombiners* handle, const GlazeKit::TexEnvData* texEnvs,
                                              const Vector4f* colors)
{
  const TextureCombinersGL* combiners = reinterpret_cast<const TextureCombinersGL*>(handle);
  // If any input is missing, the stage count becomes 0 and the loop below disables every unit,
  // which makes a null handle a way to switch texturing off.
  const int32_t stageCount = combiners != nullptr && texEnvs != nullptr && colors != nullptr ? combiners->count : 0;
  const int32_t units = TextureUnitCount();
  for (int32_t unit = 0; unit < units; ++unit)
  {
    if (unit >= stageCount)
    {
      DisableTextureUnit(unit);
      continue;
    }
    ApplyTexEnvData(unit, texEnvs[unit]);
    // The constant colour goes to the active unit, so the unit is selected here instead of relying
    // on what ApplyTexEnvData leaves selected. Unlike the combiner words, the colour is not cached
    // and is sent each time.
    SelectTextureUnit(unit);
    gGL.glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, colors[unit].GetPtr());
    const GlazeKit::TextureStage& stage = combiners->stages[size_t(unit)];
    ApplyCombinerWords(unit, stage.colorCombiner, stage.alphaCombiner);
  }
  // Unit 0 is left active as the resting state; with a single unit it cannot have changed.
  if (units > 1)
    SelectTextureUnit(0);
}

void GfxDeviceGL::ApplyCombinerWords(int32_t unit, uint32_t color, uint32_t alpha)
{
  TextureUnitState& state = m_Units[unit];
  bool colorSent = false;
  // Unchanged words are skipped, since one word costs several environment calls.
  if (int64_t(color) != state.colorCombiner)
  {
    SendCombinerWord(color, false);
    state.colorCombiner = color;
    colorSent = true;
  }
  // A dot3 colour result fills alpha too: its alpha word is only noted.
  if (colorSent && IsDot3(color))
  {
    state.alphaCombiner = alpha;
    return;
  }
  if (int64_t(alpha) != state.alphaCombiner)
  {
    SendCombinerWord(alpha, true);
    state.alphaCombiner = alpha;
  }
}

void GfxDeviceGL::SetTexture(int32_t unit, TextureID texture, TextureDimension dim)
{
  if (unit < 0 || unit >= kMaxTextureUnits || !IsValidUnitDimension(dim))
    return;
  TextureUnitState& state = m_Units[unit];
  SelectTextureUnit(unit);
  if (IsShaderActive(2))
    state.target = -1;  // programs sample without enables
  else if (state.target != dim)
  {
    // A target of -1 means a program was active and the enables are unknown. When several targets
    // are enabled, OpenGL samples cube before 3D before 2D before 1D, so a leftover cube enable
    // would hide a 2D texture; the others are therefore all switched off. Targets the driver lacks
    // are skipped, as naming them is an error.
    if (state.target == -1)
    {
      for (int32_t other = kTexDim1D; other <= kTexDimCUBE; ++other)
        if (other != dim && HasTextureTarget(other))
          gGL.glDisable(kTexDimGL[other]);
    }
    else if (state.target != 0)
      gGL.glDisable(kTexDimGL[state.target]);
    gGL.glEnable(kTexDimGL[dim]);
    state.target = dim;
  }
  if (texture.m_ID != state.texture)
  {
    // The white texture is needed only where a fixed-function target is enabled, which a positive
    // state.target says. Under a fragment program ID 0 is bound as it is.
    if (texture.m_ID == 0 && state.target > 0 && dim != kTexDim1D)
      BindFallbackTexture(dim);
    else
      gGL.glBindTexture(kTexDimGL[dim], GLuint(texture.m_ID));
    // Stores the requested ID, not the fallback's name, so that asking for texture 0 again is seen
    // as no change.
    state.texture = texture.m_ID;
  }
}

// A fixed-function unit enabled without a texture has an incomplete one, and
// the driver then skips the unit's combiner: a stage that only combines
// constants and the previous colour ("combine constant") would draw nothing
// of its own. The unit gets a white texel of its dimension instead.
void GfxDeviceGL::BindFallbackTexture(int32_t dim)
{
  const GLenum target = kTexDimGL[dim];
  // One fallback per dimension, shared by all units and made on first use. The reference lets
  // glGenTextures write the name straight into the member.
  GLuint& name = m_FallbackTextures[dim];
  if (name != 0)
  {
    gGL.glBindTexture(target, name);
    return;
  }
  const uint8_t white[4] = {255, 255, 255, 255};
  gGL.glGenTextures(1, &name);
  gGL.glBindTexture(target, name);
  // The default minifying filter expects mip levels, and with it this one-level texture would
  // itself be incomplete.
  gGL.glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gGL.glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  switch (dim)
  {
  case kTexDim3D:
    if (gGLExt.glTexImage3D != nullptr)
      gGLExt.glTexImage3D(target, 0, GL_RGBA, 1, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    break;
  case kTexDimCUBE:
    // A cube map is complete only when all six faces exist with the same size and format.
    for (GLenum face = 0; face < 6; ++face)
      gGL.glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    break;
  default:
    gGL.glTexImage2D(target, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    break;
  }
}

void GfxDeviceGL::DisableTextureUnit(int32_t unit)
{
  if (unit < 0 || unit >= kMaxTextureUnits)
    return;
  TextureUnitState& state = m_Units[unit];
  if (state.target == 0)
    return;
  // Enables do not matter to a fragment program, so no call is made. The unit is marked unknown,
  // and the next fixed-function call on it clears the leftovers.
  if (IsShaderActive(2))
  {
    state.target = -1;
    return;
  }
  SelectTextureUnit(unit);
  if (state.target == -1)
  {
    // With unknown enables, each target the driver has is switched off, not just one.
    for (int32_t dim = kTexDim1D; dim <= kTexDimCUBE; ++dim)
      if (HasTextureTarget(dim))
        gGL.glDisable(kTexDimGL[dim]);
  }
  else
    gGL.glDisable(kTexDimGL[state.target]);
  state.target = 0;
}

void GfxDeviceGL::SetTextureParams(TextureID texture, TextureDimension dim, int32_t filter, int32_t wrap,
                                   int32_t anisoLevel, bool hasMipMap, int32_t)
{
  if (!IsValidUnitDimension(dim))
    return;
  // glTexParameter changes the texture bound to the active unit, so the texture is bound on unit 0
  // first. It stays bound there, and going through SetTexture keeps m_Units in step with that.
  SetTexture(0, texture, dim);
  const GLenum target = kTexDimGL[dim];
  // The level is held between 1 and the driver's maximum: with a maximum of 8, a level of 0
  // becomes 1 and 16 becomes 8.
  if (GetGraphicsCaps().hasAnisoFilter && dim != kTexDim3D)
    gGL.glTexParameterf(target, GL_TEXTURE_MAX_ANISOTROPY_EXT,
                        float(std::clamp(anisoLevel, 1, std::max(GetGraphicsCaps().maxAnisoLevel, 1))));
  // Clamping to the edge is preferred, because plain GL_CLAMP lets linear filtering blend in the
  // border colour.
  const GLint wrapGL = wrap == 0 ? GL_REPEAT : GetGraphicsCaps().hasClampTextureAddress ? GL_CLAMP_TO_EDGE : GL_CLAMP;
  gGL.glTexParameteri(target, GL_TEXTURE_WRAP_S, wrapGL);
  gGL.glTexParameteri(target, GL_TEXTURE_WRAP_T, wrapGL);
  // Only 3D and cube textures are addressed with a third coordinate.
  if (dim == kTexDim3D || dim == kTexDimCUBE)
    gGL.glTexParameteri(target, GL_TEXTURE_WRAP_R, wrapGL);
  filter = std::clamp(filter, 0, 2);
  if (!hasMipMap && filter == 2)
    filter = 1;
  const GLint mag = filter == 0 ? GL_NEAREST : GL_LINEAR;
  gGL.glTexParameteri(target, GL_TEXTURE_MAG_FILTER, mag);
  // A mipmapping filter on a texture without mip levels would make it incomplete, so such a
  // texture reuses the magnifying filter. Filter 2 gives trilinear minifying with mipmaps and
  // plain linear without them.
  gGL.glTexParameteri(target, GL_TEXTURE_MIN_FILTER, hasMipMap ? GLint(kMipFilterGL[filter]) : mag);
}

void GfxDeviceGL::SetTextureBias(int32_t unit, float bias)
{
  if (unit < 0 || unit >= kMaxTextureUnits)
    return;
  TextureUnitState& state = m_Units[unit];
  if (bias != state.bias && GetGraphicsCaps().hasMipLevelBias)
  {
    SelectTextureUnit(unit);
    // This bias belongs to the unit and not to the texture, so it outlives a texture change and is
    // cached per unit.
    gGL.glTexEnvf(GL_TEXTURE_FILTER_CONTROL_EXT, GL_TEXTURE_LOD_BIAS_EXT, bias);
  }
  state.bias = bias;
}

void GfxDeviceGL::SetTextureTransform(int32_t unit, TextureDimension, TexGenMode texGen, bool, const float matrix[16])
{
  // Texture matrices and generation exist on the fixed-function units only.
  if (unit < 0 || unit >= TextureUnitCount() || matrix == nullptr)
    return;
  SelectTextureUnit(unit);
  gGL.glMatrixMode(GL_TEXTURE);
  gGL.glLoadMatrixf(matrix);
  // Modelview mode is put back so that later matrix calls do not land in the texture matrix.
  gGL.glMatrixMode(GL_MODELVIEW);
  // Coordinate generation is part of fixed-function vertex processing, which a vertex program
  // replaces, so it is turned off while one is active.
  int32_t mode = IsShaderActive(1) ? 0 : int32_t(texGen);
  if (mode < 0 || mode >= int32_t(std::size(kTexGenModeGL)))
    mode = 0;
  TextureUnitState& state = m_Units[unit];
  // Only the generation state is cached; the matrix above is loaded on each call.
  // ImmediateTexCoordAll also reads texGen, to leave out units that make their own coordinates.
  if (mode == state.texGen)
    return;
  state.texGen = mode;
  const GLenum coords[3] = {GL_S, GL_T, GL_R};
  const GLenum enables[3] = {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R};
  if (mode == 0)
  {
    for (GLenum cap : enables)
      gGL.glDisable(cap);
    return;
  }
  // Sphere maps generate S and T only.
  const int32_t used = mode == kTexGenSphereMap ? 2 : 3;
  for (int32_t i = 0; i < used; ++i)
    gGL.glTexGeni(coords[i], GL_TEXTURE_GEN_MODE, GLint(kTexGenModeGL[mode]));
  if (mode == kTexGenObject)
  {
    // OpenGL's default object planes give S = x and T = y, but R's plane is all zero. This one
    // makes R the object-space z.
    const float rPlane[4] = {0, 0, 1, 0};
    gGL.glTexGenfv(GL_R, GL_OBJECT_PLANE, rPlane);
  }
  // The loop covers all three generators, so R is switched off when a sphere map follows a mode
  // that used it.
  for (int32_t i = 0; i < 3; ++i)
    SetCap(enables[i], i < used);
}

/*
 * Turns a fixed-function state key into vs_2_0 shader text and caches the shader made from it. On
 * a cache miss, Insert has BuildFixedFunctionFragments pick catalogue fragments in an order where
 * values are written before they are read; the Linker then works out the span of each named value,
 * assigns registers and substitutes the placeholders. The text is assembled and created on the
 * device, and the entry is stored even when a step fails. Fragments pass intermediate results
 * through named values, so a fragment's name lists, masks and scratch count must agree with its
 * text.
 */
#include "Runtime/GfxDevice/d3d/FixedFunctionShaderD3D9.h"
#include "Runtime/Utilities/HashTable.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include "Runtime/GfxDevice/d3d/GpuProgramsD3D9.h"
#include "Runtime/Utilities/LogAssert.h"

// Constant groups a fragment reads: bit 0 c0-c3, 1 c4-c7, 2 c8-c10, 3 the
// texture matrices from c12, 4 c44, 5 c57, 6 c45, 7 c46, 8 c47, 9 the lights
// (c48, c60 onward, i0-i2).
const ShaderFragmentD3D9 FragPosition = {0x1, 0x1, 0x0, 0, 0, "", "",
  "dp4 oPos.x, $IPOS, c0\n"
  "dp4 oPos.y, $IPOS, c1\n"
  "dp4 oPos.z, $IPOS, c2\n"
  "dp4 oPos.w, $IPOS, c3\n"};
const ShaderFragmentD3D9 FragNormal = {0x2, 0x0, 0x0, 0, 0, "", "NORM",
  "mov $O_NORM, $INOR\n"};
// The matrix is used by columns: the result is c4 * x + c5 * y + c6 * z + c7 * w, unlike c0 to c3
// above, which are rows for dp4.
const ShaderFragmentD3D9 FragCameraPosition = {0x1, 0x2, 0x0, 0, 0, "", "CPOS",
  "mul $O_CPOS, $IPOS.y, c5\n"
  "mad $O_CPOS, c4, $IPOS.x, $O_CPOS\n"
  "mad $O_CPOS, c6, $IPOS.z, $O_CPOS\n"
  "mad $O_CPOS, c7, $IPOS.w, $O_CPOS\n"};
// Only three columns take part, so a translation cannot affect the normal. Dependency bit 4 brings
// in FragNormal, whose value FragNormalize may already have normalized in place.
const ShaderFragmentD3D9 FragCameraNormal = {0x0, 0x4, 0x10, 0, 0, "NORM", "CNOR",
  "mul $O_CNOR, $O_NORM.y, c9\n"
  "mad $O_CNOR, c8, $O_NORM.x, $O_CNOR\n"
  "mad $O_CNOR, c10, $O_NORM.z, $O_CNOR\n"};
// The w component serves as scratch: it holds the squared length, then its reciprocal root. The
// negation makes the vector point from the vertex towards the camera-space origin.
const ShaderFragmentD3D9 FragViewDirection = {0x0, 0x0, 0x1, 0, 0, "CPOS", "VIEW",
  "dp3 $O_VIEW.w, $O_CPOS, $O_CPOS\n"
  "rsq $O_VIEW.w, $O_VIEW.w\n"
  "mul $O_VIEW, -$O_CPOS, $O_VIEW.w\n"};
// Computes 2 * (V . N) * N - V, with w holding the doubled dot product. For N = (0, 0, 1) and V =
// (0.6, 0, 0.8) the doubled dot is 1.6 and the result is (-0.6, 0, 0.8).
const ShaderFragmentD3D9 FragReflection = {0x0, 0x0, 0x6, 0, 0, "CNOR VIEW", "REFL",
  "mov $O_REFL.xyz, $O_VIEW\n"
  "dp3 $O_REFL.w, $O_REFL, $O_CNOR\n"
  "add $O_REFL.w, $O_REFL.w, $O_REFL.w\n"
  "mad $O_REFL.xyz, $O_REFL.w, $O_CNOR, -$O_REFL\n"};
// Rewrites NORM in place, so it has to come before FragCameraNormal reads it. The scratch register
// is needed because nrm may not use one register as both source and destination.
const ShaderFragmentD3D9 FragNormalize = {0x0, 0x0, 0x10, 0, 1, "NORM", "NORM",
  "nrm $TMP0.xyz, $O_NORM\n"
  "mov $O_NORM.xyz, $TMP0\n"};
const ShaderFragmentD3D9 FragVertexColor = {0x10, 0x0, 0x0, 0, 0, "", "",
  "mov oD0, $ICOL\n"};
const ShaderFragmentD3D9 FragWhite = {0x0, 0x40, 0x0, 0, 0, "", "",
  "mov oD0, c45.z\n"};
// The arithmetic in these texts needs c45 to hold (0, 4, 1, 0.5): x is the zero for clears and
// comparisons, y the step of four registers from one light to the next, z the one and w the sphere
// map's offset.
const ShaderFragmentD3D9 FragLightInit = {0x0, 0x40, 0x0, 0, 0, "", "DIFF",
  "mov $O_DIFF, c45.xxxz\n"};
// rep offers no counter, so CNOR.w, which dp3 ignores, carries the register offset of the current
// light. Every light fragment sets it again at its top, so they can follow each other in any
// order. The slt flag in TMP0.w cancels lights behind the surface and survives because the colour
// is written to xyz only. DIFF also accumulates in xyz only, which keeps the alpha set by the init
// fragment.
const ShaderFragmentD3D9 FragLightDirectional = {0x0, 0x240, 0x2, 0, 1, "CNOR", "DIFF",
  "mov $O_CNOR.w, c48.y\n"
  "rep i1\n"
  "  mova a0.x, $O_CNOR.w\n"
  "  dp3 $TMP0.x, $O_CNOR, c61[a0.x]\n"
  "  slt $TMP0.w, c45.x, $TMP0.x\n"
  "  mul $TMP0.xyz, $TMP0.x, c62[a0.x]\n"
  "  mad $O_DIFF.xyz, $TMP0.w, $TMP0, $O_DIFF\n"
  "  add $O_CNOR.w, $O_CNOR.w, c45.y\n"
  "endrep\n"};
// Attenuation is 1 / (1 + c63.w * d * d), forced to zero once the squared distance exceeds c63.z:
// with c63.w = 0.25 and d = 2 it is 1 / (1 + 1) = 0.5, but with c63.z = 3 it drops to 0. The one
// is copied into TMP1.z first because a vs_2_0 instruction can read only one constant register,
// and the mad already reads c63.
const ShaderFragmentD3D9 FragLightPoint = {0x0, 0x240, 0x3, 0, 3, "CNOR CPOS", "DIFF",
  "mov $O_CNOR.w, c48.z\n"
  "rep i2\n"
  "  mova a0.x, $O_CNOR.w\n"
  "  add $TMP1.xyz, -$O_CPOS, c60[a0.x]\n"
  "  dp3 $TMP0.w, $TMP1, $TMP1\n"
  "  rsq $TMP1.w, $TMP0.w\n"
  "  mul $TMP1.xyz, $TMP1, $TMP1.w\n"
  "  dp3 $TMP1.x, $O_CNOR, $TMP1\n"
  "  slt $TMP1.y, c63[a0.x].z, $TMP0.w\n"
  "  mov $TMP1.z, c45.z\n"
  "  mad $TMP0.w, c63[a0.x].w, $TMP0.w, $TMP1.z\n"
  "  rcp $TMP0.w, $TMP0.w\n"
  "  mad $TMP0.w, $TMP1.y, -$TMP0.w, $TMP0.w\n"
  "  sge $TMP1.y, $TMP1.x, c45.x\n"
  "  mul $TMP2, $TMP1.x, c62[a0.x]\n"
  "  mul $TMP2, $TMP0.w, $TMP2\n"
  "  mad $O_DIFF.xyz, $TMP1.y, $TMP2, $O_DIFF\n"
  "  add $O_CNOR.w, $O_CNOR.w, c45.y\n"
  "endrep\n"};
// Adds a cone factor to the point light's terms: (L . c61 - c63.y) * c63.x, clamped to 0..1. With
// c63.y = 0.5 and c63.x = 4, a cosine of 0.625 gives 0.5, and 0.75 or more gives 1. The
// attenuation is computed before the slt because that slt overwrites the squared distance in
// TMP0.w.
const ShaderFragmentD3D9 FragLightSpot = {0x0, 0x240, 0x3, 0, 3, "CNOR CPOS", "DIFF",
  "mov $O_CNOR.w, c48.x\n"
  "rep i0\n"
  "  mova a0.x, $O_CNOR.w\n"
  "  add $TMP1.xyz, -$O_CPOS, c60[a0.x]\n"
  "  dp3 $TMP0.w, $TMP1, $TMP1\n"
  "  rsq $TMP1.w, $TMP0.w\n"
  "  mul $TMP1.xyz, $TMP1, $TMP1.w\n"
  "  dp3 $TMP1.w, $O_CNOR, $TMP1\n"
  "  dp3 $TMP1.x, $TMP1, c61[a0.x]\n"
  "  add $TMP1.x, $TMP1.x, -c63[a0.x].y\n"
  "  mul $TMP1.x, $TMP1.x, c63[a0.x].x\n"
  "  mov $TMP1.z, c45.z\n"
  "  mad $TMP1.y, c63[a0.x].w, $TMP0.w, $TMP1.z\n"
  "  rcp $TMP1.y, $TMP1.y\n"
  "  slt $TMP0.w, c63[a0.x].z, $TMP0.w\n"
  "  mad $TMP0.w, $TMP0.w, -$TMP1.y, $TMP1.y\n"
  "  max $TMP1.x, $TMP1.x, c45.x\n"
  "  min $TMP1.x, $TMP1.x, c45.z\n"
  "  mul $TMP0.w, $TMP0.w, $TMP1.x\n"
  "  sge $TMP1.x, $TMP1.w, c45.x\n"
  "  mul $TMP2, $TMP1.w, c62[a0.x]\n"
  "  mul $TMP2, $TMP0.w, $TMP2\n"
  "  mad $O_DIFF.xyz, $TMP1.x, $TMP2, $O_DIFF\n"
  "  add $O_CNOR.w, $O_CNOR.w, c45.y\n"
  "endrep\n"};
const ShaderFragmentD3D9 FragLightInitSpecular = {0x0, 0x40, 0x0, 0, 0, "", "DIFF SPECULAR",
  "mov $O_DIFF, c45.xxxz\n"
  "mov $O_SPECULAR, c45.x\n"};
// The highlight normalizes the sum of light and view direction and raises its cosine with the
// normal to the power c47.w. The max keeps a negative cosine out of pow, and the facing flag in
// TMP0.w removes highlights from surfaces turned away, so TMP0 is otherwise written only through
// xyz.
const ShaderFragmentD3D9 FragLightDirectionalSpecular = {0x0, 0x340, 0x6, 0, 2, "CNOR VIEW", "DIFF SPECULAR",
  "mov $O_CNOR.w, c48.y\n"
  "rep i1\n"
  "  mova a0.x, $O_CNOR.w\n"
  "  mov $TMP0.xyz, c61[a0.x]\n"
  "  dp3 $TMP1.x, $O_CNOR, $TMP0\n"
  "  slt $TMP0.w, c45.x, $TMP1.x\n"
  "  mul $TMP1, $TMP1.x, c62[a0.x]\n"
  "  mad $O_DIFF.xyz, $TMP0.w, $TMP1, $O_DIFF\n"
  "  add $TMP0.xyz, $TMP0, $O_VIEW\n"
  "  nrm $TMP1.xyz, $TMP0\n"
  "  dp3 $TMP1.w, $TMP1, $O_CNOR\n"
  "  max $TMP1.w, $TMP1.w, c45.x\n"
  "  pow $TMP1.w, $TMP1.w, c47.w\n"
  "  mul $TMP1.w, $TMP1.w, $TMP0.w\n"
  "  mad $O_SPECULAR.xyz, $TMP1.w, c62[a0.x], $O_SPECULAR\n"
  "  add $O_CNOR.w, $O_CNOR.w, c45.y\n"
  "endrep\n"};
// Unlike in FragLightPoint, the cosine and both flags live in TMP0, because TMP1 must keep the
// light direction until the half vector has been formed.
const ShaderFragmentD3D9 FragLightPointSpecular = {0x0, 0x340, 0x7, 0, 3, "CNOR CPOS VIEW", "DIFF SPECULAR",
  "mov $O_CNOR.w, c48.z\n"
  "rep i2\n"
  "  mova a0.x, $O_CNOR.w\n"
  "  add $TMP1.xyz, -$O_CPOS, c60[a0.x]\n"
  "  dp3 $TMP0.w, $TMP1, $TMP1\n"
  "  rsq $TMP1.w, $TMP0.w\n"
  "  mul $TMP1.xyz, $TMP1, $TMP1.w\n"
  "  dp3 $TMP0.x, $O_CNOR, $TMP1\n"
  "  slt $TMP0.y, c63[a0.x].z, $TMP0.w\n"
  "  mov $TMP0.z, c45.z\n"
  "  mad $TMP0.w, c63[a0.x].w, $TMP0.w, $TMP0.z\n"
  "  rcp $TMP0.w, $TMP0.w\n"
  "  mad $TMP0.w, $TMP0.y, -$TMP0.w, $TMP0.w\n"
  "  sge $TMP0.y, $TMP0.x, c45.x\n"
  "  mul $TMP2, $TMP0.x, c62[a0.x]\n"
  "  mul $TMP2, $TMP0.w, $TMP2\n"
  "  mad $O_DIFF.xyz, $TMP0.y, $TMP2, $O_DIFF\n"
  "  add $TMP2.xyz, $TMP1, $O_VIEW\n"
  "  nrm $TMP1.xyz, $TMP2\n"
  "  dp3 $TMP1.w, $TMP1, $O_CNOR\n"
  "  max $TMP1.w, $TMP1.w, c45.x\n"
  "  pow $TMP1.w, $TMP1.w, c47.w\n"
  "  mul $TMP1.w, $TMP1.w, $TMP0.w\n"
  "  mul $TMP1.w, $TMP1.w, $TMP0.y\n"
  "  mad $O_SPECULAR.xyz, $TMP1.w, c62[a0.x], $O_SPECULAR\n"
  "  add $O_CNOR.w, $O_CNOR.w, c45.y\n"
  "endrep\n"};
// TMP0.x changes meaning halfway: it is the cone factor until that is multiplied into TMP0.w, then
// the facing flag that masks both the diffuse and the specular sum.
const ShaderFragmentD3D9 FragLightSpotSpecular = {0x0, 0x340, 0x7, 0, 3, "CNOR CPOS VIEW", "DIFF SPECULAR",
  "mov $O_CNOR.w, c48.x\n"
  "rep i0\n"
  "  mova a0.x, $O_CNOR.w\n"
  "  add $TMP1.xyz, -$O_CPOS, c60[a0.x]\n"
  "  dp3 $TMP0.w, $TMP1, $TMP1\n"
  "  rsq $TMP1.w, $TMP0.w\n"
  "  mul $TMP1.xyz, $TMP1, $TMP1.w\n"
  "  dp3 $TMP1.w, $O_CNOR, $TMP1\n"
  "  dp3 $TMP0.x, $TMP1, c61[a0.x]\n"
  "  add $TMP0.x, $TMP0.x, -c63[a0.x].y\n"
  "  mul $TMP0.x, $TMP0.x, c63[a0.x].x\n"
  "  mov $TMP0.z, c45.z\n"
  "  mad $TMP0.y, c63[a0.x].w, $TMP0.w, $TMP0.z\n"
  "  rcp $TMP0.y, $TMP0.y\n"
  "  slt $TMP0.w, c63[a0.x].z, $TMP0.w\n"
  "  mad $TMP0.w, $TMP0.w, -$TMP0.y, $TMP0.y\n"
  "  max $TMP0.x, $TMP0.x, c45.x\n"
  "  min $TMP0.x, $TMP0.x, c45.z\n"
  "  mul $TMP0.w, $TMP0.w, $TMP0.x\n"
  "  sge $TMP0.x, $TMP1.w, c45.x\n"
  "  mul $TMP2, $TMP1.w, c62[a0.x]\n"
  "  mul $TMP2, $TMP0.w, $TMP2\n"
  "  mad $O_DIFF.xyz, $TMP0.x, $TMP2, $O_DIFF\n"
  "  add $TMP2.xyz, $TMP1, $O_VIEW\n"
  "  nrm $TMP1.xyz, $TMP2\n"
  "  dp3 $TMP1.w, $TMP1, $O_CNOR\n"
  "  max $TMP1.w, $TMP1.w, c45.x\n"
  "  pow $TMP2.x, $TMP1.w, c47.w\n"
  "  mul $TMP2.x, $TMP2.x, $TMP0.w\n"
  "  mul $TMP2.x, $TMP2.x, $TMP0.x\n"
  "  mad $O_SPECULAR.xyz, $TMP2.x, c62[a0.x], $O_SPECULAR\n"
  "  add $O_CNOR.w, $O_CNOR.w, c45.y\n"
  "endrep\n"};
// c46 scales only the summed light; c44 is added afterwards and stays unscaled. The min caps the
// result before it reaches oD0.
const ShaderFragmentD3D9 FragLightEnd = {0x0, 0xd0, 0x0, 0, 0, "DIFF", "",
  "mul $O_DIFF, $O_DIFF, c46\n"
  "add $O_DIFF.xyz, $O_DIFF, c44\n"
  "min oD0, $O_DIFF, c45.z\n"};
const ShaderFragmentD3D9 FragLightEndEmission = {0x10, 0xd0, 0x0, 0, 0, "DIFF", "",
  "mul $O_DIFF, $O_DIFF, c46\n"
  "add $O_DIFF.xyz, c44, $O_DIFF\n"
  "add $O_DIFF, $O_DIFF, $ICOL\n"
  "min oD0, $O_DIFF, c45.z\n"};
// The vertex colour takes the place of c46 and also scales c57, which is why the constant mask
// names the group of c57 but not that of c46.
const ShaderFragmentD3D9 FragLightEndAmbientDiffuse = {0x10, 0x70, 0x0, 0, 0, "DIFF", "",
  "mul $O_DIFF, $O_DIFF, $ICOL\n"
  "mad $O_DIFF.xyz, $ICOL, c57, $O_DIFF\n"
  "add $O_DIFF.xyz, $O_DIFF, c44\n"
  "min oD0, $O_DIFF, c45.z\n"};
const ShaderFragmentD3D9 FragLightEndSpecular = {0x0, 0x140, 0x0, 0, 0, "SPECULAR", "",
  "mul $O_SPECULAR, $O_SPECULAR, c47\n"
  "min oD1, $O_SPECULAR, c45.z\n"};
const ShaderFragmentD3D9 FragUV0 = {0x4, 0x0, 0x0, 0, 0, "", "UV0",
  "mov $O_UV0, $IUV0\n"};
const ShaderFragmentD3D9 FragUV1 = {0x8, 0x0, 0x0, 0, 0, "", "UV1",
  "mov $O_UV1, $IUV1\n"};
// Computes R.xy / (2 * sqrt(x * x + y * y + (z + 1) * (z + 1))) + 0.5, folding the factor 2 into
// the root as 4. For R = (0.96, 0, 0.28) the sum is 2.56, times 4 is 10.24, its reciprocal root is
// 0.3125, and the coordinates are (0.8, 0.5).
const ShaderFragmentD3D9 FragSphereMap = {0x0, 0x40, 0x8, 0, 1, "REFL", "SPHR",
  "mul $TMP0.xy, $O_REFL, $O_REFL\n"
  "add $O_SPHR.w, $TMP0.y, $TMP0.x\n"
  "add $O_SPHR.z, $O_REFL.z, c45.z\n"
  "mad $O_SPHR.z, $O_SPHR.z, $O_SPHR.z, $O_SPHR.w\n"
  "mul $O_SPHR.z, $O_SPHR.z, c45.y\n"
  "rsq $O_SPHR.z, $O_SPHR.z\n"
  "mad $O_SPHR.xy, $O_REFL, $O_SPHR.z, c45.w\n"};
const ShaderFragmentD3D9 FragObjectPosition = {0x1, 0x0, 0x0, 0, 0, "", "OPOS",
  "mov $O_OPOS, $IPOS\n"};
// "$0" stands for the source carried by the list entry, so one text serves every coordinate
// source, while the entry's key picks the oT register.
const ShaderFragmentD3D9 FragTexCoordCopy = {0x0, 0x0, 0x0, 0, 0, "$0", "",
  "mov oT$PARAM, $I_0\n"};
// Computes x * column 0 + y * column 1 + column 3; the third input component and column 2 play no
// part.
const ShaderFragmentD3D9 FragTexCoordTransform2 = {0x0, 0x8, 0x0, 1, 1, "$0", "",
  "mul $TMP0, $I_0.y, $TMPARAM1\n"
  "mad $TMP0, $TMPARAM0, $I_0.x, $TMP0\n"
  "add oT$PARAM, $TMPARAM3, $TMP0\n"};
const ShaderFragmentD3D9 FragTexCoordTransform3 = {0x0, 0x8, 0x0, 1, 1, "$0", "",
  "mul $TMP0, $I_0.y, $TMPARAM1\n"
  "mad $TMP0, $TMPARAM0, $I_0.x, $TMP0\n"
  "mad $TMP0, $TMPARAM2, $I_0.z, $TMP0\n"
  "add oT$PARAM, $TMPARAM3, $TMP0\n"};

namespace
{
constexpr int32_t kInputCount = 5;
// vs_2_0 guarantees temporaries r0 to r11. The busy masks hold one bit per register in 16 bits,
// which bounds any larger count.
constexpr int32_t kRegisterCount = 12;
// The catalogue writes 11 distinct names, well below this limit.
constexpr int32_t kMaxNamedValues = 32;

// Indexed by the bit number in a fragment's inputs mask; the declarations below must keep the same
// order.
const char* const kInputPlaceholders[kInputCount] = {"$IPOS", "$INOR", "$IUV0", "$IUV1", "$ICOL"};
const char* const kInputDeclarations[kInputCount] = {"dcl_position", "dcl_normal", "dcl_texcoord0", "dcl_texcoord1",
                                                     "dcl_color"};
// Indexed by the bit number in a fragment's dependencies mask, so reordering it would change what
// the catalogue's masks pull in.
const ShaderFragmentD3D9* const kDependencies[] = {&FragCameraPosition, &FragCameraNormal, &FragViewDirection,
                                                   &FragReflection, &FragNormal};

// By texture-coordinate source (0 UV0 ... 6 camera-space normal).
constexpr int32_t kSourceCount = 7;
// Each name must be one that the generator at the same index writes, since the unit's output
// fragment reads its source under this name.
const char* const kSourceNames[kSourceCount] = {"UV0", "UV1", "SPHR", "OPOS", "CPOS", "REFL", "CNOR"};
const ShaderFragmentD3D9* const kGenerators[kSourceCount] = {&FragUV0,           &FragUV1,        &FragSphereMap,
                                                             &FragObjectPosition, &FragCameraPosition, &FragReflection,
                                                             &FragCameraNormal};
// By texture transform kind (0 none ... 3 four-component).
const ShaderFragmentD3D9* const kUnitOutputs[4] = {&FragTexCoordCopy, &FragTexCoordTransform2,
                                                   &FragTexCoordTransform3, &FragTexCoordTransform3};

// Compares text as well as addresses, since equal literals need not share an address; two nulls
// match through the first test.
bool SameSource(const char* a, const char* b)
{
  return a == b || (a != nullptr && b != nullptr && std::strcmp(a, b) == 0);
}

// '$' counts as a name character so that a list entry such as "$0" is read whole.
bool IsNameChar(char c)
{
  return c == '$' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
}

// Punctuation and lower-case letters end a token, so "$O_CNOR.w" yields "$O_CNOR" and the ".w" is
// copied unchanged.
bool IsTokenChar(char c)
{
  return c == '_' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
}

// A name of a fragment's list, with "$" + digit standing for the entry's source.
std::string ResolveName(const std::string& name, const char* source)
{
  // A missing source gives an empty name, which CollectNames turns into a link failure.
  if (name.size() == 2 && name[0] == '$' && name[1] >= '0' && name[1] <= '9')
    return source != nullptr ? source : "";
  return name;
}

struct NamedValue
{
  std::string name;  // "$O_" + the value's name
  // Index of the first fragment that writes the value; last is the final one that reads or writes
  // it, and both ends are inclusive.
  int32_t first;
  int32_t last;
  // Stays -1 until AllocateRegisters picks a register.
  int32_t reg;
};

// Good for one Link call, because the input and value counters are not reset. The list is held by
// reference and must outlive the linker.
class Linker
{
public:
  explicit Linker(const ShaderFragmentList& list) : m_List(list) {}

  // Spans must be complete for the whole list before registers are chosen, and registers before
  // any text is written, hence the separate passes. A failure during substitution leaves partial
  // text behind, so the caller has to discard it on false.
  bool Link(std::string& text, uint32_t& constantMask)
  {
    if (m_List.Overflowed())
      return Fail("more than 32 fragments");
    AssignInputs();
    constantMask = 0;
    for (int32_t f = 0; f < m_List.GetCount(); ++f)
    {
      constantMask |= m_List[f].fragment->constants;
      if (!CollectNames(f))
        return false;
    }
    if (!AllocateRegisters())
      return false;
    text = "vs_2_0\n";
    // Finds the owner of each register in turn, so the declarations come out in the order v0, v1
    // and so on.
    for (int32_t reg = 0; reg < m_InputCount; ++reg)
      for (int32_t input = 0; input < kInputCount; ++input)
        if (m_InputRegisters[input] == reg)
          text.append(kInputDeclarations[input]).append(" v").append(std::to_string(reg)).append("\n");
    for (int32_t f = 0; f < m_List.GetCount(); ++f)
    {
      text += "\n";
      if (!Substitute(f, text))
        return false;
    }
    return true;
  }

private:
  bool Fail(const std::string& why)
  {
    ErrorString(("Fixed function vertex shader cannot be linked: " + why).c_str());
    return false;
  }

  // Registers go out in order of first use, so position gets v0 in a list that begins with
  // FragPosition.
  void AssignInputs()
  {
    std::fill(std::begin(m_InputRegisters), std::end(m_InputRegisters), -1);
    for (int32_t f = 0; f < m_List.GetCount(); ++f)
      for (int32_t input = 0; input < kInputCount; ++input)
        if ((m_List[f].fragment->inputs & (1u << input)) != 0 && m_InputRegisters[input] < 0)
          m_InputRegisters[input] = m_InputCount++;
  }

  NamedValue* Find(const std::string& name)
  {
    for (int32_t i = 0; i < m_ValueCount; ++i)
      if (m_Values[i].name == name)
        return &m_Values[i];
    return nullptr;
  }

  // Outputs are entered before inputs are checked, so a fragment may read a name it writes itself.
  // Each mention stretches the value's span to this fragment.
  bool CollectNames(int32_t f)
  {
    const ShaderFragmentList::Entry& entry = m_List[f];
    const char* at = entry.fragment->outputNames;
    for (std::string name = ParseShaderName(at); !name.empty(); name = ParseShaderName(at))
    {
      const std::string full = "$O_" + name;
      if (NamedValue* value = Find(full))
      {
        // Writing an existing name again continues the same value, as when successive lights add
        // to DIFF, so it keeps one register throughout.
        value->last = f;
        continue;
      }
      if (m_ValueCount == kMaxNamedValues)
        return Fail("more than 32 named values");
      m_Values[m_ValueCount++] = NamedValue{full, f, f, -1};
    }
    at = entry.fragment->inputNames;
    for (std::string name = ParseShaderName(at); !name.empty(); name = ParseShaderName(at))
    {
      const std::string resolved = ResolveName(name, entry.source);
      NamedValue* value = resolved.empty() ? nullptr : Find("$O_" + resolved);
      if (value == nullptr)
        return Fail("'" + (resolved.empty() ? name : resolved) + "' is read before it is written");
      value->last = f;
    }
    return true;
  }

  // First fit over inclusive spans. With one directional light and no normalizing, the fragments
  // are position, light init, normal, camera normal, directional and light end (0 to 5). DIFF
  // spans 1-5 and gets r0, NORM spans 2-3 and gets r1, and CNOR spans 3-4 and gets r2 because it
  // meets NORM at 3. Sharing at that meeting point would be wrong: a fragment may write its output
  // before it has finished reading its inputs. At fragment 4, r1 is free again and becomes TMP0.
  bool AllocateRegisters()
  {
    std::fill(std::begin(m_Busy), std::end(m_Busy), uint16_t(0));
    for (int32_t i = 0; i < m_ValueCount; ++i)
    {
      NamedValue& value = m_Values[i];
      uint16_t busy = 0;
      for (int32_t f = value.first; f <= value.last; ++f)
        busy |= m_Busy[f];
      for (int32_t reg = 0; reg < kRegisterCount && value.reg < 0; ++reg)
        if ((busy & (1u << reg)) == 0)
          value.reg = reg;
      if (value.reg < 0)
        return Fail("more than 12 values live at once");
      for (int32_t f = value.first; f <= value.last; ++f)
        m_Busy[f] |= uint16_t(1u << value.reg);
    }
    return true;
  }

  bool Substitute(int32_t f, std::string& out)
  {
    const ShaderFragmentList::Entry& entry = m_List[f];
    const ShaderFragmentD3D9& fragment = *entry.fragment;
    // Scratch registers: the next ones free at this fragment, upward from r0.
    int32_t scratch[kRegisterCount];
    int32_t scratchCount = 0;
    for (int32_t reg = 0; reg < kRegisterCount && scratchCount < fragment.temporaries; ++reg)
      if ((m_Busy[f] & (1u << reg)) == 0)
        scratch[scratchCount++] = reg;
    if (scratchCount < fragment.temporaries)
      return Fail("no scratch register left");

    for (const char* at = fragment.text; *at != '\0';)
    {
      if (*at != '$')
      {
        out += *at++;
        continue;
      }
      const char* end = at + 1;
      while (IsTokenChar(*end))
        ++end;
      const std::string token(at, end);
      at = end;
      if (!Replace(entry, token, scratch, scratchCount, out))
        return Fail("'" + token + "' cannot be substituted");
    }
    return true;
  }

  bool Replace(const ShaderFragmentList::Entry& entry, const std::string& token, const int32_t* scratch,
               int32_t scratchCount, std::string& out)
  {
    // Gives the value of the single character after the prefix, or -1 when there is not exactly
    // one. A letter yields a number above 9, which the range checks on columns and scratch indices
    // reject.
    auto digitAfter = [&](size_t prefix) { return token.size() == prefix + 1 ? token[prefix] - '0' : -1; };
    for (int32_t input = 0; input < kInputCount; ++input)
      if (token == kInputPlaceholders[input])
      {
        // Fails when no fragment in the list declares this input in its mask, since the register
        // would have no dcl line.
        if (m_InputRegisters[input] < 0)
          return false;
        out += "v" + std::to_string(m_InputRegisters[input]);
        return true;
      }
    if (token.rfind("$O_", 0) == 0 || token.rfind("$I_", 0) == 0)
    {
      std::string name = token;
      if (token[1] == 'I')
      {
        // The digit only has to be present; the name always comes from the entry's source.
        if (digitAfter(3) < 0 || entry.source == nullptr)
          return false;
        name = std::string("$O_") + entry.source;
      }
      const NamedValue* value = Find(name);
      if (value == nullptr)
        return false;
      out += "r" + std::to_string(value->reg);
      return true;
    }
    // Has to be tested before "$TMP", which is a prefix of this placeholder too.
    if (token.rfind("$TMPARAM", 0) == 0)
    {
      const int32_t column = digitAfter(8);
      if ((entry.fragment->flags & 1u) == 0 || entry.key < 0 || column < 0 || column > 3)
        return false;
      // Four registers per unit from c12 on: unit 2, column 3 is c23, and unit 7, column 3 is c43,
      // just below the c44 the lighting fragments read.
      out += "c" + std::to_string(12 + 4 * entry.key + column);
      return true;
    }
    if (token.rfind("$TMP", 0) == 0)
    {
      const int32_t index = digitAfter(4);
      // A text that uses more scratch registers than its temporaries field declares fails here
      // instead of taking a register that may hold a live value.
      if (index < 0 || index >= scratchCount)
        return false;
      out += "r" + std::to_string(scratch[index]);
      return true;
    }
    if (token == "$PARAM" && entry.key >= 0)
    {
      out += std::to_string(entry.key);
      return true;
    }
    return false;
  }

  const ShaderFragmentList& m_List;
  int32_t m_InputRegisters[kInputCount] = {};
  int32_t m_InputCount = 0;
  NamedValue m_Values[kMaxNamedValues];
  int32_t m_ValueCount = 0;
  uint16_t m_Busy[ShaderFragmentList::kMaxEntries] = {};  // registers held by named values, per fragment
};
}

// The recursion puts dependencies first: adding FragReflection to an empty list gives normal,
// camera normal, camera position, view direction, reflection. Dependencies are added without
// source or key, so later requests for them match and add nothing.
void ShaderFragmentList::Add(const ShaderFragmentD3D9& fragment, const char* source, int32_t key)
{
  for (int32_t i = 0; i < m_Count; ++i)
    if (m_Entries[i].fragment == &fragment && m_Entries[i].key == key && SameSource(m_Entries[i].source, source))
      return;
  for (uint32_t bit = 0; bit < 5; ++bit)
    if ((fragment.dependencies & (1u << bit)) != 0)
      Add(*kDependencies[bit]);
  if (m_Count == kMaxEntries)
  {
    // Dependencies may already be in the list without the fragment that needed them, so Link
    // refuses an overflowed list outright.
    m_Overflowed = true;
    return;
  }
  m_Entries[m_Count++] = Entry{&fragment, source, key};
}

// Advances the caller's pointer, so repeated calls walk the list: "CNOR VIEW" gives CNOR, VIEW,
// then an empty string. Only one separator is skipped, so a double space would look like the end
// of the list.
std::string ParseShaderName(const char*& at)
{
  if (*at != '\0' && !IsNameChar(*at))
    ++at;
  const char* start = at;
  while (IsNameChar(*at))
    ++at;
  return std::string(start, at);
}

void BuildFixedFunctionFragments(FixedFunctionStateKey key, ShaderFragmentList& list)
{
  list.Add(FragPosition);
  const bool normalize = key.IsNormalizeOn();
  if (key.IsLightingOn())
  {
    // Must precede the light fragments, which pull in FragCameraNormal and with it the read of
    // NORM.
    if (normalize)
      list.Add(FragNormalize);
    const uint32_t types = key.GetLightTypes();
    const bool specular = key.IsSeparateSpecularOn();
    list.Add(specular ? FragLightInitSpecular : FragLightInit);
    if ((types & 2u) != 0)
      list.Add(specular ? FragLightDirectionalSpecular : FragLightDirectional);
    if ((types & 4u) != 0)
      list.Add(specular ? FragLightPointSpecular : FragLightPoint);
    if ((types & 1u) != 0)
      list.Add(specular ? FragLightSpotSpecular : FragLightSpot);
    // Without a vertex colour the colour material is treated as 0, so no fragment reads an input
    // the mesh lacks.
    const uint32_t colorMaterial = key.HasVertexColor() ? key.GetColorMaterial() : 0;
    list.Add(colorMaterial == 1 ? FragLightEndEmission
                                : colorMaterial == 2 ? FragLightEndAmbientDiffuse : FragLightEnd);
    if (specular)
      list.Add(FragLightEndSpecular);
  }
  else
    list.Add(key.HasVertexColor() ? FragVertexColor : FragWhite);

  const int32_t units = std::min<int32_t>(int32_t(key.GetTexUnitCount()), kFixedFunctionUnitCount);
  for (int32_t unit = 0; unit < units; ++unit)
  {
    const uint32_t source = key.GetTexSource(unit);
    // A unit with a source outside the tables gets neither a generator nor an output; the second
    // loop repeats the test.
    if (source >= uint32_t(kSourceCount))
      continue;
    // These are the sources that lead to the camera-space normal. With lighting on, the fragment
    // is already in the list and Add ignores the repeat.
    if (normalize && (source == kTexSourceSphereMap || source == kTexSourceCubeReflect ||
                      source == kTexSourceCubeNormal))
      list.Add(FragNormalize);
    list.Add(*kGenerators[source]);
  }
  // Outputs follow once every source has been generated. Units that share a source share its
  // generator, but the unit number as key keeps their output entries distinct. The transform kind
  // indexes a table of four and must stay within 0 to 3.
  for (int32_t unit = 0; unit < units; ++unit)
  {
    const uint32_t source = key.GetTexSource(unit);
    if (source < uint32_t(kSourceCount))
      list.Add(*kUnitOutputs[key.GetTexTransformKind(unit)], kSourceNames[source], unit);
  }
}

bool LinkShaderFragments(const ShaderFragmentList& list, std::string& text, uint32_t& constantMask)
{
  // A fresh Linker each time, since its counters carry over from one Link to the next.
  Linker linker(list);
  return linker.Link(text, constantMask);
}

void FixedFunctionShaderCacheD3D9::Grow()
{
  std::vector<uint64_t> oldKeys;
  std::vector<FixedFunctionShaderEntryD3D9*> oldEntries;
  oldKeys.swap(m_SlotKeys);
  oldEntries.swap(m_SlotEntries);
  // At most a quarter full after the insert that follows.
  const size_t slots = HashTableMinBuckets(oldKeys.size() * 2, (m_Entries.size() + 1) * 2);
  m_SlotKeys.assign(slots, kEmptyKey);
  m_SlotEntries.assign(slots, nullptr);
  // Keeps as many top bits of the hash product as the index needs: 64 slots give a shift of 58,
  // which leaves 6 bits, 0 to 63.
  m_HashShift = 64 - uint32_t(std::countr_zero(slots));
  for (size_t i = 0; i < oldKeys.size(); ++i)
  {
    if (oldEntries[i] == nullptr)
      continue;
    // The slot depends on the table size, so each key is probed again rather than copied to its
    // old index.
    const size_t slot = FindSlot(oldKeys[i]);
    m_SlotKeys[slot] = oldKeys[i];
    m_SlotEntries[slot] = oldEntries[i];
  }
}

// Expects a key that Find has just missed; it does not look for an existing entry itself.
const FixedFunctionShaderEntryD3D9& FixedFunctionShaderCacheD3D9::Insert(FixedFunctionStateKey key,
                                                                          IDirect3DDevice9* device)
{
  FixedFunctionShaderEntryD3D9 entry;
  ShaderFragmentList list;
  BuildFixedFunctionFragments(key, list);
  // Drops the partial text of a failed link. The entry is stored all the same, so a failing key is
  // not linked again on every draw.
  if (!LinkShaderFragments(list, entry.text, entry.constantMask))
    entry.text.clear();
  else if (device != nullptr)
  {
    if (ID3DXBuffer* code = AssembleD3DShader(entry.text))
    {
      if (device->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), &entry.shader) != D3D_OK)
        entry.shader = nullptr;
      code->Release();
    }
  }
  // Growing a deque at its end leaves existing elements in place, so the pointers in the table and
  // those already handed out survive.
  m_Entries.push_back(std::move(entry));
  FixedFunctionShaderEntryD3D9* added = &m_Entries.back();
  // Stay at most a quarter full, so nearly every hit is the first slot.
  if (m_Entries.size() * 4 > m_SlotKeys.size())
    Grow();
  // This key would read as a free slot in the table, so its entry is reached through a separate
  // pointer.
  if (key.bits == kEmptyKey)
  {
    m_EmptyKeyEntry = added;
    return *added;
  }
  // Probed only after the possible Grow, which replaces the table; the first insert always grows,
  // so FindSlot never sees an empty table here.
  const size_t slot = FindSlot(key.bits);
  m_SlotKeys[slot] = key.bits;
  m_SlotEntries[slot] = added;
  return *added;
}

// Invalidates every reference Get has returned. The last-entry pointer has to be reset as well, or
// Get would return a destroyed entry when the same key comes again; the last key may stay, because
// Get ignores it while that pointer is null.
void FixedFunctionShaderCacheD3D9::Clear()
{
  for (FixedFunctionShaderEntryD3D9& entry : m_Entries)
    if (entry.shader != nullptr)
      entry.shader->Release();
  m_Entries.clear();
  m_SlotKeys.clear();
  m_SlotEntries.clear();
  m_HashShift = 64;
  m_EmptyKeyEntry = nullptr;
  m_LastEntry = nullptr;
}

FixedFunctionShaderCacheD3D9& FixedFunctionShadersD3D9()
{
  // Never destroyed: the device empties it when it goes away, and at exit
  // the Direct3D library may already be gone.
  static FixedFunctionShaderCacheD3D9* cache = new FixedFunctionShaderCacheD3D9();
  return *cache;
}

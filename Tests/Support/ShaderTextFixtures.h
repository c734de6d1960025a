#pragma once
// Shader texts the shader reader's tests and its fuzz target start from.

#include <string>

namespace ShaderTextFixtures
{
// One sub-shader in a category that gives it Queue = AlphaTest, one pass BASE.
inline const char kTwoPass[] =
  "Shader \"Example/Two Pass\" { Properties { _Color (\"Tint\", Color) = (1,1,1,1) "
  "_MainTex (\"Surface\", 2D) = \"white\" {} _Cutoff (\"Cutoff\", Range (0,1)) = 0.5 } "
  "Category { Tags { \"Queue\" = \"AlphaTest\" } SubShader { LOD 100 Pass { Name \"base\" "
  "Tags { \"LightMode\" = \"Vertex\" } AlphaTest Greater [_Cutoff] Lighting On "
  "Material { Diffuse [_Color] Ambient [_Color] } SetTexture [_MainTex] { constantColor [_Color] "
  "combine texture * primary Double, texture * constant } } } } Fallback \"Other/Shader\" }";

// Programs for several renderers, bindings, a grab pass and a use pass.
inline const char kPrograms[] =
  "Shader \"Example/Programs\" {\n"
  "Properties { _T (\"t\", Cube) = \"\" { TexGen CubeReflect Matrix [_M] } _V (\"v\", Vector) = (1,2,3) }\n"
  "SubShader { Tags { lightmode = forwardbase }\n"
  "  Pass { BindChannels { Bind \"Vertex\", vertex Bind \"texcoord\", TexCoord3 Bind \"tangent\", ATTR14 }\n"
  "    Program \"vp\" { SubProgram \"opengl d3d9 \" { Keywords { \"SPOT\" \"POINT\" } Bind \"vertex\" Vertex\n"
  "      Vector 3 [_V] Matrix 0 [glstate_matrix_mvp] 3 SetTexture 0 [_T] Cube \"!!ARBvp1.0\" }\n"
  "      SubProgram \"d3d11 \" { ConstBuffer \"cb\" 64 Vector 16 [_V] BindCB \"cb\" 0 \"vs_dx11\" } }\n"
  "    Program \"fp\" { SubProgram { \"!!ARBfp1.0\" } } }\n"
  "  GrabPass { \"_Grab\" Name \"grab\" Tags { \"Queue\" = \"Overlay\" } }\n"
  "  UsePass \"Other/PASS\"\n"
  "  Pass { Fog { Mode Linear Color (1,0,0,1) Density 0.5 Range 1, 10 } ColorMaterial AmbientAndDiffuse\n"
  "    BlendOp RevSub, Max Offset -1, -.5 SetTexture [_T] { combine one - texture lerp(texture) previous Quad } }\n"
  "}\n"
  "/* comment /* nested */ still */ Dependency \"Base\" = \"Other\"\n"
  "Fallback Off }\n";
}

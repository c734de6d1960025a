// Writes the built-in resources file, "Resources/brimo default resources",
// every object of the engine's table at its local id:
//
//   BrimoMakeBuiltinResources <built-in shader folder> <font file> <output path>
//
// The shader folder is the one the shader tool wrote (index.txt and one
// text per shader); the font file is the default font's data (DejaVu Sans),
// stored in the font "Arial.ttf". Everything else is made here: the
// primitive meshes, the cookie, particle, skin and sign images, the
// materials, the engine's script assets and the default GUI skin. The
// resource names are the table's own; a row the tool cannot make fails it.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>
#include "PlatformDependent/WinPlayer/PlayerClasses.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Misc/BuiltinResourceManager.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/Utilities/File.h"
#include "Tests/Support/DataFolderWriter.h"
#include "Tests/Support/SerializedFileWriter.h"
#include "Tools/BuiltinResources/BuiltinImages.h"
#include "Tools/BuiltinResources/BuiltinPrimitives.h"
#include "Tools/BuiltinResources/BuiltinShaderIndex.h"

// The tool runs during the build, where no suppression file is given: the
// block fontconfig keeps of the system configuration (read when the font
// sets up its faces) is named here, as Tests/Sanitizers/Suppressions.txt
// names it for the tests. Unused outside sanitized builds.
extern "C" const char* __lsan_default_suppressions()
{
  return "leak:libfontconfig.so.1";
}

namespace
{
// The objects made so far by local id, deleted at the end.
class BuiltinFile
{
public:
  ~BuiltinFile()
  {
    for (const auto& [localID, object] : m_Objects)
      DeleteObject(object);
  }

  template<class T>
  T& Make(int32_t localID)
  {
    T* object = static_cast<T*>(CreateObjectOfClass(T::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    m_Objects[localID] = object;
    return *object;
  }
  void Keep(int32_t localID, Object& object) { m_Objects[localID] = &object; }
  Object* Find(int32_t localID) const
  {
    auto found = m_Objects.find(localID);
    return found != m_Objects.end() ? found->second : nullptr;
  }
  const std::map<int32_t, Object*>& Objects() const { return m_Objects; }

private:
  std::map<int32_t, Object*> m_Objects;
};

std::vector<uint8_t> ReadWholeFile(const char* path)
{
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The resource name without its folder and extension: the object's name.
std::string StemOf(const char* resourceName)
{
  std::string name = resourceName;
  const size_t slash = name.rfind('/');
  if (slash != std::string::npos)
    name.erase(0, slash + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos)
    name.erase(dot);
  return name;
}

Texture2D& AddTexture(BuiltinFile& file, int32_t localID, const char* name, const BuiltinImage& image, bool clamp)
{
  Texture2D& texture = file.Make<Texture2D>(localID);
  texture.SetName(StemOf(name).c_str());
  texture.InitTexture(image.width, image.height, kTexFormatRGBA32, 0, 1);
  std::copy(image.rgba.begin(), image.rgba.end(), texture.GetRawImageData());
  texture.SetWrapMode(clamp ? TextureSettings::kWrapClamp : TextureSettings::kWrapRepeat);
  return texture;
}

// The skin's images: a panel style per state (normal, hover, active, on ...).
struct SkinImage
{
  int32_t localID;
  PanelStyle style;
};
constexpr uint8_t kOpaque = 255;
const SkinImage kSkinImages[] = {
  {11001, {16, 16, {40, 40, 40, 200}, {90, 90, 90, kOpaque}, 3}},      // box
  {11002, {16, 16, {30, 30, 30, kOpaque}, {140, 140, 140, kOpaque}, 3}},// button active
  {11003, {16, 16, {80, 80, 80, kOpaque}, {150, 150, 150, kOpaque}, 3}},// button hover
  {11004, {16, 16, {95, 95, 95, kOpaque}, {170, 170, 170, kOpaque}, 3}},// button on hover
  {11005, {16, 16, {70, 70, 70, kOpaque}, {160, 160, 160, kOpaque}, 3}},// button on
  {11006, {16, 16, {60, 60, 60, kOpaque}, {120, 120, 120, kOpaque}, 3}},// button
  {11007, {16, 8, {110, 110, 110, kOpaque}, {150, 150, 150, kOpaque}, 3}},// horizontal scrollbar thumb
  {11008, {16, 8, {30, 30, 30, 180}, {60, 60, 60, kOpaque}, 3}},       // horizontal scrollbar
  {11009, {16, 4, {30, 30, 30, 200}, {70, 70, 70, kOpaque}, 1}},       // horizontal slider
  {11010, {10, 12, {200, 200, 200, kOpaque}, {90, 90, 90, kOpaque}, 3}},// slider thumb active
  {11011, {10, 12, {150, 150, 150, kOpaque}, {80, 80, 80, kOpaque}, 3}},// slider thumb
  {11012, {10, 12, {180, 180, 180, kOpaque}, {90, 90, 90, kOpaque}, 3}},// slider thumb hover
  {11013, {14, 14, {30, 30, 30, kOpaque}, {140, 140, 140, kOpaque}, 2}},// toggle active
  {11014, {14, 14, {80, 80, 80, kOpaque}, {150, 150, 150, kOpaque}, 2}},// toggle hover
  {11015, {14, 14, {120, 160, 220, kOpaque}, {170, 170, 170, kOpaque}, 2}},// toggle on hover
  {11016, {14, 14, {90, 130, 200, kOpaque}, {150, 150, 150, kOpaque}, 2}},// toggle on
  {11017, {14, 14, {60, 100, 170, kOpaque}, {140, 140, 140, kOpaque}, 2}},// toggle on active
  {11018, {14, 14, {60, 60, 60, kOpaque}, {120, 120, 120, kOpaque}, 2}},// toggle
  {11019, {8, 16, {110, 110, 110, kOpaque}, {150, 150, 150, kOpaque}, 3}},// vertical scrollbar thumb
  {11020, {8, 16, {30, 30, 30, 180}, {60, 60, 60, kOpaque}, 3}},       // vertical scrollbar
  {11021, {4, 16, {30, 30, 30, 200}, {70, 70, 70, kOpaque}, 1}},       // vertical slider
  {11022, {32, 32, {45, 45, 50, 240}, {120, 120, 130, kOpaque}, 5}},   // window on
  {11023, {32, 32, {35, 35, 40, 230}, {90, 90, 95, kOpaque}, 5}},      // window
  {11024, {16, 16, {20, 20, 20, kOpaque}, {90, 90, 90, kOpaque}, 2}},  // textfield
  {11025, {16, 16, {25, 25, 25, kOpaque}, {150, 150, 170, kOpaque}, 2}},// textfield on
  {11026, {16, 16, {28, 28, 28, kOpaque}, {120, 120, 120, kOpaque}, 2}},// textfield hover
};

const PanelStyle* FindSkinStyle(int32_t localID)
{
  for (const SkinImage& image : kSkinImages)
  {
    if (image.localID == localID)
      return &image.style;
  }
  return nullptr;
}

// Which primitive each mesh row holds: the older and newer meshes of a shape
// share its geometry.
bool ShapeOfMesh(const std::string& stem, BuiltinPrimitiveShape& shape, std::string& name)
{
  const std::string plain = stem.rfind("New-", 0) == 0 ? stem.substr(4) : stem;
  const std::pair<const char*, BuiltinPrimitiveShape> shapes[] = {
    {"Cube", kShapeCube}, {"Sphere", kShapeSphere}, {"Cylinder", kShapeCylinder}, {"Capsule", kShapeCapsule}, {"Plane", kShapePlane}};
  for (const auto& [shapeName, value] : shapes)
  {
    if (plain == shapeName)
    {
      shape = value;
      name = shapeName;
      return true;
    }
  }
  return false;
}

void AddMesh(BuiltinFile& file, int32_t localID, BuiltinPrimitiveShape shape, const std::string& name)
{
  const PrimitiveGeometry geometry = MakePrimitiveGeometry(shape);
  Mesh& mesh = file.Make<Mesh>(localID);
  mesh.SetName(name.c_str());
  mesh.SetVertices(geometry.positions.data(), int32_t(geometry.positions.size()));
  mesh.SetNormals(geometry.normals.data(), int32_t(geometry.normals.size()));
  mesh.SetUv(0, geometry.uv.data(), int32_t(geometry.uv.size()));
  mesh.SetTangents(geometry.tangents.data(), int32_t(geometry.tangents.size()));
  mesh.SetTriangles(geometry.indices.data(), int32_t(geometry.indices.size()), 0, false);
}

Material& AddMaterial(BuiltinFile& file, int32_t localID, const char* name, int32_t shaderID, int32_t textureID)
{
  Material& material = file.Make<Material>(localID);
  material.SetName(name);
  material.SetShader(static_cast<Shader*>(file.Find(shaderID)));
  if (textureID != 0)
    material.GetSavedProperties().m_TexEnvs[FastPropertyName("_MainTex")].m_Texture =
      PPtr<Texture>(static_cast<Texture*>(file.Find(textureID)));
  return material;
}

bool AddShaders(BuiltinFile& file, const char* folder)
{
  std::vector<BuiltinShaderFile> shaders;
  std::string error;
  if (!ReadBuiltinShaderFolder(folder, shaders, error))
  {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  for (const BuiltinShaderFile& entry : shaders)
    file.Make<Shader>(entry.localId).SetScript(entry.text);
  return true;
}

// The default font: dynamic, drawing from the stored DejaVu Sans, with its
// glyph texture and its material on the font shader.
bool AddFont(BuiltinFile& file, const std::vector<uint8_t>& fontData)
{
  constexpr int32_t kFontMaterial = 10100, kFontShader = 10101, kFont = 10102, kFontTexture = 10103;
  Texture2D& texture = file.Make<Texture2D>(kFontTexture);
  texture.SetName("Arial");
  texture.InitTexture(64, 64, kTexFormatAlpha8, 0, 1);
  std::fill(texture.GetRawImageData(), texture.GetRawImageData() + 64 * 64, uint8_t(0));
  Material& material = AddMaterial(file, kFontMaterial, "Font Material", kFontShader, kFontTexture);
  Font& font = file.Make<Font>(kFont);
  font.SetName("Arial");
  Font::Settings settings;
  settings.convertCase = Font::kDynamicConvertCase;
  settings.gridFont = false;
  settings.fontSize = 16;
  settings.lineSpacing = 19.0f;
  settings.ascent = 15.0f;
  font.SetSettings(settings);
  font.SetFontData(fontData.data(), fontData.size());
  font.SetFontNames({"DejaVu Sans"});
  font.SetMaterial(PPtr<Material>(&material));
  font.SetTexture(PPtr<Texture>(&texture));
  return true;
}

// The engine's script assets, and the default skin naming the skin script.
void AddScripts(BuiltinFile& file, const char* name, int32_t localID)
{
  StoredScriptAsset* script = MakeStoredObject<StoredScriptAsset>();
  script->SetName(name);
  script->m_ClassName = name;
  script->m_Namespace = "BrimoEngine";
  script->m_AssemblyName = kEngineAssemblyName;
  file.Keep(localID, *script);
}

void AddSkin(BuiltinFile& file)
{
  constexpr int32_t kSkin = 11000, kSkinScript = 12001;
  StoredScriptBehaviour* skin = MakeStoredObject<StoredScriptBehaviour>();
  skin->m_Name = "GameSkin";
  skin->m_Script = PPtr<StoredMonoScriptName>::FromInstanceID(file.Find(kSkinScript)->GetInstanceID());
  file.Keep(kSkin, *skin);
}

bool MakeRow(BuiltinFile& file, const BuiltinResourceManager::Row& row, const std::vector<uint8_t>& fontData)
{
  if (file.Find(row.localID) != nullptr)
    return true;
  const std::string className = row.className;
  const std::string stem = StemOf(row.name);
  if (className == "Mesh")
  {
    BuiltinPrimitiveShape shape;
    std::string name;
    if (!ShapeOfMesh(stem, shape, name))
      return false;
    AddMesh(file, row.localID, shape, name);
    return true;
  }
  if (className == "MonoScript")
  {
    AddScripts(file, row.name, row.localID);
    return true;
  }
  if (className == "Material")
  {
    // The particle material samples the particle image, listed before it.
    if (row.localID == 10302)
      AddMaterial(file, row.localID, stem.c_str(), 7, 0);
    else if (row.localID == 10301 && file.Find(10300) != nullptr)
      AddMaterial(file, row.localID, stem.c_str(), 203, 10300);
    else
      return false;
    return true;
  }
  if (className == "Texture2D")
  {
    if (const PanelStyle* style = FindSkinStyle(row.localID))
    {
      AddTexture(file, row.localID, row.name, DrawPanel(*style), true);
      return true;
    }
    switch (row.localID)
    {
    case 10001: AddTexture(file, row.localID, row.name, DrawSpotCookie(64), true); return true;
    case 10300: AddTexture(file, row.localID, row.name, DrawParticleSpot(64), true); return true;
    case 10411: AddTexture(file, row.localID, row.name, DrawWarningSign(32), true); return true;
    case 10401:
      AddTexture(file, row.localID, row.name, DrawPanel(PanelStyle{32, 32, {0, 0, 0, 160}, {0, 0, 0, 200}, 8}), true);
      return true;
    case 10402:
    {
      const BuiltinImage text = DrawText(fontData, "Press Esc to exit", 16, 2);
      if (text.width == 0)
        return false;
      AddTexture(file, row.localID, row.name, text, true);
      return true;
    }
    }
  }
  return false;
}
}

int main(int argc, char** argv)
{
  if (argc != 4)
  {
    std::fprintf(stderr, "usage: %s <built-in shader folder> <font file> <output path>\n", argv[0]);
    return 2;
  }
  const std::vector<uint8_t> fontData = ReadWholeFile(argv[2]);
  if (fontData.empty())
  {
    std::fprintf(stderr, "cannot read the font %s\n", argv[2]);
    return 1;
  }
  ProvidePlayerClassImplementations();
  RegisterAllClasses();
  StartClassSystem();

  int32_t status = 0;
  {
    BuiltinFile file;
    if (!AddShaders(file, argv[1]))
      return 1;
    AddFont(file, fontData);
    size_t count = 0;
    const BuiltinResourceManager::Row* rows = GetBuiltinResourceRows(&count);
    // Scripts first: the skin names one.
    for (size_t i = 0; i < count; ++i)
    {
      if (std::string(rows[i].className) == "MonoScript")
        MakeRow(file, rows[i], fontData);
    }
    AddSkin(file);
    for (size_t i = 0; i < count; ++i)
    {
      if (!MakeRow(file, rows[i], fontData))
      {
        std::fprintf(stderr, "cannot make %s (%s, local id %d)\n", rows[i].name, rows[i].className, rows[i].localID);
        status = 1;
      }
    }
    for (size_t i = 0; i < count && status == 0; ++i)
    {
      if (file.Find(rows[i].localID) == nullptr)
      {
        std::fprintf(stderr, "nothing made for %s (local id %d)\n", rows[i].name, rows[i].localID);
        status = 1;
      }
    }
    if (status == 0)
    {
      SerializedFileWriter writer;
      for (const auto& [localID, object] : file.Objects())
        writer.AddObject(localID, *object);
      const LabeledString folder = DeleteLastPathNameComponent(argv[3]);
      if (!folder.empty())
        CreateDirectoryRecursive(folder);
      std::string error;
      if (!writer.WriteToFile(argv[3], &error))
      {
        std::fprintf(stderr, "cannot write %s: %s\n", argv[3], error.c_str());
        status = 1;
      }
    }
  }
  return status;
}

// The installed fonts, through fontconfig. Every call names its
// configuration, so a test's private one never meets the system's.
#include "Platform/Fonts/FontKit.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace FontKit
{
namespace
{
// Releases a fontconfig object at the end of a scope.
template<class T, void (*kDestroy)(T*)>
struct FcHolder
{
  // Owned by the holder from construction on. It may be null when fontconfig couldn't make the
  // object, so users test it before use.
  T* object = nullptr;
  explicit FcHolder(T* made) : object(made) {}
  ~FcHolder()
  {
    if (object != nullptr)
      kDestroy(object);
  }
  // A copy would hold the same pointer, and the object would be destroyed twice.
  FcHolder(const FcHolder&) = delete;
  FcHolder& operator=(const FcHolder&) = delete;
};
using PatternHolder = FcHolder<FcPattern, FcPatternDestroy>;
using FontSetHolder = FcHolder<FcFontSet, FcFontSetDestroy>;
using ObjectSetHolder = FcHolder<FcObjectSet, FcObjectSetDestroy>;
using CharSetHolder = FcHolder<FcCharSet, FcCharSetDestroy>;

// The result points into the string's own storage, so the string must outlive the use. A temporary
// lasts only to the end of the full expression.
const FcChar8* AsFc(const std::string& text)
{
  return reinterpret_cast<const FcChar8*>(text.c_str());
}

bool AnyStringEquals(FcPattern* font, const char* object, const std::string& name)
{
  FcChar8* value = nullptr;
  // A font can list several values for one property, such as its name in different languages, so
  // each is tried until fontconfig reports no more.
  for (int i = 0; FcPatternGetString(font, object, i, &value) == FcResultMatch; ++i)
    if (value != nullptr && FcStrCmpIgnoreCase(value, AsFc(name)) == 0)
      return true;
  return false;
}

// The record of a font pattern; false without a file.
bool ToRecord(FcPattern* font, FaceRecord& out)
{
  FcChar8* file = nullptr;
  if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || file == nullptr)
    return false;
  // Filled locally and moved out at the end, so out stays untouched when there is no file. Strings
  // are copied because fontconfig's pointers belong to the pattern.
  FaceRecord record;
  record.file = reinterpret_cast<const char*>(file);
  int index = 0;
  if (FcPatternGetInteger(font, FC_INDEX, 0, &index) == FcResultMatch && index >= 0)
    record.index = index;
  // Fontconfig has its own weight scale; regular is 80 there and becomes 400 in OpenType terms,
  // bold 200 becomes 700. If no weight can be read, the record keeps its default.
  double weight = FC_WEIGHT_REGULAR;
  if (FcPatternGetDouble(font, FC_WEIGHT, 0, &weight) == FcResultMatch)
    record.weight = int32_t(FcWeightToOpenTypeDouble(weight));
  int slant = FC_SLANT_ROMAN;
  if (FcPatternGetInteger(font, FC_SLANT, 0, &slant) == FcResultMatch)
    record.slant = slant == FC_SLANT_ROMAN ? kSlantRoman : slant == FC_SLANT_ITALIC ? kSlantItalic : kSlantOblique;
  FcChar8* text = nullptr;
  if (FcPatternGetString(font, FC_FAMILY, 0, &text) == FcResultMatch && text != nullptr)
    record.family = reinterpret_cast<const char*>(text);
  if (FcPatternGetString(font, FC_FULLNAME, 0, &text) == FcResultMatch && text != nullptr)
    record.fullName = reinterpret_cast<const char*>(text);
  out = std::move(record);
  return true;
}

// A pattern asking for a family, after the configuration's substitutions.
FcPattern* FamilyPattern(FcConfig* config, const std::string& family, const int32_t* weight, const int32_t* slant)
{
  // The caller owns the result and must destroy it; both callers put it straight into a
  // PatternHolder.
  FcPattern* pattern = FcPatternCreate();
  if (pattern == nullptr)
    return nullptr;
  FcPatternAddString(pattern, FC_FAMILY, AsFc(family));
  // A null weight or slant leaves the property out, so the configuration's rules or fontconfig's
  // defaults decide it.
  if (weight != nullptr)
    FcPatternAddDouble(pattern, FC_WEIGHT, FcWeightFromOpenTypeDouble(double(*weight)));
  if (slant != nullptr)
    FcPatternAddInteger(pattern, FC_SLANT, *slant);
  // Matching expects both substitutions, in this order: the configuration's rules see what was
  // asked for, then the defaults fill what is still missing.
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  return pattern;
}
}

bool NamesEqualIgnoringCase(std::string_view a, std::string_view b)
{
  // A string_view need not end in a zero, which fontconfig's comparison relies on, hence the
  // copies.
  const std::string left(a), right(b);
  return FcStrCmpIgnoreCase(AsFc(left), AsFc(right)) == 0;
}

FontCatalog::FontCatalog(FcConfig* config)
{
  // A reference of our own: the system's configuration is loaded on the
  // first call, and a given one outlives whoever made it.
  m_Config = FcConfigReference(config);
}

FontCatalog::~FontCatalog()
{
  // Gives back only the reference taken in the constructor; the configuration lives on while
  // others hold one.
  if (m_Config != nullptr)
    FcConfigDestroy(m_Config);
}

std::unique_ptr<FontCatalog> FontCatalog::FromFolder(const std::string& folder)
{
  std::error_code error;
  // With the error code, a missing or unreadable folder gives a null catalog here instead of an
  // exception. An empty folder still gives a catalog, just without fonts from it.
  std::filesystem::directory_iterator files(folder, error);
  if (error)
    return nullptr;
  FcConfig* config = FcConfigCreate();
  if (config == nullptr)
    return nullptr;
  // File by file: a scanned folder would want a cache folder to write to.
  std::vector<std::string> paths;
  // Takes only regular files directly in the folder; subfolders aren't entered.
  for (const std::filesystem::directory_entry& entry : files)
    if (entry.is_regular_file(error))
      paths.push_back(entry.path().string());
  // Directory order is unspecified; sorting makes the fonts enter the configuration in the same
  // order on every run.
  std::sort(paths.begin(), paths.end());
  // The result is ignored on purpose of the loop: a file that fontconfig can't take as a font
  // doesn't keep the others out.
  for (const std::string& path : paths)
    FcConfigAppFontAddFile(config, AsFc(path));
  std::unique_ptr<FontCatalog> catalog(new FontCatalog(config));
  // Drops the reference from FcConfigCreate. This must come after the catalog has taken its own,
  // or the configuration would be freed too early.
  FcConfigDestroy(config);
  return catalog;
}

bool FontCatalog::FindByFullName(std::string_view name, FaceRecord& out) const
{
  if (m_Config == nullptr)
    return false;
  const std::string wanted(name);
  // An empty pattern matches every font, so the list holds all of them and the name is compared by
  // hand below.
  PatternHolder all(FcPatternCreate());
  // Listed fonts carry only the properties named here. Anything ToRecord comes to read must be
  // added, or it will look absent.
  ObjectSetHolder objects(
    FcObjectSetBuild(FC_FULLNAME, FC_FAMILY, FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT, static_cast<char*>(nullptr)));
  if (all.object == nullptr || objects.object == nullptr)
    return false;
  FontSetHolder fonts(FcFontList(m_Config, all.object, objects.object));
  if (fonts.object == nullptr)
    return false;
  // The list comes in no fixed order: of several faces with the name, the
  // first file and index win, so the answer never depends on the cache.
  bool found = false;
  for (int i = 0; i < fonts.object->nfont; ++i)
  {
    FcPattern* font = fonts.object->fonts[i];
    FaceRecord record;
    if (!AnyStringEquals(font, FC_FULLNAME, wanted) || !ToRecord(font, record))
      continue;
    // out doubles as the best face so far. Index 0 of a.ttc beats index 1 of the same file, and
    // both beat b.ttf.
    if (!found || record.file < out.file || (record.file == out.file && record.index < out.index))
    {
      // The full name asked for, in the spelling the font gives it.
      FcChar8* text = nullptr;
      for (int n = 0; FcPatternGetString(font, FC_FULLNAME, n, &text) == FcResultMatch; ++n)
        if (text != nullptr && FcStrCmpIgnoreCase(text, AsFc(wanted)) == 0)
          record.fullName = reinterpret_cast<const char*>(text);
      out = std::move(record);
      found = true;
    }
  }
  return found;
}

// Accepts whatever fontconfig finds closest, so the record's family can differ from the one asked
// for. FindFamilyFace is the strict counterpart.
bool FontCatalog::MatchFamily(std::string_view family, FaceRecord& out) const
{
  if (m_Config == nullptr)
    return false;
  PatternHolder pattern(FamilyPattern(m_Config, std::string(family), nullptr, nullptr));
  if (pattern.object == nullptr)
    return false;
  FcResult result = FcResultNoMatch;
  // FcFontMatch returns a new pattern that the caller owns, so it gets a holder of its own.
  PatternHolder match(FcFontMatch(m_Config, pattern.object, &result));
  return match.object != nullptr && ToRecord(match.object, out);
}

bool FontCatalog::FindFamilyFace(std::string_view family, int32_t weight, int32_t slant, FaceRecord& out) const
{
  if (m_Config == nullptr)
    return false;
  const std::string wanted(family);
  PatternHolder pattern(FamilyPattern(m_Config, wanted, &weight, &slant));
  if (pattern.object == nullptr)
    return false;
  FcResult result = FcResultNoMatch;
  PatternHolder match(FcFontMatch(m_Config, pattern.object, &result));
  // Fontconfig offers a substitute when the family isn't installed; the name check refuses it.
  // Weight and slant aren't checked, so asking for 700 in a family with only a 400 face can still
  // succeed with that face.
  return match.object != nullptr && AnyStringEquals(match.object, FC_FAMILY, wanted) && ToRecord(match.object, out);
}

bool FontCatalog::FindFallback(uint32_t character, std::string_view preferredFamily, FaceRecord& out) const
{
  if (m_Config == nullptr)
    return false;
  PatternHolder pattern(FcPatternCreate());
  CharSetHolder charset(FcCharSetCreate());
  if (pattern.object == nullptr || charset.object == nullptr || !FcCharSetAddChar(charset.object, character))
    return false;
  // The pattern keeps its own hold on the set, so the CharSetHolder still has to release ours.
  FcPatternAddCharSet(pattern.object, FC_CHARSET, charset.object);
  // Added before the substitutions so that the configuration's rules apply to it. It only steers
  // the order: a preferred font without the character is passed over below.
  if (!preferredFamily.empty())
    FcPatternAddString(pattern.object, FC_FAMILY, AsFc(std::string(preferredFamily)));
  FcConfigSubstitute(m_Config, pattern.object, FcMatchPattern);
  FcDefaultSubstitute(pattern.object);
  FcResult result = FcResultNoMatch;
  // FcFalse turns trimming off, so fonts that add no new characters stay in the list too.
  FontSetHolder sorted(FcFontSort(m_Config, pattern.object, FcFalse, nullptr, &result));
  if (sorted.object == nullptr)
    return false;
  for (int i = 0; i < sorted.object->nfont; ++i)
  {
    FcPattern* font = sorted.object->fonts[i];
    FcCharSet* held = nullptr;
    // The character in the pattern affects the ranking but doesn't guarantee coverage, so each
    // font's own set is checked, best match first. That set belongs to the font and must not be
    // destroyed here.
    if (FcPatternGetCharSet(font, FC_CHARSET, 0, &held) == FcResultMatch && held != nullptr &&
        FcCharSetHasChar(held, character) && ToRecord(font, out))
      return true;
  }
  return false;
}
}

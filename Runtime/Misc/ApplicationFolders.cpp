/*
 * Turns the company and product names into a relative path, joins it to a per-user base folder and
 * returns the result, making the folder when needed. The two bases sit in one shared static,
 * filled on first request. An empty string stands for failure along the way, so callers must test
 * for it before they append to a result.
 */
#include "Runtime/Misc/ApplicationFolders.h"
#include "PlatformDependent/Win/WinUtils.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/PlayerStartup.h"
#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/PathNameUtility.h"

namespace
{
struct UserBaseFolders
{
  LabeledString localLow;
  LabeledString temporary;
};

// Built on first use rather than before entry: no file's static construction order matters.
UserBaseFolders& BaseFolders()
{
  static UserBaseFolders folders;
  return folders;
}

bool IsSafeByte(char c)
{
  // Plain char may be signed; without the cast, UTF-8 bytes would be negative and fail the test
  // against 0x80.
  const unsigned char b = static_cast<unsigned char>(c);
  return (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b == ' ' ||
         (b >= '\t' && b <= '\r') || b >= 0x80;
}

// A folder name that stays one level below its parent.
bool IsPlainComponent(std::string_view name)
{
  // The slash test matters for the earlier rule, which turns "a/b" into "a/_" and so lets the
  // slash through.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

const LabeledString& CachedBase(LabeledString& cache, const char* variable, const char* belowHome)
{
  // Once filled, the cache hides later changes of the environment variable until it is cleared.
  if (cache.empty())
    cache = GetXdgUserFolder(variable, belowHome);
  return cache;
}
}

LabeledString GetDataPath()
{
  return GetDataFolder();
}

LabeledString GetStreamingAssetsPath()
{
  return AppendPathName(GetDataFolder(), "StreamingAssets");
}

LabeledString MakeFileNameSafe(std::string_view name)
{
  LabeledString safe(name);
  for (char& c : safe)
  {
    if (!IsSafeByte(c))
      c = '_';
  }
  return safe;
}

LabeledString MakeFileNameSafeShifted(std::string_view name)
{
  LabeledString safe(name);
  // The test reads name, not the edited copy. '_' is itself an unsafe byte, so reading the copy
  // would spread it: "a.bc" must give "a._c", not "a.__".
  for (size_t i = 1; i < name.size(); ++i)
  {
    if (!IsSafeByte(name[i - 1]))
      safe[i] = '_';
  }
  return safe;
}

LabeledString GetCompanyProductFolder(std::string_view company, std::string_view product, bool useEarlierRule)
{
  const LabeledString safeCompany = useEarlierRule ? MakeFileNameSafeShifted(company) : MakeFileNameSafe(company);
  const LabeledString safeProduct = useEarlierRule ? MakeFileNameSafeShifted(product) : MakeFileNameSafe(product);
  if (!IsPlainComponent(safeProduct) || (!company.empty() && !IsPlainComponent(safeCompany)))
    return LabeledString();
  return AppendPathName(safeCompany, safeProduct);
}

const LabeledString& GetUserLocalLowFolder()
{
  return CachedBase(BaseFolders().localLow, "XDG_DATA_HOME", ".local/share");
}

const LabeledString& GetUserTemporaryFolder()
{
  return CachedBase(BaseFolders().temporary, "XDG_CACHE_HOME", ".cache");
}

void ForgetUserBaseFoldersForTests()
{
  BaseFolders().localLow.clear();
  BaseFolders().temporary.clear();
}

LabeledString GetPerUserFolder(std::string_view base, std::string_view company, std::string_view product)
{
  // Without a base the names would form a path relative to the working directory.
  if (base.empty())
    return LabeledString();
  const LabeledString earlier = GetCompanyProductFolder(company, product, true);
  // This folder is looked for but not made. A name the earlier rule cannot use falls through:
  // product "." stays "." there and is refused, while the current rule gives "_".
  if (!earlier.empty())
  {
    LabeledString folder = AppendPathName(base, earlier);
    if (IsDirectoryCreated(folder))
      return folder;
  }
  const LabeledString current = GetCompanyProductFolder(company, product, false);
  if (current.empty())
    return LabeledString();
  LabeledString folder = AppendPathName(base, current);
  return CreateDirectoryRecursive(folder) ? folder : LabeledString();
}

namespace
{
LabeledString PerUserFolderForSettings(const LabeledString& base)
{
  const PlayerSettings* settings = GetPlayerSettingsPtr();
  // Without a settings object there are no names to build from, so the result is empty.
  if (settings == nullptr)
    return LabeledString();
  return GetPerUserFolder(base, settings->companyName, settings->productName);
}
}

LabeledString GetPersistentDataPath()
{
  return PerUserFolderForSettings(GetUserLocalLowFolder());
}

LabeledString GetTemporaryCachePath()
{
  return PerUserFolderForSettings(GetUserTemporaryFolder());
}

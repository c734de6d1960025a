#pragma once
// The game's per-user folders, named after the company and product names of
// the player settings: persistent data below the user's data folder
// ($XDG_DATA_HOME, else ~/.local/share) and a cache below the user's cache
// folder ($XDG_CACHE_HOME, else ~/.cache). Both bases are per-user, so no
// other user can make the folder first. Folders made under an earlier naming
// rule are kept when they already exist.

#include <string_view>
#include "Runtime/Utilities/LabeledString.h"

// The player's data folder, and its StreamingAssets folder.
LabeledString GetDataPath();
LabeledString GetStreamingAssetsPath();

// Every byte that is not an ASCII letter, digit or white space becomes '_';
// bytes of UTF-8 sequences stay, so names in other scripts keep their letters.
LabeledString MakeFileNameSafe(std::string_view name);
// The earlier rule: each byte after an unsafe one becomes '_' (the first byte
// never changes, an unsafe last one leaves no trace).
LabeledString MakeFileNameSafeShifted(std::string_view name);
// company/product, each made safe by the rule asked for; empty when the result
// could leave the base folder (a name that is or becomes "", "." or "..", or
// still holds '/'). An empty company name leaves the product alone.
LabeledString GetCompanyProductFolder(std::string_view company, std::string_view product, bool useEarlierRule);

// The bases: absolute folders, cached, looked up again while empty.
const LabeledString& GetUserLocalLowFolder();
const LabeledString& GetUserTemporaryFolder();
void ForgetUserBaseFoldersForTests();

// The folder below base for the names: the earlier rule's when that exists,
// else the current rule's, made on demand. Empty when base is empty, the
// names are unusable or the folder cannot be made.
LabeledString GetPerUserFolder(std::string_view base, std::string_view company, std::string_view product);
// The same below the two bases, with the player settings' names.
LabeledString GetPersistentDataPath();
LabeledString GetTemporaryCachePath();

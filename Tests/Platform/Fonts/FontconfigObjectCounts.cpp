// Counts the fontconfig objects the font layer makes and destroys: every
// entry point that hands the caller an object it must destroy is wrapped
// here (the program's own definitions take the place of the library's for
// the engine's calls; the library's calls among its own functions are not
// counted), and when the program ends every object made must have been
// destroyed. The leak checker cannot see this: fontconfig's own long-lived
// configuration is suppressed, and the library has no frame pointers to
// tell our objects from its own.

#include <gtest/gtest.h>
#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <dlfcn.h>
#include <fontconfig/fontconfig.h>

namespace
{
// Each counter holds the objects made and not yet destroyed. They are signed, so one destroy too
// many shows as -1 instead of wrapping, and atomic, so calls from several threads are counted
// correctly.
std::atomic<int32_t> gPatterns{0};
std::atomic<int32_t> gFontSets{0};
std::atomic<int32_t> gObjectSets{0};
std::atomic<int32_t> gCharSets{0};
std::atomic<int32_t> gConfigs{0};

template<class Function>
Function Next(const char* name)
{
  // RTLD_NEXT starts the search after the object this code is in. A plain lookup of the name could
  // find the wrapper itself, which would then call itself without end.
  void* found = dlsym(RTLD_NEXT, name);
  if (found == nullptr)
    std::abort();
  return reinterpret_cast<Function>(found);
}

// Passes the pointer through unchanged, so it can wrap a call directly. A null result is not
// counted, since a failed call leaves nothing to destroy.
template<class T>
T* Counted(T* made, std::atomic<int32_t>& count)
{
  if (made != nullptr)
    ++count;
  return made;
}

class FontconfigObjectCounts : public testing::Environment
{
public:
  // Runs after the last test and after the suites' own teardown, but before static destructors, so
  // an object held by a static still counts as alive here.
  void TearDown() override
  {
    EXPECT_EQ(0, gPatterns.load()) << "fontconfig patterns left alive";
    EXPECT_EQ(0, gFontSets.load()) << "fontconfig font sets left alive";
    EXPECT_EQ(0, gObjectSets.load()) << "fontconfig object sets left alive";
    EXPECT_EQ(0, gCharSets.load()) << "fontconfig character sets left alive";
    EXPECT_EQ(0, gConfigs.load()) << "fontconfig configuration references left";
  }
};

// Initialised before main, so linking this code in is enough to register the check. Googletest
// takes ownership of the environment; it must not be deleted here.
testing::Environment* const gCounts = testing::AddGlobalTestEnvironment(new FontconfigObjectCounts);
}

// C linkage gives the wrappers the library's exact symbol names, without which the calls would not
// land here.
extern "C"
{
FcPattern* FcPatternCreate()
{
  // The static makes the lookup happen once, on the first call; the other wrappers do the same.
  static const auto next = Next<FcPattern* (*)()>("FcPatternCreate");
  return Counted(next(), gPatterns);
}

FcPattern* FcPatternDuplicate(const FcPattern* pattern)
{
  static const auto next = Next<FcPattern* (*)(const FcPattern*)>("FcPatternDuplicate");
  return Counted(next(pattern), gPatterns);
}

FcPattern* FcFontMatch(FcConfig* config, FcPattern* pattern, FcResult* result)
{
  static const auto next = Next<FcPattern* (*)(FcConfig*, FcPattern*, FcResult*)>("FcFontMatch");
  return Counted(next(config, pattern, result), gPatterns);
}

FcPattern* FcFontRenderPrepare(FcConfig* config, FcPattern* pattern, FcPattern* font)
{
  static const auto next = Next<FcPattern* (*)(FcConfig*, FcPattern*, FcPattern*)>("FcFontRenderPrepare");
  return Counted(next(config, pattern, font), gPatterns);
}

void FcPatternDestroy(FcPattern* pattern)
{
  static const auto next = Next<void (*)(FcPattern*)>("FcPatternDestroy");
  // Null is not counted, matching Counted, but is still passed on, so the library decides what it
  // means.
  if (pattern != nullptr)
    --gPatterns;
  next(pattern);
}

FcFontSet* FcFontSort(FcConfig* config, FcPattern* pattern, FcBool trim, FcCharSet** coverage, FcResult* result)
{
  static const auto next =
    Next<FcFontSet* (*)(FcConfig*, FcPattern*, FcBool, FcCharSet**, FcResult*)>("FcFontSort");
  FcFontSet* set = Counted(next(config, pattern, trim, coverage, result), gFontSets);
  // The call can hand over a second object through coverage, a character set the caller destroys
  // separately. It is read only after the call has written it, and only if the caller asked for
  // it.
  if (coverage != nullptr)
    Counted(*coverage, gCharSets);
  return set;
}

FcFontSet* FcFontList(FcConfig* config, FcPattern* pattern, FcObjectSet* objects)
{
  static const auto next = Next<FcFontSet* (*)(FcConfig*, FcPattern*, FcObjectSet*)>("FcFontList");
  // Only the set is counted. Its patterns belong to it and go with it inside FcFontSetDestroy,
  // without passing through the FcPatternDestroy wrapper.
  return Counted(next(config, pattern, objects), gFontSets);
}

void FcFontSetDestroy(FcFontSet* set)
{
  static const auto next = Next<void (*)(FcFontSet*)>("FcFontSetDestroy");
  if (set != nullptr)
    --gFontSets;
  next(set);
}

FcObjectSet* FcObjectSetBuild(const char* first, ...)
{
  // Variable arguments can't be passed on to another variadic function, so this forwards to the
  // library's va_list variant. The first name travels separately, and the list begins with the
  // second.
  static const auto next = Next<FcObjectSet* (*)(const char*, va_list)>("FcObjectSetVaBuild");
  va_list names;
  va_start(names, first);
  FcObjectSet* made = next(first, names);
  va_end(names);
  return Counted(made, gObjectSets);
}

FcObjectSet* FcObjectSetCreate()
{
  static const auto next = Next<FcObjectSet* (*)()>("FcObjectSetCreate");
  return Counted(next(), gObjectSets);
}

void FcObjectSetDestroy(FcObjectSet* objects)
{
  static const auto next = Next<void (*)(FcObjectSet*)>("FcObjectSetDestroy");
  if (objects != nullptr)
    --gObjectSets;
  next(objects);
}

FcCharSet* FcCharSetCreate()
{
  static const auto next = Next<FcCharSet* (*)()>("FcCharSetCreate");
  return Counted(next(), gCharSets);
}

void FcCharSetDestroy(FcCharSet* set)
{
  static const auto next = Next<void (*)(FcCharSet*)>("FcCharSetDestroy");
  if (set != nullptr)
    --gCharSets;
  next(set);
}

FcConfig* FcConfigCreate()
{
  static const auto next = Next<FcConfig* (*)()>("FcConfigCreate");
  return Counted(next(), gConfigs);
}

FcConfig* FcConfigReference(FcConfig* config)
{
  static const auto next = Next<FcConfig* (*)(FcConfig*)>("FcConfigReference");
  // A reference counts like a new configuration because it too must be given back through
  // FcConfigDestroy: one create and one reference make 2, and two destroys bring it back to 0.
  return Counted(next(config), gConfigs);
}

void FcConfigDestroy(FcConfig* config)
{
  static const auto next = Next<void (*)(FcConfig*)>("FcConfigDestroy");
  if (config != nullptr)
    --gConfigs;
  next(config);
}
}

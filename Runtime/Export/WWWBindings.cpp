/*
 * Gives scripts their download, cache and log calls as free functions that convert between script
 * values and native ones. A script's WWW object owns one reference to a native request:
 * WWW_InitWWW or WWW_ctor stores it, the property calls borrow it through Request, and
 * WWW_DestroyWWW takes it out and releases it. Content is turned into script arrays, strings,
 * textures, clips or movies, and cached requests give up only their bundle. Coroutines can wait on
 * a download once InstallWWWCoroutineWait has registered the wait and cancel functions. The
 * Caching calls go to the caching manager or to its current cache.
 */
#include "Runtime/Export/WWWBindings.h"
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <new>
#include <vector>
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Export/TextureBindings.h"
#include "Runtime/Graphics/ImageDecoding.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Misc/AssetBundleLoading.h"
#include "Runtime/Misc/CachingManager.h"
#include "Runtime/Misc/LevelLoading.h"
#include "Runtime/Misc/WWWCached.h"
#include "Runtime/Mono/Coroutine.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Scripting/ScriptingBindings.h"
#include "Runtime/Scripting/ScriptingStrings.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Video/MovieTexture.h"

namespace
{
// Compared with WWW::GetType, where a plain WWWDownload answers 0.
constexpr int32_t kCachedRequestType = 2;
// The base WWW::GetSecurityPolicy answers this value, so a request type that doesn't override it
// passes both policy checks below.
constexpr int32_t kPolicyAllowsAccess = 1;
constexpr const char* kNoCrossdomainPolicy = "No valid crossdomain policy available to allow access";

// The reference is borrowed: nothing is retained, so it holds only as long as the wrapper or
// someone else keeps the request alive.
WWW& Request(MonoObject* self)
{
  return *ScriptingNativeRecord<WWW>(self, kWWWGoneText);
}

// The raw data of a cached request is refused: its only product is the bundle.
bool RefuseCachedData(WWW& request)
{
  if (request.GetType() != kCachedRequestType)
    return false;
  ErrorString(kWWWCachedDataError);
  return true;
}

// For calls that give scripts the data itself or act on it. Those that make textures use
// ForbidScreenReadWithoutPolicy, which lets the call go on.
void RequirePolicy(const WWW& request)
{
  if (request.GetSecurityPolicy() != kPolicyAllowsAccess)
    RaiseSecurityException("%s", kNoCrossdomainPolicy);
}

// A texture made from data no policy allowed would let scripts read it back
// from the screen: from then on they may not.
void ForbidScreenReadWithoutPolicy(const WWW& request)
{
  if (request.GetSecurityPolicy() != kPolicyAllowsAccess)
    SetScreenReadAllowed(false);
}

// Gives up the reference that a binding holds for the length of the call.
struct RequestReference
{
  // One reference owned by this struct. It must not be null, since the destructor calls Release
  // without a test.
  WWW* request;
  ~RequestReference() { request->Release(); }
};

// Stores a new request (with its creator's reference) in the wrapper; a
// request the wrapper already held is given up.
void AdoptRequest(MonoObject* self, WWW* request)
{
  // Without this release, running a constructor twice on one wrapper would leak the first request,
  // because the pointer to it is overwritten next.
  if (WWW* previous = static_cast<WWW*>(GetWrapperNativePtr(self)))
    previous->Release();
  SetWrapperNativePtr(self, request);
}

// Null while there is no Mono manager.
MonoClass* ByteClass()
{
  MonoManager* manager = GetMonoManager();
  return manager != nullptr ? manager->GetCommonClasses().systemByte : nullptr;
}

MonoArray* BytesToScriptArray(const uint8_t* data, size_t size)
{
  // Null data counts as zero bytes whatever size says, so a request without a buffer gives an
  // empty array.
  return ValuesToScriptArray(ByteClass(), data, data != nullptr ? size : 0);
}

std::vector<LabeledString> ScriptStrings(MonoArray* array)
{
  std::vector<LabeledString> strings;
  // A null script array counts as length zero and gives an empty vector, so a request without
  // headers needs no special case.
  const uintptr_t length = GetScriptArrayLengthOrZero(array);
  strings.reserve(length);
  for (uintptr_t i = 0; i < length; ++i)
    strings.push_back(MonoStringToUtf8String(reinterpret_cast<MonoString*>(GetScriptArrayElement(array, i))));
  return strings;
}

// Looked up on each call, so the space, expiration and ready calls follow a change of current
// cache. Enabling and cleaning go to the manager instead.
Cache& CurrentCache()
{
  return GetCachingManager().GetCurrentCache();
}
}

// Reads a flat list of name, value, name, value. A repeated name keeps its last value and a name
// left without a value is dropped: "A", "1", "A", "2", "B" gives just A = "2".
WWWHeaders PairWWWHeaders(std::span<const LabeledString> strings)
{
  WWWHeaders headers;
  // Testing i + 1 rather than i keeps the value's index in range, and unlike size() - 1 it can't
  // wrap around on an empty list.
  for (size_t i = 0; i + 1 < strings.size(); i += 2)
    headers[std::string(strings[i].c_str(), strings[i].size())] = std::string(strings[i + 1].c_str(), strings[i + 1].size());
  return headers;
}

// --- WWW ---------------------------------------------------------------------------------

void WWW_DestroyWWW(MonoObject* self, uint8_t cancel)
{
  // Dispose calls this on the main thread, the finalizer on its own; the
  // field is taken through the runtime so either finds the request once.
  WWW* request = static_cast<WWW*>(TakeWrapperNativePtrInFinalizer(self));
  // Whichever of Dispose and the finalizer comes second finds null here, so the reference is given
  // up once.
  if (request == nullptr)
    return;
  // Cancelling comes first because the release may delete the request. It also matters when
  // somebody else, such as a streaming clip, still holds a reference: releasing alone would let
  // the transfer run on.
  if (cancel != 0)
    request->Cancel();
  request->Release();
}

void WWW_InitWWW(MonoObject* self, MonoString* url, MonoArray* postData, MonoArray* headers)
{
  ScriptingRequireArgument(self);
  // Kept at full width until the range check below; narrowed earlier, a huge length could turn
  // negative and be mistaken for -1, which means no POST.
  const uintptr_t postLength = postData != nullptr ? GetScriptArrayLength(postData) : 0;
  if (postLength > uintptr_t(std::numeric_limits<int32_t>::max()))
    RaiseArgumentException("Post data of %zu bytes is more than a request can send", size_t(postLength));
  // An empty array still asks for a POST; the request refuses it with its own error.
  static const uint8_t kNoBytes = 0;
  // Three cases reach Create: no array gives null and -1, an empty array gives the address of
  // kNoBytes and 0, and a filled one gives its first byte and its length.
  const uint8_t* bytes = nullptr;
  if (postData != nullptr)
    bytes = postLength != 0 ? static_cast<const uint8_t*>(GetScriptArrayElementAddress(postData, 1, 0)) : &kNoBytes;
  const std::vector<LabeledString> strings = ScriptStrings(headers);
  const LabeledString address = MonoStringToUtf8String(url);
  WWW* request = WWW::Create(address, bytes,
                             postData != nullptr ? int32_t(postLength) : -1, PairWWWHeaders(strings), false, 0);
  // The new request exists before the old one is released, so the wrapper goes straight from one
  // to the other.
  AdoptRequest(self, request);
}

// The constructor for cached downloads. It puts a WWWCached request in the same wrapper field,
// which is why the calls that hand out raw data have to test the type.
void WWW_ctor(MonoObject* self, MonoString* url, int32_t version)
{
  ScriptingRequireArgument(self);
  const LabeledString address = MonoStringToUtf8String(url);
  AdoptRequest(self, WWWCached::Create(address, version));
}

MonoString* WWW_get_responseHeadersString(MonoObject* self)
{
  return StdStringToMonoString(Request(self).GetResponseHeaders());
}

MonoArray* WWW_get_bytes(MonoObject* self)
{
  WWW& request = Request(self);
  // A cached request ends here with null and a logged error, before its policy is looked at. A
  // download that isn't ready gives an empty array instead.
  if (RefuseCachedData(request))
    return nullptr;
  RequirePolicy(request);
  if (!request.HasDownloadedOrMayBlock())
    return BytesToScriptArray(nullptr, 0);
  const uint8_t* data = request.GetData();
  return BytesToScriptArray(data, request.GetSize());
}

int32_t WWW_get_size(MonoObject* self)
{
  WWW& request = Request(self);
  if (!request.HasDownloadedOrMayBlock())
    return 0;
  // A download past 2 GB reads as the largest size a script can hold.
  const size_t size = request.GetSize();
  // Clamped, not cast: 3221225472 bytes read as 2147483647, where a plain cast would give a
  // negative size.
  return size > size_t(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max() : int32_t(size);
}

MonoString* WWW_get_error(MonoObject* self)
{
  const LabeledString error = Request(self).GetError();
  // Null stands for no error, so a script can test the property against null.
  return error.empty() ? nullptr : StdStringToMonoString(error);
}

MonoObject* WWW_GetTexture(MonoObject* self, uint8_t markNonReadable)
{
  WWW& request = Request(self);
  if (RefuseCachedData(request))
    return nullptr;
  // Unlike WWW_get_bytes, an unfinished download doesn't end the call. The script still gets a
  // texture, and LoadImage is handed null data with size 0.
  const bool downloaded = request.HasDownloadedOrMayBlock();
  Texture2D* texture = static_cast<Texture2D*>(ProduceObject<Texture2D>(kMemTexture, kCreateObjectDefault));
  if (texture == nullptr)
    throw std::bad_alloc();
  AssignInstanceId(texture);
  texture->Reset();
  texture->PostLoad(kPostLoadCreated);
  // Runs before LoadImage, so screen reads are already off when the pixels enter the texture.
  ForbidScreenReadWithoutPolicy(request);
  LoadImage(*texture, downloaded ? request.GetData() : nullptr, downloaded ? request.GetSize() : 0,
            kImageCompressionNone, markNonReadable != 0);
  return ObjectToScriptObject(texture);
}

void WWW_LoadImageIntoTexture(MonoObject* self, MonoObject* texture)
{
  WWW& request = Request(self);
  // Returns before the texture argument is looked at, so a bad texture goes unreported until the
  // data is there.
  if (RefuseCachedData(request) || !request.HasDownloadedOrMayBlock())
    return;
  Texture2D* target = ScriptingRequiredObjectArgument<Texture2D>(texture);
  ForbidScreenReadWithoutPolicy(request);
  const int32_t format = target->GetTextureFormat();
  // A target that already has a DXT format asks for dithered DXT compression of the new image;
  // other formats ask for none.
  const bool compressed = format == kTexFormatDXT1 || format == kTexFormatDXT3 || format == kTexFormatDXT5;
  LoadImage(*target, request.GetData(), request.GetSize(),
            compressed ? kImageCompressionDXTDithered : kImageCompressionNone, false);
}

MonoObject* WWW_GetAudioClip(MonoObject* self, uint8_t threeD, uint8_t stream, int32_t audioType)
{
  // There is no test for a finished download: the clip is given the request itself and can be made
  // while bytes still arrive.
  WWW& request = Request(self);
  if (RefuseCachedData(request))
    return nullptr;
  AudioClip* clip = static_cast<AudioClip*>(ProduceObject<AudioClip>(kMemAudio, kCreateObjectDefault));
  if (clip == nullptr)
    throw std::bad_alloc();
  AssignInstanceId(clip);
  clip->Reset();
  // Set before InitStream, so the flag is in place when the stream is set up.
  clip->m_3D = threeD != 0;
  if (!clip->InitStream(&request, nullptr, stream != 0, audioType))
  {
    // The half-made clip already has an instance ID and no script object refers to it, so it is
    // destroyed here rather than left behind.
    DestroyObjectById(clip->GetInstanceID());
    return nullptr;
  }
  return ObjectToScriptObject(clip);
}

MonoObject* WWW_get_movie(MonoObject* self)
{
  WWW& request = Request(self);
  if (RefuseCachedData(request))
    return nullptr;
  MovieTexture* movie = static_cast<MovieTexture*>(ProduceObject<MovieTexture>(kMemTexture, kCreateObjectDefault));
  if (movie == nullptr)
    throw std::bad_alloc();
  AssignInstanceId(movie);
  movie->Reset();
  // The movie takes the request itself, not its bytes, so this call doesn't ask whether the
  // download has finished.
  movie->SetMovieStream(&request);
  DontDestroyOnLoadIfPlaying(movie);
  return ObjectToScriptObject(movie);
}

uint8_t WWW_get_isDone(MonoObject* self)
{
  return Request(self).IsDone() ? 1 : 0;
}

MonoString* WWW_GetURL(MonoString* url)
{
  const LabeledString address = MonoStringToUtf8String(url);
  // No script wrapper owns this request, so the local holder keeps the creator's reference and
  // releases it on the early return as well as at the end.
  RequestReference held{WWW::Create(address, nullptr, -1, WWWHeaders(), false, 0)};
  RequirePolicy(*held.request);
  if (!held.request->HasDownloadedOrMayBlock())
    return NewMonoStringOrEmpty("");
  const char* data = reinterpret_cast<const char*>(held.request->GetData());
  const size_t size = data != nullptr ? held.request->GetSize() : 0;
  // The text ends at the first zero byte, as a C string made of the data would.
  const void* zero = size != 0 ? memchr(data, 0, size) : nullptr;
  // For the bytes 'a', 'b', 0, 'c' the length is 2 and the text is "ab". Without a zero byte all
  // of the data is used, which needs no terminator because the length is passed along.
  const size_t length = zero != nullptr ? size_t(static_cast<const char*>(zero) - data) : size;
  MonoString* text = length != 0 ? TextRangeToMonoString(data, length) : nullptr;
  // Empty data and a failed conversion both end in the empty string.
  return text != nullptr ? text : NewMonoStringOrEmpty("");
}

float WWW_get_progress(MonoObject* self)
{
  return Request(self).GetProgress();
}

float WWW_get_uploadProgress(MonoObject* self)
{
  return Request(self).GetUploadProgress();
}

// Loads nothing: once the data is there and the policy allows it, the request's URL is written to
// the log.
void WWW_LoadBrimoWeb(MonoObject* self)
{
  WWW& request = Request(self);
  if (!request.HasDownloadedOrMayBlock())
    return;
  RequirePolicy(request);
  LogString(FormatString("Requested loading brimo web file %s. This will only be loaded in the web player.",
                         request.GetUrl()).c_str());
}

MonoObject* WWW_get_oggVorbis(MonoObject* self)
{
  // Asked before the wrapper is touched, so on a platform without ogg support the answer is the
  // same error whatever state the request is in.
  const int32_t oggType = AudioTypeFromExtension("ogg");
  if (oggType == 0)
  {
    ErrorString("Streaming of 'ogg' on this platform is not supported");
    return nullptr;
  }
  WWW& request = Request(self);
  if (RefuseCachedData(request) || !request.HasDownloadedOrMayBlock())
    return nullptr;
  const size_t size = request.GetSize();
  // InitFromData takes a 32-bit size. A larger download is turned away before a clip exists, so
  // there is nothing to clean up.
  if (size > std::numeric_limits<uint32_t>::max())
    return nullptr;
  AudioClip* clip = static_cast<AudioClip*>(ProduceObject<AudioClip>(kMemAudio, kCreateObjectDefault));
  if (clip == nullptr)
    throw std::bad_alloc();
  AssignInstanceId(clip);
  clip->Reset();
  const std::string_view url = request.GetUrl();
  // The clip is named after the last part of the URL: "music/theme.ogg" gives "theme.ogg". A URL
  // without a slash is used whole, and anything after the file name, such as a query, stays in the
  // name.
  const size_t slash = url.find_last_of('/');
  clip->SetName(std::string(slash == std::string_view::npos ? url : url.substr(slash + 1)).c_str());
  // Decompressed on load from the clip's own copy of the data.
  if (!clip->InitFromData(request.GetData(), uint32_t(size), false, false, 0, false, oggType, 0))
  {
    DestroyObjectById(clip->GetInstanceID());
    return nullptr;
  }
  // Keeps the clip across level loads; WWW_GetAudioClip doesn't do this for its clips.
  DontDestroyOnLoad(*clip);
  return ObjectToScriptObject(clip);
}

MonoString* WWW_get_url(MonoObject* self)
{
  return CStringToMonoString(Request(self).GetUrl());
}

MonoObject* WWW_get_assetBundle(MonoObject* self)
{
  // Cached requests are let through here, since the bundle is the one product they have.
  return ObjectToScriptObject(AssetBundleFromWWW(Request(self)));
}

int32_t WWW_get_threadPriority(MonoObject* self)
{
  return Request(self).GetThreadPriority();
}

void WWW_set_threadPriority(MonoObject* self, int32_t priority)
{
  // Goes through the virtual setter, which WWWDownload overrides, while the getter only reads the
  // stored value.
  Request(self).SetThreadPriority(priority);
}

// Returns false when the wrapper holds no request. Nothing has been arranged then, and neither
// callback nor cleanup will run from here, so userData stays the caller's to deal with.
bool WaitForDownloadInCoroutine(MonoObject* download, DelayedCallFunction* callback, Object* behaviour, void* userData,
                                CleanupUserData* cleanup)
{
  // Reads the field directly rather than through Request, so a disposed download is reported by
  // the return value.
  WWW* request = static_cast<WWW*>(GetWrapperNativePtr(download));
  if (request == nullptr)
    return false;
  WWW::CallWhenDone(request, callback, behaviour, userData, cleanup);
  return true;
}

// The two functions belong together: the second drops the waits that the first arranged, by the
// instance ID of the waiting object.
void InstallWWWCoroutineWait()
{
  SetCoroutineDownloadWaitFunction(&WaitForDownloadInCoroutine, &WWW::CancelCallsWhenDone);
}

// --- Caching -----------------------------------------------------------------------------

uint8_t Caching_CleanCache()
{
  return GetCachingManager().CleanCache() ? 1 : 0;
}

uint8_t Caching_CleanNamedCache(MonoString* name)
{
  const LabeledString folder = MonoStringToUtf8String(name);
  return GetCachingManager().CleanNamedCache(folder) ? 1 : 0;
}

uint8_t Caching_IsVersionCached(MonoString* url, int32_t version)
{
  const LabeledString address = MonoStringToUtf8String(url);
  return GetCachingManager().IsVersionCached(address, version) ? 1 : 0;
}

uint8_t Caching_MarkAsUsed(MonoString* url, int32_t version)
{
  const LabeledString address = MonoStringToUtf8String(url);
  return GetCachingManager().MarkAsUsed(address, version) ? 1 : 0;
}

MonoArray* Caching_get_index()
{
  MonoManager* manager = GetMonoManager();
  MonoClass* klass = manager != nullptr ? manager->FindEngineClass("CacheIndex", false) : nullptr;
  // A reference to the manager's own list, not a copy, so the index must not change while the loop
  // runs.
  const std::vector<std::unique_ptr<Cache>>& caches = GetCachingManager().GetIndex();
  MonoArray* array = CreateScriptArray(klass, caches.size());
  if (array == nullptr)
    return nullptr;
  for (size_t i = 0; i < caches.size(); ++i)
  {
    // The name is made before the element is reached: making it may collect.
    MonoString* name = StdStringToMonoString(caches[i]->GetName());
    // The engine assembly's CacheIndex was checked against this layout when it loaded.
    auto* element = static_cast<ScriptingCacheIndex*>(GetScriptArrayElementAddress(array, sizeof(ScriptingCacheIndex), i));
    // Keeps the low 32 bits and wraps instead of clamping: 5368709120 bytes read as 1073741824.
    // Caching_get_spaceUsed gives the full 64-bit figure for the current cache.
    element->bytesUsed = int32_t(uint32_t(uint64_t(caches[i]->GetSpaceOccupied())));
    element->expires = int32_t(uint32_t(uint64_t(caches[i]->GetExpirationTime())));
    // A reference inside the array: stored through the collector's barrier.
    mono_gc_wbarrier_set_arrayref(array, &element->name, reinterpret_cast<MonoObject*>(name));
  }
  return array;
}

int64_t Caching_get_spaceFree()
{
  return CurrentCache().GetSpaceFree();
}

int64_t Caching_get_maximumAvailableDiskSpace()
{
  return CurrentCache().GetMaximumAvailableDiskSpace();
}

void Caching_set_maximumAvailableDiskSpace(int64_t bytes)
{
  CurrentCache().SetMaximumAvailableDiskSpace(bytes);
}

int64_t Caching_get_spaceUsed()
{
  return CurrentCache().GetSpaceOccupied();
}

int32_t Caching_get_expirationDelay()
{
  return CurrentCache().GetExpirationDelay();
}

void Caching_set_expirationDelay(int32_t seconds)
{
  CurrentCache().SetExpirationDelay(seconds);
}

uint8_t Caching_get_enabled()
{
  return GetCachingManager().GetEnabled() ? 1 : 0;
}

void Caching_set_enabled(uint8_t enabled)
{
  GetCachingManager().SetEnabled(enabled != 0);
}

uint8_t Caching_get_ready()
{
  return CurrentCache().IsReady() ? 1 : 0;
}

// --- BrimoLogWriter ----------------------------------------------------------------------

void BrimoLogWriter_WriteStringToBrimoLog(MonoString* text)
{
  if (text == nullptr)
    return;
  char* utf8 = mono_string_to_utf8(text);
  if (utf8 == nullptr)
    return;
  // The text is passed as an argument, not as the format, so a percent sign in a script's message
  // is printed as it stands.
  LogPrintf("%s", utf8);
  // mono_string_to_utf8 allocates a new buffer that the caller owns, and it has to go back through
  // g_free.
  g_free(utf8);
}

#pragma once
// The native side of the scripts' download API: BrimoEngine.WWW (a request
// and what is made from its data), BrimoEngine.Caching (the download cache)
// and BrimoEngine.BrimoLogWriter (the writer behind the managed console).
//
// A managed WWW holds one reference to its native request (a download or a
// cached request) in m_Ptr; DestroyWWW gives it up and clears the field, and
// every later call raises "WWW class has already been disposed.". The raw
// data of a cached request is refused with the request's error and null: its
// only product is the asset bundle. Data that is not ready is no exception:
// the calls answer empty, 0 or null after the request logs why.
//
// What it does with script input: header strings are taken as name, value
// pairs (an odd last one is ignored); the request refuses names and values
// that hold line breaks. Post data longer than a request can carry is refused.

#include <cstdint>
#include <span>
#include "Runtime/Export/WWW/WWW.h"
#include "Runtime/Mono/MonoTypes.h"

// One element of the managed Caching.index array (CacheIndex).
struct ScriptingCacheIndex
{
  MonoString* name;
  int32_t bytesUsed;
  int32_t expires;
};

// Name, value pairs of the strings; an odd last string is ignored, and a
// later equal name replaces the earlier value.
WWWHeaders PairWWWHeaders(std::span<const LabeledString> strings);

void WWW_DestroyWWW(MonoObject* self, uint8_t cancel);
void WWW_InitWWW(MonoObject* self, MonoString* url, MonoArray* postData, MonoArray* headers);
void WWW_ctor(MonoObject* self, MonoString* url, int32_t version);
MonoString* WWW_get_responseHeadersString(MonoObject* self);
MonoArray* WWW_get_bytes(MonoObject* self);
int32_t WWW_get_size(MonoObject* self);
MonoString* WWW_get_error(MonoObject* self);
// A new texture holding the downloaded image (or the question mark),
// uncompressed, readable unless asked otherwise.
MonoObject* WWW_GetTexture(MonoObject* self, uint8_t markNonReadable);
// The downloaded image into the given texture, compressed when the texture
// is DXT; nothing while the download is not done.
void WWW_LoadImageIntoTexture(MonoObject* self, MonoObject* texture);
uint8_t WWW_get_isDone(MonoObject* self);
// A new clip streaming the download (BrimoEngine.WWW::GetAudioClip): the
// type from the URL's extension when audioType is 0; null when it cannot
// be told (logged) or for a cached request.
MonoObject* WWW_GetAudioClip(MonoObject* self, uint8_t threeD, uint8_t stream, int32_t audioType);
// A movie texture that plays from the download as it arrives (null for a
// cached request, logged), with a clip for its sound; both survive level loads.
MonoObject* WWW_get_movie(MonoObject* self);
MonoString* WWW_GetURL(MonoString* url);
float WWW_get_progress(MonoObject* self);
float WWW_get_uploadProgress(MonoObject* self);
void WWW_LoadBrimoWeb(MonoObject* self);
// The downloaded Ogg Vorbis file as a 2D clip kept across level loads, named
// after the URL's last component; null (the clip deleted) when it does not load.
MonoObject* WWW_get_oggVorbis(MonoObject* self);
MonoString* WWW_get_url(MonoObject* self);
MonoObject* WWW_get_assetBundle(MonoObject* self);
int32_t WWW_get_threadPriority(MonoObject* self);
void WWW_set_threadPriority(MonoObject* self, int32_t priority);

// A coroutine that yields a WWW steps again in the frame after its request is
// done (WWW::CallWhenDone); a disposed WWW wakes it after the next Update.
bool WaitForDownloadInCoroutine(MonoObject* download, DelayedCallFunction* callback, Object* behaviour, void* userData,
                                CleanupUserData* cleanup);
// Hands WaitForDownloadInCoroutine to the scripting host (engine bindings start-up).
void InstallWWWCoroutineWait();

uint8_t Caching_CleanCache();
uint8_t Caching_CleanNamedCache(MonoString* name);
uint8_t Caching_IsVersionCached(MonoString* url, int32_t version);
uint8_t Caching_MarkAsUsed(MonoString* url, int32_t version);
MonoArray* Caching_get_index();
int64_t Caching_get_spaceFree();
int64_t Caching_get_maximumAvailableDiskSpace();
void Caching_set_maximumAvailableDiskSpace(int64_t bytes);
int64_t Caching_get_spaceUsed();
int32_t Caching_get_expirationDelay();
void Caching_set_expirationDelay(int32_t seconds);
uint8_t Caching_get_enabled();
void Caching_set_enabled(uint8_t enabled);
uint8_t Caching_get_ready();

void BrimoLogWriter_WriteStringToBrimoLog(MonoString* text);

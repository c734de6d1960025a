// The client's display lists: recording into a growable stream, the patches
// property-driven values leave, and calling a list (through the stream, or
// replayed at once without a worker thread).
#include <cstring>
#include "External/glazekit/Library/PropertySheet.h"
#include "External/glazekit/Library/TextureStage.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceWorker.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// A value that may change between calls: read again by name at each call.
bool IsRefreshed(GlazeKit::PropertySource source)
{
  // Values found in the sheet itself fail this test: what was written while recording stays fixed
  // in the list. A name found nowhere (kPropertyDefault) passes, since it may have a value by the
  // time of a later call.
  return source == GlazeKit::kPropertyFromGlobal || source == GlazeKit::kPropertyFromBuiltin ||
         source == GlazeKit::kPropertyDefault;
}

size_t AlignUp4(size_t offset)
{
  // Rounds up to the next multiple of the granularity, which must be a power of two for the mask
  // to work. With a granularity of 4, 13 becomes (13 + 3) & ~3 = 16, and 16 stays 16.
  return (offset + ThreadedStreamBuffer::kGranularity - 1) & ~(ThreadedStreamBuffer::kGranularity - 1);
}
}

// --- Live scope --------------------------------------------------------------

GfxDeviceClient::LiveScope::LiveScope(GfxDeviceClient& client, bool spoilsRecording) : m_Client(client)
{
  // Outside a recording the client already writes to its live target, so there is nothing to
  // redirect or put back.
  if (!client.IsRecording())
    return;
  // True for work that happens once, now, and that a replay could not repeat, such as a delete or
  // a read-back. State objects and fog variants pass false, because a list can go on using them.
  if (spoilsRecording)
    client.MarkRecordingUnusable();
  m_Active = true;
  // Both members are saved before they are overwritten. Without a worker LiveEncode may differ
  // from the recording's setting, so restoring the stream alone would not be enough.
  m_SavedStream = client.m_Stream;
  m_SavedEncode = client.m_Encode;
  client.m_Stream = &client.m_LiveStream;
  client.m_Encode = client.LiveEncode();
  client.CheckWorker();
}

GfxDeviceClient::LiveScope::~LiveScope()
{
  // Decided by what the constructor did, so a scope that redirected nothing restores nothing.
  if (!m_Active)
    return;
  m_Client.m_Stream = m_SavedStream;
  m_Client.m_Encode = m_SavedEncode;
}

// --- Recording ---------------------------------------------------------------

void GfxDeviceClient::MarkRecordingUnusable()
{
  // Does nothing outside a recording, so callers such as the texture uploads need no test of their
  // own.
  if (IsRecording())
    m_Recording.unusable = true;
}

// Where the next aligned block will land. Ask after the command's record is written and before its
// trailing data is, as SetTextureCombiners does.
size_t GfxDeviceClient::NextRecordedOffset() const
{
  return AlignUp4(m_Recording.stream.GetAllocatedSize());
}

// Points the setters at a stream of its own until EndRecording. With callAfter set, EndRecording
// also calls the new list once.
bool GfxDeviceClient::BeginRecording(bool callAfter)
{
  if (IsRecording())
  {
    ErrorString("BeginRecording: a display list is already being recorded; recordings do not nest");
    return false;
  }
  // The stream is created at the first recording and merely reset for later ones.
  if (m_Recording.stream.GetMode() != ThreadedStreamBuffer::kModeGrowable)
    m_Recording.stream.Create(ThreadedStreamBuffer::kModeGrowable, 0);
  m_Recording.stream.ResetGrowable();
  m_Recording.facts = GfxRecordingFacts();
  // The flags start from the programs active now: bit 1 fills entry 1 and bit 2 fills entry 2, so
  // a mask of 3 sets both. SetGpuPrograms overwrites them.
  m_Recording.facts.programFlags[1] = (m_ActiveShaders & 1) != 0;
  m_Recording.facts.programFlags[2] = (m_ActiveShaders & 2) != 0;
  m_Recording.unusable = false;
  m_Recording.callAfter = callAfter;
  m_Recording.calledLists.clear();
  // Setters change the client's fog and program copies while they record. EndRecording needs the
  // old values to undo that.
  m_Recording.savedFog = m_FogParams;
  m_Recording.savedActiveShaders = m_ActiveShaders;
  m_RecordingDepth = 1;
  m_Stream = &m_Recording.stream;
  // Set even without a worker thread; otherwise the setters would call the real device instead of
  // being recorded.
  m_Encode = true;
  return true;
}

// Returns true just for a list that may be called again, and then hands the caller one reference
// through outDisplayList. A null outDisplayList is allowed: the list is then released here.
bool GfxDeviceClient::EndRecording(GfxDisplayList** outDisplayList)
{
  if (outDisplayList != nullptr)
    *outDisplayList = nullptr;
  if (!IsRecording())
    return false;
  // The end marker has to be in the stream before the list is built, because the list takes the
  // buffer and its size as they are at that moment.
  WriteGfxCommand(m_Recording.stream, kGfxCmd_DisplayListEnd);
  ThreadedDisplayList* list =
    new ThreadedDisplayList(m_Recording.stream.GetBuffer(), m_Recording.stream.GetAllocatedSize(), m_Worker,
                            m_Recording.facts);
  // Being fit to keep and being fit to call once are separate questions. A recording that holds a
  // texture upload with callAfter set gives usable false and callAfter true: it is called below,
  // then released, and the result is false.
  const bool usable = !m_Recording.unusable && list->IsValid();
  const bool callAfter = m_Recording.callAfter && list->IsValid();
  std::vector<GfxDisplayList*> calledLists;
  calledLists.swap(m_Recording.calledLists);

  // Back to the live stream, with the client's copies as they were before
  // the recording: what it recorded has not happened yet.
  m_Recording.stream.ResetGrowable();
  m_Recording.facts = GfxRecordingFacts();
  m_Recording.unusable = m_Recording.callAfter = false;
  m_RecordingDepth = 0;
  m_Stream = &m_LiveStream;
  m_Encode = LiveEncode();
  CheckWorker();
  // Restored before the call below, which applies the list's own fog and programs on top. In the
  // other order these lines would wipe them.
  m_FogParams = m_Recording.savedFog;
  m_ActiveShaders = m_Recording.savedActiveShaders;

  // The call comes after the switch to the live stream, because CallDisplayList writes to whatever
  // m_Stream points at.
  if (callAfter)
    CallDisplayList(*list);
  else
    // No replay will reach the calls recorded in it: their references end here.
    for (GfxDisplayList* called : calledLists)
      called->Release();
  if (!usable)
  {
    // Drops the creator's reference. A call sent to the worker took one of its own, so the list
    // lasts until that is dropped too.
    list->Release();
    return false;
  }
  if (outDisplayList != nullptr)
    *outDisplayList = list;
  else
    list->Release();
  return true;
}

// Sends the list with fresh patch values, or replays it here, then brings the client's fog and
// program copies in line with what the list sets.
void GfxDeviceClient::CallDisplayList(ThreadedDisplayList& list)
{
  if (m_Encode)
  {
    CheckWorker();
    if (IsRecording())
    {
      // One reference would have to serve every replay of the outer list.
      MarkRecordingUnusable();
      m_Recording.calledLists.push_back(&list);
    }
    // Nobody reads a dead stream: a reference sent there would never be dropped.
    if (m_Stream != &m_DeadStream)
    {
      // Taken before the command is published, so that the caller may release the list straight
      // after this method returns.
      list.AddRef();
      Write(kGfxCmd_DisplayList, GfxCmdBlock<ThreadedDisplayList*>{&list});
      // The current patch values go directly behind the command and must be in the stream before
      // the submit.
      list.WritePatchValues(*m_Stream);
      SubmitCommands();
    }
  }
  else
  {
    // Without a worker the values are refreshed in the list itself, which has to happen before the
    // replay reads them.
    list.RefreshPatchesInPlace();
    m_Worker->RunDisplayList(&list);
  }
  const GfxRecordingFacts& facts = list.GetFacts();
  // fogState has three cases: the list turned fog off, a value of 0 or more is the offset of its
  // last fog block, and another negative value means it left fog alone.
  if (facts.fogState == GfxRecordingFacts::kFogDisabledByList)
    m_FogParams.mode = kFogDisabled;
  else if (facts.fogState >= 0)
    m_FogParams = list.RefreshFog();
  // A list that set no programs leaves the mask as it is.
  if (facts.programsSet)
    m_ActiveShaders = (facts.programFlags[1] ? 1 : 0) | (facts.programFlags[2] ? 2 : 0);
}

// --- Patches -----------------------------------------------------------------

void GfxDeviceClient::NoteFloatPatch(const GlazeKit::FloatValue& value, const GlazeKit::PropertySheet* props,
                                     size_t offset)
{
  // A name of -1 marks a constant, whose recorded value is right for every call.
  if (!IsRecording() || value.name == -1)
    return;
  GlazeKit::PropertySource source;
  // The looked-up value is ignored here; the lookup is made to learn where the value comes from.
  GlazeKit::LookupFloat(props, FastPropertyName(value.name), &source);
  if (IsRefreshed(source))
    m_Recording.facts.patches.floats.push_back(GfxPatch{value.name, nullptr, offset});
}

void GfxDeviceClient::NoteVectorPatch(const GlazeKit::VectorValue& value, const GlazeKit::PropertySheet* props,
                                      size_t offset)
{
  if (!IsRecording())
    return;
  if (value.name == -1)
  {
    // A vector without a name may still have named components, so each is noted at its own place:
    // with offset 100, component 2 lies at 108.
    for (int32_t i = 0; i < 4; ++i)
      NoteFloatPatch(value.components[i], props, offset + size_t(i) * sizeof(float));
    return;
  }
  GlazeKit::PropertySource source;
  GlazeKit::LookupVector(props, FastPropertyName(value.name), &source);
  if (IsRefreshed(source))
    m_Recording.facts.patches.vectors.push_back(GfxPatch{value.name, nullptr, offset});
}

void GfxDeviceClient::NoteTextureStagePatches(const GlazeKit::TextureStage& stage,
                                              const GlazeKit::PropertySheet* props, size_t offset)
{
  if (!IsRecording())
    return;
  const GlazeKit::TextureBinding& binding = stage.texture;
  GlazeKit::PropertySource source = GlazeKit::kPropertyFromSheet;
  GlazeKit::TexEnv* env =
    GlazeKit::PropertySheet::GetTexEnv(props, FastPropertyName(binding.textureName), kTexDimAny, &source);
  if (env == nullptr)
  {
    // Nothing to refresh it from at a call.
    MarkRecordingUnusable();
    return;
  }
  // The texture and its matrix are judged separately, so either one can need refreshing without
  // the other.
  uint32_t flags = IsRefreshed(source) ? uint32_t(kTexturePatchTextureRecorded) : 0u;
  // The binding's own matrix name wins over the one the texture environment supplies.
  // kTexturePatchMatrixNamed below records which of the two it was.
  const int32_t matrixName = binding.matrixName != -1 ? binding.matrixName : env->GetMatrixName();
  if (matrixName != -1)
  {
    GlazeKit::PropertySource matrixSource;
    GlazeKit::LookupMatrix(props, FastPropertyName(matrixName), &matrixSource);
    if (IsRefreshed(matrixSource))
      flags |= kTexturePatchMatrixRecorded | (binding.matrixName != -1 ? uint32_t(kTexturePatchMatrixNamed) : 0u);
  }
  if (flags != 0)
    m_Recording.facts.patches.textures.push_back(
      GfxTexturePatch{binding.textureName, matrixName, env, int32_t(kTexDimAny), offset, flags});
}

// --- Property-driven state ---------------------------------------------------

void GfxDeviceClient::SetBlendStateFromProperties(const DeviceBlendState* state, const GlazeKit::FloatValue& alphaRef,
                                                  const GlazeKit::PropertySheet* props)
{
  SetBlendState(state, alphaRef.Resolve(props));
  // The reference value is the command's last word.
  if (IsRecording())
    NoteFloatPatch(alphaRef, props, m_Recording.stream.GetAllocatedSize() - sizeof(float));
}

void GfxDeviceClient::SetMaterialFromProperties(const GlazeKit::VectorValue& ambient,
                                                const GlazeKit::VectorValue& diffuse,
                                                const GlazeKit::VectorValue& specular,
                                                const GlazeKit::VectorValue& emissive,
                                                const GlazeKit::FloatValue& shininess,
                                                const GlazeKit::PropertySheet* props)
{
  // The base call must leave the material command as the last thing in the stream: the block's
  // start is found below by counting back from the end.
  GfxDevice::SetMaterialFromProperties(ambient, diffuse, specular, emissive, shininess, props);
  if (!IsRecording())
    return;
  const size_t block = m_Recording.stream.GetAllocatedSize() - sizeof(GfxCmdSetMaterial);
  NoteVectorPatch(ambient, props, block + offsetof(GfxCmdSetMaterial, ambient));
  NoteVectorPatch(diffuse, props, block + offsetof(GfxCmdSetMaterial, diffuse));
  NoteVectorPatch(specular, props, block + offsetof(GfxCmdSetMaterial, specular));
  NoteVectorPatch(emissive, props, block + offsetof(GfxCmdSetMaterial, emissive));
  NoteFloatPatch(shininess, props, block + offsetof(GfxCmdSetMaterial, shininess));
}

void GfxDeviceClient::SetColorFromProperty(const GlazeKit::VectorValue& color, const GlazeKit::PropertySheet* props)
{
  GfxDevice::SetColorFromProperty(color, props);
  // The colour is the last thing in its command, so its offset is the stream's size less one
  // Vector4f.
  if (IsRecording())
    NoteVectorPatch(color, props, m_Recording.stream.GetAllocatedSize() - sizeof(Vector4f));
}

void GfxDeviceClient::EnableFogFromProperties(int32_t fogMode, const GlazeKit::FloatValue& start,
                                              const GlazeKit::FloatValue& end, const GlazeKit::FloatValue& density,
                                              const GlazeKit::VectorValue& color, const GlazeKit::PropertySheet* props)
{
  GfxDevice::EnableFogFromProperties(fogMode, start, end, density, color, props);
  if (!IsRecording())
    return;
  // EnableFog noted where the block starts.
  const size_t block = size_t(m_Recording.facts.fogState);
  NoteVectorPatch(color, props, block + offsetof(GfxFogParams, color));
  NoteFloatPatch(start, props, block + offsetof(GfxFogParams, start));
  NoteFloatPatch(end, props, block + offsetof(GfxFogParams, end));
  NoteFloatPatch(density, props, block + offsetof(GfxFogParams, density));
}

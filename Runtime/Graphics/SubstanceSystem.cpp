/*
 * Schedules procedural texture generation across the main thread and a worker. A material without
 * an engine handle waits in the link queue; once linked, its job passes from the processing queue
 * to the current slot and on to the processed list, from which Update uploads the outputs. Input
 * values set ahead of a request wait in the pending list and travel with the job. The kit's hooks
 * find the job they serve through the current slot. Update must keep running on the main thread,
 * since it prepares inputs for linking, advances the link timer and drains finished jobs.
 */
#include "Runtime/Graphics/SubstanceSystem.h"

#include <algorithm>
#include <cstring>
#include "Runtime/Graphics/ProceduralTexture.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/PlayerLoopHooks.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/TimeSource.h"

namespace
{
// Counts link attempts so waits can give up on materials that never link.
std::atomic<int32_t> gLinkAttempts{0};

bool UsesPackageOf(const ProceduralMaterial* current, const void* what)
{
  return current->GetPackage() == what;
}
// True for the material itself or for another one on the same engine handle. The null test keeps
// two unlinked materials, whose handles are both null, from counting as sharing one.
bool SharesHandleWith(const ProceduralMaterial* current, const void* what)
{
  const ProceduralMaterial* material = static_cast<const ProceduralMaterial*>(what);
  if (current == material)
    return true;
  return material->GetEngineHandle() != nullptr && current->GetEngineHandle() == material->GetEngineHandle();
}

// Bytes of memory budget for a processing level; 3 means no limit.
uint32_t BudgetForLevel(int32_t level)
{
  switch (level)
  {
  case 0: return 134217728u;
  case 1: return 268435456u;
  case 2: return 536870912u;
  case 3: return 0u;
  // A level outside 0 to 3 gives 1, which SetMemoryBudget replaces with 134217728 when it works
  // from the current level.
  default: return 1u;
  }
}

void UpdateHook(bool stopping)
{
  if (SubstanceSystem* system = GetSubstanceSystem())
    system->Update(stopping);
}
bool IsIdleHook()
{
  SubstanceSystem* system = GetSubstanceSystem();
  // No system counts as idle, so a caller that polls for idleness is not held up by a missing one.
  return system == nullptr || system->IsIdle();
}
void WaitForAllHook(std::atomic<float>* value, float scale)
{
  if (SubstanceSystem* system = GetSubstanceSystem())
  {
    SubstanceProgress progress;
    progress.value = value;
    progress.scale = scale;
    system->WaitForAll(&progress);
  }
}
}  // namespace

// Filled and read around a generation without a lock, so it belongs to the thread that runs
// ThreadUpdate.
std::map<uint32_t, ProceduralTexture*>& GetOutputTextureMap()
{
  static std::map<uint32_t, ProceduralTexture*> map;
  return map;
}

// Done is capped at total, so the stored value cannot pass scale. With scale 0.5, total 4 and done
// 1 it stores 0.125; with total 0 it stores 1 whatever the scale.
void SubstanceProgress::Advance(float count)
{
  done = std::min(done + count, total);
  if (value != nullptr)
    value->store(total == 0.0f ? 1.0f : scale * done / total, std::memory_order_release);
}

// The caller owns the result; SubstanceArchive::CleanupClass deletes the one that InitializeClass
// put in place.
SubstanceSystemBase* CreateSubstanceSystem()
{
  return new SubstanceSystem();
}

SubstanceSystem::SubstanceSystem() : SubstanceSystem(Options())
{
}

// The kit hooks are set before the worker starts, so its first run already finds them. The hooks
// look the system up through the global pointer, which is still null while this constructor runs,
// and so they test for null.
SubstanceSystem::SubstanceSystem(const Options& options) : m_Options(options)
{
  substanceContextAcquire(&m_Context);
  if (m_Context != nullptr)
  {
    substanceContextSetHook(m_Context, kSubstanceHookOutputReady, reinterpret_cast<SubstanceHookFunction>(&OnOutputReady));
    substanceContextSetHook(m_Context, kSubstanceHookImageInput, reinterpret_cast<SubstanceHookFunction>(&OnImageInputWanted));
    substanceContextSetHook(m_Context, kSubstanceHookLast, &OnNothing);
    substanceContextSetHook(m_Context, kSubstanceHookBudgetExceeded, reinterpret_cast<SubstanceHookFunction>(&OnBudgetExceeded));
  }
  m_StartTime = Now();
  if (m_Options.startWorker)
  {
    m_Thread.SetName("BrimoSubstanceThread");
    m_Thread.SetPriority(kLowPriority);
    m_Thread.Run(&SubstanceSystem::ThreadMain, this, 0);
  }
  PlayerLoopHooks& hooks = GetPlayerLoopHooks();
  hooks.substanceUpdate = &UpdateHook;
  hooks.substanceIsIdle = &IsIdleHook;
  hooks.substanceWaitForAll = &WaitForAllHook;
  SetProceduralReloadHook(&ProceduralMaterial::ReloadAll);
}

SubstanceSystem::~SubstanceSystem()
{
  // The worker has to stop first: the steps below release handles, finished outputs and the
  // context that it uses.
  if (m_Thread.IsRunning())
    m_Thread.WaitForExit(true);
  PlayerLoopHooks& hooks = GetPlayerLoopHooks();
  // Clears the loop hooks only when this is the global system, so destroying one that was
  // exchanged out leaves the hooks to its replacement.
  if (hooks.substanceUpdate == &UpdateHook && GetSubstanceSystemBase() == this)
  {
    hooks.substanceUpdate = nullptr;
    hooks.substanceIsIdle = nullptr;
    hooks.substanceWaitForAll = nullptr;
    SetProceduralReloadHook(nullptr);
  }
  // Engine handles belong to the context: materials that outlive the system
  // link again under the next one.
  {
    Mutex::AutoLock lock(m_MaterialsLock);
    for (ProceduralMaterial* material : m_Materials)
      material->ReleaseHandle();
  }
  // Texture data never uploaded goes back before the context does.
  for (JobPtr& job : m_ProcessedJobs)
    for (auto& output : job->outputs)
      substanceContextFreeOutput(m_Context, &output.second);
  m_ProcessedJobs.clear();
  if (m_Context != nullptr)
    substanceContextReturn(m_Context);
}

double SubstanceSystem::Now() const
{
  return m_Options.clock != nullptr ? m_Options.clock() : GetTimeSinceStartup();
}

// Changes the worker's priority at once, but the processor share only reaches the kit with the
// next SetMemoryBudget.
void SubstanceSystem::SetProcessorUsage(int32_t usage)
{
  m_ProcessorUsage.store(usage, std::memory_order_relaxed);
  m_Thread.SetPriority(usage == 2 || usage == 3 ? kNormalPriority : kLowPriority);
}

// Registering twice is harmless, and a repeated call picks up a material that has become animated
// since the first. The lists hold plain pointers without ownership, so RemoveMaterial must run
// before a registered material is destroyed.
void SubstanceSystem::RegisterMaterial(ProceduralMaterial* material)
{
  Mutex::AutoLock lock(m_MaterialsLock);
  if (std::find(m_Materials.begin(), m_Materials.end(), material) == m_Materials.end())
    m_Materials.push_back(material);
  if ((material->GetFlags() & ProceduralMaterial::kFlagAnimated) != 0 &&
      std::find(m_AnimatedMaterials.begin(), m_AnimatedMaterials.end(), material) == m_AnimatedMaterials.end())
    m_AnimatedMaterials.push_back(material);
}

namespace
{
// The caller holds the lock of the list it passes and uses the result only under that lock, since
// the job may be moved on or deleted afterwards. Answers null when the material has no job there.
template<class Jobs>
SubstanceJob* FindJob(Jobs& jobs, const ProceduralMaterial* material)
{
  for (auto& job : jobs)
    if (job->material == material)
      return job.get();
  return nullptr;
}
}  // namespace

// Puts the value where the next generation will find it: in the job already queued, in the pending
// job, or straight in the material when it waits to be linked. Otherwise a new pending job is
// made, which QueueProcessing or QueueLoading must claim before the next Update clears the list.
// Values are keyed by name, so two writes to one name leave only the second.
void SubstanceSystem::QueueInput(ProceduralMaterial* material, const std::string& name, const SubstanceValue& value)
{
  {
    Mutex::AutoLock lock(m_QueueLock);
    if (SubstanceJob* job = FindJob(m_ProcessingQueue, material))
    {
      job->values[name] = value;
      return;
    }
  }
  {
    Mutex::AutoLock lock(m_PendingLock);
    if (SubstanceJob* job = FindJob(m_PendingInputs, material))
    {
      job->values[name] = value;
      return;
    }
  }
  {
    Mutex::AutoLock lock(m_LinkQueueLock);
    if (std::find(m_LinkQueue.begin(), m_LinkQueue.end(), material) != m_LinkQueue.end())
    {
      material->SetInputValue(name, value);
      return;
    }
  }
  JobPtr job = std::make_unique<SubstanceJob>();
  job->material = material;
  job->values[name] = value;
  Mutex::AutoLock lock(m_PendingLock);
  m_PendingInputs.push_back(std::move(job));
}

// Moves the pending values into the material itself, because the link queue holds bare materials
// and has no job to carry them. The pending lock is released before the link queue lock is taken,
// and a material already waiting is not added again.
void SubstanceSystem::QueueLoading(ProceduralMaterial* material)
{
  JobPtr pending;
  {
    Mutex::AutoLock lock(m_PendingLock);
    for (auto it = m_PendingInputs.begin(); it != m_PendingInputs.end(); ++it)
    {
      if ((*it)->material == material)
      {
        pending = std::move(*it);
        m_PendingInputs.erase(it);
        break;
      }
    }
  }
  if (pending != nullptr)
    for (const auto& [name, value] : pending->values)
      material->SetInputValue(name, value);
  Mutex::AutoLock lock(m_LinkQueueLock);
  if (std::find(m_LinkQueue.begin(), m_LinkQueue.end(), material) == m_LinkQueue.end())
    m_LinkQueue.push_back(material);
}

bool SubstanceSystem::InLinkQueue(const ProceduralMaterial* material)
{
  Mutex::AutoLock lock(m_LinkQueueLock);
  return std::find(m_LinkQueue.begin(), m_LinkQueue.end(), material) != m_LinkQueue.end();
}

// Sends the material to linking or to the processing queue. Without force, an unlinked material
// goes to the link queue and one already there stays, and LinkQueued queues its job later. Force
// skips both tests and is what LinkQueued itself uses.
void SubstanceSystem::QueueProcessing(ProceduralMaterial* material, bool force)
{
  // Image inputs are copied while the main thread owns their textures: the
  // generation thread reads the copies, never textures a script may change.
  if (CurrentThreadIsMainThread())
    material->CopyImageInputs();
  // LinkQueued does not generate a material carrying kFlagNotLoadTimeGenerated unless generation
  // was requested. The request is recorded here so that it survives the wait for linking.
  const auto markRequested = [material] {
    if ((material->GetFlags() & ProceduralMaterial::kFlagNotLoadTimeGenerated) != 0)
      material->SetFlags(material->GetFlags() | ProceduralMaterial::kFlagGenerationRequested);
  };
  if (!force)
  {
    if (material->GetEngineHandle() == nullptr)
    {
      markRequested();
      QueueLoading(material);
      return;
    }
    if (InLinkQueue(material))
    {
      markRequested();
      return;
    }
  }
  Mutex::AutoLock pendingLock(m_PendingLock);
  Mutex::AutoLock queueLock(m_QueueLock);
  // One queued job per material is enough, since QueueInput adds later values to it. A job that is
  // already current has left the queue, so a change made during its generation queues a further
  // run.
  if (FindJob(m_ProcessingQueue, material) != nullptr)
    return;
  for (auto it = m_PendingInputs.begin(); it != m_PendingInputs.end(); ++it)
  {
    if ((*it)->material == material)
    {
      // The pending job itself becomes the queued one, so the values gathered by QueueInput go
      // with it.
      m_ProcessingQueue.push_back(std::move(*it));
      m_PendingInputs.erase(it);
      return;
    }
  }
  JobPtr job = std::make_unique<SubstanceJob>();
  job->material = material;
  m_ProcessingQueue.push_back(std::move(job));
}

void SubstanceSystem::QueueRebuild(ProceduralMaterial* material)
{
  // Stored before the job is queued, so the worker sees the request when it reaches that job.
  // There is a single slot: a second rebuild request replaces the first if that has not been
  // consumed.
  m_RebuildBudgetMaterial.store(material, std::memory_order_release);
  QueueProcessing(material, false);
}

// Looks at the stages in the order in which work passes through them, so a job that moves on
// during the check is met at a later stage. Inputs that are merely pending do not count.
bool SubstanceSystem::IsProcessing(const ProceduralMaterial* material)
{
  if (InLinkQueue(material))
    return true;
  {
    Mutex::AutoLock lock(m_QueueLock);
    if (FindJob(m_ProcessingQueue, material) != nullptr)
      return true;
  }
  {
    Mutex::AutoLock lock(m_CurrentJobLock);
    if (m_CurrentJob != nullptr && m_CurrentJob->material == material)
      return true;
  }
  Mutex::AutoLock lock(m_ProcessedLock);
  return FindJob(m_ProcessedJobs, material) != nullptr;
}

// Unlike IsProcessing, this also counts pending inputs as work.
bool SubstanceSystem::IsIdle()
{
  {
    Mutex::AutoLock lock(m_LinkQueueLock);
    if (!m_LinkQueue.empty())
      return false;
  }
  {
    Mutex::AutoLock lock(m_PendingLock);
    if (!m_PendingInputs.empty())
      return false;
  }
  {
    Mutex::AutoLock lock(m_QueueLock);
    if (!m_ProcessingQueue.empty())
      return false;
  }
  {
    Mutex::AutoLock lock(m_ProcessedLock);
    if (!m_ProcessedJobs.empty())
      return false;
  }
  Mutex::AutoLock lock(m_CurrentJobLock);
  return m_CurrentJob == nullptr;
}

// Drops jobs that have not started; the current job and the finished ones are untouched.
void SubstanceSystem::ClearProcessingQueue()
{
  Mutex::AutoLock lock(m_QueueLock);
  m_ProcessingQueue.clear();
}

ProceduralMaterial* SubstanceSystem::GetCurrentMaterial()
{
  Mutex::AutoLock lock(m_CurrentJobLock);
  return m_CurrentJob != nullptr ? m_CurrentJob->material : nullptr;
}

// Returns once the current job no longer matches. The caller must first take matching materials
// out of the queues, or the worker could start another such job right after. On the worker itself,
// during a matching job, the wait would not end, because the worker is what clears the current
// slot.
void SubstanceSystem::WaitWhileCurrent(bool (*same)(const ProceduralMaterial*, const void*), const void* what)
{
  // The worker may be inside the kit with this handle or package: no lock is
  // held while waiting, so it can finish and take its own locks.
  for (;;)
  {
    {
      Mutex::AutoLock lock(m_CurrentJobLock);
      if (m_CurrentJob == nullptr || !same(m_CurrentJob->material, what))
        return;
    }
    Thread::Sleep(0.001);
  }
}

// Takes the material out of the lists that could start new work for it. It stays registered, and
// its finished jobs stay until RemoveMaterial deals with them.
void SubstanceSystem::RemoveMaterialFromQueues(ProceduralMaterial* material)
{
  {
    Mutex::AutoLock lock(m_MaterialsLock);
    std::erase(m_AnimatedMaterials, material);
  }
  {
    Mutex::AutoLock lock(m_LinkQueueLock);
    std::erase(m_LinkQueue, material);
  }
  {
    Mutex::AutoLock pendingLock(m_PendingLock);
    std::erase_if(m_PendingInputs, [material](const JobPtr& job) { return job->material == material; });
  }
  {
    Mutex::AutoLock lock(m_QueueLock);
    std::erase_if(m_ProcessingQueue, [material](const JobPtr& job) { return job->material == material; });
  }
}

// The order matters. Emptying the queues first keeps the worker from starting the material again,
// and the wait lets a running job finish. That job then lands in the processed list, so the list
// can be purged only after the wait.
void SubstanceSystem::RemoveMaterial(ProceduralMaterial* material)
{
  RemoveMaterialFromQueues(material);
  WaitWhileCurrent(&SharesHandleWith, material);
  {
    Mutex::AutoLock lock(m_ProcessedLock);
    // Every finished job of the material goes: its textures may be going too.
    for (auto it = m_ProcessedJobs.begin(); it != m_ProcessedJobs.end();)
    {
      if ((*it)->material == material)
      {
        // A job does not free its outputs when it is deleted, so texture data that will not be
        // uploaded has to go back to the context by hand.
        for (auto& output : (*it)->outputs)
          substanceContextFreeOutput(m_Context, &output.second);
        it = m_ProcessedJobs.erase(it);
      }
      else
        ++it;
    }
  }
  {
    Mutex::AutoLock lock(m_MaterialsLock);
    std::erase(m_Materials, material);
  }
  Mutex::AutoLock lock(m_BudgetLock);
  if (m_BudgetMaterial == material)
    m_BudgetMaterial = nullptr;
  // Withdraws the rebuild request only if it names this material; a request for another one stays.
  ProceduralMaterial* expected = material;
  m_RebuildBudgetMaterial.compare_exchange_strong(expected, nullptr);
}

// Removes the whole material that owns the texture, not just this output. The loop below then
// catches outputs left in other jobs, or those of a texture that no longer has a material.
void SubstanceSystem::RemoveTexture(ProceduralTexture* texture)
{
  if (ProceduralMaterial* material = texture->GetMaterial())
    RemoveMaterial(material);
  // Finished outputs that still point at the texture must not reach it.
  Mutex::AutoLock lock(m_ProcessedLock);
  for (JobPtr& job : m_ProcessedJobs)
  {
    for (auto it = job->outputs.begin(); it != job->outputs.end();)
    {
      if (it->first == texture)
      {
        substanceContextFreeOutput(m_Context, &it->second);
        it = job->outputs.erase(it);
      }
      else
        ++it;
    }
  }
}

void SubstanceSystem::RemovePackage(SubstanceArchive* package)
{
  // Collected first and handled after the lock is released, because RemoveMaterial takes the same
  // lock and erases from m_Materials, which would break a loop running over it.
  std::vector<ProceduralMaterial*> materials;
  {
    Mutex::AutoLock lock(m_MaterialsLock);
    for (ProceduralMaterial* material : m_Materials)
      if (material->GetPackage() == package)
        materials.push_back(material);
  }
  // All materials of the package leave the queues before the wait, so the worker cannot go from
  // one of them to the next while the package is going away.
  for (ProceduralMaterial* material : materials)
    RemoveMaterialFromQueues(material);
  WaitWhileCurrent(&UsesPackageOf, package);
  for (ProceduralMaterial* material : materials)
    RemoveMaterial(material);
}

// With discardQueue set, animations are not advanced and jobs that have not started are dropped at
// the end, yet finished jobs are still uploaded.
void SubstanceSystem::Update(bool discardQueue)
{
  {
    Mutex::AutoLock lock(m_PendingLock);
    m_PendingInputs.clear();
  }
  bool linkQueueEmpty;
  {
    Mutex::AutoLock lock(m_LinkQueueLock);
    linkQueueEmpty = m_LinkQueue.empty();
  }
  if (!linkQueueEmpty)
  {
    // Held with the link lock so the worker never links a material whose
    // references are being resolved.
    Mutex::AutoLock materialsLock(m_MaterialsLock);
    Mutex::AutoLock linkLock(m_LinkLock);
    std::vector<ProceduralMaterial*> copy;
    {
      Mutex::AutoLock lock(m_LinkQueueLock);
      copy = m_LinkQueue;
    }
    for (ProceduralMaterial* material : copy)
      material->PrepareInputs();
  }
  m_LinkTimer.store(m_LinkTimer.load(std::memory_order_relaxed) + float(Now() - m_StartTime), std::memory_order_release);

  if (!discardQueue)
  {
    if (TimeManager* time = GetTimeManagerPtr())
    {
      Mutex::AutoLock lock(m_MaterialsLock);
      const float now = float(time->GetCurTime());
      // Runs over a copy, so a change to the animated list during UpdateAnimation cannot
      // invalidate the loop.
      for (ProceduralMaterial* material : std::vector<ProceduralMaterial*>(m_AnimatedMaterials))
        material->UpdateAnimation(now);
    }
  }

  // The limit counts jobs, not textures, to bound the work of one call: 100 finished jobs take
  // three calls, with 40, 40 and 20.
  for (int32_t uploaded = 0; uploaded < kIntegrationLimit; ++uploaded)
  {
    JobPtr job;
    {
      // The lock covers only the removal from the list, so the worker can hand over further jobs
      // while this one uploads.
      Mutex::AutoLock lock(m_ProcessedLock);
      if (m_ProcessedJobs.empty())
        break;
      job = std::move(m_ProcessedJobs.front());
      m_ProcessedJobs.pop_front();
    }
    for (auto& [texture, data] : job->outputs)
    {
      // A texture that has lost its material gets no upload, and its data goes back to the context
      // instead.
      if (texture->GetMaterial() != nullptr)
        texture->UploadSubstanceTexture(m_Context, data, false);
      else
        substanceContextFreeOutput(m_Context, &data);
    }
  }

  if (discardQueue)
    ClearProcessingQueue();
}

// Polls until done answers true. On the main thread it also runs Update, without which linking and
// uploading would stall; other threads just sleep and rely on the main thread. When more than
// giveUpAfter link attempts have been made and the material is still waiting, it logs an error and
// empties the link queue so that the wait can end.
template<class Predicate>
void SubstanceSystem::WaitUntil(Predicate done, int32_t giveUpAfter, const ProceduralMaterial* material,
                                SubstanceProgress* progress)
{
  const bool mainThread = CurrentThreadIsMainThread();
  if (mainThread)
    gLinkAttempts.store(0, std::memory_order_relaxed);
  size_t linkQueueSize;
  {
    Mutex::AutoLock lock(m_LinkQueueLock);
    linkQueueSize = m_LinkQueue.size();
  }
  if (progress != nullptr)
    progress->total += float(linkQueueSize);
  while (!done())
  {
    if (mainThread)
      Update(false);
    {
      Mutex::AutoLock lock(m_LinkQueueLock);
      if (gLinkAttempts.load(std::memory_order_relaxed) > giveUpAfter &&
          (material == nullptr ||
           std::find(m_LinkQueue.begin(), m_LinkQueue.end(), material) != m_LinkQueue.end()))
      {
        for (ProceduralMaterial* stuck : m_LinkQueue)
          if (material == nullptr || stuck == material)
            ErrorStringObject("Substance failed to integrate", stuck->GetInstanceID());
        m_LinkQueue.clear();
      }
      // Progress follows the shrinking link queue. Starting with 3 materials, a drop to 1 advances
      // by 2, and the call after the loop adds the last 1, so done reaches the total of 3. The
      // minimum below keeps materials queued during the wait from counting.
      if (progress != nullptr && m_LinkQueue.size() < linkQueueSize)
        progress->Advance(float(linkQueueSize - m_LinkQueue.size()));
      linkQueueSize = std::min(linkQueueSize, m_LinkQueue.size());
    }
    if (!done())
      Thread::Sleep(0.001);
  }
  if (progress != nullptr)
    progress->Advance(float(linkQueueSize));
}

void SubstanceSystem::WaitForAll(SubstanceProgress* progress)
{
  // The limit of 2 means that the wait gives up after a third link attempt; WaitForMaterial, with
  // 1, does so after the second.
  WaitUntil([this] { return IsIdle(); }, 2, nullptr, progress);
}

void SubstanceSystem::WaitForMaterial(ProceduralMaterial* material)
{
  WaitUntil([this, material] { return !IsProcessing(material); }, 1, material, nullptr);
}

// Gives the handle a processor share and a memory limit, taken from the record's current level or
// from its requested cache size. A material without a handle is left alone.
void SubstanceSystem::SetMemoryBudget(ProceduralMaterial* material, bool useCurrentLevel, bool raiseLevel)
{
  SubstanceHandleRecord* record = material->GetHandleRecord();
  if (record == nullptr || record->handle == nullptr)
    return;
  SubstanceHardwareSettings settings = {};
  const int32_t usage = GetProcessorUsage();
  const int32_t processors = std::max(GetProcessorCount(), 1);
  int32_t slots = 32;
  if (usage == 1)
    slots = 1;
  else if (usage == 2)
    slots = std::max(processors / 2, 1);
  // Usage 1 leaves one favoured entry, usage 2 half the processors but at least one, and other
  // values all 32. With usage 2 on 8 processors, entries 0 to 3 get 9 and the rest 1.
  for (int32_t i = 0; i < 32; ++i)
    settings.processors[i] = i < slots ? 9 : 1;
  // Raised before the budget is looked up, so going from level 0 to 1 already asks for 268435456
  // bytes instead of 134217728.
  if (raiseLevel)
    ++record->processingLevel;
  if (useCurrentLevel)
  {
    settings.memoryBudget = BudgetForLevel(record->processingLevel);
    if (settings.memoryBudget == 1u)
      settings.memoryBudget = 134217728u;
  }
  else
    settings.memoryBudget = BudgetForLevel(record->requestedCacheSize);
  if (substanceHandleQueueBudget(record->handle, 0, &settings, nullptr, nullptr) != 0)
    ErrorString("Failed to set substance memory budget");
  // A raise comes from OnBudgetExceeded, inside a kit callback, so the handle is not run again
  // there. In the other cases the queued budget is run at once.
  if (!raiseLevel && substanceHandleRun(record->handle, 0) != 0)
    ErrorString("Failed to update substance memory budget");
}

// The previous material goes back to its requested cache size only if it sits on another handle;
// on a shared handle the new setting replaces the old one anyway. The budget lock also guards
// m_BudgetMaterial against RemoveMaterial, which clears it.
void SubstanceSystem::ApplyBudgetForCurrentJob()
{
  ProceduralMaterial* current = GetCurrentMaterial();
  if (current == nullptr)
    return;
  Mutex::AutoLock lock(m_BudgetLock);
  if (m_BudgetMaterial != nullptr && m_BudgetMaterial != current &&
      m_BudgetMaterial->GetEngineHandle() != current->GetEngineHandle())
    SetMemoryBudget(m_BudgetMaterial, false, false);
  m_BudgetMaterial = current;
  SetMemoryBudget(current, true, false);
}

void* SubstanceSystem::ThreadMain(void* self)
{
  SubstanceSystem* system = static_cast<SubstanceSystem*>(self);
  while (!system->m_Thread.IsQuitSignaled())
  {
    Thread::Sleep(0.001);
    system->ThreadUpdate();
  }
  return nullptr;
}

void SubstanceSystem::ThreadUpdate()
{
  LinkQueued();
  {
    // Both locks are held for the move, so IsProcessing cannot look between the two and miss the
    // job.
    Mutex::AutoLock queueLock(m_QueueLock);
    Mutex::AutoLock currentLock(m_CurrentJobLock);
    if (m_ProcessingQueue.empty())
      return;
    // The job stays owned by the queue's former slot until it is handed on.
    m_CurrentJob = m_ProcessingQueue.front().release();
    m_ProcessingQueue.pop_front();
  }
  // Takes ownership back from the raw pointer. On the early return below, m_CurrentJob is cleared
  // before this owner deletes the job, so other threads do not find a dead one.
  JobPtr job(m_CurrentJob);
  ProceduralMaterial* material = job->material;
  for (const auto& [name, value] : job->values)
    material->SetInputValue(name, value);
  // Entries of the previous material must go, or OnOutputReady could match an identifier to one of
  // its textures.
  GetOutputTextureMap().clear();

  if (!material->StartProcessing())
  {
    Mutex::AutoLock lock(m_CurrentJobLock);
    m_CurrentJob = nullptr;
    return;
  }
  // A failed exchange overwrites expected, hence the separate copy. The rebuild budget is applied
  // only if the request names the material just generated.
  ProceduralMaterial* expected = material;
  if (m_RebuildBudgetMaterial.compare_exchange_strong(expected, nullptr))
    SetMemoryBudget(material, false, false);

  // As with the move into the current slot, both locks are held so that the job is visible in one
  // place or the other throughout.
  Mutex::AutoLock processedLock(m_ProcessedLock);
  Mutex::AutoLock currentLock(m_CurrentJobLock);
  m_ProcessedJobs.push_back(std::move(job));
  m_CurrentJob = nullptr;
}

// Links the waiting materials once the queue size has stayed the same between two attempts. With
// sizes 3, 5 and 5 at successive attempts, the first two only record the size and the third links
// all five. If linking fails, the materials stay queued and a later attempt tries again.
void SubstanceSystem::LinkQueued()
{
  if (m_LinkTimer.load(std::memory_order_acquire) < kLinkInterval)
    return;
  m_LinkTimer.store(0.0f, std::memory_order_release);
  {
    Mutex::AutoLock lock(m_LinkQueueLock);
    if (m_LinkQueue.empty())
      return;
  }
  Mutex::AutoLock linkLock(m_LinkLock);
  std::vector<ProceduralMaterial*> copy;
  int32_t currentSize;
  {
    Mutex::AutoLock lock(m_LinkQueueLock);
    currentSize = int32_t(m_LinkQueue.size());
    // Link only a queue that held still since the last attempt, so materials
    // loaded together link into one package.
    if (m_LastLinkQueueSize > 0 && m_LastLinkQueueSize == currentSize)
      copy = m_LinkQueue;
  }
  if (!copy.empty() && ProceduralMaterial::LinkMaterials(copy))
  {
    for (ProceduralMaterial* material : copy)
    {
      // A material that still has no handle stays in the link queue for another attempt.
      if (material->GetEngineHandle() == nullptr)
        continue;
      const uint32_t flags = material->GetFlags();
      if ((flags & ProceduralMaterial::kFlagNotLoadTimeGenerated) == 0 ||
          (flags & ProceduralMaterial::kFlagGenerationRequested) != 0)
      {
        // Force is needed because the material is still in the link queue, where an ordinary call
        // would return without queuing a job. It is erased only afterwards, so IsProcessing sees
        // no gap between the two queues.
        QueueProcessing(material, true);
        m_RebuildBudgetMaterial.store(material, std::memory_order_release);
      }
      Mutex::AutoLock lock(m_LinkQueueLock);
      std::erase(m_LinkQueue, material);
    }
  }
  // Successful attempts count as well; WaitUntil compares this number with its limit.
  if (!copy.empty())
    gLinkAttempts.fetch_add(1, std::memory_order_relaxed);
  Mutex::AutoLock lock(m_LinkQueueLock);
  m_LastLinkQueueSize = int32_t(m_LinkQueue.size());
}

// Called by the kit while a generation runs. The output's identifier selects the receiving
// texture, and one that is not in the map is not taken from the kit. Data that is taken belongs to
// the job until Update uploads it or a removal frees it.
void SubstanceSystem::OnOutputReady(SubstanceHandle* handle, uint32_t outputIndex)
{
  SubstanceSystem* system = GetSubstanceSystem();
  if (system == nullptr)
    return;
  SubstanceOutputDesc description = {};
  if (substanceHandleDescribeOutput(handle, outputIndex, &description) != 0)
    return;
  auto& map = GetOutputTextureMap();
  auto found = map.find(description.identifier);
  if (found == map.end())
    return;
  SubstanceTextureData data = {};
  SubstanceJob* job = system->m_CurrentJob;  // set by this thread before the run
  if (substanceHandleTakeOutputs(handle, 2, description.identifier, 1, &data) != 0)
  {
    ErrorStringObject("Failed to retrieve substance texture data",
                      job != nullptr && job->material != nullptr ? job->material->GetInstanceID() : 0);
    return;
  }
  // Without a job nothing would carry the data to Update, so it is given back at once.
  if (job != nullptr)
    job->outputs.emplace_back(found->second, data);
  else
    substanceContextFreeOutput(system->m_Context, &data);
}

// The input comes from the current job's material; when there is none, the descriptor is left as
// the kit passed it.
void SubstanceSystem::OnImageInputWanted(SubstanceHandle*, uint32_t inputIndex, SubstanceTextureInput* descriptor)
{
  if (SubstanceSystem* system = GetSubstanceSystem())
    if (ProceduralMaterial* material = system->GetCurrentMaterial())
      material->SetImageInput(inputIndex, descriptor);
}

// Raises the level by one per call until it reaches 3, which has no limit: from level 0 that takes
// three calls. The level is kept in the handle record, so ApplyBudgetForCurrentJob starts from the
// raised level next time.
void SubstanceSystem::OnBudgetExceeded(SubstanceHandle*)
{
  SubstanceSystem* system = GetSubstanceSystem();
  if (system == nullptr)
    return;
  ProceduralMaterial* material = system->GetCurrentMaterial();
  if (material != nullptr && material->GetHandleRecord() != nullptr && material->GetHandleRecord()->processingLevel != 3)
    system->SetMemoryBudget(material, true, true);
}

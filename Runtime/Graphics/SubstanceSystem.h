#pragma once
// SubstanceSystem: the process-wide scheduler of procedural texture
// generation. Materials are linked into packages and generated on the worker
// "BrimoSubstanceThread"; the generated data is uploaded on the main thread by
// Update. Each queue has its own lock; where two are held they are taken in
// one fixed order (pending before queue, queue or processed before current
// job, materials before link before link queue) so the main thread and the
// worker can never wait on each other in a cycle.
//
// The clock is injectable and the worker optional so that tests can drive
// ThreadUpdate themselves or hold the worker through the kit's run observer.

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>
#include "Platform/ProceduralKit/ProceduralKit.h"
#include "Runtime/Graphics/SubstanceArchive.h"
#include "Runtime/Shaders/ProceduralMaterial.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Threads/Thread.h"

class ProceduralTexture;
struct SubstanceHandleRecord;

// One unit of work for one material: values to apply and outputs produced.
struct SubstanceJob
{
  ProceduralMaterial* material = nullptr;
  std::map<std::string, SubstanceValue> values;
  std::vector<std::pair<ProceduralTexture*, SubstanceTextureData>> outputs;
};

// Progress of a wait: the float gets scale × done / total (1 when total is 0).
struct SubstanceProgress
{
  std::atomic<float>* value = nullptr;
  float scale = 1.0f;
  float total = 0.0f;
  float done = 0.0f;

  void Advance(float count);
};

class SubstanceSystem : public SubstanceSystemBase
{
public:
  static constexpr int32_t kIntegrationLimit = 40;
  static constexpr float kLinkInterval = 10.0f;

  struct Options
  {
    double (*clock)() = nullptr;  // null: GetTimeSinceStartup
    bool startWorker = true;
  };

  SubstanceSystem();
  explicit SubstanceSystem(const Options& options);
  ~SubstanceSystem() override;

  void NotifyPackageDestruction(SubstanceArchive* archive) override { RemovePackage(archive); }

  SubstanceContext* GetContext() const { return m_Context; }
  void SetProcessorUsage(int32_t usage);
  int32_t GetProcessorUsage() const { return m_ProcessorUsage.load(std::memory_order_relaxed); }

  void RegisterMaterial(ProceduralMaterial* material);
  void QueueInput(ProceduralMaterial* material, const std::string& name, const SubstanceValue& value);
  void QueueLoading(ProceduralMaterial* material);
  void QueueProcessing(ProceduralMaterial* material, bool force);
  void QueueRebuild(ProceduralMaterial* material);
  bool IsProcessing(const ProceduralMaterial* material);
  bool IsIdle();
  void ClearProcessingQueue();
  void RemoveMaterial(ProceduralMaterial* material);
  void RemoveTexture(ProceduralTexture* texture);
  void RemovePackage(SubstanceArchive* package);

  // Main thread, first in every frame.
  void Update(bool discardQueue);
  void WaitForAll(SubstanceProgress* progress);
  void WaitForMaterial(ProceduralMaterial* material);

  void SetMemoryBudget(ProceduralMaterial* material, bool useCurrentLevel, bool raiseLevel);
  // Worker, before each generation.
  void ApplyBudgetForCurrentJob();
  // One worker step: link what waits, then generate the first queued job.
  void ThreadUpdate();

  // The material the worker generates now (worker and hooks).
  ProceduralMaterial* GetCurrentMaterial();

private:
  using JobPtr = std::unique_ptr<SubstanceJob>;

  static void* ThreadMain(void* self);
  void LinkQueued();
  bool InLinkQueue(const ProceduralMaterial* material);
  void WaitWhileCurrent(bool (*same)(const ProceduralMaterial* current, const void* what), const void* what);
  void RemoveMaterialFromQueues(ProceduralMaterial* material);
  template<class Predicate>
  void WaitUntil(Predicate done, int32_t giveUpAfter, const ProceduralMaterial* material, SubstanceProgress* progress);

  static void OnOutputReady(SubstanceHandle* handle, uint32_t outputIndex);
  static void OnImageInputWanted(SubstanceHandle* handle, uint32_t inputIndex, SubstanceTextureInput* descriptor);
  static void OnBudgetExceeded(SubstanceHandle* handle);
  static void OnNothing() {}

  double Now() const;

  SubstanceContext* m_Context = nullptr;
  std::deque<JobPtr> m_PendingInputs;
  std::deque<JobPtr> m_ProcessingQueue;
  std::deque<JobPtr> m_ProcessedJobs;
  std::vector<ProceduralMaterial*> m_LinkQueue;
  Thread m_Thread;
  Mutex m_QueueLock;
  Mutex m_ProcessedLock;
  Mutex m_CurrentJobLock;
  Mutex m_LinkQueueLock;
  Mutex m_PendingLock;
  SubstanceJob* m_CurrentJob = nullptr;
  ProceduralMaterial* m_BudgetMaterial = nullptr;
  Mutex m_BudgetLock;
  std::vector<ProceduralMaterial*> m_Materials;
  std::vector<ProceduralMaterial*> m_AnimatedMaterials;
  std::atomic<int32_t> m_ProcessorUsage{1};
  int32_t m_LastLinkQueueSize = 0;
  std::atomic<float> m_LinkTimer{0.0f};
  double m_StartTime = 0;
  std::atomic<ProceduralMaterial*> m_RebuildBudgetMaterial{nullptr};
  Mutex m_LinkLock;
  Mutex m_MaterialsLock;
  std::atomic<int32_t> m_LinkAttempts{0};
  Options m_Options;
};

// The global system, null when there is none.
inline SubstanceSystem* GetSubstanceSystem()
{
  return static_cast<SubstanceSystem*>(GetSubstanceSystemBase());
}
// The factory the player installs before its class system starts.
SubstanceSystemBase* CreateSubstanceSystem();

// Linked output identifier → texture receiving it, filled before each generation (worker).
std::map<uint32_t, ProceduralTexture*>& GetOutputTextureMap();

#pragma once
// The physics kit: the SDK, scenes, actors, shapes, materials and queries the
// physics code drives, realised over Bullet (one discrete dynamics world per
// scene). The engine sees only this header; nothing here names an engine type.
//
// Where the engine relies on behaviour Bullet lacks, the kit supplies it:
// - simulate(dt) advances exactly dt in one step; simulate(0) moves nothing
//   but still finds the touching pairs, so contacts are known after a zero step.
// - SDK parameters are kept exactly as given (sleep velocities squared, the
//   bounce threshold negative) and read back bit for bit; bodies get the
//   converted values.
// - Bullet has no pair events: after each step the kit compares the touching
//   actor pairs and trigger shape pairs with the previous step's and reports
//   starts, continuations and ends through the user reports in FetchResults.
// - Shape groups (the engine's layers, 0..31) filter pairs through a 32 x 32
//   table, actor groups carry contact-report flags through a small pair table,
//   and single shape pairs can be ignored; filtering is re-checked every step,
//   so a change applies to pairs already touching.
// - Each material has friction and restitution combine modes (0 average,
//   1 minimum, 2 multiply, 3 maximum; the higher mode of the two wins) and a
//   friction-off flag, applied to every new contact point.
//
// Outside values: every float handed in (gravity, parameters, sizes, poses,
// material values) is checked; a non-finite one is refused through the output
// stream's error report and the previous value stays. Group numbers, pair
// flags and material indices are range-checked the same way.
//
// All allocations go through the allocator given to CreatePhysicsSDK. Bullet's
// allocation hooks are process-wide, so one allocator serves the process while
// any SDK exists. Not thread-safe: one thread drives the kit.

#include <cstddef>
#include <cstdint>

struct PhysicsVec3
{
  float x = 0.0f, y = 0.0f, z = 0.0f;
};

struct PhysicsQuat
{
  float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;
};

struct PhysicsPose
{
  PhysicsVec3 position;
  PhysicsQuat rotation;
};

// Where the kit's memory comes from. Every block is aligned to at least the
// alignment asked for.
class PhysicsAllocatorInterface
{
public:
  virtual ~PhysicsAllocatorInterface() = default;
  virtual void* Allocate(size_t size, size_t alignment) = 0;
  virtual void Free(void* memory) = 0;
};

// Error codes of the kit's error reports.
enum PhysicsErrorCode : int32_t
{
  kPhysicsErrorInvalidParameter = 1,
  kPhysicsErrorInvalidOperation = 2,
  kPhysicsErrorOutOfMemory = 3,
  kPhysicsErrorInternal = 4,
  // Chatter about performance and unusual use; the engine drops it.
  kPhysicsErrorDebugWarning = 206
};

// Where the kit's messages go.
class PhysicsOutputStreamInterface
{
public:
  virtual ~PhysicsOutputStreamInterface() = default;
  virtual void ReportError(int32_t code, const char* message, const char* file, int32_t line) = 0;
  // 0 continues.
  virtual int32_t ReportAssertViolation(const char* message, const char* file, int32_t line) = 0;
  virtual void Print(const char* message) = 0;
};

// SDK-wide parameters. The defaults are given beside each.
enum PhysicsParameter : int32_t
{
  kPhysicsSkinWidth = 0,                  // 0.025: allowed penetration depth
  kPhysicsDefaultSleepLinVelSquared,      // 0.0225: squared linear sleep speed of new bodies
  kPhysicsDefaultSleepAngVelSquared,      // 0.0196: squared angular sleep speed of new bodies
  kPhysicsBounceThreshold,                // -2: relative speeds slower than -value do not bounce
  kPhysicsMaxAngularVelocity,             // 7: angular speed cap of new bodies
  kPhysicsContinuousCD,                   // 0: continuous collision detection on
  kPhysicsCCDEpsilon,                     // 0.01
  kPhysicsImprovedSpringSolver,           // 1
  kPhysicsParameterCount
};

enum PhysicsShapeType : int32_t
{
  kPhysicsShapeBox = 0,     // size = half extents
  kPhysicsShapeSphere,      // size.x = radius
  kPhysicsShapeCapsule,     // size.x = radius, size.y = height between the caps' centres, along y
  kPhysicsShapeConvex,      // convexMesh; size unused
  kPhysicsShapeMesh,        // triangleMesh; size unused; never on a body that is not kinematic
  kPhysicsShapeWheel,       // wheel (see the wheel section); size unused; only on a dynamic actor
  kPhysicsShapeHeightField = 7  // heightField (see the height-field section); size unused; never on a body that is not kinematic
};

// Shape flags (the documented values). A shape with any trigger bit is a
// trigger: it reports overlaps and pushes nothing.
constexpr uint32_t kPhysicsShapeTriggerOnEnter = 1u << 0;
constexpr uint32_t kPhysicsShapeTriggerOnLeave = 1u << 1;
constexpr uint32_t kPhysicsShapeTriggerOnStay = 1u << 2;
constexpr uint32_t kPhysicsShapeTrigger = 7u;
constexpr uint32_t kPhysicsShapeDisableCollision = 1u << 4;
constexpr uint32_t kPhysicsShapeDisableRaycasting = 1u << 6;
// Continuous collision against other dynamic shapes too.
constexpr uint32_t kPhysicsShapeDynamicDynamicCCD = 1u << 13;

// Material flags. Anisotropic: friction along dirOfAnisotropy (in the shape's
// frame) is the V pair. Bullet keeps one friction coefficient per contact
// point, so the kit turns the point's first friction direction onto the
// anisotropy direction and gives the point the mean of the two frictions:
// the direction is honoured, the difference between the two is halved.
constexpr uint32_t kPhysicsMaterialAnisotropic = 1u << 0;
constexpr uint32_t kPhysicsMaterialDisableFriction = 1u << 4;

enum PhysicsCombineMode : int32_t
{
  kPhysicsCombineAverage = 0,
  kPhysicsCombineMin = 1,
  kPhysicsCombineMultiply = 2,
  kPhysicsCombineMax = 3
};

struct PhysicsMaterialDesc
{
  float dynamicFriction = 0.5f;
  float staticFriction = 0.5f;
  float restitution = 0.0f;
  float dynamicFrictionV = 0.0f;
  float staticFrictionV = 0.0f;
  PhysicsVec3 dirOfAnisotropy{1.0f, 0.0f, 0.0f};
  uint32_t flags = 0;
  int32_t frictionCombineMode = kPhysicsCombineAverage;
  int32_t restitutionCombineMode = kPhysicsCombineAverage;
};

// --- Height fields --------------------------------------------------------------------
// Sample format: 16-bit signed heights with triangle materials. A sample is
// 32 bits: bits 0-15 the height, 16-22 the material of the cell's first
// triangle, bit 23 the tessellation flag, 24-30 the second triangle's
// material. The kit keeps the materials as given but answers contacts with
// the shape's material: it makes no holes and no per-triangle materials.
constexpr int32_t kPhysicsHeightFieldS16TM = 1;

// rows x columns samples (each at least 2, at most 2^26 together), row r,
// column c at r * columns + c samples of sampleStride bytes (at least 4).
struct PhysicsHeightFieldDesc
{
  uint32_t nbRows = 0;
  uint32_t nbColumns = 0;
  int32_t format = kPhysicsHeightFieldS16TM;
  uint32_t sampleStride = 4;
  const void* samples = nullptr;
  float verticalExtent = 0.0f;
  float thickness = 0.0f;
  float convexEdgeThreshold = 0.0f;
  uint32_t flags = 0;
};

// A height field the SDK made; shapes on it share its samples. Changes reach
// the shapes made after them: whoever changes a field re-creates its shapes.
class PhysicsHeightField
{
public:
  virtual uint32_t GetNbRows() const = 0;
  virtual uint32_t GetNbColumns() const = 0;
  // Reloads every sample, the size too; false (reported, nothing changes)
  // for a refused description.
  virtual bool LoadFromDesc(const PhysicsHeightFieldDesc& desc) = 0;
  // Replaces rows x columns samples from (startRow, startColumn): block row
  // r starts rowStrideBytes * r bytes in, its samples 4 bytes apart. False
  // (reported, nothing changes) for a block that does not fit the field or
  // a stride shorter than a row.
  virtual bool ModifySamples(uint32_t startRow, uint32_t startColumn, uint32_t rows, uint32_t columns,
                             uint32_t rowStrideBytes, const void* samples) = 0;
  // The stored sample; 0 past the field.
  virtual uint32_t GetSample(uint32_t row, uint32_t column) const = 0;
  // Shapes using the field.
  virtual uint32_t GetReferenceCount() const = 0;

protected:
  ~PhysicsHeightField() = default;
};

// A closed triangle mesh that stands for a shape in continuous collision
// detection. The kit keeps it as given; a body with skeletons on its shapes
// sweeps a sphere that fits inside the smallest of them.
struct PhysicsTriangleMeshDesc
{
  const float* points = nullptr;  // three floats per vertex
  size_t pointCount = 0;
  size_t pointStrideBytes = 12;
  const uint32_t* triangles = nullptr;  // three indices per triangle
  size_t triangleCount = 0;
  size_t triangleStrideBytes = 12;
  uint32_t flags = 0;
};

class PhysicsCCDSkeleton
{
public:
  virtual size_t GetVertexCount() const = 0;
  virtual const PhysicsVec3* GetVertices() const = 0;
  virtual size_t GetTriangleCount() const = 0;
  // Three indices per triangle.
  virtual const uint32_t* GetTriangles() const = 0;

protected:
  ~PhysicsCCDSkeleton() = default;
};

class PhysicsConvexMesh;
class PhysicsTriangleMesh;
struct PhysicsWheelShapeDesc;

// Mesh flags of convex and triangle-mesh shapes.
constexpr uint32_t kPhysicsMeshSmoothSphereCollisions = 1;

struct PhysicsShapeDesc
{
  int32_t type = kPhysicsShapeBox;
  PhysicsVec3 size{0.5f, 0.5f, 0.5f};
  PhysicsPose localPose;
  uint16_t group = 0;
  uint16_t materialIndex = 0;
  uint32_t flags = 0;
  void* userData = nullptr;
  const PhysicsCCDSkeleton* ccdSkeleton = nullptr;
  // The kit mesh of a convex or triangle-mesh shape, which holds on to it.
  PhysicsConvexMesh* convexMesh = nullptr;
  PhysicsTriangleMesh* triangleMesh = nullptr;
  uint32_t meshFlags = 0;
  // What a wheel shape adds; required for a wheel, refused on any other shape.
  const PhysicsWheelShapeDesc* wheel = nullptr;
  // What a height-field shape adds: the field (required for one, refused on
  // any other shape), the world height of sample value 1, the spacing of
  // rows (along x) and columns (along z), both above 0, and the material
  // bits. The shape's origin is sample (0, 0) at height 0; rows run along
  // x, columns along z, and each cell is split along the diagonal from
  // (row, column) to (row + 1, column + 1).
  PhysicsHeightField* heightField = nullptr;
  float heightScale = 1.0f;
  float rowScale = 1.0f;
  float columnScale = 1.0f;
  uint16_t materialIndexHighBits = 0;
  uint16_t holeMaterial = 0;
};

// The kit's validity test of a shape description: a known type and group,
// finite size and pose, no negative size (a zero box extent is legal).
bool IsPhysicsShapeDescValid(const PhysicsShapeDesc& desc);

// Body flags.
constexpr uint32_t kPhysicsBodyDisableGravity = 1u << 0;
constexpr uint32_t kPhysicsBodyFrozenPositionX = 1u << 1;
constexpr uint32_t kPhysicsBodyFrozenPositionY = 1u << 2;
constexpr uint32_t kPhysicsBodyFrozenPositionZ = 1u << 3;
constexpr uint32_t kPhysicsBodyFrozenRotationX = 1u << 4;
constexpr uint32_t kPhysicsBodyFrozenRotationY = 1u << 5;
constexpr uint32_t kPhysicsBodyFrozenRotationZ = 1u << 6;
constexpr uint32_t kPhysicsBodyFrozen = 0x7Eu;
constexpr uint32_t kPhysicsBodyKinematic = 1u << 7;
// The flags a new body gets unless told otherwise.
constexpr uint32_t kPhysicsBodyDefaultFlags = 0x900u;

// Actor flags.
constexpr uint32_t kPhysicsActorDisableCollision = 1u << 0;
constexpr uint32_t kPhysicsActorForceConeFriction = 1u << 5;

// How a force is applied: over the next step, at once, or as a change of
// velocity or acceleration that ignores the mass.
enum PhysicsForceMode : int32_t
{
  kPhysicsForce = 0,
  kPhysicsImpulse = 1,
  kPhysicsVelocityChange = 2,
  kPhysicsAcceleration = 5
};

struct PhysicsBodyDesc
{
  float mass = 1.0f;
  float linearDamping = 0.0f;
  float angularDamping = 0.05f;
  int32_t solverIterationCount = 4;
  // Kinematic when set or when flags hold kPhysicsBodyKinematic.
  bool kinematic = false;
  uint32_t flags = 0;
  PhysicsVec3 linearVelocity;
  PhysicsVec3 angularVelocity;
  // Zero: from the shape (a body without shapes gets (1, 1, 1)).
  PhysicsVec3 massSpaceInertia{0.0f, 0.0f, 0.0f};
  // The centre-of-mass frame in the actor's frame.
  PhysicsPose massLocalPose;
  // Below 0: the SDK's default.
  float maxAngularVelocity = -1.0f;
  float sleepLinearVelocity = -1.0f;
  float sleepAngularVelocity = -1.0f;
};

struct PhysicsActorDesc
{
  PhysicsPose globalPose;
  // Null for a static actor.
  const PhysicsBodyDesc* body = nullptr;
  const PhysicsShapeDesc* shapes = nullptr;
  size_t shapeCount = 0;
  uint16_t group = 0;
  void* userData = nullptr;
};

enum PhysicsTimeStepMethod : int32_t
{
  kPhysicsTimeStepFixed = 0,
  kPhysicsTimeStepVariable = 1
};

// Scene flags.
constexpr uint32_t kPhysicsSceneDisableMutex = 64;
constexpr uint32_t kPhysicsSceneSimulateSeparateThread = 4;

struct PhysicsSceneDesc
{
  PhysicsVec3 gravity;
  float maxTimestep = 1.0f / 60.0f;
  int32_t maxIter = 8;
  int32_t timeStepMethod = kPhysicsTimeStepFixed;
  uint32_t flags = kPhysicsSceneDisableMutex | kPhysicsSceneSimulateSeparateThread;
};

// Which shapes a query sees.
enum PhysicsShapesType : int32_t
{
  kPhysicsStaticShapes = 1,
  kPhysicsDynamicShapes = 2,
  kPhysicsAllShapes = 3
};

// Shape-pair flags.
constexpr uint32_t kPhysicsIgnorePair = 1;


class PhysicsActor;
class PhysicsScene;
class PhysicsShape;
class PhysicsWheelShape;

// --- Cooking ----------------------------------------------------------------------
// The byte stream cooking writes into and mesh creation reads from. Typed
// reads past the written bytes answer 0; a block read that does not fit
// copies nothing and answers false.
class PhysicsStream
{
public:
  virtual ~PhysicsStream() = default;
  virtual uint8_t ReadByte() = 0;
  virtual uint16_t ReadWord() = 0;
  virtual uint32_t ReadDword() = 0;
  virtual float ReadFloat() = 0;
  virtual double ReadDouble() = 0;
  virtual bool ReadBuffer(void* destination, uint32_t size) = 0;
  virtual void StoreByte(uint8_t value) = 0;
  virtual void StoreWord(uint16_t value) = 0;
  virtual void StoreDword(uint32_t value) = 0;
  virtual void StoreFloat(float value) = 0;
  virtual void StoreDouble(double value) = 0;
  virtual void StoreBuffer(const void* data, uint32_t size) = 0;
};

// Cooked mesh flags.
constexpr uint32_t kPhysicsMeshFlipNormals = 1;
constexpr uint32_t kPhysicsMesh16BitIndices = 2;
constexpr uint32_t kPhysicsConvexComputeHull = 4;
constexpr uint8_t kPhysicsNoHeightFieldAxis = 255;

// What triangle-mesh cooking takes. Indices are 16-bit with
// kPhysicsMesh16BitIndices, else 32-bit; flip reverses every winding. The
// kit has no per-triangle materials, height fields or penetration maps:
// a description that asks for them is refused.
struct PhysicsCookTriangleMeshDesc
{
  uint32_t numVertices = 0;
  uint32_t numTriangles = 0;
  uint32_t pointStrideBytes = 12;
  uint32_t triangleStrideBytes = 12;
  const void* points = nullptr;
  const void* triangles = nullptr;
  uint32_t flags = 0;
  uint32_t materialIndexStride = 0;
  const void* materialIndices = nullptr;
  uint8_t heightFieldVerticalAxis = kPhysicsNoHeightFieldAxis;
  float heightFieldVerticalExtent = 0.0f;
  const void* pmap = nullptr;
  float convexEdgeThreshold = 0.001f;
};

// What convex cooking takes: points, and with kPhysicsConvexComputeHull no
// triangles (the hull is computed from the points).
struct PhysicsCookConvexMeshDesc
{
  uint32_t numVertices = 0;
  uint32_t numTriangles = 0;
  uint32_t pointStrideBytes = 12;
  uint32_t triangleStrideBytes = 0;
  const void* points = nullptr;
  const void* triangles = nullptr;
  uint32_t flags = 0;
};

// Cook into the stream (appending); false, with nothing written, for a
// refused description: fewer than three points, a non-finite point, an
// index past the points, more than 65535 points, or no triangles (no hull
// with volume or area, for a convex mesh). The cooked form is the kit's own
// versioned layout of the points and 16-bit triangles (the hull's, for a
// convex mesh); the search structures are built when a mesh is created.
// Cooking touches no SDK: it may run on a loading thread while another
// thread drives the SDK.
bool CookPhysicsTriangleMesh(const PhysicsCookTriangleMeshDesc& desc, PhysicsStream& stream);
bool CookPhysicsConvexMesh(const PhysicsCookConvexMeshDesc& desc, PhysicsStream& stream);

// A cooked mesh the kit created. Triangles are three 16-bit indices each.
class PhysicsTriangleMesh
{
public:
  virtual uint32_t GetVertexCount() const = 0;
  virtual const PhysicsVec3* GetVertices() const = 0;
  virtual uint32_t GetTriangleCount() const = 0;
  virtual const uint16_t* GetTriangles() const = 0;
  virtual uint32_t GetFlags() const = 0;
  // Shapes using the mesh.
  virtual uint32_t GetReferenceCount() const = 0;

protected:
  ~PhysicsTriangleMesh() = default;
};

class PhysicsConvexMesh
{
public:
  virtual uint32_t GetVertexCount() const = 0;
  virtual const PhysicsVec3* GetVertices() const = 0;
  virtual uint32_t GetTriangleCount() const = 0;
  virtual const uint16_t* GetTriangles() const = 0;
  virtual float GetVolume() const = 0;
  virtual uint32_t GetReferenceCount() const = 0;

protected:
  ~PhysicsConvexMesh() = default;
};

struct PhysicsRay
{
  PhysicsVec3 origin;
  PhysicsVec3 direction;  // unit length
};

// Hit of a ray query. u and v place the hit in its triangle on mesh shapes;
// the kit's primitives answer 0.
struct PhysicsRaycastHit
{
  PhysicsShape* shape = nullptr;
  PhysicsVec3 worldImpact;
  PhysicsVec3 worldNormal;
  float distance = 0.0f;
  uint32_t faceID = 0;
  float u = 0.0f;
  float v = 0.0f;
};

// Receives every hit of an all-shapes ray query in the kit's order; answering
// false ends the query.
class PhysicsUserRaycastReport
{
public:
  virtual bool OnHit(const PhysicsRaycastHit& hit) = 0;

protected:
  ~PhysicsUserRaycastReport() = default;
};

struct PhysicsSphere
{
  PhysicsVec3 center;
  float radius = 0.0f;
};

// A capsule by the centres of its two caps and its radius.
struct PhysicsCapsule
{
  PhysicsVec3 p0;
  PhysicsVec3 p1;
  float radius = 0.0f;
};

// Sweep flags: which shapes a sweep meets, and whether it reports every hit
// (up to the caller's buffer) or only the closest.
constexpr uint32_t kPhysicsSweepStatics = 1;
constexpr uint32_t kPhysicsSweepDynamics = 2;
constexpr uint32_t kPhysicsSweepAllHits = 8;

// Hit of a sweep: t is the fraction of the motion travelled at the hit.
struct PhysicsSweepQueryHit
{
  float t = 0.0f;
  PhysicsShape* hitShape = nullptr;
  PhysicsVec3 point;
  PhysicsVec3 normal;
  uint32_t faceID = 0;
};

// Receives the candidate shapes of an overlap query (those whose bounds meet
// the query's), a batch at a time; answering false ends the query.
class PhysicsUserEntityReport
{
public:
  virtual bool OnEvent(size_t count, PhysicsShape* const* shapes) = 0;

protected:
  ~PhysicsUserEntityReport() = default;
};

// Contact-pair events.
constexpr uint32_t kPhysicsNotifyOnStartTouch = 2;
constexpr uint32_t kPhysicsNotifyOnEndTouch = 4;
constexpr uint32_t kPhysicsNotifyOnTouch = 8;

// One contact point of a touching actor pair: the two shapes, the world
// point and the normal, which points from the pair's second actor's shape
// towards the first's.
struct PhysicsContactPoint
{
  PhysicsShape* shapes[2] = {nullptr, nullptr};
  PhysicsVec3 point;
  PhysicsVec3 normal;
};

// A reported actor pair. The forces are the solver's impulses of the step
// divided by the step (zero for a step of no time, and when the pair ended).
// Points come grouped by shape pair; an ended pair has none.
struct PhysicsContactPair
{
  PhysicsActor* actors[2] = {nullptr, nullptr};
  PhysicsVec3 sumNormalForce;
  PhysicsVec3 sumFrictionForce;
  const PhysicsContactPoint* points = nullptr;
  size_t pointCount = 0;
};

// Reports come out of FetchResults, after the step, in a fixed order: pairs by
// the creation order of their actors (then shapes), never by address. The
// actor created first is the pair's first. Reports may not change the scene.
class PhysicsUserContactReport
{
public:
  virtual void OnContactNotify(const PhysicsContactPair& pair, uint32_t events) = 0;

protected:
  ~PhysicsUserContactReport() = default;
};

// Trigger status: the trigger shape flags' bits.
class PhysicsUserTriggerReport
{
public:
  virtual void OnTrigger(PhysicsShape& triggerShape, PhysicsShape& otherShape, uint32_t status) = 0;

protected:
  ~PhysicsUserTriggerReport() = default;
};

class PhysicsShape
{
public:
  virtual int32_t GetType() const = 0;
  virtual PhysicsActor& GetActor() const = 0;
  virtual uint16_t GetGroup() const = 0;
  virtual void SetGroup(uint16_t group) = 0;
  virtual uint16_t GetMaterialIndex() const = 0;
  virtual void SetMaterialIndex(uint16_t index) = 0;
  virtual uint32_t GetFlags() const = 0;
  virtual void SetFlags(uint32_t flags) = 0;
  virtual void* GetUserData() const = 0;
  virtual void SetUserData(void* data) = 0;
  virtual PhysicsVec3 GetSize() const = 0;
  // The size as a description gives it (box half extents, sphere radius in
  // x, capsule radius and height in x and y), checked like one: a refused
  // size is reported and the old one stays.
  virtual void SetSize(const PhysicsVec3& size) = 0;
  // The world-space box around the shape where it stands now.
  virtual void GetWorldBounds(PhysicsVec3& min, PhysicsVec3& max) const = 0;
  // The pose in the actor's frame, and in the world.
  virtual PhysicsPose GetLocalPose() const = 0;
  virtual void SetLocalPose(const PhysicsPose& pose) = 0;
  virtual PhysicsPose GetGlobalPose() const = 0;
  virtual void SetGlobalPose(const PhysicsPose& pose) = 0;
  virtual const PhysicsCCDSkeleton* GetCCDSkeleton() const = 0;
  // Ray test against this shape alone (the largest float: no end).
  virtual bool Raycast(const PhysicsRay& ray, float maxDistance, PhysicsRaycastHit& hit) const = 0;
  // Exact test: whether the sphere meets this shape where it stands now.
  virtual bool CheckOverlapSphere(const PhysicsSphere& sphere) const = 0;
  // The kit mesh of a convex or triangle-mesh shape (null for the others),
  // and its mesh flags as described.
  virtual PhysicsConvexMesh* GetConvexMesh() const = 0;
  virtual PhysicsTriangleMesh* GetTriangleMesh() const = 0;
  virtual uint32_t GetMeshFlags() const = 0;
  // The wheel of a wheel shape; null for the others.
  virtual PhysicsWheelShape* GetWheelShape() const = 0;

protected:
  ~PhysicsShape() = default;
};

class PhysicsActor
{
public:
  virtual bool IsDynamic() const = 0;
  virtual PhysicsScene& GetScene() const = 0;
  virtual size_t GetShapeCount() const = 0;
  virtual PhysicsShape* GetShape(size_t index) const = 0;
  // Adds a shape (a body's shapes form one compound); null, with an error
  // report, for a refused description. Releasing leaves the mass alone.
  virtual PhysicsShape* CreateShape(const PhysicsShapeDesc& desc) = 0;
  virtual void ReleaseShape(PhysicsShape& shape) = 0;
  virtual PhysicsPose GetGlobalPose() const = 0;
  virtual void SetGlobalPose(const PhysicsPose& pose) = 0;
  virtual PhysicsVec3 GetLinearVelocity() const = 0;
  virtual void SetLinearVelocity(const PhysicsVec3& velocity) = 0;
  virtual PhysicsVec3 GetAngularVelocity() const = 0;
  virtual void SetAngularVelocity(const PhysicsVec3& velocity) = 0;
  virtual float GetMass() const = 0;
  virtual int32_t GetSolverIterationCount() const = 0;
  virtual bool IsSleeping() const = 0;
  virtual void WakeUp() = 0;

  // --- Dynamic actors only: on a static actor each setter reports an error
  // and each getter answers zero. Every value is checked: a non-finite one
  // (or a mass or inertia not above 0) is refused and the body keeps its state.
  // The actor's pose is the frame its shapes are placed in; the centre of
  // mass is a frame of its own inside it, and the body turns about it.
  virtual void SetMass(float mass) = 0;
  virtual PhysicsVec3 GetMassSpaceInertiaTensor() const = 0;
  virtual void SetMassSpaceInertiaTensor(const PhysicsVec3& inertia) = 0;
  virtual PhysicsPose GetCMassLocalPose() const = 0;
  virtual void SetCMassOffsetLocalPose(const PhysicsPose& pose) = 0;
  virtual PhysicsVec3 GetCMassGlobalPosition() const = 0;
  // Mass, centre of mass and inertia from the shapes (triggers left out):
  // totalMass when above 0 (shared by volume), else density x volume. The
  // centre-of-mass frame becomes the shapes' principal axes; the actor keeps
  // its pose. False without solid shapes.
  virtual bool UpdateMassFromShapes(float density, float totalMass) = 0;
  virtual float GetLinearDamping() const = 0;
  virtual void SetLinearDamping(float damping) = 0;
  virtual float GetAngularDamping() const = 0;
  virtual void SetAngularDamping(float damping) = 0;
  virtual float GetMaxAngularVelocity() const = 0;
  virtual void SetMaxAngularVelocity(float velocity) = 0;
  virtual float GetSleepLinearVelocity() const = 0;
  virtual void SetSleepLinearVelocity(float velocity) = 0;
  virtual float GetSleepAngularVelocity() const = 0;
  virtual void SetSleepAngularVelocity(float velocity) = 0;
  // 1..255.
  virtual void SetSolverIterationCount(int32_t count) = 0;
  virtual uint32_t GetBodyFlags() const = 0;
  virtual void RaiseBodyFlag(uint32_t flags) = 0;
  virtual void ClearBodyFlag(uint32_t flags) = 0;
  // Kinematic moves: the body reaches the target in the next step, moving
  // with the velocity that takes it there, so it pushes what it meets.
  virtual void MoveGlobalPose(const PhysicsPose& pose) = 0;
  // Where the next step takes a kinematic body: its last move's target, or
  // its pose when none is pending. A move of only the position or only the
  // rotation starts from it, so two such moves in one step both hold.
  virtual PhysicsPose GetMoveTarget() const = 0;
  virtual void AddForce(const PhysicsVec3& force, int32_t mode, bool wakeUp) = 0;
  virtual void AddLocalForce(const PhysicsVec3& force, int32_t mode, bool wakeUp) = 0;
  virtual void AddTorque(const PhysicsVec3& torque, int32_t mode, bool wakeUp) = 0;
  virtual void AddLocalTorque(const PhysicsVec3& torque, int32_t mode, bool wakeUp) = 0;
  virtual void AddForceAtPos(const PhysicsVec3& force, const PhysicsVec3& position, int32_t mode, bool wakeUp) = 0;
  virtual PhysicsVec3 GetPointVelocity(const PhysicsVec3& worldPoint) const = 0;
  virtual void PutToSleep() = 0;
  // Everything a new body needs to go on as this one: false for a static actor.
  virtual bool SaveBodyToDesc(PhysicsBodyDesc& desc) const = 0;
  // Sweeps each of the actor's solid shapes along the motion through the
  // rest of the scene (flags as for sweeps; the actor never meets itself).
  // Fills up to maxHits hits, the closest one alone without the all-hits
  // flag; answers how many. Zero for an actor without solid shapes.
  virtual uint32_t LinearSweep(const PhysicsVec3& motion, uint32_t flags, uint32_t maxHits, PhysicsSweepQueryHit* hits) = 0;

  virtual uint32_t GetActorFlags() const = 0;
  virtual void RaiseActorFlag(uint32_t flags) = 0;
  virtual void ClearActorFlag(uint32_t flags) = 0;
  // The contact-report group (0..2).
  virtual uint16_t GetGroup() const = 0;
  virtual void SetGroup(uint16_t group) = 0;
  virtual void* GetUserData() const = 0;
  virtual void SetUserData(void* data) = 0;

protected:
  ~PhysicsActor() = default;
};

class PhysicsMaterial
{
public:
  virtual uint16_t GetMaterialIndex() const = 0;
  virtual void LoadFromDesc(const PhysicsMaterialDesc& desc) = 0;
  virtual void SaveToDesc(PhysicsMaterialDesc& desc) const = 0;

protected:
  ~PhysicsMaterial() = default;
};


// --- Joints ---------------------------------------------------------------------
// A joint ties two actors of one scene (or one actor and the world: a null
// actor) by frames given in each actor's frame: an anchor, a primary axis and
// a normal (the world frame for a null actor). Bullet realises the six-axis
// and revolute joints on its generic six-axis spring constraint with the
// revolute's axis as the first angular axis, and the distance joint, which
// Bullet lacks, on a constraint of the kit's own.
//
// Breaking: Bullet has one impulse threshold per constraint, so the kit reads
// each breakable joint's solver feedback after every internal step instead;
// a joint whose linear force exceeds maxForce, or whose torque about the
// anchor exceeds maxTorque, is taken out of the solver, turns broken and is
// reported through the scene's user notify in FetchResults. A notify that
// answers true lets the kit release the joint there; otherwise it stays,
// broken, until released.
//
// Released actors: Bullet crashes on a constraint whose body is gone, so
// releasing an actor takes its joints out of the solver and marks them
// broken, without a report; the joint objects stay valid until released.
//
// Read-back: every description and setting reads back exactly as last given
// (flags, limits, motor, spring), whatever Bullet keeps of it.
enum PhysicsJointType : int32_t
{
  kPhysicsJointRevolute = 1,
  kPhysicsJointDistance = 6,
  kPhysicsJointD6 = 9
};

enum PhysicsJointState : int32_t
{
  kPhysicsJointUnbound = 0,
  kPhysicsJointSimulating = 1,
  kPhysicsJointBroken = 2
};

// Joint flags: the jointed actors collide with each other only when asked.
constexpr uint32_t kPhysicsJointCollisionEnabled = 1;
constexpr uint32_t kPhysicsJointVisualization = 2;

struct PhysicsJointDesc
{
  PhysicsActor* actors[2] = {nullptr, nullptr};
  PhysicsVec3 localNormal[2] = {{1.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}};
  PhysicsVec3 localAxis[2] = {{0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f}};
  PhysicsVec3 localAnchor[2];
  // The largest float: never breaks. Neither may be negative.
  float maxForce = 3.4028235e38f;
  float maxTorque = 3.4028235e38f;
  void* userData = nullptr;
  uint32_t jointFlags = kPhysicsJointVisualization;

  int32_t GetType() const { return m_Type; }

protected:
  explicit PhysicsJointDesc(int32_t type) : m_Type(type) {}
  PhysicsJointDesc(const PhysicsJointDesc&) = default;
  PhysicsJointDesc& operator=(const PhysicsJointDesc&) = default;

private:
  int32_t m_Type;
};

// A limit: the position (radians for angles), the restitution at it (0..1)
// and its hardness (0..1). Bullet keeps one restitution per axis (the larger
// of a pair's two) and no hardness; both read back as given.
struct PhysicsJointLimitDesc
{
  float value = 0.0f;
  float restitution = 0.0f;
  float hardness = 1.0f;
};

struct PhysicsJointLimitPairDesc
{
  PhysicsJointLimitDesc low;
  PhysicsJointLimitDesc high;
};

// A motor drives towards velTarget with at most maxForce. Free spin: the
// motor only drives, it never brakes a joint turning faster than the target.
struct PhysicsMotorDesc
{
  float velTarget = 3.4028235e38f;
  float maxForce = 0.0f;
  int32_t freeSpin = 0;
};

struct PhysicsSpringDesc
{
  float spring = 0.0f;
  float damper = 0.0f;
  float targetValue = 0.0f;
};

// D6 motions per axis.
enum PhysicsD6Motion : int32_t
{
  kPhysicsD6MotionLocked = 0,
  kPhysicsD6MotionLimited = 1,
  kPhysicsD6MotionFree = 2
};

struct PhysicsJointSoftLimitDesc
{
  float value = 0.0f;
  float restitution = 0.0f;
  float spring = 0.0f;
  float damping = 0.0f;
};

// A drive: driveType bit 1 adds the spring's pull towards the target
// position (or orientation); the damping brakes towards the target velocity
// with bit 2, towards rest without it. The force (or torque) never exceeds
// forceLimit. Type 0: no drive.
constexpr int32_t kPhysicsD6DrivePosition = 1;
constexpr int32_t kPhysicsD6DriveVelocity = 2;

struct PhysicsJointDriveDesc
{
  int32_t driveType = 0;
  float spring = 0.0f;
  float damping = 0.0f;
  float forceLimit = 3.4028235e38f;
};

// D6 flags: the slerp drive acts instead of the twist and swing drives.
constexpr uint32_t kPhysicsD6SlerpDrive = 1;

// The six-axis joint: x, y, z along the axis, the normal and their cross
// product; twist about the axis, swing 1 about the normal, swing 2 about the
// third axis. Every motion is locked (0), limited (1) or free (2); any other
// value, a non-finite limit, target or drive value, or a negative spring,
// damping or force limit is refused (reported; a live joint keeps what it
// had).
//
// Limits: a limited linear motion keeps that axis within +-linearLimit (a
// box, where the description means a sphere). With both swings limited the
// swing runs on an elliptical cone (half-angles swing1Limit about the normal
// and swing2Limit about the third axis) and the twist, taken from the
// swing-twist split of the relative rotation, between twistLimitLow and
// twistLimitHigh; otherwise each angular motion is a range of its Euler
// angle. On the linear limit and on the cone and its twist, a limit with a
// spring is soft: past it, the spring and damping push back instead of a
// hard stop; the Euler ranges are always hard. Restitution bounces off a
// hard limit (on an Euler range Bullet keeps one per axis, the larger of the
// twist pair's).
//
// Drives act on slot 0's joint frame relative to slot 1's (the world's for a
// null actor): drivePosition is the target of slot 0's anchor in slot 1's
// joint frame, driveOrientation the target rotation of slot 0's frame
// relative to slot 1's (normalised by the kit; zero means identity), the
// velocities are relative and in slot 1's joint frame. The linear drives
// act along x, y and z, the twist drive about the axis, the swing drive on
// the swing part of the rotation, and with kPhysicsD6SlerpDrive the slerp
// drive on the whole rotation.
//
// Bullet has no drives of this kind: the kit applies each one as an impulse
// before every internal step, a spring-damper integrated implicitly along
// the drive's direction with the bodies' effective mass (so a stiff spring
// stays stable) and clamped to forceLimit times the step. The slerp drive
// differs from a true slerp drive in two ways: it drives the remaining
// rotation's vector one joint axis at a time, each with that axis's
// effective inertia and the whole force limit, so the path is the shortest
// arc only while the bodies' inertia is round about the joint axes; and it
// acts before, not inside, the constraint solve, so limits win over it.
//
// Projection is not done: Bullet's error reduction pulls a stretched joint
// back on its own; the mode, distance and angle read back as given.
struct PhysicsD6JointDesc : PhysicsJointDesc
{
  PhysicsD6JointDesc() : PhysicsJointDesc(kPhysicsJointD6) {}
  int32_t xMotion = kPhysicsD6MotionFree;
  int32_t yMotion = kPhysicsD6MotionFree;
  int32_t zMotion = kPhysicsD6MotionFree;
  int32_t swing1Motion = kPhysicsD6MotionFree;
  int32_t swing2Motion = kPhysicsD6MotionFree;
  int32_t twistMotion = kPhysicsD6MotionFree;
  PhysicsJointSoftLimitDesc linearLimit;
  PhysicsJointSoftLimitDesc swing1Limit;
  PhysicsJointSoftLimitDesc swing2Limit;
  PhysicsJointSoftLimitDesc twistLimitLow;
  PhysicsJointSoftLimitDesc twistLimitHigh;
  PhysicsJointDriveDesc xDrive;
  PhysicsJointDriveDesc yDrive;
  PhysicsJointDriveDesc zDrive;
  PhysicsJointDriveDesc swingDrive;
  PhysicsJointDriveDesc twistDrive;
  PhysicsJointDriveDesc slerpDrive;
  PhysicsVec3 drivePosition;
  PhysicsQuat driveOrientation;
  PhysicsVec3 driveLinearVelocity;
  PhysicsVec3 driveAngularVelocity;
  int32_t projectionMode = 0;
  float projectionDistance = 0.1f;
  float projectionAngle = 0.0872f;
  float gearRatio = 1.0f;
  uint32_t flags = 0;
};

// Revolute flags.
constexpr uint32_t kPhysicsRevoluteLimitEnabled = 1;
constexpr uint32_t kPhysicsRevoluteMotorEnabled = 2;
constexpr uint32_t kPhysicsRevoluteSpringEnabled = 4;

// Turns about the axis only; the angle is actor 0's turn relative to actor 1.
// Limits run from low to high (low <= high).
struct PhysicsRevoluteJointDesc : PhysicsJointDesc
{
  PhysicsRevoluteJointDesc() : PhysicsJointDesc(kPhysicsJointRevolute) {}
  PhysicsJointLimitPairDesc limit;
  PhysicsMotorDesc motor;
  PhysicsSpringDesc spring;
  float projectionDistance = 1.0f;
  float projectionAngle = 0.0872f;
  int32_t projectionMode = 0;
  uint32_t flags = 0;
};

// Distance flags.
constexpr uint32_t kPhysicsDistanceMaxEnabled = 1;
constexpr uint32_t kPhysicsDistanceMinEnabled = 2;
constexpr uint32_t kPhysicsDistanceSpringEnabled = 4;

// Keeps the anchors' distance within [minDistance, maxDistance] for the
// enabled ends: hard without the spring flag, else pulled back by the
// spring (the targetValue is not used) with its damper.
struct PhysicsDistanceJointDesc : PhysicsJointDesc
{
  PhysicsDistanceJointDesc() : PhysicsJointDesc(kPhysicsJointDistance) {}
  float maxDistance = 0.0f;
  float minDistance = 0.0f;
  PhysicsSpringDesc spring;
  uint32_t flags = 0;
};

class PhysicsRevoluteJoint;
class PhysicsD6Joint;

class PhysicsJoint
{
public:
  virtual int32_t GetType() const = 0;
  virtual int32_t GetState() const = 0;
  virtual PhysicsScene& GetScene() const = 0;
  // The actors as given; null for the world and after an actor's release.
  virtual PhysicsActor* GetActor(int32_t slot) const = 0;
  virtual void* GetUserData() const = 0;
  virtual void SetUserData(void* data) = 0;
  // Neither limit may be negative or NaN (reported, old limits kept).
  virtual void SetBreakable(float maxForce, float maxTorque) = 0;
  virtual void GetBreakable(float& maxForce, float& maxTorque) const = 0;
  // False when the description is of another joint type.
  virtual bool SaveToDesc(PhysicsJointDesc& desc) const = 0;
  // Rebuilds the joint from a description of its type (the actors may
  // change); a refused one is reported and changes nothing. A broken joint
  // keeps the description and stays broken.
  virtual bool LoadFromDesc(const PhysicsJointDesc& desc) = 0;
  virtual PhysicsRevoluteJoint* IsRevoluteJoint() = 0;
  virtual PhysicsD6Joint* IsD6Joint() = 0;

protected:
  ~PhysicsJoint() = default;
};

// The six-axis joint's drive targets, changed without rebuilding the joint;
// a non-finite target is refused (reported, the old one kept).
class PhysicsD6Joint
{
public:
  virtual void SetDrivePosition(const PhysicsVec3& position) = 0;
  virtual void SetDriveOrientation(const PhysicsQuat& orientation) = 0;
  virtual void SetDriveLinearVelocity(const PhysicsVec3& velocity) = 0;
  virtual void SetDriveAngularVelocity(const PhysicsVec3& velocity) = 0;

protected:
  ~PhysicsD6Joint() = default;
};

class PhysicsRevoluteJoint : public PhysicsJoint
{
public:
  virtual void SetLimits(const PhysicsJointLimitPairDesc& pair) = 0;
  virtual PhysicsJointLimitPairDesc GetLimits() const = 0;
  virtual void SetMotor(const PhysicsMotorDesc& motor) = 0;
  virtual PhysicsMotorDesc GetMotor() const = 0;
  virtual void SetSpring(const PhysicsSpringDesc& spring) = 0;
  virtual PhysicsSpringDesc GetSpring() const = 0;
  virtual uint32_t GetFlags() const = 0;
  virtual void SetFlags(uint32_t flags) = 0;
  // Radians and radians per second; 0 for a broken joint.
  virtual float GetAngle() const = 0;
  virtual float GetVelocity() const = 0;

protected:
  ~PhysicsRevoluteJoint() = default;
};

// Joint breaks (and the wake and sleep news, which the kit does not send).
class PhysicsUserNotify
{
public:
  // True: the kit may release the joint now.
  virtual bool OnJointBreak(float breakingImpulse, PhysicsJoint& joint) = 0;

protected:
  ~PhysicsUserNotify() = default;
};

// Number of actor groups the report pair table covers.
constexpr uint16_t kPhysicsActorGroupCount = 3;
// Number of shape groups.
constexpr uint16_t kPhysicsShapeGroupCount = 32;

// --- Cloth -------------------------------------------------------------------------
// The kit's own position-based cloth: particles joined by stretch and bending
// constraints, stepped in the scene's Simulate after the bodies, colliding
// with the scene's box, sphere, capsule and convex shapes by closest points,
// and with triangle meshes as two-sided surfaces along each particle's path.
// Bullet's soft body has no tearing, receive buffers or parent indices, which
// the engine relies on, so the kit does not use it.

// Cloth mesh flags.
constexpr uint32_t kPhysicsClothMesh16BitIndices = 2;
constexpr uint32_t kPhysicsClothMeshTearable = 0x100;

// What cloth cooking takes: points and triangles (16-bit indices with
// kPhysicsClothMesh16BitIndices, else 32-bit).
struct PhysicsClothMeshDesc
{
  uint32_t numVertices = 0;
  uint32_t numTriangles = 0;
  uint32_t pointStrideBytes = 12;
  uint32_t triangleStrideBytes = 6;
  const void* points = nullptr;
  const void* triangles = nullptr;
  uint32_t flags = 0;
};

// Cooks into the stream (appending); false, with nothing written, for a
// refused description (as for triangle meshes: fewer than three points, more
// than 65535, a non-finite point, an index past the points, no triangles).
bool CookPhysicsClothMesh(const PhysicsClothMeshDesc& desc, PhysicsStream& stream);

class PhysicsClothMesh
{
public:
  virtual uint32_t GetVertexCount() const = 0;
  virtual uint32_t GetTriangleCount() const = 0;
  virtual uint32_t GetFlags() const = 0;
  // Cloths using the mesh.
  virtual uint32_t GetReferenceCount() const = 0;

protected:
  ~PhysicsClothMesh() = default;
};

// Cloth flags.
constexpr uint32_t kPhysicsClothPressure = 0x1;
constexpr uint32_t kPhysicsClothStatic = 0x2;
constexpr uint32_t kPhysicsClothDisableCollision = 0x4;
constexpr uint32_t kPhysicsClothSelfCollision = 0x8;
constexpr uint32_t kPhysicsClothGravity = 0x20;
constexpr uint32_t kPhysicsClothBending = 0x40;
constexpr uint32_t kPhysicsClothDamping = 0x100;
constexpr uint32_t kPhysicsClothCollisionTwoWay = 0x200;
constexpr uint32_t kPhysicsClothTearable = 0x1000;

// Attachment flags.
constexpr uint32_t kPhysicsClothAttachmentTwoWay = 1;
constexpr uint32_t kPhysicsClothAttachmentTearable = 2;

// Receive-buffer flags: indices are 16-bit (the only form the kit writes).
constexpr uint32_t kPhysicsMeshData16BitIndices = 1;

// Where a cloth writes its results after each step: positions and normals
// (three floats each), the triangle list and, for each vertex, the vertex it
// was torn from (itself for cooked vertices). The counts are written too.
// Null buffers are skipped; a vertex buffer must hold the cooked vertices,
// and its size bounds how far the cloth may tear.
struct PhysicsMeshData
{
  void* positions = nullptr;
  uint32_t positionStrideBytes = 12;
  void* normals = nullptr;
  uint32_t normalStrideBytes = 12;
  uint32_t maxVertices = 0;
  uint32_t* numVertices = nullptr;
  void* indices = nullptr;
  uint32_t indexStrideBytes = 2;
  uint32_t maxIndices = 0;
  uint32_t* numIndices = nullptr;
  void* parentIndices = nullptr;
  uint32_t parentIndexStrideBytes = 2;
  uint32_t maxParentIndices = 0;
  uint32_t* numParentIndices = nullptr;
  uint32_t flags = kPhysicsMeshData16BitIndices;
};

struct PhysicsClothDesc
{
  PhysicsClothMesh* clothMesh = nullptr;
  PhysicsMeshData meshData;
  // Places the cooked points in the world.
  PhysicsPose globalPose;
  float thickness = 0.01f;
  float selfCollisionThickness = 0.01f;
  float density = 1.0f;
  float bendingStiffness = 1.0f;
  float stretchingStiffness = 1.0f;
  float hardStretchLimitationFactor = 1.0f;
  float dampingCoefficient = 0.5f;
  float friction = 0.5f;
  float pressure = 1.0f;
  // Edges stretched past this factor of their rest length tear (>= 1).
  float tearFactor = 1.5f;
  float collisionResponseCoefficient = 0.2f;
  float attachmentResponseCoefficient = 0.2f;
  // A tearable attachment lets go past this factor of the thickness (>= 1).
  float attachmentTearFactor = 1.5f;
  int32_t solverIterations = 5;
  PhysicsVec3 externalAcceleration;
  float wakeUpCounter = 0.4f;
  // Below 0: the kit's default (0.15).
  float sleepLinearVelocity = -1.0f;
  uint16_t collisionGroup = 0;
  uint32_t flags = kPhysicsClothGravity;
  void* userData = nullptr;
};

// A skinned cloth's per-vertex limits (16 bytes, the engine's stored
// record). Each vertex stays within maxDistance of its constrain position,
// the sphere moved along the constrain normal by maxDistanceBias (-1..1)
// times maxDistance. With a constrain normal and a radius above 0 it also
// stays out of the collision sphere that touches the surface
// collisionSphereDistance below the constrain position (its centre lies
// along the negative normal, radius + distance away), which keeps cloth
// from sinking into the body under it.
struct PhysicsClothConstrainCoefficients
{
  float maxDistance = 0.0f;
  float maxDistanceBias = 0.0f;
  float collisionSphereRadius = 0.0f;
  float collisionSphereDistance = 0.0f;
};

// A live cloth. Setters check their values (finite; stiffnesses, damping,
// friction and responses 0..1, thickness and pressure not negative, tear
// factors at least 1): a refused value is reported and the old one stays.
class PhysicsCloth
{
public:
  virtual PhysicsClothMesh* GetClothMesh() const = 0;
  virtual float GetBendingStiffness() const = 0;
  virtual void SetBendingStiffness(float value) = 0;
  virtual float GetStretchingStiffness() const = 0;
  virtual void SetStretchingStiffness(float value) = 0;
  virtual float GetDampingCoefficient() const = 0;
  virtual void SetDampingCoefficient(float value) = 0;
  virtual float GetThickness() const = 0;
  virtual void SetThickness(float value) = 0;
  virtual float GetSelfCollisionThickness() const = 0;
  virtual void SetSelfCollisionThickness(float value) = 0;
  virtual float GetFriction() const = 0;
  virtual void SetFriction(float value) = 0;
  virtual float GetPressure() const = 0;
  virtual void SetPressure(float value) = 0;
  virtual float GetCollisionResponseCoefficient() const = 0;
  virtual void SetCollisionResponseCoefficient(float value) = 0;
  virtual float GetTearFactor() const = 0;
  virtual void SetTearFactor(float value) = 0;
  virtual float GetAttachmentTearFactor() const = 0;
  virtual void SetAttachmentTearFactor(float value) = 0;
  virtual float GetAttachmentResponseCoefficient() const = 0;
  virtual void SetAttachmentResponseCoefficient(float value) = 0;
  virtual float GetDensity() const = 0;
  virtual uint32_t GetFlags() const = 0;
  virtual void SetFlags(uint32_t flags) = 0;
  virtual PhysicsVec3 GetExternalAcceleration() const = 0;
  virtual void SetExternalAcceleration(const PhysicsVec3& acceleration) = 0;
  virtual bool IsSleeping() const = 0;
  virtual void PutToSleep() = 0;
  // Keeps the cloth awake for at least the counter's seconds.
  virtual void WakeUp(float wakeCounter) = 0;
  // Attaches the vertices within the thickness of the shape (a shape of
  // this scene) to it: they follow it, and with the two-way flag pull on
  // its body. Detaching frees them. A released shape's attachments go.
  virtual void AttachToShape(PhysicsShape& shape, uint32_t flags) = 0;
  virtual void DetachFromShape(PhysicsShape& shape) = 0;
  // Pushes every vertex within the radius of the position, falling off
  // with the squared distance (force modes as for bodies).
  virtual void AddDirectedForceAtPos(const PhysicsVec3& position, const PhysicsVec3& force, float radius, int32_t mode) = 0;
  virtual uint32_t GetNumVertices() const = 0;
  virtual void* GetUserData() const = 0;
  // The skinned-cloth inputs, read from count entries stride bytes apart
  // (three floats each; coefficients as PhysicsClothConstrainCoefficients).
  // Entries past the cloth's vertices are ignored; a vertex without an
  // entry keeps what it had. A non-finite entry is refused whole (reported,
  // nothing changes). SetPositions moves the vertices and stops them.
  // Constraints hold only once both positions and coefficients were given.
  virtual void SetPositions(const void* buffer, uint32_t strideBytes, uint32_t count) = 0;
  virtual void SetConstrainPositions(const void* buffer, uint32_t strideBytes, uint32_t count) = 0;
  virtual void SetConstrainNormals(const void* buffer, uint32_t strideBytes, uint32_t count) = 0;
  virtual void SetConstrainCoefficients(const void* buffer, uint32_t strideBytes, uint32_t count) = 0;

protected:
  ~PhysicsCloth() = default;
};

class PhysicsScene
{
public:
  virtual void SetGravity(const PhysicsVec3& gravity) = 0;
  virtual PhysicsVec3 GetGravity() const = 0;
  virtual void SetTiming(float maxTimestep, int32_t maxIter, int32_t method) = 0;

  // Null (with an error report) for a refused description. A static actor
  // takes one shape or more, a dynamic one at most one (none is a body whose
  // shapes come later).
  virtual PhysicsActor* CreateActor(const PhysicsActorDesc& desc) = 0;
  virtual void ReleaseActor(PhysicsActor& actor) = 0;
  virtual size_t GetActorCount() const = 0;
  virtual size_t GetStaticShapeCount() const = 0;
  virtual size_t GetJointCount() const = 0;

  // Index 0 is the default material and always exists.
  virtual PhysicsMaterial* CreateMaterial(const PhysicsMaterialDesc& desc) = 0;
  virtual void ReleaseMaterial(PhysicsMaterial& material) = 0;
  virtual PhysicsMaterial* GetMaterialFromIndex(uint16_t index) const = 0;

  virtual void SetGroupCollisionFlag(uint16_t group1, uint16_t group2, bool enable) = 0;
  virtual bool GetGroupCollisionFlag(uint16_t group1, uint16_t group2) const = 0;
  virtual void SetActorGroupPairFlags(uint16_t group1, uint16_t group2, uint32_t flags) = 0;
  virtual uint32_t GetActorGroupPairFlags(uint16_t group1, uint16_t group2) const = 0;
  virtual void SetShapePairFlags(PhysicsShape& shape1, PhysicsShape& shape2, uint32_t flags) = 0;
  virtual uint32_t GetShapePairFlags(PhysicsShape& shape1, PhysicsShape& shape2) const = 0;

  virtual void Simulate(float elapsedTime) = 0;
  // The step ran in Simulate; true once its results are in. The first fetch
  // after a step calls the trigger reports, then the contact reports.
  virtual bool FetchResults(bool block) = 0;
  virtual void FlushCaches() = 0;
  // Shape pairs in contact after the last step (a zero step counts).
  virtual size_t GetTouchingPairCount() const = 0;

  // maxDistance may be the largest float for an unbounded ray.
  virtual bool RaycastAnyShape(const PhysicsRay& ray, int32_t shapesType, uint32_t groups, float maxDistance) const = 0;
  virtual PhysicsShape* RaycastClosestShape(const PhysicsRay& ray, int32_t shapesType, PhysicsRaycastHit& hit,
                                            uint32_t groups, float maxDistance) const = 0;
  // Every shape on the ray, in the kit's order (not sorted); answers how many
  // went to the report.
  virtual uint32_t RaycastAllShapes(const PhysicsRay& ray, PhysicsUserRaycastReport& report, int32_t shapesType,
                                    uint32_t groups, float maxDistance) const = 0;
  // Sweeps the capsule along the motion; see PhysicsActor::LinearSweep for
  // the flags and the hits. Shapes that rays skip are skipped here too.
  virtual uint32_t LinearCapsuleSweep(const PhysicsCapsule& capsule, const PhysicsVec3& motion, uint32_t flags,
                                      uint32_t maxHits, PhysicsSweepQueryHit* hits, uint32_t groups) const = 0;
  // The character controllers' sweep: as LinearCapsuleSweep over solid
  // shapes only (triggers and shapes with collision off are passed through),
  // never meeting the shapes of the ignored actor (the sweeper's own).
  virtual uint32_t LinearCapsuleSweepSolids(const PhysicsCapsule& capsule, const PhysicsVec3& motion, uint32_t flags,
                                            uint32_t maxHits, PhysicsSweepQueryHit* hits, uint32_t groups,
                                            const PhysicsActor* ignore) const = 0;
  // Hands the shapes whose bounds meet the sphere's to the report; answers
  // how many were handed over.
  virtual uint32_t OverlapSphereShapes(const PhysicsSphere& sphere, int32_t shapesType, PhysicsUserEntityReport& report,
                                       uint32_t groups) const = 0;
  // Whether any shape meets the sphere or capsule exactly.
  virtual bool CheckOverlapSphere(const PhysicsSphere& sphere, int32_t shapesType, uint32_t groups) const = 0;
  virtual bool CheckOverlapCapsule(const PhysicsCapsule& capsule, int32_t shapesType, uint32_t groups) const = 0;

  // The report objects (null: none). Touching actor pairs report by their
  // actor groups' pair flags; trigger shapes report the overlaps their
  // trigger flags ask for, per shape pair. Two triggers never report each
  // other. A pair whose actor or shape is released goes without a report.
  virtual void SetUserContactReport(PhysicsUserContactReport* report) = 0;
  virtual PhysicsUserContactReport* GetUserContactReport() const = 0;
  virtual void SetUserTriggerReport(PhysicsUserTriggerReport* report) = 0;
  virtual PhysicsUserTriggerReport* GetUserTriggerReport() const = 0;

  // Null (with an error report) for a refused description: actors not of
  // this scene or both without a body, the same actor twice, a non-finite
  // or zero-length axis or normal, a negative break limit, an unknown
  // motion, or negative distances.
  virtual PhysicsJoint* CreateJoint(const PhysicsJointDesc& desc) = 0;
  virtual void ReleaseJoint(PhysicsJoint& joint) = 0;
  virtual void SetUserNotify(PhysicsUserNotify* notify) = 0;
  virtual PhysicsUserNotify* GetUserNotify() const = 0;

  // Null (with an error report) for a refused description: no cloth mesh,
  // receive buffers too small for the cooked mesh or not 16-bit, or a
  // property out of range.
  virtual PhysicsCloth* CreateCloth(const PhysicsClothDesc& desc) = 0;
  virtual void ReleaseCloth(PhysicsCloth& cloth) = 0;
  virtual size_t GetClothCount() const = 0;
  // The scene's cloths in creation order; null past the count.
  virtual PhysicsCloth* GetCloth(size_t index) const = 0;

protected:
  ~PhysicsScene() = default;
};

class PhysicsSDK
{
public:
  // False (with an error report, value unchanged) for a non-finite value or
  // an unknown parameter.
  virtual bool SetParameter(int32_t parameter, float value) = 0;
  virtual float GetParameter(int32_t parameter) const = 0;

  virtual PhysicsScene* CreateScene(const PhysicsSceneDesc& desc) = 0;
  virtual void ReleaseScene(PhysicsScene& scene) = 0;
  virtual size_t GetSceneCount() const = 0;

  // Null (with an error report) for a refused mesh: no points or triangles,
  // strides below 12 bytes, an index past the points or a non-finite point.
  virtual PhysicsCCDSkeleton* CreateCCDSkeleton(const PhysicsTriangleMeshDesc& desc) = 0;
  virtual void ReleaseCCDSkeleton(PhysicsCCDSkeleton& skeleton) = 0;
  virtual size_t GetCCDSkeletonCount() const = 0;

  // Kit meshes from cooked streams (read from their read position). Null,
  // with an error report, for a stream that is not a whole cooked mesh of
  // the kind. A released mesh that shapes still use lives on until the
  // last of them goes; the counts are of meshes not yet released.
  virtual PhysicsTriangleMesh* CreateTriangleMesh(PhysicsStream& stream) = 0;
  virtual PhysicsConvexMesh* CreateConvexMesh(PhysicsStream& stream) = 0;
  virtual void ReleaseTriangleMesh(PhysicsTriangleMesh& mesh) = 0;
  virtual void ReleaseConvexMesh(PhysicsConvexMesh& mesh) = 0;
  virtual size_t GetTriangleMeshCount() const = 0;
  virtual size_t GetConvexMeshCount() const = 0;
  // Cloth meshes from cooked cloth streams, checked like the others; a
  // released mesh lives on while cloths use it.
  virtual PhysicsClothMesh* CreateClothMesh(PhysicsStream& stream) = 0;
  virtual void ReleaseClothMesh(PhysicsClothMesh& mesh) = 0;
  virtual size_t GetClothMeshCount() const = 0;
  // Null (with an error report) for a refused description; a released field
  // that shapes still use lives on until the last of them goes.
  virtual PhysicsHeightField* CreateHeightField(const PhysicsHeightFieldDesc& desc) = 0;
  virtual void ReleaseHeightField(PhysicsHeightField& field) = 0;
  virtual size_t GetHeightFieldCount() const = 0;

protected:
  ~PhysicsSDK() = default;
};

struct PhysicsSDKDesc
{
  uint32_t hwPageSize = 65536;
  uint32_t hwMaxPages = 256;
  uint32_t hwConvexMax = 2048;
  uint32_t cookerThreadMask = 0;
  uint32_t flags = 0;
  uint32_t jointLimit = 128;
  uint32_t jointLimitMask = 0xFFFFFFFFu;
};

constexpr uint32_t kPhysicsKitVersion = 0x02080300u;

// Null when the SDK cannot be made: another version, or an allocator other
// than the one serving the kit's live memory (reported on the stream).
PhysicsSDK* CreatePhysicsSDK(uint32_t version, PhysicsAllocatorInterface* allocator,
                             PhysicsOutputStreamInterface* output, const PhysicsSDKDesc& desc);
// Releases the SDK with every scene it still holds.
void ReleasePhysicsSDK(PhysicsSDK& sdk);
// A parameter's value in a new SDK (0 for an unknown parameter).
float GetPhysicsParameterDefault(int32_t parameter);
// Blocks the kit holds from its allocator (for leak checks).
size_t GetPhysicsKitLiveBlockCount();

#pragma once
// dtObstacleAvoidanceQuery picks a new velocity for one agent per call: it
// scores candidate velocities near the desired one against the neighbours
// (moving circles) and the walls (segments) the crowd handed it, and keeps
// the cheapest. Grid sampling scores a square lattice; adaptive sampling
// refines a ring pattern around the best candidate so far. All memory comes
// through DetourAlloc; obstacles past the capacity are ignored.

#include <cstdint>

namespace BrimoDetour
{

struct dtObstacleCircle
{
  float p[3];    // position
  float vel[3];  // velocity
  float dvel[3]; // desired velocity
  float rad;
  float dp[3];   // direction from the agent (prepare)
  float np[3];   // side normal (prepare)
  float gap;     // x-z distance between the two discs' edges (prepare)
};

struct dtObstacleSegment
{
  float p[3], q[3];
  uint8_t isWall;   // 1: edge of the mesh, 0: edge to a refused polygon
  uint8_t touch;    // prepare: the agent stands within reach of it
  // prepare, for the disc sweep, which depends on the agent's position only:
  uint8_t inside;   // the disc already overlaps the segment
  uint8_t shifted;  // the disc is clear of the segment's line: sp, sq hold the face moved out by the radius
  uint8_t pFirst;   // p is the nearer end point
  float reachSqr;   // squared travel needed to touch it (0 when touching): shorter candidates miss
  float sp[3], sq[3];
};

struct dtObstacleAvoidanceParams
{
  float velBias;
  float weightDesVel;
  float weightCurVel;
  float weightSide;
  float weightToi;
  float weightTargetTime;
  float horizTime;
  uint8_t gridSize;
  uint8_t adaptiveDivs;
  uint8_t adaptiveRings;
  uint8_t adaptiveDepth;
};

// Per-sample scores of one sampling, for drawing.
class dtObstacleAvoidanceDebugData
{
public:
  dtObstacleAvoidanceDebugData() = default;
  ~dtObstacleAvoidanceDebugData();
  dtObstacleAvoidanceDebugData(const dtObstacleAvoidanceDebugData&) = delete;
  dtObstacleAvoidanceDebugData& operator=(const dtObstacleAvoidanceDebugData&) = delete;

  bool init(int maxSamples);
  void reset() { m_nsamples = 0; }
  void addSample(const float* vel, float ssize, float pen, float vpen, float vcpen, float spen, float tpen);
  // Maps each penalty array onto 0..1.
  void normalizeSamples();

  int getSampleCount() const { return m_nsamples; }
  const float* getSampleVelocity(int i) const { return &m_vel[i * 3]; }
  float getSampleSize(int i) const { return m_ssize[i]; }
  float getSamplePenalty(int i) const { return m_pen[i]; }
  float getSampleDesiredVelocityPenalty(int i) const { return m_vpen[i]; }
  float getSampleCurrentVelocityPenalty(int i) const { return m_vcpen[i]; }
  float getSamplePreferredSidePenalty(int i) const { return m_spen[i]; }
  float getSampleCollisionTimePenalty(int i) const { return m_tpen[i]; }

private:
  void release();

  int m_nsamples = 0;
  int m_maxSamples = 0;
  float* m_vel = nullptr;
  float* m_ssize = nullptr;
  float* m_pen = nullptr;
  float* m_vpen = nullptr;
  float* m_vcpen = nullptr;
  float* m_spen = nullptr;
  float* m_tpen = nullptr;
};

dtObstacleAvoidanceDebugData* dtAllocObstacleAvoidanceDebugData();
void dtFreeObstacleAvoidanceDebugData(dtObstacleAvoidanceDebugData* ptr);

class dtObstacleAvoidanceQuery
{
public:
  dtObstacleAvoidanceQuery() = default;
  ~dtObstacleAvoidanceQuery();
  dtObstacleAvoidanceQuery(const dtObstacleAvoidanceQuery&) = delete;
  dtObstacleAvoidanceQuery& operator=(const dtObstacleAvoidanceQuery&) = delete;

  bool init(int maxCircles, int maxSegments);
  void reset() { m_ncircles = m_nsegments = 0; }

  void addCircle(const float* pos, float rad, const float* vel, const float* dvel);
  void addSegment(const float* p, const float* q, uint8_t isWall);

  int sampleVelocityGrid(const float* pos, float rad, float touchRadius, float vmax, const float* vel,
                         const float* dvel, const float* target, float* nvel, const dtObstacleAvoidanceParams* params,
                         dtObstacleAvoidanceDebugData* debug = nullptr);
  int sampleVelocityAdaptive(const float* pos, float rad, float touchRadius, float vmax, const float* vel,
                             const float* dvel, const float* target, float* nvel,
                             const dtObstacleAvoidanceParams* params, dtObstacleAvoidanceDebugData* debug = nullptr);

  int getObstacleCircleCount() const { return m_ncircles; }
  const dtObstacleCircle* getObstacleCircle(int i) const { return &m_circles[i]; }
  int getObstacleSegmentCount() const { return m_nsegments; }
  const dtObstacleSegment* getObstacleSegment(int i) const { return &m_segments[i]; }

private:
  void prepare(const float* pos, float rad, const float* dvel, float touchRadius);
  // Copies the parameters and the speed limits used by processSample.
  void beginSampling(float vmax, const dtObstacleAvoidanceParams* params);
  float processSample(const float* vcand, float cs, const float* pos, float rad, float touchRadius, const float* vel,
                      const float* dvel, const float* target, float minPenalty, dtObstacleAvoidanceDebugData* debug);
  void release();

  dtObstacleAvoidanceParams m_params {};
  float m_invHorizTime = 0;
  float m_vmax = 0;
  float m_invVmax = 0;
  bool m_canPrune = false;   // every penalty term is bounded below
  int m_maxCircles = 0;
  dtObstacleCircle* m_circles = nullptr;
  int m_ncircles = 0;
  int m_maxSegments = 0;
  dtObstacleSegment* m_segments = nullptr;
  int m_nsegments = 0;
};

dtObstacleAvoidanceQuery* dtAllocObstacleAvoidanceQuery();
void dtFreeObstacleAvoidanceQuery(dtObstacleAvoidanceQuery* ptr);

} // namespace BrimoDetour

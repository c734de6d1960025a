// Where the shape module starts particles and which way they head, through
// the frame update as the player runs it: the primitive shapes, mesh
// vertices, edges and triangles (lists and strips), the mesh's messages, and
// meshes without normals or colours.
#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Math/Quaternion.h"
#include "Tests/Support/ParticleUpdateFixture.h"

namespace particle_shape_tests
{
// A system that starts count particles at the next frame, from its shape
// only: unit start speed, no emission module, no gravity.
ParticleSystem& ShapedSystem(ParticleUpdateFixture& t, int32_t shapeType, int32_t count)
{
  // The returned reference stays usable until DestroySystems, which the row loops call after each
  // row.
  ParticleSystem& system = t.AddSystem();
  // With the emission module off, Emit is the one source of particles, so the exact count check in
  // EmitNow can hold.
  system.GetEmissionModule().SetEnabled(false);
  // The cap equals the number the row emits afterwards, so one EmitNow of the same count fills the
  // system exactly.
  system.GetInitialModule().maxNumParticles = count;
  // 100 s far outlasts the 0.02 s frame, so no particle dies before it is inspected.
  system.GetInitialModule().startLifetime.SetScalar(100.0f);
  ShapeModule& shape = system.GetShapeModule();
  shape.SetEnabled(true);
  shape.type = shapeType;
  // Must follow the type assignment. Rows go on to write angle, radius or box sides without
  // calling this again, so they count on those fields being read when particles start. A change of
  // mesh goes through UseMesh, which repeats the call.
  shape.AwakeFromLoad(system, system.GetReadOnlyState());
  return system;
}

void EmitNow(ParticleSystem& system, int32_t count)
{
  // Emit comes first and the frame then starts the particles. Callers compare start positions
  // exactly, for example z equal to 0 with a unit velocity along z, so they also rely on particles
  // started in this frame not having been moved by it.
  system.Emit(count);
  ParticleUpdateFixture::Frame(0.02f);
  // ASSERT_EQ needs a function returning void, and a failure leaves this helper only, not the row
  // that called it.
  ASSERT_EQ(system.GetParticleCount(), count);
}

// Ties a mesh to the scope of one row. It must not be copied, since both copies would delete the
// same mesh.
struct MeshOwner
{
  Mesh* mesh = static_cast<Mesh*>(CreateObjectOfClass(Mesh::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  ~MeshOwner()
  {
    if (mesh != nullptr)
      DeleteObject(mesh);
  }
};

// A mesh of these positions and triangles (a strip when strip is set).
void FillMesh(Mesh& mesh, const std::vector<Vector3f>& positions, const std::vector<uint32_t>& indices, bool strip = false)
{
  mesh.SetVertices(positions.data(), int32_t(positions.size()));
  mesh.SetSubMeshCount(1);
  ASSERT_TRUE(mesh.SetTriangles(indices.data(), int32_t(indices.size()), 0, strip));
}

// The system emits from mesh with this placement.
void UseMesh(ParticleSystem& system, Mesh& mesh, int32_t placement)
{
  // The fields are written directly, so AwakeFromLoad has to come last to take them up. Rows read
  // GetTriangleTable and GetTotalArea straight after this call, without a frame in between. Fill
  // or resize the mesh before calling.
  ShapeModule& shape = system.GetShapeModule();
  shape.m_Mesh = &mesh;
  shape.placementMode = placement;
  shape.AwakeFromLoad(system, system.GetReadOnlyState());
}

// The lambdas capture nothing, so each gets the fixture as its argument; name goes into the trace
// of any failure inside run.
struct ShapeRow
{
  const char* name;
  std::function<void(ParticleUpdateFixture&)> run;
};

class ParticleShapes : public ParticleUpdateFixture
{
};

// Rows are independent: each sets up its own systems, emits once per system and reads the particle
// arrays directly. Bounds on random draws are set several standard deviations wide, while values
// that involve no rounding are compared exactly.
TEST_F(ParticleShapes, EachPrimitiveShape)
{
  const ShapeRow rows[] = {
    {"a cone of angle 0 heads every particle along z; of angle 90 in the base plane",
     [](ParticleUpdateFixture& t) {
       // Both passes share one world, so the first system is still updated during the second
       // frame; only the current system's particles are read.
       for (const float angle : {0.0f, 90.0f})
       {
         ParticleSystem& system = ShapedSystem(t, kShapeCone, 200);
         system.GetShapeModule().angle = angle;
         system.GetShapeModule().radius = 2.0f;
         EmitNow(system, 200);
         const ParticleSystemParticles& p = system.GetParticles();
         for (int32_t i = 0; i < 200; ++i)
         {
           // Start speed is 1, so the velocity's length shows whether the shape handed over a
           // normalised direction.
           EXPECT_NEAR(Magnitude(p.velocity[i]), 1.0f, 1e-5f);
           if (angle == 0.0f)
             EXPECT_EQ(p.velocity[i], Vector3f(0, 0, 1)) << i;
           else  // cos 90° in floats is -4.4e-8, and directions are normalised
             EXPECT_NEAR(p.velocity[i].z, 0.0f, 1e-3f) << i;
           // The cone starts particles on its base disc whatever the angle, so z is exactly 0 in
           // both passes.
           EXPECT_EQ(p.position[i].z, 0.0f) << i;
           EXPECT_LE(Magnitude(p.position[i]), 2.0f + 1e-5f) << i;
         }
       }
     }},
    {"a hemisphere never starts a particle below its base over 10^4 draws; a sphere fills its ball evenly",
     [](ParticleUpdateFixture& t) {
       ParticleSystem& hemisphere = ShapedSystem(t, kShapeHemisphere, 10000);
       hemisphere.GetShapeModule().radius = 3.0f;
       EmitNow(hemisphere, 10000);
       // Counting offenders gives one failure message instead of up to 10000.
       int32_t below = 0, outside = 0;
       for (const Vector3f& p : hemisphere.GetParticles().position)
       {
         // The comparison is strict and without tolerance: a particle may lie exactly on the base
         // plane but not under it.
         below += p.z < 0.0f;
         outside += Magnitude(p) > 3.0f + 1e-4f;
       }
       EXPECT_EQ(below, 0);
       EXPECT_EQ(outside, 0);
       // An eighth of a ball's volume lies within half its radius.
       ParticleSystem& sphere = ShapedSystem(t, kShapeSphere, 10000);
       // The radius is left alone here; the 0.5 below is half of the default radius of 1 that this
       // check counts on.
       EmitNow(sphere, 10000);
       int32_t inner = 0;
       for (const Vector3f& p : sphere.GetParticles().position)
         inner += Magnitude(p) < 0.5f;
       // Half the radius holds 0.5 cubed, or 0.125, of the volume. Drawing the radius evenly would
       // put 0.5 of the particles there, and starting on the surface would put none. The standard
       // deviation over 10000 draws is about 0.0033, so 0.015 leaves ample room.
       EXPECT_NEAR(inner / 10000.0, 0.125, 0.015);
     }},
    {"a box of size (2, 0, 0) starts particles on the x segment from -1 to 1, all heading +z",
     [](ParticleUpdateFixture& t) {
       ParticleSystem& system = ShapedSystem(t, kShapeBox, 500);
       ShapeModule& shape = system.GetShapeModule();
       shape.boxX = 2.0f;
       shape.boxY = shape.boxZ = 0.0f;
       EmitNow(system, 500);
       const ParticleSystemParticles& p = system.GetParticles();
       // Each starts at the opposite end of the range, so the first particle already replaces
       // them.
       float lo = 1.0f, hi = -1.0f;
       for (int32_t i = 0; i < 500; ++i)
       {
         EXPECT_EQ(p.position[i].y, 0.0f);
         EXPECT_EQ(p.position[i].z, 0.0f);
         lo = std::min(lo, p.position[i].x);
         hi = std::max(hi, p.position[i].x);
         EXPECT_EQ(p.velocity[i], Vector3f(0, 0, 1)) << i;
       }
       EXPECT_GE(lo, -1.0f);
       EXPECT_LE(hi, 1.0f);
       // The two checks above keep particles inside the segment; these two show that it is used to
       // its ends. The chance that none of 500 even draws lands in the last 0.05 of a length of 2
       // is 0.975 to the power 500, about 3 in a million.
       EXPECT_LT(lo, -0.95f);
       EXPECT_GT(hi, 0.95f);
     }},
    {"random directions on a box spread evenly over the sphere; positions stay in the box",
     [](ParticleUpdateFixture& t) {
       ParticleSystem& system = ShapedSystem(t, kShapeBox, 4000);
       // Replaces the common +z heading of a box with a direction drawn for each particle.
       system.GetShapeModule().randomDirection = true;
       EmitNow(system, 4000);
       const ParticleSystemParticles& p = system.GetParticles();
       Vector3f sum = Vector3f::zero;
       int32_t down = 0;
       for (int32_t i = 0; i < 4000; ++i)
       {
         EXPECT_NEAR(Magnitude(p.velocity[i]), 1.0f, 1e-5f);
         sum += p.velocity[i];
         down += p.velocity[i].z < 0.0f;
         EXPECT_LE(std::fabs(p.position[i].x), 0.5f);
         EXPECT_LE(std::fabs(p.position[i].y), 0.5f);
         EXPECT_LE(std::fabs(p.position[i].z), 0.5f);
       }
       // The mean of 4000 even unit vectors has a length of about 1 / sqrt(4000), or 0.016, while
       // a shared heading would give 1. The share heading down is checked as well, because a mean
       // near zero alone does not show an even spread.
       EXPECT_LT(Magnitude(sum / 4000.0f), 0.05f);
       EXPECT_NEAR(down / 4000.0, 0.5, 0.04);
     }},
    {"the emitter's rotation turns positions and directions of a world-space system",
     [](ParticleUpdateFixture& t) {
       ParticleSystem& system = ShapedSystem(t, kShapeBox, 50);
       system.GetReadOnlyState().moveWithTransform = false;
       ShapeModule& shape = system.GetShapeModule();
       shape.boxX = 2.0f;
       shape.boxY = shape.boxZ = 0.0f;
       ParticleUpdateFixture::TransformOf(system).SetPosition(Vector3f(5, 0, 0));
       ParticleUpdateFixture::TransformOf(system).SetRotation(AxisAngleToQuaternion(Vector3f::yAxis, kPI * 0.5f));
       // The emitter was placed by hand, so its previous position is set to match. Otherwise the
       // frame would see 5 units of travel within 0.02 s.
       system.GetState().oldPosition = Vector3f(5, 0, 0);
       EmitNow(system, 50);
       const ParticleSystemParticles& p = system.GetParticles();
       for (int32_t i = 0; i < 50; ++i)
       {
         // Local x is world -z and local z world x after a quarter turn about y.
         EXPECT_NEAR(p.position[i].x, 5.0f, 1e-5f);
         EXPECT_LE(std::fabs(p.position[i].z), 1.0f + 1e-5f);
         EXPECT_NEAR(p.velocity[i].x, 1.0f, 1e-6f);
       }
     }},
  };
  for (const ShapeRow& row : rows)
  {
    SCOPED_TRACE(row.name);
    row.run(*this);
    // Without this, systems of earlier rows would go on being updated in the frames of later ones.
    DestroySystems();
  }
}

// Positions of a right triangle in the xy plane and a smaller one far off.
const std::vector<Vector3f> kTwoTriangles = {{0, 0, 0}, {3, 0, 0}, {0, 2, 0}, {10, 0, 0}, {12, 0, 0}, {10, 1, 0}};

// The rows differ in what the mesh offers: no normals, all channels, several triangles, a strip,
// stale indices or no vertices. Meshes are completed before UseMesh, and the expected shares
// follow from areas or from even choice.
TEST_F(ParticleShapes, EachMeshPlacement)
{
  const ShapeRow rows[] = {
    {"a mesh without normals gives no start velocity whatever the start speed; without colours, colours stay",
     [](ParticleUpdateFixture& t) {
       MeshOwner owner;
       FillMesh(*owner.mesh, kTwoTriangles, {0, 1, 2, 3, 4, 5});
       for (const int32_t placement : {kPlacementVertex, kPlacementEdge, kPlacementTriangle})
       {
         ParticleSystem& system = ShapedSystem(t, kShapeMesh, 100);
         // A speed other than 1 shows that the zero comes from the missing normal: 5 times a zero
         // direction is still zero.
         system.SetStartSpeed(5.0f);
         // Three different colour channels make a swapped or scaled one visible.
         system.GetInitialModule().startColor.maxColor = ColorRGBA32(200, 100, 50, 255);
         UseMesh(system, *owner.mesh, placement);
         EmitNow(system, 100);
         for (int32_t i = 0; i < 100; ++i)
         {
           EXPECT_EQ(system.GetParticles().velocity[i], Vector3f::zero) << placement;
           EXPECT_EQ(system.GetParticles().color[i], ColorRGBA32(200, 100, 50, 255)) << placement;
         }
       }
     }},
    {"vertex placement takes a vertex's position, normal and colour (multiplied in)",
     [](ParticleUpdateFixture& t) {
       MeshOwner owner;
       FillMesh(*owner.mesh, {{1, 0, 0}, {0, 2, 0}, {0, 0, 3}}, {0, 1, 2});
       // Length 2 on purpose: the expected velocity is half of each normal, so normals must be
       // normalised before the start speed of 1 applies.
       const Vector3f normals[3] = {{2, 0, 0}, {0, 2, 0}, {0, 0, 2}};
       owner.mesh->SetNormals(normals, 3);
       const ColorRGBA32 colors[3] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 128}};
       owner.mesh->SetColors32(colors, 3);
       ParticleSystem& system = ShapedSystem(t, kShapeMesh, 300);
       UseMesh(system, *owner.mesh, kPlacementVertex);
       EmitNow(system, 300);
       int32_t seen[3] = {};
       const ParticleSystemParticles& p = system.GetParticles();
       for (int32_t i = 0; i < 300; ++i)
       {
         // Each vertex has a different non-zero coordinate, so the position alone tells which one
         // was drawn. Velocity and colour must then come from that same vertex.
         const int32_t k = p.position[i].x == 1.0f ? 0 : p.position[i].y == 2.0f ? 1 : 2;
         ++seen[k];
         EXPECT_EQ(p.velocity[i], normals[k] * 0.5f) << i;
         // The start colour keeps its default here, and the vertex colour comes through unchanged,
         // including alpha 128, as a product with white does.
         EXPECT_EQ(p.color[i], colors[k]) << i;
       }
       // An even choice gives 100 per vertex with a standard deviation of about 8.
       for (const int32_t n : seen)
         EXPECT_GT(n, 60);
     }},
    {"triangles of areas 3 and 1 take about three quarters and one quarter of the triangle placements",
     [](ParticleUpdateFixture& t) {
       MeshOwner owner;
       // The small triangle is listed first, so a preference for the first table entry cannot pass
       // for weighting by area.
       FillMesh(*owner.mesh, kTwoTriangles, {3, 4, 5, 0, 1, 2});
       ParticleSystem& system = ShapedSystem(t, kShapeMesh, 4000);
       UseMesh(system, *owner.mesh, kPlacementTriangle);
       ASSERT_EQ(system.GetShapeModule().GetTriangleTable().size(), 2u);
       // 2 * 1 / 2 + 3 * 2 / 2 = 4, exact in floats.
       EXPECT_EQ(system.GetShapeModule().GetTotalArea(), 4.0f);
       EmitNow(system, 4000);
       int32_t onLarge = 0;
       for (const Vector3f& p : system.GetParticles().position)
       {
         // The large triangle spans x from 0 to 3 and the small one from 10 to 12, so x alone
         // tells them apart.
         const bool large = p.x <= 3.0f;
         onLarge += large;
         // Inside its triangle.
         if (large)
           EXPECT_LE(p.x / 3.0f + p.y / 2.0f, 1.0f + 1e-5f);
         else
           EXPECT_LE((p.x - 10.0f) / 2.0f + p.y, 1.0f + 1e-5f);
       }
       // A choice that ignored area would give 0.5.
       EXPECT_NEAR(onLarge / 4000.0, 0.75, 0.03);
     }},
    {"edge placement spreads particles over all three edges of a triangle, and only there",
     [](ParticleUpdateFixture& t) {
       MeshOwner owner;
       FillMesh(*owner.mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
       ParticleSystem& system = ShapedSystem(t, kShapeMesh, 600);
       UseMesh(system, *owner.mesh, kPlacementEdge);
       EmitNow(system, 600);
       int32_t onEdge[3] = {};
       for (const Vector3f& p : system.GetParticles().position)
       {
         // Points between two vertices that share a zero coordinate keep it exactly, so two edges
         // are tested for equality; only the slope adds rounding. A particle on a corner counts
         // for both of its edges.
         const bool bottom = p.y == 0.0f, left = p.x == 0.0f, slope = std::fabs(p.x + p.y - 1.0f) < 1e-6f;
         EXPECT_TRUE(bottom || left || slope) << p.x << ", " << p.y;
         onEdge[0] += bottom;
         onEdge[1] += left;
         onEdge[2] += slope;
       }
       // Even choice gives 200 per edge, and choice by length about 176 for each short one (600 *
       // 1 / 3.414), so 120 accepts either.
       for (const int32_t n : onEdge)
         EXPECT_GT(n, 120);
     }},
    {"a strip mesh places only on its real triangles: degenerate joins never, every window's triangle yes",
     [](ParticleUpdateFixture& t) {
       // A zig-zag strip of four triangles over [0, 2] x [0, 1], joined by
       // degenerate windows to a fifth triangle at x = 10.
       MeshOwner owner;
       FillMesh(*owner.mesh, {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}, {2, 0, 0}, {2, 1, 0}, {10, 0, 0}, {10, 1, 0}, {11, 0, 0}},
                {0, 1, 2, 3, 4, 5, 5, 6, 6, 7, 8}, true);
       ParticleSystem& system = ShapedSystem(t, kShapeMesh, 3000);
       UseMesh(system, *owner.mesh, kPlacementTriangle);
       // Eleven indices make nine windows: (0, 1, 2), (1, 2, 3), (2, 3, 4), (3, 4, 5), four that
       // repeat an index, and (6, 7, 8). Only the five with three different vertices enter the
       // table.
       EXPECT_EQ(system.GetShapeModule().GetTriangleTable().size(), 5u);
       EmitNow(system, 3000);
       // All five triangles have area 0.5, so each should take about 600 of the 3000 particles.
       int32_t upperFirstSquare = 0, far = 0;
       for (const Vector3f& p : system.GetParticles().position)
       {
         EXPECT_TRUE(p.x <= 2.0f || (p.x >= 10.0f && p.x <= 11.0f)) << p.x;
         upperFirstSquare += p.x < 1.0f && p.x + p.y > 1.0f;
         far += p.x >= 10.0f;
       }
       // Triangle (1, 2, 3), which a list reading of the strip misses.
       EXPECT_GT(upperFirstSquare, 300);
       EXPECT_GT(far, 200);
     }},
    {"a triangle naming a vertex past the mesh's count is left out; with none left edges and triangles place nothing",
     [](ParticleUpdateFixture& t) {
       MeshOwner owner;
       FillMesh(*owner.mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {0, 1, 2, 1, 3, 2});
       ParticleSystem& system = ShapedSystem(t, kShapeMesh, 50);
       // Shrinking after the triangles are set leaves index 3 past the end of the vertices.
       // Triangle (1, 3, 2) must drop out while (0, 1, 2) stays.
       owner.mesh->ResizeVertices(3, owner.mesh->GetAvailableChannels());
       UseMesh(system, *owner.mesh, kPlacementTriangle);
       ASSERT_EQ(system.GetShapeModule().GetTriangleTable().size(), 1u);
       EmitNow(system, 50);
       for (const Vector3f& p : system.GetParticles().position)
         EXPECT_LE(p.x + p.y, 1.0f + 1e-5f);
       // Two vertices leave (0, 1, 2) incomplete as well, so the table becomes empty.
       owner.mesh->ResizeVertices(2, owner.mesh->GetAvailableChannels());
       for (const int32_t placement : {kPlacementEdge, kPlacementTriangle})
       {
         ParticleSystem& empty = ShapedSystem(t, kShapeMesh, 20);
         UseMesh(empty, *owner.mesh, placement);
         EXPECT_TRUE(empty.GetShapeModule().GetTriangleTable().empty());
         // The particles still start, since EmitNow asserts their count. They keep the emitter's
         // position and the +z heading, unlike those on a mesh without normals, which get zero
         // velocity.
         EmitNow(empty, 20);
         for (int32_t i = 0; i < 20; ++i)
         {
           EXPECT_EQ(empty.GetParticles().position[i], Vector3f::zero);
           EXPECT_EQ(empty.GetParticles().velocity[i], Vector3f(0, 0, 1));
         }
       }
     }},
    {"a mesh without vertices places nothing",
     [](ParticleUpdateFixture& t) {
       MeshOwner owner;
       ParticleSystem& system = ShapedSystem(t, kShapeMesh, 20);
       UseMesh(system, *owner.mesh, kPlacementVertex);
       EmitNow(system, 20);
       for (int32_t i = 0; i < 20; ++i)
         EXPECT_EQ(system.GetParticles().velocity[i], Vector3f(0, 0, 1));
     }},
  };
  for (const ShapeRow& row : rows)
  {
    SCOPED_TRACE(row.name);
    row.run(*this);
    // MeshOwner has already deleted the row's mesh at this point, while the systems still existed;
    // they depend on the delete message to let go of it.
    DestroySystems();
  }
}

TEST_F(ParticleShapes, TheMeshsMessagesRebuildTheTableOrStopPlacement)
{
  // Held by a plain pointer because the test deletes the mesh itself halfway; a MeshOwner would
  // delete it again.
  auto* mesh = static_cast<Mesh*>(CreateObjectOfClass(Mesh::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  FillMesh(*mesh, kTwoTriangles, {0, 1, 2});
  ParticleSystem& system = ShapedSystem(*this, kShapeMesh, 10);
  UseMesh(system, *mesh, kPlacementTriangle);
  // Only the first triangle is listed so far, 3 * 2 / 2; the other three vertices wait for the
  // next step.
  EXPECT_EQ(system.GetShapeModule().GetTotalArea(), 3.0f);

  // "OnDidModifyMesh": the table follows the new triangles.
  ASSERT_TRUE(mesh->SetTriangles(std::vector<uint32_t>{0, 1, 2, 3, 4, 5}.data(), 6, 0, false));
  // Neither AwakeFromLoad nor a frame runs between the change and these checks, so the message
  // alone must have rebuilt the table.
  EXPECT_EQ(system.GetShapeModule().GetTriangleTable().size(), 2u);
  EXPECT_EQ(system.GetShapeModule().GetTotalArea(), 4.0f);

  // "OnDidModifyMeshDelete": placement stops; particles start at the emitter.
  DeleteObject(mesh);
  // The reference must be gone before the next frame, which would otherwise reach into a deleted
  // mesh.
  EXPECT_EQ(system.GetShapeModule().GetMeshRef(), nullptr);
  EmitNow(system, 10);
  for (int32_t i = 0; i < 10; ++i)
  {
    EXPECT_EQ(system.GetParticles().position[i], Vector3f::zero);
    EXPECT_EQ(system.GetParticles().velocity[i], Vector3f(0, 0, 1));
  }
}
}

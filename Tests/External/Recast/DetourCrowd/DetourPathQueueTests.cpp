/*
 * Drives dtPathQueue through its life cycle on small fixture meshes: request() takes a slot and
 * gives a handle, update() spends an iteration budget on the waiting searches, and getPathResult()
 * reads a finished path and frees its slot. Each test loads its mesh before it starts a queue on
 * it. The cases cover full slots, unread results that expire, handle wrap-around, a search cut
 * into small budgets and the lifetime of the caller's filter.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>
#include "External/Recast/DetourCrowd/DetourPathQueue.h"
#include "Tests/External/Recast/Detour/DetourTestMesh.h"
#include "Tests/Support/NavTileFixtures.h"

using namespace DetourTest;

namespace
{
std::vector<dtPolyRef> Result(dtPathQueue& queue, dtPathQueueRef ref, dtStatus* status)
{
  std::vector<dtPolyRef> path(256);
  // Starts below zero so that a call which leaves the count alone still gives an empty path.
  int n = -1;
  *status = queue.getPathResult(ref, path.data(), &n, 256);
  path.resize(size_t(n > 0 ? n : 0));
  return path;
}
} // namespace

TEST(DetourPathQueue, SlotsHandlesAndKeepAlive)
{
  const NavFixture f = NavAreaStrip();
  dtStatus status;
  MeshPtr mesh = LoadMesh(f.set.Build(), &status);
  ASSERT_EQ(status, DT_SUCCESS);
  dtPathQueue queue;
  // The queue gets a bare pointer; the mesh is declared first and so is destroyed after it.
  ASSERT_TRUE(queue.init(256, 4096, mesh.get()));
  const dtPolyRef p0 = f.set.Reference(1, 0, 0), p2 = f.set.Reference(1, 0, 2);
  const float a[3] = { 1, 0, 5 }, b[3] = { 9, 0, 5 };
  dtQueryFilter filter;

  // Eight slots: the ninth request in one update gets 0.
  std::vector<dtPathQueueRef> refs;
  for (int i = 0; i < 8; ++i)
    refs.push_back(queue.request(p0, p2, a, b, &filter));
  EXPECT_EQ(refs, (std::vector<dtPathQueueRef> { 1, 2, 3, 4, 5, 6, 7, 8 }));
  EXPECT_EQ(queue.request(p0, p2, a, b, &filter), DT_PATHQ_INVALID);
  // Status 0 has no success, failure or progress bit: the request holds a slot, but no update has
  // reached it. Trying to read it below gives DT_IN_PROGRESS and leaves the slot taken.
  EXPECT_EQ(queue.getRequestStatus(refs[0]), 0u);
  EXPECT_EQ(queue.getRequestStatus(99), DT_FAILURE);
  EXPECT_EQ(Result(queue, refs[0], &status).size(), 0u);
  EXPECT_EQ(status, DT_IN_PROGRESS);

  queue.update(1000);   // every search finishes in this update
  for (dtPathQueueRef ref : refs)
    EXPECT_EQ(queue.getRequestStatus(ref), DT_SUCCESS) << ref;
  EXPECT_EQ(Result(queue, refs[0], &status), (std::vector<dtPolyRef> { p0, f.set.Reference(1, 0, 1), p2 }));
  EXPECT_EQ(status, DT_SUCCESS);
  EXPECT_EQ(queue.getRequestStatus(refs[0]), DT_FAILURE);   // read frees the slot
  // The other seven slots still hold unread results, so this request fits just because refs[0] was
  // read.
  EXPECT_NE(queue.request(p0, p2, a, b, &filter), DT_PATHQ_INVALID);

  // Unread results live through two more updates and go in the third.
  queue.update(1000);
  queue.update(1000);
  // Asking for the status neither frees the slot, as reading does, nor prolongs the result's life:
  // refs[1] is gone after the next update all the same.
  EXPECT_EQ(queue.getRequestStatus(refs[1]), DT_SUCCESS);
  queue.update(1000);
  EXPECT_EQ(queue.getRequestStatus(refs[1]), DT_FAILURE);
  EXPECT_EQ(Result(queue, refs[1], &status).size(), 0u);
  EXPECT_EQ(status, DT_FAILURE);

  // After 0xFFFFFFFF comes 1.
  queue.setNextHandle(0xFFFFFFFFu);
  // The counter skips 0 when it wraps, because 0 is DT_PATHQ_INVALID and would look like a refused
  // request.
  EXPECT_EQ(queue.request(p0, p2, a, b, &filter), 0xFFFFFFFFu);
  EXPECT_EQ(queue.request(p0, p2, a, b, &filter), 1u);
}

TEST(DetourPathQueue, BudgetSpreadsALongSearchOverUpdates)
{
  const NavFixture f = NavTwoByTwo();
  dtStatus status;
  MeshPtr mesh = LoadMesh(f.set.Build(), &status);
  ASSERT_EQ(status, DT_SUCCESS);
  dtPathQueue queue;
  ASSERT_TRUE(queue.init(256, 4096, mesh.get()));
  const float a[3] = { 1, 0, 2 }, b[3] = { 19, 0, 18 };
  dtQueryFilter filter;
  const dtPathQueueRef ref = queue.request(f.set.Reference(1, 0, 1), f.set.Reference(1, 3, 2), a, b, &filter);
  ASSERT_NE(ref, DT_PATHQ_INVALID);
  int updates = 0;
  // The cap of 100 turns a search that never ends into a failed check instead of a hang.
  while (!dtStatusSucceed(queue.getRequestStatus(ref)) && updates < 100)
  {
    EXPECT_FALSE(dtStatusFailed(queue.getRequestStatus(ref)));
    queue.update(1);
    ++updates;
  }
  EXPECT_GT(updates, 2);
  const std::vector<dtPolyRef> path = Result(queue, ref, &status);
  ASSERT_FALSE(path.empty());
  // A Detour search can also succeed with a partial path, so success alone would not show that the
  // goal was reached.
  EXPECT_EQ(path.back(), f.set.Reference(1, 3, 2));
}

TEST(DetourPathQueue, RequestKeepsItsOwnCopyOfTheFilter)
{
  const NavFixture f = NavAreaStrip();   // strips flagged 1, 2, 4
  dtStatus status;
  MeshPtr mesh = LoadMesh(f.set.Build(), &status);
  ASSERT_EQ(status, DT_SUCCESS);
  dtPathQueue queue;
  ASSERT_TRUE(queue.init(256, 4096, mesh.get()));
  const float a[3] = { 1, 0, 5 }, b[3] = { 9, 0, 5 };
  auto filter = std::make_unique<dtQueryFilter>();
  const dtPathQueueRef ref = queue.request(f.set.Reference(1, 0, 0), f.set.Reference(1, 0, 2), a, b, filter.get());
  // The caller's filter changes to refuse the middle strip, then dies.
  filter->setExcludeFlags(2);
  filter.reset();
  queue.update(100);
  EXPECT_EQ(queue.getRequestStatus(ref), DT_SUCCESS);
  // Three polygons mean that the path crosses the strip flagged 2, which the changed filter would
  // refuse. The search runs after the filter is gone, so it has to use the flags as they were at
  // request().
  EXPECT_EQ(Result(queue, ref, &status).size(), 3u);
}

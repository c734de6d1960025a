/*
 * Builds probe meshes for light-probe tests and finds by brute force the cells that hold a point.
 * BuildLightProbeFixture writes the closed cells first, appends an open cell for each hull face,
 * then derives the hull rays, and last fills the open cells' neighbours and matrices, which need
 * every edge and ray to be known. BuildGridLightProbes feeds it a regular grid. CellsHoldingPoint
 * uses neither the stored matrices nor the neighbours: it works from positions, corner indices and
 * rays in double precision, so it can serve as a check on them.
 */
#include "Tests/Support/LightProbeFixtures.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace
{
struct V3
{
  double x, y, z;
};
V3 D(const Vector3f& v) { return {v.x, v.y, v.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator*(V3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Det(V3 a, V3 b, V3 c) { return Dot(a, Cross(b, c)); }
double Get(V3 v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }

// Weights of p in the tetrahedron (a, b, c, d) by Cramer's rule.
std::array<double, 4> TetrahedronWeights(V3 a, V3 b, V3 c, V3 d, V3 p)
{
  const V3 e0 = a - d, e1 = b - d, e2 = c - d, q = p - d;
  const double det = Det(e0, e1, e2);
  const double w0 = Det(q, e1, e2) / det, w1 = Det(e0, q, e2) / det, w2 = Det(e0, e1, q) / det;
  return {w0, w1, w2, 1 - w0 - w1 - w2};
}

// Weights of p (in the triangle's plane) in the triangle, in the plane
// where its normal is largest.
std::array<double, 3> TriangleWeights(V3 a, V3 b, V3 c, V3 p)
{
  // Dropping the normal's largest axis keeps det, which equals that component up to sign, as far
  // from zero as possible. The weights survive the projection unchanged. A normal of (0, 0, 1)
  // selects x and y.
  const V3 n = Cross(b - a, c - a);
  int u = 1, v = 2;
  if (std::fabs(n.y) > std::fabs(n.x) && std::fabs(n.y) >= std::fabs(n.z))
    u = 0, v = 2;
  else if (std::fabs(n.z) > std::fabs(n.x) && std::fabs(n.z) > std::fabs(n.y))
    u = 0, v = 1;
  const double e1u = Get(b, u) - Get(a, u), e1v = Get(b, v) - Get(a, v);
  const double e2u = Get(c, u) - Get(a, u), e2v = Get(c, v) - Get(a, v);
  const double du = Get(p, u) - Get(a, u), dv = Get(p, v) - Get(a, v);
  const double det = e1u * e2v - e1v * e2u;
  const double w1 = (du * e2v - dv * e2u) / det, w2 = (e1u * dv - e1v * du) / det;
  return {1 - w1 - w2, w1, w2};
}

// The moved triangle's plane through p: zero when the triangle reached it.
double MovedPlane(const V3 corner[3], const V3 ray[3], V3 p, double t)
{
  const V3 a = corner[0] + ray[0] * t, b = corner[1] + ray[1] * t, c = corner[2] + ray[2] * t;
  // Both edges and p - a are linear in t, so this determinant is a polynomial of degree three at
  // most, which is why four samples are enough for PlaneCubic.
  return Det(b - a, c - a, p - a);
}

// The polynomial coefficients (c0 ... c3) in t of MovedPlane at p, from its
// values at t = 0 ... 3 (forward differences).
std::array<double, 4> PlaneCubic(const V3 corner[3], const V3 ray[3], V3 p)
{
  double y[4];
  for (int t = 0; t < 4; ++t)
    y[t] = MovedPlane(corner, ray, p, t);
  const double d1 = y[1] - y[0], d2 = y[2] - 2 * y[1] + y[0], d3 = y[3] - 3 * y[2] + 3 * y[1] - y[0];
  // Newton's forward-difference form expanded into powers of t. For t³ the samples 0, 1, 8, 27
  // give d1 = 1, d2 = 6, d3 = 6, hence the coefficients 0, 1 - 3 + 2 = 0, 3 - 3 = 0 and 1.
  return {y[0], d1 - d2 / 2 + d3 / 3, d2 / 2 - d3 / 2, d3 / 6};
}

typedef std::array<int32_t, 3> FaceKey;
// Two cells list a shared face's corners in different orders; sorting gives both the same key, so
// (7, 2, 5) and (5, 7, 2) become (2, 5, 7).
FaceKey SortedFace(int32_t a, int32_t b, int32_t c)
{
  FaceKey key{a, b, c};
  std::sort(key.begin(), key.end());
  return key;
}
}

LightProbeFixture BuildLightProbeFixture(const std::vector<Vector3f>& positions,
                                         const std::vector<std::array<int32_t, 4>>& quadruples)
{
  LightProbeFixture fixture;
  fixture.positions.assign(positions.data(), positions.data() + positions.size());
  // Each probe gets its own recognisable values, proportional to its index: coefficient 3 of probe
  // 2 is 2 * 4 = 8, and probe 0 is all zero.
  fixture.coefficients.resize_initialized(positions.size());
  for (size_t i = 0; i < positions.size(); ++i)
    for (int k = 0; k < LightProbeCoefficients::kCount; ++k)
      fixture.coefficients[i].sh[k] = float(i) * float(k + 1);

  V3 centre{0, 0, 0};
  for (const Vector3f& p : positions)
    centre = centre + D(p) * (1.0 / double(positions.size()));

  // Closed cells and the faces they own.
  std::map<FaceKey, std::vector<std::pair<int32_t, int>>> faces;
  for (const std::array<int32_t, 4>& q : quadruples)
  {
    Tetrahedron tet;
    for (int k = 0; k < 4; ++k)
      tet.indices[k] = q[k];
    const V3 d = D(positions[q[3]]);
    const V3 e[3] = {D(positions[q[0]]) - d, D(positions[q[1]]) - d, D(positions[q[2]]) - d};
    // Rows of the inverse of the matrix whose columns are e[0..2].
    const double det = Det(e[0], e[1], e[2]);
    // Row r times (p - d) is the weight of corner r, because it gives 1 for e[r] and 0 for the
    // other two edges. The fourth corner's weight is 1 minus the sum. A flat tetrahedron has no
    // inverse, so the quadruples must not contain one.
    const V3 rows[3] = {Cross(e[1], e[2]) * (1 / det), Cross(e[2], e[0]) * (1 / det), Cross(e[0], e[1]) * (1 / det)};
    for (int r = 0; r < 3; ++r)
    {
      tet.matrix.Get(r, 0) = float(rows[r].x);
      tet.matrix.Get(r, 1) = float(rows[r].y);
      tet.matrix.Get(r, 2) = float(rows[r].z);
    }
    const int32_t index = int32_t(fixture.cells.size());
    // Face k is the one opposite corner k, and neighbors[k] is the cell across it; the pair
    // remembers both for linking.
    for (int k = 0; k < 4; ++k)
      faces[SortedFace(q[(k + 1) % 4], q[(k + 2) % 4], q[(k + 3) % 4])].push_back({index, k});
    fixture.cells.push_back(tet);
  }
  // Cells below this index are closed and those from it on are open; the later loops rely on that
  // split.
  fixture.closedCount = int32_t(fixture.cells.size());

  // Hull faces: owned by one closed cell. Each gets an open cell.
  std::map<std::pair<int32_t, int32_t>, std::vector<int32_t>> edges;
  for (auto& [key, owners] : faces)
  {
    if (owners.size() == 2)
    {
      fixture.cells[owners[0].first].neighbors[owners[0].second] = owners[1].first;
      fixture.cells[owners[1].first].neighbors[owners[1].second] = owners[0].first;
      continue;
    }
    const auto [closed, corner] = owners[0];
    // This reference is used only before the push_back below, which may move the cells.
    const Tetrahedron& behind = fixture.cells[closed];
    int32_t tri[3] = {behind.indices[(corner + 1) % 4], behind.indices[(corner + 2) % 4], behind.indices[(corner + 3) % 4]};
    const V3 opposite = D(positions[behind.indices[corner]]);
    const V3 v0 = D(positions[tri[0]]), v1 = D(positions[tri[1]]), v2 = D(positions[tri[2]]);
    // Orders the corners so that Cross(v2 - v0, v1 - v0) points away from the tetrahedron behind,
    // the convention CellsHoldingPoint tests against. With corners (0,0,0), (1,0,0), (0,1,0) and
    // the opposite one at (0,0,-1), the cross product is (0,0,-1) and the dot product -1, so the
    // last two are swapped.
    if (Dot(Cross(v2 - v0, v1 - v0), v0 - opposite) < 0)
      std::swap(tri[1], tri[2]);
    Tetrahedron open;
    open.indices[0] = tri[0];
    open.indices[1] = tri[1];
    open.indices[2] = tri[2];
    open.neighbors[3] = closed;
    const int32_t index = int32_t(fixture.cells.size());
    fixture.cells[closed].neighbors[corner] = index;
    for (int k = 0; k < 3; ++k)
      edges[std::minmax(tri[(k + 1) % 3], tri[(k + 2) % 3])].push_back(index);
    fixture.cells.push_back(open);
  }

  // Hull rays from the centre outwards, for the probes on the hull.
  fixture.hullRays.resize_initialized(positions.size(), Vector3f(0, 0, 0));
  for (int32_t i = fixture.closedCount; i < int32_t(fixture.cells.size()); ++i)
    for (int k = 0; k < 3; ++k)
    {
      const int32_t probe = fixture.cells[i].indices[k];
      const V3 out = D(positions[probe]) - centre;
      const V3 ray = out * (1 / std::sqrt(Dot(out, out)));
      fixture.hullRays[probe] = Vector3f(float(ray.x), float(ray.y), float(ray.z));
    }

  // Open cells: neighbours across their edges, and the equation's rows.
  for (int32_t i = fixture.closedCount; i < int32_t(fixture.cells.size()); ++i)
  {
    Tetrahedron& open = fixture.cells[i];
    V3 corner[3], ray[3];
    for (int k = 0; k < 3; ++k)
    {
      const std::vector<int32_t>& sharing = edges[std::minmax(open.indices[(k + 1) % 3], open.indices[(k + 2) % 3])];
      // On a closed hull an edge belongs to exactly two open cells, so the neighbour opposite
      // corner k is whichever entry is not this cell.
      open.neighbors[k] = sharing[0] == i ? sharing[1] : sharing[0];
      corner[k] = D(positions[open.indices[k]]);
      ray[k] = D(fixture.hullRays[open.indices[k]]);
    }
    // MovedPlane is affine in p, so its values at the origin and at the three unit points
    // determine it everywhere: the differences from base become the x, y and z columns and base
    // the constant column.
    const std::array<double, 4> base = PlaneCubic(corner, ray, {0, 0, 0});
    std::array<double, 4> axis[3] = {PlaneCubic(corner, ray, {1, 0, 0}), PlaneCubic(corner, ray, {0, 1, 0}),
                                     PlaneCubic(corner, ray, {0, 0, 1})};
    // p never multiplies t³, so base[3] holds for every point and can be divided out, leaving t³
    // with coefficient 1. When it is nearly zero, the equation is at most quadratic; the rows then
    // stay unscaled and -2 marks the cell instead of -1.
    const bool cubic = std::fabs(base[3]) > 1e-7;
    open.indices[3] = cubic ? -1 : -2;
    const double scale = cubic ? 1 / base[3] : 1;
    // Row 0: t² coefficient, row 1: t, row 2: constant.
    for (int row = 0; row < 3; ++row)
    {
      const int power = 2 - row;
      for (int c = 0; c < 3; ++c)
        open.matrix.Get(row, c) = float((axis[c][power] - base[power]) * scale);
      open.matrix.Get(row, 3) = float(base[power] * scale);
    }
  }
  return fixture;
}

// One box gives 8 probes, 6 closed cells and 12 open ones, two for each side of the cube.
LightProbeFixture BuildGridLightProbes(int32_t boxes)
{
  const int32_t side = boxes + 1;
  std::vector<Vector3f> positions;
  for (int32_t z = 0; z < side; ++z)
    for (int32_t y = 0; y < side; ++y)
      for (int32_t x = 0; x < side; ++x)
        positions.push_back(Vector3f(float(x), float(y), float(z)));
  // Matches the order of the loops above, x fastest: with side 3, (1, 2, 0) is 1 + 3 * 2 = 7.
  auto id = [side](int32_t x, int32_t y, int32_t z) { return x + side * (y + side * z); };
  static const int kAxisOrders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  std::vector<std::array<int32_t, 4>> quadruples;
  for (int32_t z = 0; z < boxes; ++z)
    for (int32_t y = 0; y < boxes; ++y)
      for (int32_t x = 0; x < boxes; ++x)
        for (const auto& order : kAxisOrders)
        {
          // Each tetrahedron walks from the box's low corner to its high corner, one axis at a
          // time; order {0, 2, 1} visits (0,0,0), (1,0,0), (1,0,1), (1,1,1). The six orders fill
          // the box, and since every box cuts its sides along the same diagonals, neighbouring
          // boxes share whole faces.
          int32_t at[3] = {x, y, z};
          std::array<int32_t, 4> q;
          q[0] = id(at[0], at[1], at[2]);
          for (int step = 0; step < 3; ++step)
          {
            ++at[order[step]];
            q[step + 1] = id(at[0], at[1], at[2]);
          }
          quadruples.push_back(q);
        }
  return BuildLightProbeFixture(positions, quadruples);
}

// Indices come back in ascending order. A point on a shared face is reported for each cell that
// touches it, and none is reported when no cell fits.
std::vector<int32_t> CellsHoldingPoint(const LightProbeFixture& fixture, const Vector3f& point, double tolerance)
{
  std::vector<int32_t> holding;
  const V3 p = D(point);
  for (int32_t i = 0; i < int32_t(fixture.cells.size()); ++i)
  {
    const Tetrahedron& cell = fixture.cells[i];
    if (!cell.IsOpen())
    {
      const std::array<double, 4> w =
        TetrahedronWeights(D(fixture.positions[cell.indices[0]]), D(fixture.positions[cell.indices[1]]),
                           D(fixture.positions[cell.indices[2]]), D(fixture.positions[cell.indices[3]]), p);
      if (std::all_of(w.begin(), w.end(), [tolerance](double weight) { return weight >= -tolerance; }))
        holding.push_back(i);
      continue;
    }
    V3 corner[3], ray[3];
    for (int k = 0; k < 3; ++k)
    {
      corner[k] = D(fixture.positions[cell.indices[k]]);
      ray[k] = D(fixture.hullRays[cell.indices[k]]);
    }
    const V3 normal = Cross(corner[2] - corner[0], corner[1] - corner[0]);
    // The normal is not unit length, so scaling by its length makes tolerance a distance: points
    // further than that behind the hull face are rejected.
    if (Dot(p - corner[0], normal) < -tolerance * std::sqrt(Dot(normal, normal)))
      continue;
    // Every move in 0 ... 100 that puts the triangle's plane through p.
    const double step = 0.05;
    double previous = MovedPlane(corner, ray, p, 0);
    for (double t0 = 0; t0 < 100; t0 += step)
    {
      const double next = MovedPlane(corner, ray, p, t0 + step);
      // An exact zero at the start of a step counts as a root at t0; otherwise a change of sign
      // brackets one within the step.
      const bool crosses = previous == 0 || (previous < 0) != (next < 0);
      previous = next;
      if (!crosses)
        continue;
      double lo = t0, hi = t0 + step;
      const double loSign = MovedPlane(corner, ray, p, lo);
      // Sixty halvings shrink the 0.05 bracket to the limit of double precision. lo keeps the sign
      // it started with, so the root stays between the two.
      for (int i2 = 0; i2 < 60 && loSign != 0; ++i2)
      {
        const double mid = (lo + hi) / 2;
        if ((MovedPlane(corner, ray, p, mid) < 0) == (loSign < 0))
          lo = mid;
        else
          hi = mid;
      }
      const double t = loSign == 0 ? t0 : (lo + hi) / 2;
      const std::array<double, 3> w = TriangleWeights(corner[0] + ray[0] * t, corner[1] + ray[1] * t, corner[2] + ray[2] * t, p);
      // Reaching the plane is not enough: p must also lie within the moved triangle. If it does
      // not, the scan goes on to a later root, and the break after a hit keeps the cell from being
      // listed twice.
      if (std::all_of(w.begin(), w.end(), [tolerance](double weight) { return weight >= -tolerance; }))
      {
        holding.push_back(i);
        break;
      }
    }
  }
  return holding;
}

#pragma once

#include "motion/geometry.h"

// GEOS's own opaque types (geos_c.h), so that users of this header need not include GEOS.
struct GEOSGeom_t;
struct GEOSContextHandle_HS;

namespace quorvane::motion {

// A GEOS polygon without holes whose exterior ring runs through the given vertices in order
// and closes back to the first. Each Polygon owns the GEOS context it is built with and
// finishes it with its geometry, so a Polygon may be used and destroyed on any thread, by one
// thread at a time; nothing of it is left for a thread's or the process's end.
//
// A vertex list of fewer than three vertices closes to a ring of fewer than four points, which
// GEOS refuses: such a Polygon holds no geometry, is not valid and overlaps nothing. GEOS
// failures never escape from this class or from intersection_area; only a GEOS context that
// cannot be set up at all (out of memory) throws std::runtime_error.
class Polygon {
  public:
    explicit Polygon(const VertexList& vertex);
    ~Polygon();
    Polygon(Polygon&& other) noexcept;
    Polygon& operator=(Polygon&& other) noexcept;
    Polygon(const Polygon&) = delete;
    Polygon& operator=(const Polygon&) = delete;

    bool has_geometry() const { return geometry_ != nullptr; }

    // GEOS's polygon validity test (OGC Simple Features): false for crossing edges, collapsed
    // or collinear rings, no geometry, or when GEOS fails.
    bool is_valid() const;

    // Unsigned area; 0 without geometry.
    double area() const;

  private:
    friend double intersection_area(const Polygon& a, const Polygon& b);

    void release() noexcept;

    GEOSContextHandle_HS* context_ = nullptr;
    GEOSGeom_t* geometry_ = nullptr;
};

// The area of the intersection of `a` and `b`: 0 when it is empty, else its area (0 for a
// shared edge or point). A polygon that is not valid (a box collapsed to a point or a line, a
// crossing ring) overlaps nothing and gives 0, as does a GEOS failure. Never throws.
double intersection_area(const Polygon& a, const Polygon& b);

}  // namespace quorvane::motion

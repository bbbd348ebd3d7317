#include "motion/polygon.h"

#include <geos_c.h>

#include <stdexcept>
#include <utility>

namespace quorvane::motion {
namespace {

// A reentrant GEOS context of its own for each polygon: GEOS_init_r is one small allocation, and
// a context that lives exactly as long as its polygon is never finished by a thread's or the
// process's end (with MinGW-w64's emulated thread-local storage, a thread-local object's
// destructor runs after its storage is freed), nor shared by two threads. Without message
// handlers GEOS reports failures only through its return values.
GEOSContextHandle_t new_context() {
    GEOSContextHandle_t context = GEOS_init_r();
    if (context == nullptr) {
        throw std::runtime_error("the polygon library GEOS could not be initialised");
    }
    return context;
}

// Takes ownership of a geometry GEOS returned.
class OwnedGeometry {
  public:
    OwnedGeometry(GEOSContextHandle_t context, GEOSGeometry* geometry)
        : context_(context), geometry_(geometry) {}
    ~OwnedGeometry() {
        if (geometry_ != nullptr) {
            GEOSGeom_destroy_r(context_, geometry_);
        }
    }
    OwnedGeometry(const OwnedGeometry&) = delete;
    OwnedGeometry& operator=(const OwnedGeometry&) = delete;

    GEOSGeometry* get() const { return geometry_; }

  private:
    GEOSContextHandle_t context_;
    GEOSGeometry* geometry_;
};

GEOSGeometry* build_polygon(GEOSContextHandle_t context, const VertexList& vertex) {
    // GEOS refuses linear rings of fewer than four points.
    if (vertex.size() < 3) {
        return nullptr;
    }
    const auto ring_points = static_cast<unsigned int>(vertex.size() + 1);
    GEOSCoordSequence* sequence = GEOSCoordSeq_create_r(context, ring_points, 2);
    if (sequence == nullptr) {
        return nullptr;
    }
    for (unsigned int i = 0; i < ring_points; ++i) {
        const Point& p = vertex[i % vertex.size()];
        if (GEOSCoordSeq_setXY_r(context, sequence, i, p.x, p.y) == 0) {
            GEOSCoordSeq_destroy_r(context, sequence);
            return nullptr;
        }
    }
    // Both constructors take ownership of their argument; the ring is closed and long enough,
    // so only an allocation failure makes them return null.
    GEOSGeometry* shell = GEOSGeom_createLinearRing_r(context, sequence);
    if (shell == nullptr) {
        return nullptr;
    }
    return GEOSGeom_createPolygon_r(context, shell, nullptr, 0);
}

}  // namespace

Polygon::Polygon(const VertexList& vertex)
    : context_(new_context()), geometry_(build_polygon(context_, vertex)) {}

Polygon::~Polygon() {
    release();
}

Polygon::Polygon(Polygon&& other) noexcept
    : context_(std::exchange(other.context_, nullptr)),
      geometry_(std::exchange(other.geometry_, nullptr)) {}

Polygon& Polygon::operator=(Polygon&& other) noexcept {
    if (this != &other) {
        release();
        context_ = std::exchange(other.context_, nullptr);
        geometry_ = std::exchange(other.geometry_, nullptr);
    }
    return *this;
}

void Polygon::release() noexcept {
    if (geometry_ != nullptr) {
        GEOSGeom_destroy_r(context_, geometry_);
        geometry_ = nullptr;
    }
    if (context_ != nullptr) {
        GEOS_finish_r(context_);
        context_ = nullptr;
    }
}

bool Polygon::is_valid() const {
    // GEOSisValid_r: 1 valid, 0 invalid, 2 failure.
    return geometry_ != nullptr && GEOSisValid_r(context_, geometry_) == 1;
}

double Polygon::area() const {
    double value = 0;
    if (geometry_ == nullptr || GEOSArea_r(context_, geometry_, &value) == 0) {
        return 0;
    }
    return value;
}

double intersection_area(const Polygon& a, const Polygon& b) {
    // Overlay of an invalid polygon is undefined in GEOS and may fail; such a polygon (for
    // instance an arm box collapsed by truncation) overlaps nothing.
    if (!a.is_valid() || !b.is_valid()) {
        return 0;
    }
    const OwnedGeometry intersection(a.context_,
                                     GEOSIntersection_r(a.context_, a.geometry_, b.geometry_));
    if (intersection.get() == nullptr) {
        return 0;
    }
    if (GEOSisEmpty_r(a.context_, intersection.get()) != 0) {  // 1 empty, 2 failure
        return 0;
    }
    double value = 0;
    if (GEOSArea_r(a.context_, intersection.get(), &value) == 0) {
        return 0;
    }
    return value;
}

}  // namespace quorvane::motion

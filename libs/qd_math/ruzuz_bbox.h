// Axis-aligned boxes: pixel regions (2D) and bounding boxes (3D).
//
// A box is two corners, min then max. A default box is empty: every component
// of min is the largest finite value of the component type and every
// component of max its negative (the lowest value), so that extending it by a
// first point makes it exactly that point. A box is empty when min exceeds
// max in any axis.
#pragma once

#include "qd_base/core_base_object.h"
#include "qd_math/ruzuz_matrix.h"
#include "qd_math/ruzuz_vec.h"

#include <limits>

template <typename T, typename V>
struct RUzuzBboxBase : CoreBaseType {
    typedef T value_type;
    typedef V vector_type;
    static constexpr unsigned int DIMENSION = V::DIMENSION;

    V min;
    V max;

    constexpr RUzuzBboxBase() : min(std::numeric_limits<T>::max()), max(std::numeric_limits<T>::lowest()) {}
    constexpr RUzuzBboxBase(const V& lo, const V& hi) : min(lo), max(hi) {}
    constexpr explicit RUzuzBboxBase(const V& p) : min(p), max(p) {}

    void set(const V& lo, const V& hi) { min = lo; max = hi; }
    void make_empty() {
        min = V(std::numeric_limits<T>::max());
        max = V(std::numeric_limits<T>::lowest());
    }
    bool is_empty() const {
        for (unsigned int i = 0; i < DIMENSION; ++i)
            if (max[i] < min[i]) return true;
        return false;
    }
    // Neither empty nor of zero extent in any axis.
    bool has_volume() const {
        for (unsigned int i = 0; i < DIMENSION; ++i)
            if (!(min[i] < max[i])) return false;
        return true;
    }

    // Grows the box by the point (per-axis minimum and maximum).
    void extend(const V& p) {
        for (unsigned int i = 0; i < DIMENSION; ++i) {
            if (p[i] < min[i]) min[i] = p[i];
            if (max[i] < p[i]) max[i] = p[i];
        }
    }
    // Grows the box to hold another box; an empty box adds nothing.
    template <typename B>
    void extend_by_box(const B& b) {
        if (b.is_empty()) return;
        extend(b.min);
        extend(b.max);
    }
    // Moves both corners outwards by d in every axis.
    void pad(const T& d) {
        for (unsigned int i = 0; i < DIMENSION; ++i) {
            min[i] = static_cast<T>(min[i] - d);
            max[i] = static_cast<T>(max[i] + d);
        }
    }

    // Closed tests: the boundary belongs to the box.
    bool contains(const V& p) const {
        for (unsigned int i = 0; i < DIMENSION; ++i)
            if (p[i] < min[i] || max[i] < p[i]) return false;
        return true;
    }
    template <typename B>
    bool contains_box(const B& b) const {
        if (b.is_empty()) return true;
        return contains(b.min) && contains(b.max);
    }
    template <typename B>
    bool overlaps(const B& b) const {
        for (unsigned int i = 0; i < DIMENSION; ++i)
            if (b.max[i] < min[i] || max[i] < b.min[i]) return false;
        return !is_empty() && !b.is_empty();
    }

    V get_center() const {
        V c;
        for (unsigned int i = 0; i < DIMENSION; ++i) c[i] = static_cast<T>((min[i] + max[i]) / 2);
        return c;
    }
    // max - min; negative components for an empty box.
    V get_size() const { return max - min; }
    // The axis of the largest extent (the first one on ties).
    unsigned int get_major_axis() const { return get_size().max_axis(); }
};

template <typename T>
struct RUzuzBbox2 : RUzuzBboxBase<T, RUzuzVec2<T>> {
    typedef RUzuzBboxBase<T, RUzuzVec2<T>> Base;
    using Base::Base;
    using Base::min;
    using Base::max;

    constexpr RUzuzBbox2() = default;

    // Registered for the instantiations declared below only.
    static const CoreClassInfo& class_info();
    static void ___class_destructor__(void* object, const bool& is_array) {
        if (is_array) delete[] static_cast<RUzuzBbox2*>(object);
        else delete static_cast<RUzuzBbox2*>(object);
    }

    // Width times height; 0 for an empty box.
    T get_area() const {
        if (this->is_empty()) return T(0);
        const RUzuzVec2<T> s = this->get_size();
        return static_cast<T>(s.x * s.y);
    }
    bool operator==(const RUzuzBbox2& o) const { return min == o.min && max == o.max; }
    bool operator!=(const RUzuzBbox2& o) const { return !(*this == o); }
};

template <typename T>
struct RUzuzBbox3 : RUzuzBboxBase<T, RUzuzVec3<T>> {
    typedef RUzuzBboxBase<T, RUzuzVec3<T>> Base;
    using Base::Base;
    using Base::min;
    using Base::max;

    constexpr RUzuzBbox3() = default;

    // Registered for the instantiations declared below only.
    static const CoreClassInfo& class_info();
    static void ___class_destructor__(void* object, const bool& is_array) {
        if (is_array) delete[] static_cast<RUzuzBbox3*>(object);
        else delete static_cast<RUzuzBbox3*>(object);
    }

    // Corner i: bit 0 picks max.x, bit 1 max.y, bit 2 max.z.
    RUzuzVec3<T> get_corner(unsigned int i) const {
        return RUzuzVec3<T>((i & 1) ? max.x : min.x, (i & 2) ? max.y : min.y, (i & 4) ? max.z : min.z);
    }
    T get_volume() const {
        if (this->is_empty()) return T(0);
        const RUzuzVec3<T> s = this->get_size();
        return s.x * s.y * s.z;
    }
    T get_surface_area() const {
        if (this->is_empty()) return T(0);
        const RUzuzVec3<T> s = this->get_size();
        return T(2) * (s.x * s.y + s.y * s.z + s.z * s.x);
    }
    // The box around the eight transformed corners; an empty box stays empty.
    RUzuzBbox3 transformed(const RUzuzMatrix4x4<T>& m) const {
        RUzuzBbox3 r;
        if (this->is_empty()) return r;
        for (unsigned int i = 0; i < 8; ++i) r.extend(m.transform_point(get_corner(i)));
        return r;
    }
    bool operator==(const RUzuzBbox3& o) const { return min == o.min && max == o.max; }
    bool operator!=(const RUzuzBbox3& o) const { return !(*this == o); }
};

// The smallest box holding both; empty boxes add nothing.
template <typename B>
    requires requires { typename B::vector_type; }
inline B ruzuz_union(const B& a, const B& b) {
    B r(a);
    r.extend_by_box(b);
    return r;
}
// The common part of both; an empty box when they do not overlap.
template <typename B>
    requires requires { typename B::vector_type; }
inline B ruzuz_intersection(const B& a, const B& b) {
    if (!a.overlaps(b)) return B();
    return B(ruzuz_max(a.min, b.min), ruzuz_min(a.max, b.max));
}

template <> const CoreClassInfo& RUzuzBbox2<int>::class_info();
template <> const CoreClassInfo& RUzuzBbox2<float>::class_info();
template <> const CoreClassInfo& RUzuzBbox2<double>::class_info();
template <> const CoreClassInfo& RUzuzBbox3<float>::class_info();
template <> const CoreClassInfo& RUzuzBbox3<double>::class_info();

typedef RUzuzBbox2<int> RUzuzBbox2i;
typedef RUzuzBbox2<float> RUzuzBbox2f;
typedef RUzuzBbox2<double> RUzuzBbox2d;
typedef RUzuzBbox3<float> RUzuzBbox3f;
typedef RUzuzBbox3<double> RUzuzBbox3d;

static_assert(sizeof(RUzuzBbox3<float>) == 6 * sizeof(float), "boxes are two dense corners");
static_assert(sizeof(RUzuzBbox2<int>) == 4 * sizeof(int), "boxes are two dense corners");

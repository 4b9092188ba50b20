// Small fixed-size vectors: points, directions, colours, pixel coordinates.
//
// Plain values over any arithmetic component type (int, unsigned char, float,
// double). The components are the only data: a RUzuzVec3<double> is three
// consecutive doubles, and arrays of vectors are dense arrays of components.
// The vectors deliberately carry no empty base class, so that types holding a
// vector as their first member (boxes, rays, transforms) keep a dense layout.
#pragma once

#include <cmath>
#include <cstddef>

#include "qd_math/ruzuz_float_rounding.h"

template <typename T> struct RUzuzVec2;
template <typename T> struct RUzuzVec3;
template <typename T> struct RUzuzVec4;

template <typename T>
struct RUzuzVec2 {
    typedef T value_type;
    static constexpr unsigned int DIMENSION = 2;

    T x{}, y{};

    constexpr RUzuzVec2() = default;
    constexpr RUzuzVec2(const T& vx, const T& vy) : x(vx), y(vy) {}
    constexpr explicit RUzuzVec2(const T& v) : x(v), y(v) {}
    template <typename U>
    constexpr explicit RUzuzVec2(const RUzuzVec2<U>& o) : x(ruzuz_narrow<T>(o.x)), y(ruzuz_narrow<T>(o.y)) {}

    void set(const T& vx, const T& vy) { x = vx; y = vy; }

    T& operator[](unsigned int i) { return (&x)[i]; }
    const T& operator[](unsigned int i) const { return (&x)[i]; }
    T* data() { return &x; }
    const T* data() const { return &x; }

    RUzuzVec2 operator-() const { return RUzuzVec2(static_cast<T>(-x), static_cast<T>(-y)); }
    RUzuzVec2 operator+(const RUzuzVec2& o) const { return RUzuzVec2(static_cast<T>(x + o.x), static_cast<T>(y + o.y)); }
    RUzuzVec2 operator-(const RUzuzVec2& o) const { return RUzuzVec2(static_cast<T>(x - o.x), static_cast<T>(y - o.y)); }
    RUzuzVec2 operator*(const RUzuzVec2& o) const { return RUzuzVec2(static_cast<T>(x * o.x), static_cast<T>(y * o.y)); }
    RUzuzVec2 operator/(const RUzuzVec2& o) const { return RUzuzVec2(static_cast<T>(x / o.x), static_cast<T>(y / o.y)); }
    RUzuzVec2 operator*(const T& s) const { return RUzuzVec2(static_cast<T>(x * s), static_cast<T>(y * s)); }
    RUzuzVec2 operator/(const T& s) const { return RUzuzVec2(static_cast<T>(x / s), static_cast<T>(y / s)); }
    RUzuzVec2& operator+=(const RUzuzVec2& o) { return *this = *this + o; }
    RUzuzVec2& operator-=(const RUzuzVec2& o) { return *this = *this - o; }
    RUzuzVec2& operator*=(const RUzuzVec2& o) { return *this = *this * o; }
    RUzuzVec2& operator/=(const RUzuzVec2& o) { return *this = *this / o; }
    RUzuzVec2& operator*=(const T& s) { return *this = *this * s; }
    RUzuzVec2& operator/=(const T& s) { return *this = *this / s; }
    bool operator==(const RUzuzVec2& o) const { return x == o.x && y == o.y; }
    bool operator!=(const RUzuzVec2& o) const { return !(*this == o); }

    T dot(const RUzuzVec2& o) const { return static_cast<T>(x * o.x + y * o.y); }
    // The z component of the 3D cross product of the two vectors.
    T cross(const RUzuzVec2& o) const { return static_cast<T>(x * o.y - y * o.x); }
    T length_squared() const { return dot(*this); }
    T length() const { return static_cast<T>(std::sqrt(length_squared())); }
    // Divides by the length when it is not zero; returns the old length.
    T normalize() {
        const T l = length();
        if (l != T(0)) { x /= l; y /= l; }
        return l;
    }
    RUzuzVec2 normalized() const { RUzuzVec2 r(*this); r.normalize(); return r; }
    T min_component() const { return y < x ? y : x; }
    T max_component() const { return x < y ? y : x; }
    unsigned int max_axis() const { return x < y ? 1u : 0u; }
    unsigned int min_axis() const { return y < x ? 1u : 0u; }
};

template <typename T>
struct RUzuzVec3 {
    typedef T value_type;
    static constexpr unsigned int DIMENSION = 3;

    T x{}, y{}, z{};

    constexpr RUzuzVec3() = default;
    constexpr RUzuzVec3(const T& vx, const T& vy, const T& vz) : x(vx), y(vy), z(vz) {}
    constexpr explicit RUzuzVec3(const T& v) : x(v), y(v), z(v) {}
    constexpr RUzuzVec3(const RUzuzVec2<T>& v, const T& vz) : x(v.x), y(v.y), z(vz) {}
    template <typename U>
    constexpr explicit RUzuzVec3(const RUzuzVec3<U>& o)
        : x(ruzuz_narrow<T>(o.x)), y(ruzuz_narrow<T>(o.y)), z(ruzuz_narrow<T>(o.z)) {}

    void set(const T& vx, const T& vy, const T& vz) { x = vx; y = vy; z = vz; }

    T& operator[](unsigned int i) { return (&x)[i]; }
    const T& operator[](unsigned int i) const { return (&x)[i]; }
    T* data() { return &x; }
    const T* data() const { return &x; }
    RUzuzVec2<T> xy() const { return RUzuzVec2<T>(x, y); }

    RUzuzVec3 operator-() const { return RUzuzVec3(static_cast<T>(-x), static_cast<T>(-y), static_cast<T>(-z)); }
    RUzuzVec3 operator+(const RUzuzVec3& o) const {
        return RUzuzVec3(static_cast<T>(x + o.x), static_cast<T>(y + o.y), static_cast<T>(z + o.z));
    }
    RUzuzVec3 operator-(const RUzuzVec3& o) const {
        return RUzuzVec3(static_cast<T>(x - o.x), static_cast<T>(y - o.y), static_cast<T>(z - o.z));
    }
    RUzuzVec3 operator*(const RUzuzVec3& o) const {
        return RUzuzVec3(static_cast<T>(x * o.x), static_cast<T>(y * o.y), static_cast<T>(z * o.z));
    }
    RUzuzVec3 operator/(const RUzuzVec3& o) const {
        return RUzuzVec3(static_cast<T>(x / o.x), static_cast<T>(y / o.y), static_cast<T>(z / o.z));
    }
    RUzuzVec3 operator*(const T& s) const { return RUzuzVec3(static_cast<T>(x * s), static_cast<T>(y * s), static_cast<T>(z * s)); }
    RUzuzVec3 operator/(const T& s) const { return RUzuzVec3(static_cast<T>(x / s), static_cast<T>(y / s), static_cast<T>(z / s)); }
    RUzuzVec3& operator+=(const RUzuzVec3& o) { return *this = *this + o; }
    RUzuzVec3& operator-=(const RUzuzVec3& o) { return *this = *this - o; }
    RUzuzVec3& operator*=(const RUzuzVec3& o) { return *this = *this * o; }
    RUzuzVec3& operator/=(const RUzuzVec3& o) { return *this = *this / o; }
    RUzuzVec3& operator*=(const T& s) { return *this = *this * s; }
    RUzuzVec3& operator/=(const T& s) { return *this = *this / s; }
    bool operator==(const RUzuzVec3& o) const { return x == o.x && y == o.y && z == o.z; }
    bool operator!=(const RUzuzVec3& o) const { return !(*this == o); }

    // ((x·x' + y·y') + z·z'), the same order everywhere so results do not
    // depend on the caller.
    T dot(const RUzuzVec3& o) const { return static_cast<T>(x * o.x + y * o.y + z * o.z); }
    RUzuzVec3 cross(const RUzuzVec3& o) const {
        return RUzuzVec3(static_cast<T>(y * o.z - z * o.y), static_cast<T>(z * o.x - x * o.z),
                         static_cast<T>(x * o.y - y * o.x));
    }
    T length_squared() const { return dot(*this); }
    T length() const { return static_cast<T>(std::sqrt(length_squared())); }
    // Divides by the length when it is not zero; returns the old length.
    T normalize() {
        const T l = length();
        if (l != T(0)) { x /= l; y /= l; z /= l; }
        return l;
    }
    RUzuzVec3 normalized() const { RUzuzVec3 r(*this); r.normalize(); return r; }
    T min_component() const { T m = x; if (y < m) m = y; if (z < m) m = z; return m; }
    T max_component() const { T m = x; if (m < y) m = y; if (m < z) m = z; return m; }
    unsigned int min_axis() const {
        unsigned int a = 0;
        if (y < (*this)[a]) a = 1;
        if (z < (*this)[a]) a = 2;
        return a;
    }
    unsigned int max_axis() const {
        unsigned int a = 0;
        if ((*this)[a] < y) a = 1;
        if ((*this)[a] < z) a = 2;
        return a;
    }
};

template <typename T>
struct RUzuzVec4 {
    typedef T value_type;
    static constexpr unsigned int DIMENSION = 4;

    T x{}, y{}, z{}, w{};

    constexpr RUzuzVec4() = default;
    constexpr RUzuzVec4(const T& vx, const T& vy, const T& vz, const T& vw) : x(vx), y(vy), z(vz), w(vw) {}
    constexpr explicit RUzuzVec4(const T& v) : x(v), y(v), z(v), w(v) {}
    constexpr RUzuzVec4(const RUzuzVec3<T>& v, const T& vw) : x(v.x), y(v.y), z(v.z), w(vw) {}
    template <typename U>
    constexpr explicit RUzuzVec4(const RUzuzVec4<U>& o)
        : x(ruzuz_narrow<T>(o.x)), y(ruzuz_narrow<T>(o.y)), z(ruzuz_narrow<T>(o.z)), w(ruzuz_narrow<T>(o.w)) {}

    void set(const T& vx, const T& vy, const T& vz, const T& vw) { x = vx; y = vy; z = vz; w = vw; }

    T& operator[](unsigned int i) { return (&x)[i]; }
    const T& operator[](unsigned int i) const { return (&x)[i]; }
    T* data() { return &x; }
    const T* data() const { return &x; }
    RUzuzVec3<T> xyz() const { return RUzuzVec3<T>(x, y, z); }

    RUzuzVec4 operator-() const {
        return RUzuzVec4(static_cast<T>(-x), static_cast<T>(-y), static_cast<T>(-z), static_cast<T>(-w));
    }
    RUzuzVec4 operator+(const RUzuzVec4& o) const {
        return RUzuzVec4(static_cast<T>(x + o.x), static_cast<T>(y + o.y), static_cast<T>(z + o.z), static_cast<T>(w + o.w));
    }
    RUzuzVec4 operator-(const RUzuzVec4& o) const {
        return RUzuzVec4(static_cast<T>(x - o.x), static_cast<T>(y - o.y), static_cast<T>(z - o.z), static_cast<T>(w - o.w));
    }
    RUzuzVec4 operator*(const RUzuzVec4& o) const {
        return RUzuzVec4(static_cast<T>(x * o.x), static_cast<T>(y * o.y), static_cast<T>(z * o.z), static_cast<T>(w * o.w));
    }
    RUzuzVec4 operator/(const RUzuzVec4& o) const {
        return RUzuzVec4(static_cast<T>(x / o.x), static_cast<T>(y / o.y), static_cast<T>(z / o.z), static_cast<T>(w / o.w));
    }
    RUzuzVec4 operator*(const T& s) const {
        return RUzuzVec4(static_cast<T>(x * s), static_cast<T>(y * s), static_cast<T>(z * s), static_cast<T>(w * s));
    }
    RUzuzVec4 operator/(const T& s) const {
        return RUzuzVec4(static_cast<T>(x / s), static_cast<T>(y / s), static_cast<T>(z / s), static_cast<T>(w / s));
    }
    RUzuzVec4& operator+=(const RUzuzVec4& o) { return *this = *this + o; }
    RUzuzVec4& operator-=(const RUzuzVec4& o) { return *this = *this - o; }
    RUzuzVec4& operator*=(const RUzuzVec4& o) { return *this = *this * o; }
    RUzuzVec4& operator/=(const RUzuzVec4& o) { return *this = *this / o; }
    RUzuzVec4& operator*=(const T& s) { return *this = *this * s; }
    RUzuzVec4& operator/=(const T& s) { return *this = *this / s; }
    bool operator==(const RUzuzVec4& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
    bool operator!=(const RUzuzVec4& o) const { return !(*this == o); }

    T dot(const RUzuzVec4& o) const { return static_cast<T>(x * o.x + y * o.y + z * o.z + w * o.w); }
    T length_squared() const { return dot(*this); }
    T length() const { return static_cast<T>(std::sqrt(length_squared())); }
    T normalize() {
        const T l = length();
        if (l != T(0)) { x /= l; y /= l; z /= l; w /= l; }
        return l;
    }
    RUzuzVec4 normalized() const { RUzuzVec4 r(*this); r.normalize(); return r; }
    T min_component() const { T m = x; if (y < m) m = y; if (z < m) m = z; if (w < m) m = w; return m; }
    T max_component() const { T m = x; if (m < y) m = y; if (m < z) m = z; if (m < w) m = w; return m; }
};

// Scalar on the left.
template <typename T> inline RUzuzVec2<T> operator*(const T& s, const RUzuzVec2<T>& v) { return v * s; }
template <typename T> inline RUzuzVec3<T> operator*(const T& s, const RUzuzVec3<T>& v) { return v * s; }
template <typename T> inline RUzuzVec4<T> operator*(const T& s, const RUzuzVec4<T>& v) { return v * s; }

// Free forms for generic code.
template <typename V>
concept RUzuzVector = requires(const V& v) {
    V::DIMENSION;
    typename V::value_type;
    v[0u];
};

template <RUzuzVector V> inline typename V::value_type ruzuz_dot(const V& a, const V& b) { return a.dot(b); }
template <typename T> inline RUzuzVec3<T> ruzuz_cross(const RUzuzVec3<T>& a, const RUzuzVec3<T>& b) { return a.cross(b); }
template <RUzuzVector V> inline typename V::value_type ruzuz_length(const V& v) { return v.length(); }
template <RUzuzVector V> inline typename V::value_type ruzuz_distance(const V& a, const V& b) { return (a - b).length(); }
template <RUzuzVector V> inline V ruzuz_normalize(const V& v) { return v.normalized(); }

// Component-wise minimum and maximum; the first argument wins ties and NaNs.
template <RUzuzVector V> inline V ruzuz_min(const V& a, const V& b) {
    V r(a);
    for (unsigned int i = 0; i < V::DIMENSION; ++i) if (b[i] < r[i]) r[i] = b[i];
    return r;
}
template <RUzuzVector V> inline V ruzuz_max(const V& a, const V& b) {
    V r(a);
    for (unsigned int i = 0; i < V::DIMENSION; ++i) if (r[i] < b[i]) r[i] = b[i];
    return r;
}
template <RUzuzVector V> inline V ruzuz_abs(const V& a) {
    V r(a);
    for (unsigned int i = 0; i < V::DIMENSION; ++i) if (r[i] < 0) r[i] = -r[i];
    return r;
}
// (1 - t)·a + t·b, both products formed first.
template <RUzuzVector V, typename S> inline V ruzuz_lerp(const V& a, const V& b, const S& t) {
    V r;
    for (unsigned int i = 0; i < V::DIMENSION; ++i) {
        const S pa = (S(1) - t) * a[i];
        const S pb = t * b[i];
        r[i] = static_cast<typename V::value_type>(pa + pb);
    }
    return r;
}

typedef RUzuzVec2<int> RUzuzVec2i;
typedef RUzuzVec2<float> RUzuzVec2f;
typedef RUzuzVec2<double> RUzuzVec2d;
typedef RUzuzVec3<int> RUzuzVec3i;
typedef RUzuzVec3<unsigned char> RUzuzVec3uc;
typedef RUzuzVec3<float> RUzuzVec3f;
typedef RUzuzVec3<double> RUzuzVec3d;
typedef RUzuzVec4<int> RUzuzVec4i;
typedef RUzuzVec4<unsigned char> RUzuzVec4uc;
typedef RUzuzVec4<float> RUzuzVec4f;
typedef RUzuzVec4<double> RUzuzVec4d;

static_assert(sizeof(RUzuzVec3<double>) == 3 * sizeof(double), "vectors are dense");
static_assert(sizeof(RUzuzVec4<unsigned char>) == 4, "vectors are dense");

// 3x3 and 4x4 matrices.
//
// Both are stored row by row and map column vectors (p' = M·p); A·B applies B
// first. An affine 4x4 matrix keeps its translation in the last column
// (components 3, 7, 11) and has the bottom row 0, 0, 0, 1; the three basis
// vectors of the frame it describes are its first three columns.
#pragma once

#include "qd_base/core_base_object.h"
#include "qd_math/ruzuz_vec.h"

#include <cmath>

template <typename T>
struct RUzuzMatrix3x3 : CoreBaseType {
    typedef T value_type;

    // Registered for float and double only.
    static const CoreClassInfo& class_info();
    static void ___class_destructor__(void* object, const bool& is_array) {
        if (is_array) delete[] static_cast<RUzuzMatrix3x3*>(object);
        else delete static_cast<RUzuzMatrix3x3*>(object);
    }

    T m[3][3];

    // The identity.
    constexpr RUzuzMatrix3x3() : m{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}} {}
    constexpr RUzuzMatrix3x3(const T& m00, const T& m01, const T& m02, const T& m10, const T& m11, const T& m12,
                             const T& m20, const T& m21, const T& m22)
        : m{{m00, m01, m02}, {m10, m11, m12}, {m20, m21, m22}} {}
    // Nine components, row by row.
    explicit RUzuzMatrix3x3(const T* v) {
        for (unsigned int i = 0; i < 9; ++i) m[i / 3][i % 3] = v[i];
    }
    template <typename U>
    explicit RUzuzMatrix3x3(const RUzuzMatrix3x3<U>& o) {
        for (unsigned int r = 0; r < 3; ++r)
            for (unsigned int c = 0; c < 3; ++c) m[r][c] = ruzuz_narrow<T>(o.m[r][c]);
    }

    static RUzuzMatrix3x3 identity() { return RUzuzMatrix3x3(); }
    static RUzuzMatrix3x3 zero() { return RUzuzMatrix3x3(0, 0, 0, 0, 0, 0, 0, 0, 0); }
    static RUzuzMatrix3x3 scaling(const RUzuzVec3<T>& s) { return RUzuzMatrix3x3(s.x, 0, 0, 0, s.y, 0, 0, 0, s.z); }

    void set_identity() { *this = RUzuzMatrix3x3(); }
    T* operator[](unsigned int r) { return m[r]; }
    const T* operator[](unsigned int r) const { return m[r]; }
    T& operator()(unsigned int r, unsigned int c) { return m[r][c]; }
    const T& operator()(unsigned int r, unsigned int c) const { return m[r][c]; }
    T* data() { return &m[0][0]; }
    const T* data() const { return &m[0][0]; }

    RUzuzVec3<T> get_row(unsigned int r) const { return RUzuzVec3<T>(m[r][0], m[r][1], m[r][2]); }
    RUzuzVec3<T> get_column(unsigned int c) const { return RUzuzVec3<T>(m[0][c], m[1][c], m[2][c]); }
    void set_row(unsigned int r, const RUzuzVec3<T>& v) { m[r][0] = v.x; m[r][1] = v.y; m[r][2] = v.z; }
    void set_column(unsigned int c, const RUzuzVec3<T>& v) { m[0][c] = v.x; m[1][c] = v.y; m[2][c] = v.z; }

    RUzuzMatrix3x3 operator*(const RUzuzMatrix3x3& b) const {
        RUzuzMatrix3x3 r;
        for (unsigned int i = 0; i < 3; ++i)
            for (unsigned int j = 0; j < 3; ++j) r.m[i][j] = m[i][0] * b.m[0][j] + m[i][1] * b.m[1][j] + m[i][2] * b.m[2][j];
        return r;
    }
    RUzuzMatrix3x3& operator*=(const RUzuzMatrix3x3& b) { return *this = *this * b; }
    RUzuzVec3<T> operator*(const RUzuzVec3<T>& v) const {
        return RUzuzVec3<T>(m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
                            m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z);
    }
    RUzuzMatrix3x3 operator*(const T& s) const {
        RUzuzMatrix3x3 r(*this);
        for (unsigned int i = 0; i < 9; ++i) r.data()[i] *= s;
        return r;
    }
    RUzuzMatrix3x3 operator+(const RUzuzMatrix3x3& b) const {
        RUzuzMatrix3x3 r(*this);
        for (unsigned int i = 0; i < 9; ++i) r.data()[i] += b.data()[i];
        return r;
    }
    RUzuzMatrix3x3 operator-(const RUzuzMatrix3x3& b) const {
        RUzuzMatrix3x3 r(*this);
        for (unsigned int i = 0; i < 9; ++i) r.data()[i] -= b.data()[i];
        return r;
    }
    bool operator==(const RUzuzMatrix3x3& b) const {
        for (unsigned int i = 0; i < 9; ++i)
            if (data()[i] != b.data()[i]) return false;
        return true;
    }
    bool operator!=(const RUzuzMatrix3x3& b) const { return !(*this == b); }

    RUzuzMatrix3x3 transposed() const {
        return RUzuzMatrix3x3(m[0][0], m[1][0], m[2][0], m[0][1], m[1][1], m[2][1], m[0][2], m[1][2], m[2][2]);
    }
    void transpose() { *this = transposed(); }
    T determinant() const {
        return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
               m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    }
    // The inverse by cofactors; a singular matrix (determinant 0 or not a
    // number) gives the identity and sets *ok to false.
    RUzuzMatrix3x3 inverse(bool* ok = nullptr) const {
        const T det = determinant();
        if (!(det != T(0)) || !std::isfinite(det)) {
            if (ok) *ok = false;
            return RUzuzMatrix3x3();
        }
        RUzuzMatrix3x3 r(m[1][1] * m[2][2] - m[1][2] * m[2][1], m[0][2] * m[2][1] - m[0][1] * m[2][2],
                         m[0][1] * m[1][2] - m[0][2] * m[1][1], m[1][2] * m[2][0] - m[1][0] * m[2][2],
                         m[0][0] * m[2][2] - m[0][2] * m[2][0], m[0][2] * m[1][0] - m[0][0] * m[1][2],
                         m[1][0] * m[2][1] - m[1][1] * m[2][0], m[0][1] * m[2][0] - m[0][0] * m[2][1],
                         m[0][0] * m[1][1] - m[0][1] * m[1][0]);
        for (unsigned int i = 0; i < 9; ++i) r.data()[i] /= det;
        if (ok) *ok = true;
        return r;
    }
    // Inverts in place; a singular matrix is left unchanged and gives false.
    bool invert() {
        bool ok = false;
        const RUzuzMatrix3x3 r = inverse(&ok);
        if (ok) *this = r;
        return ok;
    }
    bool is_identity() const { return *this == RUzuzMatrix3x3(); }
};

template <typename T>
struct RUzuzMatrix4x4 : CoreBaseType {
    typedef T value_type;

    // Registered for float and double only.
    static const CoreClassInfo& class_info();
    static void ___class_destructor__(void* object, const bool& is_array) {
        if (is_array) delete[] static_cast<RUzuzMatrix4x4*>(object);
        else delete static_cast<RUzuzMatrix4x4*>(object);
    }

    T m[4][4];

    // The identity.
    constexpr RUzuzMatrix4x4() : m{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}} {}
    constexpr RUzuzMatrix4x4(const T& m00, const T& m01, const T& m02, const T& m03, const T& m10, const T& m11,
                             const T& m12, const T& m13, const T& m20, const T& m21, const T& m22, const T& m23,
                             const T& m30, const T& m31, const T& m32, const T& m33)
        : m{{m00, m01, m02, m03}, {m10, m11, m12, m13}, {m20, m21, m22, m23}, {m30, m31, m32, m33}} {}
    // Sixteen components, row by row.
    explicit RUzuzMatrix4x4(const T* v) {
        for (unsigned int i = 0; i < 16; ++i) m[i / 4][i % 4] = v[i];
    }
    // The 3x3 block with a zero translation and the bottom row 0, 0, 0, 1.
    explicit RUzuzMatrix4x4(const RUzuzMatrix3x3<T>& b)
        : m{{b.m[0][0], b.m[0][1], b.m[0][2], 0}, {b.m[1][0], b.m[1][1], b.m[1][2], 0}, {b.m[2][0], b.m[2][1], b.m[2][2], 0}, {0, 0, 0, 1}} {}
    template <typename U>
    explicit RUzuzMatrix4x4(const RUzuzMatrix4x4<U>& o) {
        for (unsigned int r = 0; r < 4; ++r)
            for (unsigned int c = 0; c < 4; ++c) m[r][c] = ruzuz_narrow<T>(o.m[r][c]);
    }

    static RUzuzMatrix4x4 identity() { return RUzuzMatrix4x4(); }
    static RUzuzMatrix4x4 zero() { return RUzuzMatrix4x4(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0); }
    // T(t).
    static RUzuzMatrix4x4 translation(const RUzuzVec3<T>& t) {
        return RUzuzMatrix4x4(1, 0, 0, t.x, 0, 1, 0, t.y, 0, 0, 1, t.z, 0, 0, 0, 1);
    }
    // S(s) = diag(s.x, s.y, s.z, 1).
    static RUzuzMatrix4x4 scaling(const RUzuzVec3<T>& s) {
        return RUzuzMatrix4x4(s.x, 0, 0, 0, 0, s.y, 0, 0, 0, 0, s.z, 0, 0, 0, 0, 1);
    }
    // H(h), the upper unit triangle: x' = x + h.x·y + h.y·z, y' = y + h.z·z.
    static RUzuzMatrix4x4 shearing(const RUzuzVec3<T>& h) {
        return RUzuzMatrix4x4(1, h.x, h.y, 0, 0, 1, h.z, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    }

    void set_identity() { *this = RUzuzMatrix4x4(); }
    T* operator[](unsigned int r) { return m[r]; }
    const T* operator[](unsigned int r) const { return m[r]; }
    T& operator()(unsigned int r, unsigned int c) { return m[r][c]; }
    const T& operator()(unsigned int r, unsigned int c) const { return m[r][c]; }
    T* data() { return &m[0][0]; }
    const T* data() const { return &m[0][0]; }

    RUzuzVec4<T> get_row(unsigned int r) const { return RUzuzVec4<T>(m[r][0], m[r][1], m[r][2], m[r][3]); }
    RUzuzVec4<T> get_column(unsigned int c) const { return RUzuzVec4<T>(m[0][c], m[1][c], m[2][c], m[3][c]); }
    void set_row(unsigned int r, const RUzuzVec4<T>& v) { m[r][0] = v.x; m[r][1] = v.y; m[r][2] = v.z; m[r][3] = v.w; }
    void set_column(unsigned int c, const RUzuzVec4<T>& v) { m[0][c] = v.x; m[1][c] = v.y; m[2][c] = v.z; m[3][c] = v.w; }
    // Basis vector i (column i of the upper 3x3 block).
    RUzuzVec3<T> get_axis(unsigned int i) const { return RUzuzVec3<T>(m[0][i], m[1][i], m[2][i]); }
    void set_axis(unsigned int i, const RUzuzVec3<T>& v) { m[0][i] = v.x; m[1][i] = v.y; m[2][i] = v.z; }
    RUzuzVec3<T> get_translation() const { return RUzuzVec3<T>(m[0][3], m[1][3], m[2][3]); }
    void set_translation(const RUzuzVec3<T>& t) { m[0][3] = t.x; m[1][3] = t.y; m[2][3] = t.z; }
    RUzuzMatrix3x3<T> get_block3x3() const {
        return RUzuzMatrix3x3<T>(m[0][0], m[0][1], m[0][2], m[1][0], m[1][1], m[1][2], m[2][0], m[2][1], m[2][2]);
    }
    void set_block3x3(const RUzuzMatrix3x3<T>& b) {
        for (unsigned int r = 0; r < 3; ++r)
            for (unsigned int c = 0; c < 3; ++c) m[r][c] = b.m[r][c];
    }

    RUzuzMatrix4x4 operator*(const RUzuzMatrix4x4& b) const {
        T r[4][4];
        for (unsigned int i = 0; i < 4; ++i)
            for (unsigned int j = 0; j < 4; ++j)
                r[i][j] = m[i][0] * b.m[0][j] + m[i][1] * b.m[1][j] + m[i][2] * b.m[2][j] + m[i][3] * b.m[3][j];
        return RUzuzMatrix4x4(&r[0][0]);
    }
    RUzuzMatrix4x4& operator*=(const RUzuzMatrix4x4& b) { return *this = *this * b; }
    RUzuzVec4<T> operator*(const RUzuzVec4<T>& v) const {
        return RUzuzVec4<T>(m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z + m[0][3] * v.w,
                            m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z + m[1][3] * v.w,
                            m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z + m[2][3] * v.w,
                            m[3][0] * v.x + m[3][1] * v.y + m[3][2] * v.z + m[3][3] * v.w);
    }
    RUzuzMatrix4x4 operator*(const T& s) const {
        RUzuzMatrix4x4 r(*this);
        for (unsigned int i = 0; i < 16; ++i) r.data()[i] *= s;
        return r;
    }
    RUzuzMatrix4x4 operator+(const RUzuzMatrix4x4& b) const {
        RUzuzMatrix4x4 r(*this);
        for (unsigned int i = 0; i < 16; ++i) r.data()[i] += b.data()[i];
        return r;
    }
    RUzuzMatrix4x4 operator-(const RUzuzMatrix4x4& b) const {
        RUzuzMatrix4x4 r(*this);
        for (unsigned int i = 0; i < 16; ++i) r.data()[i] -= b.data()[i];
        return r;
    }
    bool operator==(const RUzuzMatrix4x4& b) const {
        for (unsigned int i = 0; i < 16; ++i)
            if (data()[i] != b.data()[i]) return false;
        return true;
    }
    bool operator!=(const RUzuzMatrix4x4& b) const { return !(*this == b); }

    // Affine point mapping: the upper three rows times (p, 1); the bottom row
    // is ignored (no projective division).
    RUzuzVec3<T> transform_point(const RUzuzVec3<T>& p) const {
        return RUzuzVec3<T>(m[0][0] * p.x + m[0][1] * p.y + m[0][2] * p.z + m[0][3],
                            m[1][0] * p.x + m[1][1] * p.y + m[1][2] * p.z + m[1][3],
                            m[2][0] * p.x + m[2][1] * p.y + m[2][2] * p.z + m[2][3]);
    }
    // Direction mapping by the upper-left 3x3 block.
    RUzuzVec3<T> transform_vector(const RUzuzVec3<T>& v) const {
        return RUzuzVec3<T>(m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
                            m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z);
    }
    // Mapping by the transpose of the 3x3 block: the inverse of a rotation, or
    // the normal mapping when called on the inverse matrix.
    RUzuzVec3<T> transform_vector_transposed(const RUzuzVec3<T>& n) const {
        return RUzuzVec3<T>(m[0][0] * n.x + m[1][0] * n.y + m[2][0] * n.z, m[0][1] * n.x + m[1][1] * n.y + m[2][1] * n.z,
                            m[0][2] * n.x + m[1][2] * n.y + m[2][2] * n.z);
    }
    // Full projective mapping of (p, 1) with the division by w (no division
    // when w is 0).
    RUzuzVec3<T> project_point(const RUzuzVec3<T>& p) const {
        const RUzuzVec4<T> r = *this * RUzuzVec4<T>(p, T(1));
        if (r.w == T(0)) return r.xyz();
        return RUzuzVec3<T>(r.x / r.w, r.y / r.w, r.z / r.w);
    }

    RUzuzMatrix4x4 transposed() const {
        RUzuzMatrix4x4 r;
        for (unsigned int i = 0; i < 4; ++i)
            for (unsigned int j = 0; j < 4; ++j) r.m[i][j] = m[j][i];
        return r;
    }
    void transpose() { *this = transposed(); }

    T determinant() const {
        const T s0 = m[0][0] * m[1][1] - m[1][0] * m[0][1];
        const T s1 = m[0][0] * m[1][2] - m[1][0] * m[0][2];
        const T s2 = m[0][0] * m[1][3] - m[1][0] * m[0][3];
        const T s3 = m[0][1] * m[1][2] - m[1][1] * m[0][2];
        const T s4 = m[0][1] * m[1][3] - m[1][1] * m[0][3];
        const T s5 = m[0][2] * m[1][3] - m[1][2] * m[0][3];
        const T c5 = m[2][2] * m[3][3] - m[3][2] * m[2][3];
        const T c4 = m[2][1] * m[3][3] - m[3][1] * m[2][3];
        const T c3 = m[2][1] * m[3][2] - m[3][1] * m[2][2];
        const T c2 = m[2][0] * m[3][3] - m[3][0] * m[2][3];
        const T c1 = m[2][0] * m[3][2] - m[3][0] * m[2][2];
        const T c0 = m[2][0] * m[3][1] - m[3][0] * m[2][1];
        return s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    }

    // The adjugate (transposed cofactor matrix) by 2x2 cofactor expansion,
    // with the determinant: the inverse is the adjugate over the
    // determinant, and a singular matrix still has a finite adjugate, which
    // carries normals to their limiting direction where no inverse exists.
    RUzuzMatrix4x4 adjugate(T& determinant) const {
        const T s0 = m[0][0] * m[1][1] - m[1][0] * m[0][1];
        const T s1 = m[0][0] * m[1][2] - m[1][0] * m[0][2];
        const T s2 = m[0][0] * m[1][3] - m[1][0] * m[0][3];
        const T s3 = m[0][1] * m[1][2] - m[1][1] * m[0][2];
        const T s4 = m[0][1] * m[1][3] - m[1][1] * m[0][3];
        const T s5 = m[0][2] * m[1][3] - m[1][2] * m[0][3];
        const T c5 = m[2][2] * m[3][3] - m[3][2] * m[2][3];
        const T c4 = m[2][1] * m[3][3] - m[3][1] * m[2][3];
        const T c3 = m[2][1] * m[3][2] - m[3][1] * m[2][2];
        const T c2 = m[2][0] * m[3][3] - m[3][0] * m[2][3];
        const T c1 = m[2][0] * m[3][2] - m[3][0] * m[2][2];
        const T c0 = m[2][0] * m[3][1] - m[3][0] * m[2][1];
        determinant = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
        RUzuzMatrix4x4 r;
        r.m[0][0] = m[1][1] * c5 - m[1][2] * c4 + m[1][3] * c3;
        r.m[0][1] = -m[0][1] * c5 + m[0][2] * c4 - m[0][3] * c3;
        r.m[0][2] = m[3][1] * s5 - m[3][2] * s4 + m[3][3] * s3;
        r.m[0][3] = -m[2][1] * s5 + m[2][2] * s4 - m[2][3] * s3;
        r.m[1][0] = -m[1][0] * c5 + m[1][2] * c2 - m[1][3] * c1;
        r.m[1][1] = m[0][0] * c5 - m[0][2] * c2 + m[0][3] * c1;
        r.m[1][2] = -m[3][0] * s5 + m[3][2] * s2 - m[3][3] * s1;
        r.m[1][3] = m[2][0] * s5 - m[2][2] * s2 + m[2][3] * s1;
        r.m[2][0] = m[1][0] * c4 - m[1][1] * c2 + m[1][3] * c0;
        r.m[2][1] = -m[0][0] * c4 + m[0][1] * c2 - m[0][3] * c0;
        r.m[2][2] = m[3][0] * s4 - m[3][1] * s2 + m[3][3] * s0;
        r.m[2][3] = -m[2][0] * s4 + m[2][1] * s2 - m[2][3] * s0;
        r.m[3][0] = -m[1][0] * c3 + m[1][1] * c1 - m[1][2] * c0;
        r.m[3][1] = m[0][0] * c3 - m[0][1] * c1 + m[0][2] * c0;
        r.m[3][2] = -m[3][0] * s3 + m[3][1] * s1 - m[3][2] * s0;
        r.m[3][3] = m[2][0] * s3 - m[2][1] * s1 + m[2][2] * s0;
        return r;
    }

    // The general inverse, the adjugate times 1 / determinant; a singular
    // matrix (determinant 0 or not finite) gives the identity and sets *ok
    // to false.
    RUzuzMatrix4x4 inverse(bool* ok = nullptr) const {
        T det;
        RUzuzMatrix4x4 r = adjugate(det);
        if (!(det != T(0)) || !std::isfinite(det)) {
            if (ok) *ok = false;
            return RUzuzMatrix4x4();
        }
        const T inv = T(1) / det;
        for (unsigned int i = 0; i < 16; ++i) r.data()[i] *= inv;
        if (ok) *ok = true;
        return r;
    }
    // Inverts in place; a singular matrix is left unchanged and gives false.
    bool invert() {
        bool ok = false;
        const RUzuzMatrix4x4 r = inverse(&ok);
        if (ok) *this = r;
        return ok;
    }
    bool is_identity() const { return *this == RUzuzMatrix4x4(); }
    bool is_affine() const { return m[3][0] == T(0) && m[3][1] == T(0) && m[3][2] == T(0) && m[3][3] == T(1); }
};

// ---------------------------------------------------------------------------
// 4x4 operations of the transform code. In the products the output shares
// storage with neither operand.

// out = a·b
template <typename T>
inline void matrix_multiply(RUzuzMatrix4x4<T>& out, const RUzuzMatrix4x4<T>& a, const RUzuzMatrix4x4<T>& b) {
    // Formed in a local so that the compiler need not assume aliasing.
    T r[4][4];
    for (unsigned int i = 0; i < 4; ++i)
        for (unsigned int j = 0; j < 4; ++j)
            r[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
    for (unsigned int i = 0; i < 4; ++i)
        for (unsigned int j = 0; j < 4; ++j) out.m[i][j] = r[i][j];
}

// out = transpose(a)·b
template <typename T>
inline void matrix_multiply_transpose_left(RUzuzMatrix4x4<T>& out, const RUzuzMatrix4x4<T>& a, const RUzuzMatrix4x4<T>& b) {
    for (unsigned int i = 0; i < 4; ++i)
        for (unsigned int j = 0; j < 4; ++j)
            out.m[i][j] = a.m[0][i] * b.m[0][j] + a.m[1][i] * b.m[1][j] + a.m[2][i] * b.m[2][j] + a.m[3][i] * b.m[3][j];
}

// out = a·transpose(b)
template <typename T>
inline void matrix_multiply_transpose_right(RUzuzMatrix4x4<T>& out, const RUzuzMatrix4x4<T>& a, const RUzuzMatrix4x4<T>& b) {
    for (unsigned int i = 0; i < 4; ++i)
        for (unsigned int j = 0; j < 4; ++j)
            out.m[i][j] = a.m[i][0] * b.m[j][0] + a.m[i][1] * b.m[j][1] + a.m[i][2] * b.m[j][2] + a.m[i][3] * b.m[j][3];
}

// m becomes T(t)·m.
template <typename T>
inline void premultiply_translation(RUzuzMatrix4x4<T>& m, const RUzuzVec3<T>& t) {
    for (unsigned int i = 0; i < 3; ++i)
        for (unsigned int j = 0; j < 4; ++j) m.m[i][j] = m.m[i][j] + t[i] * m.m[3][j];
}

// m becomes diag(s.x, s.y, s.z, 1)·m.
template <typename T>
inline void premultiply_scaling(RUzuzMatrix4x4<T>& m, const RUzuzVec3<T>& s) {
    for (unsigned int i = 0; i < 3; ++i)
        for (unsigned int j = 0; j < 4; ++j) m.m[i][j] = m.m[i][j] * s[i];
}

// m becomes H(h)·m.
template <typename T>
inline void premultiply_shearing(RUzuzMatrix4x4<T>& m, const RUzuzVec3<T>& h) {
    for (unsigned int j = 0; j < 4; ++j) m.m[0][j] = m.m[0][j] + h.x * m.m[1][j] + h.y * m.m[2][j];
    for (unsigned int j = 0; j < 4; ++j) m.m[1][j] = m.m[1][j] + h.z * m.m[2][j];
}

// Splits the upper 3x3 block and translation column of m into translation,
// three orthonormal axes, shears (xy, xz, yz) and scales, so that an affine
// T·R·H(h)·diag(s) comes back as T, the columns of R, h and s. A mirror comes
// back as a rotation with all three scales negated.
template <typename T>
inline void decompose_matrix(const RUzuzMatrix4x4<T>& m, RUzuzVec3<T>& translation, RUzuzVec3<T>& x_axis,
                             RUzuzVec3<T>& y_axis, RUzuzVec3<T>& z_axis, RUzuzVec3<T>& shearing, RUzuzVec3<T>& scaling) {
    translation = RUzuzVec3<T>(m.m[0][3], m.m[1][3], m.m[2][3]);
    RUzuzVec3<T> c0(m.m[0][0], m.m[1][0], m.m[2][0]);
    RUzuzVec3<T> c1(m.m[0][1], m.m[1][1], m.m[2][1]);
    RUzuzVec3<T> c2(m.m[0][2], m.m[1][2], m.m[2][2]);

    // Work on the block divided by its largest element, so the result does not
    // depend on the overall magnitude.
    T g = 0;
    for (unsigned int r = 0; r < 3; ++r)
        for (unsigned int c = 0; c < 3; ++c) {
            const T a = std::fabs(m.m[r][c]);
            if (a > g) g = a;
        }
    if (!(g > 0)) {
        x_axis = c0;
        y_axis = c1;
        z_axis = c2;
        shearing = RUzuzVec3<T>(0, 0, 0);
        scaling = RUzuzVec3<T>(0, 0, 0);
        return;
    }
    c0 = c0 / g;
    c1 = c1 / g;
    c2 = c2 / g;

    T s0 = c0.length();
    if (s0 != 0) c0 = c0 / s0;

    RUzuzVec3<T> h;
    h.x = c0.dot(c1);
    c1 = c1 - c0 * h.x;
    T s1 = c1.length();
    if (s1 != 0) {
        c1 = c1 / s1;
        h.x = h.x / s1;
    }

    h.y = c0.dot(c2);
    c2 = c2 - c0 * h.y;
    h.z = c1.dot(c2);
    c2 = c2 - c1 * h.z;
    T s2 = c2.length();
    if (s2 != 0) {
        c2 = c2 / s2;
        h.y = h.y / s2;
        h.z = h.z / s2;
    }

    if (!(c0.dot(c1.cross(c2)) >= 0)) {
        s0 = -s0;
        s1 = -s1;
        s2 = -s2;
        c0 = -c0;
        c1 = -c1;
        c2 = -c2;
    }

    scaling = RUzuzVec3<T>(s0 * g, s1 * g, s2 * g);
    shearing = h;
    x_axis = c0;
    y_axis = c1;
    z_axis = c2;
}

// Replaces the upper 3x3 block by the axes that decompose_matrix finds (as
// its columns); the translation column and the bottom row stay.
template <typename T>
inline void remove_scaling_and_shearing(RUzuzMatrix4x4<T>& m) {
    RUzuzVec3<T> t, x, y, z, h, s;
    decompose_matrix(m, t, x, y, z, h, s);
    m.set_axis(0, x);
    m.set_axis(1, y);
    m.set_axis(2, z);
}

template <> const CoreClassInfo& RUzuzMatrix3x3<float>::class_info();
template <> const CoreClassInfo& RUzuzMatrix3x3<double>::class_info();
template <> const CoreClassInfo& RUzuzMatrix4x4<float>::class_info();
template <> const CoreClassInfo& RUzuzMatrix4x4<double>::class_info();

typedef RUzuzMatrix3x3<float> RUzuzMatrix3x3f;
typedef RUzuzMatrix3x3<double> RUzuzMatrix3x3d;
typedef RUzuzMatrix4x4<float> RUzuzMatrix4x4f;
typedef RUzuzMatrix4x4<double> RUzuzMatrix4x4d;

static_assert(sizeof(RUzuzMatrix4x4<double>) == 16 * sizeof(double), "matrices are their components");
static_assert(sizeof(RUzuzMatrix3x3<float>) == 9 * sizeof(float), "matrices are their components");

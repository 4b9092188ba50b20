// View frusta as sets of planes whose normals point inwards.
//
// RUzuzFrustum holds up to four side planes, each a point on the plane, a
// normal (not necessarily of unit length) and the offset d = -(normal .
// point); only the first m_plane_count planes are in use. RUzuzFrustumBox
// adds a near and a far plane that are always in use. A point q is inside
// when normal . q + d >= 0 for every plane in use; a not-a-number value
// counts as outside, so a point with a NaN coordinate is never inside.
#pragma once

#include "qd_math/ruzuz_matrix.h"
#include "qd_math/ruzuz_vec.h"

struct RUzuzFrustum {
    static constexpr unsigned int MAX_PLANES = 4;

    RUzuzVec3<double> m_points[MAX_PLANES];
    RUzuzVec3<double> m_normals[MAX_PLANES];
    double m_offsets[MAX_PLANES] = {0.0, 0.0, 0.0, 0.0};
    unsigned int m_plane_count = 0;

    // Plane count 0, every point, normal and offset zero.
    void reset() { *this = RUzuzFrustum(); }

    // Plane i through point with the given inward normal.
    void set_plane(const unsigned int& i, const RUzuzVec3<double>& point, const RUzuzVec3<double>& normal)
    {
        m_points[i] = point;
        m_normals[i] = normal;
        m_offsets[i] = -normal.dot(point);
    }

    // Signed value of plane i at q (>= 0 on the inner side).
    double evaluate_plane(const unsigned int& i, const RUzuzVec3<double>& q) const
    {
        return m_normals[i].dot(q) + m_offsets[i];
    }

    bool is_inside(const RUzuzVec3<double>& q) const
    {
        const unsigned int count = m_plane_count < MAX_PLANES ? m_plane_count : MAX_PLANES;
        for (unsigned int i = 0; i < count; ++i)
            if (!(evaluate_plane(i, q) >= 0.0)) return false;
        return true;
    }

    // A normal carried as the row vector (n, 1) times normal_matrix (the
    // inverse of the point matrix for a change of space); the fourth
    // component of the result is dropped.
    static RUzuzVec3<double> transform_normal(const RUzuzVec3<double>& n, const RUzuzMatrix4x4<double>& normal_matrix)
    {
        const RUzuzMatrix4x4<double>& N = normal_matrix;
        return RUzuzVec3<double>(n.x * N.m[0][0] + n.y * N.m[1][0] + n.z * N.m[2][0] + N.m[3][0],
                                 n.x * N.m[0][1] + n.y * N.m[1][1] + n.z * N.m[2][1] + N.m[3][1],
                                 n.x * N.m[0][2] + n.y * N.m[1][2] + n.z * N.m[2][2] + N.m[3][2]);
    }

    // This frustum becomes source carried into another space: points by
    // point_matrix, normals by transform_normal, offsets recomputed from the
    // carried normal and point. All four slots are carried, in use or not.
    void transform(const RUzuzFrustum& source, const RUzuzMatrix4x4<double>& point_matrix,
                   const RUzuzMatrix4x4<double>& normal_matrix)
    {
        m_plane_count = source.m_plane_count;
        for (unsigned int i = 0; i < MAX_PLANES; ++i)
            set_plane(i, point_matrix.transform_point(source.m_points[i]),
                      transform_normal(source.m_normals[i], normal_matrix));
    }
};

struct RUzuzFrustumBox : RUzuzFrustum {
    RUzuzVec3<double> m_near_normal;
    double m_near_offset = 0.0;
    RUzuzVec3<double> m_far_normal;
    double m_far_offset = 0.0;

    // Plane count 0, everything else zero (the end planes too).
    void reset() { *this = RUzuzFrustumBox(); }

    void set_near_plane(const RUzuzVec3<double>& normal, const double& offset)
    {
        m_near_normal = normal;
        m_near_offset = offset;
    }
    void set_far_plane(const RUzuzVec3<double>& normal, const double& offset)
    {
        m_far_normal = normal;
        m_far_offset = offset;
    }

    // The side planes in use, then the near and far planes.
    bool is_inside(const RUzuzVec3<double>& q) const
    {
        if (!RUzuzFrustum::is_inside(q)) return false;
        if (!(m_near_normal.dot(q) + m_near_offset >= 0.0)) return false;
        return m_far_normal.dot(q) + m_far_offset >= 0.0;
    }
};

// One level of instancing of a ray batch.
//
// The acceleration trees fill a frame before they descend into an instance:
// per ray the ray in the instance's space and the instance's matrix, and,
// when motion vectors are computed, the matrix at the end of the motion
// interval (the dt matrix). A frame points to the frame of the enclosing
// level (none at the outermost), so the world matrix of a ray is the product
// of the matrices of every level; it is computed on first request and kept
// until the entry's matrix is set again.
//
// Owned by whoever traverses (a scratch record of the shading context); one
// thread.
#pragma once

#include "qd_math/ruzuz_frustum.h"
#include "qd_math/ruzuz_matrix.h"
#include "qd_math/ruzuz_ray.h"

#include <cstdint>
#include <memory>

class GasInstanceFrame {
public:
    typedef RUzuzMatrix4x4<double> Mat;

    struct MatrixEntry {
        Mat m_matrix;        // this level's matrix
        Mat m_world_matrix;  // its product with the enclosing levels, once computed
        bool m_computed = false;

        void set_matrix(const Mat& matrix)
        {
            m_matrix = matrix;
            m_computed = false;
        }
    };

    GasInstanceFrame() = default;
    // A frame owns its arrays.
    GasInstanceFrame(const GasInstanceFrame&) = delete;
    GasInstanceFrame& operator=(const GasInstanceFrame&) = delete;
    ~GasInstanceFrame() = default;

    // Makes room for ray_count rays: when the room is smaller, the local
    // rays and matrix entries are made anew (and the dt entries only with
    // motion); with motion and no dt entries yet they are made for the
    // present room. Entries kept keep their contents and cached products.
    void prepare(const unsigned int& ray_count, const bool& has_motion, GasInstanceFrame* parent);

    GasInstanceFrame* get_parent() const { return m_parent; }
    bool has_motion() const { return m_has_motion; }
    const unsigned int& get_capacity() const { return m_capacity; }

    RUzuzBasicRay* get_local_rays() { return m_local_rays.get(); }
    const RUzuzBasicRay* get_local_rays() const { return m_local_rays.get(); }
    RUzuzBasicRay& get_local_ray(const unsigned int& ray) { return m_local_rays[ray]; }
    const RUzuzBasicRay& get_local_ray(const unsigned int& ray) const { return m_local_rays[ray]; }

    MatrixEntry& get_matrix_entry(const unsigned int& ray) { return m_matrices[ray]; }
    const MatrixEntry& get_matrix_entry(const unsigned int& ray) const { return m_matrices[ray]; }
    // Only in a frame with motion.
    MatrixEntry& get_matrix_entry_dt(const unsigned int& ray) { return m_matrices_dt[ray]; }
    const MatrixEntry& get_matrix_entry_dt(const unsigned int& ray) const { return m_matrices_dt[ray]; }
    void set_matrix(const unsigned int& ray, const Mat& matrix) { m_matrices[ray].set_matrix(matrix); }
    void set_matrix_dt(const unsigned int& ray, const Mat& matrix) { m_matrices_dt[ray].set_matrix(matrix); }

    // parent world x this matrix, or this matrix at the outermost level.
    const Mat& get_world_matrix(const unsigned int& ray) const;
    // The same from the dt entries, over the parent's dt world matrix when
    // the parent has motion and its world matrix otherwise. Only in a frame
    // with motion.
    const Mat& get_world_matrix_dt(const unsigned int& ray) const;

    // The batch's frustum in the instance's space.
    RUzuzFrustum m_local_frustum;

private:
    std::unique_ptr<RUzuzBasicRay[]> m_local_rays;
    std::unique_ptr<MatrixEntry[]> m_matrices;
    std::unique_ptr<MatrixEntry[]> m_matrices_dt;  // null without motion
    GasInstanceFrame* m_parent = nullptr;
    unsigned int m_capacity = 0;
    bool m_has_motion = false;
};

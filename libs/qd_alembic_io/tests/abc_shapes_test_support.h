#pragma once
// Support of the transform, camera, curve and point reader tests: archives
// of one build opened through the cache, transform operations made in one
// call, and vectors and matrices compared.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "abc_io_test_support.h"
#include "qd_alembic_io/abc_headers.h"
#include "qd_math/ruzuz_matrix.h"
#include "qd_math/ruzuz_vec.h"

namespace abc_shapes_test {

using namespace abc_io_test;

inline G::XformOp make_op(G::XformOperationType type, uint8_t hint, const G::V3d& vector)
{
    G::XformOp op(type, hint);
    op.setVector(vector);
    return op;
}

inline G::XformOp make_angle_op(G::XformOperationType type, uint8_t hint, double degrees)
{
    G::XformOp op(type, hint);
    op.setAngle(degrees);
    return op;
}

inline G::XformOp make_rotate_op(const G::V3d& axis, double degrees, uint8_t hint = G::kRotateHint)
{
    G::XformOp op(G::kRotateOperation, hint);
    op.setVector(axis);
    op.setAngle(degrees);
    return op;
}

inline G::XformSample make_sample(const std::vector<G::XformOp>& ops, bool inherits = true)
{
    G::XformSample sample;
    for (const G::XformOp& op : ops) sample.addOp(op);
    sample.setInheritsXforms(inherits);
    return sample;
}

// The largest difference of two matrices' elements.
inline double matrix_distance(const RUzuzMatrix4x4<double>& a, const RUzuzMatrix4x4<double>& b)
{
    double d = 0.0;
    for (unsigned int i = 0; i < 4; ++i)
        for (unsigned int j = 0; j < 4; ++j) d = std::fmax(d, std::fabs(a.m[i][j] - b.m[i][j]));
    return d;
}

inline RUzuzMatrix4x4<double> matrix_of(const CoreArray<double>& values)
{
    EXPECT_EQ(values.get_count(), 16u);
    return values.get_count() == 16 ? RUzuzMatrix4x4<double>(values.get_data()) : RUzuzMatrix4x4<double>();
}

// The archive's matrix in the system's convention.
inline RUzuzMatrix4x4<double> system_matrix(const G::M44d& m)
{
    return RUzuzMatrix4x4<double>(m.data()).transposed();
}

// A test with one archive, written by a build and opened through the cache.
class ShapesTest : public AbcIoTest {
protected:
    void TearDown() override
    {
        m_handle.reset();
        AbcIoTest::TearDown();
    }
    void open(const std::function<void(Abc::OObject&)>& build, const std::string& name = "shapes.abc")
    {
        m_path = temp_path(name);
        write_archive(m_path, build);
        m_files = files_of({m_path});
        m_handle = get(m_files);
        ASSERT_TRUE(m_handle->is_archive_valid());
    }
    Abc::IObject top() const { return archive_of(*m_handle)->getTop(); }
    // A uniform sampling of the step from start, added to the archive.
    static uint32_t uniform(Abc::OObject& top, double step, double start)
    {
        return top.getArchive().addTimeSampling(Abc::TimeSampling(step, start));
    }
    static uint32_t acyclic(Abc::OObject& top, const std::vector<double>& times)
    {
        return top.getArchive().addTimeSampling(
            Abc::TimeSampling(Abc::TimeSamplingType(Abc::TimeSamplingType::kAcyclic), times));
    }

    std::string m_path;
    AbcFileList m_files;
    Handle m_handle;
};

}  // namespace abc_shapes_test

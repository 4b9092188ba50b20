/*
 * Checks the manipulator base without setting up a view or a GL context: its starting state, the
 * mask of disabled handles, the choice of a handle from pick records, and the position and axes
 * taken from a matrix. A small derived class opens the protected parts, so each step is driven
 * directly. Pick records are written by hand and matrices are built from known factors, so the
 * expected results follow by arithmetic. Each table case starts from a fresh gizmo, because both
 * operations change its state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "manipulator_fixture.h"
#include "qd_manipulators/gizmo_object.h"

namespace {

// The base with its protected parts opened for the tests.
class OpenGizmo : public GizmoTrs {
public:
    bool is_changing() const override { return false; }
    // The sum does not change when the position is moved into the offset.
    RUzuzVec3<double> get_location() const override { return m_position + m_user_offset; }
    using GizmoObject::choose_handle;
    using GizmoObject::choose_handle_in;
    using GizmoTrs::take_matrix;
    int32_t preferred() const { return m_preferred_handle; }
    // Sets the preference that the next choice uses up; -1 stands for none.
    void prefer(int handle) { m_preferred_handle = handle; }
};

using Words = std::vector<unsigned int>;

}  // namespace

TEST(GizmoObject, InitialStateAndOptions)
{
    OpenGizmo g;
    EXPECT_EQ(g.preferred(), -1);
    EXPECT_EQ(g.get_selected_axis(), -1);
    EXPECT_TRUE(g.is_enabled());
    EXPECT_FALSE(g.is_faded());
    EXPECT_FALSE(g.is_canceled());
    EXPECT_EQ(g.get_snap_value(), 0.0);
    EXPECT_EQ(g.get_display_mode(), GizmoTrs::DISPLAY_MODE_NORMAL);
    EXPECT_EQ(g.get_orientation(), RUzuzMatrix4x4<double>::identity());

    g.disable_handles(0x10008);  // only the low 16 bits are kept
    EXPECT_EQ(g.get_disabled_handles(), 8);
    EXPECT_TRUE(g.is_handle_disabled(3));
    // Handle 35 reads the same bit as handle 3: 35 - 32 = 3.
    EXPECT_TRUE(g.is_handle_disabled(35));
    EXPECT_FALSE(g.is_handle_disabled(2));
    g.disable_handles(0x8000);  // sign-extended: bits 15 to 31 read as set
    EXPECT_EQ(g.get_disabled_handles(), -32768);
    EXPECT_TRUE(g.is_handle_disabled(15));
    EXPECT_TRUE(g.is_handle_disabled(31));
    EXPECT_FALSE(g.is_handle_disabled(14));
}

TEST(GizmoObject, AddPositionToUserOffset)
{
    OpenGizmo g;
    g.take_matrix(RUzuzMatrix4x4<double>::translation(Vec(1, 2, 3)));
    g.set_user_offset(Vec(0.5, -1, 4));
    g.add_position_to_user_offset();
    // Per component: 1 + 0.5, 2 - 1 and 3 + 4. The position must then be zero, or the location
    // would count it twice.
    EXPECT_EQ(g.get_user_offset(), Vec(1.5, 1, 7));
    EXPECT_EQ(g.get_position(), Vec(0, 0, 0));
    EXPECT_EQ(g.get_location(), Vec(1.5, 1, 7));
}

// Hand-made hit records: name count, minimum depth, maximum depth, names.
TEST(GizmoObject, ChooseHandleTable)
{
    // GL selection scales window depths of 0 to 1 over the full unsigned range, so this is the
    // depth of the far plane.
    const unsigned int far_away = 0xFFFFFFFFu;
    struct Case {
        const char* what;
        Words words;
        unsigned int hits;
        int preferred;
        int want;
    } cases[] = {
        {"no hits", {}, 0, 2, -1},
        {"nearest depth", {1, 50, 60, 0, 1, 20, 30, 1, 1, 40, 40, 2}, 3, -1, 1},
        {"first of equal depths", {1, 20, 30, 2, 1, 20, 25, 0}, 2, -1, 2},
        {"preferred wins though farther", {1, 10, 10, 0, 1, 90, 90, 3}, 2, 3, 3},
        {"preferred absent", {1, 10, 10, 0, 1, 90, 90, 1}, 2, 3, 0},
        {"largest depth never chosen", {1, far_away, far_away, 1}, 1, -1, -1},
        {"largest depth beside another", {1, far_away, far_away, 1, 1, 5, 5, 2}, 2, -1, 2},
        {"two names are summed", {2, 10, 10, 100, 2, 2, 20, 20, 200, 1}, 2, -1, 102},
        {"last name is matched with the preferred", {2, 90, 90, 200, 3, 1, 10, 10, 0}, 2, 3, 203},
        {"record running past the words", {1, 30, 30, 1, 5, 10, 10, 2}, 2, -1, 1},
        {"more hits than records", {1, 30, 30, 2}, 9, -1, 2},
        {"overflow", {1, 10, 10, 1}, static_cast<unsigned int>(-1), 1, -1},
    };
    for (const Case& c : cases) {
        OpenGizmo g;
        g.prefer(c.preferred);
        // The word count bounds the reading as well as the hit count: nine hits over a single
        // four-word record must stop after that record, and a record claiming five names with one
        // word left is dropped even though it is nearer.
        EXPECT_EQ(g.choose_handle_in(c.words.data(), c.hits, static_cast<unsigned int>(c.words.size())), c.want)
            << c.what;
        // The preference lasts for one choice only and is cleared on every path, including no hits
        // and overflow.
        EXPECT_EQ(g.preferred(), -1) << c.what;
    }
    // Through the virtual entry, over the whole pick buffer's length.
    unsigned int buffer[GizmoObject::s_selection_buffer_size] = {1, 10, 10, 2};
    OpenGizmo g;
    EXPECT_EQ(g.choose_handle(buffer, 1), 2);
    // GL reports an overflowing selection buffer as -1 hits, which becomes the largest unsigned
    // value here and must not be used as a record count.
    EXPECT_EQ(g.choose_handle(buffer, static_cast<unsigned int>(-1)), -1);
    // A record with two names takes five words (count, two depths, two names), so at least 13 of
    // them fit.
    EXPECT_GE(GizmoObject::s_selection_buffer_size, 13u * 5u);
}

TEST(GizmoObject, TakingAMatrixKeepsUnitRightHandedAxes)
{
    const double c = std::cos(0.3), s = std::sin(0.3);
    const RUzuzMatrix4x4<double> rotation(c, -s, 0, 0, s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    const RUzuzMatrix4x4<double> scale = RUzuzMatrix4x4<double>::scaling(Vec(2, 3, 0.5));
    const RUzuzMatrix4x4<double> shear = RUzuzMatrix4x4<double>::shearing(Vec(0.4, -0.2, 0.7));
    const RUzuzMatrix4x4<double> mirror = RUzuzMatrix4x4<double>::scaling(Vec(-1, 1, 1));
    const RUzuzMatrix4x4<double> move = RUzuzMatrix4x4<double>::translation(Vec(4, -5, 6));
    // Negating three axes changes the sign of the determinant. For the mirrored case, mirror times
    // flip is diag(1, -1, -1), so the expected axes are the rotation with y and z reversed.
    const RUzuzMatrix4x4<double> flip = RUzuzMatrix4x4<double>::scaling(Vec(-1, -1, -1));
    struct Case {
        const char* what;
        RUzuzMatrix4x4<double> matrix;
        RUzuzMatrix4x4<double> axes;
    } cases[] = {
        {"rotation", move * rotation, rotation},
        {"scaled", move * rotation * scale, rotation},
        {"sheared", move * rotation * shear * scale, rotation},
        {"mirrored", move * rotation * mirror, rotation * mirror * flip},
    };
    for (const Case& k : cases) {
        OpenGizmo g;
        g.take_matrix(k.matrix);
        EXPECT_EQ(g.get_position(), Vec(4, -5, 6)) << k.what;
        const RUzuzMatrix4x4<double>& o = g.get_orientation();
        // The fourth column must be 0, 0, 0, 1, so the translation may not leak into the
        // orientation.
        for (int r = 0; r < 4; ++r)
            for (int col = 0; col < 4; ++col)
                EXPECT_NEAR(o.m[r][col], col == 3 ? (r == 3 ? 1.0 : 0.0) : k.axes.m[r][col], 1e-12)
                    << k.what << " row " << r << " column " << col;
        const Vec x(o.m[0][0], o.m[1][0], o.m[2][0]), y(o.m[0][1], o.m[1][1], o.m[2][1]),
            z(o.m[0][2], o.m[1][2], o.m[2][2]);
        // The triple product is the determinant of the axes: +1 for a right-handed unit set, -1
        // for a mirrored one.
        EXPECT_NEAR(y.cross(z).dot(x), 1.0, 1e-12) << k.what;
    }
    // A zero block leaves the axes as they are (zero), and the translation goes.
    OpenGizmo g;
    RUzuzMatrix4x4<double> zero = RUzuzMatrix4x4<double>::zero();
    zero.m[0][3] = 1;
    zero.m[3][3] = 1;
    g.take_matrix(zero);
    EXPECT_EQ(g.get_position(), Vec(1, 0, 0));
    // The exact comparison also rules out NaN from dividing by a zero length, and the identity the
    // gizmo started with must be gone.
    for (int r = 0; r < 3; ++r)
        for (int col = 0; col < 4; ++col)
            EXPECT_EQ(g.get_orientation().m[r][col], 0.0);
}

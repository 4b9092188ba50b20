/*
 * Checks the combined manipulator three ways: which handle it picks from a selection buffer, how
 * options set on it reach its translate, rotate and scale children, and who owns those children
 * once it is copied. The picking test writes raw hit records and reads the choice through the
 * access struct, so no drawing or camera is involved. The other tests use the public interface and
 * compare child pointers or child state after each call.
 */
#include <gtest/gtest.h>

#include <vector>

#include "manipulator_fixture.h"
#include "qd_manipulators/gizmo_transform.h"

// Reaches the combined manipulator's handle choice.
struct GizmoTransformTestAccess {
    static int choose(GizmoTransform& g, const std::vector<unsigned int>& buffer, unsigned int hits)
    {
        return g.choose_by_priority(buffer.data(), hits, static_cast<unsigned int>(buffer.size()));
    }
};

namespace {

// A two-name hit record: count, minimum and maximum depth, base, handle.
void add_hit(std::vector<unsigned int>& buffer, unsigned int depth, unsigned int base, int handle)
{
    // The cast lets a negative handle travel as an unsigned word: -10 is stored wrapped, and the
    // choice must read it back as signed.
    buffer.insert(buffer.end(), {2u, depth, depth + 10u, base, static_cast<unsigned int>(handle)});
}

}  // namespace

TEST(GizmoTransform, PriorityDecidesDepthDoesNot)
{
    // A wanted result is base plus handle of the winning hit, so base 100 with handle 3 gives 103.
    // Judging by the cases, 100 stands for translate, 200 for rotate and 300 for scale.
    struct Hit {
        unsigned int depth, base;
        int handle;
    };
    struct Case {
        const char* what;
        std::vector<Hit> hits;
        int want;
    } cases[] = {
        {"translate centre beats all, nearer or not",
         {{10, 300, 0}, {5, 100, 0}, {900, 100, 3}, {1, 200, 4}, {2, 300, 3}}, 103},
        {"scale cubes beat arrows", {{5, 100, 1}, {900, 300, 2}}, 302},
        {"arrows beat rings", {{1, 200, 0}, {800, 100, 2}}, 102},
        {"a ring beats a nearer box face", {{1, 300, 3}, {700, 200, 1}}, 201},
        {"box faces beat the trackball, the trackball the view ring", {{1, 200, 3}, {2, 200, 4}, {9, 300, 3}}, 303},
        {"the trackball beats the view ring", {{1, 200, 3}, {2, 200, 4}}, 204},
        {"the scale lines never win", {{1, 300, -10}}, -1},
        {"the scale lines lose to anything", {{1, 300, -10}, {9, 200, 3}}, 203},
        {"first of equal rank", {{7, 300, 0}, {3, 300, 0}}, 300},
        {"no hits", {}, -1},
    };
    for (const Case& c : cases) {
        GizmoTransform g;
        std::vector<unsigned int> buffer;
        for (const Hit& h : c.hits)
            add_hit(buffer, h.depth, h.base, h.handle);
        EXPECT_EQ(GizmoTransformTestAccess::choose(g, buffer, static_cast<unsigned int>(c.hits.size())), c.want)
            << c.what;
    }
    // A record that runs past the buffer is not read; an overflow chooses none.
    GizmoTransform g;
    std::vector<unsigned int> buffer;
    add_hit(buffer, 5, 200, 1);
    // Only four of this record's five words exist. Its base of 100 would outrank the ring if it
    // counted, so the expected 201 proves that it was skipped.
    buffer.insert(buffer.end(), {2u, 1u, 2u, 100u});  // cut short: its handle word is missing
    EXPECT_EQ(GizmoTransformTestAccess::choose(g, buffer, 2), 201);
    EXPECT_EQ(GizmoTransformTestAccess::choose(g, buffer, static_cast<unsigned int>(-1)), -1);
}

TEST(GizmoTransform, OptionsReachTheChildren)
{
    GizmoTransform g;
    EXPECT_EQ(g.get_mode(), GizmoTransform::TRANSFORM_MODE_NONE);
    EXPECT_EQ(g.get_gizmo_under_mouse(), nullptr);
    EXPECT_FALSE(g.is_changing());
    EXPECT_FALSE(g.is_canceled());

    g.disable_handles(7, GizmoTransform::TRANSFORM_MODE_ROTATE);
    EXPECT_EQ(g.get_disabled_handles(), 56);
    EXPECT_EQ(g.get_rotate_gizmo()->get_disabled_handles(), 7);
    EXPECT_EQ(g.get_translate_gizmo()->get_disabled_handles(), 0);
    g.disable_handles(5, GizmoTransform::TRANSFORM_MODE_SCALE);
    g.disable_handles(2, GizmoTransform::TRANSFORM_MODE_TRANSLATE);
    // The combined mask packs three bits per child: translate lowest, then rotate, then scale.
    // Here (5 * 8 + 7) * 8 + 2 = 378, and the 56 above is the rotate mask 7 times 8.
    EXPECT_EQ(g.get_disabled_handles(), (5 * 8 + 7) * 8 + 2);
    g.disable_handles(1, GizmoTransform::TRANSFORM_MODE_NONE);  // no child: the masks stay
    EXPECT_EQ(g.get_disabled_handles(), (5 * 8 + 7) * 8 + 2);

    g.enable(false, GizmoTransform::TRANSFORM_MODE_SCALE);
    EXPECT_FALSE(g.get_scale_gizmo()->is_enabled());
    EXPECT_TRUE(g.get_rotate_gizmo()->is_enabled());
    // A mode value of 9 must not fall through to a child. Translate is the one to check, since
    // scale is already disabled at this point.
    g.enable(false, static_cast<GizmoTransform::TransformMode>(9));
    EXPECT_TRUE(g.get_translate_gizmo()->is_enabled());
    g.enable(true);
    EXPECT_TRUE(g.get_scale_gizmo()->is_enabled());

    g.set_user_offset(Vec(1, 2, 3));
    g.enable_user_offset(true);
    g.set_display_mode(GizmoTrs::DISPLAY_MODE_DASHED);
    for (GizmoTrs* child : {g.get_translate_gizmo(), g.get_rotate_gizmo(), g.get_scale_gizmo()}) {
        EXPECT_EQ(child->get_user_offset(), Vec(1, 2, 3));
        EXPECT_EQ(child->get_display_mode(), GizmoTrs::DISPLAY_MODE_DASHED);
    }
    EXPECT_EQ(g.get_user_offset(), Vec(1, 2, 3));
}

TEST(GizmoTransform, CopiesShareTheChildrenAndFreeThemOnce)
{
    auto first = std::make_unique<GizmoTransform>();
    GizmoTrs* const rotate = first->get_rotate_gizmo();
    {
        GizmoTransform copy(*first);
        EXPECT_EQ(copy.get_rotate_gizmo(), rotate);
        EXPECT_EQ(copy.get_translate_gizmo(), first->get_translate_gizmo());
        EXPECT_EQ(copy.get_scale_gizmo(), first->get_scale_gizmo());
        // This one has children of its own before the assignment, so the line after it also covers
        // replacing children that are already held.
        GizmoTransform assigned;
        assigned = copy;
        EXPECT_EQ(assigned.get_scale_gizmo(), first->get_scale_gizmo());
        // A change through one is seen by the other.
        copy.set_matrix(RUzuzMatrix4x4<double>::translation(Vec(4, 5, 6)));
    }
    // The copies are gone; the original's children live on.
    EXPECT_EQ(first->get_rotate_gizmo()->get_position(), Vec(4, 5, 6));
    GizmoTransform last(*first);
    // After the reset, last is the only holder left. The raw pointer kept in rotate serves only
    // for the identity check and owns nothing.
    first.reset();
    EXPECT_EQ(last.get_rotate_gizmo(), rotate);
    EXPECT_EQ(last.get_scale_gizmo()->get_position(), Vec(4, 5, 6));
}

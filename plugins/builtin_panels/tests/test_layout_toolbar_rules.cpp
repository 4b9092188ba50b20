// The layout toolbar's pure rules: which attributes an edit writes, and an
// operator typed into a field applied to one component; the text form the
// committed values travel in reads back to the same doubles.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "builtin_panels/layout_toolbar_transform_items.h"
#include "qd_base/core_string.h"

namespace {

// The cases below give the fields in order: the item, whether it is an instance, whether that
// instance is local, whether the item can be edited, its source, and whether the source can be
// edited.
typedef LayoutToolbarTargetCandidate C;

// Whole vectors are compared, so the order of the targets counts as well as their membership. With
// a non-local instance pa listed before a plain pb, the expected result is {pb, ps}: the source
// comes last although its instance came first.
TEST(LayoutToolbarTargets, ResolutionByInstanceLocalityAndEditability)
{
    // Only the addresses matter: five distinct locals give five distinct identities for items and
    // sources.
    int a = 0, b = 0, c = 0, s = 0, t = 0;
    const void* pa = &a;
    const void* pb = &b;
    const void* pc = &c;
    const void* ps = &s;
    const void* pt = &t;
    const struct {
        const char* what;
        std::vector<C> shown;
        std::vector<const void*> targets;
    } cases[] = {
        {"none", {}, {}},
        {"one plain item", {{pa, false, false, true, nullptr, false}}, {pa}},
        {"several items: all",
         {{pa, false, false, true, nullptr, false}, {pb, false, false, true, nullptr, false}},
         {pa, pb}},
        {"a locked item is left",
         {{pa, false, false, false, nullptr, false}, {pb, false, false, true, nullptr, false}},
         {pb}},
        {"a non-local instance writes its source", {{pa, true, false, true, ps, true}}, {ps}},
        {"a local instance writes itself", {{pa, true, true, true, ps, true}}, {pa}},
        {"a local instance even when refused", {{pa, true, true, false, ps, true}}, {pa}},
        {"a refused non-local instance: nothing", {{pa, true, false, false, ps, true}}, {}},
        {"a locked source: nothing", {{pa, true, false, true, ps, false}}, {}},
        {"sources after the plain targets",
         {{pa, true, false, true, ps, true}, {pb, false, false, true, nullptr, false}},
         {pb, ps}},
        {"a source once for two instances",
         {{pa, true, false, true, ps, true}, {pb, true, false, true, ps, true}, {pc, true, false, true, pt, true}},
         {ps, pt}},
        {"a source already selected is not repeated",
         {{ps, false, false, true, nullptr, false}, {pa, true, false, true, ps, true}},
         {ps}},
    };
    for (const auto& test : cases) EXPECT_EQ(resolve_layout_toolbar_targets(test.shown), test.targets) << test.what;
}

// NONE replaces the current value with the operand, so 3 with 7 gives 7. A divisor very close to
// zero leaves the value as it was: 0, 1e-9 and -1e-8 all keep 3, while 2e-8 already divides.
TEST(LayoutToolbarOperators, EachOperatorOnOneComponent)
{
    typedef GuiNumberEdit E;
    const struct {
        E::ExpressionOperator op;
        double current, operand, result;
    } cases[] = {
        {E::EXPRESSION_OPERATOR_ADD, 2.0, 1.0, 3.0},
        {E::EXPRESSION_OPERATOR_SUBTRACT, 2.0, 0.5, 1.5},
        {E::EXPRESSION_OPERATOR_MULTIPLY, 2.0, 3.0, 6.0},
        {E::EXPRESSION_OPERATOR_DIVIDE, 3.0, 2.0, 1.5},
        {E::EXPRESSION_OPERATOR_DIVIDE, 3.0, 0.0, 3.0},
        {E::EXPRESSION_OPERATOR_DIVIDE, 3.0, 1e-9, 3.0},
        {E::EXPRESSION_OPERATOR_DIVIDE, 3.0, -1e-8, 3.0},
        {E::EXPRESSION_OPERATOR_DIVIDE, 3.0, 2e-8, 3.0 * (1.0 / 2e-8)},
        {E::EXPRESSION_OPERATOR_NONE, 3.0, 7.0, 7.0},
    };
    // The comparison is exact, which is why the 2e-8 row spells its result as a product with the
    // reciprocal: a direct quotient may round differently in the last bit.
    for (const auto& c : cases)
        EXPECT_EQ(apply_layout_toolbar_operator(c.op, c.current, c.operand), c.result)
            << char(c.op) << " " << c.current << " " << c.operand;
}

// The values cover fractions with no finite binary form and both ends of the positive double
// range, where a text form with too few digits or too small an exponent would change the number.
TEST(LayoutToolbarOperators, CommittedValuesReadBackFromTheirTextBitForBit)
{
    for (const double value : {0.1, 1.0 / 3.0, -2.0 / 3.0, 1e-300, 123456789.123456789,
                               std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max()}) {
        CoreString text;
        text += value;
        EXPECT_EQ(double(text), value) << text.get_data();
    }
}

}  // namespace

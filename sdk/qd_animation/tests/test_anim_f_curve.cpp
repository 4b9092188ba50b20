/*
 * Checks when a bound curve calls its callback and how the binding travels with copies and
 * assignment. OfAttr keeps a log of calls, which record fills with the curve and the key count
 * seen at that moment; the tests clear the log, edit a curve and then look at what was added. One
 * test drives a single curve through a table of edits in which each step starts from the keys the
 * previous one left, so the order of the table matters. The others cover bound copies, assignment
 * and curves without a binding.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "qd_animation/anim_f_curve.h"
#include "qd_text_parser/parser_entry.h"

// The attribute is the object framework's; the curve only hands it back.
class OfAttr {
public:
    struct Call {
        AnimFCurve* curve;
        unsigned int key_count;  // what the callback saw: the edit is done
    };
    std::vector<Call> calls;
};

namespace {

// The key count is read inside the call, so a callback that ran before the edit was finished would
// log the old count and fail the check.
void record(OfAttr& attr, AnimFCurve& curve)
{
    attr.calls.push_back({&curve, curve.get_key_count()});
}

CoreSet<FCurveKeyId> id_set(std::initializer_list<FCurveKeyId> ids)
{
    CoreSet<FCurveKeyId> set;
    for (const FCurveKeyId& id : ids) set.add(id);
    return set;
}

// Each edit that changes real keys calls back once, after it; the rest never.
TEST(AnimFCurve, CallbackRunsOnceAfterEachRealKeyChange)
{
    struct Step {
        const char* name;
        void (*edit)(AnimFCurve&);
        size_t calls;
        unsigned int key_count;
    };
    // Static because the lambdas become plain function pointers and so cannot capture; the first
    // two steps fill these ids and later steps use them.
    static FCurveKeyId first, second;
    const Step steps[] = {
        {"set new key", [](AnimFCurve& c) { first = c.set_key(0, FCurveKey::KEY_TYPE_LINEAR, 1); }, 1, 1},
        {"set second key", [](AnimFCurve& c) { second = c.set_key(2, FCurveKey::KEY_TYPE_LINEAR, 3); }, 1, 2},
        {"same key again", [](AnimFCurve& c) { c.set_key(2, FCurveKey::KEY_TYPE_LINEAR, 3); }, 0, 2},
        {"replace key", [](AnimFCurve& c) { c.set_key(2, FCurveKey::KEY_TYPE_STEP, 3); }, 1, 2},
        {"move key", [](AnimFCurve& c) { c.set_key_time(second, 4); }, 1, 2},
        {"move to same x", [](AnimFCurve& c) { c.set_key_time(second, 4); }, 0, 2},
        {"new value", [](AnimFCurve& c) { c.set_key_value(first, 2); }, 1, 2},
        {"same value", [](AnimFCurve& c) { c.set_key_value(first, 2); }, 0, 2},
        {"new type", [](AnimFCurve& c) { c.set_key_type(first, FCurveKey::KEY_TYPE_SMOOTH); }, 1, 2},
        {"unknown id", [](AnimFCurve& c) { c.set_key_value(FCurveKeyId(42), 9); }, 0, 2},
        {"virtual key", [](AnimFCurve& c) { c.set_virtual_key(1, 8, FCurveKey::KEY_TYPE_LINEAR); }, 0, 2},
        {"no virtual key", [](AnimFCurve& c) { c.remove_virtual_key(); }, 0, 2},
        {"in place", [](AnimFCurve& c) { c.get_first_key().set_value(6); }, 0, 2},
        {"reads", [](AnimFCurve& c) { (void)c.eval(1); (void)c.lut_eval(1); }, 0, 2},
        {"remove nothing", [](AnimFCurve& c) { c.remove_keys(id_set({FCurveKeyId(42)})); }, 0, 2},
        {"remove one", [](AnimFCurve& c) { c.remove_keys(id_set({first, FCurveKeyId(42)})); }, 1, 1},
        {"read an entry", [](AnimFCurve& c) {
             // The source is a plain FCurve, so building it adds nothing to the log. Its three
             // keys replace the one left by the step before, and that counts as one change: 1 call
             // that sees 3 keys, not one call per key.
             FCurve source;
             source.set_key(0, FCurveKey::KEY_TYPE_LINEAR, 0);
             source.set_key(1, FCurveKey::KEY_TYPE_LINEAR, 1);
             source.set_key(2, FCurveKey::KEY_TYPE_LINEAR, 0);
             std::unique_ptr<ParserEntry> entry(source.serialize());
             ASSERT_TRUE(c.deserialize(*entry));
         }, 1, 3},
        {"read a bad entry", [](AnimFCurve& c) {
             // An entry with no value is refused, so the three keys from the step before stay and
             // no call is made.
             ParserEntry entry(CoreString("fcurve"), ParserEntry::TYPE_IDENTIFIER, 0, 0);
             ASSERT_FALSE(c.deserialize(entry));
         }, 0, 3},
        {"remove all", [](AnimFCurve& c) { c.remove_all_keys(); }, 1, 0},
        {"remove all again", [](AnimFCurve& c) { c.remove_all_keys(); }, 0, 0},
    };
    OfAttr attr;
    AnimFCurve curve(attr, &record);
    EXPECT_EQ(curve.get_attr(), &attr);
    EXPECT_EQ(curve.get_callback(), &record);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Cleared per step, so the calls column counts this step alone and is not a running total.
        attr.calls.clear();
        step.edit(curve);
        ASSERT_EQ(attr.calls.size(), step.calls);
        for (const OfAttr::Call& call : attr.calls) {
            EXPECT_EQ(call.curve, &curve);
            EXPECT_EQ(call.key_count, step.key_count);
        }
        // Checked outside the loop too, since a step with 0 expected calls never enters it.
        EXPECT_EQ(curve.get_key_count(), step.key_count);
    }
}

TEST(AnimFCurve, CopiesAndAssignmentCarryTheirBinding)
{
    OfAttr first_attr, second_attr;
    AnimFCurve original(first_attr, &record);
    original.set_key(1, FCurveKey::KEY_TYPE_LINEAR, 5);
    // Drops the call made by setting the key, so that first_attr stays empty until the assignment
    // to target below.
    first_attr.calls.clear();

    // A bound copy: the keys of the original, calls to the new attribute only.
    AnimFCurve copy(original, second_attr, &record);
    EXPECT_EQ(copy.get_key_count(), 1u);
    EXPECT_EQ(copy.get_key_id(0), original.get_key_id(0));
    EXPECT_TRUE(second_attr.calls.empty());
    copy.set_key(2, FCurveKey::KEY_TYPE_LINEAR, 6);
    EXPECT_EQ(second_attr.calls.size(), 1u);
    EXPECT_TRUE(first_attr.calls.empty());

    // Assignment takes keys and binding, and reports the change once with the new binding.
    second_attr.calls.clear();
    AnimFCurve target(second_attr, &record);
    target = original;
    EXPECT_EQ(target.get_attr(), &first_attr);
    ASSERT_EQ(first_attr.calls.size(), 1u);
    EXPECT_EQ(first_attr.calls[0].curve, &target);
    EXPECT_EQ(first_attr.calls[0].key_count, 1u);
    EXPECT_TRUE(second_attr.calls.empty());
    target = original;  // nothing changes: no call
    EXPECT_EQ(first_attr.calls.size(), 1u);
    EXPECT_EQ(target.get_class_info().get_name(), CoreString("AnimFCurve"));
    EXPECT_TRUE(target.is_kindof(FCurve::class_info()));
}

TEST(AnimFCurve, UnboundCurveCallsNothing)
{
    AnimFCurve scratch;
    EXPECT_EQ(scratch.get_attr(), nullptr);
    scratch.set_key(0, FCurveKey::KEY_TYPE_LINEAR, 0);
    scratch.set_key(2, FCurveKey::KEY_TYPE_LINEAR, 4);
    scratch.remove_all_keys();
    OfAttr attr;
    AnimFCurve bound(attr, &record);
    bound.set_key(1, FCurveKey::KEY_TYPE_LINEAR, 1);
    attr.calls.clear();
    scratch = AnimFCurve();  // unbound again
    AnimFCurve unbound;
    // The bound curve loses its one key, which is a change, but on_curve_modified runs after the
    // null attribute and callback are copied and so finds nothing to call.
    bound = unbound;  // the binding goes with the keys: the emptied curve is unbound now
    EXPECT_TRUE(attr.calls.empty());
    EXPECT_EQ(bound.get_attr(), nullptr);
    bound.set_key(3, FCurveKey::KEY_TYPE_LINEAR, 3);
    EXPECT_TRUE(attr.calls.empty());
}

} // namespace

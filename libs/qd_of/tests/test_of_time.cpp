// The scene clock: time, frame, rate and sub-frames with their events, the
// animated-attribute records and the objects that follow time.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "qd_modules/module_object.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/of_time.h"
#include "qd_of/testing/of_test_app.h"
#include "qd_of/testing/of_test_print.h"

// Drives the clock of a factory and compares what it reports with a log of what it raised. The
// fixture points a global at its own log, and both the event handler and the test module append to
// it, so one vector shows the order of module calls and events. Tests clear the log between steps
// to look at one change at a time. Two calls of the clock are reached through an access struct,
// which lets the record counts be stepped down and rebuilt directly.
struct OfTimeTestAccess {
    static void remove_attr(OfTime& time, OfAttr& attr) { time.remove_attr(attr); }
    static void compute_attr(OfTime& time, OfAttr& attr) { time.compute_attr(attr); }
};

namespace {

// Global because the modules are created through class callbacks, which are given no pointer to
// the fixture. It is null outside a test, so writers check it first.
std::vector<std::string>* g_log = nullptr;

// Dirty only after time 1.
class ClockModule : public ModuleObject {
public:
    // The result decides whether the object is dirtied: at time 0.5 it is false and nothing more
    // is logged, at 2.0 it is true and "dirty" follows. std::to_string writes six decimals, hence
    // "new time 0.500000" in the expected log.
    bool on_new_time(const double& time) override
    {
        if (g_log) g_log->push_back("new time " + std::to_string(time));
        return time > 1.0;
    }
    // Other events sent to the object are ignored, which keeps the expected logs short.
    void on_send_event(const CoreString& name) override
    {
        if (g_log && name == "EVT_ID_OF_OBJECT_DIRTINESS") g_log->push_back("dirty");
    }
};

void on_time_event(EventObject&, const CoreString& name, void*)
{
    if (g_log) g_log->push_back(name.get_data());
}

class OfTimeTest : public ::testing::Test {
protected:
    OfTimeTest()
    {
        g_log = &log;
        for (const char* name : {"EVT_ID_TIME_CURRENT_CHANGED", "EVT_ID_TIME_FPS_CHANGED", "EVT_ID_TIME_UI_SUBFRAME_CHANGED"})
            EventObject::connect(time(), name, &on_time_event, nullptr);
    }
    // Members are destroyed in reverse order, so the log goes before the application. Clearing the
    // global first keeps events raised during the application's teardown from writing to a dead
    // vector.
    ~OfTimeTest() override { g_log = nullptr; }
    OfObjectFactory& factory() { return app.get_factory(); }
    OfTime& time() { return factory().get_time(); }

    OfTestApp app;
    std::vector<std::string> log;
};

using Strings = std::vector<std::string>;

TEST_F(OfTimeTest, TimeFrameAndRateMoveTogether)
{
    time().set_current(1.0);
    // The clock starts at 24 frames per second, so one second is frame 24.
    EXPECT_EQ(time().get_current_frame(), 24.0);
    EXPECT_EQ(log, (Strings{"EVT_ID_TIME_CURRENT_CHANGED"}));
    time().set_current(1.0);
    // NaN is unequal to everything, itself included, so a plain test for an unchanged time would
    // let it through; the log must still hold one event.
    time().set_current(std::nan(""));
    EXPECT_EQ(log.size(), 1u);

    // A new rate keeps the time and takes the unrounded frame; raised also when unchanged.
    log.clear();
    time().set_fps(30.0);
    time().set_fps(30.0);
    EXPECT_EQ(time().get_current(), 1.0);
    EXPECT_EQ(time().get_current_frame(), 30.0);
    EXPECT_EQ(time().get_spf(), 1.0 / 30.0);
    EXPECT_EQ(log, (Strings{"EVT_ID_TIME_FPS_CHANGED", "EVT_ID_TIME_FPS_CHANGED"}));
    // Rates that would break the conversions are refused.
    log.clear();
    for (const double rate : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()}) time().set_fps(rate);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(time().get_fps(), 30.0);
    // At the 30 frames per second kept from before the refused rates, frame 60 is at 2 seconds and
    // half a second is frame 15.
    EXPECT_EQ(time().frame_to_time(60.0), 2.0);
    EXPECT_EQ(time().time_to_frame(0.5), 15.0);
}

TEST_F(OfTimeTest, FramesRoundHalvesAwayFromZeroWithinTheIntegerRange)
{
    struct Case {
        double frame;
        double stored;
    };
    // Halves go away from zero, not to the even neighbour: 2.5 gives 3 and -2.5 gives -3. Frames
    // far out of range stop at the ends of a 32-bit signed integer.
    const Case cases[] = {{2.5, 3.0},        {-2.5, -3.0},       {2.4, 2.0},
                          {1e300, 2147483647.0}, {-1e300, -2147483648.0}};
    for (const Case& c : cases) {
        time().set_current_frame(c.frame);
        EXPECT_EQ(time().get_current_frame(), c.stored) << c.frame;
    }
    time().set_current_frame(2.5);
    // The position between frames is kept although the stored frame is rounded: the floating frame
    // reads 3 while sub-frames are off and 2.5 once they are on.
    EXPECT_EQ(time().get_current_floating_frame(), 3.0);
    time().set_subframe_enabled(true);
    EXPECT_DOUBLE_EQ(time().get_current_floating_frame(), 2.5);

    log.clear();
    // Sub-frames are already on, and the last call finds them already off, so only the middle call
    // raises an event.
    time().set_subframe_enabled(true);
    time().set_subframe_enabled(false);
    time().set_subframe_enabled(false);
    EXPECT_EQ(log, (Strings{"EVT_ID_TIME_UI_SUBFRAME_CHANGED"}));
}

TEST_F(OfTimeTest, AnimatedAttributeRecordsCountTheirValues)
{
    OfClass* cls = factory().get_classes().add_from_cid("class \"Node\"");
    cls->add_attribute("pos", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_ARRAY, OfAttr::VISUAL_HINT_DEFAULT, "");
    cls->get_attribute("pos")->set_animatable(true);
    OfObject* object = factory().add_object("a", "Node");
    OfAttr* pos = object->get_attribute("pos");
    // Three values make the indices 0 and 2 valid for the keys set further down.
    pos->set_value_count(3, nullptr);

    // Adding the same attribute twice makes one record that counts two, so the first removal
    // leaves 1. The third removal finds no record and the count stays at 0.
    time().add_attr(*pos);
    time().add_attr(*pos);
    OfTimeTestAccess::remove_attr(time(), *pos);
    EXPECT_EQ(time().get_linked_count(*pos), 1);
    OfTimeTestAccess::remove_attr(time(), *pos);
    EXPECT_EQ(time().get_linked_count(*pos), 0);
    OfTimeTestAccess::remove_attr(time(), *pos);
    EXPECT_EQ(time().get_linked_count(*pos), 0);

    // Two animated values and no record: one record counting two.
    pos->set_key(0.0, 0, nullptr);
    pos->set_key(0.0, 2, nullptr);
    // Two removals bring the count to zero although the keys stay, so the attribute is animated
    // without a record when compute_attr runs.
    OfTimeTestAccess::remove_attr(time(), *pos);
    OfTimeTestAccess::remove_attr(time(), *pos);
    ASSERT_EQ(time().get_linked_count(*pos), 0);
    OfTimeTestAccess::compute_attr(time(), *pos);
    // Counts the values that have keys, not the size of the array: two of the three.
    EXPECT_EQ(time().get_linked_count(*pos), 2);
    OfTimeTestAccess::remove_attr(time(), *pos);
    EXPECT_EQ(time().get_linked_count(*pos), 1);
    OfTimeTestAccess::remove_attr(time(), *pos);
    EXPECT_EQ(time().get_linked_count(*pos), 0);
}

TEST_F(OfTimeTest, ObjectsFollowingTimeAreToldAndDirtiedBeforeTheEvent)
{
    OfClass* cls = factory().get_classes().add("Clock", "", 0);
    static ModuleObjectCallbacks callbacks;
    callbacks.create_module = &ModuleObjectCallbacks::create_module_of<ClockModule>;
    callbacks.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
    cls->set_callbacks(callbacks);
    OfObject* clock = factory().add_object("clock", "Clock");
    OfObject* gone = factory().add_object("gone", "Clock");
    ASSERT_TRUE(clock && gone);
    time().add_object(*clock);
    // An object already following time is not listed again, so three calls give a count of two.
    time().add_object(*clock);
    time().add_object(*gone);
    EXPECT_EQ(time().get_objects().get_count(), 2u);
    // A destroyed object no longer follows time.
    factory().remove_object(*gone);
    EXPECT_EQ(time().get_objects().get_count(), 1u);

    log.clear();
    time().set_current(0.5);
    time().set_current(2.0);
    // The module is told first, then the object is dirtied if the module asked for it, and the
    // event comes last, so its listeners already find the object dirty.
    EXPECT_EQ(log, (Strings{"new time 0.500000", "EVT_ID_TIME_CURRENT_CHANGED", "new time 2.000000", "dirty",
                            "EVT_ID_TIME_CURRENT_CHANGED"}));
    time().remove_object(*clock);
    log.clear();
    time().set_current(3.0);
    EXPECT_EQ(log, (Strings{"EVT_ID_TIME_CURRENT_CHANGED"}));
}

} // namespace

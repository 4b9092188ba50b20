// Dependency-graph records on attribute changes: filed by class, shared by
// reference count between copies of an event, handed on to the attributes
// that the change reaches, deleted with the last event holding them.
#include <gtest/gtest.h>

#include <vector>

#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/testing/of_test_app.h"

namespace {

// Counts the records that exist: constructors raise it and destructors lower it. Each test sets it
// to 0 first and expects 0 at the end, so a record that nobody deleted shows as a positive number
// and one deleted twice as a negative one.
int s_alive = 0;

// A record with a number in it, so that tests can tell several of them apart and check their
// order. The second class below carries nothing and serves to show that records of different
// classes are kept apart.
class LayerInfo : public OfDirtinessEventInfo {
public:
    explicit LayerInfo(int layer) : layer(layer) { ++s_alive; }
    ~LayerInfo() override { --s_alive; }
    CORE_DECLARE_CLASS(LayerInfo, OfDirtinessEventInfo)
    int layer;
};

class KindInfo : public OfDirtinessEventInfo {
public:
    KindInfo() { ++s_alive; }
    ~KindInfo() override { --s_alive; }
    CORE_DECLARE_CLASS(KindInfo, OfDirtinessEventInfo)
};

} // namespace

CORE_IMPLEMENT_CLASS(LayerInfo, OfDirtinessEventInfo)
CORE_IMPLEMENT_CLASS(KindInfo, OfDirtinessEventInfo)

namespace {

// Lists the layer numbers of the event's LayerInfo records in the order they are held. The cast
// relies on the event returning just records filed under the class asked for.
std::vector<int> layers(const OfAttrEvent& event)
{
    std::vector<int> out;
    for (const OfDirtinessEventInfo* info : event.get_dg_info(LayerInfo::class_info()))
        out.push_back(static_cast<const LayerInfo*>(info)->layer);
    return out;
}

// Follows one record through adding, copying, assigning, moving and replacing, reading its counter
// after each step. The inner block ends the life of the events before the final count is taken.
TEST(OfDgInfoTest, RecordsAreFiledByClassAndSharedByTheirCount)
{
    s_alive = 0;
    {
        OfAttrEvent event(OfAttrEvent::TYPE_SET_VALUE);
        EXPECT_TRUE(event.get_dg_info(LayerInfo::class_info()).is_empty());
        LayerInfo* first = new LayerInfo(1);
        // The event takes the new record over: its counter stands at 1 with the event as the sole
        // holder, and the test never deletes it.
        event.add_dg_info(first);
        event.add_dg_info(new LayerInfo(2));
        event.add_dg_info(new KindInfo());
        EXPECT_EQ(layers(event), (std::vector<int>{1, 2}));
        EXPECT_EQ(event.get_dg_info(KindInfo::class_info()).get_count(), 1u);
        // Filing goes by the exact class. Asking for the base class returns nothing, although each
        // record derives from it.
        EXPECT_TRUE(event.get_dg_info(OfDirtinessEventInfo::class_info()).is_empty());
        EXPECT_EQ(first->get_ref_counter(), 1);

        OfAttrEvent copy = event;
        // Holders so far are event and copy. The assignment below makes it three, and assigning an
        // event to itself must leave it at three.
        EXPECT_EQ(first->get_ref_counter(), 2) << "copy";
        OfAttrEvent assigned;
        assigned = copy;
        EXPECT_EQ(first->get_ref_counter(), 3) << "assignment";
        assigned = assigned;
        EXPECT_EQ(first->get_ref_counter(), 3) << "self assignment";
        OfAttrEvent moved = std::move(copy);
        // A move passes the hold from copy to moved, so the holders are event, assigned and moved,
        // and the counter stays at 3.
        EXPECT_EQ(first->get_ref_counter(), 3) << "move";
        EXPECT_EQ(layers(moved), (std::vector<int>{1, 2}));
        assigned = OfAttrEvent();
        // Overwriting assigned with an empty event lets go of its records, which leaves event and
        // moved.
        EXPECT_EQ(first->get_ref_counter(), 2) << "replaced";
        // Copies of an event share their records instead of duplicating them: the three made above
        // are still the only ones.
        EXPECT_EQ(s_alive, 3);
    }
    EXPECT_EQ(s_alive, 0);
}

// Sets a value on a, lets a handler attach a record while the change is under way, and checks that
// the dependent attribute of b sees the same record in its own event.
TEST(OfDgInfoTest, ARecordReachesTheAttributesTheChangeFlowsTo)
{
    s_alive = 0;
    {
        OfTestApp app;
        OfObjectFactory& factory = app.get_factory();
        OfClass* cls = factory.get_classes().add_from_cid("class \"Node\"");
        cls->add_attribute("x", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
        cls->add_attribute("n", OfAttr::TYPE_LONG, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
        OfObject& a = *factory.add_object("a", "Node");
        OfObject& b = *factory.add_object("b", "Node");
        OfAttr& ax = *a.get_attribute("x");
        OfAttr& bn = *b.get_attribute("n");
        ax.set_double(1.0);
        // The edge starts at the object a as a whole and ends at the attribute n of b. The handle
        // it returns is needed to remove it again at the end.
        void* edge = a.add_dep(&bn, OfObject::DEPENDENCY_REFERENCE, 0);
        // Drops subgraphs cached before the edge existed, so that the change below is spread along
        // a graph that contains it.
        OfAttr::clear_subgraph_cache();

        // Collects what the handlers saw. The values are copied out during the call, because the
        // records are gone once the change is done.
        struct Seen {
            std::vector<int> at_source;
            std::vector<int> at_dependent;
            int counter = 0;
        } seen;
        // Attaches the record from inside the notification for x. This has to happen before the
        // dependents are told, or there would be nothing to hand on. Events for other attributes
        // are ignored by name.
        auto on_source = [](EventObject&, const EventObject::EventInfo& info, void* user) {
            const OfAttr* attr = static_cast<const OfAttr*>(info.get_data());
            if (!attr || attr->get_name() != "x") return;
            attr->get_event_info().add_dg_info(new LayerInfo(7));
            static_cast<Seen*>(user)->at_source = layers(attr->get_event_info());
        };
        auto on_dependent = [](EventObject&, const EventObject::EventInfo& info, void* user) {
            const OfAttr* attr = static_cast<const OfAttr*>(info.get_data());
            if (!attr || attr->get_name() != "n") return;
            Seen& out = *static_cast<Seen*>(user);
            out.at_dependent = layers(attr->get_event_info());
            const auto& records = attr->get_event_info().get_dg_info(LayerInfo::class_info());
            // The counter is read here, while the events are still alive; after the change the
            // record could no longer be asked.
            if (!records.is_empty()) out.counter = records[0]->get_ref_counter();
        };
        // Lambdas without captures convert to plain function pointers, which is why their results
        // go through the user pointer to seen.
        void (*source_handler)(EventObject&, const EventObject::EventInfo&, void*) = on_source;
        void (*dependent_handler)(EventObject&, const EventObject::EventInfo&, void*) = on_dependent;
        EventObject::connect(a, "EVT_ID_OF_OBJECT_ATTR_CHANGE", source_handler, &seen);
        EventObject::connect(b, "EVT_ID_OF_OBJECT_ATTR_CHANGE", dependent_handler, &seen);
        // The handlers run inside this call, so their results can be checked on the next lines.
        ax.set_double(2.0);
        EXPECT_EQ(seen.at_source, (std::vector<int>{7}));
        EXPECT_EQ(seen.at_dependent, (std::vector<int>{7}));
        EXPECT_GE(seen.counter, 2);  // the change's own event and the one handed on
        EXPECT_EQ(s_alive, 0);       // both let go when the change was done
        a.remove_dep(edge);
    }
    EXPECT_EQ(s_alive, 0);
}

// A record reaches an instance of the changed object and a dependent asleep
// during the change; none outlives the change, whatever sleeps.
TEST(OfDgInfoTest, ARecordGoesWithItsChangeThroughInstancesAndSleepingDependents)
{
    s_alive = 0;
    {
        OfTestApp app;
        OfObjectFactory& factory = app.get_factory();
        OfClass* cls = factory.get_classes().add_from_cid("class \"Node\"");
        cls->add_attribute("x", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
        cls->add_attribute("n", OfAttr::TYPE_LONG, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
        OfObject& a = *factory.add_object("a", "Node");
        OfObject& b = *factory.add_object("b", "Node");
        // As an instance of a that doesn't set x itself, copy gets the change through its source
        // and not through a dependency edge.
        OfObject& copy = *factory.get_root().add_instance(a, "copy", 0, 0);
        OfAttr& ax = *a.get_attribute("x");
        void* edge = a.add_dep(b.get_attribute("n"), OfObject::DEPENDENCY_REFERENCE, 0);
        OfAttr::clear_subgraph_cache();
        struct Seen {
            std::vector<int> at_instance, at_dependent;
        } seen;
        auto on_source = [](EventObject&, const EventObject::EventInfo& info, void*) {
            const OfAttr* attr = static_cast<const OfAttr*>(info.get_data());
            if (attr && attr->get_name() == "x") attr->get_event_info().add_dg_info(new LayerInfo(5));
        };
        auto on_instance = [](EventObject&, const EventObject::EventInfo& info, void* user) {
            const OfAttr* attr = static_cast<const OfAttr*>(info.get_data());
            if (attr && attr->get_name() == "x") static_cast<Seen*>(user)->at_instance = layers(attr->get_event_info());
        };
        auto on_dependent = [](EventObject&, const EventObject::EventInfo& info, void* user) {
            const OfAttr* attr = static_cast<const OfAttr*>(info.get_data());
            if (attr && attr->get_name() == "n") static_cast<Seen*>(user)->at_dependent = layers(attr->get_event_info());
        };
        void (*source_handler)(EventObject&, const EventObject::EventInfo&, void*) = on_source;
        void (*instance_handler)(EventObject&, const EventObject::EventInfo&, void*) = on_instance;
        void (*dependent_handler)(EventObject&, const EventObject::EventInfo&, void*) = on_dependent;
        EventObject::connect(a, "EVT_ID_OF_OBJECT_ATTR_CHANGE", source_handler, &seen);
        EventObject::connect(copy, "EVT_ID_OF_OBJECT_ATTR_CHANGE", instance_handler, &seen);
        EventObject::connect(b, "EVT_ID_OF_OBJECT_ATTR_CHANGE", dependent_handler, &seen);
        // The second round repeats the change with b asleep. The value moves from 2.0 to 3.0, so
        // that it is a real change again.
        for (const bool asleep : {false, true}) {
            SCOPED_TRACE(asleep);
            // Clears the first round's results, which would otherwise satisfy the checks of the
            // second even if no handler ran.
            seen = Seen();
            if (asleep) b.asleep();
            ax.set_double(asleep ? 3.0 : 2.0);
            EXPECT_EQ(seen.at_instance, (std::vector<int>{5}));
            // A sleeping dependent is told during the change too, with the record still attached.
            EXPECT_EQ(seen.at_dependent, (std::vector<int>{5}));
            EXPECT_EQ(s_alive, 0);  // told to all, held by none
            if (asleep) b.awake(false);
            // Waking b must not bring the record back or leave a new holder behind.
            EXPECT_EQ(s_alive, 0);
        }
        // The edge is removed while both of its ends still exist.
        a.remove_dep(edge);
    }
    EXPECT_EQ(s_alive, 0);
}

} // namespace

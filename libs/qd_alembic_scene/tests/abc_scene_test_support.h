#pragma once
// Support of the scene library's tests: an application with the five
// Alembic classes, and a listener that records every attribute change event
// of an object in order.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "qd_alembic_scene/testing/abc_scene_test_classes.h"
#include "qd_events/event_object.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_object.h"
#include "qd_of/testing/of_test_app.h"

namespace abc_scene_test {

// The names of the attributes whose change events an object raised.
struct ChangeListener {
    explicit ChangeListener(OfObject& object) : object(object)
    {
        EventObject::connect(object, "EVT_ID_OF_OBJECT_ATTR_CHANGE", &on_change, this);
    }
    ~ChangeListener() { EventObject::disconnect(object, "EVT_ID_OF_OBJECT_ATTR_CHANGE", &on_change, this); }
    ChangeListener(const ChangeListener&) = delete;
    ChangeListener& operator=(const ChangeListener&) = delete;

    static void on_change(EventObject&, const EventObject::EventInfo& info, void* user)
    {
        const OfAttr* attr = static_cast<const OfAttr*>(info.get_data());
        static_cast<ChangeListener*>(user)->names.push_back(attr->get_name().get_data());
    }
    size_t count(const std::string& name) const
    {
        size_t n = 0;
        for (const std::string& seen : names) n += seen == name;
        return n;
    }
    // The names in the order first seen, each once.
    std::vector<std::string> first_seen() const
    {
        std::vector<std::string> order;
        for (const std::string& name : names)
            if (std::find(order.begin(), order.end(), name) == order.end()) order.push_back(name);
        return order;
    }

    OfObject& object;
    std::vector<std::string> names;
};

class AbcSceneTest : public ::testing::Test {
protected:
    AbcSceneTest() { EXPECT_TRUE(add_classes(app.get_factory())); }
    ~AbcSceneTest() override { app.get_factory().remove_all_objects(); }

    OfObjectFactory& factory() { return app.get_factory(); }
    OfObject& add(const char* name, const char* cls)
    {
        OfObject* object = factory().add_object(name, cls);
        EXPECT_TRUE(object) << cls;
        return *object;
    }

    OfTestApp app;
};

} // namespace abc_scene_test

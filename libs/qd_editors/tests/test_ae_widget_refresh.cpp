// How the panel follows the object framework: coalesced rebuilds, events
// that rebuild, events that only refresh a row or the name panel, objects
// destroyed while shown, and requests that arrive while a build runs.
#include "ae_test_support.h"

namespace {

class AERefreshTest : public AETest {
public:
    void SetUp() override
    {
        AETest::SetUp();
        ASSERT_TRUE(read("class \"Ball\" { distance \"radius\" string[2] \"tags\" double[2] \"pair\" }"));
        ASSERT_TRUE(read("class \"Link\" { reference \"next\" double \"weight\" }"));
        a = add("a", "Ball");
        b = add("b", "Ball");
        owner = add("owner", "Link");
        target = add("target", "Ball");
        owner->get_attribute("next")->set_promoted(true);
        owner->get_attribute("next")->set_object(target);
    }
    AEAttrField& row(const unsigned int& group, const unsigned int& index)
    {
        return *panel->get_groups()[group]->get_field(index);
    }
    OfObject *a = nullptr, *b = nullptr, *owner = nullptr, *target = nullptr;
};

TEST_F(AERefreshTest, RequestsCoalesceIntoOneBuild)
{
    show({a, b});
    builds = 0;
    for (int i = 0; i < 1000; ++i) panel->ask_rebuild();
    EXPECT_TRUE(panel->is_ask_rebuild());
    // Until the build the rows hold nothing, so a value change meanwhile is ignored.
    EXPECT_TRUE(row(0, 0).get_attrs().is_empty());
    a->get_attribute("radius")->set_double(5.0);
    update();
    update();
    EXPECT_EQ(builds, 1);
    EXPECT_FALSE(panel->is_ask_rebuild());
    EXPECT_TRUE(row(0, 0).is_value_mixed());  // the rebuilt row sees the new value

    // Without a pending rebuild a value change refreshes its row in place.
    b->get_attribute("radius")->set_double(5.0);
    EXPECT_FALSE(row(0, 0).is_value_mixed());
    EXPECT_FALSE(panel->is_ask_rebuild());
}

TEST_F(AERefreshTest, EventsThatRebuildAndEventsThatDoNot)
{
    struct Case {
        const char* what;
        std::function<void(AERefreshTest&)> change;
        bool rebuilds;
    };
    const Case cases[] = {
        {"rename of a selected object", [](AERefreshTest& t) { t.a->rename("renamed"); }, false},
        {"attribute added to a selected object",
         [](AERefreshTest& t) { t.a->add_attribute("extra", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "general"); }, true},
        {"attribute added to a promoted object",
         [](AERefreshTest& t) { t.target->add_attribute("extra", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "general"); },
         false},
        {"attribute removed from a promoted object",
         [](AERefreshTest& t) { t.target->remove_attribute("pair"); }, true},
        {"value count of a numeric array", [](AERefreshTest& t) { t.a->get_attribute("pair")->set_value_count(3, nullptr); },
         true},
        {"value added to a string array", [](AERefreshTest& t) { t.a->get_attribute("tags")->add_string("x"); }, false},
        {"preset added", [](AERefreshTest& t) { t.a->get_attribute("radius")->add_preset("One", "1", nullptr); }, true},
        {"value set by the row itself",
         [](AERefreshTest& t) {
             OfAttr& radius = *t.a->get_attribute("radius");
             radius.set_double(9.0, 0, &t.row(0, 0));
         },
         false},
    };
    for (const Case& c : cases) {
        show({a, b, owner});
        panel->show_name_panel(true);
        ASSERT_FALSE(panel->is_ask_rebuild());
        builds = 0;
        c.change(*this);
        EXPECT_EQ(panel->is_ask_rebuild(), c.rebuilds) << c.what;
        update();
        EXPECT_EQ(builds, c.rebuilds ? 1 : 0) << c.what;
    }
    // A value the row set itself does not come back to it: still shown unmixed.
    show({a, b});
    a->get_attribute("radius")->set_double(1.0);
    b->get_attribute("radius")->set_double(1.0);
    a->get_attribute("radius")->set_double(2.0, 0, &row(0, 0));
    EXPECT_FALSE(row(0, 0).is_value_mixed());
}

TEST_F(AERefreshTest, RenameRefreshesOnlyTheNamePanel)
{
    panel->show_name_panel(true);
    show({a});
    builds = 0;
    a->rename("ball");
    EXPECT_FALSE(panel->is_ask_rebuild());
    update();
    EXPECT_EQ(builds, 0);
    EXPECT_EQ(texts(panel->get_name_panel()->get_names()), (std::vector<std::string>{a->get_full_name().get_data()}));
}

TEST_F(AERefreshTest, DestroyedObjectsLeaveNoRowsBehind)
{
    // A selected object: out of the selection, rebuilt.
    show({a, b});
    factory().get_root().remove_object(*a, true);
    EXPECT_TRUE(panel->is_ask_rebuild());
    update();
    EXPECT_EQ(layout(), (std::vector<std::string>{"general: radius=b tags=b pair=b"}));

    // Shown only through a promoted reference: its rows drop it at once, and a rebuild follows.
    show({owner});
    ASSERT_EQ(panel->get_groups().get_count(), 1u);
    factory().get_root().remove_object(*target, true);
    EXPECT_TRUE(panel->is_ask_rebuild());
    for (unsigned int r = 0; r < panel->get_groups()[0]->get_field_count(); ++r)
        EXPECT_TRUE(panel->get_groups()[0]->get_field(r)->get_attrs().is_empty());
    update();
    EXPECT_EQ(layout(), (std::vector<std::string>{"general: next=owner weight=owner"}));
    b->get_attribute("radius")->set_double(3.0);  // nothing holds freed attributes any more

    // Every object gone: the empty panel.
    show({b, owner});
    factory().remove_all_objects();
    EXPECT_TRUE(panel->get_selection().is_empty());
    update();
    EXPECT_TRUE(panel->get_groups().is_empty());
}

TEST_F(AERefreshTest, ARequestDuringTheBuildGetsItsBuild)
{
    OfObject* c = add("c", "Ball");
    show({a, c});
    builds = 0;
    // The object goes while the build runs (as when its progress bar pumps events).
    during_build = [&] { factory().get_root().remove_object(*c, true); };
    panel->ask_rebuild();
    update();
    EXPECT_EQ(builds, 1);
    EXPECT_TRUE(panel->is_ask_rebuild());
    update();
    EXPECT_EQ(builds, 2);
    EXPECT_EQ(layout(), (std::vector<std::string>{"general: radius=a tags=a pair=a"}));
    update();
    EXPECT_EQ(builds, 2);  // no loop
}

}  // namespace

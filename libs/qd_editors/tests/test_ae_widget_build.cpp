// The panel's build: how the selection becomes groups and rows, the keys
// that merge attributes declared alike, promoted references, sticky groups,
// group order and states, and the progress bar of large selections.
#include "ae_test_support.h"

#include <functional>

#include "qd_base/testing/core_log_capture.h"

namespace {

class AEBuildTest : public AETest {
protected:
    void SetUp() override
    {
        AETest::SetUp();
        ASSERT_TRUE(read("class \"Ball\" {\n"
                         "  attribute_group \"shape\" { distance \"radius\" long \"segments\" }\n"
                         "  attribute_group \"look\" { double \"shine\" string \"label\" { hidden yes } }\n"
                         "}"));
        ASSERT_TRUE(read("class \"Disc\" {\n"
                         "  attribute_group \"shape\" { distance \"radius\" double[2] \"segments\" }\n"
                         "}"));
    }
};

TEST_F(AEBuildTest, RowsMergeByPrototypeAndByDefinition)
{
    OfObject* a = add("a", "Ball");
    OfObject* b = add("b", "Ball");
    OfObject* d = add("d", "Disc");
    struct Case {
        std::vector<OfItem*> selection;
        std::vector<std::string> layout;
    };
    const Case cases[] = {
        // One class: one row per visible attribute, holding both, in selection order.
        {{b, a}, {"shape: radius=b+a segments=b+a", "look: shine=b+a"}},
        // Alike declarations share a row; a differing value count gets its own row.
        {{a, d}, {"shape: radius=a+d segments=a segments=d", "look: shine=a"}},
        // Null items are skipped and an item is not taken twice.
        {{nullptr, d, d}, {"shape: radius=d segments=d"}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        show(c.selection);
        EXPECT_EQ(layout(), c.layout);
    }
    EXPECT_EQ(panel->get_common_class(), nullptr);  // the empty selection
    show({a, b});
    EXPECT_EQ(panel->get_common_class(), &a->get_class());
    show({a, d});
    EXPECT_EQ(panel->get_common_class(), nullptr);
    // Titles in the list, names kept by the groups.
    ASSERT_EQ(panel->get_count(), 2u);
    EXPECT_STREQ(panel->get_item_name(0).get_data(), "Shape");
    EXPECT_EQ(texts(panel->get_displayed_group_names()), (std::vector<std::string>{"shape", "look"}));
}

TEST_F(AEBuildTest, DefinitionKeys)
{
    ASSERT_TRUE(read("class \"Keys\" {\n"
                     "  distance \"radius\"\n"
                     "  double[3] \"triple\"\n"
                     "  long \"mode\" { preset \"Low\" \"0\" preset \"High\" \"1\" }\n"
                     "  reference \"target\" { filter \"Ball\" group_filter \"G\" }\n"
                     "  string \"none\" { hidden yes }\n"
                     "}"));
    OfObject* k = add("k", "Keys");
    struct Case {
        const char* attr;
        const char* key;
    };
    const Case cases[] = {
        {"radius", "radius;TYPE_DOUBLE;VISUAL_HINT_DISTANCE;1"},
        {"triple", "triple;TYPE_DOUBLE;VISUAL_HINT_DEFAULT;3"},
        {"mode", "mode;TYPE_LONG;VISUAL_HINT_DEFAULT;1;LowHigh"},
        {"target", "target;TYPE_REFERENCE;VISUAL_HINT_DEFAULT;Ball;G"},
    };
    for (const Case& c : cases) {
        OfAttr* attr = k->get_attribute(c.attr);
        ASSERT_TRUE(attr) << c.attr;
        EXPECT_STREQ(AEWidget::make_attr_definition_key(*attr).get_data(), c.key) << c.attr;
    }
    // A hidden attribute and an object with nothing visible give no group.
    ASSERT_TRUE(read("class \"Ghost\" { string \"secret\" { hidden yes } }"));
    show({add("g", "Ghost")});
    EXPECT_TRUE(panel->get_groups().is_empty());
}

TEST_F(AEBuildTest, PromotedReferencesShowTheirObjectsWithoutRecursion)
{
    ASSERT_TRUE(read("class \"Link\" { reference \"next\" double \"weight\" }"));
    OfObject* owner = add("owner", "Link");
    OfObject* ball = add("ball", "Ball");
    owner->get_attribute("next")->set_promoted(true);
    owner->get_attribute("next")->set_object(ball);
    show({owner});
    // The referenced ball's rows come after, its class does not reset the common one.
    EXPECT_EQ(layout(), (std::vector<std::string>{"general: next=owner weight=owner", "shape: radius=ball segments=ball",
                                                  "look: shine=ball"}));
    EXPECT_EQ(panel->get_common_class(), &owner->get_class());
    // Reached through a reference, an attribute declared alike still gets its own row.
    OfObject* other = add("other", "Ball");
    show({other, owner});
    EXPECT_EQ(layout()[0], "shape: radius=other+ball segments=other+ball");

    // A long chain: every object once, depth first, no deep stack. (The
    // framework's own cycle check recurses along the links it is given,
    // which bounds the chain a test can make.)
    const int n = 2000;
    std::vector<OfObject*> chain;
    for (int i = 0; i < n; ++i) chain.push_back(add(("c" + std::to_string(i)).c_str(), "Link"));
    for (OfObject* link : chain) link->get_attribute("next")->set_promoted(true);
    for (int i = 0; i + 1 < n; ++i) chain[i]->get_attribute("next")->set_object(chain[i + 1]);
    // Two selected objects reaching one: it is walked once. (The framework
    // refuses to close a reference cycle, so none can be shown.)
    OfObject* ring[] = {add("r0", "Link"), add("r1", "Link"), add("r2", "Link")};
    for (OfObject* r : ring) r->get_attribute("next")->set_promoted(true);
    ring[0]->get_attribute("next")->set_object(ring[2]);
    ring[1]->get_attribute("next")->set_object(ring[2]);
    ring[2]->get_attribute("next")->set_object(ring[0]);
    EXPECT_EQ(ring[2]->get_attribute("next")->get_object(), nullptr);
    show({ring[0], ring[1]});
    EXPECT_EQ(layout(), (std::vector<std::string>{"general: next=r0+r1+r2 weight=r0+r1+r2"}));
    show({chain.front()});
    ASSERT_EQ(panel->get_groups().get_count(), 1u);
    const AEAttrGroup& group = *panel->get_groups()[0];
    ASSERT_EQ(group.get_field_count(), 2u);
    EXPECT_EQ(group.get_field(0)->get_attrs().get_count(), unsigned(n));
    EXPECT_EQ(group.get_field(0)->get_attrs()[1]->get_parent_object(), chain[1]);
    EXPECT_EQ(group.get_field(0)->get_attrs()[n - 1]->get_parent_object(), chain[n - 1]);
}

TEST_F(AEBuildTest, GroupOrderOpenStatesAndTheNamePanel)
{
    ASSERT_TRUE(read("class \"Lamp\" {\n"
                     "  attribute_group \"first\" { double \"a\" }\n"
                     "  attribute_group \"second\" { collapsed yes ui_weight 0.5 double \"b\" }\n"
                     "  attribute_group \"third\" { double \"c\" }\n"
                     "}"));
    OfObject* lamp = add("lamp", "Lamp");
    panel->show_name_panel(true);
    show({lamp});
    // Unweighted groups weigh their position: 0, (0.5), 2.
    EXPECT_EQ(texts(panel->get_displayed_group_names()), (std::vector<std::string>{"first", "second", "third"}));
    ASSERT_EQ(panel->get_count(), 4u);
    EXPECT_STREQ(panel->get_item_name(0).get_data(), "Scene Object Name");
    EXPECT_FALSE(panel->is_item_header_shown(0));
    EXPECT_TRUE(panel->is_item_opened(0));
    EXPECT_FALSE(panel->is_item_opened(2));  // collapsed by its class
    for (const auto& [title, open] : std::vector<std::pair<const char*, bool>>{
             {"Scene Object Name", true}, {"First", true}, {"Second", false}}) {
        ASSERT_TRUE(panel->get_group_status().get(title)) << title;
        EXPECT_EQ(*panel->get_group_status().get(title), open) << title;
    }
    ASSERT_TRUE(panel->get_name_panel());
    EXPECT_EQ(texts(panel->get_name_panel()->get_names()), (std::vector<std::string>{lamp->get_full_name().get_data()}));

    // A panel made later takes over the open states.
    AEWidget* later = new AEWidget(*window, 0, 0, 300, 300);
    EXPECT_TRUE(later->get_group_status().get("Second"));
    later->destroy();
}

TEST_F(AEBuildTest, StickyGroups)
{
    OfObject* ball = add("ball", "Ball");
    OfClass& disc = *factory().get_classes().exists("Disc");
    OfClass& cls = ball->get_class();
    AEWidget::StickyGroup sizes, bin;
    sizes.name = "sizes";
    sizes.expanded = false;
    sizes.attributes.add(cls.get_attribute("radius")->get_proto());
    // A preset attribute that no selected object has keeps its prototype row.
    sizes.attributes.add(disc.get_attribute("segments")->get_proto());
    sizes.labels.set(cls.get_attribute("radius")->get_proto(), "Size");
    bin.name = "__bin__";
    bin.expanded = false;
    bin.attributes.add(cls.get_attribute("shine")->get_proto());
    CoreVector<AEWidget::StickyGroup*> groups;
    groups.add(&sizes);
    groups.add(&bin);
    panel->set_sticky_filter(&groups, "my preset");
    show({ball});
    EXPECT_TRUE(panel->is_in_sticky_mode());
    // segments of the ball is in no sticky group: not shown.
    EXPECT_EQ(layout(), (std::vector<std::string>{"sizes: radius=Ball_Proto+ball segments=Disc_Proto",
                                                  "my preset__bin__: shine=Ball_Proto+ball"}));
    ASSERT_EQ(panel->get_count(), 2u);
    EXPECT_FALSE(panel->is_item_opened(0));
    EXPECT_FALSE(panel->is_item_header_shown(1));
    EXPECT_TRUE(panel->is_item_opened(1));  // headerless: always open
    // Its state key is the title of the preset name followed by "__bin__".
    ASSERT_TRUE(panel->get_group_status().get("My Preset Bin"));
    EXPECT_FALSE(*panel->get_group_status().get("My Preset Bin"));
    CoreString label;
    EXPECT_TRUE(panel->get_groups()[0]->get_field(0)->get_custom_data(
        CoreCustomData::get_custom_data_key("StickyLabel"), label));
    EXPECT_STREQ(label.get_data(), "Size");

    // Two sticky groups of one name: warned, the later takes the place.
    AEWidget::StickyGroup twin = sizes;
    groups.add(&twin);
    CoreLogCapture log(2);
    panel->set_sticky_filter(&groups, "my preset");
    update();
    ASSERT_EQ(log.get_texts().size(), 1u);
    EXPECT_STREQ(log.get_texts()[0].get_data(),
                 "Key (sizes)was already existing in the dictionnary, data has been substituted !\n");
    panel->set_sticky_filter(nullptr, "");
    update();
    EXPECT_FALSE(panel->is_in_sticky_mode());
}

void on_bars_changed(EventObject&, const CoreString&, void* count)
{
    ++*static_cast<int*>(count);
}

TEST_F(AEBuildTest, LargeSelectionsShowAProgressBar)
{
    int changes = 0;
    EventObject::connect(app(), "EVT_ID_APPLICATION_PROGRESS_BARS_CHANGED", &on_bars_changed, &changes);
    std::vector<OfItem*> items;
    for (int i = 0; i < 500; ++i) items.push_back(add(("o" + std::to_string(i)).c_str(), "Ball"));
    struct Case {
        size_t count;
        int changes;
    };
    for (const Case c : {Case{499, 0}, Case{500, 1}}) {
        app().flush_progress_bars();
        changes = 0;
        show(std::vector<OfItem*>(items.begin(), items.begin() + long(c.count)));
        app().flush_progress_bars();  // retires a bar the build made and destroyed
        EXPECT_EQ(changes > 0, c.changes > 0) << c.count;
        EXPECT_EQ(panel->get_groups()[0]->get_field(0)->get_attrs().get_count(), c.count);
    }
}

}  // namespace

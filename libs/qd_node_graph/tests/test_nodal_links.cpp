// The view's links: the pair key, the four link tables and the links
// derived from attribute values, their shapes and colours.
#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "nodal_test_support.h"
#include "qd_application/testing/app_scene_classes.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_gui/node_graph/gui_nodal_backdrop.h"
#include "qd_gui/node_graph/gui_nodal_link_pair.h"
#include "qd_gui/node_graph/gui_nodal_zone.h"
#include "qd_node_graph/nodal_base_dot.h"
#include "qd_node_graph/nodal_base_link.h"
#include "qd_of/of_attr.h"

// The raw tables, for invariant checks.
struct NodalBaseLinksAccess {
    // The pair table finds a link by its two ends and the link table leads back from a link to its
    // pair. Both describe the same registrations, so a link entering or leaving one has to do so
    // in the other.
    static CoreHashTable<GuiNodalLinkPair, GuiNodalLink*>& pair_links(NodalBase& v) { return v.m_pair_links; }
    static CoreHashTable<GuiNodalLink*, GuiNodalLinkPair>& link_pairs(NodalBase& v) { return v.m_link_pairs; }
    // The attribute and item tables can hold a null key, for links with no attribute side. The
    // view's getters take references, so such entries can only be reached through the raw tables.
    static CoreHashTable<const OfAttr*, CoreVector<GuiNodalLink*>>& attr_links(NodalBase& v) { return v.m_attr_links; }
    static CoreHashTable<const OfItem*, CoreVector<GuiNodalLink*>>& item_links(NodalBase& v) { return v.m_item_links; }
    static CoreHashTable<CoreString, CoreString>& guest_names(NodalBase& v) { return v.m_guest_names; }
    static const CoreVector<NodalBaseObject*>& pending_nodes(NodalBase& v) { return v.m_pending_node_links; }
};


namespace {
// A pair only compares and hashes addresses, so a made-up one serves as a key as long as nothing
// reads through it.
const CoreBaseObject* fake(uintptr_t address) { return reinterpret_cast<const CoreBaseObject*>(address); }

// The low five bits of the shapes hold the pattern, such as dotted, dashed or thick, and the next
// three hold the line mode. Tests compare the halves apart because a change of one must not depend
// on the other.
uint32_t pattern(const GuiNodalLink& link) { return link.get_shapes() & 0x1Fu; }
uint32_t mode(const GuiNodalLink& link) { return link.get_shapes() & 0xE0u; }
}  // namespace

// ---- The pair -------------------------------------------------------------------------------------

TEST(NodalLinkPair, OrderedByAddressEqualEitherWayAndHashedByOneMurmurBlockStep)
{
    // The constructor sorts the two addresses, so either order of arguments gives first = 0x1000
    // and second = 0x2000.
    const GuiNodalLinkPair ab(fake(0x2000), fake(0x1000)), ba(fake(0x1000), fake(0x2000));
    EXPECT_EQ(ab.first, fake(0x1000));
    EXPECT_EQ(ab.second, fake(0x2000));
    EXPECT_TRUE(ab == ba);
    EXPECT_EQ(ab.get_hash(), ba.get_hash());
    EXPECT_FALSE(ab == GuiNodalLinkPair(fake(0x1000), fake(0x3000)));
    EXPECT_TRUE(GuiNodalLinkPair().is_empty());

    // Computed by hand: k = h2 * 0xCC9E2D51, rotl 15, * 0x1B873593; h = rotl(h1 ^ k, 13) * 5 + 0xE6546B64.
    struct Row {
        uint32_t first_hash, second_hash, expected;
    };
    // With both hashes 0, k is 0 and h stays 0 through the rotation and the multiplication, which
    // leaves the added constant 0xE6546B64 alone. The other rows exercise the multiplications and
    // rotations with wrapping 32-bit values.
    for (const Row& row : {Row{0u, 0u, 0xE6546B64u}, Row{1u, 2u, 0x7749DECBu}, Row{0xDEADBEEFu, 0xFFFFFFFFu, 0xCFB40AACu}})
        EXPECT_EQ(GuiNodalLinkPair::mix(row.first_hash, row.second_hash), row.expected) << row.first_hash;
    // The mixing step treats its two arguments differently, so swapping them would change the
    // result. The hash is the same either way only because the pair has sorted its addresses
    // before mixing.
    EXPECT_EQ(ab.get_hash(), GuiNodalLinkPair::mix(CoreHash::get_hash(fake(0x1000)), CoreHash::get_hash(fake(0x2000))));
}

// The hash table is run beside a std::map that sorts its keys by hand, with a fixed seed so that a
// failure repeats. Any divergence in insertion, overwriting, removal or lookup shows as a
// difference between the two.
TEST(NodalLinkPair, ATableOfRandomPairsAgreesWithAnOrderedMap)
{
    std::mt19937_64 random(184);
    // Few distinct addresses, so that pairs repeat and both orders meet.
    std::uniform_int_distribution<uintptr_t> address(1, 4000);
    CoreHashTable<GuiNodalLinkPair, int> table;
    std::map<std::pair<uintptr_t, uintptr_t>, int> oracle;
    auto key = [](uintptr_t a, uintptr_t b) { return a < b ? std::make_pair(a, b) : std::make_pair(b, a); };
    for (int i = 0; i < 100000; ++i) {
        const uintptr_t a = address(random) * 8, b = address(random) * 8;
        // One step in seven removes, at i = 3, 10, 17 and so on. The table must report whether the
        // pair was there, just as the number of entries erased from the map does.
        if (i % 7 == 3) {
            EXPECT_EQ(table.remove(GuiNodalLinkPair(fake(a), fake(b))), oracle.erase(key(a, b)) == 1);
        } else {
            // Entries are set with the ends swapped, whereas removals and lookups use the order a,
            // b. An order-dependent hash or comparison would miss them.
            table.set(GuiNodalLinkPair(fake(b), fake(a)), i);
            oracle[key(a, b)] = i;
        }
    }
    ASSERT_EQ(table.get_count(), oracle.size());
    // About eight million unordered pairs are possible and fewer than 86,000 are ever set, so
    // these lookups mainly check that absent pairs are not found. The expected hits are around one
    // in a hundred, and those must carry the value written last.
    for (int i = 0; i < 20000; ++i) {
        const uintptr_t a = address(random) * 8, b = address(random) * 8;
        const int* found = table.find(GuiNodalLinkPair(fake(a), fake(b)));
        const auto expected = oracle.find(key(a, b));
        ASSERT_EQ(found != nullptr, expected != oracle.end());
        if (found) {
            EXPECT_EQ(*found, expected->second);
        }
    }
}

// ---- The tables -----------------------------------------------------------------------------------

class NodalLinksTest : public NodalTest {
protected:
    void SetUp() override
    {
        NodalTest::SetUp();
        // Holder has one attribute for each way of referring to an object: a single reference, an
        // array, a list and a texturable number. Tests choose among them by name.
        ASSERT_TRUE(read("class \"Holder\" { reference \"single\" reference[] \"many\" list<reference> \"listed\" "
                         "double \"tex\" { texturable yes } }"));
        ASSERT_TRUE(read("class \"NodalItemDot\" { long \"size\" reference \"input\" reference[] \"outputs\" "
                         "string[] \"attributes\" }"));
        ASSERT_TRUE(add_scene_classes(factory().get_classes()));
        make_view();
        // Nodes are made by the tests only.
        view->object_added = [](OfObject&) {};
    }
    NodalBaseObject& node(OfObject& object)
    {
        auto* made = dynamic_cast<NodalBaseObject*>(view->create_node(object, nullptr));
        EXPECT_NE(made, nullptr);
        return *made;
    }
    // The zone exists only once the node of its object does, so node() has to be called for the
    // object first.
    NodalBaseAttr& zone(const OfObject& object, const char* attr)
    {
        auto* found = dynamic_cast<NodalBaseAttr*>(view->get_graph_node_from_object(*object.get_attribute(attr)));
        EXPECT_NE(found, nullptr) << attr;
        return *found;
    }
    // A registered link from the node's output to the zone, as the view makes them.
    GuiNodalLink& connect(GuiNodalNodeBase& from, GuiNodalNodeBase& to)
    {
        // The link leaves by the right anchor and enters by the left one. create_link alone leaves
        // it out of the tables; add_link registers it, hands it to the widget and replaces a link
        // already held by the same pair.
        GuiNodalLink& link = view->create_link(from.get_right_anchor(), to.get_left_anchor());
        view->add_link(&link);
        return link;
    }
    // A dot needs both steps: adding it puts it in the graph, and registering it under its object
    // lets lookups by object find it.
    NodalBaseDot& dot(OfObject& object)
    {
        auto* item = new NodalBaseDot(*view, object, view->get_position_slot());  // the graph owns it once added
        view->add_dot(*item);
        view->register_graph_node(*item, object);
        return *item;
    }
    // A missing key and an empty list both come back as an empty vector. Tests that care whether
    // the key itself was dropped ask the view for its pointer instead.
    std::vector<GuiNodalLink*> attr_links(const OfAttr& attr) const
    {
        std::vector<GuiNodalLink*> out;
        if (const CoreVector<GuiNodalLink*>* links = view->get_attr_links(attr))
            for (GuiNodalLink* link : *links) out.push_back(link);
        return out;
    }
    // The links whose to end is the zone's anchor.
    std::vector<GuiNodalLink*> into(const NodalBaseAttr& zone) const
    {
        std::vector<GuiNodalLink*> out;
        CoreVector<GuiNodalLink*> links;
        // This asks the zone for its incoming links and doesn't consult the view's tables, so a
        // test can compare the two answers.
        zone.get_connexity_to(links);
        for (GuiNodalLink* link : links) out.push_back(link);
        return out;
    }
    GuiNodalLink* link_between(GuiNodalNodeBase& a, GuiNodalNodeBase& b) { return view->check_link_exists(&a, &b); }
    // The start of most tests: "source" and the "Holder" "holder" with their nodes, and the holder's
    // "single" zone.
    struct SourceAndHolder {
        OfObject* source;
        OfObject* holder;
        NodalBaseObject& from;
        NodalBaseAttr& single;
    };
    SourceAndHolder source_and_holder()
    {
        OfObject* source = add("source");
        OfObject* holder = add("holder", "Holder");
        NodalBaseObject& from = node(*source);
        node(*holder);
        return {source, holder, from, zone(*holder, "single")};
    }
};

TEST_F(NodalLinksTest, ALinkIsFoundEitherWayAndNotWhileTheWidgetDetachesIt)
{
    auto [source, holder, from, single] = source_and_holder();
    GuiNodalLink& link = connect(from, single);

    EXPECT_EQ(link_between(from, single), &link);
    EXPECT_EQ(link_between(single, from), &link);
    EXPECT_TRUE(view->get_links().contains(&link));
    EXPECT_NE(dynamic_cast<NodalBaseLink*>(&link), nullptr);
    EXPECT_EQ(link.get_class_info().get_name(), CoreString("NodalBaseLink"));
    // The pair is made of the node and the zone, although the link itself ends on their anchors.
    EXPECT_EQ(view->get_pair_from_link(link), GuiNodalLinkPair(&from, &single));
    const std::vector<GuiNodalLink*> expected{&link};
    EXPECT_EQ(attr_links(*single.get_attr()), expected);
    ASSERT_NE(view->get_item_links(*source), nullptr);
    EXPECT_EQ(view->get_item_links(*source)->get_count(), 1u);

    // Marking the link as the one being detached doesn't unregister it. Only the lookup skips it,
    // so clearing the mark makes it findable again with no new registration.
    view->set_destruction_link(&link);
    EXPECT_EQ(link_between(from, single), nullptr);
    view->set_destruction_link(nullptr);
    EXPECT_EQ(link_between(single, from), &link);
}

TEST_F(NodalLinksTest, UnregisteringKeepsTheOrderOfTheOthersAndDropsEmptyKeys)
{
    OfObject* a = add("a");
    OfObject* b = add("b");
    OfObject* holder = add("holder", "Holder");
    NodalBaseObject& na = node(*a);
    NodalBaseObject& nb = node(*b);
    node(*holder);
    const OfAttr& many = *holder->get_attribute("many");
    GuiNodalLink& first = connect(na, zone(*holder, "many"));
    GuiNodalLink& second = connect(nb, zone(*holder, "many"));
    EXPECT_EQ(attr_links(many), (std::vector<GuiNodalLink*>{&first, &second}));

    // The first link was the only one leaving a, so its item key must vanish and the getter must
    // return null, not an empty list. The attribute still has the second link and keeps its key.
    view->remove_link(&first);
    EXPECT_EQ(attr_links(many), (std::vector<GuiNodalLink*>{&second}));
    EXPECT_EQ(view->get_item_links(*a), nullptr);

    view->remove_link(&second);
    EXPECT_EQ(view->get_attr_links(many), nullptr);
    CoreVector<GuiNodalLink*> out;
    // The list starts with an entry in it, so a count of zero proves that the call empties its
    // output even when the attribute has no links.
    out.add(nullptr);
    view->get_links_for_attr(many, out);
    EXPECT_EQ(out.get_count(), 0u);
    EXPECT_EQ(view->get_registered_link_count(), 0u);
    EXPECT_FALSE(node_of(*holder)->has_input_connections());
}

TEST_F(NodalLinksTest, KeysOfAPairFollowItsZoneOrDotAndAreNullOtherwise)
{
    OfObject* a = add("a");
    OfObject* b = add("b");
    OfObject* holder = add("holder", "Holder");
    OfObject* relay = add("relay", "NodalItemDot");
    NodalBaseObject& na = node(*a);
    NodalBaseObject& nb = node(*b);
    node(*holder);
    NodalBaseDot& d = dot(*relay);
    auto& attrs = NodalBaseLinksAccess::attr_links(*view);
    auto& items = NodalBaseLinksAccess::item_links(*view);

    // The three links cover the cases of the key rule. Between two object nodes there is no
    // attribute, and then the item key is null too, even though the link starts at a. Into a dot,
    // the keys are the dot's input attribute and the source. Out of a dot, they are the attribute
    // fed and the dot's own object.
    GuiNodalLink& plain = connect(na, nb);
    GuiNodalLink& into_dot = connect(na, d);
    GuiNodalLink& out_of_dot = connect(d, zone(*holder, "single"));
    struct Row {
        GuiNodalLink* link;
        const OfAttr* attr;
        const OfItem* item;
    };
    for (const Row& row : {Row{&plain, nullptr, nullptr}, Row{&into_dot, relay->get_attribute("input"), a},
                           Row{&out_of_dot, holder->get_attribute("single"), relay}}) {
        ASSERT_NE(attrs.find(row.attr), nullptr);
        EXPECT_TRUE(attrs.find(row.attr)->exists(row.link));
        ASSERT_NE(items.find(row.item), nullptr);
        EXPECT_TRUE(items.find(row.item)->exists(row.link));
    }
    // Line modes: into or out of a dot straight; a straight link touching no dot a curve; automatic stays.
    EXPECT_EQ(mode(into_dot), uint32_t(GuiNodalLink::LINK_SHAPE_STRAIGHT | GuiNodalLink::LINK_SHAPE_AUTO));
    EXPECT_EQ(mode(out_of_dot), uint32_t(GuiNodalLink::LINK_SHAPE_STRAIGHT | GuiNodalLink::LINK_SHAPE_AUTO));
    EXPECT_EQ(mode(plain), uint32_t(GuiNodalLink::LINK_SHAPE_AUTO));
    // The mode is corrected when the link is added, so the straight shape has to be set between
    // creation and registration. The link touches no dot and becomes a curve, and as automatic
    // wasn't set before, it isn't set afterwards either.
    GuiNodalLink& straight = view->create_link(nb.get_right_anchor(), zone(*holder, "many").get_left_anchor());
    straight.set_shape(GuiNodalLink::LINK_SHAPE_STRAIGHT);
    view->add_link(&straight);
    EXPECT_EQ(mode(straight), uint32_t(GuiNodalLink::LINK_SHAPE_CURVE));
}

TEST_F(NodalLinksTest, ASecondLinkUnderARegisteredPairReplacesTheFirstInTablesAndWidget)
{
    auto [source, holder, from, single] = source_and_holder();
    GuiNodalLink& first = connect(from, single);
    GuiNodalLink& second = connect(from, single);
    // The first link has been deleted at this point. Its address is only compared with those in
    // the set and must not be followed.
    EXPECT_FALSE(view->get_links().contains(&first));  // removed and deleted
    EXPECT_EQ(link_between(single, from), &second);
    EXPECT_EQ(attr_links(*single.get_attr()), (std::vector<GuiNodalLink*>{&second}));
    EXPECT_EQ(view->get_item_links(*source)->get_count(), 1u);
    EXPECT_EQ(view->get_registered_link_count(), 1u);

    // The link the widget detaches only leaves the tables: the gesture still holds it.
    view->set_destruction_link(&second);
    // The pair goes to the third link while the second is marked as being detached. The second
    // leaves the tables but stays in the widget, so its pointer is still valid for the checks
    // below.
    GuiNodalLink& third = connect(from, single);
    view->set_destruction_link(nullptr);
    EXPECT_TRUE(view->get_links().contains(&second));
    EXPECT_EQ(view->get_pair_from_link(second), GuiNodalLinkPair());
    EXPECT_EQ(link_between(from, single), &third);
    EXPECT_EQ(attr_links(*single.get_attr()), (std::vector<GuiNodalLink*>{&third}));
    // Unregistering the old link now changes nothing of the new one's entries.
    view->remove_link(&second);
    EXPECT_EQ(link_between(from, single), &third);
    EXPECT_EQ(attr_links(*single.get_attr()), (std::vector<GuiNodalLink*>{&third}));
    EXPECT_EQ(view->get_registered_link_count(), 1u);
}

TEST_F(NodalLinksTest, LookupsAndUnregistrationOfWhatIsNotRegisteredChangeNothing)
{
    auto [source, holder, from, single] = source_and_holder();
    // This link is created but never added, so it has no pair and the tables know nothing of it.
    GuiNodalLink& loose = view->create_link(from.get_right_anchor(), single.get_left_anchor());
    GuiNodalLinkPair pair(&from, &single);
    EXPECT_EQ(view->get_link_from_pair(pair), nullptr);
    EXPECT_TRUE(view->get_pair_from_link(loose).is_empty());
    view->remove_link_from_hash(pair, loose);
    EXPECT_EQ(view->get_registered_link_count(), 0u);

    GuiNodalLink& link = connect(from, single);
    // A pair made twice from the same zone belongs to no link here. Unregistering needs a pair and
    // a link that belong together: a wrong pair with a registered link, and the right pair with an
    // unregistered link, must both leave the entry in place.
    GuiNodalLinkPair other(&single, &single);
    view->remove_link_from_hash(other, link);  // not its pair
    view->remove_link_from_hash(pair, loose);  // not registered
    EXPECT_EQ(view->get_link_from_pair(pair), &link);
    EXPECT_EQ(attr_links(*single.get_attr()), (std::vector<GuiNodalLink*>{&link}));
    // The widget deletes only links it was given, so the test has to free this one.
    delete &loose;  // never handed to the widget
}

// A random sequence of additions and removals is mirrored in plain maps, and the view's tables are
// compared with them as it goes. Six sources and sixteen zones make 96 possible pairs, few enough
// for 200 steps to hit occupied ones.
TEST_F(NodalLinksTest, TablesStayConsistentUnderARandomScript)
{
    std::vector<OfObject*> sources, holders;
    for (int i = 0; i < 6; ++i) sources.push_back(add(("s" + std::to_string(i)).c_str()));
    for (int i = 0; i < 4; ++i) holders.push_back(add(("h" + std::to_string(i)).c_str(), "Holder"));
    std::vector<GuiNodalNodeBase*> outs;
    std::vector<NodalBaseAttr*> ins;
    for (OfObject* s : sources) outs.push_back(&node(*s));
    for (OfObject* h : holders) {
        node(*h);
        for (const char* name : {"single", "many", "listed", "tex"}) ins.push_back(&zone(*h, name));
    }
    std::mt19937 random(7);
    // The model: the registered link of each (out, in) index pair, and each attribute's and item's links in order.
    std::map<std::pair<int, int>, GuiNodalLink*> model;
    std::map<const OfAttr*, std::vector<GuiNodalLink*>> by_attr;
    std::map<const OfItem*, std::vector<GuiNodalLink*>> by_item;
    // Erasing in place keeps the remaining links in their order, as the view's lists must.
    // Swapping with the last element would make the model disagree with them.
    auto erase = [](std::vector<GuiNodalLink*>& v, GuiNodalLink* l) {
        for (auto it = v.begin(); it != v.end(); ++it)
            if (*it == l) {
                v.erase(it);
                return;
            }
    };
    // The link pointer is read before the model entry goes, because it is needed to find the link
    // in the two lists.
    auto forget = [&](const std::pair<int, int>& key) {
        GuiNodalLink* old = model[key];
        erase(by_attr[ins[key.second]->get_attr()], old);
        erase(by_item[sources[key.first]], old);
        model.erase(key);
    };
    for (int step = 0; step < 200; ++step) {
        const int op = int(random() % 3);
        if (op == 1 && !model.empty()) {
            auto it = model.begin();
            std::advance(it, random() % model.size());
            // The key is copied because forget erases the map entry that it would otherwise refer
            // to. The link pointer is taken out for the same reason and is still needed by
            // remove_link.
            const auto key = it->first;
            GuiNodalLink* link = it->second;
            forget(key);
            view->remove_link(link);
            // A removal goes straight to the next step, so its effect is compared after the next
            // link is made.
            continue;
        }
        // A new link, often on a pair already held: the old one goes.
        const std::pair<int, int> key(int(random() % outs.size()), int(random() % ins.size()));
        // The model lets go of the old link before the new one is connected, since connecting
        // deletes it. The new link then goes to the end of both lists, not into the old one's
        // place.
        if (model.count(key)) forget(key);
        GuiNodalLink& link = connect(*outs[key.first], *ins[key.second]);
        model[key] = &link;
        by_attr[ins[key.second]->get_attr()].push_back(&link);
        by_item[sources[key.first]].push_back(&link);

        ASSERT_EQ(view->get_registered_link_count(), model.size());
        ASSERT_EQ(NodalBaseLinksAccess::pair_links(*view).get_count(), model.size());
        ASSERT_EQ(view->get_links().get_count(), model.size());
        for (const auto& [k, l] : model) {
            ASSERT_EQ(link_between(*ins[k.second], *outs[k.first]), l);
            ASSERT_EQ(view->get_pair_from_link(*l), GuiNodalLinkPair(outs[k.first], ins[k.second]));
        }
        for (const auto& [attr, links] : by_attr) {
            // The model keeps an attribute whose links have all gone as an empty vector, whereas
            // the view must have dropped the key. A null pointer is therefore expected exactly
            // when the vector is empty.
            ASSERT_EQ(view->get_attr_links(*attr) != nullptr, !links.empty()) << step;
            if (!links.empty()) {
                ASSERT_EQ(attr_links(*attr), links) << step;
            }
        }
        auto& table = NodalBaseLinksAccess::attr_links(*view);
        // The loop above only covers attributes known to the model. Walking the raw table also
        // finds empty lists left under any other key.
        for (auto it = table.begin(); it != table.end(); ++it) ASSERT_NE(it.get_value().get_count(), 0u);
        for (const auto& [item, links] : by_item) {
            const CoreVector<GuiNodalLink*>* held = view->get_item_links(*item);
            ASSERT_EQ(held != nullptr, !links.empty()) << step;
            if (held) {
                ASSERT_EQ(std::vector<GuiNodalLink*>(held->begin(), held->end()), links) << step;
            }
        }
    }
}

// ---- Links from values ----------------------------------------------------------------------------

namespace {
// The start of a link is an anchor, so the object is reached through the anchor's parent node. A
// link that starts at something other than an object node, such as a dot, appears as a question
// mark. Names are sorted, so comparisons don't depend on link order.
std::vector<std::string> sources_of(const std::vector<GuiNodalLink*>& links)
{
    std::vector<std::string> out;
    for (GuiNodalLink* link : links) {
        auto* object = dynamic_cast<NodalBaseObject*>(link->get_node_from()->get_parent_node());
        out.push_back(object ? object->get_object()->get_name().get_data() : "?");
    }
    std::sort(out.begin(), out.end());
    return out;
}
}  // namespace

TEST_F(NodalLinksTest, EachKindOfReferenceGivesItsLinksWithOrWithoutTheInterface)
{
    OfObject* holder = add("holder", "Holder");
    OfObject* t1 = add("t1");
    OfObject* t2 = add("t2");
    OfObject* t3 = add("t3");
    // Only the holder gets a node here. The nodes of the referenced objects must come from the
    // recomputation itself.
    node(*holder);
    holder->get_attribute("single")->set_object(t1);
    holder->get_attribute("many")->add_object(t1);
    holder->get_attribute("many")->add_object(t2);
    holder->get_attribute("listed")->add_object(t2);
    holder->get_attribute("listed")->add_object(t3);
    struct Row {
        const char* attr;
        std::vector<std::string> linked;
    };
    const Row rows[] = {{"single", {"t1"}}, {"many", {"t1", "t2"}}, {"listed", {"t2", "t3"}}};
    // Stored values first, then the host's interface, which answers the same references.
    for (const bool with_interface : {false, true}) {
        // The interface is declared between the two passes. The second pass meets the links made
        // by the first and must end with the same set, neither doubled nor lost.
        if (with_interface) declare_attr_references_interface(app().get_component_factory());
        for (const Row& row : rows) {
            const OfAttr& attr = *holder->get_attribute(row.attr);
            view->update_attr_links(attr);
            EXPECT_EQ(sources_of(into(zone(*holder, row.attr))), row.linked) << row.attr << with_interface;
            EXPECT_EQ(sources_of(attr_links(attr)), row.linked) << row.attr << with_interface;
        }
    }
    // Accepted objects got nodes; a value that goes takes its link along.
    EXPECT_NE(node_of(*t3), nullptr);
    holder->get_attribute("many")->remove_object(*t1);
    view->update_attr_links(*holder->get_attribute("many"));
    EXPECT_EQ(sources_of(into(zone(*holder, "many"))), (std::vector<std::string>{"t2"}));
    // One link for single, one left for many after t1 went, and two for listed make four.
    EXPECT_EQ(view->get_links().get_count(), 4u);
}

TEST_F(NodalLinksTest, ATextureIsLinkedIntoItsAttributeAndRefusedObjectsAreLeftOut)
{
    OfObject* holder = add("holder", "Holder");
    OfObject* texture = add("wood", "Texture");
    OfObject* refused = add("refused");
    node(*holder);
    // The acceptor decides which objects the view may show. A refused object gets neither a node
    // nor a link, although the attribute still holds it as its value.
    view->object_acceptor = [](const OfObject& o) { return o.get_name() != "refused"; };
    holder->get_attribute("tex")->set_texture(texture, nullptr);
    holder->get_attribute("single")->set_object(refused);
    view->update_attr_links(*holder->get_attribute("tex"));
    view->update_attr_links(*holder->get_attribute("single"));
    EXPECT_EQ(sources_of(into(zone(*holder, "tex"))), (std::vector<std::string>{"wood"}));
    EXPECT_TRUE(into(zone(*holder, "single")).empty());
    EXPECT_EQ(node_of(*refused), nullptr);
}

TEST_F(NodalLinksTest, AReadOnlyReferenceIsThickEvenWhenItsLinkIsReshapedAndItsAliasIsKept)
{
    AppAttrReferences& refs = declare_attr_references_interface(app().get_component_factory());
    OfObject* holder = add("holder", "Holder");
    OfObject* locked = add("locked");
    node(*holder);
    // The scripted answers are keyed by the object's full name and are set before the
    // recomputation that asks for them.
    refs.script_read_only(locked->get_full_name());
    refs.script_alias(locked->get_full_name(), "Shown");
    holder->get_attribute("single")->set_object(locked);
    const OfAttr& single = *holder->get_attribute("single");
    view->update_attr_links(single);
    ASSERT_NE(node_of(*locked), nullptr);
    ASSERT_EQ(attr_links(single).size(), 1u);
    GuiNodalLink& link = *attr_links(single)[0];
    EXPECT_EQ(pattern(link), uint32_t(GuiNodalLink::LINK_SHAPE_THICK));
    // The alias is stored under the object's full name, not under its node.
    const CoreString* alias = NodalBaseLinksAccess::guest_names(*view).find(locked->get_full_name());
    ASSERT_NE(alias, nullptr);
    EXPECT_EQ(*alias, CoreString("Shown"));
    // A node made for a referenced object is queued to have its own links computed later, so one
    // recomputation doesn't run on through the whole graph.
    EXPECT_TRUE(NodalBaseLinksAccess::pending_nodes(*view).exists(node_of(*locked)));

    // The existing link is re-shaped from the scene first, then made thick again.
    view->update_attr_links(single);
    // The second recomputation must keep the same link object. Were it replaced, the pattern check
    // that follows would only test a fresh link and not the reshaping of an existing one.
    EXPECT_EQ(attr_links(single), (std::vector<GuiNodalLink*>{&link}));
    EXPECT_EQ(pattern(link), uint32_t(GuiNodalLink::LINK_SHAPE_THICK));
}

TEST_F(NodalLinksTest, PatternsFollowDisabledInstanceAndEmbeddedStates)
{
    OfObject* holder = add("holder", "Holder");
    OfObject* a = add("a");
    OfObject* b = add("b");
    OfObject* off = add("off");
    OfObject* inner = holder->add_embedded_object("inner", "Node", nullptr);
    ASSERT_NE(inner, nullptr);
    node(*holder);
    holder->get_attribute("many")->add_object(a);
    holder->get_attribute("many")->add_object(b);
    holder->get_attribute("many")->add_object(off);
    holder->get_attribute("many")->add_object(inner);
    // Index 1 is b, since the values were added in the order a, b, off, inner. Here the value is
    // disabled and not the object, while the next line disables an object whose value stays
    // enabled; both must give a dotted link.
    holder->get_attribute("many")->set_value_disabled(1, true);
    off->set_disabled(true);
    // The instance is made after the values are set and refers to the same objects through its own
    // attribute. Its link to a is dashed, while the link from a into the original holder stays
    // plain.
    OfObject* instance = factory().get_root().add_instance(*holder, "copy", 0, OfContext::State(0));
    ASSERT_NE(instance, nullptr);
    node(*instance);
    const OfAttr& many = *holder->get_attribute("many");
    view->update_attr_links(many);
    view->update_attr_links(*instance->get_attribute("many"));
    struct Row {
        const OfAttr* attr;
        OfObject* object;
        uint32_t expected;
    };
    const OfAttr* copied = instance->get_attribute("many");
    for (const Row& row : {Row{&many, a, GuiNodalLink::LINK_SHAPE_PLAIN}, Row{&many, b, GuiNodalLink::LINK_SHAPE_DOTTED},
                           Row{&many, off, GuiNodalLink::LINK_SHAPE_DOTTED}, Row{&many, inner, GuiNodalLink::LINK_SHAPE_THICK},
                           Row{copied, a, GuiNodalLink::LINK_SHAPE_DASHED}}) {
        GuiNodalNodeBase* zone_node = view->get_graph_node_from_object(*row.attr);
        GuiNodalNodeBase* object_node = view->get_graph_node_from_object(*row.object);
        ASSERT_TRUE(zone_node && object_node) << row.object->get_name().get_data();
        GuiNodalLink* link = link_between(*zone_node, *object_node);
        ASSERT_NE(link, nullptr) << row.object->get_name().get_data();
        EXPECT_EQ(pattern(*link), row.expected) << row.object->get_name().get_data();
        // The drawing pass gives the same pattern.
        link->set_shape(GuiNodalLink::LINK_SHAPE_PLAIN);
        // The shape was reset to plain just before, so for the rows that expect another pattern, a
        // match shows that it was worked out again and not left over.
        view->update_link_aspect(*link);
        EXPECT_EQ(pattern(*link), row.expected) << row.object->get_name().get_data();
    }
}

TEST_F(NodalLinksTest, OverriddenAttributesColourTheirLinksAndOthersKeepTheirColour)
{
    OfObject* source = add("source");
    OfObject* other = add("other", "Holder");
    NodalBaseObject& from = node(*source);
    struct Row {
        const char* name;
        int role;  // -1: the colour set before stays
    };
    for (const Row& row : {Row{"overridden", 9}, Row{"carrier", 10}, Row{"plain", -1}}) {
        OfObject* holder = add(row.name, "Holder");
        node(*holder);
        OfAttr& tex = *holder->get_attribute("tex");
        // The two override cases differ in where the override lives: the first only flags the
        // attribute as overridden, the second attaches another attribute as its override. Only the
        // second makes get_override return something, and each has its own colour role.
        if (row.role == 9) tex.set_overriden(true);
        if (row.role == 10) tex.override(other->get_attribute("tex"), nullptr);
        ASSERT_EQ(tex.get_override() != nullptr, row.role == 10);
        GuiNodalLink& link = connect(from, zone(*holder, "tex"));
        // An unlikely colour is set first, so the plain row can tell an untouched link from one
        // recoloured to some default.
        const RUzuzVec3<unsigned char> before(1, 2, 3);
        link.set_bg_normal_color(before);
        view->update_link_aspect(link);
        const RUzuzVec3<unsigned char> expected =
            row.role < 0 ? before : view->get_color(GuiColorScheme::Group(0), GuiColorScheme::Role(row.role));
        EXPECT_EQ(link.get_bg_normal_color(), expected) << row.name;
    }
}

TEST_F(NodalLinksTest, AnAttributeWithoutLinksOfItsOwnKeepsOnlyListedDotOutputsAndLinksInAGesture)
{
    struct Row {
        const char* name;
        bool filtered;  // false: the zone is unregistered instead
    };
    for (const Row& row : {Row{"refused", true}, Row{"zoneless", false}}) {
        OfObject* holder = add(row.name, "Holder");
        OfObject* relay = add((std::string(row.name) + "_dot").c_str(), "NodalItemDot");
        node(*holder);
        NodalBaseAttr& target = zone(*holder, "many");
        const OfAttr& many = *target.get_attr();
        NodalBaseDot& d = dot(*relay);
        // Feeding lists the attribute among those the dot supplies. That listing is what saves the
        // dot's link below; the link from an ordinary node into the same zone has nothing to keep
        // it.
        NodalDotManagerAccess::feed(view->get_dot_manager(), *relay, many);
        GuiNodalLink& normal = connect(node(*add((std::string(row.name) + "_n").c_str())), target);
        GuiNodalLink& listed = connect(d, target);
        std::vector<GuiNodalLink*> kept{&listed};
        const GuiNodalLink::LinkState states[] = {GuiNodalLink::LINK_STATE_CREATION, GuiNodalLink::LINK_STATE_DESTRUCTION,
                                                  GuiNodalLink::LINK_STATE_DESTROYED,
                                                  GuiNodalLink::LINK_STATE_CREATION_DND};
        // Each of these states means that the user is in the middle of a gesture with the link, so
        // a recomputation must not delete it. The kept list is filled in the order of registration
        // and is later compared in that order.
        for (const GuiNodalLink::LinkState state : states) {
            const std::string name = std::string(row.name) + "_" + std::to_string(int(state));
            GuiNodalLink& busy = connect(node(*add(name.c_str())), target);
            busy.set_state(state);
            kept.push_back(&busy);
        }
        if (row.filtered)
            view->attribute_filter = [&many](const OfAttr& attr, CoreString&) { return &attr != &many; };
        else
            view->unregister_graph_node(target);
        view->update_attr_links(many);
        EXPECT_FALSE(view->get_links().contains(&normal)) << row.name;
        EXPECT_EQ(attr_links(many), kept) << row.name;
        for (GuiNodalLink* link : kept) {
            EXPECT_TRUE(view->get_links().contains(link)) << row.name;
            link->set_state(GuiNodalLink::LINK_STATE_NORMAL);
        }
        view->attribute_filter = nullptr;
    }
}

TEST_F(NodalLinksTest, MoreThanFiveGuestsOfAnAttributeShareOneSubnetThatARecomputationUpdates)
{
    // Names starting with g are refused as ordinary objects and accepted as guests by the next
    // callback, so the first letter of a name decides which way an object enters the view.
    view->object_acceptor = [](const OfObject& o) { return o.get_name().get_data()[0] != 'g'; };
    view->guest_input = [](const OfObject& o, const OfAttr&) { return o.get_name().get_data()[0] == 'g'; };
    struct Row {
        const char* holder;
        int guests;
        unsigned subnets;  // in the view after the row
    };
    OfObject* holder = nullptr;
    // Five guests stay loose and six are grouped, which pins the limit from both sides. The first
    // row must leave no subnet for the second row's count to hold.
    for (const Row& row : {Row{"five", 5, 0}, Row{"six", 6, 1}}) {
        holder = add(row.holder, "Holder");
        OfAttr& many = *holder->get_attribute("many");
        for (int i = 0; i < row.guests; ++i) many.add_object(add(("g" + std::string(row.holder) + std::to_string(i)).c_str()));
        // The node comes after the values, so that one recomputation meets every guest.
        node(*holder);
        view->update_attr_links(many);
        EXPECT_EQ(into(zone(*holder, "many")).size(), unsigned(row.guests)) << row.holder;
        EXPECT_EQ(view->get_subnets().get_count(), row.subnets) << row.holder;
    }
    ASSERT_EQ(view->get_subnets().get_count(), 1u);
    GuiNodalSubnet* subnet = view->get_subnets()[0];
    EXPECT_EQ(subnet->get_title(), CoreString("six.many inputs"));
    EXPECT_EQ(subnet->get_content().get_count(), 6u);

    // Guests found in the view are not new guests; once their nodes went, they are again.
    OfAttr& many = *holder->get_attribute("many");
    view->update_attr_links(many);
    EXPECT_EQ(view->get_subnets().get_count(), 1u);
    // With their nodes gone, the six old guests count as new again, and with gsix6 that makes
    // seven, above the limit. Adding gsix6 alone would have brought only one new guest.
    for (unsigned i = 0; i < many.get_value_count(); ++i) view->remove_node(*node_of(*many.get_object(i)));
    many.add_object(add("gsix6"));
    view->update_attr_links(many);
    ASSERT_EQ(view->get_subnets().get_count(), 1u);
    // The group is recognised as the one for this attribute and refilled, so its pointer stays the
    // same while its content grows from six to seven.
    EXPECT_EQ(view->get_subnets()[0], subnet);
    EXPECT_EQ(subnet->get_content().get_count(), 7u);
}

TEST_F(NodalLinksTest, GuestOutputsAreGroupedOnceAndDependentsAreRecomputed)
{
    OfObject* target = add("target");
    NodalBaseObject& shown = node(*target);
    std::vector<OfObject*> users;
    for (int i = 0; i < 6; ++i) {
        users.push_back(add(("user" + std::to_string(i)).c_str(), "Holder"));
        // The users refer to the target but have no nodes yet. They can enter the view only as
        // guests, found from the target's side.
        users.back()->get_attribute("single")->set_object(target);
    }
    view->guest_output = [](const OfObject&, const OfAttr& attr) { return attr.get_name() == "single"; };
    view->compute_links(shown, true);
    EXPECT_EQ(view->added_guests, 6u);
    for (OfObject* user : users) EXPECT_NE(link_between(zone(*user, "single"), shown), nullptr);
    ASSERT_EQ(view->get_subnets().get_count(), 1u);
    EXPECT_EQ(view->get_subnets()[0]->get_title(), CoreString("target outputs"));

    // All six users are now in the view, so the second pass finds no new guests: it must make no
    // second subnet and no further links.
    view->compute_links(shown, true);
    EXPECT_EQ(view->get_subnets().get_count(), 1u);
    EXPECT_EQ(view->get_links().get_count(), 6u);
}

TEST_F(NodalLinksTest, AConnectionThroughADotIsFoundAndARoutedLinkMovesToItsNewPair)
{
    OfObject* source = add("source");
    OfObject* holder = add("holder", "Holder");
    OfObject* relay = add("relay", "NodalItemDot");
    NodalBaseObject& from = node(*source);
    node(*holder);
    NodalBaseAttr& many = zone(*holder, "many");
    NodalBaseDot& d = dot(*relay);
    connect(from, d);
    GuiNodalLink& relayed = connect(d, many);
    // The dot takes its input node from the link just connected; no value was set on its input
    // attribute.
    ASSERT_EQ(d.get_input_node(), &from);
    // The last argument decides whether dots are looked through. Without it only a direct link
    // counts; with it, the answer is the link that finally reaches the attribute, whichever end is
    // given first.
    EXPECT_EQ(view->connection_exists(&many, &from, false), nullptr);
    EXPECT_EQ(view->connection_exists(&many, &from, true), &relayed);
    EXPECT_EQ(view->connection_exists(&from, &many, true), &relayed);
    EXPECT_EQ(view->connection_exists(&from, &d, true), link_between(from, d));  // the registered link

    view->reroute_link(relayed, *from.get_right_anchor());
    EXPECT_EQ(relayed.get_node_from(), from.get_right_anchor());
    EXPECT_EQ(link_between(from, many), &relayed);
    EXPECT_EQ(link_between(d, many), nullptr);
    EXPECT_EQ(attr_links(*many.get_attr()), (std::vector<GuiNodalLink*>{&relayed}));
    // The rerouted link was the only one filed under the dot's object, so that key must go. The
    // link into the dot is filed under the source and stays. As the moved link no longer touches a
    // dot, its straight mode turns into a curve and automatic is kept.
    EXPECT_EQ(view->get_item_links(*relay), nullptr);
    ASSERT_NE(view->get_item_links(*source), nullptr);
    EXPECT_TRUE(view->get_item_links(*source)->exists(&relayed));
    EXPECT_EQ(mode(relayed), uint32_t(GuiNodalLink::LINK_SHAPE_CURVE | GuiNodalLink::LINK_SHAPE_AUTO));
}

TEST_F(NodalLinksTest, ADotsLinksFollowTheAttributesItFeedsAndStaleOnesGoOnlyWhenAsked)
{
    for (const bool remove_stale : {false, true}) {
        // Both passes run in one scene and one view, so the tag keeps the object names distinct.
        const std::string tag = remove_stale ? "r" : "k";
        OfObject* source = add(("source" + tag).c_str());
        OfObject* holder = add(("holder" + tag).c_str(), "Holder");
        OfObject* relay = add(("relay" + tag).c_str(), "NodalItemDot");
        NodalBaseObject& from = node(*source);
        node(*holder);
        NodalBaseAttr& fed = zone(*holder, "many");
        NodalBaseAttr& unfed = zone(*holder, "single");
        NodalBaseDot& d = dot(*relay);
        connect(from, d);
        relay->get_attribute("input")->set_object(source);
        // Two links contradict what the dot feeds: a direct one into an attribute that the dot
        // supplies, and one from the dot into an attribute that it doesn't. The first must go in
        // both passes, the second only when stale links are to be removed.
        GuiNodalLink& direct = connect(from, fed);
        GuiNodalLink& stale = connect(d, unfed);
        NodalDotManagerAccess::feed(view->get_dot_manager(), *relay, *fed.get_attr());
        ASSERT_EQ(d.get_input_node(), &from) << tag;
        ASSERT_EQ(link_between(from, fed), &direct) << tag;
        view->compute_links(d, remove_stale);
        EXPECT_EQ(link_between(from, fed), nullptr) << tag;  // the dot feeds it now
        GuiNodalLink* through = link_between(d, fed);
        ASSERT_NE(through, nullptr) << tag;
        // Only the straight bit is tested, so the result doesn't depend on whether automatic is
        // set as well.
        EXPECT_EQ(mode(*through) & GuiNodalLink::LINK_SHAPE_STRAIGHT, uint32_t(GuiNodalLink::LINK_SHAPE_STRAIGHT));
        EXPECT_EQ(view->get_links().contains(&stale), !remove_stale) << tag;
        // A second pass finds the link it made.
        view->compute_links(d, remove_stale);
        EXPECT_EQ(link_between(d, fed), through) << tag;
    }
}

TEST_F(NodalLinksTest, AContextNodesChildrenGetTheirLinksAndLinksToHiddenNodesMeetTheContext)
{
    OfContext* shot = factory().get_root().add_context("shot", nullptr);
    OfObject* a = add("a", "Holder", shot);
    OfObject* b = add("b", "Node", shot);
    a->get_attribute("single")->set_object(b);
    auto* context = dynamic_cast<NodalBaseContext*>(view->create_node(*shot, nullptr));
    ASSERT_NE(context, nullptr);
    // Creating the context's node has also made those of its children, which is why this zone is
    // found without a call to node().
    NodalBaseAttr& single = zone(*a, "single");
    view->compute_links(*context, true);
    GuiNodalLink* link = link_between(single, *node_of(*b));
    ASSERT_NE(link, nullptr);
    // The collapsed context hides its children: both ends are drawn to it.
    ASSERT_TRUE(node_of(*b)->get_is_hidden());
    EXPECT_EQ(link->get_display_node_from(), context);
    EXPECT_EQ(link->get_display_node_to(), context);
    context->desactivate_state(GuiNodalNodeBase::NODE_STATE_COLLAPSED);
    // Leaving the collapsed state is followed by showing the children explicitly. Once neither end
    // is hidden, the link is drawn to its real anchors again and no longer to the context.
    for (GuiNodalNodeBase* child : context->get_children()) child->set_is_hidden(false, true);
    EXPECT_EQ(link->get_display_node_from(), node_of(*b)->get_right_anchor());
    EXPECT_EQ(link->get_display_node_to(), single.get_left_anchor());
}

TEST_F(NodalLinksTest, ConnectedObjectNodesAreTheNodesReferencingOneThroughStrongAttributes)
{
    OfObject* target = add("target");
    OfObject* strong = add("strong", "Holder");
    OfObject* weak = add("weak", "Holder");
    NodalBaseObject& shown = node(*target);
    node(*strong);
    node(*weak);
    // Both holders are linked to the target in the same way. The weak one must be left out because
    // of its attribute's flag, not because a link is missing.
    weak->get_attribute("single")->set_weak_referencing(true);
    connect(shown, zone(*strong, "single"));
    connect(shown, zone(*weak, "single"));
    CoreSet<NodalBaseObject*> out;
    view->get_node_connexity(shown, out);
    EXPECT_EQ(out.get_count(), 1u);
    EXPECT_TRUE(out.contains(node_of(*strong)));
    CoreSet<NodalBaseObject*> upstream;
    // The search only goes from an object to those that refer to it. The strong holder refers to
    // the target, but nothing refers to the holder, so its result is empty.
    view->get_node_connexity(*node_of(*strong), upstream);
    EXPECT_EQ(upstream.get_count(), 0u);
}

TEST_F(NodalLinksTest, DebugLogsTheLinkStateAndBothEnds)
{
    auto [source, holder, from, single] = source_and_holder();
    GuiNodalLink& link = connect(from, single);
    CoreLogCapture log(3);
    link.debug();
    const CoreString text = log.get_all_text();
    // The address is printed as a decimal number, and the ends appear by full name: the object for
    // the start and the attribute for the end.
    const std::string expected = std::to_string(reinterpret_cast<uintptr_t>(&link)) + " state= 0 dirty= true sel= false From: " +
                                 source->get_full_name().get_data() + " To: " +
                                 holder->get_attribute("single")->get_full_name().get_data() + "\n";
    EXPECT_EQ(std::string(text.get_data()), expected);
    // The text is a single line, but it is written in five log entries.
    EXPECT_EQ(log.get_count(), 5u);
}

TEST_F(NodalLinksTest, LinksLeaveTheTablesWithTheirNodesAndWithTheSceneItems)
{
    OfObject* source = add("source");
    OfObject* holder = add("holder", "Holder");
    OfObject* other = add("other", "Holder");
    NodalBaseObject& from = node(*source);
    node(*holder);
    node(*other);
    connect(from, zone(*holder, "single"));
    connect(from, zone(*holder, "many"));
    GuiNodalLink& kept = connect(from, zone(*other, "single"));
    // The attribute belongs to the scene object and not to the node, so this pointer can still be
    // used as a key after the node is removed.
    const OfAttr* many = holder->get_attribute("many");

    view->remove_node(*node_of(*holder));
    EXPECT_EQ(view->get_attr_links(*many), nullptr);
    // Removing the holder's node takes both links into its zones along. The source keeps one
    // entry, for the link into the other holder.
    EXPECT_EQ(view->get_item_links(*source)->get_count(), 1u);
    EXPECT_EQ(view->get_registered_link_count(), 1u);
    EXPECT_EQ(link_between(from, zone(*other, "single")), &kept);

    // The scene removes the source: its node and its last link go.
    factory().get_root().remove_object(*source, true);
    EXPECT_EQ(view->get_attr_links(*other->get_attribute("single")), nullptr);
    EXPECT_EQ(view->get_registered_link_count(), 0u);
    EXPECT_EQ(view->get_links().get_count(), 0u);
    EXPECT_EQ(NodalBaseLinksAccess::pair_links(*view).get_count(), 0u);
}

TEST_F(NodalLinksTest, ALinkTheWidgetReattachesMovesToItsNewPairAndReplacesTheLinkThere)
{
    auto [source, holder, from, single] = source_and_holder();
    NodalBaseAttr& many = zone(*holder, "many");
    GuiNodalLink& moved = connect(from, single);
    // This link occupies the pair that the moved one is about to take, so it has to be replaced
    // there.
    connect(from, many);
    // As the widget does when a detached end is dropped on another plug.
    moved.begin_destruction(single.get_left_anchor());
    moved.complete_destruction(many.get_left_anchor());
    // The link is taken out of the widget's care without being deleted, then added again. Adding
    // it files it under the pair of its new ends, drops the entry of its old pair and removes the
    // link that held the new one, which leaves one link out of two.
    view->unref_link(&moved, false);
    view->add_link(&moved);
    EXPECT_EQ(link_between(from, many), &moved);
    EXPECT_EQ(link_between(from, single), nullptr);
    EXPECT_EQ(view->get_attr_links(*single.get_attr()), nullptr);
    EXPECT_EQ(attr_links(*many.get_attr()), (std::vector<GuiNodalLink*>{&moved}));
    EXPECT_EQ(view->get_links().get_count(), 1u);
    EXPECT_EQ(view->get_registered_link_count(), 1u);
}

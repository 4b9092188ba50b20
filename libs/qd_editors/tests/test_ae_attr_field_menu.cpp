// The row's popup menu as built (never popped up) and what its actions send.
#include "ae_creation_test_support.h"

#include <algorithm>
#include <functional>
#include <sstream>

#include "qd_application/app_copy_buffer.h"
#include "qd_gui/core/gui_action.h"
#include "qd_gui/menu/gui_menu.h"
#include "qd_gui/menu/gui_menu_item.h"
#include "qd_gui/tests/gui_menu_test_support.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_time.h"

namespace {

using Strings = std::vector<std::string>;

// "-" for a separator, "name>" then its indented entries for a sub-menu,
// "(name)" for a disabled entry or sub-menu.
void describe(const GuiMenu& menu, Strings& out, const std::string& indent = "")
{
    // Sub-menus are described even when they are disabled, each level indented by two more spaces.
    // A disabled "Paste Only..." therefore gives "(Paste Only...)>" followed by "  (Value)" and
    // the rest.
    for (const GuiMenuItem* item : menu.get_items()) {
        const std::string name = item->get_name().get_data();
        const std::string shown = item->is_enabled() ? name : "(" + name + ")";
        // Separators are tested first and written with their plain name, so a title never appears
        // in parentheses.
        if (item->is_separator()) {
            out.push_back(indent + "-" + name);
        } else if (item->is_sub_menu()) {
            out.push_back(indent + shown + ">");
            describe(*item->get_menu(), out, indent + "  ");
        } else {
            out.push_back(indent + shown);
        }
    }
}

// Compares whole entries, so "Lock" matches neither "Unlock" nor "(Lock)". The lists of absent
// entries depend on this.
bool contains(const Strings& v, const std::string& s) { return std::find(v.begin(), v.end(), s) != v.end(); }

class AEAttrFieldMenuTest : public AECreationTest {
public:
    using AETest::add;
    using AETest::factory;
    using AECreationTest::add_custom;

protected:
    void SetUp() override
    {
        AECreationTest::SetUp();
        OfClass* toy = read("class \"Toy\" {\n"
                         "  attribute_group \"main\" {\n"
                         "    double \"size\" { animatable yes }\n"
                         "    double[3] \"pos\" { animatable yes value 1 2 3 }\n"
                         "    string \"label\" { value \"abc\" }\n"
                         "    double \"plain\"\n"
                         "    reference \"link\"\n"
                         "  }\n"
                         "}");
        ASSERT_NE(toy, nullptr);
        // The list attribute is added by code and starts without values, which the reset test uses
        // as the count to return to.
        toy->add_attribute("list", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_LIST, OfAttr::VISUAL_HINT_DEFAULT, "main");
    }
    AEAttrField& row(const char* attr)
    {
        for (unsigned int g = 0; g < panel->get_groups().get_count(); ++g) {
            const AEAttrGroup& group = *panel->get_groups()[g];
            for (unsigned int r = 0; r < group.get_field_count(); ++r)
                if (group.get_field(r)->get_attr() && group.get_field(r)->get_attr()->get_name() == attr)
                    return *group.get_field(r);
        }
        ADD_FAILURE() << "no row " << attr;
        return *panel->get_groups()[0]->get_field(0);
    }
    // The text is copied out before the menu is destroyed, so the result stays valid afterwards. A
    // new menu is built on each call and shows the row's state at that moment.
    Strings menu_of(AEAttrField& r)
    {
        GuiMenu* menu = new GuiMenu(&r);
        r.build_popup_menu(*menu);
        Strings out;
        describe(*menu, out);
        menu->destroy();
        return out;
    }
    // Calls the action by its name, without going through a menu entry. ASSERT_NE leaves only this
    // helper when the name is unknown, and the test goes on after it.
    void run(AEAttrField& r, const char* action)
    {
        GuiAction* a = r.get_action(action);
        ASSERT_NE(a, nullptr) << action;
        a->call(r);
    }
    // Each command asked since the last call as "name paths | texts | numbers
    // {batches} issuer", the parts present only when not empty.
    Strings take_commands()
    {
        Strings out;
        const auto calls = commands().get_calls();
        // The command log keeps growing, and m_seen marks how far it has been read. Tests in this
        // fixture must not clear the log, or the mark would point past new entries.
        for (size_t i = m_seen; i < calls.size(); ++i) {
            const AppBuiltinCommands::Call& c = calls[i];
            std::string text = c.name.get_data();
            for (const CoreString& p : c.paths) text += std::string(" ") + p.get_data();
            // Commands recorded by their argument text alone.
            if (c.paths.is_empty() && !c.arguments.is_empty()) text += std::string(" ") + c.arguments.get_data();
            if (c.texts.get_count()) {
                text += " |";
                for (const CoreString& t : c.texts) text += std::string(" ") + t.get_data();
            }
            if (c.numbers.get_count()) {
                text += " #";
                for (const double& d : c.numbers) {
                    // A stream prints 0 as "0" and 1.5 as "1.5", which keeps the expected strings
                    // short; std::to_string would add trailing zeros.
                    std::ostringstream s;
                    s << d;
                    text += " " + s.str();
                }
            }
            for (const CoreString& b : c.batches) text += std::string(" {") + b.get_data() + "}";
            // A command sent with null data gets no suffix. " row" means the data is the row named
            // by expect_issuer, " other" any different pointer.
            if (c.data) text += c.data == m_issuer ? " row" : " other";
            out.push_back(text);
        }
        m_seen = calls.size();
        return out;
    }
    // Moves the mark past everything recorded so far, so commands used to prepare a test do not
    // appear in its transcript.
    void forget() { take_commands(); }
    // Only the address is kept, for comparison. It has to be set again when another row is tested.
    void expect_issuer(const AEAttrField& r) { m_issuer = &r; }

private:
    size_t m_seen = 0;
    const void* m_issuer = nullptr;
};

TEST_F(AEAttrFieldMenuTest, EnabledStatesAndLabels)
{
    struct Case {
        const char* what;
        // Object names differ from case to case because nothing is removed between them; a name
        // used twice would clash with an object still in the root.
        std::function<std::vector<OfItem*>(AEAttrFieldMenuTest&)> make;
        const char* attr;
        Strings present, absent;
    };
    const Case cases[] = {
        {"one plain object, empty copy buffer",
         [](AEAttrFieldMenuTest& t) -> std::vector<OfItem*> { return {t.add("a1", "Toy")}; },
         "size",
         {"Reset Attribute", "(Revert Value)", "Set Keyframe", "(Previous Keyframe)", "(Next Keyframe)",
          "(Remove Keyframe)", "(Remove F-Curve)", "(Remove Expression)", "Copy", "(Paste)", "(Paste Only...)>",
          "  (Value)", "  (Animation)", "  (Texture)", "Mute Local Value", "Lock", "(Bind Shading Variable)",
          "(Unbind Shading Variable)"},
         {"Reset Value", "Un-mute Local Value", "Unlock"}},
        {"two objects: no Localize In",
         [](AEAttrFieldMenuTest& t) -> std::vector<OfItem*> { return {t.add("a2", "Toy"), t.add("b3", "Toy")}; },
         "size",
         {"(Localize In)>", "(Localize)", "(Unlocalize)"},
         {}},
        {"only locked attributes: Unlock",
         [](AEAttrFieldMenuTest& t) -> std::vector<OfItem*> {
             // With nothing left to lock, the single lock entry turns into "Unlock", and no
             // disabled "Lock" remains beside it.
             OfObject* a = t.add("a4", "Toy");
             a->get_attribute("size")->set_locked(true);
             return {a};
         },
         "size",
         {"Unlock"},
         {"Lock", "(Lock)"}},
        {"locked and unlocked: Lock",
         [](AEAttrFieldMenuTest& t) -> std::vector<OfItem*> {
             OfObject* a = t.add("a5", "Toy");
             a->get_attribute("size")->set_locked(true);
             // One unlocked item is enough to bring "Lock" back, so a mixed selection is first
             // locked as a whole.
             return {a, t.add("b6", "Toy")};
         },
         "size",
         {"Lock"},
         {"Unlock"}},
        {"nothing editable: disabled Lock",
         [](AEAttrFieldMenuTest& t) -> std::vector<OfItem*> {
             OfObject* a = t.add("a7", "Toy");
             // Neither lock nor unlock is possible here. The entry then falls back to a disabled
             // "Lock" and does not vanish.
             a->set_read_only(true);
             return {a};
         },
         "size",
         {"(Lock)", "(Set Keyframe)"},
         {"Unlock"}},
        {"muted: Un-mute Local Value",
         [](AEAttrFieldMenuTest& t) -> std::vector<OfItem*> {
             OfObject* a = t.add("a8", "Toy");
             a->get_attribute("size")->mute_local_value(true);
             return {a};
         },
         "size",
         {"Un-mute Local Value"},
         {"Mute Local Value"}},
        {"custom attribute: revert but no reset, mute or disable",
         [](AEAttrFieldMenuTest& t) -> std::vector<OfItem*> {
             OfObject* a = t.add("a9", "Toy");
             // The custom attribute exists on this object only and not in its class, so there is
             // no class value to reset to.
             t.add_custom({a}, "extra_weight", OfAttr::TYPE_DOUBLE);
             return {a};
         },
         "extra_weight",
         {"(Revert Value)", "Custom Attributes>"},
         {"Reset Attribute", "Reset Value", "Mute Local Value", "Un-mute Local Value", "Disable", "(Disable)",
          "Enable", "(Mute Local Value)"}},
    };
    for (const Case& c : cases) {
        show(c.make(*this));
        const Strings menu = menu_of(row(c.attr));
        for (const std::string& s : c.present) EXPECT_TRUE(contains(menu, s)) << c.what << ": " << s;
        for (const std::string& s : c.absent) EXPECT_FALSE(contains(menu, s)) << c.what << ": " << s;
    }
}

TEST_F(AEAttrFieldMenuTest, MuteAndDisableFollowTheirCommands)
{
    OfObject* a = add("a", "Toy");
    a->get_attribute("size")->mute_local_value(true);
    show({a});
    EXPECT_TRUE(contains(menu_of(row("size")), "Un-mute Local Value"));
    forget();
    // The action keeps its name while its menu text reads "Un-mute Local Value". The direction is
    // in the command's number: 0 unmutes, and the 1 sent by "Disable" further down turns disabling
    // on.
    run(row("size"), "Mute Local Value");
    EXPECT_EQ(take_commands(), (Strings{"MuteLocalValueAttrs project://a.size # 0"}));
    EXPECT_FALSE(a->get_attribute("size")->is_local_muted());
    update();
    show({a});
    EXPECT_TRUE(contains(menu_of(row("size")), "Mute Local Value"));
    run(row("size"), "Disable");
    EXPECT_EQ(take_commands(), (Strings{"DisableAttrs project://a.size # 1"}));
}

TEST_F(AEAttrFieldMenuTest, CopyFillsTheBufferThatEnablesPaste)
{
    OfObject* a = add("a", "Toy");
    OfObject* b = add("b", "Toy");
    show({a});
    EXPECT_TRUE(contains(menu_of(row("size")), "(Paste)"));
    run(row("size"), "Copy");
    EXPECT_EQ(app().get_copy_buffer().get_entry_count(), 1u);
    const Strings menu = menu_of(row("size"));
    // The copied attribute brings a value and animation but no texture, so only that entry of the
    // sub-menu stays disabled.
    for (const char* s : {"Copy", "Paste", "Paste Only...>", "  Value", "  Animation", "  (Texture)"})
        EXPECT_TRUE(contains(menu, s)) << s;
    // Each paste action reads the last entry in its mode.
    a->get_attribute("size")->set_double(4.0);
    run(row("size"), "Copy");
    show({b});
    forget();
    const char* actions[] = {"Paste", "Value", "Animation", "Texture"};
    // The actions run one after another on "b" and send the modes 1 to 4 in this order. "Texture"
    // sends its command too, although its menu entry is disabled, because run() does not go
    // through the menu.
    for (const char* name : actions) run(row("size"), name);
    EXPECT_EQ(take_commands(), (Strings{"PasteAttributes project://b.size # 1", "PasteAttributes project://b.size # 2",
                                        "PasteAttributes project://b.size # 3",
                                        "PasteAttributes project://b.size # 4"}));
    EXPECT_DOUBLE_EQ(b->get_attribute("size")->get_double(0), 4.0);
}

TEST_F(AEAttrFieldMenuTest, ResetRevertAndKeyTranscripts)
{
    OfObject* a = add("a", "Toy");
    show({a});
    CoreVector<CoreString> list;
    list.add("project://a.list");
    CoreVector<unsigned int> two;
    two.add(2);
    // The list now has two values and its prototype none, so resetting it has to change the count.
    // "pos" keeps three values and differs only in their content.
    commands().set_value_count(list, two, nullptr);
    CoreVector<CoreString> pos_values;
    for (const char* v : {"4", "5", "6"}) pos_values.add(v);
    CoreVector<CoreString> pos;
    pos.add("project://a.pos");
    commands().set_value(pos, pos_values, nullptr);
    update();
    forget();
    // The undo history is emptied as well, so the count taken after the list's reset holds only
    // that reset.
    take_history();
    // Equal counts: one set_value of the prototype's values.
    run(row("pos"), "Reset Value");
    EXPECT_EQ(take_commands(), (Strings{"SetValue project://a.pos | 1 2 3"}));
    take_history();
    EXPECT_EQ(a->get_attribute("pos")->get_double(2), 3.0);
    // Another count: the count and the values in one batch, one undo step.
    run(row("list"), "Reset Value");
    // The count goes first, then the values, of which there are none here, so the second command
    // carries no texts. The shared batch name makes both a single undo step.
    EXPECT_EQ(take_commands(), (Strings{"SetValueCount project://a.list # 0 {ResetAttrs}",
                                        "SetValue project://a.list {ResetAttrs}"}));
    EXPECT_EQ(take_history().size(), 1u);
    EXPECT_EQ(a->get_attribute("list")->get_value_count(false), 0u);
    // The count change rebuilds the panel.
    update();
    run(row("size"), "Reset Attribute");
    EXPECT_EQ(take_commands(), (Strings{"ResetAttributes project://a.size"}));

    // Keys at the current time: "name[i]" for several values, the bare
    // name for one, the preferred interpolation type.
    factory().get_time().set_current(2.0);
    run(row("pos"), "Set Keyframe");
    run(row("size"), "Set Keyframe");
    EXPECT_EQ(take_commands(),
              (Strings{"SetKey project://a.pos[0] project://a.pos[1] project://a.pos[2] # 2 1 2 3 0",
                       "SetKey project://a.size # 2 0 0"}));
}

TEST_F(AEAttrFieldMenuTest, RevertOrderAndCurveRemoval)
{
    OfObject* plain = add("c", "Toy");
    OfObject* disabled = add("b", "Toy");
    OfObject* muted = add("a", "Toy");
    OfObject* locked = add("d", "Toy");
    disabled->get_attribute("size")->set_disabled(true);
    muted->get_attribute("size")->mute_local_value(true);
    locked->get_attribute("size")->set_locked(true);
    // The items are shown in the order a, d, b, c, while the command must name c, b, a, d. Neither
    // the order of selection nor the alphabet gives that result, so it can only come from the
    // order of the sets.
    show({muted, locked, disabled, plain});
    forget();
    // Modifiable, enableable, unmutable, unlockable, each name once.
    run(row("size"), "Revert Value");
    EXPECT_EQ(take_commands(), (Strings{"RevertAttributes project://c.size project://b.size project://a.size "
                                        "project://d.size"}));

    OfObject* e = add("e", "Toy");
    show({e});
    CoreVector<CoreString> keyed;
    // Only the first and third components get a curve. The removal must name exactly these two and
    // leave out pos[1], which has none.
    keyed.add("project://e.pos[0]");
    keyed.add("project://e.pos[2]");
    CoreVector<double> values;
    values.add(1.0);
    values.add(3.0);
    commands().set_key(keyed, 0.0, values, 0, nullptr);
    update();
    forget();
    run(row("pos"), "Remove F-Curve");
    EXPECT_EQ(take_commands(), (Strings{"RemoveFCurve project://e.pos[0] project://e.pos[2]"}));
    // The index ~0u asks about the attribute as a whole, so no component may still have a curve.
    EXPECT_FALSE(e->get_attribute("pos")->has_fcurve(~0u));
}

TEST_F(AEAttrFieldMenuTest, ActivatingAnExpressionKeepsTheValue)
{
    OfObject* a = add("a", "Toy");
    a->get_attribute("size")->set_double(1.5);
    show({a});
    AEAttrField& label = row("label");
    expect_issuer(label);
    forget();
    // With ~0u the command names the attribute without an index. The current text becomes a quoted
    // literal, so evaluating the new expression gives "abc" again and the value does not change.
    label.activate_expression(true, ~0u, false);
    EXPECT_EQ(take_commands(), (Strings{"SetExpression project://a.label row"}));
    EXPECT_EQ(std::string(a->get_attribute("label")->get_expression(0).get_data()), "\"abc\"");
    // Text that needs escaping evaluates back to itself.
    for (const char* text : {"a\"b", "a\\b", "\\\"", "x\\"}) {
        // The object is named after a hash of the text, as the text itself contains quotes and
        // backslashes that do not belong in a name.
        OfObject* o = add(("t" + std::to_string(std::hash<std::string>()(text) % 100000)).c_str(), "Toy");
        o->get_attribute("label")->set_string(text);
        show({o});
        AEAttrField& r = row("label");
        r.activate_expression(true, 0, false);
        ASSERT_TRUE(o->get_attribute("label")->is_expression_bound(0)) << text;
        // The string is read through the bound expression, so this checks the whole way round:
        // escaping, parsing and evaluation.
        EXPECT_EQ(std::string(o->get_attribute("label")->get_string(0).get_data()), text);
    }
    // The four characters a, quote, b, backslash become eight: the quote and the backslash each
    // gain a backslash in front, and a pair of quotes goes round the whole.
    EXPECT_EQ(std::string(AEAttrField::to_expression_literal("a\"b\\").get_data()), "\"a\\\"b\\\\\"");
    show({a});
    AEAttrField& size = row("size");
    expect_issuer(size);
    forget();
    size.activate_expression(true, ~0u, false);
    EXPECT_EQ(take_commands(), (Strings{"SetExpression project://a.size row"}));
    // A number is written as it is, without the quotes a string gets.
    EXPECT_EQ(std::string(a->get_attribute("size")->get_expression(0).get_data()), "1.5");
    // An existing expression is switched, not made again.
    size.activate_expression(false, 0, false);
    EXPECT_EQ(take_commands(), (Strings{"ActivateExpression project://a.size[0] # 0 row"}));
    run(size, "Remove Expression");
    // Removing goes through the menu action, whose command carries no issuer, unlike the ones sent
    // by activate_expression().
    EXPECT_EQ(take_commands(), (Strings{"SetExpression project://a.size"}));
    EXPECT_FALSE(a->get_attribute("size")->is_expression_bound(0));
}

TEST_F(AEAttrFieldMenuTest, LocalizeInOverTwoInstancePaths)
{
    OfObject* src = add("src", "Toy");
    // Two objects refer to the same source, which gives it two paths to be localized in. The links
    // must exist before the source is shown.
    add("one", "Toy")->get_attribute("link")->set_object(src, 0, nullptr);
    add("two", "Toy")->get_attribute("link")->set_object(src, 0, nullptr);
    show({src});
    AEAttrField& r = row("size");
    GuiMenu* menu = new GuiMenu(&r);
    r.build_popup_menu(*menu);
    GuiMenuItem* entry = menu->get_item("Localize In");
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->is_enabled());
    // The sub-menu belongs to the outer menu, so this reference is good only until destroy() at
    // the end.
    GuiMenu& in = *entry->get_menu();
    Strings items;
    for (const GuiMenuItem* item : in.get_items()) items.push_back(item->get_name().get_data());
    // Entries and paths run in parallel: choosing entry 1 must use path 1, the one through "two".
    ASSERT_EQ(r.get_localize_in_paths().get_count(), 2u);
    EXPECT_EQ(items.size(), 2u);
    forget();
    GuiMenuTestAccess::choose(in, *in.get_items()[1]);
    EXPECT_EQ(items, (Strings{"one", "two"}));
    EXPECT_EQ(take_commands(), (Strings{"LocalizeAttrsIn project://two.size | size"}));
    // The target is the row's object, the path the chosen one.
    EXPECT_EQ(std::string(commands().get_calls().back().arguments.get_data()), "project://src [size] project://two");
    menu->destroy();
}

}  // namespace

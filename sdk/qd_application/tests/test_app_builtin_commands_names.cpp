// The commands on full names: deletion, attribute values and expressions,
// localizing and reverting; each undoes and redoes, several in one batch
// undo as one step, refusals change nothing.
#include <gtest/gtest.h>

#include <string>

#include "qd_application/app_object.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_command.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

namespace {

class NamedCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OfObjectFactory& factory = app.get_factory();
        // scene() reads "x" and "label" from every object without checking that they exist. A
        // class whose objects are in the project when scene() runs must have both, as its own or
        // from a base class.
        OfClass* cls = factory.get_classes().add_from_cid("class \"Node\"");
        cls->add_attribute("x", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
        cls->add_attribute("pos", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_ARRAY, OfAttr::VISUAL_HINT_DEFAULT, "");
        cls->add_attribute("label", OfAttr::TYPE_STRING, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
        a = factory.get_root().add_context("a", nullptr);
        rock = a->add_object("rock", "Node", 0, 0);
        tree = a->add_object("tree", "Node", 0, 0);
    }
    OfCommandManager& manager() { return app.get_command_manager(); }
    AppBuiltinCommands& commands() { return app.get_builtin_commands(); }
    // Builds name lists for the commands, and also the list of expressions for set_expression(),
    // which has the same type.
    static CoreVector<CoreString> names(std::initializer_list<const char*> list)
    {
        CoreVector<CoreString> out;
        for (const char* n : list) out.add(n);
        return out;
    }
    std::string scene() const
    {
        std::string out;
        CoreVector<OfItem*> all;
        // Walks the whole project from the root, so a change outside the items a command was given
        // shows up too.
        app.get_factory().get_root().get_all_items(all, OfItem::empty_flags_mask);
        for (OfItem* i : all) {
            out += i->get_full_name().get_data();
            // A context isn't an object and adds its name alone; an object adds its value, label
            // and expression.
            if (OfObject* o = i->to_object()) {
                out += " x=" + std::to_string(o->get_attribute("x")->get_double());
                out += std::string(" label=") + o->get_attribute("label")->get_string().get_data();
                out += std::string(" expr=") + o->get_attribute("x")->get_expression(0).get_data();
            }
            out += "\n";
        }
        return out;
    }
    void expect_undo_redo(const std::function<bool()>& step)
    {
        // Works like a three-point check: the text before the step, after it, and again after each
        // history move. The step is left redone when the helper returns.
        const std::string before = scene();
        // Fatal for this helper only; the test that called it carries on.
        ASSERT_TRUE(step());
        const std::string after = scene();
        EXPECT_NE(before, after);
        manager().undo();
        EXPECT_EQ(scene(), before);
        manager().redo();
        EXPECT_EQ(scene(), after);
    }

    AppObject app;
    OfContext* a = nullptr;
    OfObject* rock = nullptr;
    OfObject* tree = nullptr;
};

TEST_F(NamedCommandsTest, DeletionUndoesAndRedoes)
{
    // Set directly and not by a command, so the history has no entry for it. If 3.5 is there after
    // the undo, the deletion itself kept it.
    rock->get_attribute("x")->set_double(3.5);
    expect_undo_redo([&] { return commands().delete_items(names({"project://a/rock"}), nullptr); });
    EXPECT_EQ(app.get_factory().item_exists("project://a/rock"), nullptr);
    // The helper ended with the rock deleted again; this undo brings it back for the lines below.
    manager().undo();
    // Looked up anew, since `rock` was deleted and mustn't be followed.
    OfItem* back = app.get_factory().item_exists("project://a/rock");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->to_object()->get_attribute("x")->get_double(), 3.5);  // its values came back with it
    expect_undo_redo([&] { return commands().trash_items(names({"project://a/tree", "project://a/rock"}), nullptr); });
    // `a` is empty by now, as the trashing above was left redone. The deletions that take a
    // context with its contents are in the tests below.
    expect_undo_redo([&] { return commands().delete_items(names({"project://a"}), nullptr); });
    EXPECT_FALSE(commands().delete_items(names({"project://nowhere"}), nullptr));
}

// A deletion also takes the deleted objects' instances, wherever they are,
// and empties the references and textures naming them; undo gives all of
// it back, whether the objects go by name or with their context.
TEST_F(NamedCommandsTest, UndoOfADeletionGivesBackItsInstancesAndTheReferencesItEmptied)
{
    OfObjectFactory& factory = app.get_factory();
    // "Holder" derives from "Node" and so has the "x" and "label" that scene() reads.
    OfClass* cls = factory.get_classes().add_from_cid("class \"Holder\" \"Node\"");
    cls->add_attribute("target", OfAttr::TYPE_REFERENCE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
    cls->add_attribute("refs", OfAttr::TYPE_REFERENCE, OfAttr::CONTAINER_LIST, OfAttr::VISUAL_HINT_DEFAULT, "");
    cls->add_attribute("tint", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "")
        ->set_texturable(true);
    // A context's copy holds its project items only.
    ASSERT_NE(factory.get_classes().add_from_cid("class \"ProjectItem\""), nullptr);
    // Derived from "ProjectItem", because a context's copy leaves other objects out and undo of a
    // deleted context would then come back without them. "x" and "label" are again for scene().
    OfClass* piece = factory.get_classes().add_from_cid("class \"Piece\" \"ProjectItem\"");
    piece->add_attribute("x", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
    piece->add_attribute("label", OfAttr::TYPE_STRING, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
    OfContext* lib = factory.get_root().add_context("lib", nullptr);
    // These locals hide the fixture's `rock` and `tree`, which stay in `a` and take no part here.
    OfObject* rock = lib->add_object("rock", "Piece", 0, 0);
    OfObject* tree = lib->add_object("tree", "Piece", 0, 0);
    OfContext* shots = factory.get_root().add_context("shots", nullptr);
    rock->get_attribute("x")->set_double(2.0);
    // The instance lives in another context than its source, so deleting the source has to reach
    // across contexts to remove it.
    OfObject* copy = shots->add_instance(*rock, "rock_copy", 0, 0);
    ASSERT_NE(copy, nullptr);
    OfObject* holder = shots->add_object("holder", "Holder", 0, 0);
    holder->get_attribute("target")->set_object(rock);
    OfAttr* refs = holder->get_attribute("refs");
    // The three values cover different cases. Deleting the rock affects value 1 directly and value
    // 2 because the instance goes with its source, while value 0, the tree, is affected only when
    // the whole of "lib" goes.
    refs->set_value_count(3, nullptr);
    refs->set_object(tree, 0);
    refs->set_object(rock, 1);
    refs->set_object(copy, 2);
    // The texture link is the tree as well, so it too is emptied only in the second case.
    holder->get_attribute("tint")->set_texture(tree, nullptr);
    ASSERT_EQ(holder->get_attribute("tint")->get_texture(false), tree);
    const auto name_of = [](const OfObject* o) { return std::string(o ? o->get_full_name().get_data() : "-"); };
    // Adds to scene() what each link of the holder leads to and what the instance was made from.
    // Everything is fetched by name on each call, so it can run while items are deleted.
    const auto seen = [&]() {
        std::string out = scene();
        OfItem* h = factory.item_exists("project://shots/holder");
        if (!h) return out;
        out += "target=" + name_of(h->to_object()->get_attribute("target")->get_object()) + "\n";
        const OfAttr* r = h->to_object()->get_attribute("refs");
        for (unsigned int i = 0; i < r->get_value_count(); ++i) out += "ref=" + name_of(r->get_object(i)) + "\n";
        out += "tint=" + name_of(h->to_object()->get_attribute("tint")->get_texture(false)) + "\n";
        OfItem* c = factory.item_exists("project://shots/rock_copy");
        // Shows that a restored instance is tied to its source again and isn't merely a plain
        // object of the same name.
        if (c) out += "source=" + name_of(c->to_object()->get_source()) + "\n";
        return out;
    };
    const std::string before = seen();
    struct Case {
        const char* deleted;
        const char* gone;  // a name no longer seen after the deletion
    };
    // First the object goes by name, then its whole context. The holder is in "shots" and survives
    // both, which leaves its emptied references to be seen.
    for (const Case& c : {Case{"project://lib/rock", "lib/rock"}, Case{"project://lib", "project://lib"}}) {
        SCOPED_TRACE(c.deleted);
        ASSERT_TRUE(commands().delete_items(names({c.deleted}), nullptr));
        // The instance was never named in the call, yet it has to go along with its source.
        EXPECT_EQ(factory.item_exists("project://shots/rock_copy"), nullptr);
        const std::string after = seen();
        EXPECT_EQ(after.find(c.gone), std::string::npos) << after;
        manager().undo();
        EXPECT_EQ(seen(), before);
        manager().redo();
        EXPECT_EQ(seen(), after);
        // The second undo checks that a redone deletion can be taken back as well, and returns the
        // project to its start for the next case.
        manager().undo();
        EXPECT_EQ(seen(), before);
    }
}

// Undo brings the items back as they were, dates and order included: those
// it pastes back (the copy text has no dates, and writes a context's objects
// before its sub-contexts) and those whose references it gives back.
TEST_F(NamedCommandsTest, UndoOfADeletionGivesBackTheDatesOfWhatItTookAndOfWhatItEmptied)
{
    OfObjectFactory& factory = app.get_factory();
    ASSERT_NE(factory.get_classes().add_from_cid("class \"ProjectItem\""), nullptr);
    OfClass* piece = factory.get_classes().add_from_cid("class \"Piece\" \"ProjectItem\"");
    piece->add_attribute("target", OfAttr::TYPE_REFERENCE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
    OfContext* lib = factory.get_root().add_context("lib", nullptr);
    OfContext* inner = lib->add_context("inner", nullptr);
    OfObject* stone = lib->add_object("stone", "Piece", 0, 0);
    OfObject* pebble = inner->add_object("pebble", "Piece", 0, 0);
    OfContext* shots = factory.get_root().add_context("shots", nullptr);
    OfObject* copy = shots->add_instance(*stone, "stone_copy", 0, 0);
    OfObject* holder = shots->add_object("holder", "Piece", 0, 0);
    ASSERT_TRUE(inner && stone && pebble && copy && holder);
    // References the object in the inner context, so each of the three deletions below empties it
    // and so touches an item that isn't itself deleted.
    holder->get_attribute("target")->set_object(pebble);
    // Dates long past, each its own.
    uint64_t date = 1000;
    // Done last, after all building and linking, so that no later edit can move the dates. Each
    // item gets its own pair: lib 1000 and 1001, inner 1002 and 1003, up to 1012 and 1013 for the
    // holder. Dates swapped between two items would therefore show.
    for (OfItem* item : {static_cast<OfItem*>(lib), static_cast<OfItem*>(inner), static_cast<OfItem*>(stone),
                         static_cast<OfItem*>(pebble), static_cast<OfItem*>(shots), static_cast<OfItem*>(copy),
                         static_cast<OfItem*>(holder)}) {
        factory.restore_dates(*item, date, date + 1);
        date += 2;
    }
    // One line per item in tree order, so an item restored in the wrong place among its siblings
    // fails the comparison just as a wrong date does.
    const auto dates = [&] {
        std::string out;
        CoreVector<OfItem*> all;
        factory.get_root().get_all_items(all, OfItem::empty_flags_mask);
        for (OfItem* i : all)
            out += std::string(i->get_full_name().get_data()) + " " + std::to_string(i->get_creation_date()) + " " +
                   std::to_string(i->get_modified_date()) + "\n";
        return out;
    };
    const std::string before = dates();
    // From the smallest deletion to the largest: an object by name, the context around it, then
    // the outer context with a sub-context, an object and that object's instance in "shots".
    for (const char* deleted : {"project://lib/inner/pebble", "project://lib/inner", "project://lib"}) {
        SCOPED_TRACE(deleted);
        ASSERT_TRUE(commands().delete_items(names({deleted}), nullptr));
        ASSERT_EQ(factory.item_exists(deleted), nullptr);
        manager().undo();
        EXPECT_EQ(dates(), before);
        // Compares pointers, not names: the reference must lead to the object that now stands in
        // the project.
        EXPECT_EQ(factory.item_exists("project://shots/holder")->to_object()->get_attribute("target")->get_object(),
                  factory.item_exists("project://lib/inner/pebble"));
    }
}

// Contexts deleted together, each holding references into another: undo
// pastes them back one copy at a time, and every reference that pointed into
// a deleted context points at its restored object again, whichever copy
// comes back first.
TEST_F(NamedCommandsTest, UndoOfContextsDeletedTogetherGivesBackTheReferencesBetweenThem)
{
    OfObjectFactory& factory = app.get_factory();
    ASSERT_NE(factory.get_classes().add_from_cid("class \"ProjectItem\""), nullptr);
    OfClass* piece = factory.get_classes().add_from_cid("class \"Piece\" \"ProjectItem\"");
    piece->add_attribute("target", OfAttr::TYPE_REFERENCE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
    piece->add_attribute("refs", OfAttr::TYPE_REFERENCE, OfAttr::CONTAINER_LIST, OfAttr::VISUAL_HINT_DEFAULT, "");
    OfContext* lib = factory.get_root().add_context("lib", nullptr);
    OfContext* inner = lib->add_context("inner", nullptr);
    // Again locals that hide the fixture's objects.
    OfObject* rock = lib->add_object("rock", "Piece", 0, 0);
    OfObject* pebble = inner->add_object("pebble", "Piece", 0, 0);
    OfContext* shots = factory.get_root().add_context("shots", nullptr);
    OfContext* sub = shots->add_context("sub", nullptr);
    OfObject* holder = sub->add_object("holder", "Piece", 0, 0);
    OfObject* keeper = shots->add_object("keeper", "Piece", 0, 0);
    ASSERT_TRUE(inner && rock && pebble && sub && holder && keeper);
    // The links cross both ways: "shots/sub" points at an object of "lib" and one of its inner
    // context, "shots" points into the inner context, and "lib" points back at "shots". Whichever
    // context is pasted first, some link of its own or into it has to wait for the other.
    holder->get_attribute("target")->set_object(rock);
    OfAttr* refs = holder->get_attribute("refs");
    refs->set_value_count(2, nullptr);
    refs->set_object(pebble, 0);
    refs->set_object(rock, 1);
    keeper->get_attribute("target")->set_object(pebble);
    rock->get_attribute("target")->set_object(keeper);  // and back the other way
    // Each reference, by the full names it resolves to now.
    const auto seen = [&factory]() {
        std::string out;
        for (const char* owner : {"project://shots/sub/holder", "project://shots/keeper", "project://lib/rock"}) {
            OfItem* item = factory.item_exists(owner);
            out += std::string(owner) + ":";
            if (!item) {
                out += " gone\n";
                continue;
            }
            for (const char* name : {"target", "refs"}) {
                const OfAttr* attr = item->to_object()->get_attribute(name);
                for (unsigned int i = 0; i < attr->get_value_count(); ++i) {
                    // A reference may still hold an object whose name looks right after the one in
                    // the project was replaced, so the value is also compared with what the
                    // factory finds under that name.
                    const OfObject* value = attr->get_object(i);
                    out += std::string(" ") + (value ? value->get_full_name().get_data() : "-");
                    // A name alone is not enough: the object found under it.
                    if (value && factory.item_exists(value->get_full_name()) != value) out += "(stale)";
                }
            }
            out += "\n";
        }
        return out;
    };
    const std::string before = seen();
    // Checks the set-up itself before anything is deleted. The keeper and the rock have an empty
    // "refs" list, so they show their target alone.
    ASSERT_EQ(before, "project://shots/sub/holder: project://lib/rock project://lib/inner/pebble project://lib/rock\n"
                      "project://shots/keeper: project://lib/inner/pebble\n"
                      "project://lib/rock: project://shots/keeper\n");
    // The first two give the same pair in both orders. The third takes only the inner context of
    // "lib", so the rock and the keeper survive. The fourth takes both top contexts, and with them
    // all three owners.
    const std::vector<std::vector<const char*>> deletions = {
        {"project://shots/sub", "project://lib"},
        {"project://lib", "project://shots/sub"},
        {"project://lib/inner", "project://shots/sub"},
        {"project://lib", "project://shots"},
    };
    for (const std::vector<const char*>& deleted : deletions) {
        SCOPED_TRACE(std::string(deleted[0]) + " " + deleted[1]);
        CoreVector<CoreString> list;
        for (const char* name : deleted) list.add(name);
        ASSERT_TRUE(commands().delete_items(list, nullptr));
        for (const char* name : deleted) EXPECT_EQ(factory.item_exists(name), nullptr);
        // Not compared with a fixed text, since what is left differs from pair to pair; the redo
        // must simply reach the same state.
        const std::string after = seen();
        manager().undo();
        EXPECT_EQ(seen(), before);
        manager().redo();
        EXPECT_EQ(seen(), after);
        // Leaves the project whole for the next pair, which would otherwise name contexts that are
        // gone.
        manager().undo();
        EXPECT_EQ(seen(), before);
    }
}

// A reference from another context into an object embedded in a deleted
// object comes back on undo, whether the owner goes by name or with its
// context.
TEST_F(NamedCommandsTest, UndoOfADeletionGivesBackTheReferencesIntoEmbeddedObjects)
{
    OfObjectFactory& factory = app.get_factory();
    ASSERT_NE(factory.get_classes().add_from_cid("class \"ProjectItem\""), nullptr);
    OfClass* piece = factory.get_classes().add_from_cid("class \"Piece\" \"ProjectItem\"");
    piece->add_attribute("target", OfAttr::TYPE_REFERENCE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
    OfContext* lib = factory.get_root().add_context("lib", nullptr);
    OfObject* rock = lib->add_object("rock", "Piece", 0, 0);
    OfObject* part = rock ? rock->add_embedded_object("part", "Piece", nullptr) : nullptr;
    OfContext* shots = factory.get_root().add_context("shots", nullptr);
    OfObject* holder = shots->add_object("holder", "Piece", 0, 0);
    ASSERT_TRUE(part && holder);
    holder->get_attribute("target")->set_object(part);
    const auto target = [&factory]() {
        // The holder is looked up without a null check, which holds because "shots" is never
        // deleted here.
        const OfObject* value =
            factory.item_exists("project://shots/holder")->to_object()->get_attribute("target")->get_object();
        if (!value) return std::string("-");
        // The object found under the name, not a name alone.
        return std::string(value->get_full_name().get_data()) +
               (factory.item_exists(value->get_full_name()) == value ? "" : "(stale)");
    };
    ASSERT_EQ(target(), "project://lib/rock.part");
    // The part is never named itself: it goes with its owner, or with the context around the
    // owner.
    for (const char* deleted : {"project://lib/rock", "project://lib"}) {
        SCOPED_TRACE(deleted);
        ASSERT_TRUE(commands().delete_items(names({deleted}), nullptr));
        // The reference must be emptied, not left pointing at the part that went with the rock.
        EXPECT_EQ(target(), "-");
        manager().undo();
        EXPECT_EQ(target(), "project://lib/rock.part");
        manager().redo();
        EXPECT_EQ(target(), "-");
        manager().undo();
        EXPECT_EQ(target(), "project://lib/rock.part");
    }
}

TEST_F(NamedCommandsTest, ValuesAndExpressionsUndoAndRedo)
{
    // One text is written to every attribute named, converted to each one's type: "2.5" becomes
    // 2.5 in both.
    expect_undo_redo([&] { return commands().set_value(names({"project://a/rock.x", "project://a/tree.x"}), "2.5", nullptr); });
    EXPECT_EQ(rock->get_attribute("x")->get_double(), 2.5);
    expect_undo_redo([&] { return commands().set_value(names({"project://a/rock.label"}), "big", nullptr); });
    // Refused whole: a value the attribute cannot hold.
    const std::string before = scene();
    // "abc" would fit the tree's label but not the rock's number. One misfit refuses the whole
    // call, so the label isn't written either.
    EXPECT_FALSE(commands().set_value(names({"project://a/rock.x", "project://a/tree.label"}), "abc", nullptr));
    EXPECT_EQ(scene(), before);

    expect_undo_redo([&] {
        // Expressions pair up with attributes by position, one for each, unlike set_value() with
        // its single value for all.
        return commands().set_expression(names({"project://a/rock.x"}), names({"frame * 2"}), nullptr);
    });
    EXPECT_EQ(rock->get_attribute("x")->get_expression(0), "frame * 2");
    EXPECT_FALSE(commands().set_expression(names({"project://a/rock.x"}), names({}), nullptr));  // counts differ
    // Here the counts agree, so it is the missing attribute that causes the refusal.
    EXPECT_FALSE(commands().set_expression(names({"project://a/none.x"}), names({"1"}), nullptr));
}

TEST_F(NamedCommandsTest, RevertAndLocalizeRestoreTheSavedState)
{
    // Gives the revert something to take back; the helper fails if the step leaves the scene text
    // unchanged.
    rock->get_attribute("x")->set_double(7.0);
    expect_undo_redo([&] { return commands().revert_attributes(names({"project://a/rock.x"}), nullptr); });
    EXPECT_FALSE(commands().revert_attributes(names({"project://a/rock.nothing"}), nullptr));
    // Localizing a plain object's attribute changes nothing visible; it is
    // still one step that undoes.
    const int cursor = manager().get_history_cursor();
    ASSERT_TRUE(commands().localize_attrs(names({"project://a/rock.x"}), true, nullptr));
    EXPECT_EQ(manager().get_history_cursor(), cursor + 1);
    manager().undo();
    EXPECT_EQ(manager().get_history_cursor(), cursor);
}

TEST_F(NamedCommandsTest, SeveralInOneBatchUndoAsOneStep)
{
    const std::string before = scene();
    const int cursor = manager().get_history_cursor();
    // The order in the batch is part of the test. The tree gets an expression and is then deleted,
    // so undo must work backwards: restore the tree first, then take the expression off it.
    manager().begin_batch("Edit");
    ASSERT_TRUE(commands().set_value(names({"project://a/rock.x"}), "4", nullptr));
    ASSERT_TRUE(commands().set_expression(names({"project://a/tree.x"}), names({"1 + 1"}), nullptr));
    ASSERT_TRUE(commands().delete_items(names({"project://a/tree"}), nullptr));
    manager().end_batch();
    EXPECT_EQ(manager().get_history_cursor(), cursor + 1);
    const std::string after = scene();
    manager().undo();
    // Both sides must match the state before all three commands, including the rock's old value.
    EXPECT_EQ(scene(), before);
    manager().redo();
    EXPECT_EQ(scene(), after);
}

// Undone after its attribute went, a value command skips it.
TEST_F(NamedCommandsTest, UndoAfterTheAttributeWentSkipsIt)
{
    ASSERT_TRUE(commands().set_value(names({"project://a/rock.x"}), "9", nullptr));
    // Removed directly and not by a command, so the history still ends with the set_value() entry,
    // whose target no longer exists.
    a->remove_object(*rock, true);
    manager().undo();
    // The undo must neither fail on the missing attribute nor bring the rock back to have
    // something to write to.
    EXPECT_EQ(app.get_factory().item_exists("project://a/rock"), nullptr);
    manager().redo();  // refused now: nothing to write
}

}  // namespace

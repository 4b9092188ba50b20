// The application's item commands: each undoes and redoes; two in one batch
// undo as one step; refusals change nothing and record no command.
#include <gtest/gtest.h>

#include <functional>

#include "qd_application/app_object.h"
#include "qd_base/core_shared_pointer.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_command.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

namespace {

// Runs the item commands on a small project of two sibling contexts, `a` holding two objects and
// `b` empty, and checks what each does to the project and to the command history. Tests call
// commands() and then step manager() back and forth. State is compared as text built afresh from
// the project, so an item that a redo creates anew compares equal to the one first made.
// GoogleTest builds a new fixture for each test, so history, selection and recorded calls don't
// carry over between tests.
class CommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The classes go in before the objects that name them. "Group" and "SceneObjectCombiner"
        // are there for the grouping test, which expects objects of those classes back. "NoClass",
        // used in the refusals, must stay unregistered.
        OfObjectFactory& factory = app.get_factory();
        factory.get_classes().add("Thing", "", 0);
        factory.get_classes().add("Group", "", 0);
        factory.get_classes().add("SceneObjectCombiner", "", 0);
        root = &factory.get_root();
        // Built straight on the factory's contexts and not through commands(), so get_calls()
        // holds just what the test itself asked for; the counts of 13 and 1 further down rely on
        // this.
        a = root->add_context("a", nullptr);
        b = root->add_context("b", nullptr);
        rock = a->add_object("rock", "Thing", 0, 0);
        tree = a->add_object("tree", "Thing", 0, 0);
    }
    OfCommandManager& manager() { return app.get_command_manager(); }
    AppBuiltinCommands& commands() { return app.get_builtin_commands(); }
    OfItem* item(const char* full_name) { return app.get_factory().item_exists(full_name); }
    static CoreVector<OfItem*> items(std::initializer_list<OfItem*> list)
    {
        CoreVector<OfItem*> out;
        // The order of the list is kept, which matters to set_items_positions(): the first
        // position goes to the first item, and so on.
        for (OfItem* i : list) out.add(i);
        return out;
    }
    // Runs the step; undo must give the state before, redo the state after.
    void expect_undo_redo(const std::function<bool()>& step, const std::function<std::string()>& state)
    {
        // The state is taken as text before the step runs, so nothing in it can change when the
        // items themselves do.
        const std::string before = state();
        const int cursor = manager().get_history_cursor();
        // A fatal failure here leaves only this helper; the calling test goes on with its next
        // statement.
        ASSERT_TRUE(step());
        const std::string after = state();
        // Without this check a step that did nothing would pass, since undo and redo would
        // trivially agree with it.
        EXPECT_NE(before, after);
        // One call must make exactly one history entry, however many items it touched.
        EXPECT_EQ(manager().get_history_cursor(), cursor + 1);
        manager().undo();
        EXPECT_EQ(state(), before);
        // The helper ends with the step redone, so the test's later lines find its result in
        // place, and one more undo() takes it back.
        manager().redo();
        EXPECT_EQ(state(), after);
    }
    // Every item's full name, in tree order.
    std::string names() const
    {
        // Holds names alone. A change of position, engine or selection doesn't show here, so tests
        // of those read the state in another way.
        std::string out;
        CoreVector<OfItem*> all;
        root->get_all_items(all, OfItem::empty_flags_mask);
        for (OfItem* i : all) out += std::string(i->get_full_name().get_data()) + "\n";
        return out;
    }

    // The factory inside `app` hands out the raw pointers below; the fixture never frees them.
    // Once a command has deleted an item, look it up by name instead of using its pointer here.
    AppObject app;
    OfContext* root = nullptr;
    OfContext* a = nullptr;
    OfContext* b = nullptr;
    OfObject* rock = nullptr;
    OfObject* tree = nullptr;
};

TEST_F(CommandsTest, CreationUndoesAndRedoes)
{
    expect_undo_redo(
        [&] {
            OfObject* made = commands().create_object("stone", "Thing", "", a->get_full_name(), nullptr);
            return made && made->get_context() == a && made->get_name() == "stone";
        },
        [&] { return names(); });
    expect_undo_redo(
        [&] {
            OfContext* made = commands().create_context("inner", "", b->get_full_name(), nullptr);
            return made && made->get_parent() == b;
        },
        [&] { return names(); });
    // An empty context name means the working context. The new object becomes a child of the root,
    // so its name doesn't clash with the "rock" already in `a`.
    expect_undo_redo([&] { return commands().create_object("rock", "Thing", "", "", nullptr) != nullptr; },
                     [&] { return names(); });  // the working context is the root

    // A slot other than the local one selects what was made.
    OfObject* selected = commands().create_object("pebble", "Thing", "global", a->get_full_name(), nullptr);
    // Fatal, because the lines below compare the selection with this pointer.
    ASSERT_NE(selected, nullptr);
    const CoreVector<OfItem*>& global = app.get_selection().get_items("global", "global");
    ASSERT_EQ(global.get_count(), 1u);
    EXPECT_EQ(global[0], selected);
    // An object made in the "local" slot must leave the global selection as it was, with the
    // pebble still first.
    OfObject* local = commands().create_object("grain", "Thing", "local", a->get_full_name(), nullptr);
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(app.get_selection().get_items("global", "global")[0], selected);
}

TEST_F(CommandsTest, RefusalsChangeNothing)
{
    const std::string before = names();
    const int cursor = manager().get_history_cursor();
    // While `a` is locked, creating in it, moving out of it and copying into it must all fail. The
    // two calls between that don't name `a` fail for their own reasons: an unregistered class and
    // a context that isn't there.
    a->set_content_locked(true);
    EXPECT_EQ(commands().create_object("x", "Thing", "", a->get_full_name(), nullptr), nullptr);  // locked
    EXPECT_EQ(commands().create_object("x", "NoClass", "", b->get_full_name(), nullptr), nullptr);
    EXPECT_EQ(commands().create_object("x", "Thing", "", "project://nowhere", nullptr), nullptr);
    EXPECT_EQ(commands().create_context("x", "", a->get_full_name(), nullptr), nullptr);
    EXPECT_FALSE(commands().move_items_to(items({rock}), *b, nullptr));  // out of a locked context
    EXPECT_FALSE(commands().copy_items_to(items({rock}), *a, nullptr));  // into one
    // Unlocked again, so that each refusal below rests on its own cause and not on the lock.
    a->set_content_locked(false);
    EXPECT_FALSE(commands().move_items_to(items({rock}), *rock, nullptr));  // not a context
    EXPECT_FALSE(commands().move_items_to(items({a}), *a, nullptr));        // into itself
    EXPECT_FALSE(commands().move_items_to(items({rock}), *a, nullptr));     // already there
    EXPECT_FALSE(commands().rename_item("project://nowhere", "y", nullptr));
    // One item but no positions: the counts must match.
    EXPECT_FALSE(commands().set_items_positions(items({rock}), CoreVector<RUzuzVec2<int>>(), "slot", nullptr));
    EXPECT_FALSE(commands().make_local_context(CoreVector<CoreString>(), nullptr));  // no reference named
    EXPECT_EQ(commands().group_items(CoreVector<CoreString>(), a->get_full_name(), nullptr), nullptr);
    EXPECT_EQ(names(), before);
    EXPECT_EQ(manager().get_history_cursor(), cursor);
    // Refused calls are recorded too, with `done` left false. They appear among the calls but not
    // in the history, whose cursor hasn't moved.
    for (const AppBuiltinCommands::Call& call : commands().get_calls()) EXPECT_FALSE(call.done) << call.name.get_data();
    // Six calls made under the lock and seven after it. Adding or removing a refusal above changes
    // this number.
    EXPECT_EQ(commands().get_calls().size(), 13u);
}

TEST_F(CommandsTest, MovesCopiesInstancesAndRenamesUndoAndRedo)
{
    // Two items moved by one call are one history entry, so a single undo puts both back in `a`.
    expect_undo_redo([&] { return commands().move_items_to(items({rock, tree}), *b, nullptr); },
                     [&] { return names(); });
    // The old pointer still works after move, undo and redo: a move re-parents the same object
    // instead of making a new one.
    EXPECT_EQ(rock->get_context(), b);  // redone
    // A context moves like an object. `a` becomes a child of `b`, and `b` already holds the rock
    // and tree from the step before.
    expect_undo_redo([&] { return commands().move_items_to(items({a}), *b, nullptr); }, [&] { return names(); });
    expect_undo_redo([&] { return commands().copy_items_to(items({rock}), *root, nullptr); },
                     [&] { return names(); });
    OfContext* dest = root->add_context("dest", nullptr);
    // The source is looked up in `b` when the step runs, because the first step moved the rock
    // there.
    expect_undo_redo([&] { return commands().create_instances_to(items({b->object_exists("rock")}), *dest, nullptr); },
                     [&] { return names(); });
    expect_undo_redo([&] { return commands().rename_item(rock->get_full_name(), "boulder", nullptr); },
                     [&] { return names(); });
    EXPECT_EQ(rock->get_name(), "boulder");
}

TEST_F(CommandsTest, RenameAndDeletionAreEchoedWithWhatTheyWereAskedToDo)
{
    // They were echoed "RenameItem()" and "DeleteItems()", where the value
    // commands give their arguments.
    struct Case {
        const char* echo;
        std::function<bool()> step;
    };
    // The cases run in order on one project and build on each other: the first renames rock to
    // boulder, the second deletes boulder by its new name, and the last trashes the `a` that the
    // others needed. One name is echoed as a plain string, several as a bracketed list.
    const Case cases[] = {
        {"RenameItem(\"project://a/rock\", \"boulder\")",
         [&] { return commands().rename_item("project://a/rock", "boulder", nullptr); }},
        {"DeleteItems(\"project://a/boulder\")",
         [&] { return commands().delete_items(CoreVector<CoreString>{"project://a/boulder"}, nullptr); }},
        {"DeleteItems([\"project://a/tree\", \"project://b\"])",
         [&] { return commands().delete_items(CoreVector<CoreString>{"project://a/tree", "project://b"}, nullptr); }},
        {"TrashItems(\"project://a\")",
         [&] { return commands().trash_items(CoreVector<CoreString>{"project://a"}, nullptr); }},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.step()) << c.echo;
        // The command just run is the current one, so its echo can be read straight after the
        // step.
        CoreSharedPointer<OfCommand> done = manager().get_current_command();
        ASSERT_TRUE(done.get()) << c.echo;
        EXPECT_EQ(done->echo(), CoreString(c.echo));
    }
    // Another command after them is echoed as before.
    ASSERT_NE(commands().create_object("pebble", "Thing", "", root->get_full_name(), nullptr), nullptr);
    // Made in the root, since the cases above have removed both `a` and `b`.
    EXPECT_EQ(manager().get_current_command()->echo(), CoreString("CreateObject()"));
}

TEST_F(CommandsTest, PositionsUndoToWhatWasThere)
{
    // Only the rock gets a position beforehand, so undo has two cases to restore: an earlier value
    // and none at all.
    rock->set_position("graph", RUzuzVec2<int>(1, 2));
    // An item without a position in "graph" reads as "none;", which keeps it apart from one placed
    // at 0,0.
    const auto positions = [&] {
        RUzuzVec2<int> p(0, 0);
        std::string text;
        for (OfItem* i : {static_cast<OfItem*>(rock), static_cast<OfItem*>(tree)})
            text += i->get_position("graph", p) ? std::to_string(p[0]) + "," + std::to_string(p[1]) + ";" : "none;";
        return text;
    };
    CoreVector<RUzuzVec2<int>> at;
    at.add(RUzuzVec2<int>(10, 10));
    at.add(RUzuzVec2<int>(30, 50));
    expect_undo_redo([&] { return commands().set_items_positions(items({rock, tree}), at, "graph", nullptr); },
                     positions);
    EXPECT_EQ(positions(), "10,10;30,50;");
    // The helper left the step redone, so this one undo goes back to the start: the rock returns
    // to 1,2 and the tree has no position again.
    manager().undo();
    EXPECT_EQ(positions(), "1,2;none;");
}

TEST_F(CommandsTest, GroupsAndCombinersUndoAndRedo)
{
    // The same names serve both steps, so grouping must leave the rock and tree findable under
    // them for the combiner.
    CoreVector<CoreString> names_of;
    names_of.add(rock->get_full_name());
    names_of.add(tree->get_full_name());
    OfObject* group = nullptr;
    expect_undo_redo(
        [&] {
            group = commands().group_items(names_of, b->get_full_name(), nullptr);
            return group && group->get_class_name() == "Group" && group->get_context() == b;
        },
        [&] { return names(); });
    expect_undo_redo(
        [&] {
            OfObject* combiner = commands().combine_items(names_of, b->get_full_name(), nullptr);
            return combiner && combiner->get_class_name() == "SceneObjectCombiner";
        },
        [&] { return names(); });
    const char* const pivots[] = {"Origin", "First Item", "Last Item", "Bounding Box Center", "Bounding Box Bottom"};
    // The values 0 to 4 each have a name; 5, the first past the end, must give "Unknown".
    for (int p = 0; p < 5; ++p)
        EXPECT_EQ(AppBuiltinCommands::get_combine_items_pivot_name(static_cast<AppBuiltinCommands::CombineItemsPivot>(p)),
                  pivots[p]);
    EXPECT_EQ(AppBuiltinCommands::get_combine_items_pivot_name(static_cast<AppBuiltinCommands::CombineItemsPivot>(5)),
              "Unknown");
}

TEST_F(CommandsTest, TwoInOneBatchUndoAsOneStep)
{
    const std::string before = names();
    const int cursor = manager().get_history_cursor();
    // Commands inside a batch take effect at once, so the object made by the first can be handed
    // to the second. Only the history entry waits for end_batch().
    manager().begin_batch("CreateObjectAtPosition");
    OfObject* made = commands().create_object("stone", "Thing", "", a->get_full_name(), nullptr);
    ASSERT_NE(made, nullptr);
    CoreVector<RUzuzVec2<int>> at;
    at.add(RUzuzVec2<int>(120, 40));
    ASSERT_TRUE(commands().set_items_positions(items({made}), at, "graph", nullptr));
    manager().end_batch();
    // Two commands, one entry: the cursor moves by one, not two.
    EXPECT_EQ(manager().get_history_cursor(), cursor + 1);
    const std::string after = names();
    manager().undo();
    EXPECT_EQ(names(), before);
    manager().redo();
    EXPECT_EQ(names(), after);
    // names() can't show the position, so it is read from the item itself, found by name since the
    // redo may have made a new one. Redo must run creation before placement for 120,40 to be
    // there.
    OfItem* again = item("project://a/stone");
    ASSERT_NE(again, nullptr);
    RUzuzVec2<int> p(0, 0);
    ASSERT_TRUE(again->get_position("graph", p));
    EXPECT_EQ(p[0], 120);
    EXPECT_EQ(p[1], 40);
}

TEST_F(CommandsTest, Predicates)
{
    EXPECT_TRUE(AppBuiltinCommands::is_context_writable(*a));
    EXPECT_TRUE(AppBuiltinCommands::is_item_move_allowed(*rock, *b));
    // A move to the context the item is already in is refused, while a copy into that same context
    // is allowed.
    EXPECT_FALSE(AppBuiltinCommands::is_item_move_allowed(*rock, *a));
    EXPECT_FALSE(AppBuiltinCommands::is_item_move_allowed(*a, *a));
    EXPECT_TRUE(AppBuiltinCommands::is_item_copy_to_allowed(*rock, *a, false));
    EXPECT_TRUE(AppBuiltinCommands::is_item_instantiate_allowed(*rock, *b));
    // A context inside `a` is as much out of bounds for copies and instances of `a` as `a` itself
    // would be for a move.
    OfContext* inner = a->add_context("inner", nullptr);
    EXPECT_FALSE(AppBuiltinCommands::is_item_copy_to_allowed(*a, *inner, false));  // into itself
    EXPECT_FALSE(AppBuiltinCommands::is_item_instantiate_allowed(*a, *inner));
    b->set_content_locked(true);
    EXPECT_FALSE(AppBuiltinCommands::is_context_writable(*b));
    EXPECT_FALSE(AppBuiltinCommands::is_item_move_allowed(*rock, *b));
    // The lock is lifted before the read-only flag is set, so each is shown to block writing
    // without the other.
    b->set_content_locked(false);
    b->set_read_only(true);
    EXPECT_FALSE(AppBuiltinCommands::is_context_writable(*b));
}

TEST_F(CommandsTest, FileReferencesByName)
{
    // The first argument is the full name of the parent context, the second an array of strings,
    // left empty here.
    CoreArray<OfCommandArgument> args(2);
    args[0] = OfCommandArgument(b->get_full_name());
    args[1] = OfCommandArgument(CoreArray<CoreString>());
    OfCommandArgument result;
    const std::string before = names();
    // Called through the registrar with packed arguments: 0 means success, and `result` then holds
    // the new context.
    ASSERT_EQ(CommandRegistrar::call(AppBuiltinCommands::s_create_file_reference, args, result), 0);
    OfContext* reference = static_cast<OfContext*>(result);
    ASSERT_NE(reference, nullptr);
    EXPECT_EQ(reference->get_parent(), b);
    EXPECT_TRUE(reference->get_engine().is_file_reference_engine());
    // The name is kept because the redo below makes a new context; after it, `reference` must not
    // be used.
    const CoreString reference_name = reference->get_full_name();
    const std::string after = names();
    manager().undo();
    EXPECT_EQ(names(), before);
    manager().redo();  // a new context of that name
    EXPECT_EQ(names(), after);
    // Undo and redo add no calls of their own, so the one request is still the only record.
    const std::vector<AppBuiltinCommands::Call> calls = commands().get_calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].name, "CreateFileReference");
    EXPECT_EQ(calls[0].arguments, b->get_full_name() + " []");

    // Made local, the reference takes the project engine; undo gives it back.
    CoreVector<CoreString> paths;
    paths.add(reference_name);
    // Fetched again by name, for the redone context.
    OfContext* made = app.get_factory().get_context(reference_name);
    ASSERT_NE(made, nullptr);
    ASSERT_TRUE(commands().make_local_context(paths, nullptr));
    EXPECT_FALSE(made->get_engine().is_file_reference_engine());
    manager().undo();
    // The same pointer is read before and after the undo: making a reference local swaps the
    // context's engine and leaves the context in place.
    EXPECT_TRUE(made->get_engine().is_file_reference_engine());

    args[0] = OfCommandArgument(CoreString("project://nowhere"));
    EXPECT_NE(CommandRegistrar::call(AppBuiltinCommands::s_create_file_reference, args, result), 0);
}

}  // namespace

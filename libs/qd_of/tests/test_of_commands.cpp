// Commands: argument values and their conversions, signatures and their
// documentation, callers and the registrar, batches, the command manager and
// its undo history.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "qd_base/testing/core_log_capture.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_command.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/testing/of_test_app.h"

namespace {

using Arg = OfCommandArgument;

// The pointer from get_data() belongs to a temporary CoreString, so the characters are copied into
// the std::string before that temporary goes away at the end of the statement.
std::string text(const Arg& a) { return static_cast<CoreString>(a).get_data(); }

// ---- Arguments ----------------------------------------------------------------------------

TEST(OfCommandArgument, ScalarConversionsTable)
{
    const float nan = std::nanf("");
    // A null as_text leaves the text form of that row unchecked. For as_int, 2.7 and -2.7 are cut
    // toward zero to 2 and -2, NaN gives 0, and 4294967295u wraps to -1 while its double stays
    // 4294967295.0.
    const struct {
        Arg arg;
        int as_int;
        double as_double;
        bool as_bool;
        const char* as_text;
    } rows[] = {
        {Arg(), 0, 0.0, false, ""},
        {Arg(true), 1, 1.0, true, "true"},
        {Arg(static_cast<short>(-7)), -7, -7.0, true, "-7"},
        {Arg(2.7), 2, 2.7, true, nullptr},
        {Arg(-2.7), -2, -2.7, true, nullptr},
        {Arg(0.0f), 0, 0.0, false, nullptr},
        {Arg(nan), 0, std::nan(""), false, nullptr},
        {Arg(4294967295u), -1, 4294967295.0, true, "4294967295"},
        {Arg(1e300), 2147483647, 1e300, true, nullptr},  // saturates, never undefined
        {Arg("42"), 42, 42.0, true, "42"},
        {Arg(CoreString("x y")), 0, 0.0, false, "x y"},
        {Arg(CoreVector<int>{1, 2}), 0, 0.0, false, ""},  // arrays are not read as scalars
        {Arg(RUzuzVec2<int>(1, 2)), 0, 0.0, false, "(1, 2)"},
    };
    for (const auto& r : rows) {
        // Adds the argument's type name to a failure message, since the rows share the same
        // expectations and would otherwise look alike.
        SCOPED_TRACE(Arg::get_type_name(r.arg.get_type()).get_data());
        EXPECT_EQ(static_cast<int>(r.arg), r.as_int);
        // NaN compares unequal to itself, so that row needs isnan instead of EXPECT_DOUBLE_EQ. Its
        // bool form is false, like that of zero.
        if (std::isnan(r.as_double)) {
            EXPECT_TRUE(std::isnan(static_cast<double>(r.arg)));
        } else {
            EXPECT_DOUBLE_EQ(static_cast<double>(r.arg), r.as_double);
        }
        EXPECT_EQ(static_cast<bool>(r.arg), r.as_bool);
        if (r.as_text) {
            EXPECT_EQ(text(r.arg), r.as_text);
        }
    }
}

TEST(OfCommandArgument, TypesCountsElementsAndNames)
{
    const Arg none;
    EXPECT_EQ(none.get_type(), Arg::TYPE_NONE);
    EXPECT_EQ(none.get_count(), 0u);
    EXPECT_EQ(Arg::get_type_name(none.get_type()), "TYPE_NONE");

    // An empty array keeps its array type and differs from an absent argument only by that type,
    // because both report a count of 0.
    const Arg empty{CoreVector<int>()};
    EXPECT_EQ(empty.get_type(), Arg::TYPE_ARRAY_INT);
    EXPECT_EQ(empty.get_count(), 0u);
    // Indexing past the end gives a TYPE_NONE argument instead of failing. The same holds for
    // values[3] below, where the last valid index is 2.
    EXPECT_EQ(empty[0].get_type(), Arg::TYPE_NONE);
    EXPECT_EQ(static_cast<CoreArray<int>>(empty).get_count(), 0u);

    const Arg values{CoreVector<double>{1.5, 2.5, 3.5}};
    EXPECT_EQ(values.get_type(), Arg::TYPE_ARRAY_DOUBLE);
    EXPECT_EQ(values[2].get_type(), Arg::TYPE_DOUBLE);
    EXPECT_DOUBLE_EQ(static_cast<double>(values[2]), 3.5);
    EXPECT_EQ(values[3].get_type(), Arg::TYPE_NONE);

    // Deep copies: the copy outlives the original.
    Arg copy;
    {
        const Arg strings{CoreVector<CoreString>{"a", "b"}};
        copy = strings;
    }
    EXPECT_EQ(text(copy[1]), "b");

    // String literals are const, while this array type wants char**, hence the const_cast. The
    // characters must not be written through it.
    const char* raw[] = {"p", "q"};
    const Arg from_c{CoreBasicArray<char*>(const_cast<char**>(raw), 2)};
    EXPECT_EQ(from_c.get_type(), Arg::TYPE_ARRAY_STRING);
    EXPECT_EQ(text(from_c[0]), "p");

    // The type is a plain int so that numbers such as 35 and -1 can be cast to Arg::Type as well.
    // TYPE_ITEM and TYPE_ARRAY_ITEM are real enumerators, yet they also report TYPE_UNKNOWN.
    const struct {
        int type;
        const char* name;
    } names[] = {{Arg::TYPE_ITEM, "TYPE_UNKNOWN"},           {Arg::TYPE_ARRAY_ITEM, "TYPE_UNKNOWN"},
                 {35, "TYPE_UNKNOWN"},                       {-1, "TYPE_UNKNOWN"},
                 {Arg::TYPE_OBJECT, "TYPE_OBJECT"},          {Arg::TYPE_FLOAT, "TYPE_FLOAT"},
                 {Arg::TYPE_ARRAY_MATRIX4X4D, "TYPE_ARRAY_MATRIX4X4D"}};
    for (const auto& n : names) EXPECT_EQ(Arg::get_type_name(Arg::Type(n.type)), n.name);
}

TEST(OfCommandArgument, PointersVectorsAndMatrices)
{
    OfTestApp app;
    // The class has to exist before add_object can create a "Box", and the null check that follows
    // guards the later uses of box->get_full_name().
    app.get_factory().get_classes().add_from_cid("class \"Box\"");
    OfObject* box = app.get_factory().add_object("box", "Box");
    ASSERT_NE(box, nullptr);

    const Arg object(box);
    // Reading the pointer checks the kind of the object: box comes back as OfItem and as OfObject,
    // but as null when an OfContext is asked for.
    EXPECT_EQ(static_cast<OfItem*>(object), box);
    EXPECT_EQ(static_cast<OfObject*>(object), box);
    EXPECT_EQ(static_cast<OfContext*>(object), nullptr);
    EXPECT_EQ(static_cast<CoreString>(object), box->get_full_name());
    EXPECT_EQ(static_cast<OfObject*>(Arg("box")), nullptr);  // a name is not looked up here
    EXPECT_EQ(text(Arg(static_cast<OfObject*>(nullptr))), "");

    // The null entry shows that a list may have gaps. As text it becomes an empty string, so
    // positions in list_names still match those in objects.
    OfObject* objects[] = {box, nullptr};
    const Arg list{CoreBasicArray<OfObject*>(objects, 2)};
    const CoreArray<CoreString> list_names = list;
    EXPECT_EQ(list_names[0], box->get_full_name());
    EXPECT_EQ(list_names[1], "");
    EXPECT_EQ(static_cast<CoreArray<OfObject*>>(list)[0], box);
    // The kind is checked per element, so box turns into null in a list of contexts while its slot
    // remains.
    EXPECT_EQ(static_cast<CoreArray<OfContext*>>(list)[0], nullptr);

    const Arg vecs{CoreVector<RUzuzVec2<int>>{{1, 2}, {3, 4}}};
    const CoreArray<CoreString> vec_texts = vecs;
    ASSERT_EQ(vec_texts.get_count(), 2u);
    EXPECT_EQ(vec_texts[0], "(1, 2)");
    EXPECT_EQ(vec_texts[1], "(3, 4)");
    EXPECT_EQ(static_cast<CoreArray<RUzuzVec2<int>>>(vecs)[1].y, 4);

    // A scalar is not read by the array conversions: one zero element.
    const CoreArray<int> from_scalar = Arg(7);
    ASSERT_EQ(from_scalar.get_count(), 1u);
    EXPECT_EQ(from_scalar[0], 0);
    const CoreArray<int> from_strings = Arg(CoreVector<CoreString>{"3", "-4"});
    EXPECT_EQ(from_strings[1], -4);

    // A non-matrix argument reads as the identity through this getter, whereas the array
    // conversion of a single matrix at the end of this test yields a zero matrix.
    EXPECT_TRUE(Arg(5).get_as_ruzuz_matrix4x4d().is_identity());
    const RUzuzVec3<double> v3 = Arg(RUzuzVec2<double>(1, 2));
    EXPECT_EQ(v3.x, 0.0);  // another vector kind gives the zero vector
    RUzuzMatrix4x4<double> m;
    m.m[0][3] = 5;
    EXPECT_EQ(Arg(m).get_as_ruzuz_matrix4x4d().m[0][3], 5);
    // The text runs along the rows, so m[0][3] = 5 comes fourth. The 13 characters compared cover
    // exactly the first row with its trailing separator.
    EXPECT_EQ(text(Arg(m)).substr(0, 13), "(1, 0, 0, 5, ");
    EXPECT_TRUE(static_cast<CoreArray<RUzuzMatrix4x4<double>>>(Arg(m))[0] == RUzuzMatrix4x4<double>::zero());
}

// ---- Test commands --------------------------------------------------------------------------

// What the test commands did, in order.
std::vector<std::string> g_trace;

// Records its runs; fails when its first argument is "fail"; calls the
// command named by its second argument from inside its run.
class TraceCommand : public OfCommand {
public:
    // Without arguments the name becomes "-". A second argument that has no text form, such as an
    // integer array, leaves m_inner empty and so starts no inner command.
    explicit TraceCommand(const CoreArray<Arg>& args)
        : m_name(args.is_empty() ? CoreString("-") : static_cast<CoreString>(args[0])),
          m_inner(args.get_count() > 1 ? static_cast<CoreString>(args[1]) : CoreString())
    {
    }
    bool do_exec() override
    {
        // Recorded before the inner call, so an outer command comes ahead of the commands it
        // starts in g_trace.
        g_trace.push_back("do " + std::string(m_name.get_data()));
        if (m_inner == "custom") {
            // The custom call comes first and the plain one second, so that inner_result shows
            // whether the plain call still counts as a sub-command after the custom one has
            // finished.
            CommandRegistrar::call_custom_set_value_cmd("trace", CoreVector<Arg>{Arg("custom")});
            inner_result = CommandRegistrar::call("trace", CoreVector<Arg>{Arg("inner")});
        } else if (!m_inner.is_empty()) {
            inner_result = CommandRegistrar::call(m_inner, CoreVector<Arg>{Arg("inner")});
        }
        // The failure is reported only after the run was recorded, so a failing command still
        // leaves its "do fail" entry in g_trace.
        return m_name != "fail";
    }
    bool unexec() override
    {
        g_trace.push_back("undo " + std::string(m_name.get_data()));
        return true;
    }
    // The registrar's call with a result parameter hands this value back, which is how "r" reaches
    // the caller in the registrar test.
    OfCommandArgument get_return_value() override { return Arg(m_name); }
    // Holds what CommandRegistrar::call returned. The starting value -2 differs from the 0 and 1
    // seen in these tests, so it means that no inner call was made.
    int inner_result = -2;

private:
    CoreString m_name;
    CoreString m_inner;
};

// Returns a new command as a raw pointer that the receiver must own. The void pointer is the user
// data of the registration and is not used here.
OfCommand* make_trace(void*, const CoreArray<Arg>& args) { return new TraceCommand(args); }
// Stands for a command that cannot be built: it can be registered and looked up, but calling it
// through the registrar gives 1.
OfCommand* make_none(void*, const CoreArray<Arg>&) { return nullptr; }

// Keeps the event names in the order they were raised, so tests can check the sequence as well as
// the number.
struct EventCount {
    std::vector<std::string> names;
    static void on(OfCommandManager&, const CoreString& name, void* user)
    {
        static_cast<EventCount*>(user)->names.push_back(name.get_data());
    }
    void listen(OfCommandManager& manager)
    {
        // The raw this pointer is registered as user data for four events, so the object must
        // neither move nor die while the manager can still raise them.
        for (const char* n : {"EVT_ID_COMMAND_MANAGER_HISTORY_CHANGED", "EVT_ID_COMMAND_MANAGER_UNDO",
                              "EVT_ID_COMMAND_MANAGER_REDO", "EVT_ID_COMMAND_MANAGER_CURSOR_CHANGED"})
            EventObject::connect<OfCommandManager>(manager, n, &EventCount::on, this);
    }
};

class OfCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        // g_trace is a global and would otherwise carry the entries of an earlier test into this
        // one.
        g_trace.clear();
        manager = &app.get_command_manager();
        // Registering a name twice gives one caller with two signatures in the order of
        // registration. Other tests rely on that order, with the one-string form at index 0 and
        // the two-string form at index 1.
        CommandRegistrar::register_command("trace", &make_trace, Arg::TYPE_STRING, "name");
        CommandRegistrar::register_command("trace", &make_trace, Arg::TYPE_STRING, "name", Arg::TYPE_STRING, "inner");
    }
    // Runs "trace" through its one-string signature. The result is an empty pointer when the
    // command fails, as with the name "fail".
    CoreSharedPointer<OfCommand> run(const char* name) { return manager->get_caller("trace")->call(nullptr, Arg(name)); }

    EventCount events;  // outlives the manager, which raises an event as it goes
    OfTestApp app;
    // Borrowed from app and set in SetUp, so it is valid only as long as app is.
    OfCommandManager* manager = nullptr;
};

// ---- Signatures, docs, callers --------------------------------------------------------------

TEST_F(OfCommands, SignatureSelectionAndWrongCallMessage)
{
    OfCommandCaller* num = CommandRegistrar::register_command("num", &make_trace, Arg::TYPE_INT, "i");
    CommandRegistrar::register_command("num", &make_trace, Arg::TYPE_DOUBLE, "d");
    CommandRegistrar::register_command("num", &make_trace, Arg::TYPE_OBJECT, "o", Arg::TYPE_ARRAY_INT, "list");
    ASSERT_EQ(num->get_signatures().get_count(), 3u);
    EXPECT_EQ(CommandRegistrar::get_command("num"), num);
    // The count is of names, not signatures: "trace" and "num" make 2, although five signatures
    // are registered.
    EXPECT_EQ(CommandRegistrar::get_commands_count(), 2u);

    const OfCommandSignature* const* sigs = num->get_signatures().get_data();
    // Matching accepts related types: an unsigned 3 fits TYPE_INT, and further down a string fits
    // TYPE_OBJECT and an unsigned array fits TYPE_ARRAY_INT. The double selects its own signature
    // although the integer one was registered first.
    EXPECT_EQ(num->get_signature(CoreVector<Arg>{Arg(3u)}), sigs[0]);
    EXPECT_EQ(num->get_signature(CoreVector<Arg>{Arg(3.0)}), sigs[1]);
    EXPECT_EQ(num->get_signature(CoreVector<Arg>{Arg("/box"), Arg(CoreVector<unsigned int>{1})}), sigs[2]);
    EXPECT_EQ(num->get_signature(CoreVector<Arg>{}), nullptr);

    CoreLogCapture log;
    // Only the third signature takes two arguments, and a float does not fit its object parameter,
    // so nothing runs and the message lists the types that were given.
    EXPECT_FALSE(num->call(nullptr, Arg(1.0f), Arg(true)));
    EXPECT_EQ(log.get_texts(1), (std::vector<CoreString>{"Command 'num' called with wrong argument number or type\n"
                                                         "Given argument types:\nTYPE_FLOAT\nTYPE_BOOL"}));
    // The forty-place call stops at the first absent argument.
    EXPECT_TRUE(num->call(nullptr, Arg("/box"), Arg(CoreVector<int>{1}), Arg(), Arg(9)));
    // Only "/box" and the array are left to match the third signature. The array has no text form,
    // so TraceCommand starts no inner command and there is a single entry.
    EXPECT_EQ(g_trace, (std::vector<std::string>{"do /box"}));
}

TEST_F(OfCommands, DocsLandOnTheLatestSignature)
{
    OfCommandCaller* caller = CommandRegistrar::get_command("trace");
    CommandSignatureDoc doc("trace", "Traces.");
    doc.add_arg_doc("name", "first");
    doc.add_arg_doc("name", "second");
    // Documenting the same argument name again replaces the earlier text instead of adding a
    // second entry.
    EXPECT_EQ(*doc.get_cmd_args_doc().find("name"), "second");
    CommandRegistrar::add_command_doc(doc);
    CommandRegistrar::add_command_doc(CommandSignatureDoc("trace", "Later."));
    CommandRegistrar::add_command_doc(CommandSignatureDoc("nobody", "Dropped."));
    const auto& docs = CommandRegistrar::get_commands_docs();
    // Three documents were added but one remains: "Later." replaced "Traces." on the same
    // signature, and the document for the unknown name "nobody" was discarded.
    EXPECT_EQ(docs.get_count(), 1u);
    EXPECT_EQ(docs.find(caller->get_signatures()[0]), nullptr);
    EXPECT_EQ(docs.find(caller->get_signatures()[1])->get_cmd_doc(), "Later.");

    const OfCommandSignature fresh;
    EXPECT_TRUE(fresh.get_script_visibility());
    EXPECT_TRUE(fresh.get_argument_types().is_empty());
}

TEST_F(OfCommands, EchoTexts)
{
    // An empty array writes no text of its own, and between other arguments it adds no separator
    // either, but a 5 after a leading empty array still brings its comma. Arrays of several values
    // get brackets and a single value does not, so {7} echoes as 7. Quotes and backslashes inside
    // strings are escaped.
    const struct {
        std::vector<Arg> args;
        const char* echo;
    } rows[] = {
        {{Arg("x"), Arg(CoreVector<int>{1, 2, 3}), Arg(CoreVector<int>()), Arg(5)}, "name(\"x\", [1, 2, 3], 5)"},
        {{Arg(CoreVector<int>()), Arg(5)}, "name(, 5)"},
        {{Arg(CoreVector<int>{7})}, "name(7)"},
        {{Arg("say \"hi\" \\ bye")}, "name(\"say \\\"hi\\\" \\\\ bye\")"},
        {{Arg(static_cast<OfObject*>(nullptr)), Arg(RUzuzVec2<int>(1, 2))}, "name(\"\", (1, 2))"},
        {{}, "name()"},
    };
    for (const auto& r : rows) {
        CoreVector<Arg> args;
        for (const Arg& a : r.args) args.add(a);
        EXPECT_EQ(OfCommandCaller::build_echo("name", args), r.echo);
    }
    // The capture must exist before the command runs, because the echo is logged during the call.
    // The logged line is the echo with a line break added.
    CoreLogCapture log;
    CoreSharedPointer<OfCommand> done = run("a");
    ASSERT_TRUE(done);
    EXPECT_EQ(done->echo(), "trace(\"a\")");
    EXPECT_EQ(done->get_scripting_echo(), CoreString::get_null_string());
    EXPECT_EQ(log.get_texts(3), (std::vector<CoreString>{"trace(\"a\")\n"}));
}

TEST_F(OfCommands, SubCommandsFailuresAndTheRegistrar)
{
    CoreSharedPointer<OfCommand> outer = manager->get_caller("trace")->call(nullptr, Arg("outer"), Arg("trace"));
    ASSERT_TRUE(outer);
    EXPECT_EQ(static_cast<TraceCommand&>(*outer).inner_result, 1);  // ran as a sub-command
    EXPECT_EQ(g_trace, (std::vector<std::string>{"do outer", "do inner"}));
    // The inner command ran but got no history entry of its own, so one undo step covers the outer
    // command.
    EXPECT_EQ(manager->get_history().get_count(), 1u);

    CoreLogCapture log;
    // A command whose do_exec returns false gives an empty pointer, leaves the history as it was
    // and logs neither an echo nor an error.
    EXPECT_FALSE(run("fail"));
    EXPECT_EQ(manager->get_history().get_count(), 1u);
    EXPECT_EQ(log.get_count(), 0u);

    Arg result;
    // A successful call from outside any command returns 0. The value 1 stands for a sub-command
    // that ran as well as for an unknown name or a command that could not be built, so 1 alone
    // does not mean failure.
    EXPECT_EQ(CommandRegistrar::call("trace", CoreVector<Arg>{Arg("r")}, result), 0);
    EXPECT_EQ(text(result), "r");
    EXPECT_EQ(CommandRegistrar::call("unknown", CoreVector<Arg>{}), 1);
    CommandRegistrar::register_command("none", &make_none);
    EXPECT_EQ(CommandRegistrar::call("none", CoreVector<Arg>{}), 1);

    // Registering the same name straight through the manager is refused.
    log.clear();
    CommandRegistrar::register_command("dup", &make_none);
    EXPECT_EQ(CommandRegistrar::get_command("dup")->get_signatures().get_count(), 1u);
}

TEST_F(OfCommands, CreateCommandAndSignatureListing)
{
    OfCommandCaller* none = CommandRegistrar::register_command("bare", &make_none);
    CoreLogCapture log;
    none->display_signatures();
    EXPECT_EQ(log.get_texts(3), (std::vector<CoreString>{"No signature found.\n"}));
    log.clear();
    CoreArray<Arg> args{Arg(1), Arg(2.0)};
    // An integer and a double fit neither "trace" signature, so the result is null. The error goes
    // to one log level, and the list of signatures and given types goes to another.
    EXPECT_EQ(manager->get_caller("trace")->create_command(args), nullptr);
    EXPECT_EQ(log.get_texts(1), (std::vector<CoreString>{"No matching signature found for command 'trace' (2 arguments)\n"}));
    EXPECT_EQ(log.get_texts(3), (std::vector<CoreString>{"Found signatures:\n", "(TYPE_STRING)\n(TYPE_STRING, TYPE_STRING)\n",
                                                        "Given arguments:\n", "TYPE_INT", ", ", "TYPE_DOUBLE", "\n"}));
    CoreArray<Arg> good{Arg("built")};
    // create_command hands over a raw pointer that the caller must free, hence the unique_ptr.
    std::unique_ptr<OfCommand> built(manager->get_caller("trace")->create_command(good));
    ASSERT_TRUE(built);
    EXPECT_TRUE(g_trace.empty());  // built, not run
}

TEST_F(OfCommands, CustomSetValueCommands)
{
    app.get_factory().get_classes().add_from_cid("class \"Base\"");
    app.get_factory().get_classes().add_from_cid("class \"Derived\" \"Base\" { }");
    CommandRegistrar::register_custom_set_value("trace", "Base", "size");
    CoreString name;
    // "Derived" has no entry of its own yet, so the lookup goes up to its parent "Base" and finds
    // "trace" there.
    EXPECT_TRUE(CommandRegistrar::has_custom_set_value_cmd("Derived", "size", name));
    EXPECT_EQ(name, "trace");
    CommandRegistrar::register_custom_set_value("derived_cmd", "Derived", "size");
    // Once "Derived" has its own entry for "size", that one wins over the inherited one.
    EXPECT_TRUE(CommandRegistrar::has_custom_set_value_cmd("Derived", "size", name));
    EXPECT_EQ(name, "derived_cmd");
    EXPECT_FALSE(CommandRegistrar::has_custom_set_value_cmd("Derived", "other"));
    EXPECT_FALSE(CommandRegistrar::has_custom_set_value_cmd("Missing", "size"));

    // Called from inside a command it is recorded on its own, and the outer
    // command's later calls stay sub-commands.
    CoreSharedPointer<OfCommand> outer = manager->get_caller("trace")->call(nullptr, Arg("outer"), Arg("custom"));
    ASSERT_TRUE(outer);
    EXPECT_EQ(g_trace, (std::vector<std::string>{"do outer", "do custom", "do inner"}));
    EXPECT_EQ(static_cast<TraceCommand&>(*outer).inner_result, 1);
    // The custom command finishes while the outer one is still running, so it is recorded first at
    // index 0 and the outer one follows at index 1.
    ASSERT_EQ(manager->get_history().get_count(), 2u);
    EXPECT_EQ(manager->get_history()[0]->echo(), "trace(\"custom\")");
    EXPECT_EQ(manager->get_history()[1].get(), outer.get());
}

// ---- History ----------------------------------------------------------------------------------

TEST_F(OfCommands, BoundedHistoryWithCursor)
{
    app.set_history_size(100);
    CoreLogCapture log;
    manager->echo_command(false);
    for (int i = 0; i < 1000; ++i) run(std::to_string(i).c_str());
    // Of the names 0 to 999, the bound of 100 keeps 900 to 999. The cursor is the index of the
    // last applied command, here 99.
    EXPECT_EQ(manager->get_history().get_count(), 100u);
    EXPECT_EQ(manager->get_history_cursor(), 99);
    EXPECT_EQ(manager->get_history()[0]->echo(), "trace(\"900\")");
    for (int i = 0; i < 150; ++i) manager->undo();
    // Only 100 of the 150 undo calls have something to undo and the rest do nothing. A cursor of
    // -1 means that no recorded command is applied.
    EXPECT_EQ(manager->get_history_cursor(), -1);
    EXPECT_FALSE(manager->is_undoable());
    EXPECT_EQ(g_trace.back(), "undo 900");
    manager->redo();
    manager->redo();
    EXPECT_EQ(g_trace.back(), "do 901");

    // Lowering the bound trims the history on the next command.
    for (int i = 0; i < 98; ++i) manager->redo();
    // The two earlier redo calls left the cursor at 1, and 98 more bring it to 99. With nothing
    // left to redo, the next command trims old entries at the front and cuts none at the end.
    app.set_history_size(10);
    run("last");
    EXPECT_EQ(manager->get_history().get_count(), 10u);
    EXPECT_EQ(manager->get_history_cursor(), 9);
    // The ten kept entries are 991 to 999 followed by "last", which puts 999 at index 8.
    EXPECT_EQ(manager->get_history()[8]->echo(), "trace(\"999\")");
    EXPECT_EQ(manager->get_current_command()->echo(), "trace(\"last\")");
}

TEST_F(OfCommands, UndoRedoCutsAndEvents)
{
    events.listen(*manager);
    // With an empty history, undo and redo do nothing and raise no event.
    manager->undo();
    manager->redo();
    EXPECT_TRUE(events.names.empty());

    run("1");
    run("2");
    run("3");
    manager->undo();
    manager->undo();
    run("4");
    // Two undo calls leave only "1" applied, so running "4" cuts off "2" and "3", and the history
    // becomes 1, 4.
    EXPECT_EQ(manager->get_history().get_count(), 2u);
    EXPECT_EQ(manager->get_history_cursor(), 1);
    EXPECT_FALSE(manager->is_redoable());
    for (int i = 5; i <= 6; ++i) run(std::to_string(i).c_str());

    events.names.clear();
    g_trace.clear();
    // The history is now 1, 4, 5, 6 with the cursor at 3. Moving to index 0 undoes the later
    // commands from the newest down and keeps "1" applied.
    manager->set_current_command(0u);
    EXPECT_EQ(g_trace, (std::vector<std::string>{"undo 6", "undo 5", "undo 4"}));
    EXPECT_EQ(events.names.size(), 7u);
    EXPECT_EQ(events.names[0], "EVT_ID_COMMAND_MANAGER_UNDO");
    EXPECT_EQ(events.names.back(), "EVT_ID_COMMAND_MANAGER_CURSOR_CHANGED");
    // The command can also be given by pointer, and the manager then redoes up to its place in the
    // history, index 3.
    CoreSharedPointer<OfCommand> last = manager->get_history()[3];
    manager->set_current_command(last);
    EXPECT_EQ(manager->get_history_cursor(), 3);

    // Deleting the current command undoes it and drops it with what is above.
    manager->set_current_command(2u);
    events.names.clear();
    manager->delete_current_command();
    // The cursor stood at index 2, so "5" and "6" are dropped and 1, 4 remain. The undo that
    // belongs to the deletion raises no undo event, only the history change.
    EXPECT_EQ(manager->get_history().get_count(), 2u);
    EXPECT_EQ(manager->get_history_cursor(), 1);
    EXPECT_EQ(events.names, (std::vector<std::string>{"EVT_ID_COMMAND_MANAGER_HISTORY_CHANGED"}));

    manager->clear_history();
    events.names.clear();
    // Even with nothing to delete the history event is raised. The names are cleared just before,
    // so that events from clear_history are not counted here.
    manager->delete_current_command();
    EXPECT_EQ(events.names, (std::vector<std::string>{"EVT_ID_COMMAND_MANAGER_HISTORY_CHANGED"}));
}

TEST_F(OfCommands, ManagerBatches)
{
    events.listen(*manager);
    // A batch that closes without commands leaves no history entry and raises none of the events
    // listened to.
    manager->begin_batch("empty");
    manager->end_batch();
    EXPECT_TRUE(events.names.empty());
    EXPECT_TRUE(manager->get_history().is_empty());

    CoreLogCapture log;
    EXPECT_TRUE(manager->get_batch_names().is_empty());
    manager->begin_batch("outer");
    manager->begin_batch("inner");
    run("a");
    const CoreVector<CoreString> open = manager->get_batch_names();
    EXPECT_EQ(std::vector<CoreString>(open.begin(), open.end()), (std::vector<CoreString>{"outer", "inner"}));
    // Closing the inner batch puts it into the outer one as a single command. Nothing reaches the
    // history until the outermost batch ends.
    manager->end_batch();
    run("b");
    EXPECT_EQ(manager->get_batch_level(), 1u);
    ASSERT_EQ(manager->get_batch_names().get_count(), 1u);
    EXPECT_EQ(manager->get_batch_names()[0], "outer");
    manager->end_batch();
    ASSERT_EQ(manager->get_history().get_count(), 1u);
    const auto& outer = static_cast<const OfCommandManager::Batch&>(*manager->get_history()[0]);
    EXPECT_TRUE(outer.is_batch());
    // The two commands are the inner batch holding "a" and the plain command "b".
    EXPECT_EQ(outer.get_commands().get_count(), 2u);
    EXPECT_TRUE(outer.get_commands()[0]->is_batch());
    EXPECT_EQ(outer.echo(), "trace(\"a\")\ntrace(\"b\")");
    // Asked twice on purpose: building the text of a batch must not add to the text of an earlier
    // call.
    EXPECT_EQ(outer.echo(), "trace(\"a\")\ntrace(\"b\")");
    // Commands inside a batch are not logged one by one. Their joined echo appears once, for the
    // outermost batch.
    EXPECT_EQ(log.get_texts(3), (std::vector<CoreString>{"trace(\"a\")\ntrace(\"b\")\n"}));

    g_trace.clear();
    manager->undo();
    // Undo goes backwards through the batch and into the nested one, so "b" is undone before "a".
    // Redo runs forwards and ends with "b".
    EXPECT_EQ(g_trace, (std::vector<std::string>{"undo b", "undo a"}));
    manager->redo();
    EXPECT_EQ(g_trace.back(), "do b");

    manager->begin_batch("dropped");
    run("c");
    manager->cancel_batch();
    EXPECT_TRUE(manager->get_batch_names().is_empty());
    EXPECT_EQ(manager->get_history().get_count(), 1u);
    // Cancelling forgets the batch but does not undo it: "c" has run, stays applied and has no
    // history entry.
    EXPECT_EQ(g_trace.back(), "do c");

    // While the history is disabled, commands and batches still run, but closing the batch adds no
    // entry.
    manager->disable_history();
    manager->begin_batch("off");
    run("d");
    manager->end_batch();
    manager->enable_history();
    EXPECT_EQ(manager->get_history().get_count(), 1u);
}

TEST_F(OfCommands, EchoLoggingSwitchAndLongTexts)
{
    CoreLogCapture log;
    // Switching off is counted: after two calls with false, the first call with true still leaves
    // the echo off, and only the second turns it on.
    manager->echo_command(false);
    manager->echo_command(false);
    manager->echo_command(true);
    run("quiet");
    EXPECT_EQ(log.get_count(), 0u);
    manager->echo_command(true);
    EXPECT_TRUE(manager->is_echo_command());
    // One call too many logs a warning and leaves the echo on.
    manager->echo_command(true);
    EXPECT_EQ(log.get_texts(2), (std::vector<CoreString>{"OfCommandManager::echo_on() was already ON.\n"}));
    EXPECT_TRUE(manager->is_echo_command());

    const std::string exact(2048 - 9, 'x');  // trace("...") is 9 characters around the name
    const std::string longer(3000, 'y');
    log.clear();
    run(exact.c_str());
    run(longer.c_str());
    const std::vector<CoreString> lines = log.get_texts(3);
    ASSERT_EQ(lines.size(), 2u);
    // The echo is exactly 2048 characters long, so it is kept whole and the line break makes it
    // 2049.
    EXPECT_EQ(lines[0].get_length(), 2049u);
    EXPECT_EQ(lines[0][2048], '\n');
    // The echo of 3009 characters is cut to 2048, and then a space, three dots and the line break
    // add 5.
    EXPECT_EQ(lines[1].get_length(), 2048u + 5u);
    EXPECT_TRUE(lines[1].ends_with("yy ...\n"));
}

// ---- Batch commands --------------------------------------------------------------------------

class TestBatch : public OfBatchCommand {
public:
    // Lets tests create a batch on the stack and call do_exec and unexec directly, without the
    // manager running or recording it.
    explicit TestBatch(OfApp& app) : OfBatchCommand(app) {}
};

TEST_F(OfCommands, BatchCommandsRunUndoAndRedo)
{
    TestBatch nothing(app);
    // A batch with no commands reports failure instead of an empty success.
    EXPECT_FALSE(nothing.do_exec());

    TestBatch batch(app);
    // add_command only queues the name and its arguments. Nothing runs before do_exec, as the
    // empty g_trace confirms.
    batch.add_command("trace", Arg("1"));
    batch.add_command("trace", Arg("2"));
    batch.add_command("trace", Arg("3"), Arg(""));
    EXPECT_TRUE(g_trace.empty());
    EXPECT_TRUE(batch.do_exec());
    EXPECT_EQ(manager->get_history().get_count(), 0u);  // sub-commands leave no entries
    EXPECT_TRUE(batch.unexec());
    EXPECT_TRUE(batch.do_exec());
    EXPECT_EQ(g_trace, (std::vector<std::string>{"do 1", "do 2", "do 3", "undo 3", "undo 2", "undo 1", "do 1", "do 2",
                                                 "do 3"}));
    // There is no echo text until set_output_text gives one; the echoes of the sub-commands are
    // not joined as they are in a manager batch.
    EXPECT_EQ(batch.echo(), "");
    batch.set_output_text("out");
    EXPECT_EQ(batch.echo(), "out");
    EXPECT_FALSE(batch.is_batch());

    // An unknown name or a failing sub-command fails the batch, and what ran
    // is undone so that no edit is left without an undo step.
    CoreLogCapture log;
    TestBatch broken(app);
    broken.add_command("trace", Arg("a"));
    broken.add_command("nobody");
    broken.add_command("trace", Arg("fail"));
    broken.add_command("trace", Arg("c"));
    g_trace.clear();
    EXPECT_FALSE(broken.do_exec());
    // The unknown name and the failure do not stop the run, so "c" is still executed. Afterwards
    // what ran is undone in reverse, including the failing command itself, while "nobody" leaves
    // no trace.
    EXPECT_EQ(g_trace, (std::vector<std::string>{"do a", "do fail", "do c", "undo c", "undo fail", "undo a"}));
}

} // namespace

// ---- The application's batch commands and progress receivers ---------------------------------

namespace {

TEST_F(OfCommands, ApplicationRunsBatchCommandsAsOneStep)
{
    EXPECT_EQ(app.get_history_size(), 50u);
    EXPECT_EQ(&app.get_command_manager(), manager);

    OfBatchCommand* batch = app.create_batch_command();
    batch->add_command("trace", Arg("x"));
    batch->add_command("trace", Arg("y"));
    app.exec_batch_command(*batch);
    ASSERT_EQ(manager->get_history().get_count(), 1u);
    // The history holds the very object that create_batch_command returned, so batch can still be
    // used below as long as its entry exists.
    EXPECT_EQ(manager->get_current_command().get(), batch);
    EXPECT_EQ(batch->echo(), "BatchCommand()");
    manager->undo();
    EXPECT_EQ(g_trace, (std::vector<std::string>{"do x", "do y", "undo y", "undo x"}));
    manager->redo();
    EXPECT_EQ(g_trace.back(), "do y");

    // A failing batch is dropped with nothing left applied, and the queue is
    // empty afterwards: the next call finds no command.
    OfBatchCommand* failing = app.create_batch_command();
    failing->add_command("trace", Arg("fail"));
    // The failed batch is not recorded, so the failing pointer must not be used after this call.
    app.exec_batch_command(*failing);
    EXPECT_EQ(manager->get_history().get_count(), 1u);
    EXPECT_EQ(g_trace.back(), "undo fail");
    EXPECT_EQ(OfApp::get_batch_command(&app, CoreArray<Arg>()), nullptr);
}

// A receiver here is a pair of a shared log and a label, so a single list shows which receivers
// were called and in what order.
struct ProgressLog {
    std::vector<std::string> calls;
    static void on(void* receiver, const CoreString& text, const float& progress)
    {
        auto* r = static_cast<std::pair<ProgressLog*, const char*>*>(receiver);
        // The cast cuts off the fraction, and the values 0.5 and 1.0 used here give exactly 50 and
        // 100.
        r->first->calls.push_back(std::string(r->second) + ":" + text.get_data() + ":" +
                                  std::to_string(static_cast<int>(progress * 100)));
    }
};

TEST_F(OfCommands, ProgressReceivers)
{
    ProgressLog log;
    std::pair<ProgressLog*, const char*> a{&log, "A"}, b{&log, "B"}, c{&log, "C"}, silent{&log, "S"};
    // A null receiver is refused, whereas a null callback is accepted further down and passed over
    // when progress is sent, so "S" never appears in the log.
    EXPECT_FALSE(app.add_progress_update_callback(nullptr, &ProgressLog::on));
    for (auto* r : {&a, &b, &c}) EXPECT_TRUE(app.add_progress_update_callback(r, &ProgressLog::on));
    EXPECT_TRUE(app.add_progress_update_callback(&silent, nullptr));
    app.remove_progress_update_callback(&a);  // the last record takes its place
    app.remove_progress_update_callback(&log);  // never added
    app.update_progress_receivers("load", 0.5f);
    // Removing the first of a, b, c, silent leaves silent, b, c, so B is still called before C.
    // Removing a receiver that was never added changes nothing.
    EXPECT_EQ(log.calls, (std::vector<std::string>{"B:load:50", "C:load:50"}));
    app.remove_progress_update_callback(&silent);
    app.remove_progress_update_callback(&b);
    log.calls.clear();
    app.update_progress_receivers("done", 1.0f);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"C:done:100"}));
}

} // namespace

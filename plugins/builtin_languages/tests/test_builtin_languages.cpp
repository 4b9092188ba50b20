// The built-in languages: four classes appended in order with their icons,
// slots 21 and 38, the caches of their syntax attributes, the completion
// builders of OSL and Python (list by list, unsorted) and of SeExpr (one
// sorted run with the expression function names, duplicates kept, on
// inputs that overflowed a bounded explicit stack), and a refused text.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "builtin_languages/builtin_languages.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_modules/module_callback_positions.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_expression.h"
#include "qd_of/of_object.h"
#include "qd_of/testing/of_test_app.h"

namespace P = ModuleCallbackPosition;

namespace {

// The slots hold functions of differing signatures, so each pointer is cast to the one slot type.
// The results are compared for equality here and not called through that type.
template <class F>
ModuleCallbackSlot slot_of(F f)
{
    return reinterpret_cast<ModuleCallbackSlot>(f);
}

// An empty list gives an empty vector, which is how a test sets up a language without words.
CoreVector<CoreString> words(std::initializer_list<const char*> list)
{
    CoreVector<CoreString> out;
    for (const char* word : list) out.add(word);
    return out;
}

// Copies into standard strings, so that one EXPECT_EQ compares order, count and duplicates
// together and prints both lists when they differ.
std::vector<std::string> plain(const CoreBasicArray<CoreString>& list)
{
    std::vector<std::string> out;
    for (const CoreString& word : list) out.push_back(word.get_data());
    return out;
}

// Each test gets its own application and class vector. A test either calls on_register_module
// itself or leaves that to language(), which registers on first need; build() then runs the
// completion builder found in the object's callback table.
class BuiltinLanguagesTest : public ::testing::Test {
protected:
    // The class texts are enciphered, so the key has to be in place before on_register_module
    // reads them.
    BuiltinLanguagesTest() { app.set_class_definition_key(QD_CLASS_DEFINITION_KEY_TEXT); }
    // The destructor body runs before the members are destroyed, so the objects go while the
    // application and its factory still exist.
    ~BuiltinLanguagesTest() override { app.get_factory().remove_all_objects(); }
    // An object of the class whose language module holds the three lists.
    ModuleLanguage& language(const char* cls, const CoreVector<CoreString>& keywords,
                             const CoreVector<CoreString>& reserved, const CoreVector<CoreString>& preprocessor)
    {
        // Registers once per test. A second call, as in the OSL and Python test, finds the vector
        // filled and uses the classes already there.
        if (classes.is_empty()) on_register_module(app, classes);
        OfObject* object = app.get_factory().add_object(CoreString("l_") + cls, cls);
        // EXPECT and not ASSERT, because the fatal assertions return without a value and this
        // function returns a reference.
        EXPECT_NE(object, nullptr);
        ModuleLanguage* module = dynamic_cast<ModuleLanguage*>(object->get_module());
        EXPECT_NE(module, nullptr);
        // The setters replace the words that came with the class text, so a test knows the whole
        // input of the builder.
        module->set_keywords(keywords);
        module->set_reserved_keywords(reserved);
        module->set_preprocessor_keywords(preprocessor);
        // Starts the completion list empty, so what it holds after build() came from that builder.
        module->clear_completion();
        return *module;
    }
    // Calls the builder through the object's table and not by its name, so the test also depends
    // on the registration having filled the slot.
    void build(ModuleLanguage& module)
    {
        const ModuleLanguageCallbacks* table = module.get_callbacks<ModuleLanguageCallbacks>();
        ASSERT_NE(table, nullptr);
        ASSERT_NE(table->build_completion_list, nullptr);
        table->build_completion_list(*module.get_object());
    }

    OfTestApp app;
    CoreVector<OfClass*> classes;
};

TEST_F(BuiltinLanguagesTest, TheFourClassesFollowWhatTheVectorHeldInOrder)
{
    // A class put in the vector beforehand shows that registration appends. It must stay at index
    // 0 with the four languages behind it, which makes five.
    OfClass* earlier = app.get_factory().get_classes().add("Earlier", "", 0);
    classes.add(earlier);
    on_register_module(app, classes);
    ASSERT_EQ(classes.get_count(), 5u);
    EXPECT_EQ(classes[0], earlier);
    const char* names[] = {"Python", "OSL", "Parser", "SeExpr"};
    // Compared by address: the class must refer to the very icon its getter returns, not to an
    // equal copy.
    const GuiIcon* icons[] = {&get_python_language_icon(), &get_osl_language_icon(), &get_parser_language_icon(),
                              &get_se_expr_language_icon()};
    // The offset of one skips the earlier class: i = 0 reads classes[1], Python, and i = 3 reads
    // classes[4], SeExpr.
    for (unsigned int i = 0; i < 4; ++i) {
        ASSERT_NE(classes[1 + i], nullptr) << names[i];
        EXPECT_EQ(classes[1 + i]->get_name(), names[i]);
        EXPECT_EQ(classes[1 + i]->get_icon(), icons[i]) << names[i];
    }
}

TEST_F(BuiltinLanguagesTest, EachClassHasItsCacheAndItsCompletionBuilder)
{
    on_register_module(app, classes);
    ASSERT_EQ(classes.get_count(), 4u);
    // What one class is expected to have: the function in its cache slot, the one in its
    // completion slot, and the class info that a made cache reports.
    struct Row {
        ModuleOda* (*oda)();
        ModuleCallbackSlot builder;
        const CoreClassInfo& info;
    };
    const Row rows[] = {
        {&oda_python_new, slot_of(&_ModulePythonCallbacks_::build_completion_list), OdaPython::class_info()},
        {&oda_osl_new, slot_of(&_ModuleOSLCallbacks_::build_completion_list), OdaOSL::class_info()},
        {&oda_parser_new, nullptr, OdaParser::class_info()},  // keeps what it inherited: nothing
        {&oda_se_expr_new, slot_of(&_ModuleSeExprCallbacks_::build_completion_list), OdaSeExpr::class_info()},
    };
    // A default table of the language kind, the reference for slots that registration must leave
    // as they were.
    const ModuleLanguageCallbacks base;
    for (unsigned int i = 0; i < 4; ++i) {
        // A cast to a reference throws when the table is of another kind, so a wrong table fails
        // the test here.
        const ModuleLanguageCallbacks& table =
            dynamic_cast<const ModuleLanguageCallbacks&>(classes[i]->get_callbacks());
        EXPECT_EQ(get_module_callbacks_slot(table, P::CREATE_ODA), slot_of(rows[i].oda)) << i;
        EXPECT_EQ(get_module_callbacks_slot(table, 38), rows[i].builder) << i;
        // The module slots are the language kind's.
        EXPECT_EQ(get_module_callbacks_slot(table, P::CREATE_MODULE),
                  get_module_callbacks_slot(base, P::CREATE_MODULE));
        EXPECT_EQ(get_module_callbacks_slot(table, P::DESTROY_MODULE),
                  get_module_callbacks_slot(base, P::DESTROY_MODULE));
        // The creator hands over a new object and the test owns it; the unique_ptr deletes it at
        // the end of each pass.
        std::unique_ptr<ModuleOda> oda(rows[i].oda());
        ASSERT_NE(oda, nullptr);
        // Class infos are compared by address, so a creator that made a plain OdaLanguage or
        // another language's cache would fail.
        EXPECT_EQ(&oda->get_class_info(), &rows[i].info) << i;
    }
}

TEST_F(BuiltinLanguagesTest, TheCacheReadsTheSyntaxAttributes)
{
    on_register_module(app, classes);
    OfObject* object = app.get_factory().add_object("osl", "OSL");
    ASSERT_NE(object, nullptr);
    std::unique_ptr<ModuleOda> made(oda_osl_new());
    OdaLanguage& oda = dynamic_cast<OdaLanguage&>(*made);
    // Before the first refresh the cache holds nothing, even though the object already has its
    // attributes.
    EXPECT_TRUE(oda.get_extensions().is_empty());
    EXPECT_TRUE(oda.get_keywords().is_empty());
    EXPECT_EQ(oda.get_help(), "");
    OfAttr* keywords = object->get_attribute(CoreString("keywords"));
    ASSERT_NE(keywords, nullptr);
    // The repeated "float" checks that the cache keeps duplicates and the order of the attribute.
    keywords->set_string(words({"float", "color", "float"}), nullptr);
    object->get_attribute(CoreString("help"))->set_string("help text");
    object->get_attribute(CoreString("rebuild_completion"))->set_bool(false);
    oda.refresh(*object);
    EXPECT_EQ(oda.get_object(), object);
    EXPECT_EQ(plain(oda.get_keywords()), (std::vector<std::string>{"float", "color", "float"}));
    // The test has not set the extensions or the comment marks, so these values come from the
    // class definition.
    EXPECT_EQ(plain(oda.get_extensions()), (std::vector<std::string>{"osl"}));
    EXPECT_EQ(plain(oda.get_block_comments()), (std::vector<std::string>{"/*", "*/"}));
    EXPECT_EQ(plain(oda.get_line_comments()), (std::vector<std::string>{"//"}));
    EXPECT_EQ(oda.get_preprocessor().get_count(), 9u);  // the whole list of the class text
    EXPECT_TRUE(oda.get_completion().is_empty());
    EXPECT_EQ(oda.get_help(), "help text");
    EXPECT_FALSE(oda.get_rebuild_completion());
    // The flag starts as false in a new cache, so the false read above could also be the default.
    // Turning it on and refreshing again shows that it is really read.
    object->get_attribute(CoreString("rebuild_completion"))->set_bool(true);
    oda.refresh(*object);
    EXPECT_TRUE(oda.get_rebuild_completion());
}

// The editors read the module's lists: they hold the class text's words from
// the start and follow an edit of the attributes.
TEST_F(BuiltinLanguagesTest, EachLanguagesModuleHoldsItsObjectsWordLists)
{
    on_register_module(app, classes);
    for (const char* cls : {"Python", "OSL", "Parser", "SeExpr"}) {
        SCOPED_TRACE(cls);
        OfObject* object = app.get_factory().add_object(CoreString("w_") + cls, cls);
        ASSERT_NE(object, nullptr);
        const ModuleLanguage* module = dynamic_cast<const ModuleLanguage*>(object->get_module());
        ASSERT_NE(module, nullptr);
        // Holds a reference to the module's own list beside the name of the attribute it must
        // match, so one loop covers all six pairs.
        struct List {
            const char* attribute;
            const CoreArray<CoreString>& words;
        };
        const List lists[] = {{"keywords", module->get_keywords()},
                              {"reserved", module->get_reserved_keywords()},
                              {"preprocessor", module->get_preprocessor_keywords()},
                              {"block_comments", module->get_block_comments()},
                              {"line_comments", module->get_line_comments()},
                              {"extensions", module->get_extensions()}};
        for (const List& list : lists) {
            CoreVector<CoreString> declared;
            object->get_attribute(CoreString(list.attribute))->get_values(declared, OfAttr::VALUE_PAGE_LIVE, true);
            EXPECT_EQ(plain(list.words), plain(declared)) << list.attribute;
        }
        // Two empty lists would also compare equal above. These checks make sure that at least the
        // keywords and extensions compared real words.
        EXPECT_FALSE(module->get_keywords().is_empty());
        EXPECT_FALSE(module->get_extensions().is_empty());
        EXPECT_EQ(module->is_rebuild_completion(), object->get_attribute(CoreString("rebuild_completion"))->get_bool());
    }
    // An edit of an attribute reaches the module's list.
    OfObject* object = app.get_factory().add_object("edited", "OSL");
    const ModuleLanguage* module = dynamic_cast<const ModuleLanguage*>(object->get_module());
    ASSERT_NE(module, nullptr);
    // The state before the edit, so that the later comparison proves a change.
    EXPECT_EQ(plain(module->get_line_comments()), std::vector<std::string>{"//"});
    // No refresh is called between these edits and the checks below: the module's lists must
    // follow the attributes by themselves.
    object->get_attribute(CoreString("keywords"))->set_string(words({"float", "color"}), nullptr);
    object->get_attribute(CoreString("line_comments"))->set_string(words({"//", "#"}), nullptr);
    // Set to false and then to true, so a flag stuck at either value fails one of the two checks.
    object->get_attribute(CoreString("rebuild_completion"))->set_bool(false);
    EXPECT_EQ(plain(module->get_keywords()), (std::vector<std::string>{"float", "color"}));
    EXPECT_EQ(plain(module->get_line_comments()), (std::vector<std::string>{"//", "#"}));
    EXPECT_FALSE(module->is_rebuild_completion());
    object->get_attribute(CoreString("rebuild_completion"))->set_bool(true);
    EXPECT_TRUE(module->is_rebuild_completion());
}

TEST_F(BuiltinLanguagesTest, OslAndPythonAddTheirListsInOrderUnsorted)
{
    // The words are out of order on purpose: an ascending sort would put "float" before "while",
    // so the expected result shows that the builder keeps list order.
    ModuleLanguage& osl = language("OSL", words({"while", "float"}), words({"shader", "P"}), words({"#include"}));
    build(osl);
    EXPECT_EQ(plain(osl.get_completion()), (std::vector<std::string>{"while", "float", "shader", "P", "#include"}));
    // Python is given a preprocessor word too, and "@" must be absent from the result, since its
    // builder takes the keywords and the reserved keywords.
    ModuleLanguage& python = language("Python", words({"yield", "def"}), words({"True", "None"}), words({"@"}));
    build(python);
    EXPECT_EQ(plain(python.get_completion()), (std::vector<std::string>{"yield", "def", "True", "None"}));
}

TEST_F(BuiltinLanguagesTest, TheSeExprRunIsTheSortedConcatenationWithFunctionNames)
{
    // "if" stands in both the keywords and the reserved keywords to test duplicates, and "#x" is
    // there to be left out.
    ModuleLanguage& se = language("SeExpr", words({"if", "local", "else"}), words({"PI", "if"}), words({"#x"}));
    CoreVector<CoreString> run;
    // Called directly, because the order and the duplicates are checked on the run itself; the
    // module's completion list is checked further down for membership.
    _ModuleSeExprCallbacks_::collect_completion(se, run);
    std::vector<std::string> expected = {"if", "local", "else", "PI", "if"};
    CoreVector<CoreString> functions;
    OfExpression::Expression::get_function_names(functions);
    // Without any function names the comparison below would say nothing about their being merged
    // into the run.
    ASSERT_FALSE(functions.is_empty());
    for (const CoreString& name : functions) expected.push_back(name.get_data());
    std::vector<CoreString> sorted;
    for (const std::string& word : expected) sorted.push_back(CoreString(word.c_str()));
    // Sorted with CoreString's own comparison, so the expected order does not rest on std::string
    // ordering words the same way.
    std::sort(sorted.begin(), sorted.end(), [](const CoreString& a, const CoreString& b) { return a < b; });
    // Fatal, because the loop below indexes both lists by the same position.
    ASSERT_EQ(run.get_count(), sorted.size());
    for (unsigned int i = 0; i < run.get_count(); ++i) EXPECT_EQ(run[i], sorted[i]) << i;
    // "if" stands in two lists: twice, side by side.
    const std::vector<std::string> got = plain(run);
    const auto first = std::find(got.begin(), got.end(), "if");
    ASSERT_NE(first, got.end());
    // Checked before first + 1 is read, which would otherwise be past the end if "if" were the
    // last word.
    ASSERT_NE(first + 1, got.end());
    EXPECT_EQ(*(first + 1), "if");
    EXPECT_EQ(std::find(got.begin(), got.end(), "#x"), got.end());  // no preprocessor keywords

    build(se);
    for (const CoreString& name : functions) EXPECT_TRUE(se.get_completion().exists(name)) << name.get_data();
    EXPECT_TRUE(se.get_completion().exists("PI"));
}

TEST_F(BuiltinLanguagesTest, AnEmptyLanguageStillGetsTheFunctionNames)
{
    // With all three lists empty the run must still hold every function name, and its count shows
    // that nothing else was added.
    ModuleLanguage& se = language("SeExpr", words({}), words({}), words({}));
    CoreVector<CoreString> run;
    _ModuleSeExprCallbacks_::collect_completion(se, run);
    CoreVector<CoreString> functions;
    OfExpression::Expression::get_function_names(functions);
    EXPECT_EQ(run.get_count(), functions.get_count());
}

// The sort needs no application, so this test does without the fixture. The three shapes are ones
// that can drive a quicksort into uneven partitions or deep nesting.
TEST(BuiltinLanguagesSort, LargeReverseSortedAndAllEqualInputsSortCorrectly)
{
    const unsigned int count = 100000;
    struct Case {
        const char* name;
        // The lambdas below capture nothing and so convert to this plain function pointer, which
        // makes the word for position i.
        CoreString (*word)(unsigned int);
    };
    const Case cases[] = {
        {"reverse",
         [](unsigned int i) {
             char text[16];
             // Counts down from w0100000 at i = 0 to w0000001 at i = 99999. The zero padding to
             // seven digits makes text order agree with numeric order.
             std::snprintf(text, sizeof(text), "w%07u", 100000 - i);
             return CoreString(text);
         }},
        {"all equal", [](unsigned int) { return CoreString("same"); }},
        {"organ pipe",
         [](unsigned int i) {
             char text[16];
             // Rises from 0 to 49999, then falls from 50000 to 1. The numbers 1 to 49999 therefore
             // occur twice, while 0 and 50000 occur once.
             std::snprintf(text, sizeof(text), "w%07u", i < 50000 ? i : 100000 - i);
             return CoreString(text);
         }},
    };
    for (const Case& c : cases) {
        CoreVector<CoreString> list;
        std::vector<CoreString> expected;
        for (unsigned int i = 0; i < count; ++i) {
            list.add(c.word(i));
            expected.push_back(c.word(i));
        }
        sort_completion_words(list);
        // The library sort is the reference. Equal words cannot be told apart, so it does not
        // matter that neither result promises a stable order.
        std::sort(expected.begin(), expected.end(), [](const CoreString& a, const CoreString& b) { return a < b; });
        // Duplicates must not be dropped: the all-equal case still has 100000 words. The check
        // also guards the indexing below.
        ASSERT_EQ(list.get_count(), count) << c.name;
        // Mismatches are counted and reported once, since one expectation per word could print
        // 100000 failures.
        unsigned int mismatches = 0;
        for (unsigned int i = 0; i < count; ++i) mismatches += list[i] == expected[i] ? 0 : 1;
        EXPECT_EQ(mismatches, 0u) << c.name;
    }
}

TEST_F(BuiltinLanguagesTest, ARefusedTextAppendsNothingAndIsLogged)
{
    // Replaces the key set by the fixture, so deciphering with it must not yield a class
    // definition the factory accepts.
    app.set_class_definition_key("not the build's key");
    // Must exist before the registration, whose messages it captures.
    CoreLogCapture logs;
    on_register_module(app, classes);
    EXPECT_EQ(classes.get_count(), 0u);
    const std::vector<CoreString> errors = logs.get_texts(1);
    // Each language is refused on its own: the first failure must not keep the others from being
    // tried and logged.
    for (const char* name : {"Python", "OSL", "Parser", "SeExpr"}) {
        EXPECT_EQ(app.get_factory().get_classes().exists(name), nullptr) << name;
        // The whole message is matched, including the class name in front and the line end, so a
        // change of its wording has to be made here as well.
        EXPECT_NE(
            std::find(errors.begin(), errors.end(),
                      CoreString(name) + ": the class factory refused the class definition: nothing registered.\n"),
            errors.end())
            << name;
    }
}

}  // namespace

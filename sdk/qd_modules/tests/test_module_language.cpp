// Script languages (word lists, completion entries, lookup by name) and
// scripting engines (their language, completion building, help).
#include <gtest/gtest.h>

#include "qd_modules/testing/module_doubles.h"
#include "qd_of/of_object.h"
#include "qd_of/testing/of_test_app.h"

namespace {

// Turns a braced list of literals into the vector type that the language's setters take.
CoreVector<CoreString> words(std::initializer_list<const char*> list)
{
    CoreVector<CoreString> out;
    for (const char* w : list) out.add(w);
    return out;
}

// Gives each word list different content, so a setter that wrote to its neighbour's list would be
// caught. The completion part then relies on the order of the steps: words are added, repeated and
// cleared.
TEST(ModuleLanguage, ListsAndCompletion)
{
    ModuleLanguage language;
    language.set_keywords(words({"def", "class"}));
    language.set_reserved_keywords(words({"None"}));
    language.set_preprocessor_keywords(words({"#include"}));
    language.set_block_comments(words({"/*", "*/"}));
    language.set_line_comments(words({"#"}));
    language.set_extensions(words({"py", "pyw"}));
    EXPECT_EQ(language.get_keywords().get_count(), 2u);
    EXPECT_EQ(language.get_keywords()[1], "class");
    EXPECT_EQ(language.get_reserved_keywords()[0], "None");
    EXPECT_EQ(language.get_preprocessor_keywords()[0], "#include");
    EXPECT_EQ(language.get_block_comments()[1], "*/");
    EXPECT_EQ(language.get_line_comments()[0], "#");
    EXPECT_EQ(language.get_extensions()[1], "pyw");

    EXPECT_FALSE(language.is_rebuild_completion());
    language.set_rebuild_completion(true);
    EXPECT_TRUE(language.is_rebuild_completion());
    language.add_completion(words({"print", "len"}));
    // "len" is already there and is skipped, so the list becomes print, len, range, with new words
    // going to the end in the order they came.
    language.add_completion(words({"len", "range"}));  // each word once
    ASSERT_EQ(language.get_completion().get_count(), 3u);
    EXPECT_EQ(language.get_completion()[2], "range");
    // Clearing empties the words but leaves the rebuild flag as it was, so a pending rebuild is
    // not lost.
    language.clear_completion();
    EXPECT_EQ(language.get_completion().get_count(), 0u);
    EXPECT_TRUE(language.is_rebuild_completion());
}

// The lookup goes by class name, not by object name: the object is called "python" and is found as
// "TestLanguage". It gives null while the class has no object, for an unknown or empty name, and
// for a class whose module is not a language.
TEST(ModuleLanguage, LanguagesByNameAndEngines)
{
    OfTestApp app;
    register_module_test_classes(app.get_factory().get_classes());
    EXPECT_EQ(ModuleLanguage::get_language(app, "TestLanguage"), nullptr);  // no object yet
    OfObject* language_object = app.get_factory().add_object("python", "TestLanguage");
    ASSERT_NE(language_object, nullptr);
    ModuleLanguage* language = ModuleLanguage::get_language(app, "TestLanguage");
    EXPECT_EQ(language, language_object->get_module());
    EXPECT_EQ(ModuleLanguage::get_language(app, "Nothing"), nullptr);
    EXPECT_EQ(ModuleLanguage::get_language(app, ""), nullptr);
    app.get_factory().add_object("not_a_language", "Tool");
    EXPECT_EQ(ModuleLanguage::get_language(app, "Tool"), nullptr);

    OfObject* engine_object = app.get_factory().add_object("engine", "TestScripting");
    ASSERT_NE(engine_object, nullptr);
    EXPECT_TRUE(engine_object->is_kindof("Scripting"));
    TestScriptingEngine* engine = dynamic_cast<TestScriptingEngine*>(engine_object->get_module());
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->get_language(), nullptr);
    EXPECT_FALSE(engine->build_completion_list());  // no language to fill
    engine->set_language(language);
    // Prepares what the test engine will answer: that it uses completion, which words it offers
    // and the help text for one word.
    engine->script_completion(true, words({"print", "open"}));
    engine->script_help("print", "print(*objects)");
    language->set_rebuild_completion(true);
    EXPECT_TRUE(engine->use_completion());
    // A successful build puts the engine's words into the language and clears the rebuild flag set
    // just before.
    EXPECT_TRUE(engine->build_completion_list());
    EXPECT_EQ(language->get_completion().get_count(), 2u);
    EXPECT_FALSE(language->is_rebuild_completion());
    EXPECT_EQ(engine->get_help("print"), "print(*objects)");
    EXPECT_TRUE(engine->get_help("open").is_empty());
    // The failed build without a language is recorded too, which is why the name appears twice.
    // use_completion leaves no entry.
    EXPECT_EQ(engine->get_calls(),
              (std::vector<std::string>{"build_completion_list", "build_completion_list", "get_help print",
                                        "get_help open"}));

    // The base engine offers nothing.
    const ModuleScripting plain;
    EXPECT_FALSE(plain.use_completion());
    EXPECT_FALSE(plain.build_completion_list());
    EXPECT_TRUE(plain.get_help("print").is_empty());
    EXPECT_EQ(plain.get_language(), nullptr);
}

}  // namespace

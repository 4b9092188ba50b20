/*
 * Exercises DsoFile against a small plug-in library: symbol lookup, copies and assignment, the
 * life of the library's statics, and failed opens. Most tests put a log capture around the DsoFile
 * calls, because whether a message appears is part of what they check. The temporary folder
 * supplies broken libraries and a working folder for the path tests.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_dynlib/dso_file.h"

namespace {

using AnswerFn = int (*)();
using TextFn = const char* (*)();

// The path is a macro that must be defined when this test is compiled.
const CoreString s_plugin(QD_DYNLIB_TEST_PLUGIN);

const CoreString s_open_error_prefix("DsoFile: Couldn't open library '");

class DsoFileTest : public CoreTempFolderTest {};

TEST_F(DsoFileTest, CopiesKeepTheLibraryAndItsSymbolsAfterTheOriginalIsGone)
{
    CoreLogCapture log;
    auto original = std::make_unique<DsoFile>(s_plugin);
    auto answer = reinterpret_cast<AnswerFn>(original->get_pointer("dynlib_test_answer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);

    DsoFile copy(*original);
    // The braces matter: with CoreString() this line would declare a function.
    DsoFile assigned(CoreString{});
    EXPECT_EQ(assigned.get_pointer("dynlib_test_answer"), nullptr);
    assigned = *original;
    // From here only copy and assigned hold the handle.
    original.reset();

    EXPECT_EQ(answer(), 42);
    for (const DsoFile* dso : {&copy, &assigned}) {
        EXPECT_EQ(dso->get_filename(), s_plugin);
        auto again = reinterpret_cast<AnswerFn>(dso->get_pointer("dynlib_test_answer"));
        // The same address shows that the copies reach the same loaded library, not a second one.
        ASSERT_EQ(again, answer);
        EXPECT_EQ(again(), 42);
    }
    // Data symbols resolve too, to the library's own storage.
    auto* counter = static_cast<int*>(copy.get_pointer("dynlib_test_counter"));
    ASSERT_NE(counter, nullptr);
    EXPECT_EQ(*counter, 7);

    // Assigning the empty library over a copy leaves the other copy working.
    assigned = DsoFile(CoreString{});
    EXPECT_EQ(assigned.get_pointer("dynlib_test_answer"), nullptr);
    EXPECT_TRUE(assigned.get_filename().is_empty());
    // Replacing one holder's handle gives up just that holder's share.
    EXPECT_EQ(reinterpret_cast<AnswerFn>(copy.get_pointer("dynlib_test_answer"))(), 42);
    EXPECT_EQ(log.get_count(), 0u);
}

TEST_F(DsoFileTest, StaticsOfTheLibraryOutliveEveryHandle)
{
    const char* text = nullptr;
    {
        DsoFile dso(s_plugin);
        auto fn = reinterpret_cast<TextFn>(dso.get_pointer("dynlib_test_text"));
        ASSERT_NE(fn, nullptr);
        text = fn();
    }
    // No handle is left; the library must still be mapped.
    EXPECT_STREQ(text, "held by the library");
    DsoFile reopened(s_plugin);
    // Compares addresses, not characters: reopening must find the same static, which a library
    // unmapped and loaded afresh would not promise.
    EXPECT_EQ(reinterpret_cast<TextFn>(reopened.get_pointer("dynlib_test_text"))(), text);
}

TEST_F(DsoFileTest, MissingSymbolIsASilentNull)
{
    // Set up before the open so that it would also catch a message from the constructor.
    CoreLogCapture log;
    DsoFile dso(s_plugin);
    EXPECT_EQ(dso.get_pointer("dynlib_test_absent"), nullptr);
    // An empty name returns null before the loader is asked.
    EXPECT_EQ(dso.get_pointer(""), nullptr);
    EXPECT_NE(dso.get_pointer("dynlib_test_answer"), nullptr);
    EXPECT_EQ(log.get_count(), 0u);
}

TEST_F(DsoFileTest, EmptyPathOpensNothingNotEvenTheProgram)
{
    CoreLogCapture log;
    DsoFile dso(CoreString{});
    // The program and the C library export these; an empty path must not reach them.
    EXPECT_EQ(dso.get_pointer("malloc"), nullptr);
    EXPECT_EQ(dso.get_pointer("main"), nullptr);
    EXPECT_TRUE(dso.get_filename().is_empty());
    EXPECT_EQ(log.get_count(), 0u);
}

TEST_F(DsoFileTest, FailedOpensLogThePathAndTheLoadersReason)
{
    {
        // The inner block closes the stream, so the text is in the file before the loader reads
        // it.
        std::ofstream text(temp_path("notes.so"));
        text << "not a library\n";
    }
    std::filesystem::create_directory(temp_path("folder.so"));
    // Covers a missing file, a file that is no library, a folder, and a name the system's folders
    // could supply.
    const CoreString cases[] = {
        temp_path_string("missing.so"),
        temp_path_string("notes.so"),
        temp_path_string("folder.so"),
        // A bare name is a file of the working folder, never one of the system's libraries.
        CoreString("libc.so.6"),
    };
    for (const CoreString& path : cases) {
        SCOPED_TRACE(path.get_data());
        CoreLogCapture log;
        DsoFile dso(path);
        EXPECT_EQ(dso.get_pointer("malloc"), nullptr);
        // The path is kept even though the open failed.
        EXPECT_EQ(dso.get_filename(), path);
        const std::vector<CoreString> errors = log.get_texts(1);
        // The total count is checked beside the errors, so an extra message at another level would
        // fail too.
        ASSERT_EQ(log.get_count(), 1u);
        ASSERT_EQ(errors.size(), 1u);
        CoreString expected_start(s_open_error_prefix);
        expected_start += path;
        expected_start += "': ";
        EXPECT_TRUE(errors[0].begins_with(expected_start)) << errors[0].get_data();
        EXPECT_TRUE(errors[0].ends_with("\n"));
        // The loader's reason follows.
        EXPECT_GT(errors[0].get_length(), expected_start.get_length() + 1);
    }
}

TEST_F(DsoFileTest, BareNameOpensTheFileOfTheWorkingFolder)
{
    std::filesystem::copy_file(s_plugin.get_data(), temp_path("local_plugin.so"));
    // The working folder belongs to the whole process. It is restored right after the open, before
    // an ASSERT can return early and leave later tests in the temporary folder.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(temp_folder());
    CoreLogCapture log;
    DsoFile dso(CoreString("local_plugin.so"));
    std::filesystem::current_path(previous);
    // The lookup works after the folder has changed back, since the path matters only while
    // opening.
    auto answer = reinterpret_cast<AnswerFn>(dso.get_pointer("dynlib_test_answer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    // The name stays as given, without the "./" used for loading.
    EXPECT_EQ(dso.get_filename(), CoreString("local_plugin.so"));
    EXPECT_EQ(log.get_count(), 0u);
}

} // namespace

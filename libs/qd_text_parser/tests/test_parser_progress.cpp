#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "qd_appcore/app_progress_bar.h"
#include "qd_appcore/testing/app_test_app.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_text_parser/parser_file.h"

class ParserProgressTest : public CoreTempFolderTest {};

TEST_F(ParserProgressTest, ReadingAFileFillsTheBar)
{
    {
        std::ofstream out(temp_path("p.cfg"), std::ios::binary);
        out << "#Kelvaran_Serial_Version 1.2\n";
        for (int i = 0; i < 200; ++i) out << "e" << i << " " << i << " \"text\"\n";
    }
    AppTestApp app;
    AppProgressBar* bar = app.create_progress_bar("read", false, false);
    ASSERT_NE(bar, nullptr);
    ParserFile file;
    EXPECT_TRUE(file.read(temp_path_string("p.cfg"), "", bar));
    EXPECT_EQ(file.get_root().get_entry_count(), 200u);
    EXPECT_NEAR(bar->get_global_value(), 1.0f, 1e-3f);

    // A text read alone reports through the same bar.
    bar->start();
    ParserGroup group;
    group.set_text("a 1 b 2 c 3", default_parser_serial_version, bar);
    EXPECT_NEAR(bar->get_global_value(), 1.0f, 1e-3f);
    bar->destroy();
    app.flush_progress_bars();
}

// With a bar the preprocessor takes the text a byte at a time; without one it
// passes blocks of it at once. Texts of quotes, line ends, blanks, comment
// marks and backslashes wherever they fall read the same either way: the same
// tree, lines and columns and the same messages.
TEST_F(ParserProgressTest, TextsReadTheSameWithAndWithoutABar)
{
    // Comment marks and backslashes are rare, so that most blocks of sixteen
    // hold none and one often follows a block of quotes and line ends.
    const char alphabet[] = {'a', 'b', ' ', ' ', '\t', '"', '"', '"', '\n', '\n', '\r', '{', '}', '1'};
    const char* const rare[] = {"//", "// c\n", "#", "\\"};
    std::mt19937 random(235);
    AppTestApp app;
    for (int round = 0; round < 400; ++round) {
        std::string text = "#Kelvaran_Serial_Version 1.2\n";
        const size_t length = 16 + random() % 160;
        for (size_t i = 0; i < length; ++i)
            if (random() % 24 == 0) text += rare[random() % std::size(rare)];
            else text += alphabet[random() % sizeof(alphabet)];
        SCOPED_TRACE(text);
        {
            std::ofstream out(temp_path("r.cfg"), std::ios::binary);
            out << text;
        }
        std::string trees[2], logs[2];
        bool read[2];
        for (int with_bar = 0; with_bar < 2; ++with_bar) {
            AppProgressBar* bar = with_bar ? app.create_progress_bar("read", false, false) : nullptr;
            CoreLogCapture capture(1);
            ParserFile file;
            read[with_bar] = file.read(temp_path_string("r.cfg"), "", bar);
            CoreString out;
            file.get_root().get_text(out, false, false, 1);
            trees[with_bar] = out.get_data();
            // Lines and columns too: a comment line goes with its line end.
            for (unsigned int i = 0; i < file.get_root().get_entry_count(); ++i) {
                const ParserEntry* entry = file.get_root().get_entry(i);
                trees[with_bar] += " " + std::to_string(entry->get_line()) + ":" + std::to_string(entry->get_column());
            }
            for (int level = 1; level <= 2; ++level)
                for (const CoreString& message : capture.get_texts(level)) logs[with_bar] += message.get_data();
            if (bar) bar->destroy();
        }
        EXPECT_EQ(read[0], read[1]);
        EXPECT_EQ(trees[0], trees[1]);
        EXPECT_EQ(logs[0], logs[1]);
    }
    app.flush_progress_bars();
}

#include <gtest/gtest.h>

#include <fstream>

#include "qd_appcore/app_progress_bar.h"
#include "qd_appcore/testing/app_test_app.h"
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

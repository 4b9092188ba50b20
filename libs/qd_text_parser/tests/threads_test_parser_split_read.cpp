#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "qd_base/core_log.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_text_parser/parser_arenas.h"
#include "qd_text_parser/parser_file.h"
#include "qd_text_parser/parser_split_read.h"

namespace {

// Every entry of the tree with its line and column, and the tree's text.
void describe(const ParserGroup& group, std::string& out)
{
    for (ParserEntry* entry : group.get_all_entries()) {
        if (!entry) continue;
        out += entry->get_name().get_data();
        out += "@" + std::to_string(entry->get_line()) + ":" + std::to_string(entry->get_column()) + " ";
        for (unsigned int v = 0; v < entry->get_value_count(); ++v)
            if (entry->is_value_group(v)) describe(*entry->get_group(v), out);
    }
}

struct Read {
    bool read = false;
    std::string tree;
    std::string text;
    std::vector<std::string> messages;
    unsigned int pieces = 0;
};

Read read_file(const CoreString& path, const unsigned int& pieces, const int& level)
{
    Read out;
    CoreLogCapture capture(level);
    {
        ParserFile file;
        const ParserSplitReadScope split(pieces, 8);
        out.read = file.read(path, CoreString(), nullptr);
        out.pieces = ParserSplitReadScope::get_last_piece_count();
        describe(file.get_root(), out.tree);
        CoreString text;
        file.get_text(text);
        out.text = text.get_data();
    }
    for (const CoreLogCapture::Entry& entry : capture.get_entries())
        out.messages.push_back(std::to_string(entry.level) + entry.text.get_data());
    return out;
}

std::string contexts(const int& count, const std::string& last = std::string())
{
    std::string text = "#Kelvaran_Serial_Version 1.2\n";
    for (int c = 0; c < count; ++c) {
        text += "Context \"c" + std::to_string(c) + "\" {\n";
        for (int i = 0; i < 3; ++i)
            text += "    Item {\n        name \"o" + std::to_string(i) + "\"\n        size " + std::to_string(i * 0.5) +
                    "\n        list 1, 2, 3\n        extra { a \"x y\" b -4 }\n    }\n";
        text += "}\n";
    }
    return text + last;
}

class ParserSplitReadTest : public CoreTempFolderTest {};

} // namespace

// A text cut into pieces read on helper threads gives the tree, line
// numbers, text, result and messages of the read in one piece; where a cut
// would not fall between top-level entries, or a piece would warn, the
// text is read in one piece.
TEST_F(ParserSplitReadTest, PiecesGiveTheOnePieceRead)
{
    struct Case {
        const char* what;
        std::string text;
        bool split;
    };
    const std::vector<Case> cases = {
        {"valid contexts", contexts(40), true},
        {"line ends of both kinds", "#Kelvaran_Serial_Version 1.2\r\n" + contexts(12).substr(29) + "A {\r\n}\r\n", true},
        {"an error in the last context", contexts(40, "Context \"bad\" {\n    x = = 1\n    , 2\n}\n"), false},
        {"an unclosed last context", contexts(40, "Context \"open\" {\n    a 1\n"), true},
        {"one context", contexts(1), false},
        {"a value after a context", contexts(5, "= 3\n") + contexts(5).substr(29), false},
        {"a cut inside a group", "#Kelvaran_Serial_Version 1.2\nA {\n    B {\n}\n    c 1\n}\nD {\n}\n" + contexts(4).substr(29), true},
        {"a stray closing brace", contexts(5, "}\n") + contexts(5).substr(29), false},
        {"a stray opening brace", contexts(6, "{\n") + contexts(6).substr(29) + "}\n= 2\n", false},
        {"a string cut at a line end", contexts(5, "S {\n    s \"x\n}\n") + contexts(5).substr(29), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CoreString path = temp_path_string("split.txt");
        {
            std::ofstream out(path.get_data(), std::ios::binary);
            out << c.text;
        }
        // Where warnings are not shown, the problems behind them still
        // decide how the pieces join.
        for (const int level : {int(CoreLogHandler::LEVEL_DEBUG), int(CoreLogHandler::LEVEL_ERROR)}) {
            SCOPED_TRACE(level);
            const long arenas = parser_get_live_arena_count();
            const Read whole = read_file(path, 1, level);
            const Read split = read_file(path, 4, level);
            EXPECT_EQ(whole.pieces, 1u);
            EXPECT_EQ(split.read, whole.read);
            EXPECT_EQ(split.tree, whole.tree);
            EXPECT_EQ(split.text, whole.text);
            EXPECT_EQ(split.messages, whole.messages);
            if (c.split) EXPECT_GT(split.pieces, 1u);
            else EXPECT_EQ(split.pieces, 1u);
            // The pieces' memory goes with the tree, on this thread.
            EXPECT_EQ(parser_get_live_arena_count(), arenas);
        }
    }
}

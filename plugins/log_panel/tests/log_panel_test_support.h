#pragma once
// A log panel whose lines and their levels the tests read, in a shown
// window of the controls' fixture, with the application's history cleared
// so that each test starts from what it logs itself.

#include <string>
#include <vector>

#include "gui_controls_test_support.h"
#include "log_panel/log_widget.h"

class ProbeLog : public Log {
public:
    using Log::Log;
    std::string line(const int& i) const
    {
        const CoreString& text = line_at(i);
        return std::string(text.get_data(), text.get_length());
    }
    int level(const int& i) { return int(m_index.info(i).log_level); }
    // The lines, without the empty one after the last line end.
    std::vector<std::string> lines() const
    {
        std::vector<std::string> out;
        for (int i = 0; i < get_lines_count(); ++i) out.push_back(line(i));
        if (!out.empty() && out.back().empty()) out.pop_back();
        return out;
    }
};

class LogPanelTest : public GuiControlsTest {
protected:
    void SetUp() override
    {
        GuiControlsTest::SetUp();
        app().get_log_history_logger().clear();
    }
    ProbeLog& make_log()
    {
        log = new ProbeLog(*window, 0, 0, 400, 300);  // the window owns it
        return *log;
    }
    ProbeLog* log = nullptr;
};

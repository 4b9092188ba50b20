#pragma once
// Test support of the image history: images with known pixels, a render to
// take them from, an event log that notes the thread of each event, the
// writer's seam as a gate, and the cache folder's files.

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_gui/application/gui_image_history.h"
#include "qd_gui/testing/gui_test_app.h"
#include "qd_img/image_canvas.h"
#include "qd_img/image_map.h"
#include "qd_img/image_map_channel.h"
#include "qd_modules/module_image.h"
#include "qd_modules/testing/module_doubles.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_system/sys_filesystem.h"

namespace gui_history_test {

// A width x height RGBA image; channel c of pixel (x, y) holds
// base + (x + y * width) / 64 + c / 8, so that positions and channels differ.
inline ImageHandle make_image(const float& base, const int& width = 8, const int& height = 4)
{
    ImageHandle image(static_cast<unsigned>(width), static_cast<unsigned>(height), 4);
    unsigned c = 0;
    for (ImageMapChannel* channel : image->get_map()->get_channels()) {
        if (!channel) continue;
        std::vector<float> values(static_cast<size_t>(width * height));
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = base + static_cast<float>(i) / 64.0f + static_cast<float>(c) / 8.0f;
        channel->fill_tiles(values.data(), RUzuzVec4<int>(0, 0, width, height), true);
        ++c;
    }
    return image;
}

inline float expected_pixel(const float& base, const int& width, const int& x, const int& y, const unsigned& c)
{
    return base + static_cast<float>(x + y * width) / 64.0f + static_cast<float>(c) / 8.0f;
}

// Every history event as "<name> <id>" (kind appended for changes), in
// order, and whether each came on the thread that made the log.
class ThreadedEventLog : public EventObject {
public:
    explicit ThreadedEventLog(GuiImageHistory& history) : m_thread(std::this_thread::get_id())
    {
        for (const char* name : {"EVT_ID_IMAGE_HISTORY_NEW_IMAGE", "EVT_ID_IMAGE_HISTORY_IMAGE_REMOVED",
                                 "EVT_ID_IMAGE_HISTORY_IMAGE_CHANGED", "EVT_ID_IMAGE_HISTORY_IMAGE_ENABLED",
                                 "EVT_ID_IMAGE_HISTORY_LIST_CLEARED"})
            connect(history, name, &ThreadedEventLog::on_event, nullptr);
    }
    void on_event(EventObject&, const EventInfo& info, void*)
    {
        if (std::this_thread::get_id() != m_thread) ++off_thread;
        const std::string name = info.get_name().get_data() + std::string("EVT_ID_IMAGE_HISTORY_").size();
        std::string line = name;
        if (name == "NEW_IMAGE" || name == "IMAGE_REMOVED") {
            line += " " + std::to_string(static_cast<unsigned>(reinterpret_cast<uintptr_t>(info.get_data())));
        } else if (name == "IMAGE_CHANGED") {
            const auto* change = static_cast<const GuiImageHistory::ChangeInfo*>(info.get_data());
            line += " " + std::to_string(change->id) + " " + std::to_string(change->kind);
        }
        lines.push_back(line);
    }
    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        out.swap(lines);
        return out;
    }
    std::vector<std::string> lines;
    int off_thread = 0;

private:
    std::thread::id m_thread;
};

// Holds the writer before the writes it is asked to hold, until released.
class WriteGate {
public:
    explicit WriteGate(const int& hold_from_call = 1) : m_hold_from(hold_from_call)
    {
        GuiImageHistory::set_autosave_write_seam(&WriteGate::enter, this);
    }
    // Outlive the writes it may see: the writer is let go and waited for.
    ~WriteGate()
    {
        GuiImageHistory::set_autosave_write_seam(nullptr, nullptr);
        std::unique_lock<std::mutex> lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_inside == 0; });
    }
    WriteGate(const WriteGate&) = delete;
    WriteGate& operator=(const WriteGate&) = delete;
    void release()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }
    int calls() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }
    bool is_holding() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_holding;
    }

private:
    static void enter(void* self)
    {
        WriteGate& gate = *static_cast<WriteGate*>(self);
        std::unique_lock<std::mutex> lock(gate.m_mutex);
        ++gate.m_calls;
        if (gate.m_hold_from <= 0 || gate.m_calls < gate.m_hold_from) return;
        ++gate.m_inside;
        gate.m_holding = true;
        gate.m_changed.wait(lock, [&gate] { return gate.m_released; });
        gate.m_holding = false;
        --gate.m_inside;
        gate.m_changed.notify_all();
    }
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_hold_from;
    int m_calls = 0;
    int m_inside = 0;
    bool m_holding = false;
    bool m_released = false;
};

inline std::vector<std::string> folder_files(const CoreString& folder)
{
    std::vector<std::string> out;
    for (const CoreString& name : SysFilesystem::get_files(folder, true, nullptr)) out.emplace_back(name.get_data());
    std::sort(out.begin(), out.end());
    return out;
}

// A command's standard output.
inline std::string command_output(const std::string& command)
{
    std::string out;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

// A started application whose history autosaves into a fresh temporary
// folder, with one render to take snapshots from.
class GuiImageHistoryAutosaveTest : public GuiAppTest {
protected:
    void SetUp() override
    {
        GuiAppTest::SetUp();
        OfObjectFactory& factory = app().get_factory();
        register_module_test_classes(factory.get_classes());
        OfObject* render = factory.add_object("render", "Image");
        ASSERT_NE(render, nullptr);
        module = dynamic_cast<ModuleImage*>(render->get_module());
        ASSERT_NE(module, nullptr);
        ASSERT_TRUE(root.is_valid());
        history().set_history_cache_path(CoreString(root.get_path().c_str()));
    }
    GuiImageHistory& history() { return *app().get_image_history(); }
    unsigned add(const float& value, const char* name = "beauty", const int& width = 8, const int& height = 4)
    {
        images.push_back(make_image(value, width, height));
        return history().add_image(images.back(), module, "linear", name);
    }
    // Until no item waits for the autosave (every pinned item came back).
    bool wait_saves_back()
    {
        return pump_until([&] {
            for (unsigned i = 0; i < history().get_item_count(); ++i)
                if (history().get_item_by_index(i)->autosave_pinned) return false;
            return true;
        });
    }
    std::string cache_folder() { return std::string(history().get_history_cache_path().get_data()); }

    // The writers' messages stay out of the output.
    CoreLogCapture quiet;
    CoreTempFolder root;
    ModuleImage* module = nullptr;
    std::vector<ImageHandle> images;
};

}  // namespace gui_history_test

#pragma once
// A scene for the resource view's tests: objects of two classes whose
// modules request resources of the application's manager, plain (non-module)
// requesters that may be protected, payloads of a given size, and a clock
// that moves a fixed step at each read.

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "gui_controls_test_support.h"
#include "qd_gui/application/gui_viewport_widget.h"
#include "qd_modules/module_object.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_resources/resource_manager.h"
#include "qd_resources/resource_object.h"
#include "resource_view_panel/resource_spreadsheet.h"
#include "resource_view_panel/resource_view.h"
#include "resource_view_panel/resource_view_rows.h"

class SizedData : public ResourceData {
public:
    explicit SizedData(const unsigned long long& size) : m_size(size) {}
    unsigned long long get_memory_size() const override { return m_size; }

private:
    unsigned long long m_size;
};

// A requester that is no module; counts its refreshes.
class PlainUser : public ResourceUser {
public:
    void refresh() override { ++refreshes; }
    bool is_protected() const override { return protect; }
    bool protect = false;
    int refreshes = 0;
};

// Reads 0 after a reset, then one step more at each read.
class StepClock : public ResourceViewClock {
public:
    explicit StepClock(const uint64_t& step, int* reads = nullptr) : m_step(step), m_reads(reads) {}
    void reset() override { m_now = 0; }
    uint64_t get_elapsed_time() const override
    {
        if (m_reads) ++*m_reads;
        return m_now += m_step;
    }

private:
    uint64_t m_step;
    int* m_reads;
    mutable uint64_t m_now = 0;
};

class ModuleTable : public ModuleObjectCallbacks {
public:
    ModuleTable()
    {
        create_module = &ModuleObjectCallbacks::create_module_of<ModuleObject>;
        destroy_module = &ModuleObjectCallbacks::destroy_module_object;
    }
};

class ResourceViewTest : public GuiControlsTest {
protected:
    void SetUp() override
    {
        GuiControlsTest::SetUp();
        OfClassFactory& classes = app().get_factory().get_classes();
        for (const char* cid : {"class \"Thing\" { }", "class \"Other\" { }"}) {
            OfClass* cls = classes.add_from_cid(cid);
            ASSERT_NE(cls, nullptr) << cid;
            cls->set_callbacks(m_tables.emplace_back());
        }
        manager();  // made and handed to the factory before any module asks
        viewport = new GuiViewportWidget(*window, 0, 0, 400, 300);  // the window owns it
    }
    void TearDown() override
    {
        for (ResourceConnection& connection : m_connections)
            if (connection.is_valid()) manager().unlink(connection, false);
        GuiControlsTest::TearDown();
    }
    ResourceManager& manager() { return app().get_resources(); }
    OfObject* add(const char* name, const char* class_name = "Thing")
    {
        return app().get_factory().add_object(name, class_name);
    }
    static ModuleObject& module(OfObject* object) { return *object->get_module(); }
    // The object's module requests key (with a payload of bytes when the
    // resource has none yet); tagged with tag.
    ResourceObject* request(OfObject* object, const char* key, const unsigned long long& bytes = 1 << 20,
                            const char* tag = nullptr)
    {
        const int id = m_next_id++;
        module(object).set_resource_data(id, new SizedData(bytes), key);
        if (tag) module(object).set_resource_tag(id, tag);
        return manager().resource_exists(key);
    }
    // A plain requester of key, tracking files.
    ResourceObject* request_plain(PlainUser& user, const char* key, const CoreVector<CoreString>& files = {})
    {
        m_connections.push_back(manager().link(user, key, files));
        return m_connections.back().get_resource();
    }
    // A module request made straight through the manager (many keys, one module).
    ResourceObject* link_module(OfObject* object, const CoreString& key, const unsigned long long& bytes)
    {
        m_connections.push_back(manager().link(module(object), key, CoreBasicArray<CoreString>()));
        ResourceObject* resource = m_connections.back().get_resource();
        resource->set_data(new SizedData(bytes));
        return resource;
    }
    ResourceView& make_view(const int& w = 400, const int& h = 300)
    {
        return *new ResourceView(*viewport, 0, 0, w, h);  // its parent owns it
    }
    static std::vector<std::string> row_names(const ResourceView& view)
    {
        std::vector<std::string> out;
        const GuiResourceSpreadsheet& sheet = view.get_spreadsheet();
        for (unsigned i = 0; i < sheet.get_row_count(); ++i) out.push_back(text(view, i, 0));
        return out;
    }
    static std::string text(const ResourceView& view, const unsigned& row, const unsigned& cell)
    {
        GuiSpreadsheetCell* c = view.get_spreadsheet().get_row(static_cast<int>(row))->get_cell(cell);
        return c ? std::string(c->get_text().get_data()) : std::string("<none>");
    }
    static GuiSpreadsheetResourceRow& row(const ResourceView& view, const unsigned& index)
    {
        return *static_cast<GuiSpreadsheetResourceRow*>(view.get_spreadsheet().get_row(static_cast<int>(index)));
    }
    std::vector<ResourceViewRecord> build(const ResourceViewFilters& filters, const bool& sizes = false)
    {
        CoreArray<ResourceObject*> resources;
        manager().get_resources(resources);
        std::vector<ResourceViewRecord> records;
        ResourceViewRows::build(resources, filters, sizes, records);
        return records;
    }
    static std::vector<std::string> names(const std::vector<ResourceViewRecord>& records)
    {
        std::vector<std::string> out;
        for (const ResourceViewRecord& record : records) {
            std::string line(record.resource->get_key().get_data());
            for (unsigned i = 0; i < record.requesters.get_count(); ++i)
                line += std::string(i ? "," : ":") + record.requesters[i]->get_object()->get_name().get_data();
            out.push_back(line);
        }
        return out;
    }

    std::deque<ModuleTable> m_tables;
    std::deque<ResourceConnection> m_connections;
    int m_next_id = 1;
    GuiViewportWidget* viewport = nullptr;
};

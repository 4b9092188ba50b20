/*
 * Sets up a small world in which file reference contexts can be loaded and looked at. The
 * application class answers its project queries from members a test can set, and the engine turns
 * each file it is given into one object. The fixture registers the engine and declares the classes
 * before a test body runs. A test then writes a file, references it through reference(), which
 * also updates the content, and reads the outcome back with the static helpers.
 */
#pragma once
// Shared support of the reference context tests: an application that can
// name a current project, an engine class derived from the reference engine
// with list formats of its own, project files written into the test's
// folder, and short views of what a reference holds.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_base/testing/core_test_files.h"
#include "qd_of/of_action.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_context_engine.h"
#include "qd_of/of_object.h"
#include "qd_of/of_serial_options.h"
#include "qd_of/testing/of_test_app.h"
#include "qd_system/sys_filesystem.h"

class FileReferenceTestApp : public OfTestApp {
public:
    // The reference returned is to the member itself, so a caller that keeps it sees the text
    // change when set_current_project() runs later.
    const CoreString& get_current_project_filename() const override { return m_project; }
    void set_current_project(const CoreString& filename) { m_project = filename; }
    bool is_experimental_features_enabled() const override { return m_experimental; }
    void set_experimental(const bool& value) { m_experimental = value; }

private:
    CoreString m_project;
    bool m_experimental = false;
};

// Reads "*.lst" lists (several files at once) and "*.tst" files: one
// object "Thing" per file, named after the file.
class TestListEngine : public OfFileReferenceContextEngine {
public:
    CORE_DECLARE_CLASS(TestListEngine, OfFileReferenceContextEngine)
    static const Descriptor& get_descriptor()
    {
        // The lambda runs on the first call only, so the two file formats are added to the class
        // once, however often the getter is called.
        static const Descriptor descriptor = [] {
            Descriptor d;
            d.class_info = &class_info();
            d.serial_name = "TestList";
            d.create_engine = &create;
            d.parse_serial = &OfFileReferenceContextEngine::parse_serial;
            // Each extension gets a load function of its own, although the bodies are alike, so
            // the function pointer tells which format a file was matched to.
            add_file_format(class_info(), "lst", &load_list, true, false);
            add_file_format(class_info(), "tst", &load_other, true, false);
            return d;
        }();
        return descriptor;
    }
    static void register_once()
    {
        // Each fixture object calls this from its constructor. The static's initializer runs once
        // in the process, so later tests do not register the engine a second time.
        static const bool done = [] {
            OfContext::register_engine(class_info(), &get_descriptor);
            return true;
        }();
        (void)done;
    }
    static void load_files(const CoreBasicArray<CoreString>& files, OfContext& context)
    {
        // The extension is dropped from the object's name: "shot.lst" and "shot.tst" both ask for
        // an object "shot". The class "Thing" has to be declared by then, which the fixture's
        // constructor does.
        for (const CoreString& file : files)
            context.add_object(SysFilesystem::get_filename_without_extension(file), "Thing", 0, 0);
    }
    static void load_list(const CoreBasicArray<CoreString>& files, OfContext& context, CoreVector<OfObject*>&,
                          AppProgressBar*)
    {
        load_files(files, context);
    }
    static void load_other(const CoreBasicArray<CoreString>& files, OfContext& context, CoreVector<OfObject*>&,
                           AppProgressBar*)
    {
        load_files(files, context);
    }
    // get_descriptor() does not register this one, so neither "lst" nor "tst" files lead here. It
    // has the loader signature, so a test can add it as a format.
    static void load_third(const CoreBasicArray<CoreString>& files, OfContext& context, CoreVector<OfObject*>&,
                           AppProgressBar*)
    {
        load_files(files, context);
    }
    // Gives the address of the inherited load_project_objects() without calling it.
    static OfReferenceFileFormatLoader::LoadFunction project_loader() { return &load_project_objects; }
    OfReferenceFileFormatLoader* loader_of(const CoreBasicArray<CoreString>& files) { return get_loader(files); }

private:
    explicit TestListEngine(OfContext& context) : OfFileReferenceContextEngine(context) {}
    // The constructor is private, so outside code gets an engine through this function, whose
    // address the descriptor holds. No pointer to the new engine is kept here.
    static OfContextEngine* create(OfContext& context) { return new TestListEngine(context); }
};

inline std::vector<std::string> strings(const CoreBasicArray<CoreString>& values)
{
    // The texts are copied, so the result stays valid after the source array is gone, and gtest
    // can compare and print it.
    std::vector<std::string> out;
    for (const CoreString& value : values) out.push_back(value.get_data());
    return out;
}

inline CoreVector<CoreString> core_strings(const std::vector<std::string>& values)
{
    CoreVector<CoreString> out;
    for (const std::string& value : values) out.add(CoreString(value.c_str()));
    return out;
}

// The serial text of a reference context that reads one file.
inline std::string reference_entry(const std::string& name, const CoreString& file)
{
    // For the name "ref" and the file "a.lst" this gives: Reference "ref" { options { filename
    // "a.lst" } }, with a space in front so that entries can be joined. Nothing is escaped, so the
    // arguments must not contain quotes.
    return " Reference \"" + name + "\" { options { filename \"" + std::string(file.get_data()) + "\" } }";
}

class OfFileReferencesTest : public ::testing::Test {
protected:
    OfFileReferencesTest()
    {
        TestListEngine::register_once();
        factory().get_classes().add("Generic", "", 0);
        // Has to come before "Thing", which names it in its own declaration on the next line.
        factory().get_classes().add("ProjectItem", "", 0);
        OfClass* thing = factory().get_classes().add("Thing", "ProjectItem", 0);
        thing->add_attribute("size", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
        thing->add_attribute("target", OfAttr::TYPE_REFERENCE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT,
                             "");
    }
    OfObjectFactory& factory() { return app.get_factory(); }
    OfContext& root() { return factory().get_root(); }

    CoreString write_project(const std::string& name, const std::string& text)
    {
        // The returned path includes the test's folder and can go straight into reference() or
        // reference_entry().
        const std::string path = folder.get_file(name);
        write_file(path, text);
        return CoreString(path.c_str());
    }
    OfContext& reference(const CoreString& file)
    {
        OfContext* context =
            root().reference_file(file, OfImportOptions::VARIABLE_MODE_APPEND, OfImportOptions::AOV_MODE_IMPORT);
        EXPECT_TRUE(context);
        // Updates the content at once, so a test can check the objects as soon as it has the
        // context.
        engine_of(*context).update_content(OfSerialOptions::get_default());
        return *context;
    }
    static OfFileReferenceContextEngine& engine_of(OfContext& context)
    {
        // The cast is unchecked: the context must be one whose engine derives from the file
        // reference engine.
        return static_cast<OfFileReferenceContextEngine&>(context.get_engine());
    }
    // Every item below the context, by full name, in table order.
    static std::vector<std::string> names_below(const OfContext& context)
    {
        CoreVector<OfItem*> items;
        context.get_all_items(items, OfItem::empty_flags_mask);
        std::vector<std::string> out;
        for (const OfItem* item : items) out.push_back(item->get_full_name().get_data());
        // Sorted by bytes, so expected lists must be written that way, with capitals before small
        // letters, whatever order the context gave its items in.
        std::sort(out.begin(), out.end());
        return out;
    }
    static std::vector<std::string> read_only_actions(OfContext& context)
    {
        // The result follows the order of the list below. An action the context lacks is left out
        // just as a writable one is.
        std::vector<std::string> out;
        for (const char* name : {"load_current", "load_recursively", "unload", "reload"})
            if (const OfAttr* attr = context.attribute_exists(name))
                if (attr->is_read_only()) out.push_back(name);
        return out;
    }
    static void call_action(OfContext& context, const char* name)
    {
        OfAttr* attr = context.attribute_exists(name);
        // A failed ASSERT leaves this helper only, and the calling test goes on.
        ASSERT_TRUE(attr) << name;
        ASSERT_FALSE(attr->get_actions().is_empty()) << name;
        const OfAction* action = attr->get_actions()[0];
        // Calls the first action of the attribute alone, with the context's own options. A return
        // value of 1 counts as success.
        EXPECT_EQ(action->call(*context.get_options(), nullptr), 1) << name;
    }

    FileReferenceTestApp app;
    CoreTempFolder folder;
};

// The file queries over an archive written into a lookup folder: the top
// object's name, the children of the top, of inner and leaf objects, names
// that miss, and lists that do not resolve.
#include <string>
#include <vector>

#include "abc_scene_archives.h"
#include "abc_scene_test_support.h"
#include "qd_alembic_io/abc_input.h"
#include "qd_alembic_scene/abc_import.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_temp_folder.h"

namespace {

using namespace abc_scene_test;

class AbcFileQueryTest : public AbcSceneTest {
protected:
    // The reader is set up for this application and the temporary folder becomes its lookup path,
    // so the bare name "q.abc" resolves. The archive is written here, before a test body runs.
    AbcFileQueryTest()
    {
        AbcInput::init(&app);
        CoreVector<CoreString> paths;
        paths.add(folder.get_path().c_str());
        app.set_lookup_paths(paths);
        write_archive(folder.get_file("q.abc"), [](Abc::OObject& top) {
            G::OXform group(top, "Group");
            G::OXform leaf(group, "leaf");
            // A plain object beside the transforms, to show that children are listed whatever
            // their kind.
            Abc::OObject(group, "other");
            G::OXform(top, "second");
        });
    }
    // Pairs with the init in the constructor. A destructor's body runs before the members go, so
    // the reader is shut down while the folder still exists.
    ~AbcFileQueryTest() override { AbcInput::destroy(); }

    CoreTempFolder folder;
    const AbcFileList list{CoreString("q.abc")};
};

std::vector<std::string> names_of(const CoreVector<CoreString>& names)
{
    std::vector<std::string> out;
    for (const CoreString& name : names) out.push_back(name.get_data());
    return out;
}

TEST_F(AbcFileQueryTest, TheTopNameAndTheChildrenOfAnyObject)
{
    CoreString top;
    ASSERT_TRUE(AbcScene::get_root_name(list, app, top));
    EXPECT_EQ(top, "ABC");
    struct Case {
        const char* path;
        bool found;
        std::vector<std::string> children;  // after the entry already there
    };
    // The top is asked for by its name and the others by their full path. A leaf is found with no
    // children, which differs from a miss, where the result is false.
    const Case cases[] = {
        {"ABC", true, {"/Group", "/second"}},
        {"/Group", true, {"/Group/leaf", "/Group/other"}},
        {"/Group/leaf", true, {}},
        {"abc", false, {}},  // the top's name in another case names nothing
        {"/group", false, {}},
        {"/Group/none", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        CoreVector<CoreString> children;
        // An entry put in beforehand shows that the call appends to the list, and that a miss
        // leaves it as it was.
        children.add("kept");
        CoreLogCapture log(2);
        EXPECT_EQ(AbcScene::get_object_children(list, app, c.path, children), c.found);
        std::vector<std::string> expected = {"kept"};
        expected.insert(expected.end(), c.children.begin(), c.children.end());
        EXPECT_EQ(names_of(children), expected);
        // An unknown name is an ordinary answer and logs nothing, unlike a list that does not
        // resolve.
        EXPECT_EQ(log.get_count(), 0u) << log.get_all_text().get_data();
    }
}

TEST_F(AbcFileQueryTest, AListThatDoesNotResolveWarnsWithTheCallersNames)
{
    const AbcFileList missing(CoreString("nowhere.abc"));
    CoreLogCapture log(2);
    CoreString top = "unchanged";
    EXPECT_FALSE(AbcScene::get_root_name(missing, app, top));
    EXPECT_EQ(top, "unchanged");
    CoreVector<CoreString> children;
    EXPECT_FALSE(AbcScene::get_object_children(missing, app, "ABC", children));
    EXPECT_TRUE(children.is_empty());
    const std::vector<CoreString> warnings = log.get_texts(2);
    ASSERT_EQ(warnings.size(), 2u) << log.get_all_text().get_data();
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    for (const CoreString& warning : warnings)
        EXPECT_EQ(std::string(warning.get_data()).rfind("Invalid Alembic file list: [nowhere.abc].\n", 0), 0u);
}

} // namespace

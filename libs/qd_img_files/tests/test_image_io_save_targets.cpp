// Save targets that are not regular files: a FIFO, a link to a device or a
// folder in the target's place is refused with one message, and nothing in
// the folder changes (no temporary file, no other file of the save).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "qd_base/testing/core_test_files.h"
#include "qd_img_files/image_io.h"
#include "qd_img_files/image_io_file_format.h"
#include "save_test_support.h"

namespace {

// What a path is, links not followed: 'p' FIFO, 'l' link (and where it
// leads), 'd' folder, 'f' file (and its bytes).
std::string kind_of(const std::string& path)
{
    struct stat st;
    // lstat describes the link itself; stat would follow it and report what it leads to.
    if (lstat(path.c_str(), &st) != 0) return "none";
    if (S_ISFIFO(st.st_mode)) return "p";
    if (S_ISDIR(st.st_mode)) return "d";
    if (S_ISLNK(st.st_mode)) {
        // readlink adds no terminator and returns -1 on failure, so the string is built from the
        // count, with 0 in place of a failure.
        char target[256] = {};
        const ssize_t n = readlink(path.c_str(), target, sizeof(target) - 1);
        return "l " + std::string(target, n > 0 ? size_t(n) : 0);
    }
    // FIFOs must have been sorted out before this point: opening one for reading waits until a
    // writer comes along.
    return "f " + read_file(path);
}

// Works in a folder of its own, so that a listing of it shows just what the test and the save put
// there.
class SaveTargetTest : public SaveTest {
protected:
    void SetUp() override
    {
        // The base goes first, since temp_path and the app belong to it.
        SaveTest::SetUp();
        m_dir = temp_path("out");
        // A fatal failure in SetUp keeps the test body from running without its folder.
        ASSERT_EQ(mkdir(m_dir.c_str(), 0755), 0);
    }
    std::string out_path(const std::string& name) const { return m_dir + "/" + name; }
    std::string m_dir;
};

}  // namespace

TEST_F(SaveTargetTest, TargetsThatAreNoRegularFileAreRefusedAndLeftAsTheyWere)
{
    const auto canvas = make_canvas(RUzuzVec4<int>(0, 0, 8, 4), 16, {});
    // 8 by 4 pixels with 3 channels, zero throughout: the contents do not matter, since the save
    // should stop before writing them.
    const float pixels[8 * 4 * 3] = {};
    const unsigned char bytes[8 * 4 * 3] = {};
    // Each kind of save, through the path it takes.
    struct Save {
        // Used as the ending of the target's name, to go with the format that run saves.
        const char* extension;
        // Returns true when the save was refused. ImageIO::save reports that as SAVING_OPEN_FAILED
        // and save_image as false, and the lambdas below bring both to the same sense.
        std::function<bool(const std::string&)> run;
    };
    const std::vector<Save> saves = {
        {"exr", [&](const std::string& p) {
             ImageSaveOptions o;
             o.format = ImageIOFileFormat::SAVE_EXR_32;
             return ImageIO::save(CoreString(p.c_str()), o, *canvas, m_app.get(), nullptr, nullptr) ==
                    ImageIO::SAVING_OPEN_FAILED;
         }},
        {"tif", [&](const std::string& p) {
             ImageSaveOptions o;
             o.format = ImageIOFileFormat::SAVE_TIFF_16;
             return ImageIO::save(CoreString(p.c_str()), o, *canvas, m_app.get(), nullptr, nullptr) ==
                    ImageIO::SAVING_OPEN_FAILED;
         }},
        {"png", [&](const std::string& p) {
             ImageSaveOptions o;
             o.format = ImageIOFileFormat::SAVE_PNG_8;
             return ImageIO::save(CoreString(p.c_str()), o, *canvas, m_app.get(), nullptr, nullptr) ==
                    ImageIO::SAVING_OPEN_FAILED;
         }},
        {"tga", [&](const std::string& p) { return !ImageIO::save_image(CoreString(p.c_str()), bytes, 3, 8, 4); }},
        {"exr", [&](const std::string& p) { return !ImageIO::save_image(CoreString(p.c_str()), pixels, 3, 8, 4); }},
    };
    // Each kind of target.
    const std::vector<std::function<void(const std::string&)>> targets = {
        [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
        [](const std::string& p) { ASSERT_EQ(symlink("/dev/null", p.c_str()), 0); },
        [](const std::string& p) { ASSERT_EQ(mkdir(p.c_str(), 0755), 0); },
    };
    // Five saves times three targets make 15 rounds in the same folder.
    for (size_t s = 0; s < saves.size(); ++s)
        for (size_t t = 0; t < targets.size(); ++t) {
            SCOPED_TRACE("save " + std::to_string(s) + " target " + std::to_string(t));
            // Both indices go into the name, so no round meets the target of another: save 1 on
            // target 2 uses t12.tif.
            const std::string path = out_path("t" + std::to_string(s) + std::to_string(t) + "." + saves[s].extension);
            targets[t](path);
            // Taken after the target was made and before the save, so that any difference later on
            // is the save's doing.
            const std::string before = kind_of(path);
            const std::set<std::string> entries = folder_entries(m_dir);
            // Starts at warnings, so the count of one below also rules out a warning beside the
            // error.
            CoreLogCapture log(CoreLogHandler::LEVEL_WARNING);
            EXPECT_TRUE(saves[s].run(path));
            const auto errors = log.get_texts(CoreLogHandler::LEVEL_ERROR);
            ASSERT_EQ(log.get_count(), 1u);
            // Fatal, because the next line reads the first entry.
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(std::string(errors[0].get_data()), "'" + path + "' is not a regular file: it is not replaced.\n");
            // A file moved over the target would turn p, l or d into f. For the link, the place it
            // leads to is compared as well.
            EXPECT_EQ(kind_of(path), before);
            EXPECT_EQ(folder_entries(m_dir), entries);
        }
    // A link to a regular file is still a target.
    const std::string file = out_path("real.exr"), link = out_path("link.exr");
    ASSERT_TRUE(write_file(file, "previous"));
    ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
    // What the link leads to decides: the device above is refused, the regular file here is
    // accepted.
    EXPECT_TRUE(ImageIO::save_image(CoreString(link.c_str()), pixels, 3, 8, 4));
}

TEST_F(SaveTargetTest, ALayerTargetRefusedLeavesEveryFileOfTheSave)
{
    // The three diffuse channels form the one layer that gets a file of its own next to the main
    // one.
    const auto canvas = make_canvas(RUzuzVec4<int>(0, 0, 8, 4), 16,
                                    {{"diffuse.r", ImagePixel::BIT_TYPE_FLOAT}, {"diffuse.g", ImagePixel::BIT_TYPE_FLOAT},
                                     {"diffuse.b", ImagePixel::BIT_TYPE_FLOAT}});
    for (const bool exr : {true, false}) {
        SCOPED_TRACE(exr);
        const std::string path = out_path(exr ? "s.exr" : "s.png");
        // The name comes from the function that builds layer file names, so the FIFO stands
        // exactly where the layer would go.
        const std::string layer(
            ImageIOFileFormat::construct_layer_file_name(CoreString(path.c_str()), CoreString("diffuse")).get_data());
        // Split EXR layers, or layers in every format.
        m_app->set_split_aovs_in_separate_files(exr);
        // Both switches are set in each round, so the second round also undoes what the first one
        // chose.
        m_app->set_output_aovs_in_all_format(!exr);
        // The main target is an ordinary file and could be replaced. It must keep its bytes all
        // the same, so the layer targets have to be checked before any file is replaced.
        ASSERT_TRUE(write_file(path, "previous"));
        ASSERT_EQ(mkfifo(layer.c_str(), 0600), 0);
        // Listed anew in each round, because the second one still finds the files of the first.
        const std::set<std::string> entries = folder_entries(m_dir);
        CoreLogCapture log(CoreLogHandler::LEVEL_WARNING);
        ImageSaveOptions o;
        o.format = exr ? ImageIOFileFormat::SAVE_EXR_32 : ImageIOFileFormat::SAVE_PNG_8;
        EXPECT_EQ(ImageIO::save(CoreString(path.c_str()), o, *canvas, m_app.get(), nullptr, nullptr),
                  ImageIO::SAVING_OPEN_FAILED);
        ASSERT_EQ(log.get_count(), 1u);
        EXPECT_TRUE(log.contains(CoreString(("'" + layer + "' is not a regular file: it is not replaced.\n").c_str()),
                                 CoreLogHandler::LEVEL_ERROR));
        EXPECT_EQ(read_file(path), "previous");
        EXPECT_EQ(kind_of(layer), "p");
        EXPECT_EQ(folder_entries(m_dir), entries);
    }
}

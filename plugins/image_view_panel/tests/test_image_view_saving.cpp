// Saving the image on display: the options handed to the writer (recorded),
// the messages, the dialog's folder and format, and real files read back
// with the OpenEXR and OpenImageIO command-line tools.

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "image_view_history_test_support.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_temp_folder.h"
#include "qd_color/color_io.h"
#include "qd_color/color_io_auto_detection.h"
#include "qd_gui/browsers/gui_file_browser.h"
#include "qd_gui/browsers/private/gui_file_dialogs.h"
#include "qd_img_files/image_io.h"
#include "qd_modules/module_camera.h"
#include "qd_of/of_channel_manager.h"

// The tests swap ImageView's writer for a function that stores its arguments in g_calls and
// returns g_status, then compare those records with the state they set up. A save starts in
// save_as(), which notes the answer for the dialog, arms a timer and calls the view; the timer
// callback fills in the dialog while that call is still running. Two tests replace the dialog
// function as well, and the last two put the real writer back and inspect the files on disk. The
// globals outlive a single test, so the fixture resets the call list, the status and the writer
// around each one.
class ImageViewSavingTestAccess {
public:
    // Assigns the member directly, so a test can choose a channel group without going through the
    // view's controls.
    static void set_channel_group(ImageView& v, const short& group) { v.m_channel_group = group; }
};

namespace {
// A copy of one writer call, taken so that the arguments can still be examined after the save has
// returned.
struct SaveCall {
    std::string path;
    ImageSaveOptions options;
    // Empty both when no name list was passed and when the list was empty; options.channel_names
    // being null tells the two apart.
    std::vector<std::string> channels;
    // Separates a save without a crop from one whose crop is all zeros, since crop keeps its zeros
    // when the pointer is null.
    bool has_crop = false;
    RUzuzVec4<float> crop{0, 0, 0, 0};
    unsigned width = 0;
    unsigned height = 0;
    // Read by the tests as x, y, width, height, so z and w are sizes and not a second corner.
    RUzuzVec4<int> data_window{0, 0, 0, 0};
};
std::vector<SaveCall> g_calls;
// What the recording writer returns next. The status test sets it to failures; SetUp() puts
// success back, otherwise later tests would inherit the last failure.
int g_status = ImageIO::SAVING_SUCCESS;

// Takes the writer's place through ImageView::set_save_function(). It creates no file, so a path
// such as /nowhere/x.exr can be "saved" without touching the disk.
ImageIO::SavingStatus record_save(const CoreString& path, ImageSaveOptions& options, const ImageCanvas& canvas,
                                  OfApp*, AppProgressBar*, const RUzuzVec4<float>* crop)
{
    SaveCall call;
    call.path = path.get_data();
    call.options = options;
    // The names are copied out as strings here because copying the options does not guarantee that
    // what channel_names refers to lasts beyond the call.
    if (options.channel_names)
        for (const CoreString& name : *options.channel_names) call.channels.push_back(name.get_data());
    call.has_crop = crop != nullptr;
    if (crop) call.crop = *crop;
    call.width = canvas.get_width();
    call.height = canvas.get_height();
    call.data_window = canvas.get_data_window();
    g_calls.push_back(call);
    return static_cast<ImageIO::SavingStatus>(g_status);
}

// Gives the metadata names in their stored order, duplicates included, so it can serve both for
// lookups and for a count.
std::vector<std::string> names(const ImageSaveOptions& options)
{
    std::vector<std::string> out;
    for (const ImageSaveOptions::MetaData& m : options.metadata) out.push_back(m.name.get_data());
    return out;
}

bool has(const std::vector<std::string>& list, const std::string& name)
{
    for (const std::string& s : list)
        if (s == name) return true;
    return false;
}

// Runs a shell command and returns its standard output and error together, because tools may print
// their usage text on either. The exit status is dropped: callers judge by the text, and a pipe
// that cannot be opened gives an empty string.
std::string run(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
        // A line longer than 511 characters arrives in several reads, which the appending joins
        // again.
        char buffer[512];
        while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
        pclose(pipe);
    }
    return out;
}
} // namespace

// Adds 3D layers, cameras, the recording writer and an automatic answer for the save dialog to the
// history fixture. save_as() and tick() work as a pair: the first leaves the answer in m_format
// and m_name, the second delivers it and notes in seen_folder and seen_format what the dialog
// offered beforehand.
class ImageViewSavingTest : public ImageViewHistoryTest {
protected:
    void SetUp() override
    {
        ImageViewHistoryTest::SetUp();
        // A fatal assertion in the base SetUp() leaves only that function, so its outcome has to
        // be tested here before the application is used.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(temp.is_valid());
        app().set_file_browser_mode(1);
        OfClassFactory& classes = app().get_factory().get_classes();
        // The classes must be registered before give() looks them up by name, as it uses the
        // result of the lookup at once.
        for (const char* cid : {"class \"Layer3d\" \"Layer\" { }", "class \"Camera\" \"SceneItem\" { }"})
            ASSERT_TRUE(classes.add_from_cid(cid)) << cid;
        give("Layer3d", tables[0], &ModuleObjectCallbacks::create_module_of<ModuleLayer3d>);
        give("Camera", tables[1], &ModuleObjectCallbacks::create_module_of<ModuleCamera>);
        g_calls.clear();
        g_status = ImageIO::SAVING_SUCCESS;
        // Installed before the first save, so that tests write no real file unless they take the
        // recorder out again.
        ImageView::set_save_function(&record_save);
        view->set_image(image);
        // The view refuses to save while the full-quality image is still outstanding, so the tests
        // start from a finished one.
        ASSERT_TRUE(finished());
    }
    void TearDown() override
    {
        ImageView::set_save_function(nullptr);
        // A tick may still be armed if a save returned without showing the dialog. It holds a
        // pointer to this fixture and must not fire after the fixture is gone.
        app().remove_timer(&ImageViewSavingTest::tick, this);
        ImageViewHistoryTest::TearDown();
    }
    // Fills the given table with the module's create and destroy functions and attaches it to the
    // named class, so that objects of that class made afterwards get a real module.
    void give(const char* name, OfClassCallbacks& table, OfClassCallbacks::CreateModule make)
    {
        table.create_module = make;
        table.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
        app().get_factory().get_classes().get(name)->set_callbacks(table);
    }
    // Saves through the dialog, answered with the format and the file name
    // (in the test's folder); an empty name cancels.
    bool save_as(const int& format, const std::string& name)
    {
        m_format = format;
        // The empty string is kept as it is, without the folder in front, because tick()
        // recognises a cancel by it.
        m_name = name.empty() ? "" : temp.get_file(name);
        m_waited = 0;
        // Armed before the save call: save_displayed_image() returns only after the dialog is
        // answered, so the answer has to come from a timer that runs meanwhile.
        app().add_timer(1, &ImageViewSavingTest::tick, this, true);
        return view->save_displayed_image();
    }
    // Polls for the dialog by arming itself again until the browser is both running and shown,
    // then answers it once and stops.
    static void tick(void* p)
    {
        auto& self = *static_cast<ImageViewSavingTest*>(p);
        GuiFileBrowser& browser = self.app().get_file_browser();
        if (browser.is_running() && browser.is_shown()) {
            // Folder and format are read before the answer changes them, so they show what the
            // dialog opened with.
            self.seen_folder = browser.get_file_browser_widget().get_current_path().get_data();
            self.seen_format = browser.get_selected_filter_index();
            // The format has to be in place before the file is confirmed, since confirming ends
            // the dialog and hands both back.
            browser.set_selected_filter_index(self.m_format);
            if (self.m_name.empty()) browser.hide();
            else browser.get_file_browser_widget().valid_selection(CoreString(self.m_name.c_str()));
            return;
        }
        // Ends the polling after 3000 tries, with a failure that names the cause, instead of
        // arming timers forever.
        if (++self.m_waited > 3000) {
            ADD_FAILURE() << "the save dialog never showed";
            return;
        }
        self.app().add_timer(1, &ImageViewSavingTest::tick, p, true);
    }
    OfObject& image_object() { return *image->get_object(); }
    // Creates a camera at (x, 2, 3); different x values give cameras whose matrices can be told
    // apart. Returns null when the object or its module cannot be made.
    ModuleCamera* add_camera(const char* name, const double& x)
    {
        OfObject* made = app().get_factory().add_object(name, "Camera");
        auto* camera = made ? dynamic_cast<ModuleCamera*>(made->get_module()) : nullptr;
        if (camera) {
            RUzuzMatrix4x4<double> m;
            m.set_translation(RUzuzVec3<double>(x, 2.0, 3.0));
            camera->set_global_matrix(m);
        }
        return camera;
    }
    // Adds a 3D layer to the bound image after the ones it already has. A null camera is allowed
    // and gives a layer without one.
    ModuleLayer3d* add_layer3d(const char* name, ModuleCamera* camera)
    {
        auto* layer = dynamic_cast<ModuleLayer3d*>(image->add_layer("Layer3d", name));
        if (layer) layer->set_camera(camera);
        return layer;
    }

    CoreTempFolder temp;
    OfClassCallbacks tables[2];
    std::string seen_folder;
    // Holds -2 until a dialog has been seen, so a check made without one does not match a real
    // format index.
    int seen_format = -2;

private:
    int m_format = 0;
    std::string m_name;
    int m_waited = 0;
};

// Formats 0 and 1 are the OpenEXR ones and are expected to carry no colour space, one tried with
// mapping on and one with it off. For the other formats the space depends on the mapping switch,
// which the png part checks both ways.
TEST_F(ImageViewSavingTest, FormatsGiveTheirColourSpaceAndTheDialogRemembersFolderAndFormat)
{
    ASSERT_TRUE(view->can_save());
    struct Case {
        int format;
        const char* file;
        bool mapping;
        bool empty_space;
    };
    const Case cases[] = {{0, "a.exr", true, true}, {1, "b.exr", false, true}, {5, "c.png", true, false},
                          {5, "d.png", false, false}, {2, "e.jpg", false, false}, {9, "f.tif", true, false}};
    for (const Case& c : cases) {
        app().set_use_color_space_mapping_on_save(c.mapping);
        g_calls.clear();
        ASSERT_TRUE(save_as(c.format, c.file)) << c.file;
        ASSERT_EQ(g_calls.size(), 1u) << c.file;
        const SaveCall& call = g_calls[0];
        EXPECT_EQ(int(call.options.format), c.format) << c.file;
        EXPECT_EQ(call.path, temp.get_file(c.file));
        // A space that is not empty is not compared here; the two png saves below do that with a
        // known view transform.
        if (c.empty_space) {
            EXPECT_TRUE(call.options.color_space.is_empty()) << c.file;
        }
        EXPECT_EQ(call.width, 96u);
        EXPECT_EQ(call.height, 64u);
    }
    // Png with mapping: the extension's default; without: the display view's.
    ImageViewTestAccess::set_view_transform(*view, "Raw");
    // The expected name is asked from the detection singleton, which is created for these two
    // saves and destroyed after them.
    ASSERT_TRUE(ColorIOAutoDetection::static_init(&app()));
    ColorIOAutoDetection* detection = ColorIOAutoDetection::get_instance();
    ASSERT_NE(detection, nullptr);
    app().set_use_color_space_mapping_on_save(true);
    // Cleared once for both saves, so g.png is call 0 and h.png is call 1.
    g_calls.clear();
    ASSERT_TRUE(save_as(5, "g.png"));
    EXPECT_STREQ(g_calls[0].options.color_space.get_data(),
                 detection->get_default_color_space_from_extension("png").get_data());
    app().set_use_color_space_mapping_on_save(false);
    ASSERT_TRUE(save_as(5, "h.png"));
    EXPECT_EQ(g_calls[1].options.color_space, ColorIO::get_color_space_from_display_view("Raw"));
    ColorIOAutoDetection::destroy();
    // The next dialog opens in the last file's folder with its format.
    ASSERT_TRUE(save_as(3, "i.bmp"));
    // 5 comes from h.png. The bitmap's own 3 is set by tick() only after the opening state has
    // been noted.
    EXPECT_EQ(seen_format, 5);
    EXPECT_EQ(seen_folder, temp.get_path());
    // Cancelled: nothing written, nothing said.
    CoreLogCapture log(CoreLogHandler::LEVEL_WARNING);
    g_calls.clear();
    // The empty name makes tick() hide the browser, which the view must treat as a cancel and not
    // as a failure worth a message.
    EXPECT_FALSE(save_as(3, ""));
    EXPECT_TRUE(g_calls.empty());
    EXPECT_TRUE(log.get_texts().empty());
}

// The image's attribute wins over the application's setting unless it is 0, which means to use the
// application's. With the application at 4, attribute 0 gives 4, while 5 and 1 are passed on
// unchanged.
TEST_F(ImageViewSavingTest, CompressionFromTheImageElseTheApplicationAndInvalidValuesRefused)
{
    app().set_openexr_compression_method(4);
    struct Case {
        int attribute;
        int expected;
    };
    for (const Case& c : {Case{0, 4}, Case{5, 5}, Case{1, 1}}) {
        image_object().get_attribute("open_exr_output_compression_mode")->set_long(c.attribute);
        g_calls.clear();
        ASSERT_TRUE(save_as(0, "c.exr"));
        ASSERT_EQ(g_calls.size(), 1u);
        EXPECT_EQ(int(g_calls[0].options.compression), c.expected) << c.attribute;
    }
    // 11: refused after the folder is taken, nothing written.
    image_object().get_attribute("open_exr_output_compression_mode")->set_long(11);
    // A separate folder, so that the next dialog shows whether the refused file's folder was
    // taken. get_path() already ends in a slash, hence none in front of "sub".
    const std::string sub = temp.get_path() + "sub/";
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    CoreLogCapture log(CoreLogHandler::LEVEL_ERROR);
    g_calls.clear();
    EXPECT_FALSE(save_as(0, "sub/bad.exr"));
    EXPECT_TRUE(g_calls.empty());
    EXPECT_FALSE(std::ifstream(sub + "bad.exr").good());
    ASSERT_EQ(log.get_texts(CoreLogHandler::LEVEL_ERROR).size(), 1u);
    EXPECT_STREQ(log.get_texts(CoreLogHandler::LEVEL_ERROR)[0].get_data(),
                 "Failed to save image: invalid EXR compression mode (11).\n");
    // The refused file's folder is where the next dialog opens.
    image_object().get_attribute("open_exr_output_compression_mode")->set_long(0);
    // The attribute is back at 0, so this save succeeds; its purpose is to open a dialog and
    // record the starting folder.
    ASSERT_TRUE(save_as(0, "c.exr"));
    EXPECT_EQ(seen_folder, sub);
}

namespace {
// A dialog that counts its openings and answers with an OpenEXR file.
int g_dialogs_opened = 0;
// Answers with a valid format and path, so a click that wrongly got through would show up both in
// the counter and in g_calls.
CoreString count_dialog(GuiApp&, const CoreString&, const CoreString&, const CoreString&, int* format)
{
    ++g_dialogs_opened;
    *format = 0;
    return CoreString("/nowhere/x.exr");
}
} // namespace

TEST_F(ImageViewSavingTest, AClickWhileTheFullImageComputesOpensNoDialog)
{
    g_dialogs_opened = 0;
    ImageView::set_save_dialog_function(&count_dialog);
    {
        // The gate must exist before the image is made dirty, so that the new full-quality render
        // is held back. The inner scope releases it before the dialog function is reset.
        RenderGate gate(*image, ModuleImage::QUALITY_FULL, RenderGate::NO_WAIT_HOOK);
        image->set_image_dirty();
        // Confirms that the full image really is outstanding; otherwise the click below would
        // prove nothing.
        EXPECT_TRUE(image->is_image_dirty(ModuleImage::QUALITY_FULL, false));
        EXPECT_FALSE(view->can_save());
        click(ImageViewTestAccess::save_button(*view));
        EXPECT_EQ(g_dialogs_opened, 0);
        EXPECT_TRUE(g_calls.empty());
    }
    ImageView::set_save_dialog_function(nullptr);
}

namespace {
// A dialog that answers with a format the file browser cannot offer.
int g_dialog_format = 0;
std::string g_dialog_folder;
// Notes the folder it is opened with and returns whatever format the test has set, which lets
// indices outside the browser's list reach the view.
CoreString answer_format(GuiApp&, const CoreString& folder, const CoreString&, const CoreString&, int* format)
{
    g_dialog_folder = folder.get_data();
    *format = g_dialog_format;
    return CoreString("/nowhere/x.exr");
}
} // namespace

// Unlike an invalid compression mode, an invalid format is refused before the chosen file's folder
// is remembered.
TEST_F(ImageViewSavingTest, InvalidFormatIndexIsRefusedAndKeepsTheFolder)
{
    ASSERT_TRUE(save_as(0, "first.exr"));
    ImageView::set_save_dialog_function(&answer_format);
    // The formats run from 0 to 9, so 10 and -1 are the nearest values outside on either side.
    for (const int format : {10, -1}) {
        g_dialog_format = format;
        CoreLogCapture log(CoreLogHandler::LEVEL_ERROR);
        g_calls.clear();
        EXPECT_FALSE(view->save_displayed_image());
        EXPECT_TRUE(g_calls.empty());
        const std::vector<CoreString> errors = log.get_texts(CoreLogHandler::LEVEL_ERROR);
        ASSERT_EQ(errors.size(), 1u) << format;
        EXPECT_EQ(std::string(errors[0].get_data()),
                  "Failed to save image: selected file format (" + std::to_string(format) + ") is invalid.\n");
    }
    // The folder is still the first file's.
    g_dialog_format = 0;
    // The folder is passed in before this dialog answers, so it still reflects the earlier saves.
    // Had a refused answer been remembered, it would be /nowhere.
    EXPECT_TRUE(view->save_displayed_image());
    ImageView::set_save_dialog_function(nullptr);
    // The dialog function receives the folder without a trailing slash while get_path() has one,
    // so it is added for the comparison.
    EXPECT_EQ(g_dialog_folder + "/", temp.get_path());
}

// An empty image is only a warning, whereas failing to open and failing to write share one error
// text. The save returns false in all three cases.
TEST_F(ImageViewSavingTest, StatusMessagesOfTheWriter)
{
    struct Case {
        int status;
        int level;
        const char* text;
    };
    const std::string path = temp.get_file("s.exr");
    const Case cases[] = {{ImageIO::SAVING_NOTHING_TO_SAVE, CoreLogHandler::LEVEL_WARNING, "Save failed: Image '%' is empty!\n"},
                          {ImageIO::SAVING_OPEN_FAILED, CoreLogHandler::LEVEL_ERROR, "Failed to save image '%'\n"},
                          {ImageIO::SAVING_WRITE_FAILED, CoreLogHandler::LEVEL_ERROR, "Failed to save image '%'\n"}};
    for (const Case& c : cases) {
        g_status = c.status;
        // Created inside the loop, so each case counts just its own messages.
        CoreLogCapture log(CoreLogHandler::LEVEL_WARNING);
        EXPECT_FALSE(save_as(0, "s.exr"));
        std::string expected = c.text;
        // Puts the full path in place of the placeholder, so s.exr in the temporary folder gives
        // "Failed to save image '<folder>s.exr'" and a line break.
        expected.replace(expected.find('%'), 1, path);
        const std::vector<CoreString> texts = log.get_texts(c.level);
        ASSERT_EQ(texts.size(), 1u) << c.status;
        EXPECT_EQ(std::string(texts[0].get_data()), expected);
        // Counts the messages of both levels, so a failure that was reported once as an error and
        // again as a warning would be noticed.
        EXPECT_EQ(log.get_texts().size(), 1u) << c.status;
    }
}

TEST_F(ImageViewSavingTest, NothingOnDisplayIsReportedEmptyAndNotWritten)
{
    // The history answers an id it does not hold with its 512 x 512 test
    // grid; that grid was written as if it were on display.
    struct Case {
        bool bound;
        int shown;
    };
    const std::string path = temp.get_file("e.exr");
    // The three ways to have nothing on display: no image with the live entry 0, a bound image
    // with an id the history does not hold, and neither image nor entry.
    for (const Case& c : {Case{false, 0}, Case{true, 999}, Case{false, 999}}) {
        view->set_image(c.bound ? image : nullptr);
        ASSERT_TRUE(finished());
        ImageViewTestAccess::show_history_entry(*view, c.shown);
        g_calls.clear();
        CoreLogCapture log(CoreLogHandler::LEVEL_WARNING);
        EXPECT_FALSE(save_as(0, "e.exr")) << c.bound << " " << c.shown;
        EXPECT_TRUE(g_calls.empty()) << c.bound << " " << c.shown;
        const std::vector<CoreString> warnings = log.get_texts(CoreLogHandler::LEVEL_WARNING);
        ASSERT_EQ(warnings.size(), 1u) << c.bound << " " << c.shown;
        EXPECT_EQ(std::string(warnings[0].get_data()), "Save failed: Image '" + path + "' is empty!\n");
        // Returns to the live entry, so that the next case starts from the same state.
        ImageViewTestAccess::show_history_entry(*view, 0);
    }
}

// The last 3D layer decides, even if it has no camera: the save then carries no matrices rather
// than falling back to an earlier layer's camera.
TEST_F(ImageViewSavingTest, CameraMatricesComeFromTheLastThreeDLayer)
{
    ModuleCamera* first = add_camera("first", 1.0);
    ModuleCamera* last = add_camera("last", 7.0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(last, nullptr);
    ModuleLayer3d* a = add_layer3d("a", first);
    // Added after "a", so this is the layer that counts, and it has no camera yet.
    ModuleLayer3d* b = add_layer3d("b", nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(save_as(0, "n.exr"));
    EXPECT_FALSE(has(names(g_calls.back().options), "worldToCamera"));
    EXPECT_FALSE(has(names(g_calls.back().options), "worldToNDC"));

    b->set_camera(last);
    ASSERT_TRUE(save_as(0, "m.exr"));
    // A reference into g_calls, valid only until the next save adds to the vector; no save may be
    // put between here and the last use of o.
    const ImageSaveOptions& o = g_calls.back().options;
    const unsigned n = o.metadata.get_count();
    // The matrices are appended after whatever metadata is there already, so they are found by
    // counting from the end.
    ASSERT_GE(n, 2u);
    EXPECT_STREQ(o.metadata[n - 2].name.get_data(), "worldToCamera");
    EXPECT_STREQ(o.metadata[n - 1].name.get_data(), "worldToNDC");
    RUzuzMatrix4x4<double> ndc;
    // The projection depends on the pixel aspect ratio, so the expected matrix is built with the
    // ratio that was handed to the writer.
    last->get_proj_matrix(double(o.pixel_aspect_ratio), ndc);
    const RUzuzMatrix4x4<double>& inv = last->get_inv_global_matrix();
    ASSERT_EQ(o.metadata[n - 2].values.get_count(), 16u);
    ASSERT_EQ(o.metadata[n - 1].values.get_count(), 16u);
    // Transposed, row by row: the first four values are the first column.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            // For r = 0 and c = 1, value 1 must equal m[1][0]; a matrix written without
            // transposing would have m[0][1] there.
            EXPECT_DOUBLE_EQ(o.metadata[n - 2].values[unsigned(4 * r + c)].to_double(), inv.m[c][r]);
            EXPECT_DOUBLE_EQ(o.metadata[n - 1].values[unsigned(4 * r + c)].to_double(), ndc.m[c][r]);
        }
}

// The bound image gets a camera, a render region, metadata and a compression mode of its own, so
// that anything leaking from it into the saved history entry can be recognised.
TEST_F(ImageViewSavingTest, AHistoryEntryCarriesItsOwnImagesMetadataWithoutCameraOrCrop)
{
    image_object().get_attribute("metadata")->set_string("comment \"bound\"");
    add_layer3d("a", add_camera("cam", 1.0));
    image->set_limited_region(true, RUzuzVec4<int>(0, 0, 48, 32));
    RecordingImage* older = make_image("older");
    ASSERT_NE(older, nullptr);
    older->get_object()->get_attribute("metadata")->set_string("comment \"older\"");
    // The entry is 8 pixels wide against the live image's 96, so the recorded width tells which of
    // the two was saved.
    const unsigned id = history().add_image(ImageHandle(8, 4, 4), older, "", "older");
    view->show_history_entry(int(id));
    ASSERT_TRUE(view->can_save());
    image_object().get_attribute("open_exr_output_compression_mode")->set_long(5);
    app().set_openexr_compression_method(4);
    ASSERT_TRUE(save_as(0, "h.exr"));
    const SaveCall& call = g_calls.back();
    EXPECT_EQ(call.width, 8u);
    EXPECT_FALSE(call.has_crop);
    // The bound image asks for 5 and the application for 4; 4 shows that the bound image's
    // attribute was not consulted for an entry of another image.
    EXPECT_EQ(int(call.options.compression), 4);
    const std::vector<std::string> keys = names(call.options);
    EXPECT_FALSE(has(keys, "worldToCamera"));
    EXPECT_FALSE(has(keys, "worldToNDC"));
    // Two conditions are needed: no string value may be the bound image's comment, and the older
    // image's comment must be among them.
    bool own = false;
    for (const ImageSaveOptions::MetaData& m : call.options.metadata)
        for (const CoreVariant& v : m.values)
            if (v.get_type() == CoreVariant::TYPE_STRING) {
                EXPECT_STRNE(v.get_string().get_data(), "bound");
                own = own || std::string(v.get_string().get_data()) == "older";
            }
    EXPECT_TRUE(own);

    // The live image keeps its camera and render region.
    view->show_history_entry(0);
    // Same settings, now with the live image, which proves that camera and crop were available all
    // along and left out only for the entry.
    ASSERT_TRUE(save_as(0, "l.exr"));
    EXPECT_TRUE(has(names(g_calls.back().options), "worldToCamera"));
    EXPECT_TRUE(g_calls.back().has_crop);

    // The entry outlives its image: it is saved without anyone's metadata.
    const unsigned before = g_calls.back().options.metadata.get_count();
    // The live image does have metadata, so the zero expected below cannot come from there being
    // none to copy.
    ASSERT_GT(before, 0u);
    // Removing the object leaves the history entry with its pixels but without a module to ask for
    // metadata.
    app().get_factory().remove_object(*older->get_object());
    ASSERT_EQ(history().get_image_module(id), nullptr);
    view->show_history_entry(int(id));
    ASSERT_TRUE(save_as(0, "gone.exr"));
    EXPECT_EQ(g_calls.back().width, 8u);
    EXPECT_EQ(g_calls.back().options.metadata.get_count(), 0u) << names(g_calls.back().options).size();
}

// Only a real group passes names, and no more than four of its six. Group 0 and the index for all
// groups pass a null list and not an empty one.
TEST_F(ImageViewSavingTest, AnAovGroupPassesItsFirstFourChannelNames)
{
    OfChannelManager& channels = app().get_channel_manager();
    CoreVector<CoreString> six;
    for (const char* n : {"a", "b", "c", "d", "e", "f"}) six.add(n);
    const short group = short(channels.add_layer("six", six, OfChannelManager::BLENDING_MODE_USE_FIRST_VALUE,
                                                  OfChannelManager::FILTERING_MODE_USE_AA_FILTER,
                                                  OfChannelManager::VISUAL_HINT_MODE_COLOR, "", '.', 4, 2, true));
    ASSERT_GT(group, 0);
    struct Case {
        short group;
        size_t count;
    };
    for (const Case& c : {Case{group, 4u}, Case{0, 0u}, Case{OfChannelManager::GROUP_INDEX_ALL, 0u}}) {
        ImageViewSavingTestAccess::set_channel_group(*view, c.group);
        ASSERT_TRUE(save_as(0, "g.exr"));
        const SaveCall& call = g_calls.back();
        EXPECT_EQ(call.channels.size(), c.count) << c.group;
        EXPECT_EQ(call.options.channel_names != nullptr, c.count > 0) << c.group;
    }
    // g_calls is not cleared in the loop, so element 0 still belongs to the first case, the group
    // of six.
    const std::vector<std::string>& four = g_calls[0].channels;
    ASSERT_EQ(four.size(), 4u);
    const short* indices = channels.get_channel_indices(group);
    // The expected names are asked from the channel manager through the group's indices, so the
    // test does not depend on how the manager forms them.
    for (unsigned i = 0; i < 4; ++i) EXPECT_EQ(four[i], channels.get_channel_name(indices[i]).get_data());
}

// The region is given as x, y, width and height in fractions of the image: 0.5 of 96 x 64 is 48 x
// 32. Read as a second corner, the same numbers would give 24 x 16.
TEST_F(ImageViewSavingTest, LimitedRegionWritesOnlyTheRegionWhenItHasASize)
{
    view->set_limited_region(RUzuzVec4<float>(0.25f, 0.25f, 0.5f, 0.5f));
    view->set_limited_region_enabled(true, true);
    ASSERT_TRUE(finished());
    ASSERT_TRUE(save_as(0, "r.exr"));
    // x, y, width, height of the data the canvas holds.
    const RUzuzVec4<int> region = g_calls.back().data_window;
    EXPECT_EQ(region.z, 48) << region.x << " " << region.y << " " << region.z << " " << region.w;
    EXPECT_EQ(region.w, 32);
    // A width of zero, with the region still enabled, has to fall back to the whole image rather
    // than to an empty file.
    view->set_limited_region(RUzuzVec4<float>(0.25f, 0.25f, 0.0f, 0.5f));
    ASSERT_TRUE(finished());
    ASSERT_TRUE(save_as(0, "w.exr"));
    EXPECT_EQ(g_calls.back().data_window.z, 96);
    EXPECT_EQ(g_calls.back().data_window.w, 64);
}

TEST_F(ImageViewSavingTest, RealFilesCarryCompressionAndCameraMatrices)
{
    // Null takes the recorder out, so the view writes real files from here on and g_calls stays
    // empty.
    ImageView::set_save_function(nullptr);
    // Called without a file, the tool prints its usage. If that text is absent the tool is not
    // installed, and the test is skipped rather than failed.
    if (run("exrheader").find("usage") == std::string::npos) GTEST_SKIP() << "no exrheader";
    ModuleCamera* camera = add_camera("cam", 4.0);
    add_layer3d("a", camera);
    image_object().get_attribute("open_exr_output_compression_mode")->set_long(5);
    ASSERT_TRUE(save_as(1, "piz.exr"));
    const std::string header = run("exrheader '" + temp.get_file("piz.exr") + "'");
    EXPECT_NE(header.find("piz"), std::string::npos) << header;
    const std::string info = run("oiiotool --info -v '" + temp.get_file("piz.exr") + "'");
    EXPECT_NE(info.find("worldToCamera"), std::string::npos) << info;
    EXPECT_NE(info.find("worldToNDC"), std::string::npos) << info;
    // The values read back are the camera's matrices, column by column.
    const auto listed = [](const RUzuzMatrix4x4<double>& m) {
        std::string out;
        char value[32];
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r) {
                std::snprintf(value, sizeof value, "%g", m.m[r][c]);
                out += (out.empty() ? "" : ", ") + std::string(value);
            }
        return out;
    };
    RUzuzMatrix4x4<double> ndc;
    camera->get_proj_matrix(1.0, ndc);
    // The line break at the end is part of the search, so further values after the sixteenth would
    // make it fail.
    EXPECT_NE(info.find("worldToCamera: " + listed(camera->get_inv_global_matrix()) + "\n"), std::string::npos)
        << info;
    EXPECT_NE(info.find("worldToNDC: " + listed(ndc) + "\n"), std::string::npos) << info;

    image_object().get_attribute("open_exr_output_compression_mode")->set_long(0);
    app().set_openexr_compression_method(4);
    ASSERT_TRUE(save_as(1, "zip.exr"));
    EXPECT_NE(run("exrheader '" + temp.get_file("zip.exr") + "'").find("zip"), std::string::npos);
}

// Several formats share an extension, such as 5 and 6 with png or 7, 8 and 9 with tif, so the
// channel depth can only come from the format index and not from the file name.
TEST_F(ImageViewSavingTest, EachFormatWritesARealFileOfItsTypeAndDepth)
{
    ImageView::set_save_function(nullptr);
    if (run("oiiotool --help").find("Usage") == std::string::npos) GTEST_SKIP() << "no oiiotool";
    struct Case {
        int format;
        const char* file;
        const char* type;   // as the reader names the file's format
        const char* depth;  // its channel type
    };
    const Case cases[] = {{0, "f0.exr", "openexr", "half"},  {1, "f1.exr", "openexr", "float"},
                          {2, "f2.jpg", "jpeg", "uint8"},     {3, "f3.bmp", "bmp", "uint8"},
                          {4, "f4.tga", "targa", "uint8"},    {5, "f5.png", "png", "uint8"},
                          {6, "f6.png", "png", "uint16"},     {7, "f7.tif", "tiff", "uint8"},
                          {8, "f8.tif", "tiff", "uint16"},    {9, "f9.tif", "tiff", "float"}};
    for (const Case& c : cases) {
        ASSERT_TRUE(save_as(c.format, c.file)) << c.file;
        std::string info = run("oiiotool --info '" + temp.get_file(c.file) + "'");
        // Squeezes runs of spaces into one, because the tool pads its columns and the searches
        // below expect single spaces.
        info.erase(std::unique(info.begin(), info.end(), [](char a, char b) { return a == ' ' && b == ' '; }),
                   info.end());
        EXPECT_NE(info.find("96 x 64"), std::string::npos) << info;
        // The depth directly precedes the type in the tool's line, as in "half openexr" for format
        // 0 and "uint16 png" for format 6.
        EXPECT_NE(info.find(std::string(c.depth) + " " + c.type), std::string::npos) << c.file << ": " << info;
    }
}

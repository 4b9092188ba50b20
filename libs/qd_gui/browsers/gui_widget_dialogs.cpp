// GuiWidget's file dialogs and item picker, beside the browsers they open
// (core/ declares them but stands under this folder). The application's
// file-browser mode picks FLTK's native chooser (0) or the toolkit's own
// browser (1).
// Start paths are expanded as expressions, so a path from a project may
// name framework variables.

#include <FL/Fl.H>
#include <FL/Fl_Native_File_Chooser.H>

#include "qd_base/core_array.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/browsers/gui_browser_picker.h"
#include "qd_gui/browsers/gui_file_browser.h"
#include "qd_gui/core/gui_widget.h"
#include "qd_gui/browsers/private/gui_file_dialogs.h"
#include "qd_of/of_expression.h"
#include "qd_of/of_object_factory.h"
#include "qd_system/sys_filesystem.h"

// Turns a start path into the folder a dialog opens in: the path itself if it is a folder, the
// folder of an existing file, or else the nearest parent that exists. proposed_name may be null;
// it is written only when the path names an existing file, so the caller should pass it in with
// the value it wants otherwise.
CoreString gui_dialog_start_folder(GuiApp& app, const CoreString& start_path, CoreString* proposed_name)
{
    CoreString path = OfExpression::compute_path(start_path, app.get_factory());
    if (path.is_empty()) return CoreString(".");
    // An existing "/a/b.txt" gives the folder "/a" and the name "b.txt". The second test keeps
    // folders out of this branch even if file_exists accepts them.
    if (SysFilesystem::file_exists(path) && !SysFilesystem::folder_exists(path)) {
        if (proposed_name) *proposed_name = SysFilesystem::get_filename(path);
        return SysFilesystem::get_folder(path);
    }
    if (SysFilesystem::folder_exists(path)) return path;
    // The search below cuts at "/" only, so the path has to be in that form first.
    SysFilesystem::format_path(path);
    // With only "/data" existing, "/data/x/y" is cut to "/data/x" and then to "/data", which is
    // returned. Each pass shortens the path, so the loop ends. A relative path runs out of
    // separators and its first component is returned without being found on disk; a path cut back
    // to the root gives ".".
    while (true) {
        const unsigned int cut = path.rev_find('/');
        if (cut == CoreBasicString::npos) return path;
        if (cut == 0) return CoreString(".");
        path = path.sub_string(0, cut);
        if (SysFilesystem::folder_exists(path)) return path;
    }
}

// Gives a name from the native chooser an extension that fits the filter in use. The filter value
// counts the lines of the filter text from 0; a value outside them, or a line without extensions,
// leaves the name as chosen.
CoreString gui_native_save_name(const CoreString& chosen, const CoreString& filter_text, const int& filter_value)
{
    const CoreVector<CoreString> lines = filter_text.split("\n", false);
    if (filter_value < 0 || unsigned(filter_value) >= lines.get_count()) return chosen;
    const CoreVector<CoreString> extensions = GuiFileBrowser::parse_filters(lines[unsigned(filter_value)]);
    if (extensions.is_empty()) return chosen;
    // With the extensions png and jpg, "a.jpg" stays, "a" becomes "a.png" and "a.txt" becomes
    // "a.txt.png": a foreign extension is kept and the first one of the filter is added. A dot in
    // a folder name, as in "/v1.2/a", gives the tail "2/a", which matches nothing, so the
    // extension is added there too.
    const unsigned int dot = chosen.rev_find('.');
    const CoreString tail = dot == CoreBasicString::npos ? chosen : chosen.sub_string(dot + 1);
    for (const CoreString& extension : extensions)
        if (tail == extension) return chosen;
    return chosen + "." + extensions[0];
}

namespace {

// FLTK's colours 0, 7 and 15 while a native chooser shows, put back after.
class ChooserColours {
public:
    // The old colours must be read before the first set_color, or the destructor would put back
    // the chooser's own. Saving and opening differ only in the third colour.
    explicit ChooserColours(const bool& save)
    {
        for (int i = 0; i < 3; ++i) Fl::get_color(s_index[i], m_saved[i][0], m_saved[i][1], m_saved[i][2]);
        Fl::set_color(s_index[0], 200, 200, 200);
        Fl::set_color(s_index[1], 80, 80, 80);
        if (save) Fl::set_color(s_index[2], 245, 156, 30);
        else Fl::set_color(s_index[2], 240, 150, 10);
    }
    // Being a destructor, this also runs on the early return after a cancelled chooser.
    ~ChooserColours()
    {
        for (int i = 0; i < 3; ++i) Fl::set_color(s_index[i], m_saved[i][0], m_saved[i][1], m_saved[i][2]);
    }
    // A copy would restore the colours a second time, at the end of its own life.
    ChooserColours(const ChooserColours&) = delete;
    ChooserColours& operator=(const ChooserColours&) = delete;

private:
    static constexpr Fl_Color s_index[3] = {0, 7, 15};
    unsigned char m_saved[3][3];
};

// Any mode other than 0 leads to the toolkit's browser. The mode is read at each call, so a change
// counts from the next dialog on.
bool is_native(GuiApp& app) { return app.get_file_browser_mode() == 0; }

// The native chooser's results, normalised; an empty list when cancelled.
// The platform's own path form is ours here ("/"), so the start folder
// goes to the chooser as it is.
CoreVector<CoreString> run_native(const int& type, const CoreString& folder, const CoreString& title,
                                  const CoreString* filters, const CoreString& proposed, int* filter_value)
{
    Fl_Native_File_Chooser chooser;
    chooser.type(type);
    // With this option the chooser asks before an existing file is taken as the target.
    if (type == Fl_Native_File_Chooser::BROWSE_SAVE_FILE) chooser.options(Fl_Native_File_Chooser::SAVEAS_CONFIRM);
    chooser.title(title.get_data());
    chooser.directory(folder.get_data());
    if (filters) chooser.filter(filters->get_data());
    if (!proposed.is_empty()) chooser.preset_file(proposed.get_data());
    // filter_value works both ways: the filter to preselect on the way in, the one used on the way
    // out. Null or a negative value preselects nothing.
    if (filter_value && *filter_value >= 0) chooser.filter_value(*filter_value);
    CoreVector<CoreString> results;
    {
        // The inner block ends the colour change as soon as the chooser is gone, before the
        // results are read.
        ChooserColours colours(type == Fl_Native_File_Chooser::BROWSE_SAVE_FILE);
        // show returns 0 for a choice, 1 for cancel and -1 for an error. The last two both give
        // the empty list and leave filter_value untouched.
        if (chooser.show() != 0) return results;
    }
    for (int i = 0; i < chooser.count(); ++i) {
        // filename may return null, which becomes an empty string here.
        CoreString path(chooser.filename(i) ? chooser.filename(i) : "");
        SysFilesystem::format_path(path);
        results.add(path);
    }
    if (filter_value) *filter_value = chooser.filter_value();
    return results;
}

// The toolkit's browser set up in the callers' protocol order.
GuiFileBrowser& set_up_browser(GuiApp& app, const FileBrowserMode& mode, const CoreString& filename,
                               const CoreString& filters, const int* filter_index, const CoreString& title,
                               const CoreString& folder)
{
    // One browser object serves all the dialogs, so mode, name, filters, title and folder are set
    // again each time, with empty strings where a dialog has none. The filter index is set only
    // when the caller gives one other than -1, and after the filters it refers to.
    GuiFileBrowser& browser = app.get_file_browser();
    browser.set_mode(mode);
    browser.set_filename(filename);
    browser.set_filters(filters);
    if (filter_index && *filter_index != -1) browser.set_selected_filter_index(*filter_index);
    browser.set_title(title);
    browser.set_directory(folder);
    return browser;
}

} // namespace

CoreString GuiWidget::open_file(GuiApp& app, const CoreString& start_path, const CoreString& title,
                                const CoreString& filters)
{
    // An open dialog proposes no name, so a start path naming a file only decides the folder.
    const CoreString folder = gui_dialog_start_folder(app, start_path, nullptr);
    if (is_native(app)) {
        const CoreVector<CoreString> chosen =
            run_native(Fl_Native_File_Chooser::BROWSE_FILE, folder, title, &filters, CoreString(), nullptr);
        return chosen.is_empty() ? CoreString() : chosen[0];
    }
    GuiFileBrowser& browser = set_up_browser(app, MODE_OPEN_FILE, CoreString(), filters, nullptr, title, folder);
    browser.show();
    // The name is read straight after show, which relies on show returning only when the user is
    // done.
    return browser.get_filename();
}

CoreArray<CoreString> GuiWidget::open_files(GuiApp& app, const CoreString& start_path, const CoreString& title,
                                            const CoreString& filters)
{
    const CoreString folder = gui_dialog_start_folder(app, start_path, nullptr);
    if (is_native(app))
        return CoreArray<CoreString>(
            run_native(Fl_Native_File_Chooser::BROWSE_MULTI_FILE, folder, title, &filters, CoreString(), nullptr));
    GuiFileBrowser& browser = set_up_browser(app, MODE_OPEN_FILES, CoreString(), filters, nullptr, title, folder);
    browser.show();
    return browser.get_filenames();
}

CoreString GuiWidget::open_folder(GuiApp& app, const CoreString& start_path, const CoreString& title)
{
    const CoreString folder = gui_dialog_start_folder(app, start_path, nullptr);
    if (is_native(app)) {
        const CoreVector<CoreString> chosen =
            run_native(Fl_Native_File_Chooser::BROWSE_DIRECTORY, folder, title, nullptr, CoreString(), nullptr);
        return chosen.is_empty() ? CoreString() : chosen[0];
    }
    GuiFileBrowser& browser =
        set_up_browser(app, MODE_SELECT_FOLDER, CoreString(), CoreString(), nullptr, title, folder);
    browser.show();
    return browser.get_filename();
}

CoreString GuiWidget::save_file(GuiApp& app, const CoreString& start_path, const CoreString& title,
                                const CoreString& filters, int* filter_index)
{
    CoreString proposed;
    const CoreString folder = gui_dialog_start_folder(app, start_path, &proposed);
    if (is_native(app)) {
        // A local copy keeps the caller's index unchanged when the native chooser is cancelled; -1
        // stands for no preselection.
        int value = filter_index ? *filter_index : -1;
        const CoreVector<CoreString> chosen =
            run_native(Fl_Native_File_Chooser::BROWSE_SAVE_FILE, folder, title, &filters, proposed, &value);
        if (chosen.is_empty()) return CoreString();
        if (filter_index) *filter_index = value;
        // The value is the filter in use when the user confirmed, so the extension follows a
        // filter changed in the dialog.
        return gui_native_save_name(chosen[0], filters, value);
    }
    GuiFileBrowser& browser = set_up_browser(app, MODE_SAVE_FILE, proposed, filters, filter_index, title, folder);
    browser.show();
    if (filter_index) *filter_index = browser.get_selected_filter_index();
    return browser.get_filename().get_trim();
}

CoreVector<OfItem*> GuiWidget::pick_objects(GuiApp& app, const CoreVector<OfItem*>& items,
                                            const CoreVector<OfClass*>& classes, OfContext* context,
                                            const CoreVector<OfItem*>& more_items, const bool& flag)
{
    CoreVector<const OfClass*> filter;
    // A vector of OfClass pointers does not convert to a vector of const OfClass pointers, so the
    // filter is copied one by one.
    for (OfClass* cls : classes) filter.add(cls);
    CoreVector<OfItem*> result;
    app.get_browser_picker().show(items, result, filter, context, more_items, flag, CoreString());
    return result;
}

CoreVector<OfItem*> GuiWidget::pick_objects(GuiApp& app, const CoreVector<OfClass*>& classes, OfContext* context,
                                            const bool& flag)
{
    // Both item lists are passed empty, so the choice is described by the classes and the context
    // alone.
    return pick_objects(app, CoreVector<OfItem*>(), classes, context, CoreVector<OfItem*>(), flag);
}

// The attribute editor panel's build against a plain merge of the same
// attributes by definition key into std::unordered_map<std::string,
// std::vector<OfAttr*>>. Ours also makes the groups and the row widgets.
//
// A bulk edit: one value typed into the row of 1,000 or 10,000 selected
// objects, sent as one value command, until the row is current again (its
// events handled, mixed state and label made), against setting the same
// values through the object framework alone.
//
// The name filter over 20,000 rows against std::string::find over the same
// names with the same words.
#include <benchmark/benchmark.h>

#include <FL/Fl.H>
#include <FL/Fl_Browser.H>

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench_report/bench_report.h"
#include "bench_report/bench_window.h"
#include "qd_application/app_builtin_commands.h"
#include "qd_editors/editors/ae_attr_curve.h"
#include "qd_editors/editors/ae_attr_edit.h"
#include "qd_editors/editors/ae_attr_object_spreadsheet.h"
#include "qd_editors/editors/ae_attr_number_field.h"
#include "qd_editors/framework/ae_attr_edit_field.h"
#include "qd_editors/framework/ae_attr_field.h"
#include "qd_editors/framework/ae_attr_group.h"
#include "qd_editors/framework/ae_widget.h"
#include "qd_gui/application/gui_app.h"
#include "qd_gui/core/gui_window.h"
#include "qd_gui/core/gui_icon.h"
#include "qd_gui/core/gui_resource.h"
#include "qd_gui/fields/gui_number_field.h"
#include "qd_gui/item_views/gui_spreadsheet_cell_image.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

namespace {

// One build case. Its position in k_cases is also the benchmark argument and the slot of its scene
// in g_scenes, so all three must stay in step.
struct Case {
    unsigned int objects, classes;
};
const Case k_cases[] = {{1, 1}, {500, 2}, {5000, 5}, {20000, 5}};

// Re-exports the base constructors and makes widget_update callable from the free functions below,
// so a bench can run the row build itself inside the timed loop.
class BenchPanel : public AEWidget {
public:
    using AEWidget::AEWidget;
    using AEWidget::widget_update;
};

// A scene of objects spread over classes of 50 to 200 attributes in 4
// groups, made once per process and per case.
struct Scene {
    // Writes one class definition per class as text, registers it, then deals the objects out over
    // the classes. Both class and object names carry the case's object count, because all cases
    // add to the same factory and root: "C500_0" and "o500_0" stay apart from "C5000_0" and
    // "o5000_0".
    explicit Scene(GuiApp& app, const Case& c)
    {
        OfObjectFactory& factory = app.get_factory();
        for (unsigned int k = 0; k < c.classes; ++k) {
            const std::string name = "C" + std::to_string(c.objects) + "_" + std::to_string(k);
            // Spreads the attribute counts evenly from 50 to 200 in integer steps: five classes
            // get 50, 87, 125, 162 and 200. A single class gets 50, and the test keeps the divisor
            // from being zero.
            const unsigned int count = 50 + (c.classes > 1 ? 150 * k / (c.classes - 1) : 0);
            std::string text = "class \"" + name + "\" {";
            for (unsigned int g = 0; g < 4; ++g) {
                text += " attribute_group \"g" + std::to_string(g) + "\" {";
                // Attribute a goes to group a % 4, so a given name sits in the same group in each
                // class of the scene. Group 1 holds a1, a5, a9 and so on, up to the class's count.
                for (unsigned int a = g; a < count; a += 4) text += " double \"a" + std::to_string(a) + "\"";
                text += " }";
            }
            text += " }";
            factory.get_classes().add_from_cid(text.c_str());
            names.push_back(name);
        }
        // Objects take the classes in turn, so 500 objects over 2 classes give 250 of each. This
        // indexes names, so the loop above must have filled it.
        for (unsigned int i = 0; i < c.objects; ++i)
            selection.add(factory.get_root().add_object(
                ("o" + std::to_string(c.objects) + "_" + std::to_string(i)).c_str(),
                names[i % c.classes].c_str(), 0, OfContext::State(0)));
    }
    std::vector<std::string> names;
    // Plain pointers to objects made under the factory's root. The scene has no destructor and
    // does not delete them.
    CoreVector<OfItem*> selection;
};

// Points at the GuiApp that is local to main. It is set before the benchmarks run, and the lazy
// scene makers below depend on it.
GuiApp* g_app = nullptr;
class BenchWindow : public GuiWindow {
public:
    using GuiWindow::GuiWindow;
    // The FLTK window behind the wrapper, needed by the wait for the first draw. It dereferences
    // the result of as_window, so the underlying widget has to be a window.
    Fl_Window& fl() const { return *get_widget()->as_window(); }
};

// Parent of the panels and list owners made here, so they have to be destroyed before it.
BenchWindow* g_window = nullptr;
// One slot per entry of k_cases, sized in main and empty until a benchmark asks for that case.
std::vector<std::unique_ptr<Scene>> g_scenes;

// Builds the scene on first use and returns the same one afterwards. The library may call a
// benchmark function several times while it settles the iteration count, and those calls must not
// register the classes again. The callers fetch the scene before their timed loop, so making it is
// not measured.
Scene& scene(const unsigned int& index)
{
    if (!g_scenes[index]) g_scenes[index] = std::make_unique<Scene>(*g_app, k_cases[index]);
    return *g_scenes[index];
}

// Times set_selection plus widget_update on one panel that is reused across the iterations, so
// each build after the first also replaces the rows of the build before.
void ours(benchmark::State& state)
{
    Scene& s = scene(unsigned(state.range(0)));
    BenchPanel* panel = new BenchPanel(*g_window, 0, 0, 600, 500);
    for (auto _ : state) {
        panel->set_selection(s.selection);
        panel->widget_update();
        // The rows of the build before are deleted by the application's idle
        // pass, as between two builds of a running application.
        state.PauseTiming();
        Fl::check();
        Fl::check();
        state.ResumeTiming();
    }
    // Each class of a scene declares the same four groups, so the merged panel must show exactly
    // four. Any other count turns the run into an error instead of a misleadingly short time.
    if (panel->get_groups().get_count() != 4) state.SkipWithError("the build made no groups");
    panel->destroy();
    Fl::check();
}

// The comparison merge: visits each attribute of each selected object and files the visible ones
// under their definition key. The map is local to the iteration, so freeing it is part of the
// measured time too.
void peer(benchmark::State& state)
{
    Scene& s = scene(unsigned(state.range(0)));
    // Lives outside the loop so that the check at the end can still see how many distinct keys the
    // last merge found.
    size_t rows = 0;
    for (auto _ : state) {
        std::unordered_map<std::string, std::vector<OfAttr*>> merged;
        for (unsigned int i = 0; i < s.selection.get_count(); ++i) {
            // The cast holds because Scene puts nothing but the results of add_object into the
            // selection.
            OfObject& object = *static_cast<OfObject*>(s.selection[i]);
            for (unsigned int a = 0; a < object.get_attribute_count(); ++a) {
                OfAttr* attr = object.get_attribute(a);
                if (attr->is_hidden()) continue;
                const CoreString key = AEWidget::make_attr_definition_key(*attr);
                merged[std::string(key.get_data(), key.get_length())].push_back(attr);
            }
        }
        rows = merged.size();
        benchmark::DoNotOptimize(rows);
    }
    if (!rows) state.SkipWithError("nothing merged");
}

const unsigned int k_bulk_cases[] = {1000, 10000};

// Objects of one class with one double, made once per case.
struct BulkScene {
    // The class has a single attribute, so the panel's first field of its first group is the row
    // for "x"; ours_bulk_set finds its row that way. attrs lists the same attributes in selection
    // order for the peer.
    BulkScene(GuiApp& app, const unsigned int& count)
    {
        OfObjectFactory& factory = app.get_factory();
        const std::string cls = "Bulk" + std::to_string(count);
        factory.get_classes().add_from_cid(("class \"" + cls + "\" { double \"x\" }").c_str());
        for (unsigned int i = 0; i < count; ++i) {
            OfObject* o = factory.get_root().add_object(("b" + std::to_string(count) + "_" + std::to_string(i)).c_str(),
                                                        cls.c_str(), 0, OfContext::State(0));
            selection.add(o);
            attrs.push_back(o->get_attribute("x"));
        }
    }
    CoreVector<OfItem*> selection;
    std::vector<OfAttr*> attrs;
};
std::vector<std::unique_ptr<BulkScene>> g_bulk;

// Same make-once rule as scene(). g_bulk must already have its slots, which main gives it before
// running anything.
BulkScene& bulk(const unsigned int& index)
{
    if (!g_bulk[index]) g_bulk[index] = std::make_unique<BulkScene>(*g_app, k_bulk_cases[index]);
    return *g_bulk[index];
}

// Times one edit from the number field down to the attributes and back to the row: the value is
// put into the field, its change handler is called, and the row is updated. Building the panel
// happens once, before the timing starts.
void ours_bulk_set(benchmark::State& state)
{
    BulkScene& s = bulk(unsigned(state.range(0)));
    BenchPanel* panel = new BenchPanel(*g_window, 0, 0, 600, 500);
    panel->set_selection(s.selection);
    panel->widget_update();
    // Groups exist only after the widget_update above. Each step down to the number field is
    // checked, so a panel without rows or with another editor ends in a null field rather than a
    // bad access.
    AEAttrField* row = panel->get_groups().get_count() ? panel->get_groups()[0]->get_field(0) : nullptr;
    AEAttrNumberField* field = row && row->get_edit_widget() && row->get_edit_widget()->get_widgets().get_count()
                                   ? dynamic_cast<AEAttrNumberField*>(row->get_edit_widget()->get_widgets()[0])
                                   : nullptr;
    if (!field) {
        state.SkipWithError("no number field");
        panel->destroy();
        return;
    }
    // Grows by one per iteration, so successive edits within the loop carry different values.
    double value = 1.0;
    for (auto _ : state) {
        field->set_value(value);
        field->on_value_changed();
        row->widget_update();
        benchmark::DoNotOptimize(row->get_label());
        state.PauseTiming();
        value += 1.0;
        // Drops the recorded commands and calls outside the timing, so that they do not pile up
        // over the iterations and weigh on later ones.
        g_app->get_command_manager().clear_history();
        g_app->get_builtin_commands().clear_calls();
        state.ResumeTiming();
    }
    // value was already raised after the last edit, so the value that was set is one less: after
    // three iterations it is 4.0 and the attributes hold 3.0. These small whole numbers are exact
    // in a double, so a plain comparison works. The last attribute stands for the far end of the
    // selection.
    if (row->is_value_mixed() || s.attrs.back()->get_double(0) != value - 1.0) state.SkipWithError("not set");
    panel->destroy();
    Fl::check();
}

// Writes the value straight to the attributes of the same scene, with no command, field or row
// involved. The ratio to ours_bulk_set is therefore the cost of everything the editor adds.
void peer_bulk_set(benchmark::State& state)
{
    BulkScene& s = bulk(unsigned(state.range(0)));
    double value = 1.0;
    for (auto _ : state) {
        for (OfAttr* attr : s.attrs) attr->set_double(value, 0);
        value += 1.0;
    }
    benchmark::DoNotOptimize(s.attrs.back()->get_double(0));
}

// A key drag on a curve attribute of 10^4 keys per value: 100 live steps
// (each written to the attribute, then the events handled) and the one
// command at release, against the same key moves on a std::map<double,
// double> per channel (erase at the old time, insert at the new one).
// Each live step's event check lasts 16 ms by design, so 100 steps take
// 1.6 s whatever the editor does; the "work" pair runs the same drag with
// each check cut to one pass (its clock jumps, its waits only handle what
// is pending), which times the editor's own work per step.
constexpr unsigned int k_drag_keys = 10000;
constexpr int k_drag_steps = 100;
// One selected key: the input field then takes absolute times.
const unsigned int k_drag_channels[] = {1};

// Reaches non-public members of GuiCurve from outside. Naming them through a derived class
// satisfies the access check, while the resulting member pointer belongs to GuiCurve, so it can be
// applied to an editor that is not a DragAccess. The functions are static and need no DragAccess
// object.
struct DragAccess : GuiCurve {
    // Selects the key with the same index on each channel, as (channel, index) pairs, and turns
    // link mode off.
    static void select(GuiCurve& c, const unsigned& channels, const unsigned& index)
    {
        CoreVector<RUzuzVec2<unsigned>> keys;
        for (unsigned ch = 0; ch < channels; ++ch) keys.add(RUzuzVec2<unsigned>(ch, index));
        (c.*(&DragAccess::set_selected_keys))(keys);
        (c.*(&DragAccess::set_link_mode))(false);
    }
    // One mouse step of a drag, played through the input field. A live step calls the changing
    // handler; the final one calls it with the changed event and then calls the changed handler as
    // well, which stands for the release.
    static void step(GuiCurve& c, const double& time, const bool& final)
    {
        GuiNumberField& input = (c.*(&DragAccess::get_input_field))();
        input.set_value(time);
        (c.*(&DragAccess::on_input_value_changing))(
            input, final ? "EVT_ID_NUMBER_FIELD_VALUE_CHANGED" : "EVT_ID_NUMBER_FIELD_VALUE_CHANGING", nullptr);
        if (final) (c.*(&DragAccess::on_input_value_changed))(input, "EVT_ID_NUMBER_FIELD_VALUE_CHANGED", nullptr);
    }
};

double drag_time(const int& step)
{
    // Inside the gap around the middle key, so the key order never changes.
    const double mid = 0.5, gap = 1.0 / k_drag_keys;
    // Odd steps land above 0.5 and even ones below, so two steps in a row never give the same
    // time. The offset is at most 0.4 of the gap, 0.00004, which keeps the time within 0.49996 to
    // 0.50004. The neighbours, keys 4999 and 5001, sit at about 0.49995 and 0.50015, so the
    // dragged key 5000 stays between them.
    return mid + gap * 0.4 * ((step % 2) ? 1.0 : -1.0) * (1.0 + step % 7) / 7.0;
}

// Makes an object whose attribute "c" holds one curve per channel, each with the same 10,000
// linear keys spread evenly over 0 to 1. Key k is at k / 9999, the formula that peer_curve_drag
// uses for its maps.
OfObject* drag_object(const unsigned int& channels)
{
    OfObjectFactory& factory = g_app->get_factory();
    const std::string cls = "DragCurve" + std::to_string(channels);
    factory.get_classes().add_from_cid(("class \"" + cls + "\" { curve[" + std::to_string(channels) + "] \"c\" }").c_str());
    OfObject* object = factory.get_root().add_object(("drag" + std::to_string(channels)).c_str(), cls.c_str(), 0,
                                                     OfContext::State(0));
    FCurve curve;
    for (unsigned int k = 0; k < k_drag_keys; ++k)
        curve.add_key(double(k) / (k_drag_keys - 1), double(k % 10), FCurveKey::KEY_TYPE_LINEAR);
    for (unsigned int ch = 0; ch < channels; ++ch) object->get_attribute("c")->set_curve(curve, ch, nullptr);
    return object;
}

struct OneSliceCheck {
    uint64_t now = 0;
    static uint64_t read(void* data)
    {
        // Start, then one pass (8 < 16), then done.
        OneSliceCheck& self = *static_cast<OneSliceCheck*>(data);
        return self.now += 8;
    }
    // Ignores the requested delay: a zero wait handles what is pending and returns without
    // sleeping.
    static void wait(const double&, void*) { Fl::wait(0.0); }
};

// One iteration is a whole drag of k_drag_steps steps, release included. The first argument picks
// the channel count; the second, when not zero, swaps in OneSliceCheck so that the fixed waiting
// time drops out of the result.
void ours_curve_drag(benchmark::State& state)
{
    const unsigned int channels = k_drag_channels[state.range(0)];
    OneSliceCheck slice;
    // The application keeps a pointer to the local slice from here on, so both ways out of this
    // function have to put the seam back to null before slice goes out of scope.
    if (state.range(1)) g_app->set_event_check_seam(&OneSliceCheck::read, &OneSliceCheck::wait, &slice);
    OfObject* object = drag_object(channels);
    BenchPanel* panel = new BenchPanel(*g_window, 0, 0, 600, 500);
    CoreVector<OfItem*> selection;
    selection.add(object);
    panel->set_selection(selection);
    panel->widget_update();
    AEAttrField* row = panel->get_groups().get_count() ? panel->get_groups()[0]->get_field(0) : nullptr;
    AEAttrCurve* editor = row && row->get_edit_widget() && row->get_edit_widget()->get_widgets().get_count()
                              ? dynamic_cast<AEAttrCurve*>(row->get_edit_widget()->get_widgets()[0])
                              : nullptr;
    if (!editor) {
        state.SkipWithError("no curve editor");
        panel->destroy();
        g_app->set_event_check_seam(nullptr, nullptr, nullptr);
        return;
    }
    // Selects the middle key once. It keeps its index through the drag because drag_time never
    // carries it past a neighbour.
    DragAccess::select(*editor, channels, k_drag_keys / 2);
    for (auto _ : state) {
        for (int i = 0; i < k_drag_steps; ++i) DragAccess::step(*editor, drag_time(i), i + 1 == k_drag_steps);
        state.PauseTiming();
        g_app->get_command_manager().clear_history();
        g_app->get_builtin_commands().clear_calls();
        state.ResumeTiming();
    }
    // Reads the key back from the attribute, not from the editor, so it proves that the drag
    // reached the object. The last step was number 99, and both sides come from the same drag_time
    // call, so the comparison can be exact.
    const double moved = object->get_attribute("c")->get_curve(channels - 1)->get_key(k_drag_keys / 2).get_x();
    if (moved != drag_time(k_drag_steps - 1)) state.SkipWithError("key not moved");
    g_app->set_event_check_seam(nullptr, nullptr, nullptr);
    panel->destroy();
    Fl::check();
}

// Moves the same key through the same times in a sorted map per channel. Taking the node out,
// changing its key and putting it back avoids an allocation per move, which makes this a lean
// baseline.
void peer_curve_drag(benchmark::State& state)
{
    const unsigned int channels = k_drag_channels[state.range(0)];
    std::vector<std::map<double, double>> curves(channels);
    for (auto& c : curves)
        for (unsigned int k = 0; k < k_drag_keys; ++k) c.emplace(double(k) / (k_drag_keys - 1), double(k % 10));
    // The current time of the dragged key. It must be the very double that is in the maps, since
    // extract looks it up by value; the start uses the same division as the filling loop, 5000 /
    // 9999. It carries over from one iteration to the next.
    double at = double(k_drag_keys / 2) / (k_drag_keys - 1);
    for (auto _ : state) {
        for (int i = 0; i < k_drag_steps; ++i) {
            const double to = drag_time(i);
            for (auto& c : curves) {
                auto node = c.extract(at);
                node.key() = to;
                c.insert(std::move(node));
            }
            // Updated only after all channels have moved, because each of them still holds the key
            // under the old time.
            at = to;
        }
        benchmark::DoNotOptimize(curves.back().size());
    }
}

// The object list filled with the rows of 10,000 references (each row an
// eye, a select icon and the object cell, mapped from its object), as a
// list editor rebuilds it, against Fl_Browser::clear and add of the same
// full names.
const unsigned int k_list_cases[] = {10000};

// Stands in for a list editor: as a widget it carries the spreadsheet, and as an attribute edit it
// ties the sheet to the row whose references are listed. It passes itself to the sheet in both
// roles.
class BenchListOwner : public GuiWidget, public AEAttrEdit {
public:
    BenchListOwner(GuiWidget& parent, AEAttrField& row) : GuiWidget(parent, 0, 0, 300, 400), AEAttrEdit(row, 0)
    {
        // A child: the widget tree frees it.
        sheet = new AEAttrObjectSpreadsheet(*this, *this, 0, 0, 300, 400);
        GuiImage* eye = const_cast<GuiImage*>(GuiResource::eye_iconrc().get_image(ImageIcon::IMAGE_ICON_SIZE_16));
        GuiImage* jump = const_cast<GuiImage*>(GuiResource::magnifier_iconrc().get_image(ImageIcon::IMAGE_ICON_SIZE_16));
        sheet->set_icons(eye, eye, jump, jump);
        // The column order is what fill() builds on: cell 0 is the eye, followed by the select
        // icon and the object.
        sheet->add_column(CoreString(), 25, false, true);
        sheet->add_column(CoreString(), 25, false, true);
        sheet->add_column(CoreString(), 0.75, true, true);
    }
    // Left empty so that the rows come from fill() alone, and a sync from the attributes does not
    // add work of its own.
    void synchronize_from_attrs() override {}
    // Rebuilds the whole sheet from the attribute: clears it, then makes one row per reference and
    // sets its eye from whether that value is disabled. Clearing the previous rows is therefore
    // part of the measured time, as it is for the browser.
    void fill()
    {
        sheet->remove_all_data(false);
        const OfAttr& attr = *m_attr_field->get_attr();
        const unsigned int n = attr.get_value_count(false);
        for (unsigned int i = 0; i < n; ++i) {
            OfObject* o = attr.get_object(i, OfAttr::VALUE_PAGE_LIVE, false);
            AEAttrObjectSpreadsheetRow* row = sheet->create_row(o);
            // The unchecked cast relies on create_row putting a checkbox in the first cell.
            static_cast<GuiSpreadsheetCellCheckbox*>(row->get_cell(0))
                ->set_value(attr.is_value_disabled(i) ? GuiSpreadsheetCellCheckbox::VALUE_UNCHECKED
                                                      : GuiSpreadsheetCellCheckbox::VALUE_CHECKED);
            // Records the index returned by add_row as the object's row, which is the mapping from
            // object to row. It has to follow the adding, because the index is not known before.
            sheet->set_object_row(o, unsigned(sheet->add_row(*row, false)));
        }
    }
    AEAttrObjectSpreadsheet* sheet = nullptr;
};

struct ListScene {
    // Makes a holder object whose "links" list refers to count other objects of the same class,
    // and notes their full names in the same order for the browser. The panel is built just to
    // obtain an attribute row for the holder, which the list owner needs.
    ListScene(GuiApp& app, const unsigned int& count)
    {
        OfObjectFactory& factory = app.get_factory();
        const std::string cls = "Listing" + std::to_string(count);
        factory.get_classes().add_from_cid(("class \"" + cls + "\" { list<reference> \"links\" }").c_str());
        holder = factory.get_root().add_object(("holder" + std::to_string(count)).c_str(), cls.c_str(), 0,
                                               OfContext::State(0));
        for (unsigned int i = 0; i < count; ++i) {
            OfObject* o = factory.get_root().add_object(("ref" + std::to_string(count) + "_" + std::to_string(i)).c_str(),
                                                        cls.c_str(), 0, OfContext::State(0));
            holder->get_attribute("links")->add_object(o, nullptr);
            names.push_back(o->get_full_name().get_data());
        }
        panel = new BenchPanel(*g_window, 0, 0, 600, 500);
        panel->set_selection(holder);
        panel->widget_update();
        AEAttrField* row = panel->get_groups().get_count() ? panel->get_groups()[0]->get_field(0) : nullptr;
        // owner stays null when the panel produced no row; ours_object_list tests for that before
        // using it.
        if (row) owner = new BenchListOwner(*g_window, *row);
    }
    // Destroys widgets that live under g_window, so a ListScene has to go before the window does.
    // Copying is disabled because two copies would destroy the same widgets.
    ~ListScene() { panel->destroy(); if (owner) owner->destroy(); }
    ListScene(const ListScene&) = delete;
    ListScene& operator=(const ListScene&) = delete;
    OfObject* holder = nullptr;
    std::vector<std::string> names;
    BenchPanel* panel = nullptr;
    BenchListOwner* owner = nullptr;
};
std::vector<std::unique_ptr<ListScene>> g_lists;

ListScene& list_scene(const unsigned int& index)
{
    if (!g_lists[index]) g_lists[index] = std::make_unique<ListScene>(*g_app, k_list_cases[index]);
    return *g_lists[index];
}

// Times fill() on a sheet that persists between runs. Afterwards there must be exactly one row per
// name, which also shows that the clearing worked: rows left over from an earlier iteration would
// raise the count.
void ours_object_list(benchmark::State& state)
{
    ListScene& s = list_scene(unsigned(state.range(0)));
    if (!s.owner) {
        state.SkipWithError("no row");
        return;
    }
    for (auto _ : state) {
        s.owner->fill();
        benchmark::DoNotOptimize(s.owner->sheet->get_row_count());
    }
    if (s.owner->sheet->get_row_count() != s.names.size()) state.SkipWithError("rows missing");
}

void peer_object_list(benchmark::State& state)
{
    ListScene& s = list_scene(unsigned(state.range(0)));
    // An FLTK widget adds itself to the current group when constructed. With no current group, the
    // browser on the stack stays free of any window.
    Fl_Group::current(nullptr);
    Fl_Browser browser(0, 0, 300, 400);
    for (auto _ : state) {
        browser.clear();
        for (const std::string& name : s.names) browser.add(name.c_str());
        benchmark::DoNotOptimize(browser.size());
    }
    if (browser.size() != int(s.names.size())) state.SkipWithError("lines missing");
}

// The label of a build case, for example "5000x5" for 5,000 objects of 5 classes. It goes into the
// benchmark names and the pair names alike.
std::string case_name(const Case& c)
{
    return std::to_string(c.objects) + "x" + std::to_string(c.classes);
}

// The name filter over the rows of one object of 20,000 attributes in 10
// groups, against lower-casing the same names and finding the same words
// with std::string::find.
constexpr unsigned int k_filter_rows = 20000;
// The prefixes repeat every eight rows, so each one begins 2,500 of the 20,000 names. The words
// "rad", "seg" and "col" each match one prefix, which lets 7,500 rows through. "Segments" has a
// capital, so matching it against "seg" needs the case folded.
const char* const k_filter_prefixes[] = {"radius", "Segments", "color", "width", "height", "opacity", "shine", "bias"};
// name labels the benchmark; text is what goes into the filter, words separated by spaces.
struct FilterCase {
    const char* name;
    const char* text;
};
// The "from_all" cases start each time from every row shown (the filter
// emptied before, untimed for the peer as well as for ours).
const FilterCase k_filter_cases[] = {{"three_words", "rad seg col"},
                                     {"group_and_words", "Group3 rad seg"},
                                     {"three_words_from_all", "rad seg col"}};

struct FilterScene {
    // Writes a single class with all the attributes and builds its rows once, before any
    // filtering. names and groups are filled side by side, so entry i of both describes the same
    // attribute.
    explicit FilterScene(GuiApp& app)
    {
        std::string cid = "class \"Filtered\" {\n";
        for (unsigned int g = 0; g < 10; ++g) {
            cid += "  attribute_group \"group" + std::to_string(g) + "\" {";
            // Group g holds the rows from g * 2000 up to but not including (g + 1) * 2000; group
            // 3, for example, has 6000 to 7999. The running number in each name keeps the names
            // distinct.
            for (unsigned int i = g * (k_filter_rows / 10); i < (g + 1) * (k_filter_rows / 10); ++i) {
                const std::string name = std::string(k_filter_prefixes[i % 8]) + "_" + std::to_string(i);
                names.push_back(name);
                groups.push_back("group" + std::to_string(g));
                cid += " double \"" + name + "\"";
            }
            cid += " }\n";
        }
        cid += "}\n";
        OfObjectFactory& factory = app.get_factory();
        factory.get_classes().add_from_cid(cid.c_str());
        object = factory.get_root().add_object("filtered", "Filtered", 0, OfContext::State(0));
        panel = new BenchPanel(*g_window, 0, 0, 600, 500);
        panel->set_selection(object);
        panel->widget_update();
    }
    // The panel is a child of g_window, so main drops this scene before it destroys the window.
    ~FilterScene() { panel->destroy(); }
    FilterScene(const FilterScene&) = delete;
    FilterScene& operator=(const FilterScene&) = delete;
    std::vector<std::string> names, groups;
    OfObject* object = nullptr;
    BenchPanel* panel = nullptr;
};
std::unique_ptr<FilterScene> g_filter;

// Made when the first filter benchmark asks for it, then shared by ours and the peer, so that both
// work on the same names.
FilterScene& filter_scene()
{
    if (!g_filter) g_filter = std::make_unique<FilterScene>(*g_app);
    return *g_filter;
}

// Times setting the filter text on the panel that is already built. Without from_all, iterations
// after the first set a text that is already in effect.
void ours_filter(benchmark::State& state)
{
    FilterScene& s = filter_scene();
    const char* text = k_filter_cases[state.range(0)].text;
    // Tied to the position of "three_words_from_all" in k_filter_cases; inserting a case before it
    // means changing this index.
    const bool from_all = state.range(0) == 2;
    for (auto _ : state) {
        if (from_all) {
            state.PauseTiming();
            s.panel->set_attribute_name_filter("");
            state.ResumeTiming();
        }
        s.panel->set_attribute_name_filter(text);
        benchmark::DoNotOptimize(s.panel->get_attributes_total_count());
    }
    if (s.panel->get_attributes_total_count() == 0) state.SkipWithError("the filter let nothing through");
}

// Folds the letters A to Z and leaves all other bytes alone, independent of the locale: "Group3"
// becomes "group3".
std::string lower(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// The same rule on plain strings: words with a capital letter match group
// names, the others attribute names.
void peer_filter(benchmark::State& state)
{
    FilterScene& s = filter_scene();
    std::vector<std::string> attr_words, group_words;
    std::string text = k_filter_cases[state.range(0)].text, word;
    // The loop below stores a word when it meets a space, so the added one makes sure that the
    // last word is stored too.
    text += ' ';
    for (const char c : text) {
        if (c != ' ') {
            word += c;
            continue;
        }
        // Consecutive spaces leave an empty word. It must not be stored, because find matches an
        // empty string everywhere and each row would pass.
        if (word.empty()) continue;
        bool upper = false;
        // The capital has to be looked for before the word is lowered. "Group3 rad seg" gives the
        // group word "group3" and the attribute words "rad" and "seg".
        for (const char w : word) upper = upper || (w >= 'A' && w <= 'Z');
        (upper ? group_words : attr_words).push_back(lower(word));
        word.clear();
    }
    size_t shown = 0;
    for (auto _ : state) {
        shown = 0;
        for (size_t i = 0; i < s.names.size(); ++i) {
            bool pass = false;
            // One matching word of either kind is enough. The group is tried first, and the name
            // is lowered only if that failed. With "Group3 rad seg", 2,000 rows pass by group and
            // 4,500 more by name, 6,500 in all.
            const std::string group = lower(s.groups[i]);
            for (const std::string& w : group_words) pass = pass || group.find(w) != std::string::npos;
            if (!pass) {
                const std::string name = lower(s.names[i]);
                for (const std::string& w : attr_words) pass = pass || name.find(w) != std::string::npos;
            }
            shown += pass;
        }
        benchmark::DoNotOptimize(shown);
    }
    if (!shown) state.SkipWithError("the filter let nothing through");
}

}  // namespace

// Starts the application, shows the shared window, registers each benchmark with its pair, runs
// them all and then takes things down in reverse order of dependence. The command line goes to the
// reporter, not to the application.
int main(int argc, char** argv)
{
    GuiApp app(0, nullptr);
    app.on_start();
    g_app = &app;
    g_window = new BenchWindow(app, 0, 0, 640, 540, "bench");
    g_window->show();
    // Waits until the window has been drawn once, so that its first display does not fall into a
    // measurement.
    bench_report::wait_for_first_draw(g_window->fl());
    // scene() indexes this vector without growing it, so the slots must exist before the run. The
    // same holds for g_bulk and g_lists below.
    g_scenes.resize(std::size(k_cases));
    bench_report::RatioReporter reporter("editors");
    for (unsigned int i = 0; i < std::size(k_cases); ++i) {
        const std::string name = case_name(k_cases[i]);
        benchmark::RegisterBenchmark(("ours_build/" + name).c_str(), &ours)->Arg(i)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("map_merge/" + name).c_str(), &peer)->Arg(i)->Unit(benchmark::kMillisecond);
        // The library appends the argument to the registered name, so the pair has to spell it
        // out: case 1 runs as "ours_build/500x2/1". A name that differs would not refer to the
        // benchmark registered above.
        reporter.add_pair("editors_build/" + name, "ours_build/" + name + "/" + std::to_string(i),
                          "map_merge/" + name + "/" + std::to_string(i), bench_report::Measure::PER_ITERATION);
    }
    g_bulk.resize(std::size(k_bulk_cases));
    for (unsigned int i = 0; i < std::size(k_bulk_cases); ++i) {
        const std::string name = std::to_string(k_bulk_cases[i]);
        benchmark::RegisterBenchmark(("ours_bulk_set/" + name).c_str(), &ours_bulk_set)->Arg(i)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("of_bulk_set/" + name).c_str(), &peer_bulk_set)->Arg(i)->Unit(benchmark::kMillisecond);
        reporter.add_pair("editors_bulk_set/" + name, "ours_bulk_set/" + name + "/" + std::to_string(i),
                          "of_bulk_set/" + name + "/" + std::to_string(i), bench_report::Measure::PER_ITERATION);
    }
    for (unsigned int i = 0; i < std::size(k_filter_cases); ++i) {
        const std::string name = k_filter_cases[i].name;
        benchmark::RegisterBenchmark(("ours_filter/" + name).c_str(), &ours_filter)->Arg(i)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("string_find/" + name).c_str(), &peer_filter)->Arg(i)->Unit(benchmark::kMillisecond);
        reporter.add_pair("editors_filter/" + name, "ours_filter/" + name + "/" + std::to_string(i),
                          "string_find/" + name + "/" + std::to_string(i), bench_report::Measure::PER_ITERATION);
    }
    for (unsigned int i = 0; i < std::size(k_drag_channels); ++i) {
        const std::string name = std::to_string(k_drag_channels[i]) + "ch";
        const std::string arg = std::to_string(i);
        // Two arguments make two suffixes: the one-channel case runs as "ours_curve_drag/1ch/0/0",
        // and the work variant ends in "/0/1". Both are paired with the same map benchmark, which
        // takes one argument.
        benchmark::RegisterBenchmark(("ours_curve_drag/" + name).c_str(), &ours_curve_drag)->Args({i, 0})->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("ours_curve_drag_work/" + name).c_str(), &ours_curve_drag)->Args({i, 1})->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("map_curve_drag/" + name).c_str(), &peer_curve_drag)->Arg(i)->Unit(benchmark::kMillisecond);
        reporter.add_pair("editors_curve_drag/" + name, "ours_curve_drag/" + name + "/" + arg + "/0",
                          "map_curve_drag/" + name + "/" + arg, bench_report::Measure::PER_ITERATION);
        reporter.add_pair("editors_curve_drag_work/" + name, "ours_curve_drag_work/" + name + "/" + arg + "/1",
                          "map_curve_drag/" + name + "/" + arg, bench_report::Measure::PER_ITERATION);
    }
    g_lists.resize(std::size(k_list_cases));
    for (unsigned int i = 0; i < std::size(k_list_cases); ++i) {
        const std::string name = std::to_string(k_list_cases[i]);
        benchmark::RegisterBenchmark(("ours_object_list/" + name).c_str(), &ours_object_list)->Arg(i)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("fl_browser/" + name).c_str(), &peer_object_list)->Arg(i)->Unit(benchmark::kMillisecond);
        reporter.add_pair("editors_object_list/" + name, "ours_object_list/" + name + "/" + std::to_string(i),
                          "fl_browser/" + name + "/" + std::to_string(i), bench_report::Measure::PER_ITERATION);
    }
    // The benchmarks run here, and the scenes are made on demand during this call.
    const int result = reporter.run(argc, argv);
    // The filter and list scenes destroy their panels when released, so they go while g_window and
    // the application still exist.
    g_filter.reset();
    g_lists.clear();
    g_bulk.clear();
    g_scenes.clear();
    g_window->destroy();
    // Gives the event loop one more pass after the window's destroy and before the application
    // quits.
    Fl::check();
    app.on_quit();
    return result;
}

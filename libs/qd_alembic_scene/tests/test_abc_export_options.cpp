// The export options (defaults, the compatibility modes, copy and move),
// the export's tagged log line, and the tree records' first values.
#include <gtest/gtest.h>

#include <memory>

#include "qd_alembic_scene/abc_export.h"
#include "qd_alembic_scene/abc_export_log.h"
#include "qd_alembic_scene/abc_export_options.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_of/testing/of_test_app.h"

namespace {

using Options = AbcExportOptions;

// Every member set away from its default.
Options filled(OfTestApp& app)
{
    // The options keep the address of app, so app has to outlive the result and everything copied
    // from it.
    Options options(&app);
    // The three pointers in this function are made-up numbers. The tests compare them by address
    // and never follow them; a copy that lost one would compare unequal to its source. Don't hand
    // these options to code that uses the pointers.
    options.progress_bar = reinterpret_cast<AppProgressBar*>(0x10);
    options.filename = "/shots/a.abc";
    options.reserved_mode = 3;
    options.context = reinterpret_cast<OfContext*>(0x20);
    options.layer = reinterpret_cast<OfObject*>(0x30);
    options.reserved_values = CoreArray<uint64_t>{7, 8, 9};
    options.hierarchy_mode = 4;
    options.reserved_option = 5;
    options.start_frame = -3;
    options.end_frame = 12;
    options.transfer_source_data = true;
    options.retime_source_data = true;
    options.one_file_per_frame = true;
    // The flags that start as true are set to false here and the others to true, so a member
    // missed by a copy stays at its default and shows up as a difference. A new option needs a
    // line here and one in expect_same_settings, otherwise no copy or move test notices it.
    options.export_combiners = false;
    options.export_scatterers = false;
    options.scattered_object_mode = 1;
    options.export_particle_properties = false;
    options.fill_sparse_properties = true;
    options.promote_to_geometry_parameter = false;
    options.bake_indexed_properties = true;
    return options;
}

// Everything but the name and the reserved values.
void expect_same_settings(const Options& a, const Options& b)
{
    EXPECT_EQ(a.application, b.application);
    EXPECT_EQ(a.progress_bar, b.progress_bar);
    EXPECT_EQ(a.reserved_mode, b.reserved_mode);
    EXPECT_EQ(a.context, b.context);
    EXPECT_EQ(a.layer, b.layer);
    EXPECT_EQ(a.hierarchy_mode, b.hierarchy_mode);
    EXPECT_EQ(a.reserved_option, b.reserved_option);
    EXPECT_EQ(a.start_frame, b.start_frame);
    EXPECT_EQ(a.end_frame, b.end_frame);
    EXPECT_EQ(a.transfer_source_data, b.transfer_source_data);
    EXPECT_EQ(a.retime_source_data, b.retime_source_data);
    EXPECT_EQ(a.one_file_per_frame, b.one_file_per_frame);
    EXPECT_EQ(a.export_combiners, b.export_combiners);
    EXPECT_EQ(a.export_scatterers, b.export_scatterers);
    EXPECT_EQ(a.scattered_object_mode, b.scattered_object_mode);
    EXPECT_EQ(a.export_particle_properties, b.export_particle_properties);
    EXPECT_EQ(a.fill_sparse_properties, b.fill_sparse_properties);
    EXPECT_EQ(a.promote_to_geometry_parameter, b.promote_to_geometry_parameter);
    EXPECT_EQ(a.bake_indexed_properties, b.bake_indexed_properties);
}

// The count check stops this helper before the loop can read past the shorter array. ASSERT_EQ
// only leaves the function it stands in, so the calling test still goes on with its next checks.
// An empty list for values demands an empty array, which the move tests use for the emptied
// source.
void expect_name_and_values(const Options& options, const char* name, const CoreArray<uint64_t>& values)
{
    EXPECT_EQ(options.filename, CoreString(name));
    ASSERT_EQ(options.reserved_values.get_count(), values.get_count());
    for (unsigned int i = 0; i < values.get_count(); ++i) EXPECT_EQ(options.reserved_values[i], values[i]);
}

} // namespace

TEST(AbcExportOptions, DefaultsAreTheDocumentedOnes)
{
    OfTestApp app;
    const Options options(&app);
    EXPECT_EQ(options.application, &app);
    EXPECT_EQ(options.progress_bar, nullptr);
    EXPECT_TRUE(options.filename.is_empty());
    EXPECT_EQ(options.reserved_mode, 0u);
    EXPECT_EQ(options.context, nullptr);
    EXPECT_EQ(options.layer, nullptr);
    EXPECT_EQ(options.reserved_values.get_count(), 0u);
    EXPECT_EQ(options.hierarchy_mode, 0u);
    EXPECT_EQ(options.reserved_option, 0u);
    EXPECT_EQ(options.start_frame, 0);
    EXPECT_EQ(options.end_frame, 0);
    EXPECT_FALSE(options.transfer_source_data);
    EXPECT_FALSE(options.retime_source_data);
    EXPECT_FALSE(options.one_file_per_frame);
    EXPECT_TRUE(options.export_combiners);
    EXPECT_TRUE(options.export_scatterers);
    EXPECT_EQ(options.scattered_object_mode, 0u);
    EXPECT_TRUE(options.export_particle_properties);
    EXPECT_FALSE(options.fill_sparse_properties);
    EXPECT_TRUE(options.promote_to_geometry_parameter);
    EXPECT_FALSE(options.bake_indexed_properties);
    // The defaults are mode 0's flags.
    const Options::PropertiesCompatibilityMode mode = Options::PROPERTIES_COMPATIBILITY_MODE_DEFAULT;
    EXPECT_EQ(options.bake_indexed_properties, Options::get_bake_indexed_properties(mode));
    EXPECT_EQ(options.fill_sparse_properties, Options::get_fill_sparse_properties(mode));
    EXPECT_EQ(options.promote_to_geometry_parameter, Options::get_promote_to_geometry_parameter(mode));
}

TEST(AbcExportOptions, CompatibilityModesGiveThePropertyFlags)
{
    // Mode 1 bakes, fills and promotes; mode 2 differs from it only in that it doesn't promote.
    // The mode is held as int so that the table can also carry 7 and -1, which have to give the
    // same flags as mode 0.
    const struct {
        int mode;
        bool bake;
        bool fill;
        bool promote;
    } rows[] = {
        {0, false, false, true}, {1, true, true, true}, {2, true, true, false},
        // Outside the enumeration: false, false, true.
        {7, false, false, true}, {-1, false, false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mode);
        const auto mode = static_cast<Options::PropertiesCompatibilityMode>(row.mode);
        EXPECT_EQ(Options::get_bake_indexed_properties(mode), row.bake);
        EXPECT_EQ(Options::get_fill_sparse_properties(mode), row.fill);
        EXPECT_EQ(Options::get_promote_to_geometry_parameter(mode), row.promote);
    }
}

TEST(AbcExportOptions, CopiesCarryEverythingAndSelfAssignmentChangesNothing)
{
    OfTestApp app;
    const Options source = filled(app);
    const Options copy(source);
    expect_same_settings(copy, source);
    expect_name_and_values(copy, "/shots/a.abc", {7, 8, 9});
    expect_name_and_values(source, "/shots/a.abc", {7, 8, 9});

    // The target starts from a null application and default values, all of which differ from
    // source, so the comparison below passes only if the assignment really wrote each member.
    Options assigned(nullptr);
    assigned = source;
    expect_same_settings(assigned, source);
    expect_name_and_values(assigned, "/shots/a.abc", {7, 8, 9});

    // The assignment goes through a reference to the same object. An assignment that emptied its
    // target before reading the source would lose the name and the three values here.
    Options& self = assigned;
    assigned = self;
    expect_same_settings(assigned, source);
    expect_name_and_values(assigned, "/shots/a.abc", {7, 8, 9});

    // The copy's values are its own.
    assigned.reserved_values[0] = 70;
    EXPECT_EQ(source.reserved_values[0], 7u);
}

TEST(AbcExportOptions, MovesTakeTheNameAndValuesAndLeaveTheRest)
{
    OfTestApp app;
    const Options reference = filled(app);

    Options source = filled(app);
    const Options moved(std::move(source));
    expect_same_settings(moved, reference);
    expect_name_and_values(moved, "/shots/a.abc", {7, 8, 9});
    // A move copies the plain members, pointers included, without resetting them in the source;
    // only the name and the reserved values are transferred and left empty. Construction and
    // assignment keep the same rule.
    expect_same_settings(source, reference);  // NOLINT: the moved-from state is specified
    expect_name_and_values(source, "", {});

    Options again = filled(app);
    Options target(nullptr);
    target = std::move(again);
    expect_same_settings(target, reference);
    expect_name_and_values(target, "/shots/a.abc", {7, 8, 9});
    expect_same_settings(again, reference);  // NOLINT
    expect_name_and_values(again, "", {});

    Options& self = target;
    // Source and target are one object here, so a move that emptied its source as the last step
    // would wipe out the name and values it had just taken.
    target = std::move(self);
    expect_name_and_values(target, "/shots/a.abc", {7, 8, 9});
}

TEST(AbcExportLog, LinesAreGatedByTheHandlersLevel)
{
    // The capture's number is the highest level let through, and a lower number is more severe:
    // with 2, the line of level 3 is dropped, while levels 2 and 1 arrive in the order they were
    // logged.
    CoreLogCapture log(2);
    abc_log(3, "not ", 1, " line");
    EXPECT_EQ(log.get_count(), 0u);
    abc_log(2, "a warning");
    abc_log(1, "an error");
    const auto entries = log.get_entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].level, 2);
    EXPECT_EQ(entries[0].text, CoreString("[abc] a warning\n"));
    EXPECT_EQ(entries[1].level, 1);
    EXPECT_EQ(entries[1].text, CoreString("[abc] an error\n"));

    CoreLogCapture info(3);
    abc_log(3, "shown");
    EXPECT_EQ(info.get_texts(3), std::vector<CoreString>{CoreString("[abc] shown\n")});
}

TEST(AbcExportLog, PartsAreJoinedWithoutSeparators)
{
    CoreLogCapture log(4);
    // Numbers and strings of different types go through one call, and 42 followed by -7 reads
    // 42-7. The tag and the line break come from abc_log; abc_concat adds neither, so without
    // parts it returns an empty string.
    abc_log(3, "text", 5, std::string(" and more"), CoreString("!"), uint32_t(42), int32_t(-7));
    EXPECT_EQ(log.get_texts(3), std::vector<CoreString>{CoreString("[abc] text5 and more!42-7\n")});
    EXPECT_EQ(abc_concat("a", 5, "b"), CoreString("a5b"));
    EXPECT_EQ(abc_concat(), CoreString());
}

TEST(AbcExportRecords, FreshNodeAndPropertyHaveTheirFirstValues)
{
    const AbcSceneOutput::ExportNode node;
    EXPECT_TRUE(node.name.is_empty());
    EXPECT_EQ(node.type, 6);
    EXPECT_EQ(node.children.get_count(), 0u);
    EXPECT_EQ(node.object, nullptr);
    EXPECT_FALSE(node.abc_object);
    EXPECT_FALSE(node.abc_xform);
    EXPECT_FALSE(node.from_source || node.source_xform || node.is_orphan || node.export_as_xform ||
                 node.export_as_bbox || node.is_particle_container || node.is_instance_xform);
    EXPECT_EQ(node.origin, 0);
    EXPECT_TRUE(node.properties.is_empty());
    EXPECT_EQ(node.scatterer, nullptr);
    EXPECT_EQ(node.instance_index, 0xFFFFFFFFu);

    const AbcSceneOutput::ExportedProperty empty;
    EXPECT_EQ(empty.property, nullptr);
    EXPECT_EQ(empty.options, nullptr);
    // 13 lies just past the types 0 to 12 that the property tests go through, so a fresh record
    // has none of them.
    EXPECT_EQ(int(empty.value_type), 13);
    EXPECT_EQ(empty.value_count, 0u);
    EXPECT_EQ(empty.value_extent, 0u);
    EXPECT_EQ(empty.index_count, 0u);
    EXPECT_EQ(empty.samples_written, 0);
    EXPECT_EQ(int(empty.data_type.getPod()), 127);
    EXPECT_EQ(int(empty.data_type.getExtent()), 0);
    EXPECT_EQ(empty.kind, AbcSceneOutput::ExportedProperty::KIND_NONE);
    EXPECT_EQ(empty.baked, 0);
    EXPECT_FALSE(empty.scalar_property.valid());
    EXPECT_FALSE(empty.values_property.valid());
    EXPECT_FALSE(empty.indices_property.valid());

}

TEST(AbcExportRecords, DestroyingANodeLeavesItsChildren)
{
    // The unique_ptr is the sole owner; the parent's list gets the bare pointer. A node that
    // deleted its children would have the memory freed twice, once with the parent and once at the
    // end of the test.
    auto child = std::make_unique<AbcSceneOutput::ExportNode>();
    child->name = "child";
    {
        AbcSceneOutput::ExportNode parent;
        parent.children.add(child.get());
        parent.properties.set("p", AbcSceneOutput::ExportedProperty());
    }
    // Under ASan a freed child would show here.
    EXPECT_EQ(child->name, CoreString("child"));
    EXPECT_EQ(child->type, 6);
}

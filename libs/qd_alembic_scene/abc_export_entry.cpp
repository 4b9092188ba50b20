// The export's entry points: what is exported, handed to the driver.

#include "qd_alembic_scene/abc_export.h"
#include "qd_alembic_scene/abc_import.h"
#include "qd_base/core_set.h"
#include "qd_of/of_context.h"
#include "qd_of/of_item.h"
#include "qd_of/of_object.h"

// Exports the layer's whole branch. Without a layer the result is 0 and the driver is not called.
unsigned int AbcScene::export_3d_layer(const AbcExportOptions& options)
{
    if (!options.layer) return 0;
    CoreSet<OfObject*> branch;
    options.layer->gather_branch(branch, nullptr);
    CoreArray<OfObject*> objects(branch.get_count());
    // The driver takes an array, so the gathered set is copied over; the array already has the
    // set's size.
    for (unsigned int i = 0; i < branch.get_count(); ++i) objects[i] = branch[i];
    return AbcSceneOutput::export_objects(options, objects);
}

unsigned int AbcScene::export_context(const AbcExportOptions& options)
{
    if (!options.context) return 0;
    CoreArray<OfObject*> objects;
    options.context->get_all_objects(objects, OfItem::enabled_flags_mask, false);
    return AbcSceneOutput::export_objects(options, objects);
}

// Passes the caller's list on unfiltered; the driver checks the options.
unsigned int AbcScene::export_objects(CoreBasicArray<OfObject*> objects, const AbcExportOptions& options)
{
    return AbcSceneOutput::export_objects(options, objects);
}

/*
 * Turns the manager's resources into sorted records and computes the toolbar's figures. build
 * filters the resources and makes one record for each module requester, or one for each resource
 * when shared rows are folded, storing the size, tag and sort name that compare reads later. sort
 * then orders the records through compare, whose cases mostly fall back on the object names. The
 * functions keep no state between calls, but records hold bare pointers to resources and modules,
 * which must still exist when compare follows them.
 */
#include "resource_view_panel/resource_view_rows.h"

#include <algorithm>
#include <cstring>

#include "qd_application/app_units.h"
#include "qd_base/core_name_server.h"
#include "qd_gui/item_views/gui_item_draw.h"
#include "qd_modules/module_object.h"
#include "qd_of/of_class.h"
#include "qd_of/of_object.h"
#include "qd_resources/resource_object.h"

namespace {
const OfObject* first_object(const ResourceViewRecord& record)
{
    return record.requesters.is_empty() ? nullptr : record.requesters[0]->get_object();
}

CoreString class_name(const ResourceViewRecord& record)
{
    // A record without an object gets an empty class name, which sorts before the others in
    // ascending order.
    const OfObject* object = first_object(record);
    return object ? object->get_class().get_name() : CoreString();
}

int compare_bytes(const CoreString& a, const CoreString& b)
{
    // Compares the common length first, then puts the shorter string first: "ab" against "abc"
    // matches in two bytes and gives -1. Bytes compare unsigned and by case, so "Z" precedes "a".
    const unsigned int na = a.get_length(), nb = b.get_length();
    const int r = std::memcmp(a.get_data(), b.get_data(), na < nb ? na : nb);
    if (r != 0) return r < 0 ? -1 : 1;
    return na == nb ? 0 : na < nb ? -1 : 1;
}

int compare_names(const ResourceViewRecord& a, const ResourceViewRecord& b)
{
    return GuiOfItemSpreadsheet::compare_names(a.sort_name, b.sort_name);
}

int tie(const int& r, const ResourceViewRecord& a, const ResourceViewRecord& b)
{
    // Names decide only when the column's own comparison is equal.
    return r != 0 ? r : compare_names(a, b);
}
}  // namespace

double ResourceViewRows::get_size_in_mib(const ResourceObject& resource)
{
    // The data's whole 64-bit size: volumes and texture caches pass 4 GiB.
    const ResourceData* data = resource.get_data();
    // A resource without data counts as 0, unlike the -1 of a size not yet computed. 3145728 bytes
    // give exactly 3.0, as the factor is a power of two.
    return data ? double(data->get_memory_size()) * (1.0 / 1048576.0) : 0.0;
}

GuiOfItemSpreadsheet::comparable_name ResourceViewRows::make_sort_name(const ModuleObject* module)
{
    GuiOfItemSpreadsheet::comparable_name name;
    const OfObject* object = module ? module->get_object() : nullptr;
    if (!object) return name;
    // Lower case makes names that differ only in case sort together; the number is split off so
    // that it can be compared apart from the text.
    CoreNameServer::split_name(object->get_full_name().get_lower_case(), name.m_name, name.m_number);
    name.m_item = const_cast<OfObject*>(object);
    name.m_has_object = true;
    return name;
}

void ResourceViewRows::build(const CoreBasicArray<ResourceObject*>& resources, const ResourceViewFilters& filters,
                             const bool& need_sizes, std::vector<ResourceViewRecord>& records)
{
    records.clear();
    for (unsigned int i = 0; i < resources.get_count(); ++i) {
        ResourceObject* resource = resources[i];
        if (!resource) continue;
        if (filters.hide_empty && !resource->get_data()) continue;
        if (filters.files_only && resource->get_tracking_filenames().get_count() == 0) continue;
        if (resource->get_requester_count() == 0) continue;
        // Both are reset for each resource: its size is read at most once, at its first module
        // requester, and reused for its further rows.
        double size = -1.0;
        bool size_known = false;
        for (ResourceUser* user : resource->get_requesters()) {
            ModuleObject* module = dynamic_cast<ModuleObject*>(user);
            // Plain requesters get no row, so a resource that has no module among its requesters
            // is not listed, though its count is above zero.
            if (!module) continue;
            // The reference holds only until the next emplace_back, which may move the records.
            ResourceViewRecord& record = records.emplace_back();
            record.resource = resource;
            record.requesters.add(module);
            if (need_sizes && !size_known) {
                size = get_size_in_mib(*resource);
                size_known = true;
            }
            record.size = size;
            // A failed lookup leaves the tag empty, whatever it wrote there.
            if (!module->get_resource_tag(resource, record.tag)) record.tag = CoreString();
            record.sort_name = make_sort_name(module);
            // With a plain requester P and modules A and B, folding gives one record holding A and
            // B; otherwise A and B get a record each. The inner loop meets the first module again
            // and relies on the set to hold it once.
            if (!filters.show_shared) {
                for (ResourceUser* other : resource->get_requesters())
                    if (ModuleObject* more = dynamic_cast<ModuleObject*>(other)) record.requesters.add(more);
                break;
            }
        }
    }
}

int ResourceViewRows::compare(const ResourceViewRecord& a, const ResourceViewRecord& b, const int& sort_type)
{
    switch (sort_type) {
        case RESOURCE_SORT_CLASS:
            return tie(compare_bytes(class_name(a), class_name(b)), a, b);
        case RESOURCE_SORT_TAG:
            return tie(compare_bytes(a.tag, b.tag), a, b);
        // Equal sizes do not fall back on names; the stable sort leaves them in their incoming
        // order. Unknown sizes (-1) come before 0 in ascending order.
        case RESOURCE_SORT_SIZE:
            // In double precision: single precision holds 2^32 - 1 and 2^32
            // bytes as the same number of mebibytes.
            return a.size < b.size ? -1 : b.size < a.size ? 1 : 0;
        case RESOURCE_SORT_REQUESTER_COUNT: {
            // These counts include plain requesters, so they can exceed the number of modules in
            // the record.
            const unsigned int ca = a.resource->get_requester_count(), cb = b.resource->get_requester_count();
            return tie(ca < cb ? -1 : cb < ca ? 1 : 0, a, b);
        }
        case RESOURCE_SORT_SHARED: {
            const bool sa = a.resource->get_requester_count() > 1, sb = b.resource->get_requester_count() > 1;
            // Only shared or not matters: counts 2 and 5 tie and go by name, while 1 sorts before
            // 2.
            return tie(sa == sb ? 0 : sa ? 1 : -1, a, b);
        }
        case RESOURCE_SORT_COLOR: {
            const OfObject* oa = first_object(a);
            const OfObject* ob = first_object(b);
            // Rows without an object sort first; they have no colour to compare.
            if (!oa || !ob) return oa ? 1 : ob ? -1 : 0;
            return GuiItemDraw::compare_of_item_uicolor(*oa, *ob);
        }
        // Takes the Path column and any unlisted sort type.
        default:
            return compare_names(a, b);
    }
}

void ResourceViewRows::sort(std::vector<ResourceViewRecord>& records, const int& sort_type, const int& order)
{
    if (order == 0) return;
    if (order == 1)
        std::stable_sort(records.begin(), records.end(), [&](const ResourceViewRecord& a, const ResourceViewRecord& b) {
            return compare(a, b, sort_type) < 0;
        });
    else
        std::stable_sort(records.begin(), records.end(), [&](const ResourceViewRecord& a, const ResourceViewRecord& b) {
            // Swapping the arguments, rather than reversing an ascending result, keeps equal rows
            // in their incoming order.
            return compare(b, a, sort_type) < 0;
        });
}

CoreString ResourceViewRows::get_resource_count_text(const unsigned int& count)
{
    CoreString text("Resource count: ");
    text += count;
    return text;
}

CoreString ResourceViewRows::get_requester_count_text(const unsigned long long& count)
{
    CoreString text("Requester count: ");
    text += static_cast<unsigned long>(count);
    return text;
}

unsigned long long ResourceViewRows::get_requester_total(const CoreBasicArray<ResourceObject*>& resources)
{
    unsigned long long total = 0;
    for (unsigned int i = 0; i < resources.get_count(); ++i)
        if (resources[i]) total += resources[i]->get_requester_count();
    return total;
}

ResourceViewMemory ResourceViewRows::get_memory(const CoreBasicArray<ResourceObject*>& resources)
{
    ResourceViewMemory memory;
    for (unsigned int i = 0; i < resources.get_count(); ++i) {
        if (!resources[i]) continue;
        const double size = get_size_in_mib(*resources[i]);
        memory.used += size;
        // The memory needed if each requester had its own copy: 10 MiB with 3 requesters adds 10
        // to used and 30 to unshared, a ratio of about 0.33.
        memory.unshared += double(resources[i]->get_requester_count()) * size;
    }
    // Avoids dividing by zero when the list is empty or no requested resource has data.
    memory.ratio = memory.unshared == 0.0 ? 0.0 : memory.used / memory.unshared;
    return memory;
}

CoreString ResourceViewRows::get_memory_text(const AppUnits& units, const ResourceViewMemory& memory)
{
    CoreString text = units.get_value_with_unit_from_value(memory.used, "memory", 3);
    text += " / ";
    text += units.get_value_with_unit_from_value(memory.unshared, "memory", 3);
    return text;
}

// Dependency-graph records attached to attribute changes, shared by the
// events that carry them through reference counts.
#include "qd_base/core_hash_table.h"
#include "qd_of/of_attr.h"

// Groups dirtiness records by class and shares them between copies through reference counts. The
// table is made on the first added record, so a missing table means no records. Each stored
// pointer stands for one reference, which copying takes anew and Release gives back.
struct OfAttrEvent::DgInfo::Table {
    CoreHashTable<const CoreClassInfo*, CoreVector<OfDirtinessEventInfo*>> records;
};

OfAttrEvent::DgInfo::DgInfo(const DgInfo& other)
{
    if (!other.m_table) return;
    m_table.reset(new Table(*other.m_table));
    for (auto it = m_table->records.begin(); it != m_table->records.end(); ++it)
        for (OfDirtinessEventInfo* info : it.get_value()) info->increment_ref_counter();
}

OfAttrEvent::DgInfo& OfAttrEvent::DgInfo::operator=(const DgInfo& other)
{
    if (this == &other) return *this;
    // References for the copy are taken before the old table goes, so a record held by both sides
    // doesn't drop to zero in between.
    DgInfo copy(other);
    return *this = std::move(copy);
}

void OfAttrEvent::DgInfo::Release::operator()(Table* table) const
{
    for (auto it = table->records.begin(); it != table->records.end(); ++it)
        for (OfDirtinessEventInfo* info : it.get_value())
            if (info->decrement_ref_counter()) delete info;
    delete table;
}

// The count isn't raised here: the caller's reference passes to the table, so adding one record
// twice needs two references.
void OfAttrEvent::DgInfo::add(OfDirtinessEventInfo* info)
{
    if (!info) return;
    if (!m_table) m_table.reset(new Table());
    const CoreClassInfo* key = &info->get_class_info();
    if (CoreVector<OfDirtinessEventInfo*>* records = m_table->records.find(key)) {
        records->add(info);
        return;
    }
    CoreVector<OfDirtinessEventInfo*> records;
    records.add(info);
    m_table->records.set(key, records);
}

const CoreVector<OfDirtinessEventInfo*>* OfAttrEvent::DgInfo::find(const CoreClassInfo& class_info) const
{
    // Matches the class info's address exactly; records of derived classes aren't found through
    // their base.
    return m_table ? m_table->records.find(&class_info) : nullptr;
}

const CoreVector<OfDirtinessEventInfo*>& OfAttrEvent::get_dg_info(const CoreClassInfo& class_info) const
{
    const CoreVector<OfDirtinessEventInfo*>* records = m_dg_info.find(class_info);
    return records ? *records : m_empty_vec;
}

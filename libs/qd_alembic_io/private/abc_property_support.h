#pragma once
// What the property readers share (discovery, value loading, variables and
// property keys): the value type of a stored type, the indexed-parameter
// pair, the samples chosen around a time, and the object's properties
// walked under the handle's lock.

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "qd_abc/alembic.h"
#include "qd_alembic_io/abc_input_archive_handle.h"
#include "qd_alembic_io/abc_internal.h"
#include "qd_alembic_io/private/abc_lookups.h"
#include "qd_base/core_log.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_resources/resource_property.h"

namespace abc_props {

constexpr int32_t kNoType = 13;

// The value type of a POD; false for the unknown one.
inline bool value_type_of(const Alembic::Util::PlainOldDataType& pod, int32_t& type)
{
    namespace Util = Alembic::Util;
    switch (pod) {
    case Util::kBooleanPOD: type = ResourceProperty::UINT_8; return true;
    case Util::kUint8POD: type = ResourceProperty::UINT_8; return true;
    case Util::kInt8POD: type = ResourceProperty::INT_8; return true;
    case Util::kUint16POD: type = ResourceProperty::UINT_16; return true;
    case Util::kInt16POD: type = ResourceProperty::INT_16; return true;
    case Util::kUint32POD: type = ResourceProperty::UINT_32; return true;
    case Util::kInt32POD: type = ResourceProperty::INT_32; return true;
    case Util::kUint64POD: type = ResourceProperty::UINT_64; return true;
    case Util::kInt64POD: type = ResourceProperty::INT_64; return true;
    case Util::kFloat16POD: type = ResourceProperty::FLOAT_16; return true;
    case Util::kFloat32POD: type = ResourceProperty::FLOAT_32; return true;
    case Util::kFloat64POD: type = ResourceProperty::FLOAT_64; return true;
    case Util::kStringPOD: type = ResourceProperty::CHAR; return true;
    case Util::kWstringPOD: type = ResourceProperty::WCHAR; return true;
    default: return false;
    }
}

// The ".vals" and ".indices" headers of an indexed parameter, or false.
inline bool indexed_pair(const Alembic::Abc::ICompoundProperty& compound, const Alembic::Abc::PropertyHeader*& values,
                         const Alembic::Abc::PropertyHeader*& indices)
{
    if (compound.getNumProperties() != 2) return false;
    const Alembic::Abc::PropertyHeader* a = compound.getPropertyHeader(size_t(0));
    const Alembic::Abc::PropertyHeader* b = compound.getPropertyHeader(size_t(1));
    if (!a || !b) return false;
    if (a->getName() == ".vals" && b->getName() == ".indices") {
        values = a;
        indices = b;
        return true;
    }
    if (a->getName() == ".indices" && b->getName() == ".vals") {
        values = b;
        indices = a;
        return true;
    }
    return false;
}

inline CoreString from_std(const std::string& text)
{
    return CoreString(text.data(), static_cast<unsigned int>(text.size()));
}

inline bool is_named(const std::string& name, const CoreString& wanted)
{
    return name.size() == wanted.get_length() && name.compare(0, name.size(), wanted.get_data(), name.size()) == 0;
}

// The samples read at a time: the nearest alone within 0.001 of it (or
// with one sample), else the floor and ceiling ones blended by weight.
struct SampleChoice {
    Alembic::Abc::index_t i0 = 0;
    Alembic::Abc::index_t i1 = 0;
    double weight = 0.0;
    // The time lies more than 0.001 from the nearest of several samples.
    bool between = false;
    bool blended() const { return i1 != i0; }
};

inline SampleChoice choose_samples(const Alembic::Abc::TimeSamplingPtr& sampling, const size_t& count,
                                   const double& time)
{
    SampleChoice choice;
    if (!sampling || count == 0) return choice;
    const Alembic::Abc::index_t n = static_cast<Alembic::Abc::index_t>(count);
    const std::pair<Alembic::Abc::index_t, double> near = sampling->getNearIndex(time, n);
    choice.i0 = choice.i1 = near.first;
    if (!(std::fabs(time - near.second) > 0.001) || count < 2) return choice;
    const std::pair<Alembic::Abc::index_t, double> floor = sampling->getFloorIndex(time, n);
    const std::pair<Alembic::Abc::index_t, double> ceil = sampling->getCeilIndex(time, n);
    choice.between = true;
    choice.i0 = floor.first;
    choice.i1 = ceil.first;
    if (choice.i1 != choice.i0 && ceil.second != floor.second)
        choice.weight = (time - floor.second) / (ceil.second - floor.second);
    return choice;
}

// The floor sample, no blend: strings.
inline Alembic::Abc::index_t choose_text_sample(const Alembic::Abc::TimeSamplingPtr& sampling, const size_t& count,
                                                const double& time)
{
    if (!sampling || count == 0) return 0;
    const Alembic::Abc::index_t n = static_cast<Alembic::Abc::index_t>(count);
    const std::pair<Alembic::Abc::index_t, double> near = sampling->getNearIndex(time, n);
    if (std::fabs(time - near.second) > 0.001 && count > 1) return sampling->getFloorIndex(time, n).first;
    return near.first;
}

// Thrown out of a property walk that opens more compounds than its archive
// can hold: compounds shared by several parents would make it endless.
struct CompoundWalkPastLimit {
    std::string name;
};

// The compounds the running with_object_properties walk of this thread may
// still open (no bound outside one). The archive's own bound is read from
// its files' sizes only once the walk has opened the floor's worth: a walk
// below it never looks at the disk (a stat each mesh's load).
struct CompoundBudget {
    uint64_t left = UINT64_MAX;
    AbcInputArchiveHandle* handle = nullptr;  // whose bound is still to read
    const void* archive = nullptr;
    uint64_t limit = 0;
};

inline CompoundBudget& compound_budget()
{
    static thread_local CompoundBudget s_budget;
    return s_budget;
}

// The walk's whole bound, read now if it was not yet.
inline uint64_t compound_limit(CompoundBudget& budget)
{
    if (budget.handle) {
        budget.limit = budget.handle->get_walk_limit(budget.archive);
        budget.handle = nullptr;
        // Never below the floor, which the walk started with.
        budget.left += budget.limit - AbcInternal::WALK_LIMIT_FLOOR;
    }
    return budget.limit;
}

// The compound of that name below parent, counted against the walk's bound.
inline Alembic::Abc::ICompoundProperty open_compound(const Alembic::Abc::ICompoundProperty& parent,
                                                     const std::string& name)
{
    CompoundBudget& budget = compound_budget();
    if (budget.left == 0) compound_limit(budget);
    if (budget.left == 0) throw CompoundWalkPastLimit{name};
    --budget.left;
    return Alembic::Abc::ICompoundProperty(parent, name);
}

// Runs walk on found's top compound within archive's walk bound: stopped
// (false) when it opens more compounds than AbcInternal::get_walk_limit
// allows (an Error naming the object).
template <class Walk>
bool walk_found_properties(AbcInputArchiveHandle& handle, const Alembic::Abc::IArchive& archive,
                           const Alembic::Abc::IObject& found, const CoreString& object, Walk&& walk)
{
    struct Budget {
        Budget(AbcInputArchiveHandle& handle, const void* archive) : saved(compound_budget())
        {
            CompoundBudget& budget = compound_budget();
            budget.left = AbcInternal::WALK_LIMIT_FLOOR;
            budget.handle = &handle;
            budget.archive = archive;
            budget.limit = AbcInternal::WALK_LIMIT_FLOOR;
        }
        ~Budget() { compound_budget() = saved; }
        CompoundBudget saved;
    } budget(handle, &archive);
    try {
        walk(found.getProperties());
    } catch (const CompoundWalkPastLimit& past) {
        const uint64_t walk_limit = compound_limit(compound_budget());
        CORE_LOG_ERROR("Alembic archive '" << archive.getName().c_str() << "': the properties of '" << object
                                           << "' hold more than "
                                           << static_cast<unsigned long long>(walk_limit)
                                           << " compounds (at '" << past.name.c_str()
                                           << "'; compounds shared by several parents); the walk is stopped.\n");
        return false;
    }
    return true;
}

// Holds the handle's lock for a scope.
struct HandleGuard {
    explicit HandleGuard(const AbcInputArchiveHandle& h) : handle(h) { handle.lock(); }
    ~HandleGuard() { handle.unlock(); }
    HandleGuard(const HandleGuard&) = delete;
    HandleGuard& operator=(const HandleGuard&) = delete;
    const AbcInputArchiveHandle& handle;
};

// Runs walk on the top compound of the named object, holding the handle's
// lock and a reference to its archive; false (walk not run) when the
// object is not found, or stopped when it opens more compounds than
// AbcInternal::get_walk_limit allows (an Error).
template <class Walk>
bool with_object_properties(AbcInputArchiveHandle& handle, const CoreString& object, Walk&& walk)
{
    const HandleGuard lock(handle);
    const std::shared_ptr<const Alembic::Abc::IArchive> archive = AbcInternal::acquire_archive(handle);
    if (!archive) return false;
    Alembic::Abc::IObject found;
    if (!abc_lookups::find_object(handle, *archive, object, found)) return false;
    return walk_found_properties(handle, *archive, found, object, walk);
}

// with_object_properties for the object of that name the caller found in
// the handle's archive: not looked up again.
template <class Walk>
bool with_found_object_properties(AbcInputArchiveHandle& handle, const Alembic::Abc::IObject& found,
                                  const CoreString& object, Walk&& walk)
{
    const HandleGuard lock(handle);
    const std::shared_ptr<const Alembic::Abc::IArchive> archive = AbcInternal::acquire_archive(handle);
    if (!archive) return false;
    return walk_found_properties(handle, *archive, found, object, walk);
}

// AbcInput::get_property_names for the object of that name the caller
// found in the handle's archive.
void get_found_property_names(AbcInputArchiveHandle& handle, const Alembic::Abc::IObject& found,
                              const CoreString& object, CoreVector<CoreString>& names);

}  // namespace abc_props

// The read of a context's objects' attributes: the objects asleep, their
// entries read, then their reactions and wakes, a run of objects at a time
// for a large context (OfContext::deserialize_attrs schedules the runs).
#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

#include "qd_appcore/app_progress_bar.h"
#include "qd_base/core_hash_table.h"
#include "qd_of/of_app.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_callbacks.h"
#include "qd_of/of_context.h"
#include "qd_of/of_module.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/private/of_attr_storage.h"
#include "qd_of/private/of_change_hearing.h"
#include "qd_of/private/of_consumed_read.h"
#include "qd_of/private/of_kept_dates.h"
#include "qd_of/private/of_keyables_suspended.h"
#include "qd_of/private/of_read_scope.h"
#include "qd_system/sys_timer.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"

namespace {
typedef OfContextEngine::ObjectSerial ObjectSerial;

// The most objects whose attributes a context's read takes in one run.
constexpr unsigned int s_attr_read_run = 1024;

} // namespace

// The walk of the referrers and the unheard wakes' sends, kept from run to
// run of a large context's read (and from context to context of a project's
// read), so that a run walks only what the runs before it did not. The
// dirtiness that each run's wakes send, when they are unheard, is kept until
// the runs are woken and then spread to the referrers run by run, the latest
// first, through the references each run found (made by the objects of its
// own run and of the runs read before it): one walk for all of them instead
// of one through every run read before, for each run.
struct OfContext::AttrSends {
    CoreHashTable<const OfObject*, const OfAttr*> reached;
    CoreHashTable<const OfObject*, char> state;  // 1 being walked, 2 done
    // The attributes of instances that follow a woken attribute of their
    // source, walked (1 being walked, 2 done), and the objects they belong to.
    CoreHashTable<const OfAttr*, char> mirrors;
    CoreHashTable<const OfObject*, char> mirrored;
    // Whether the factory heard some attribute when the walk was made.
    int walk_hears = -1;
    struct Send {
        unsigned int at;  // the woken object's place
        int sent, flags;
        OfObject* object;
        // The attribute whose wake this is, when the object has instances,
        // which its instances' attributes of the same name hear, and the
        // dirtiness its wake was given.
        const OfAttr* attr = nullptr;
        int given = 0;
    };
    std::vector<Send> sends;
    // A run woken unheard: its objects' places and the start of its sends.
    struct Run {
        unsigned int first, end;
        size_t sends;
    };
    std::vector<Run> woken;
    // The place of each object read that refers to others, twice over,
    // plus one when its wake sets its own dirtiness. The runs read later
    // take places below those read before: the contexts of a read take
    // theirs down from `base`, each run of a context from the context's.
    CoreHashTable<const OfObject*, unsigned int> placed;
    // Every run is placed: runs of other contexts share these.
    bool placing = false;
    unsigned int base = 0;
    // The referrer links the walks followed (HeldSends::steps()).
    static inline constinit thread_local unsigned long long s_steps = 0;

    static constexpr unsigned int s_first_base = 1u << 30;

    // The first place of a context of `count` objects read next.
    unsigned int take_places(const unsigned int& count)
    {
        if (!placing) return 0;
        if (count > base) {
            // Places run out (past a billion objects): what is held goes now.
            spread_sends();
            forget_walk();
            placed.remove_all();
            base = s_first_base;
        }
        base -= count;
        return base;
    }

    void forget_walk()
    {
        reached.remove_all();
        state.remove_all();
        mirrors.remove_all();
        mirrored.remove_all();
        walk_hears = -1;
    }

    // Each wake leaves its dirtiness on every attribute it reaches, the
    // latest wake's standing: walked from the last wake back, an
    // attribute already passed on from passes on nothing new (the
    // dirtiness it hands on is its own, whoever reached it).
    //
    // A wake of an object with instances also reaches its instances'
    // attributes of its name, theirs and so on: each as the wake found it.
    // One that was not its own then (its object read after the wake, or
    // never set) took the wake's records and dirtiness; one that was took
    // the dirtiness that flows to it, as a referrer does. An instance whose
    // own wake came later and set its dirtiness keeps that. Below an
    // attribute a later wake walked as far (sharing its records, or passing
    // on dirtiness), this one changes nothing: what it would set there a
    // later wake set, or the own wake of the instance that was read between.
    void spread_sends()
    {
        CoreHashTable<const OfObject*, bool> decided;
        CoreHashTable<const OfAttr*, bool> passed;
        // Per instance attribute, how the walks below it went: 1 sharing the
        // records without dirtiness, 2 passing dirtiness on, 4 both.
        CoreHashTable<const OfAttr*, char> walked;
        struct Step {
            const OfObject* object;
            int flowing;
            const OfAttr* attr;  // the attribute whose instances' attributes follow, or null
            bool sharing;
            unsigned int index;  // the attribute's place in its object's list
        };
        std::vector<Step> walk;
        const auto spread = [&](const Run& run, const Send& send) {
            // Whether an object's own wake came after this one and set its dirtiness.
            const auto woken_after = [&](const unsigned int* at) {
                if (!at || !(*at & 1)) return false;
                return *at / 2 < run.first || (*at / 2 < run.end && *at / 2 >= send.at);
            };
            walk.push_back({send.object, send.sent, send.attr, true,
                            send.attr ? send.object->find_attribute_index(send.attr->get_name()) : 0u});
            while (!walk.empty()) {
                const Step step = walk.back();
                walk.pop_back();
                const OfObject* from = step.object;
                if (step.flowing != 0 && !from->is_disabled())
                    for (void* link = from->get_first_dependency(); link; link = from->get_next_dependency(link)) {
                        const OfObject::Dependency& dep =
                            static_cast<CoreList<OfObject::Dependency>::Node*>(link)->get_item();
                        OfAttr* referrer = dep.attr;
                        ++s_steps;
                        if (dep.kind == OfObject::DEPENDENCY_OVERRIDE || !referrer ||
                            !(referrer->m_input_dirtiness & step.flowing))
                            continue;
                        // Passed on, its object was decided then: an object's
                        // other sends meet each of its referrers again.
                        if (passed.find(referrer)) continue;
                        OfObject& object = *referrer->m_object;
                        // A referrer of a run read later came after this wake.
                        const unsigned int* at = placed.find(&object);
                        if (at && *at / 2 < run.first) continue;
                        if (decided.set(&object, true) && !woken_after(at))
                            object.set_dirtiness(referrer->m_output_dirtiness, send.flags);
                        if (!passed.set(referrer, true) || object.is_disabled()) continue;
                        if ((referrer->m_flags & OfAttr::FLAG_DG_ACTIVE) && referrer->m_output_dirtiness != 0)
                            walk.push_back({&object, referrer->m_output_dirtiness, nullptr, false, 0u});
                    }
                if (!step.attr) continue;
                for (OfObject* instance : from->get_instances()) {
                    ++s_steps;
                    const unsigned int index = instance->find_attribute_index(step.attr->get_name(), step.index);
                    if (index == 0xFFFFFFFFu) continue;
                    OfAttr* mirror = instance->get_attribute(index);
                    const unsigned int* at = placed.find(instance);
                    // Read after this wake, its value followed its source's then.
                    const bool sharing = step.sharing && (!mirror->is_local() || (at && *at / 2 < run.first));
                    int result = mirror->m_output_dirtiness;
                    if (sharing) {
                        if (send.given == 0) result = 0;
                    } else if (!(mirror->m_input_dirtiness & step.flowing)) {
                        continue;
                    }
                    if (decided.set(instance, true) && !woken_after(at)) instance->set_dirtiness(result, send.flags);
                    const int flows = (mirror->m_flags & OfAttr::FLAG_DG_ACTIVE) ? result : 0;
                    const char kind = sharing ? (flows ? 4 : 1) : (flows ? 2 : 0);
                    if (kind == 0) continue;
                    char& done = walked[mirror];
                    if (done & (kind == 1 ? 5 : kind == 2 ? 6 : 4)) continue;
                    done |= kind;
                    walk.push_back({instance, flows, mirror, sharing, index});
                }
            }
        };
        // The runs woken last first, each from its last object back, an
        // object's sends in order.
        for (size_t r = woken.size(); r-- > 0;) {
            const size_t begin = woken[r].sends, end = r + 1 < woken.size() ? woken[r + 1].sends : sends.size();
            for (size_t k = end; k > begin;) {
                size_t first = k - 1;
                while (first > begin && sends[first - 1].at == sends[k - 1].at) --first;
                for (size_t i = first; i < k; ++i) spread(woken[r], sends[i]);
                k = first;
            }
        }
        sends.clear();
        woken.clear();
    }
};

OfContext::AttrSends*& OfContext::HeldSends::current()
{
    static constinit thread_local AttrSends* s_current = nullptr;
    return s_current;
}

OfContext::HeldSends::HeldSends() : m_sends(std::make_unique<AttrSends>())
{
    m_sends->placing = true;
    m_sends->base = AttrSends::s_first_base;
}

OfContext::HeldSends::~HeldSends() { leave(); }

unsigned long long OfContext::HeldSends::steps() { return AttrSends::s_steps; }

void OfContext::HeldSends::enter(const bool& shares)
{
    if (!shares) spread();
    HeldSends::current() = shares ? m_sends.get() : nullptr;
}

void OfContext::HeldSends::leave()
{
    if (HeldSends::current() == m_sends.get()) HeldSends::current() = nullptr;
}

void OfContext::HeldSends::spread()
{
    m_sends->spread_sends();
    m_sends->forget_walk();
}

// What the runs of a large context's read share (one run for a small
// context), besides the sends.
struct OfContext::AttrRuns {
    AttrSends& held;
    bool several = false;
    // The dates each run put back, put back again once every run is woken:
    // the reads and wakes of a run reach objects of the runs woken before it
    // (their referrers, their instances) and stamp them, where a read in one
    // run puts back every object's date after all its wakes.
    std::vector<std::pair<OfObject*, uint64_t>> instance_dates, dates;

    explicit AttrRuns(AttrSends& sends) : held(sends) {}

    // Each run is placed for the walks of the sends: those of the runs read
    // later do not reach the referrers it read.
    bool placed() const { return several || held.placing; }

    // A date is set alone: nobody hears it (no batch of changes, which a
    // load's listeners would hear once more than its wakes).
    void restore_dates() const
    {
        for (const auto& [object, date] : instance_dates) object->set_modified_date(date);
        for (const auto& [object, date] : dates) object->set_modified_date(date);
    }
};

// The passes over one run of the loaded objects' attributes: a class of the
// context's own, for the private access its friendship gives.
class OfContext::AttrRead : public of_kept_dates::Keeper {
public:
    OfObjectFactory& factory;
    AttrRuns& runs;
    // The place of the run's first object in the context's list.
    const unsigned int offset;
    const CoreVector<ObjectSerial*>& loaded;
    const OfSerialOptions& options;
    const bool delete_entries;
    // Each top-level object's part of a consumed tree goes once it is read.
    const bool lets_go;
    const unsigned int count = loaded.get_count();
    // Each object's attributes read, one span of a single list: one block
    // for the context instead of one for every object.
    CoreVector<OfAttr*> read_attrs;
    std::vector<std::pair<unsigned int, unsigned int>> read_spans = std::vector<std::pair<unsigned int, unsigned int>>(count);
    std::vector<const ParserEntry*> user_data = std::vector<const ParserEntry*>(count, nullptr);
    // The reactions and the wake below date every change now, of the objects
    // and of their instances: the dates read stay, and so do the instances'.
    std::vector<std::pair<OfObject*, uint64_t>> dates = std::vector<std::pair<OfObject*, uint64_t>>(count);
    std::vector<std::pair<OfObject*, uint64_t>> instance_dates;
    // For keep_instance_dates() and keep(): each object's place in the run,
    // the least place above each object met, the walk's stack and path.
    CoreHashTable<const OfObject*, unsigned int> read_at, above;
    std::vector<CoreList<OfObject*>::ConstIterator> walk, walk_ends;
    std::vector<const OfObject*> up;
    // A context read in one run keeps an instance's date when a change first
    // dates it (keep()), not by walking every instance below each object
    // read: the place being read, and the instances kept.
    const bool keeps_when_dated = !runs.several;
    unsigned int reading = UINT_MAX;
    CoreHashTable<const OfObject*, char> kept;
    // The attributes of asleep instances that follow an attribute read: the
    // reaction to the read hands them its records and its dirtiness, which
    // they send when they wake (an awake one hears the read as the wake of
    // the attribute read tells it, later).
    std::vector<std::pair<OfAttr*, const OfAttr*>> handed;
    CoreHashTable<const OfAttr*, char> handed_to;
    bool any_user_data = false;
    bool own_attrs = true;  // every attribute read is its object's
    bool referred = false, factory_hears = false;

    AttrRead(OfObjectFactory& f, AttrRuns& shared, const unsigned int& first,
             const CoreVector<ObjectSerial*>& records, const OfSerialOptions& o, const bool& free_entries,
             const bool& let_go)
        : factory(f), runs(shared), offset(first), loaded(records), options(o), delete_entries(free_entries),
          lets_go(let_go)
    {
    }

    // The passes below meet each object's attributes long after their lines
    // left the cache: those of the next object are asked for while one is
    // worked on, together, not met one miss after another.
    void fetch_attrs(const unsigned int& next) const
    {
        if (next >= count) return;
        for (const OfAttr* attr : loaded[next]->object->m_attributes) __builtin_prefetch(&attr->m_runtime);
    }
    static void fetch_runtimes(const OfObject& object)
    {
        for (const OfAttr* attr : object.m_attributes) __builtin_prefetch(attr->m_runtime);
        for (const OfAttr* attr : object.m_attributes)
            if (const OfAttrRuntime* runtime = attr->m_runtime) __builtin_prefetch(runtime->events.get_data());
    }

    // Every object asleep before any is read: what a read changes is held
    // until the objects it may reach are all in.
    void sleep_all() const
    {
        for (unsigned int i = 0; i < count; ++i) {
            fetch_attrs(i + 1);
            loaded[i]->object->set_state(3);
            loaded[i]->object->asleep();
        }
    }

    // Each object's dates and attributes read from its entry, last first
    // (as the records' chain is read ahead).
    void read_entries(AppProgressBar* bar)
    {
        CoreVector<OfAttr*> object_read;
        for (unsigned int i = 0; i < count; ++i) read_at.set(loaded[i]->object, i);
        for (unsigned int i = count; i-- > 0;) {
            read_ahead(loaded, i, true);
            ObjectSerial& record = *loaded[i];
            OfObject& object = *record.object;
            const bool dated = read_dates(record);
            if (dated) dates[i] = {&object, object.get_modified_date()};
            reading = i;
            if (!keeps_when_dated) keep_instance_dates(object, i);
            object.deserialize_attrs(options, *record.entry, object_read, user_data[i], nullptr);
            if (!dated) dates[i] = {&object, object.get_modified_date()};
            any_user_data |= user_data[i] != nullptr;
            // Nothing reads a top-level object's entry once its attributes
            // are in (its embedded objects come after it in the list and
            // were read before it), unless user data read waits in the
            // tree: its group goes now, not with the whole context's.
            if (lets_go && !record.parent && !any_user_data && record.entry->get_value_count() > 0 &&
                record.entry->is_value_group(0))
                record.entry->get_group(0)->clear();
            for (const OfAttr* attr : object_read) own_attrs &= attr->m_object == &object;
            read_spans[i] = {read_attrs.get_count(), object_read.get_count()};
            read_attrs.add_array(object_read.get_data(), object_read.get_count());
            if (bar) bar->increment();
        }
        reading = 0;
    }

    // The date an instance of an object read had at the last read of the
    // objects above it, kept as keep_instance_dates() would: before that
    // read the changes that date it stay.
    void keep(OfObject& object) override
    {
        if (!keeps_when_dated || reading == UINT_MAX || kept.find(&object)) return;
        const unsigned int least = least_above(object);
        if (least == UINT_MAX || reading > least) return;
        kept.set(&object, 1);
        instance_dates.emplace_back(&object, object.get_modified_date());
    }

    // The instances of an object, and theirs, with the dates they have now: a
    // read's reactions and wakes stamp them, and the dates are put back after.
    // Of the dates an instance has as each object of the run above it is read,
    // the one kept at the last of those reads is put back: each instance is
    // kept once, at that read (the run's object above it of the least place,
    // as the run is read last first). A chain of instances costs its length,
    // not its square, and is walked without recursion, however deep.
    void keep_instance_dates(const OfObject& object, const unsigned int& at)
    {
        if (least_above(object) < at) return;
        walk.push_back(object.get_instances().begin());
        walk_ends.push_back(object.get_instances().end());
        while (!walk.empty()) {
            if (walk.back() == walk_ends.back()) {
                walk.pop_back();
                walk_ends.pop_back();
                continue;
            }
            OfObject* instance = *walk.back();
            ++walk.back();
            instance_dates.emplace_back(instance, instance->get_modified_date());
            // Below an object of the run read after this one, its own read keeps them.
            if (const unsigned int* read = read_at.find(instance); read && *read < at) continue;
            walk.push_back(instance->get_instances().begin());
            walk_ends.push_back(instance->get_instances().end());
        }
    }
    // The least place in the run of the objects an object is an instance of,
    // theirs and so on (UINT_MAX, none), each object's found once.
    unsigned int least_above(const OfObject& object)
    {
        std::vector<const OfObject*>& path = up;
        path.clear();
        unsigned int least = UINT_MAX;
        for (const OfObject* at = &object;;) {
            const OfObject* source = at->m_source_link ? at->m_source : nullptr;
            if (!source) break;
            if (const unsigned int* known = above.find(at)) {
                least = *known;
                break;
            }
            // A ring of sources is refused before the read; were one met, it ends here.
            above.set(at, UINT_MAX);
            path.push_back(at);
            at = source;
        }
        for (size_t k = path.size(); k-- > 0;) {
            const OfObject* source = path[k]->m_source;
            if (const unsigned int* read = read_at.find(source)) least = std::min(least, *read);
            above.set(path[k], least);
        }
        return least;
    }

    // The dates an object's entry holds, set on it (true, a modified date was read).
    static bool read_dates(const ObjectSerial& record)
    {
        static const CoreString s_created("#created"), s_modified("#modified");
        OfObject& object = *record.object;
        const ParserEntry& entry = *record.entry;
        bool dated = false;
        if (entry.get_value_count() > 0 && entry.is_value_group(0)) {
            const ParserGroup* group = const_cast<ParserEntry&>(entry).get_group(0);
            if (const ParserEntry* created = record.dates_found ? record.created : group->get_keyword(s_created))
                if (created->get_value_count() > 0 && created->is_value_int(0))
                    object.set_creation_date(static_cast<uint32_t>(created->get_int(0)));
            if (const ParserEntry* modified = record.dates_found ? record.modified : group->get_keyword(s_modified))
                if (modified->get_value_count() > 0 && modified->is_value_int(0)) {
                    object.set_modified_date(static_cast<uint32_t>(modified->get_int(0)));
                    dated = true;
                }
        }
        return dated;
    }

    // Taken once every span is in: the list no longer moves.
    CoreBasicArray<OfAttr*> read(const unsigned int& i)
    {
        return CoreBasicArray<OfAttr*>(read_attrs.get_data() + read_spans[i].first, read_spans[i].second);
    }

    // What a read record leaves on an object that nobody else hears: a
    // change (whose date the caller stamps) and, for references and textures,
    // the mark that its referenced objects are to be listed again.
    static bool take_read_records(OfObject& object, const CoreBasicArray<OfAttr*>& attrs)
    {
        bool changed = false;
        for (OfAttr* attr : attrs) {
            if (attr->m_runtime)
                for (const OfAttrEvent& event : attr->m_runtime->events) {
                    if (event.m_type == OfAttrEvent::TYPE_SLEEP_MARKER || event.m_type == OfAttrEvent::TYPE_PROPAGATE)
                        continue;
                    changed = true;
                    const OfAttr::Type type = attr->get_type();
                    if (type == OfAttr::TYPE_REFERENCE || type == OfAttr::TYPE_OBJECT ||
                        (event.m_flags & OfAttrEvent::EVENT_FLAG_REFERENCES) ||
                        (event.m_type == OfAttrEvent::TYPE_TEXTURE && attr->is_texturable()))
                        object.m_referenced_objects_dirty = true;
                }
            attr->release_runtime_if_idle();
        }
        return changed;
    }

    // Whether the wake of an attribute sends what it held: the last sleep
    // level ends on records of its own.
    static bool held_send(const OfAttr& attr)
    {
        const OfAttrRuntime* runtime = attr.m_runtime;
        return runtime && runtime->sleep == 1 && runtime->pending && !runtime->events.is_empty() &&
               runtime->events.get_last().m_type != OfAttrEvent::TYPE_SLEEP_MARKER;
    }
    // An object's instances hear its wakes as the held sends spread them:
    // what each woken attribute hands them is its records and its own
    // dirtiness, nothing that lists referenced objects again.
    static bool instances_follow_unheard(const OfObject& object)
    {
        if (object.m_instances.is_empty()) return true;
        for (const OfAttr* attr : object.m_attributes) {
            if (!has_records(*attr)) continue;
            for (const OfAttrEvent& event : attr->m_runtime->events)
                if ((event.m_flags & OfAttrEvent::EVENT_FLAG_REFERENCES) || event.m_type == OfAttrEvent::TYPE_TEXTURE)
                    return false;
            // The reaction to a read its wake does not send again would stand.
            const OfAttr::Type type = attr->get_type();
            if (!held_send(*attr) || attr->is_custom() || type == OfAttr::TYPE_REFERENCE ||
                type == OfAttr::TYPE_OBJECT || (attr->m_flags & OfAttr::FLAG_DIRTINESS_PASS_THROUGH))
                return false;
        }
        return true;
    }
    // Whether an attribute holds change records (besides its sleep markers).
    static bool has_records(const OfAttr& attr)
    {
        if (attr.m_runtime)
            for (const OfAttrEvent& event : attr.m_runtime->events)
                if (event.m_type != OfAttrEvent::TYPE_SLEEP_MARKER) return true;
        return false;
    }
    void find_handed()
    {
        for (unsigned int i = 0; i < count; ++i) {
            const OfObject& object = *loaded[i]->object;
            if (object.m_instances.is_empty()) continue;
            for (const OfAttr* attr : read(i)) {
                if (!has_records(*attr)) continue;
                for (OfObject* instance : object.m_instances) {
                    if (!instance->is_asleep()) continue;
                    OfAttr* follower = instance->attribute_exists(attr->get_name());
                    if (!follower || follower == attr || follower->is_local()) continue;
                    handed.emplace_back(follower, attr);
                    handed_to.set(follower, 1);
                }
            }
        }
    }
    void hand_records() const
    {
        for (const auto& [follower, attr] : handed) {
            OfAttrRuntime& runtime = follower->get_runtime();
            for (const OfAttrEvent& event : attr->m_runtime->events) {
                if (event.m_type == OfAttrEvent::TYPE_SLEEP_MARKER) continue;
                runtime.events.add(event);
                runtime.pending = true;
                runtime.pending_dirtiness |= attr->m_output_dirtiness;
                runtime.pending_flags |= 2;
            }
        }
    }
    static bool sets_own_dirtiness(const OfObject& object)
    {
        for (const OfAttr* attr : object.m_attributes)
            if (held_send(*attr)) return true;
        return false;
    }

    // The referrers reached from the loaded objects, through any number of
    // references: each an object that hears nothing, has no instances, is
    // embedded nowhere and is reached through one attribute whose dirtiness
    // is its own, with no loop among them. Anything else wakes object by
    // object. The walk of the runs before stands (a run reads references
    // from its own objects only) unless an object of this run refers to
    // one it passed, whose referrers then grew: the walk then starts afresh
    // from this run.
    bool plan_referrers() const
    {
        AttrSends& held = runs.held;
        CoreHashTable<const OfObject*, const OfAttr*>& reached = held.reached;
        CoreHashTable<const OfObject*, char>& state = held.state;
        // A walk made while the factory heard otherwise answered otherwise.
        bool trusted = held.walk_hears == -1 || held.walk_hears == static_cast<int>(factory_hears);
        for (unsigned int i = 0; i < count && trusted; ++i)
            for (const OfObject::Reference& ref : loaded[i]->object->m_references)
                if (const char* seen = state.find(ref.target); seen && *seen == 2) trusted = false;
        if (!trusted) held.forget_walk();
        held.walk_hears = factory_hears;
        // What an attribute reached hands on is seen by nobody and is its own
        // dirtiness: its object hears nothing, is no prototype and is
        // embedded nowhere, and the attribute overrides nothing.
        const auto passes_unheard = [&](const OfAttr& attr) {
            const OfObject* object = attr.m_object;
            return !object->is_proto() && !object->get_parent_attribute() && !object->is_change_heard(false) &&
                   !(factory_hears && OfAttr::is_change_heard_by(factory, &attr)) && !attr.is_override() &&
                   !(attr.m_flags & OfAttr::FLAG_DIRTINESS_PASS_THROUGH);
        };
        // The object the referrer's edge reaches, or null: refused (false),
        // nothing to walk on.
        const auto reach = [&](const OfObject::Dependency& dep, const OfObject*& next) {
            next = nullptr;
            const OfAttr* referrer = dep.attr;
            if (dep.kind == OfObject::DEPENDENCY_OVERRIDE || !referrer) return true;
            const OfObject* object = referrer->m_object;
            const OfAttr* const* known = reached.find(object);
            if ((known && *known != referrer) || held.mirrored.find(object)) return false;
            if (!known) {
                reached.set(object, referrer);
                if (!object->m_instances.is_empty() || !passes_unheard(*referrer)) return false;
            }
            next = object;
            return true;
        };
        std::vector<std::pair<const OfObject*, void*>> stack;
        const auto referrers_from = [&](const OfObject* start) {
            if (state[start] != 0) return true;
            state[start] = 1;
            stack.push_back({start, start->get_first_dependency()});
            while (!stack.empty()) {
                const OfObject* object = stack.back().first;
                void* link = stack.back().second;
                if (!link) {
                    state[object] = 2;
                    stack.pop_back();
                    continue;
                }
                stack.back().second = object->get_next_dependency(link);
                ++AttrSends::s_steps;
                const OfObject* next = nullptr;
                if (!reach(static_cast<CoreList<OfObject::Dependency>::Node*>(link)->get_item(), next)) return false;
                if (!next) continue;
                char& seen = state[next];
                if (seen == 1) return false;
                if (seen == 2) continue;
                seen = 1;
                stack.push_back({next, next->get_first_dependency()});
            }
            return true;
        };
        for (const ObjectSerial* record : loaded)
            if (!referrers_from(record->object)) return false;
        // The attributes of the instances that follow a woken attribute of the
        // run, theirs and so on, and the referrers of their objects: each
        // passes on unheard and is no reference; an object is reached either
        // through such attributes or as a referrer.
        const auto follows_unheard = [&](const OfAttr& mirror) {
            const OfAttr::Type type = mirror.get_type();
            return passes_unheard(mirror) && type != OfAttr::TYPE_REFERENCE && type != OfAttr::TYPE_OBJECT &&
                   !reached.find(mirror.m_object);
        };
        struct Follower {
            const OfAttr* attr;
            unsigned int index;  // its place in its object's list
            const CoreList<OfObject*>::Node* instance;
        };
        std::vector<Follower> followers;
        const auto follow = [&](const OfAttr& root) {
            followers.push_back({&root, root.m_object->find_attribute_index(root.get_name()),
                                 root.m_object->get_instances().get_first()});
            while (!followers.empty()) {
                const OfAttr* attr = followers.back().attr;
                const CoreList<OfObject*>::Node* node = followers.back().instance;
                if (!node) {
                    if (attr != &root) held.mirrors[attr] = 2;
                    followers.pop_back();
                    continue;
                }
                followers.back().instance = node->get_next();
                ++AttrSends::s_steps;
                OfObject* instance = node->get_item();
                const unsigned int index = instance->find_attribute_index(attr->get_name(), followers.back().index);
                if (index == 0xFFFFFFFFu) continue;
                const OfAttr* mirror = instance->get_attribute(index);
                if (const char* seen = held.mirrors.find(mirror)) {
                    if (*seen == 2) continue;
                    return false;
                }
                if (!follows_unheard(*mirror)) return false;
                held.mirrors.set(mirror, 1);
                held.mirrored.set(instance, 1);
                if (!referrers_from(instance)) return false;
                followers.push_back({mirror, index, instance->get_instances().get_first()});
            }
            return true;
        };
        for (const ObjectSerial* record : loaded) {
            const OfObject& object = *record->object;
            if (object.m_instances.is_empty()) continue;
            for (const OfAttr* attr : object.m_attributes)
                if ((held_send(*attr) || handed_to.find(attr)) && !follow(*attr)) return false;
        }
        // A wake that sends without records of its own is left to the full walk.
        for (const ObjectSerial* record : loaded)
            for (const OfAttr* attr : record->object->m_attributes)
                if (const OfAttrRuntime* runtime = attr->m_runtime;
                    runtime && runtime->pending && !held_send(*attr) && runtime->sleep == 1)
                    return false;
        return true;
    }

    // From here on a load runs nobody's code when nobody hears the changes
    // of its objects or the batch of their wakes, nothing is queued or
    // evaluating, no user data is read and no attribute overrides or reaches
    // another: each object then reacts and wakes at once, while its
    // attributes are at hand, and keeps the dates read (the stamps between
    // are seen by nobody).
    bool wakes_unheard()
    {
        static const CoreString s_batch_begin("EVT_ID_OF_ATTR_CHANGE_BATCH_BEGIN");
        if (count == 0 || any_user_data || !own_attrs || factory.has_queued_commands() ||
            !loaded[0]->object->changes_at_once())
            return false;
        // Cached subgraphs need not be empty: what a wake hands on is walked
        // below from the objects themselves, whatever the cache holds.
        if (OfAttr::overrides_exist() || factory.may_have_handlers(s_batch_begin)) return false;
        // The factory's listeners (an expression reading some value, say)
        // may hear none of these attributes.
        factory_hears = OfAttr::is_change_heard_by(factory, nullptr);
        if (factory_hears) {
            // The factory's share of each answer is the same for all of them.
            const of_change_hearing::Factory hearing = of_change_hearing::factory_hearing(factory);
            for (const ObjectSerial* record : loaded)
                for (const OfAttr* attr : record->object->m_attributes)
                    if (of_change_hearing::is_heard(hearing, *attr)) return false;
        }
        for (const ObjectSerial* record : loaded) {
            const OfObject& object = *record->object;
            if (object.wakes_unheard()) continue;
            // Referred to by others, or with instances, it still wakes unheard
            // when all that its wake reaches hears nothing either (checked below).
            if (object.is_proto() || object.get_parent_attribute() || object.is_change_heard(false) ||
                !instances_follow_unheard(object))
                return false;
            referred = true;
        }
        if (!referred) return true;
        find_handed();
        return plan_referrers();
    }

    // The dates read, and the instances' from before, put back over the
    // stamps of the reactions and wakes.
    void restore_dates() const
    {
        factory.begin_attr_change_batch();
        for (const auto& [object, date] : instance_dates) object->set_modified_date(date);
        for (const auto& [object, date] : dates) object->set_modified_date(date);
        factory.end_attr_change_batch();
        keep_dates();
    }
    void keep_dates() const
    {
        if (!runs.several) return;
        runs.instance_dates.insert(runs.instance_dates.end(), instance_dates.begin(), instance_dates.end());
        runs.dates.insert(runs.dates.end(), dates.begin(), dates.end());
    }

    // The place of each object of the run that refers to others or is an
    // instance, for the walks of the sends of this run and of those woken
    // before it.
    void place(const bool& own) const
    {
        for (unsigned int i = 0; i < count; ++i) {
            const OfObject& object = *loaded[i]->object;
            if (!object.m_references.is_empty() || object.m_source_link)
                runs.held.placed.set(&object, (offset + i) * 2 + (own && sets_own_dirtiness(object)));
        }
    }

    // Every object reacts and wakes at once, unheard (wakes_unheard() said
    // so); the dirtiness the referred objects' wakes send is kept, to be
    // walked to their referrers once the runs are woken.
    void wake_unheard()
    {
        hand_records();
        if (referred) {
            place(true);
            runs.held.woken.push_back({offset, offset + count, runs.held.sends.size()});
            for (unsigned int i = 0; i < count; ++i) {
                OfObject& object = *loaded[i]->object;
                if (!object.m_instances.is_empty()) {
                    // Each attribute's wake reaches the instances' attributes of its name.
                    for (const OfAttr* attr : object.m_attributes)
                        if (held_send(*attr)) {
                            const int dirtiness = attr->m_runtime->pending_dirtiness;
                            // A disabled object's referrers hear nothing of it; its instances do.
                            const int sent =
                                (attr->m_flags & OfAttr::FLAG_DG_ACTIVE) && dirtiness != 0 ? attr->m_output_dirtiness : 0;
                            runs.held.sends.push_back(
                                {offset + i, sent, attr->m_runtime->pending_flags, &object, attr, dirtiness});
                        }
                    continue;
                }
                if (!object.get_first_dependency() || object.is_disabled()) continue;
                // What the wake sends: per attribute, the dirtiness that
                // flows and the flags of its send. A send of no dirtiness the
                // object's sends before it did not carry reaches only
                // referrers they passed on from: it changes nothing.
                int carried = 0;
                for (const OfAttr* attr : object.m_attributes)
                    if (held_send(*attr) && (attr->m_flags & OfAttr::FLAG_DG_ACTIVE)) {
                        const int dirtiness = attr->m_runtime->pending_dirtiness;
                        const int sent = dirtiness != 0 && !(attr->m_flags & OfAttr::FLAG_DIRTINESS_PASS_THROUGH)
                                             ? attr->m_output_dirtiness
                                             : dirtiness;
                        if ((sent & ~carried) == 0) continue;
                        carried |= sent;
                        runs.held.sends.push_back({offset + i, sent, attr->m_runtime->pending_flags, &object});
                    }
            }
        } else if (runs.placed()) {
            place(true);
        }
        for (unsigned int i = 0; i < count; ++i) {
            ObjectSerial* record = loaded[i];
            fetch_attrs(i + 1);
            fetch_runtimes(*record->object);
            take_read_records(*record->object, read(i));
            record->object->awake_unheard();
            if (delete_entries) delete record->entry;
            delete record;
        }
        restore_dates();
    }

    // An object without a module, a class callback, instances or an
    // overriding attribute runs nobody's code as it hears what was read: the
    // queue is replayed once and the date stamped once, as the last of the
    // stamps would leave it.
    static bool reacts_alone(const OfObject& object, const CoreBasicArray<OfAttr*>& attrs)
    {
        if (object.get_module_base() || !object.m_instances.is_empty()) return false;
        for (const OfClass* cls = object.m_class; cls; cls = cls->get_base_class())
            if (const OfClassCallbacks* callbacks = cls->get_callbacks_or_null(); callbacks && callbacks->on_attribute_change)
                return false;
        for (const OfAttr* attr : attrs)
            if (attr->m_object != &object || attr->is_override()) return false;
        return true;
    }

    // The general way: each object hears what was read, its user data is
    // read, and all wake in one batch of changes.
    void react_and_wake()
    {
        for (unsigned int i = 0; i < count; ++i) {
            OfObject& object = *loaded[i]->object;
            const CoreBasicArray<OfAttr*> attrs = read(i);
            if (!attrs.is_empty()) factory.flush();
            if (!attrs.is_empty() && reacts_alone(object, attrs)) {
                if (take_read_records(object, attrs)) {
                    of_kept_dates::Keeper::before_stamp(object);
                    object.set_modified_date(sys_time());
                }
            } else {
                for (OfAttr* attr : attrs) {
                    int dirtiness = attr->get_output_dirtiness();
                    attr->on_attribute_change(dirtiness, 2);
                }
            }
            if (OfModule* module = object.get_module_base()) module->update_resource_keys();
        }
        for (unsigned int i = 0; i < count; ++i)
            if (user_data[i]) loaded[i]->object->deserialize_user_data(*user_data[i]);
        factory.begin_attr_change_batch();
        for (ObjectSerial* record : loaded) {
            record->object->awake(false);
            // The graph a wake walked goes with it: in a chain of instances
            // each holds all those below its object, and the next object's
            // wake walks a graph of its own.
            of_attr_storage::clear_subgraph_cache();
            if (delete_entries) delete record->entry;
            delete record;
        }
        for (const auto& [object, date] : instance_dates) object->set_modified_date(date);
        for (const auto& [object, date] : dates) object->set_modified_date(date);
        factory.end_attr_change_batch();
        keep_dates();
    }
};

void OfContext::deserialize_attrs(const CoreVector<ObjectSerial*>& loaded, const OfSerialOptions& options,
                                  AppProgressBar* bar, const bool& delete_entries)
{
    OfObjectFactory& factory = get_factory();
    const of_keyables::Suspended keyables(factory);
    const of_read_scope::Scope scope(factory.get_application());
    // The read's own sends, or those of the project read it is part of
    // (which spreads them after its last context); a read started from
    // within this one keeps its own.
    AttrSends* const shared = HeldSends::current();
    HeldSends::current() = nullptr;
    struct Held {
        AttrSends* const shared;
        ~Held() { HeldSends::current() = shared; }
    } const held{shared};
    AttrSends own;
    AttrSends& sends = shared ? *shared : own;
    AttrRuns runs(sends);
    const bool lets_go = !delete_entries && of_consumed_read::releases_objects_of(*this);
    const unsigned int count = loaded.get_count();
    const unsigned int base = sends.take_places(count);
    const auto read_run = [&](const CoreVector<ObjectSerial*>& run, const unsigned int& offset) {
        AttrRead pass(factory, runs, base + offset, run, options, delete_entries, lets_go);
        pass.sleep_all();
        pass.read_entries(bar);
        if (pass.wakes_unheard()) {
            pass.wake_unheard();
            return;
        }
        // Its wakes are heard: what the runs before sent goes first (not to
        // the referrers this run read), and their walk may no longer hold.
        if (runs.placed()) pass.place(false);
        sends.spread_sends();
        sends.forget_walk();
        pass.react_and_wake();
        // The graphs its wakes walked go with the run: a chain of instances
        // would keep, for each of its objects, the graph of all those below
        // it (its square in memory), which later runs ask for seldom.
        of_attr_storage::clear_subgraph_cache();
    };
    if (count < 2 * s_attr_read_run) {
        read_run(loaded, 0);
        if (!shared) sends.spread_sends();
        return;
    }
    // A large context's objects are read in runs, each run whole with its
    // objects' embedded ones: the records the passes hold while the objects
    // sleep (each attribute's sleep and change records, the lists of the
    // read) are then those of one run, taken again by the next, not those of
    // every object at once, left behind as holes among what the objects
    // keep. A run ends where no record after it belongs to an object before
    // it (the embedded records follow their owners). The runs are read from
    // the last one back, as a run reads its objects, so that every object is
    // read in the order of a read in one run: an instance and its source
    // merge their custom attributes in the same order (and with the same
    // messages), whatever runs they fall in.
    runs.several = true;
    bool any_embedded = false;
    for (unsigned int i = 0; i < count && !any_embedded; ++i) any_embedded = loaded[i]->parent != nullptr;
    CoreHashTable<const ObjectSerial*, unsigned int> tops;
    if (any_embedded)
        for (unsigned int i = 0; i < count; ++i)
            if (!loaded[i]->parent) tops.set(loaded[i], i);
    // The least position of the top-level owner of the records from i on.
    std::vector<unsigned int> least(count + 1, count);
    for (unsigned int i = count; i-- > 0;) {
        unsigned int top = i;
        if (any_embedded && loaded[i]->parent) {
            const ObjectSerial* owner = loaded[i]->parent;
            while (owner->parent) owner = owner->parent;
            const unsigned int* at = tops.find(owner);
            top = at ? *at : 0;
        }
        least[i] = std::min(top, least[i + 1]);
    }
    std::vector<unsigned int> starts;
    for (unsigned int start = 0; start < count;) {
        starts.push_back(start);
        unsigned int end = std::min(count, start + s_attr_read_run);
        while (end < count && least[end] < end) ++end;
        if (count - end < s_attr_read_run / 2) end = count;
        start = end;
    }
    CoreVector<ObjectSerial*> run;
    for (size_t r = starts.size(); r-- > 0;) {
        const unsigned int start = starts[r], end = r + 1 < starts.size() ? starts[r + 1] : count;
        run.remove_all();
        run.add_array(loaded.get_data() + start, end - start);
        read_run(run, start);
    }
    if (!shared) sends.spread_sends();
    runs.restore_dates();
}

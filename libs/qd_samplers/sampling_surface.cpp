// Spreading points over a geometry's surface: the public entry points, the
// area list every pass starts from, the random-noise pass and the world
// positions and normals of the points.
#include "qd_appcore/app_progress_bar.h"
#include "qd_base/core_log.h"
#include "qd_geom/geometry_intersection.h"
#include "qd_geom/geometry_object.h"
#include "qd_geom/geometry_point_cloud.h"
#include "qd_random/g_random_mt.h"
#include "qd_samplers/sampling.h"

#include <cmath>
#include <cstdint>

// Turns a geometry's surface into a list of samples, each a primitive id with u and v, asked for
// either by number or by density. The public functions, stamped out by a macro, pack their request
// into this record and hand it to one shared spread(). That routine lists the areas of the
// selected primitives, derives a count and a density from their sum, and passes the sorted list to
// the blue-noise or the random pass. The world-space pass runs last, since it reads the finished
// samples, and only when the caller supplied output arrays. The area list carries the data between
// the steps, so it has to be complete and sorted before a pass starts.
struct Sampling::Spread {
    const char* name;
    bool blue;
    // Decides which of the two amounts below is read. The other one keeps the zero it was built
    // with and is not looked at.
    bool by_count;
    unsigned int count;
    double density;
};

namespace {

typedef CoreArray<RUzuzVec3<double>> Vectors;

// A draw in [0, 1], both ends included.
constexpr double DRAW_SCALE = 2.3283064370807974e-10;

// Accepts a null bar, as end() does, so spread() can bracket its steps without testing for one.
// Each begin() there is matched by an end() before the next step begins.
void begin(AppProgressBar* progress, const char* name, const float& weight)
{
    if (progress) progress->begin_task(CoreString(name), weight, false);
}

void end(AppProgressBar* progress)
{
    if (progress) progress->end_task();
}

// Used wherever nothing is spread, so that results of an earlier call do not survive in the
// caller's arrays. The sample list is required; the three vector arrays may be null.
void empty_all(CoreArray<GeometryPrimitiveSampleDescriptor>& samples, Vectors* positions, Vectors* normals,
               Vectors* smoothed_normals)
{
    samples.clear();
    if (positions) positions->clear();
    if (normals) normals->clear();
    if (smoothed_normals) smoothed_normals->clear();
}

// In place, largest area first, by a quicksort whose pivot is the first
// record of each range: the order of equal areas (and with it the sequence
// of random draws) follows from this exact procedure.
template <class Record>
void sort_by_area(Record* records, const unsigned int& count)
{
    // Zero or one record is already in order, and returning here also keeps an empty list's data
    // pointer from being touched.
    if (count < 2) return;
    struct Range {
        // Signed and wider than the count because hi may drop to -1: when the pivot settles at
        // index 0, the left part becomes 0 to -1, which the lo < hi test must see as empty.
        int64_t lo, hi;
    };
    // Depth stays far below 256. Work goes on in the smaller part, so the range at least halves
    // with each push, and a 32-bit count allows about 32 ranges to wait at once.
    Range stack[256];
    unsigned int depth = 0;
    stack[depth++] = {0, int64_t(count) - 1};
    while (depth) {
        Range range = stack[--depth];
        while (range.lo < range.hi) {
            // The copy leaves a hole at lo, which the two scans fill in turn from the right and
            // the left. Areas 2, 5, 1, 4 with pivot 2: the 4 moves to index 0, the 1 moves to
            // index 3, and the pivot lands at index 2, giving 4, 5, 2, 1.
            const Record pivot = records[range.lo];
            int64_t i = range.lo, j = range.hi;
            // Each round moves at least one end inward, even for equal areas, where both strict
            // comparisons stop the scan at once. A NaN area also compares false, so it cannot make
            // the loop run forever.
            while (i < j) {
                while (i < j && records[j].area < pivot.area) --j;
                if (i < j) records[i++] = records[j];
                while (i < j && records[i].area > pivot.area) ++i;
                if (i < j) records[j--] = records[i];
            }
            // Here i equals j and marks the last hole. Nothing smaller than the pivot is on its
            // left and nothing larger on its right, so this record is final and both parts leave
            // it out.
            records[i] = pivot;
            // The smaller part first; the larger waits on the stack.
            if (i - range.lo < range.hi - i) {
                stack[depth++] = {i + 1, range.hi};
                range.hi = i - 1;
            } else {
                stack[depth++] = {range.lo, i - 1};
                range.lo = i + 1;
            }
        }
    }
}

}  // namespace

// Builds one record per selected primitive and sums their areas into total. An empty group list
// selects the whole geometry. With a filter, a primitive whose group index is out of range is left
// out; without one it is kept.
void Sampling::compute_primitive_areas(const CtxEval& eval, const GeometryObject& geometry,
                                       const RUzuzMatrix4x4<double>& matrix,
                                       const CoreBasicArray<unsigned int>& shading_groups,
                                       CoreArray<PrimitiveArea>& list, double& total, AppProgressBar* progress)
{
    total = 0.0;
    const unsigned int groups = geometry.get_shading_group_names().get_count();
    const unsigned int primitives = geometry.get_primitive_count();
    if (progress) progress->set_step_count(primitives);
    CoreArray<unsigned char> mask;
    unsigned int selected = primitives;
    if (!shading_groups.is_empty()) {
        // A flag per group makes the test constant-time and lets the caller's list hold duplicates
        // or unknown ids: a repeated id sets the same flag again, so no primitive is listed twice.
        mask = CoreArray<unsigned char>(groups, 0);
        for (const unsigned int& group : shading_groups)
            if (group < groups) mask[group] = 1;
        // A first pass only counts, so the list can be sized once. Its test must stay the same as
        // the one in the filling loop, or the filling index would not match the size.
        selected = 0;
        for (unsigned int p = 0; p < primitives; ++p) {
            const unsigned int group = geometry.get_primitive_shading_group_index(p);
            if (group < groups && mask[group]) ++selected;
        }
    }
    list.clear();
    list.set_count(selected);
    unsigned int n = 0;
    for (unsigned int p = 0; p < primitives; ++p) {
        bool take = true;
        if (!shading_groups.is_empty()) {
            const unsigned int group = geometry.get_primitive_shading_group_index(p);
            take = group < groups && mask[group];
        }
        if (take) {
            PrimitiveArea& record = list[n++];
            record.primitive_id = p;
            record.edge_count = geometry.get_primitive_edge_count(p);
            record.area = geometry.estimate_primitive_area(eval, p, matrix);
            // Summed in primitive order, before the sort, so the rounding of total does not depend
            // on how the records are later arranged.
            total += record.area;
        }
        if (progress) progress->step(p + 1);
    }
    // Largest first matters to the random pass: it stops once the count is reached, so primitives
    // left without a turn are the smallest ones.
    sort_by_area(list.get_data(), list.get_count());
}

// Gives each primitive its expected number of points, area times density, and carries the
// fractions along to the next record. With count 4, density 1 and areas 2.4, 1.4 and 0.2, the
// first gets 2 and leaves 0.4; the second gets 1, brings the carry to 0.8 and so gets one more,
// leaving -0.2; the count is then reached.
void Sampling::spread_random_noise(const unsigned int& count, const double& density,
                                   const CoreArray<PrimitiveArea>& list,
                                   CoreArray<GeometryPrimitiveSampleDescriptor>& samples, const int32_t& seed,
                                   AppProgressBar* progress)
{
    GRandomMt random;
    // The addition is done unsigned, so it wraps instead of overflowing: seed 0 becomes 1 and seed
    // -1 becomes 0. The same seed and the same list order give the same points.
    random.seed(static_cast<uint32_t>(seed) + 1u);
    samples.clear();
    samples.set_count(count);
    if (progress) progress->set_step_count(count);
    // Serves as the next write index, the cap against count and the progress value, so it must
    // grow by exactly one per point.
    unsigned int placed = 0;
    double carry = 0.0;
    for (const PrimitiveArea& record : list) {
        if (placed >= count) break;
        const double e = record.area * density;
        // Areas and density are finite here, and no record asks for more
        // than the whole count; a negative area asks for nothing.
        uint64_t n = e >= 1.0 ? static_cast<uint64_t>(e < double(count) ? e : double(count)) : 0;
        // May go below zero after a rounding up or from a negative area; later records then have
        // to make up that debt before an extra point is given.
        carry += e - double(n);
        // An extra point needs a carry above one half; exactly 0.5 waits for the next record. The
        // clamp on the next line keeps the value within what the integer conversion can hold.
        if (carry + 0.5 > 1.0) {
            const uint64_t m = static_cast<uint64_t>(carry + 0.5 < double(count) ? carry + 0.5 : double(count));
            n += m;
            carry -= double(m);
        }
        // Cuts the last share to the room that is left, so the writes below stay inside the array
        // sized to count.
        if (n + placed >= count) n = count - placed;
        for (uint64_t k = 0; k < n; ++k) {
            // Exactly two draws are used per point, u before v, folded or not. Changing that order
            // or number would change the points a given seed yields from here on.
            double u = random.genrand_int32() * DRAW_SCALE;
            double v = random.genrand_int32() * DRAW_SCALE;
            // The draws cover the unit square, and a triangle is only its half with u + v up to 1.
            // Points beyond the diagonal are mirrored back, which keeps the density even without
            // drawing again: 0.8 and 0.5 become 0.2 and 0.5. Other primitives use the whole
            // square.
            if (record.edge_count == 3 && u + v > 1.0) {
                u = 1.0 - u;
                v = 1.0 - v;
            }
            GeometryPrimitiveSampleDescriptor& sample = samples[placed];
            sample.primitive_id = record.primitive_id;
            sample.u = static_cast<float>(u);
            sample.v = static_cast<float>(v);
            ++placed;
            if (progress) progress->step(placed);
        }
    }
    // The rounding of the diffused counts may leave a record or two: no
    // unset record stays behind.
    if (placed < count) samples.set_count(placed);
}

// Evaluates each sample through a single intersection object that is set up once and then moved
// from point to point. The three outputs are resized to match the samples, so index i means the
// same point in all four arrays.
void Sampling::compute_sample_data(const CtxEval& eval, const GeometryObject& geometry,
                                   const RUzuzMatrix4x4<double>& matrix,
                                   const CoreArray<GeometryPrimitiveSampleDescriptor>& samples, Vectors& positions,
                                   Vectors& normals, Vectors& smoothed_normals, AppProgressBar* progress)
{
    const unsigned int n = samples.get_count();
    positions.set_count(n);
    normals.set_count(n);
    smoothed_normals.set_count(n);
    GeometryIntersection hit;
    hit.set_geometry(&geometry, &geometry);
    hit.set_time(0.0, 0.0);
    hit.set_world_matrix(matrix);
    if (progress) progress->set_step_count(n);
    for (unsigned int i = 0; i < n; ++i) {
        // Primitive and coordinates both have to be set before the world sample is asked for, as
        // it is evaluated from the object's current state.
        hit.set_primitive_id(samples[i].primitive_id);
        hit.set_uvw(samples[i].u, samples[i].v, 0.0);
        const GeometrySample& sample = hit.get_world_sample(eval);
        positions[i] = sample.get_geometric_position();
        normals[i] = sample.get_geometric_normal();
        smoothed_normals[i] = sample.get_smoothed_normal();
        if (progress) progress->step(i + 1);
    }
}

// Shared by the count and density forms of both noises. It returns true even when nothing is
// spread, so callers must look at the sample count to tell. The spacing is written only when a
// pass runs; on the empty paths the caller's value stays as it was.
bool Sampling::spread(const CtxEval& eval, const GeometryObject& geometry, const RUzuzMatrix4x4<double>& matrix,
                      const Spread& how, CoreArray<GeometryPrimitiveSampleDescriptor>& samples, Vectors* positions,
                      Vectors* normals, Vectors* smoothed_normals, double& spacing,
                      const CoreBasicArray<unsigned int>& shading_groups, const int32_t& seed, AppProgressBar* progress)
{
    // Answered before the area pass and before a progress task is opened, since no area could
    // change the result.
    if (how.by_count && how.count == 0) {
        empty_all(samples, positions, normals, smoothed_normals);
        return true;
    }
    // The three vector arrays come together or not at all; only the first is tested here, and the
    // last step dereferences all three on the strength of it.
    const bool extras = positions != nullptr;
    // Shares of the progress for the area, spreading and data steps. The steps that run add up to
    // 1: blue noise takes 0.1, 0.8 and 0.1 with vectors or 0.1 and 0.9 without; random noise takes
    // 0.2, 0.4 and 0.4 or 0.5 and 0.5.
    const float area_weight = how.blue ? 0.1f : (extras ? 0.2f : 0.5f);
    const float spread_weight = how.blue ? (extras ? 0.8f : 0.9f) : (extras ? 0.4f : 0.5f);
    const float data_weight = how.blue ? 0.1f : 0.4f;

    CoreArray<PrimitiveArea> list;
    double total = 0.0;
    begin(progress, "Computing primitives area", area_weight);
    compute_primitive_areas(eval, geometry, matrix, shading_groups, list, total, progress);
    end(progress);

    // Without a finite positive area (nothing selected, or only flat or
    // broken primitives) no density follows, and nothing is spread.
    double density = how.density;
    unsigned int count = 0;
    // A single NaN area makes the sum NaN, which fails the first test; an infinite one fails the
    // second. Count then stays 0 and the empty path below is taken.
    if (total > 0.0 && std::isfinite(total)) {
        if (how.by_count) {
            // 100 points over an area of 4 give a density of 25, and so a spacing of 1 / sqrt(25)
            // = 0.2 further down.
            density = how.count / total;
            count = how.count;
        } else if (density > 0.0 && std::isfinite(density)) {
            const double wanted = density * total;
            // This is the first value that no longer fits the 32-bit count. The test must come
            // before the conversion, which is undefined for a double out of range.
            if (wanted >= 4294967296.0) {
                CORE_LOG_WARNING("Sampling." << how.name << ": the density asks for " << wanted
                                             << " points, more than 4294967295; none are spread.\n");
            } else {
                // Rounds down: density 2.5 over area 3 wants 7.5 and gives 7, and anything below
                // one point gives none. The density itself is not adjusted, so the spacing follows
                // from the requested value.
                count = static_cast<unsigned int>(wanted);
            }
        }
    }
    if (count == 0) {
        empty_all(samples, positions, normals, smoothed_normals);
        return true;
    }

    begin(progress, "Spreading random samples", spread_weight);
    if (how.blue) {
        // Has to be set before the call, because half of it is passed on as an argument. The
        // random branch uses the same formula, but there it is a nominal figure: its draws are
        // independent and keep no distance.
        spacing = 1.0 / std::sqrt(density);
        spread_blue_noise(eval, geometry, matrix, count, density, spacing * 0.5, list, samples, double(seed), progress);
    } else {
        spread_random_noise(count, density, list, samples, seed, progress);
        spacing = 1.0 / std::sqrt(density);
    }
    end(progress);

    if (extras) {
        begin(progress, "Computing samples", data_weight);
        // Sizes its outputs from the samples themselves rather than from count, as the random pass
        // may have shortened the list.
        compute_sample_data(eval, geometry, matrix, samples, *positions, *normals, *smoothed_normals, progress);
        end(progress);
    }
    return true;
}

namespace {

// The single-group forms: 0xFFFFFFFF for every group, else a list of one.
CoreBasicArray<unsigned int> group_list(unsigned int& group)
{
    // The group comes by reference so that the address given to the array is that of the caller's
    // parameter, which lives through the whole forwarded call; a by-value parameter would be gone
    // on return.
    return group == 0xFFFFFFFFu ? CoreBasicArray<unsigned int>() : CoreBasicArray<unsigned int>(&group, 1);
}

}  // namespace

// Defines four overloads per name: with or without the vector arrays, and with a group list or a
// single group. The single-group ones forward to the list ones, which fill a Spread and call
// spread(). The function name is also turned into the text shown in the log warning.
#define QD_SAMPLING_SPREAD(function, blue, by_count, Amount, amount_field)                                             \
    bool Sampling::function(const CtxEval& eval, const GeometryObject& geometry, const RUzuzMatrix4x4<double>& matrix, \
                            const Amount& amount, CoreArray<GeometryPrimitiveSampleDescriptor>& samples,               \
                            double& spacing, const CoreBasicArray<unsigned int>& shading_groups, const int32_t& seed,  \
                            AppProgressBar* progress)                                                                  \
    {                                                                                                                  \
        Spread how{#function, blue, by_count, 0u, 0.0};                                                                \
        how.amount_field = amount;                                                                                     \
        return spread(eval, geometry, matrix, how, samples, nullptr, nullptr, nullptr, spacing, shading_groups, seed,  \
                      progress);                                                                                       \
    }                                                                                                                  \
    bool Sampling::function(const CtxEval& eval, const GeometryObject& geometry, const RUzuzMatrix4x4<double>& matrix, \
                            const Amount& amount, CoreArray<GeometryPrimitiveSampleDescriptor>& samples,               \
                            Vectors& positions, Vectors& normals, Vectors& smoothed_normals, double& spacing,          \
                            const CoreBasicArray<unsigned int>& shading_groups, const int32_t& seed,                   \
                            AppProgressBar* progress)                                                                  \
    {                                                                                                                  \
        Spread how{#function, blue, by_count, 0u, 0.0};                                                                \
        how.amount_field = amount;                                                                                     \
        return spread(eval, geometry, matrix, how, samples, &positions, &normals, &smoothed_normals, spacing,          \
                      shading_groups, seed, progress);                                                                 \
    }                                                                                                                  \
    bool Sampling::function(const CtxEval& eval, const GeometryObject& geometry, const RUzuzMatrix4x4<double>& matrix, \
                            const Amount& amount, CoreArray<GeometryPrimitiveSampleDescriptor>& samples,               \
                            double& spacing, unsigned int shading_group, const int32_t& seed,                          \
                            AppProgressBar* progress)                                                                  \
    {                                                                                                                  \
        return function(eval, geometry, matrix, amount, samples, spacing, group_list(shading_group), seed, progress);  \
    }                                                                                                                  \
    bool Sampling::function(const CtxEval& eval, const GeometryObject& geometry, const RUzuzMatrix4x4<double>& matrix, \
                            const Amount& amount, CoreArray<GeometryPrimitiveSampleDescriptor>& samples,               \
                            Vectors& positions, Vectors& normals, Vectors& smoothed_normals, double& spacing,          \
                            unsigned int shading_group, const int32_t& seed, AppProgressBar* progress)                 \
    {                                                                                                                  \
        return function(eval, geometry, matrix, amount, samples, positions, normals, smoothed_normals, spacing,        \
                        group_list(shading_group), seed, progress);                                                    \
    }

// The by_count flag and the last argument must agree: true goes with count, false with density. If
// they did not, spread() would read the amount left at zero and return no points.
QD_SAMPLING_SPREAD(surface_blue_noise_count, true, true, unsigned int, count)
QD_SAMPLING_SPREAD(surface_blue_noise_density, true, false, double, density)
QD_SAMPLING_SPREAD(surface_random_noise_count, false, true, unsigned int, count)
QD_SAMPLING_SPREAD(surface_random_noise_density, false, false, double, density)

#undef QD_SAMPLING_SPREAD

bool Sampling::surface_uniform(const CtxEval&, const GeometryObject&, const RUzuzMatrix4x4<double>&, const double&,
                               const bool&, CoreArray<GeometryPrimitiveSampleDescriptor>&, Vectors&, Vectors&, Vectors&,
                               double&, const CoreBasicArray<unsigned int>&, AppProgressBar*)
{
    return false;
}

bool Sampling::surface_uniform(const CtxEval&, const GeometryObject&, const RUzuzMatrix4x4<double>&, const double&,
                               const bool&, CoreArray<GeometryPrimitiveSampleDescriptor>&, Vectors&, Vectors&, Vectors&,
                               double&, unsigned int, AppProgressBar*)
{
    return false;
}

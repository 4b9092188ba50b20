/*
 * Turns a width x height table of weights into running sums, one array per row plus a marginal
 * array over the row totals, and gives each array an inverse table that maps evenly spaced targets
 * to positions in [0, 1]. Both init overloads fill the same members, one on the calling thread and
 * one with a task per row, and end in finish_init. get_sample picks a row from the marginal sums
 * with uv.y, then a column in that row with uv.x; get_pdf reads the density from the same sums.
 * Until init has filled the sums, get_sample hands uv back and get_pdf returns 1.
 */
#include "qd_samplers/importance_sampler_2d.h"

#include <cfloat>
#include <cmath>
#include <limits>
#include <memory>

#include "qd_math/ruzuz_math.h"
#include "qd_system/sys_thread_manager.h"

namespace {

// A total below this gets no inverse table, and get_sample then passes the coordinate through
// unchanged.
const float s_epsilon = RUzuz<float>::s_epsilon;

inline float weight(const float& w) { return w > 0.0f ? w : 0.0f; }  // negative and NaN count as 0

// Since weight() removes negatives and NaN, the sums never decrease, which the searches below rely
// on: 1, -2, 3 gives 1, 1, 4.
void running_sums(CoreArray<float>& cdf, const float* values, const unsigned int& count)
{
    if (cdf.get_count() != count) cdf.set_count(count);
    float sum = 0.0f;
    for (unsigned int i = 0; i < count; ++i) {
        sum += weight(values[i]);
        cdf[i] = sum;
    }
}

// Weights whose float sums stay finite, or null when the table's own do.
// With +infinity weights those cells take all the weight, equally (the
// limit of growing weights); a finite total beyond the float range is
// scaled down by a power of two, which keeps every ratio.
std::unique_ptr<float[]> make_finite_weights(const float* values, const uint64_t& size)
{
    bool infinite = false;
    // Summed in double because finite floats near FLT_MAX would overflow a float total.
    double total = 0.0;
    for (uint64_t i = 0; i < size; ++i) {
        const float w = weight(values[i]);
        if (std::isinf(w)) infinite = true;
        else total += w;
    }
    // The factor 4 leaves headroom for rounding in the float sums. Null tells the caller to read
    // its own table.
    if (!infinite && total <= FLT_MAX / 4) return nullptr;
    std::unique_ptr<float[]> finite = std::make_unique<float[]>(size);
    if (infinite) {
        for (uint64_t i = 0; i < size; ++i) finite[i] = std::isinf(weight(values[i])) ? 1.0f : 0.0f;
        return finite;
    }
    // frexp yields total = m * 2^exponent with m in [0.5, 1), so the scaled total lands in [2^123,
    // 2^124). A total of 2^130 has exponent 131 and scale 2^-7, giving 2^123.
    int exponent = 0;
    std::frexp(total, &exponent);
    const float scale = std::ldexp(1.0f, 124 - exponent);  // total below 2^124
    for (uint64_t i = 0; i < size; ++i) finite[i] = weight(values[i]) * scale;
    return finite;
}

}  // namespace

// Each task writes its own row's sums and table and just reads the weights, so rows can run in any
// order.
void ImportanceSampler2d::ComputeLutTask::run(const unsigned int&)
{
    running_sums(*m_cdf, m_values, m_count);
    compute_inverse_cdf(*m_lut, *m_cdf);
}

void ImportanceSampler2d::clear()
{
    m_row_cdfs.clear();
    m_marginal_cdf.clear();
    m_row_luts.clear();
    m_marginal_lut = LutData();
}

void ImportanceSampler2d::init(const float* values, const unsigned int& width, const unsigned int& height)
{
    clear();
    if (width == 0 || height == 0) return;
    // Holds the replacement weights until the function ends, because weights may point into them.
    // The 64-bit product keeps large tables from wrapping.
    const std::unique_ptr<float[]> finite = make_finite_weights(values, uint64_t(width) * height);
    const float* weights = finite ? finite.get() : values;
    m_marginal_cdf.set_count(height);
    m_row_cdfs.set_count(height);
    m_row_luts.set_count(height);
    float total = 0.0f;
    for (unsigned int r = 0; r < height; ++r) {
        CoreArray<float>& cdf = m_row_cdfs[r];
        running_sums(cdf, weights + uint64_t(r) * width, width);
        total += cdf[width - 1];
        // Entry r is the weight of rows 0 to r, so the marginal is searched exactly like a row.
        m_marginal_cdf[r] = total;
        compute_inverse_cdf(m_row_luts[r], cdf);
    }
    finish_init(width, height);
}

void ImportanceSampler2d::init(SysThreadManager& manager, const float* values, const unsigned int& width,
                               const unsigned int& height)
{
    clear();
    if (width == 0 || height == 0) return;
    const std::unique_ptr<float[]> finite = make_finite_weights(values, uint64_t(width) * height);
    const float* weights = finite ? finite.get() : values;
    {
        SysThreadTaskManager task_manager(&manager);
        std::unique_ptr<ComputeLutTask[]> tasks = std::make_unique<ComputeLutTask[]>(height);
        // Sized before the loop because the tasks keep pointers to the elements; resizing later
        // could leave them dangling.
        m_row_cdfs.set_count(height);
        m_row_luts.set_count(height);
        for (unsigned int r = 0; r < height; ++r) {
            ComputeLutTask& task = tasks[r];
            task.m_cdf = &m_row_cdfs[r];
            task.m_lut = &m_row_luts[r];
            task.m_values = weights + uint64_t(r) * width;
            task.m_count = width;
            task_manager.add_task(task, false, true);
        }
        // Must finish before the block ends, since the tasks array is destroyed there and the
        // marginal loop reads the rows' last sums.
        task_manager.wait_until_completed();
    }
    m_marginal_cdf.set_count(height);
    float total = 0.0f;
    // Adding the row totals here in row order keeps the float rounding independent of which task
    // finishes first.
    for (unsigned int r = 0; r < height; ++r) {
        total += m_row_cdfs[r].get_last();
        m_marginal_cdf[r] = total;
    }
    finish_init(width, height);
}

// Needs m_marginal_cdf complete, as the marginal's inverse table is built from it.
void ImportanceSampler2d::finish_init(const unsigned int& width, const unsigned int& height)
{
    compute_inverse_cdf(m_marginal_lut, m_marginal_cdf);
    m_width_step = 10.0f / static_cast<float>(width) + s_epsilon;
    m_height_step = 10.0f / static_cast<float>(height) + s_epsilon;
}

// Entry j becomes the position where the sums reach j * total / (n - 1), interpolated within the
// cell. Weights 1, 0, 3 have sums 1, 1, 4 and targets 0, 2, 4; the flat middle cell is skipped and
// the table is 0, 7/9, 1.
void ImportanceSampler2d::compute_inverse_cdf(LutData& lut, const CoreBasicArray<float>& cdf)
{
    const unsigned int n = cdf.get_count();
    const float total = n ? cdf[n - 1] : 0.0f;
    // The negated test also catches a NaN total. The empty table is what get_sample checks before
    // it calls search.
    if (!(total >= s_epsilon)) {
        lut.table.clear();
        lut.cdf_min = lut.cdf_max = 0.0f;
        lut.cdf_max_inv = std::numeric_limits<float>::infinity();
        return;
    }
    const float dx = 1.0f / static_cast<float>(n);
    const float dy = n > 1 ? total / static_cast<float>(n - 1) : std::numeric_limits<float>::infinity();
    if (lut.table.get_count() != n) lut.table.set_count(n);
    lut.cdf_min = 0.0f;
    lut.cdf_max = total;
    lut.cdf_max_inv = 1.0f / total;
    float y = 0.0f;
    // i, x, p and c carry over from one target to the next: targets never decrease, so one sweep
    // over the cells serves the whole table.
    unsigned int i = 0;
    float c = cdf[0];
    float p = 0.0f;
    float x = 0.0f;
    for (unsigned int j = 0; j < n; ++j) {
        // A cell is left when its end is below the target or when it is flat.
        while (!((c >= y && p != c) || i >= n - 1)) {
            x += dx;
            ++i;
            p = c;
            c = cdf[i];
        }
        const float position = (y - p) * dx / (c - p) + x;
        lut.table[j] = position < 1.0f ? position : 1.0f;  // NaN and +infinity give 1
        const float next = y + dy;
        // Clamped so that accumulated rounding cannot push a target past the last sum.
        y = next < total ? next : total;
    }
}

// For x in [0, 1] this is the cell holding x: with n = 4, 0.6 gives 2, and 1.0 gives 4, which is
// clamped to 3.
unsigned int ImportanceSampler2d::quantize(const float& x, const unsigned int& n)
{
    const float v = static_cast<float>(n) * x;
    if (!(v > -1.0f)) return v <= -1.0f ? n - 1 : 0;  // -1 or less wraps to the top; NaN is 0
    // Keeps the cast to int64_t below in range.
    if (v >= 9.2e18f) return n - 1;
    const unsigned int q = static_cast<unsigned int>(static_cast<int64_t>(v));
    return q < n - 1 ? q : n - 1;
}

namespace {

// The fraction of cell index at a; at the top a flat last cell is passed
// back over, so that the end of the last cell with weight is found.
inline void cell_fraction(unsigned int& index, float& fraction, const float& a, const unsigned int& count,
                          const float* cdf)
{
    // With sums 2, 5, 5 and a = 5, index moves from 2 back to 1 and the fraction is 1.
    if (index == count - 1 && a >= cdf[index])
        while (index > 0 && cdf[index] == cdf[index - 1]) --index;
    const float low = index ? cdf[index - 1] : 0.0f;
    const float width = cdf[index] - low;
    fraction = width > 0.0f ? (a - low) / width : 0.0f;
}

}  // namespace

void ImportanceSampler2d::sample_pdf(unsigned int& index, float& fraction, const float& u, const unsigned int& count,
                                     const float* cdf)
{
    // Finds the first cell whose sum exceeds a, or the last cell; count must be at least 1. Sums
    // 1, 4, 6 with u = 0.5 give a = 3, cell 1 and fraction 2/3.
    const float a = cdf[count - 1] * u;
    unsigned int lo = 0;
    unsigned int hi = count - 1;
    while (lo + 1 < hi) {
        const unsigned int mid = (lo + hi) / 2;
        if (cdf[mid] <= a) lo = mid;
        else hi = mid;
    }
    index = a < cdf[lo] ? lo : hi;
    cell_fraction(index, fraction, a, count, cdf);
}

void ImportanceSampler2d::sample_pdf(unsigned int& index, float& fraction, const float& u, const unsigned int& count,
                                     const float* cdf, unsigned int& guess)
{
    // Walks from guess, which must be below count, to the cell the binary search would find. A
    // poor guess costs steps but does not change the result.
    const float a = cdf[count - 1] * u;
    unsigned int i = guess;
    if (a >= cdf[i]) {
        while (i + 1 < count && a >= cdf[i]) ++i;
    } else {
        while (i > 0 && a < cdf[i - 1]) --i;
    }
    index = i;
    cell_fraction(index, fraction, a, count, cdf);
}

// Interpolates the inverse table for a starting cell, then lets sample_pdf settle the exact one.
// For weights 1, 0, 3 and t = 0.25, the guess is cell 1; the target 1 equals its sum, so the walk
// moves to cell 2 and returns 2/3. The table must not be empty.
float ImportanceSampler2d::search(const float& t, const CoreArray<float>& cdf, const LutData& lut,
                                  unsigned int& index)
{
    const unsigned int n = cdf.get_count();
    const unsigned int m = lut.table.get_count();
    const float top = static_cast<float>(m - 1);
    float q = t * top;
    // Negative and NaN values become 0; with the upper clamp this keeps both table indices in
    // range.
    if (!(q > 0.0f)) q = 0.0f;
    if (q > top) q = top;
    const unsigned int hi = static_cast<unsigned int>(std::ceil(q));
    const float f = static_cast<float>(hi) - q;
    const float g = ((1.0f - f) * lut.table[hi] + f * lut.table[static_cast<unsigned int>(q)]) * static_cast<float>(n);
    const unsigned int cell = static_cast<unsigned int>(static_cast<int64_t>(g));
    unsigned int guess = cell < n - 1 ? cell : n - 1;
    float fraction = 0.0f;
    sample_pdf(index, fraction, t, n, cdf.get_data(), guess);
    return (static_cast<float>(index) + fraction) / static_cast<float>(n);
}

RUzuzVec2<double> ImportanceSampler2d::get_sample(const RUzuzVec2<double>& uv) const
{
    const unsigned int h = m_marginal_cdf.get_count();
    if (h == 0) return uv;
    const float v = static_cast<float>(uv.y);
    unsigned int row = 0;
    float y = v;
    // search also sets row, which selects the sums for the column step. Without marginal weight, v
    // stays as it is and its cell is the row.
    if (m_marginal_lut.table.get_count() && m_marginal_cdf[h - 1] > s_epsilon) y = search(v, m_marginal_cdf, m_marginal_lut, row);
    else row = quantize(v, h);
    const CoreArray<float>& cdf = m_row_cdfs[row];
    if (cdf.is_empty()) return uv;
    const float u = static_cast<float>(uv.x);
    float x = u;
    unsigned int column = 0;
    if (m_row_luts[row].table.get_count() && cdf.get_last() > s_epsilon) x = search(u, cdf, m_row_luts[row], column);
    return RUzuzVec2<double>(x, y);
}

float ImportanceSampler2d::get_pdf(const RUzuzVec2<double>& uv) const
{
    const unsigned int h = m_marginal_cdf.get_count();
    if (h == 0) return 1.0f;
    const unsigned int row = quantize(static_cast<float>(uv.y), h);
    const CoreArray<float>& s = m_row_cdfs[row];
    const unsigned int w = s.get_count();
    if (w == 0) return 1.0f;
    const unsigned int column = quantize(static_cast<float>(uv.x), w);
    const float& row_total = s[w - 1];
    const float& total = m_marginal_cdf[h - 1];
    // A cell of a row without weight is never sampled (and 0 / 0 is no density).
    if (!(row_total > 0.0f) || !(total > 0.0f)) return 0.0f;
    const float cell = s[column] - (column ? s[column - 1] : 0.0f);
    const float row_weight = m_marginal_cdf[row] - (row ? m_marginal_cdf[row - 1] : 0.0f);
    // Each factor is a share of weight times the cell count, giving a density over the unit
    // square. For rows 1, 3 and 0, 4, column 1 of row 0 gives (3/4 * 2) * (4/8 * 2) = 1.5.
    return (cell / row_total * static_cast<float>(w)) * (row_weight / total * static_cast<float>(h));
}

unsigned long long ImportanceSampler2d::get_memory_size() const
{
    // sizeof(*this) already covers the marginal LutData itself, so just its table is added after
    // the loop.
    unsigned long long size = sizeof(*this);
    for (const LutData& lut : m_row_luts)
        size += sizeof(LutData) + 4ull * lut.table.get_count() + (lut.table.get_data() ? 12 : 0);
    size += 4ull * m_marginal_lut.table.get_count() + (m_marginal_lut.table.get_data() ? 12 : 0);
    return size;
}

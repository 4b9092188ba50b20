/*
 * Runs the default-seeded Mersenne Twister during compilation and publishes the resulting words as
 * the generator's shared table.
 */
#include "qd_random/g_random_fast_mt.h"

#include "qd_random/g_random_mt.h" // g_random_detail::Mt19937

namespace {

struct Table {
    uint32_t words[GRandomFastMt::m_table_size];
};

constexpr Table make_table()
{
    Table table{};
    g_random_detail::Mt19937 mt;
    mt.seed(GRandomMt::s_default_seed);
    for (uint32_t& word : table.words)
        word = mt.next();
    return table;
}

// constinit makes the build fail if this table would need initialising at run time.
constinit const Table s_table = make_table();

} // namespace

const uint32_t* const GRandomFastMt::m_table = s_table.words;

#pragma once
// The memory of the trees read from text, as the process holds it: how many
// arenas are alive (one for each read's top-level entries, and one for about
// every 8 MiB of what its top-level groups hold, freed with its last entry).

long parser_get_live_arena_count();

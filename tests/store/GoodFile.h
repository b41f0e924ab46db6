#pragma once

#include "host/CDataId.h"

#include <cstddef>
#include <string>

namespace tavtest::store {

// The item of the files MakeGoodFile makes.
inline const CDataId kGoodTrack = CDataId::Device(1);

// Makes a sound file of `blocks` position blocks of kGoodTrack at times 0, 1, 2, ... with
// X = 2 t. Fails the running test where the store does not take them.
void MakeGoodFile(const std::string& path, int blocks);

// Makes a file of schema version `version` (1 or 2) with plain SQLite, in the schema this
// program wrote then: a position item, device 1 'track', with `blocks` blocks at times 0, 1, ...
// (X = t, Y = -t, every third deleted), and a data source whose five blocks name origins, all
// but one.
void MakeOldFile(const std::string& path, int version, int blocks);

// `size` bytes drawn from a generator seeded with `seed`: the same bytes on every run.
std::string RandomBytes(std::size_t size, unsigned seed);

} // namespace tavtest::store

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

// `size` bytes drawn from a generator seeded with `seed`: the same bytes on every run.
std::string RandomBytes(std::size_t size, unsigned seed);

} // namespace tavtest::store

// Fuzz target: the CSV importer of the command-line tool on arbitrary text (see ImportCheck.h).
#include "ImportCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tavfuzz::CheckImport("csv", data, size);
    return 0;
}

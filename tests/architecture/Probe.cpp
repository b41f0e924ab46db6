// Compiled once for each row of tests/architecture/CMakeLists.txt: the header named by
// TAVPROC_PROBE_HEADER, included from a target that links only the given part.
#include TAVPROC_PROBE_HEADER

int main() {
    return 0;
}

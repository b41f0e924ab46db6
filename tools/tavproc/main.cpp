#include "toolkit/report/ProgressBar.h"
#include "tools/tavproc/ToolApp.h"

#include <cstring>
#include <iostream>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// A command reads or edits a whole file and exits: the large buffers it makes and frees one
// after the other (blocks read, change records, images) are taken from the heap and kept there
// for the next one, rather than mapped and given back each time, which costs a page fault for
// every page each buffer touches. The sessions that stay (shell, serve) keep malloc's own
// settings, which give freed memory back.
void TuneMemoryForOneCommand(int argc, char** argv) {
#if defined(__GLIBC__)
    const char* command = argc > 1 ? argv[1] : "";
    if (std::strcmp(command, "shell") == 0 || std::strcmp(command, "serve") == 0)
        return;
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_TOP_PAD, 64 << 20);
#else
    (void)argc;
    (void)argv;
#endif
}

} // namespace

int main(int argc, char** argv) {
    TuneMemoryForOneCommand(argc, argv);
    tavproc::ToolApp app(std::cin, std::cout, std::cerr);
    app.SetProgress(tavproc::ProgressBar::StandardErrorIsTerminal());
    app.SetInteractive(::isatty(STDIN_FILENO) == 1);
    return app.Run(argc, argv);
}

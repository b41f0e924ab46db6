#include "toolkit/report/ProgressBar.h"
#include "tools/tavproc/ToolApp.h"

#include <iostream>
#include <unistd.h>

int main(int argc, char** argv) {
    tavproc::ToolApp app(std::cin, std::cout, std::cerr);
    app.SetProgress(tavproc::ProgressBar::StandardErrorIsTerminal());
    app.SetInteractive(::isatty(STDIN_FILENO) == 1);
    return app.Run(argc, argv);
}

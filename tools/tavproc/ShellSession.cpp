#include "tools/tavproc/ShellSession.h"

#include "toolkit/common/PrintableText.h"

#include <string>

namespace tavproc {

int ShellSession::RunInteractive(std::istream& in, std::ostream& err, bool prompt) {
    int status = 0;
    std::string line;
    while (!QuitRequested()) {
        if (prompt)
            Out() << "tavproc> " << std::flush;
        if (!std::getline(in, line))
            break;
        std::string error;
        if (!ExecuteLine(line, error)) {
            err << "error: " << PrintableText::Escape(error) << "\n";
            if (!prompt)
                status = 1;
        }
        // Each command's answer goes out at once, also to a program that drives the shell
        // through a pipe and waits for it.
        Out().flush();
        err.flush();
    }
    if (prompt && !QuitRequested())
        Out() << "\n";
    return status;
}

} // namespace tavproc

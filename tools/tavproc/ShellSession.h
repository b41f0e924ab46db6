#pragma once

#include "toolkit/edit/CommandInterpreter.h"

#include <istream>
#include <ostream>

namespace tavproc {

// `tavproc shell`: the command language read line by line from a terminal or a pipe.
class ShellSession : public CommandInterpreter {
public:
    using CommandInterpreter::CommandInterpreter;

    // Reads commands until the end or quit; each error is reported on `err` and the session
    // goes on. A prompt is written before each line when `prompt` is set. Returns 0, or 1 when
    // a command failed and standard input is not a terminal.
    int RunInteractive(std::istream& in, std::ostream& err, bool prompt);
};

} // namespace tavproc

#include "host/WaitCursor.h"

#include <utility>

namespace {

struct Handlers {
    WaitCursor::Handler begin;
    WaitCursor::Handler end;
};

Handlers& Installed() {
    static Handlers handlers;
    return handlers;
}

} // namespace

WaitCursor::WaitCursor() : m_end(Installed().end) {
    if (const Handler& begin = Installed().begin)
        begin();
}

WaitCursor::~WaitCursor() {
    if (m_end)
        m_end();
}

void WaitCursor::SetHandlers(Handler begin, Handler end) {
    Installed().begin = std::move(begin);
    Installed().end = std::move(end);
}

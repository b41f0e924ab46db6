#include "tools/serve/WebFiles.h"

namespace tavproc {

// Made at build time from web/ (EmbedFiles.cmake).
namespace web {
extern const char index_html[];
extern const char app_js[];
extern const char style_css[];
} // namespace web

namespace {

std::string Replace(std::string text, const std::string& mark, const std::string& with) {
    const std::size_t at = text.find(mark);
    if (at != std::string::npos)
        text.replace(at, mark.size(), with);
    return text;
}

} // namespace

const std::string& WebFiles::Page() {
    static const std::string page =
        Replace(Replace(web::index_html, "/*STYLE*/", web::style_css), "/*SCRIPT*/", web::app_js);
    return page;
}

} // namespace tavproc

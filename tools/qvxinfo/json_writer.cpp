/*
 * Writes JSON straight to the stream as the calls come in, keeping only one flag per open object
 * or array. Each value goes through item, which puts the comma, line break and key before it.
 * Nothing checks the nesting: each begin needs its matching end, members of an object need a key,
 * and array elements pass null.
 */
#include "tools/qvxinfo/json_writer.h"

#include <cinttypes>
#include <cmath>

#include <qvx/codepath.h>

namespace qvxinfo {

void Json::str(const char* key, const std::string& v) {
    item(key);
    quoted(v);
}

void Json::num(const char* key, int64_t v) {
    item(key);
    std::fprintf(out_, "%" PRId64, v);
}

void Json::unum(const char* key, uint64_t v) {
    item(key);
    std::fprintf(out_, "%" PRIu64, v);
}

void Json::real(const char* key, double v) {
    item(key);
    if (std::isfinite(v))
        std::fprintf(out_, "%.17g", v);
    else
        std::fputs("null", out_);
}

void Json::boolean(const char* key, bool v) {
    item(key);
    std::fputs(v ? "true" : "false", out_);
}

void Json::null(const char* key) {
    item(key);
    std::fputs("null", out_);
}

void Json::indent() {
    std::fputc('\n', out_);
    for (size_t i = 0; i < first_.size(); ++i) std::fputs("  ", out_);
}

void Json::item(const char* key) {
    // The outermost value has no level around it, hence no comma or line break.
    if (!first_.empty()) {
        if (!first_.back()) std::fputc(',', out_);
        first_.back() = false;
        indent();
    }
    if (key) {
        quoted(key);
        std::fputs(": ", out_);
    }
}

void Json::open(const char* key, char c) {
    item(key);
    std::fputc(c, out_);
    first_.push_back(true);
}

void Json::close(char c) {
    const bool empty = first_.back();
    first_.pop_back();
    // The level is popped first, so the bracket lines up with its parent's members; an empty level
    // closes on the same line, as {} or [].
    if (!empty) indent();
    std::fputc(c, out_);
}

void Json::quoted(const std::string& s) {
    std::fputc('"', out_);
    for (unsigned char c : s) {
        if (c == '"' || c == '\\')
            std::fprintf(out_, "\\%c", c);
        else if (c < 0x20 || c >= 0x7F)
            std::fprintf(out_, "\\u%04x", c);  // bytes as Latin-1
        else
            std::fputc(c, out_);
    }
    std::fputc('"', out_);
}

void writePathHead(Json& j, int32_t path, bool runs) {
    j.num("index", path);
    j.str("name", qvxGetCodePathName(path));
    j.boolean("runs", runs);
}

}  // namespace qvxinfo

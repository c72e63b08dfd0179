// A small JSON writer: objects and arrays, with commas and indentation
// handled here so that the callers only name keys and values.
#ifndef QVX_TOOLS_QVXINFO_JSON_WRITER_H
#define QVX_TOOLS_QVXINFO_JSON_WRITER_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace qvxinfo {

class Json {
public:
    explicit Json(std::FILE* out) : out_(out) {}
    void beginObject(const char* key = nullptr) { open(key, '{'); }
    void endObject() { close('}'); }
    void beginArray(const char* key = nullptr) { open(key, '['); }
    void endArray() { close(']'); }
    void str(const char* key, const std::string& v);
    void num(const char* key, int64_t v);
    void unum(const char* key, uint64_t v);
    // JSON has no infinities or NaNs: those are written as null.
    void real(const char* key, double v);
    void boolean(const char* key, bool v);
    void null(const char* key);
    void finish() { std::fputc('\n', out_); }

private:
    void indent();
    void item(const char* key);
    void open(const char* key, char c);
    void close(char c);
    void quoted(const std::string& s);

    std::FILE* out_;
    std::vector<bool> first_;  // per open level: nothing written in it yet
};

// The first members of a sweep's object for one path: index, name, runs.
void writePathHead(Json& j, int32_t path, bool runs);

}  // namespace qvxinfo

#endif

// A strict little JSON reader for checking the tools' output: the whole
// grammar, no extensions, nothing after the document. \u escapes below 256
// come back as single bytes, so Latin-1 text round-trips.
#ifndef QVX_TESTS_INFO_MINI_JSON_H
#define QVX_TESTS_INFO_MINI_JSON_H

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace qvxtest {

// Parses a complete JSON text into a tree of JsonValue by recursive descent. JsonReader::parse is
// the way in: it keeps one cursor into the caller's string, and each parsing method starts at the
// cursor and leaves it just past what it consumed. The kind of a value tells which of its fields
// is meaningful, and the accessors throw std::runtime_error on the wrong kind, a missing member or
// a bad index. Syntax errors throw the same type, so a caller gets either the whole tree or an
// exception.
struct JsonValue {
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    bool boolean = false;
    double number = 0;
    std::string text;  // the string, or a number's digits as written
    std::vector<JsonValue> items;
    // Sorted by key, so the order of members in the document is not kept.
    std::map<std::string, JsonValue> members;

    // Answers false for a value that is not an object instead of throwing; a member whose value is
    // null counts as present.
    bool has(const std::string& key) const { return kind == Object && members.count(key) != 0; }
    const JsonValue& operator[](const std::string& key) const {
        if (kind != Object) throw std::runtime_error("not an object, looking for " + key);
        auto it = members.find(key);
        if (it == members.end()) throw std::runtime_error("no member " + key);
        return it->second;
    }
    const JsonValue& operator[](size_t i) const {
        if (kind != Array || i >= items.size()) throw std::runtime_error("no item");
        return items[i];
    }
    const std::string& str() const {
        if (kind != String) throw std::runtime_error("not a string");
        return text;
    }
    // Integers exactly, from their digits.
    int64_t integer() const {
        // Judged by spelling, not value: 1e3 and 1.0 are refused although they are whole. Reading
        // the digits avoids the rounding of double, which would turn 9007199254740993 into
        // 9007199254740992.
        if (kind != Number || text.find_first_of(".eE") != std::string::npos)
            throw std::runtime_error("not an integer: " + text);
        return std::strtoll(text.c_str(), nullptr, 10);
    }
    bool flag() const {
        if (kind != Bool) throw std::runtime_error("not a boolean");
        return boolean;
    }
};

class JsonReader {
public:
    static JsonValue parse(const std::string& s) {
        JsonReader r(s);
        JsonValue v = r.value();
        r.space();
        // value() stops after the first complete value, so leftovers such as the second number in
        // "1 2" are caught only here.
        if (r.p_ != s.size()) r.fail("text after the document");
        return v;
    }

private:
    explicit JsonReader(const std::string& s) : s_(s) {}

    // The offset is that of the cursor, which may already be past the culprit: a control character
    // at offset 3 of a string is reported at offset 4.
    [[noreturn]] void fail(const std::string& what) const {
        throw std::runtime_error("JSON: " + what + " at offset " + std::to_string(p_));
    }
    void space() {
        while (p_ < s_.size() &&
               (s_[p_] == ' ' || s_[p_] == '\t' || s_[p_] == '\n' || s_[p_] == '\r'))
            ++p_;
    }
    // Yields a NUL at the end of the text, which matches no token, so callers can test the next
    // character without a bounds check.
    char peek() const { return p_ < s_.size() ? s_[p_] : '\0'; }
    void expect(char c) {
        if (peek() != c) fail(std::string("expected '") + c + "'");
        ++p_;
    }
    // Does not look at what follows the word; in "nullx" the x is left for the caller, which
    // rejects it.
    void literal(const char* word) {
        for (const char* w = word; *w; ++w) expect(*w);
    }

    JsonValue value() {
        space();
        JsonValue v;
        switch (peek()) {
            case '{':
                object(v);
                break;
            case '[':
                array(v);
                break;
            case '"':
                v.kind = JsonValue::String;
                v.text = string();
                break;
            case 't':
                literal("true");
                v.kind = JsonValue::Bool;
                v.boolean = true;
                break;
            case 'f':
                literal("false");
                v.kind = JsonValue::Bool;
                break;
            case 'n':
                literal("null");
                break;
            // Everything else lands here, the end of the text included, and number() fails with
            // "bad number" if no number starts at the cursor.
            default:
                number(v);
        }
        return v;
    }
    void object(JsonValue& v) {
        v.kind = JsonValue::Object;
        expect('{');
        space();
        if (peek() == '}') {
            ++p_;
            return;
        }
        for (;;) {
            space();
            const std::string key = string();
            space();
            expect(':');
            // The member's value is parsed before emplace can refuse the key, so a duplicate is
            // reported at the offset after its second value.
            if (!v.members.emplace(key, value()).second) fail("duplicate key " + key);
            space();
            // After a comma the loop demands another key, so a trailing comma as in {"a":1,} fails
            // on the missing quote.
            if (peek() == ',') {
                ++p_;
                continue;
            }
            expect('}');
            return;
        }
    }
    void array(JsonValue& v) {
        v.kind = JsonValue::Array;
        expect('[');
        space();
        if (peek() == ']') {
            ++p_;
            return;
        }
        for (;;) {
            v.items.push_back(value());
            space();
            if (peek() == ',') {
                ++p_;
                continue;
            }
            expect(']');
            return;
        }
    }
    std::string string() {
        expect('"');
        std::string out;
        for (;;) {
            // Compares the position instead of using peek(), so that a NUL byte inside the text is
            // reported as a control character and not taken for the end.
            if (p_ >= s_.size()) fail("unterminated string");
            // Unsigned, because bytes from 0x80 up could be negative as plain char and would then
            // fail the control character test; they are copied through unchanged.
            const unsigned char c = static_cast<unsigned char>(s_[p_++]);
            if (c == '"') return out;
            if (c < 0x20) fail("control character in string");
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            const char e = peek();
            // At the end of the text this moves the cursor one past the size, but the NUL from
            // peek() matches no escape and the default case throws.
            ++p_;
            switch (e) {
                case '"':
                case '\\':
                case '/':
                    out += e;
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    // Checked once up front, since the loop below indexes the text directly.
                    if (p_ + 4 > s_.size()) fail("short \\u escape");
                    unsigned cp = 0;
                    for (int i = 0; i < 4; ++i) {
                        const char h = s_[p_++];
                        cp <<= 4;
                        if (h >= '0' && h <= '9')
                            cp |= unsigned(h - '0');
                        else if (h >= 'a' && h <= 'f')
                            cp |= unsigned(h - 'a' + 10);
                        else if (h >= 'A' && h <= 'F')
                            cp |= unsigned(h - 'A' + 10);
                        else
                            fail("bad \\u escape");
                    }
                    if (cp >= 256) fail("\\u escape beyond Latin-1 (not needed here)");
                    out += static_cast<char>(cp);
                    break;
                }
                default:
                    fail("bad escape");
            }
        }
    }
    void number(JsonValue& v) {
        const size_t start = p_;
        auto digits = [this] {
            const size_t b = p_;
            while (peek() >= '0' && peek() <= '9') ++p_;
            return p_ - b;
        };
        if (peek() == '-') ++p_;
        // A leading zero stands alone: for 012 only the 0 is consumed, and the caller then rejects
        // the 12.
        if (peek() == '0')
            ++p_;
        else if (!digits())
            fail("bad number");
        if (peek() == '.') {
            ++p_;
            // digits() returns how many it consumed, so a point with nothing after it, as in "1.",
            // is an error.
            if (!digits()) fail("bad fraction");
        }
        if (peek() == 'e' || peek() == 'E') {
            ++p_;
            if (peek() == '+' || peek() == '-') ++p_;
            if (!digits()) fail("bad exponent");
        }
        v.kind = JsonValue::Number;
        v.text = s_.substr(start, p_ - start);
        v.number = std::strtod(v.text.c_str(), nullptr);
    }

    const std::string& s_;
    size_t p_ = 0;
};

}  // namespace qvxtest

#endif

// Rows placed against inaccessible pages, so that a kernel touching memory
// past a row's end (or before its start) faults instead of passing.
#ifndef QVX_TESTS_GUARDED_ROW_H
#define QVX_TESTS_GUARDED_ROW_H

#include <cstddef>
#include <cstdint>

namespace qvxtest {

enum class Anchor { Start, End };

// Where a row lies in its arena: Start puts its first byte `offset` bytes
// past the start of the data pages, End puts its last byte `offset` bytes
// before their end.
struct Placement {
    Anchor anchor;
    size_t offset;
};

// Read-write pages between two inaccessible ones.
class GuardedArena {
public:
    explicit GuardedArena(size_t dataBytes = 8192);
    ~GuardedArena();
    GuardedArena(const GuardedArena&) = delete;
    GuardedArena& operator=(const GuardedArena&) = delete;

    unsigned char* place(Placement p, size_t rowBytes) const;

    // Fills the bytes around a row (a window of `margin` bytes each side,
    // clipped to the data pages) with a canary pattern, and tells whether
    // they still hold it.
    void fillAround(const void* row, size_t rowBytes, size_t margin = 64) const;
    bool intactAround(const void* row, size_t rowBytes, size_t margin = 64) const;

    size_t size() const { return dataBytes_; }

private:
    unsigned char* base_ = nullptr;  // the first guard page
    unsigned char* data_ = nullptr;
    size_t dataBytes_ = 0;
    size_t pageBytes_ = 0;
};

}  // namespace qvxtest

#endif

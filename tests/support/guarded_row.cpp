/*
 * Keeps a row in read-write pages with an inaccessible page on each side, and checks the bytes
 * beside the row for stray writes. The canary catches what the guard pages cannot: writes outside
 * the row that still land in the data pages. The order is place, fillAround, write the row's
 * values, run the kernel, then intactAround with the same size and margin.
 */
#include "tests/support/guarded_row.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "support/platform.h"

namespace qvxtest {
namespace {

constexpr unsigned char kCanary = 0xA5;

}  // namespace

GuardedArena::GuardedArena(size_t dataBytes) {
    pageBytes_ = qvx::platform::pageBytes();
    // Rounds up to whole pages: with 4096-byte pages, 5000 becomes 8192 and 8192 stays.
    dataBytes_ = (dataBytes + pageBytes_ - 1) / pageBytes_ * pageBytes_;
    const size_t total = dataBytes_ + 2 * pageBytes_;
    void* p = qvx::platform::reserveNoAccess(total);
    if (!p) throw std::runtime_error("cannot reserve guarded pages");
    base_ = static_cast<unsigned char*>(p);
    data_ = base_ + pageBytes_;
    if (!qvx::platform::allowReadWrite(data_, dataBytes_))
        throw std::runtime_error("cannot open the guarded row's pages");
}

GuardedArena::~GuardedArena() { qvx::platform::releasePages(base_, dataBytes_ + 2 * pageBytes_); }

unsigned char* GuardedArena::place(Placement p, size_t rowBytes) const {
    if (p.offset + rowBytes > dataBytes_) throw std::out_of_range("row does not fit its arena");
    // With 8192 data bytes, a 16-byte row at End with offset 3 starts at byte 8173 and leaves
    // three bytes of slack.
    return p.anchor == Anchor::Start ? data_ + p.offset : data_ + dataBytes_ - p.offset - rowBytes;
}

void GuardedArena::fillAround(const void* row, size_t rowBytes, size_t margin) const {
    const auto* r = static_cast<const unsigned char*>(row);
    unsigned char* lo = std::max(
        data_, const_cast<unsigned char*>(r) - std::min<size_t>(margin, size_t(r - data_)));
    unsigned char* hi =
        std::min(data_ + dataBytes_, const_cast<unsigned char*>(r) + rowBytes + margin);
    // This overwrites the row too, so its values must be written afterwards.
    std::fill(lo, hi, kCanary);
}

bool GuardedArena::intactAround(const void* row, size_t rowBytes, size_t margin) const {
    const auto* r = static_cast<const unsigned char*>(row);
    const unsigned char* lo =
        std::max<const unsigned char*>(data_, r - std::min<size_t>(margin, size_t(r - data_)));
    const unsigned char* hi =
        std::min<const unsigned char*>(data_ + dataBytes_, r + rowBytes + margin);
    const auto bad = [](unsigned char b) { return b != kCanary; };
    return std::none_of(lo, r, bad) && std::none_of(r + rowBytes, hi, bad);
}

}  // namespace qvxtest

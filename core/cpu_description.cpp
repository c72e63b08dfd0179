/*
 * Decodes processor identification from CPUID, either into one filled-in description or as single
 * answers from small query functions. Both forms share the same bit helpers, and the instructions
 * run through cpuPort(), so an installed test port answers here too. Nothing is cached: a query
 * executes its leaves again on each call. The leaf 2 search matches descriptor bytes against a
 * table the caller supplies.
 */
#include <qvx/cpu_description.h>

#include "core/cpu_port.h"

namespace qvx {
namespace {

constexpr uint32_t kNoDescriptor = 0xFFFFFFFF;
constexpr uint32_t kFirstExtendedLeaf = 0x80000000;

CpuidRegs leaf(uint32_t number) { return cpuPort().cpuid(number, 0); }

constexpr uint32_t bit(uint32_t reg, unsigned n) { return (reg >> n) & 1u; }
// The width must stay below 32, or the shift that builds the mask is undefined. For example,
// field(0x000306A9, 4, 4) shifts to 0x306A and keeps 0xA.
constexpr uint32_t field(uint32_t reg, unsigned lo, unsigned width) {
    return (reg >> lo) & ((1u << width) - 1);
}

// Bit 28 alone says only that the count field is valid; the count decides.
uint32_t multipleLogicalOf(const CpuidRegs& leaf1) {
    return bit(leaf1.edx, 28) && field(leaf1.ebx, 16, 8) > 1 ? 1 : 0;
}

uint32_t readLongMode() {
    // Leaf 0x80000000 reports the highest extended leaf, so the long mode bit is read only where
    // leaf 0x80000001 exists.
    if (leaf(kFirstExtendedLeaf).eax < kFirstExtendedLeaf + 1) return 0;
    return bit(leaf(kFirstExtendedLeaf + 1).edx, 29);
}

uint32_t readCoresPerPackage() {
    if (leaf(0).eax < 4) return 1;
    // The field holds the count less one: 3 in bits 26 to 31 gives 4, and the result ranges from 1
    // to 64.
    return field(leaf(4).eax, 26, 6) + 1;
}

// The descriptor bytes of one leaf 2 execution; 0 when there are none.
int leaf2DescriptorBytes(const CpuidRegs& r, uint8_t bytes[15]) {
    // At most 3 + 4 + 4 + 4 = 15 bytes are written, which is the array's size. Zero bytes are
    // stored and counted as well: EAX = 0x00005A01 yields 0x5A, 0, 0.
    int n = 0;
    const uint32_t regs[4] = {r.eax, r.ebx, r.ecx, r.edx};
    for (int i = 0; i < 4; ++i) {
        if (regs[i] & 0x80000000u) continue;  // holds no valid descriptors
        // EAX's low byte is the execution count, not a descriptor.
        for (int b = i == 0 ? 1 : 0; b < 4; ++b) bytes[n++] = uint8_t(regs[i] >> (8 * b));
    }
    return n;
}

}  // namespace
}  // namespace qvx

using qvx::bit;
using qvx::field;
using qvx::leaf;

extern "C" {

QVX_API void describeCpu(CpuDescription* d) {
    const qvx::CpuidRegs l1 = leaf(1);
    // Base and extended family and model are stored as separate raw fields; combining them is left
    // to the reader of the description.
    d->family = field(l1.eax, 8, 4);
    d->stepping = field(l1.eax, 0, 4);
    d->model = field(l1.eax, 4, 4);
    d->processorType = field(l1.eax, 12, 2);
    d->extendedModel = field(l1.eax, 16, 4);
    d->extendedFamily = field(l1.eax, 20, 8);
    d->featureFlags = l1.edx;
    d->mmx = bit(l1.edx, 23);
    d->sse = bit(l1.edx, 25);
    d->sse2 = bit(l1.edx, 26);
    d->multipleLogical = qvx::multipleLogicalOf(l1);
    d->sse3 = bit(l1.ecx, 0);
    d->ssse3 = bit(l1.ecx, 9);
    d->sse41 = bit(l1.ecx, 19);
    d->sse42 = bit(l1.ecx, 20);
    d->movbe = bit(l1.ecx, 22);
    // This is the processor's bit alone; whether the operating system has enabled the AVX state
    // takes XCR0, which is not read here.
    d->avx = bit(l1.ecx, 28);
    d->osxsave = bit(l1.ecx, 27);

    d->longMode = qvx::readLongMode();
    d->coresPerPackage = qvx::readCoresPerPackage();

    const qvx::CpuidRegs l2 = leaf(2);
    // Stored raw, with the execution count still in EAX's low byte and bit 31 not examined.
    d->cacheDescriptorsA = l2.eax;
    d->cacheDescriptorsD = l2.edx;
}

QVX_API uint32_t cpuidMaxLeaf(void) { return leaf(0).eax; }
QVX_API uint32_t hasTsc(void) { return bit(leaf(1).edx, 4); }
QVX_API uint32_t hasMmx(void) { return bit(leaf(1).edx, 23); }
QVX_API uint32_t hasSse(void) { return bit(leaf(1).edx, 25); }
QVX_API uint32_t hasSse2(void) { return bit(leaf(1).edx, 26); }
QVX_API uint32_t hasMultipleLogical(void) { return qvx::multipleLogicalOf(leaf(1)); }
QVX_API uint32_t hasSse3(void) { return bit(leaf(1).ecx, 0); }
QVX_API uint32_t hasSsse3(void) { return bit(leaf(1).ecx, 9); }
QVX_API uint32_t hasSse41(void) { return bit(leaf(1).ecx, 19); }
QVX_API uint32_t hasSse42(void) { return bit(leaf(1).ecx, 20); }
QVX_API uint32_t hasMovbe(void) { return bit(leaf(1).ecx, 22); }
QVX_API uint32_t hasLongMode(void) { return qvx::readLongMode(); }
QVX_API uint32_t coresPerPackage(void) { return qvx::readCoresPerPackage(); }
QVX_API uint64_t readTimeStampCounter(void) { return qvx::cpuPort().readTsc(); }

QVX_API uint32_t findLeaf2Descriptor(const Leaf2DescriptorEntry* table) {
    const qvx::CpuidRegs l2 = leaf(2);
    // Processors that need several executions of leaf 2 are not served.
    if ((l2.eax & 0xFF) != 1) return qvx::kNoDescriptor;
    uint8_t bytes[15];
    const int n = qvx::leaf2DescriptorBytes(l2, bytes);
    if (n == 0) return qvx::kNoDescriptor;
    // The table's order decides between several matches.
    for (; table->key != 0; ++table) {
        // Only the key's low byte is compared, while the loop ends on a key that is zero as a
        // whole, so the table must finish with such an entry.
        const uint8_t wanted = uint8_t(table->key);
        for (int i = 0; i < n; ++i)
            if (bytes[i] == wanted) return table->value;
    }
    return qvx::kNoDescriptor;
}

}  // extern "C"

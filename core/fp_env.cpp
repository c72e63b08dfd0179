#include <atomic>

#include <qvx/fp_env.h>

#include "core/fp_env_internal.h"
#include "core/host_arch.h"

namespace qvx {
namespace {

constexpr uint32_t kMxcsrDefault = 0x1F80;
constexpr uint32_t kMxcsrRounding = 0x6000;
constexpr uint32_t kMxcsrDaz = 0x40;
// The bits every processor with SSE supports (all of 0-15 but
// denormals-are-zero): what MXCSR_MASK means where FXSAVE reports 0.
constexpr uint32_t kMxcsrMaskDefault = 0xFFBF;

#if QVX_HOST_X86
// The instructions themselves. Loads clobber memory so that the compiler
// keeps surrounding memory accesses on their side of the change.
uint32_t storeMxcsr() {
    uint32_t w;
    __asm__ volatile("stmxcsr %0" : "=m"(w));
    return w;
}
void loadMxcsr(uint32_t w) { __asm__ volatile("ldmxcsr %0" : : "m"(w) : "memory"); }

// fstcw/fstsw wait (a pending unmasked exception is raised first);
// fnstcw/fnstsw do not.
uint32_t storeX87Control() {
    uint16_t w;
    __asm__ volatile("fnstcw %0" : "=m"(w));
    return w;
}
uint32_t storeX87ControlWaiting() {
    uint16_t w;
    __asm__ volatile("fstcw %0" : "=m"(w));
    return w;
}
void loadX87Control(uint32_t word) {
    const uint16_t w = uint16_t(word);
    __asm__ volatile("fldcw %0" : : "m"(w) : "memory");
}
uint32_t storeX87Status() {
    uint16_t w;
    __asm__ volatile("fnstsw %0" : "=m"(w));
    return w;
}
uint32_t storeX87StatusWaiting() {
    uint16_t w;
    __asm__ volatile("fstsw %0" : "=m"(w));
    return w;
}
uint32_t storeX87StatusAndClear() {
    uint16_t w;
    __asm__ volatile("fnstsw %0\n\tfnclex" : "=m"(w) : : "memory");
    return w;
}

#else
// A host without MXCSR and x87: every read gives 0 and nothing is written
// (qvxFpControlAvailable says so).
uint32_t storeMxcsr() { return 0; }
void loadMxcsr(uint32_t) {}
uint32_t storeX87Control() { return 0; }
uint32_t storeX87ControlWaiting() { return 0; }
void loadX87Control(uint32_t) {}
uint32_t storeX87Status() { return 0; }
uint32_t storeX87StatusWaiting() { return 0; }
uint32_t storeX87StatusAndClear() { return 0; }
#endif

// Exception bits sit at the same x87 positions in the control word (masks)
// and in the status word (flags).
struct ExceptionBit {
    FpFlags flag;
    uint32_t x87;
};
constexpr ExceptionBit kExceptionBits[] = {
    {qvxFpInexact, 0x0020},    {qvxFpUnderflow, 0x0010}, {qvxFpOverflow, 0x0008},
    {qvxFpZeroDivide, 0x0004}, {qvxFpInvalid, 0x0001},   {qvxFpDenormal, 0x0002},
};

constexpr uint32_t kX87Rounding = 0x0C00;
constexpr uint32_t kX87Precision = 0x0300;
constexpr uint32_t kX87Infinity = 0x1000;
// Both encodings order the rounding modes alike, two bits apart.
constexpr unsigned kRoundingShift = 2;

FpFlags exceptionFlagsOf(uint32_t x87) {
    FpFlags f = 0;
    for (const ExceptionBit& e : kExceptionBits)
        if (x87 & e.x87) f |= e.flag;
    return f;
}

FpFlags controlFlagsOf(uint32_t cw) {
    FpFlags f = exceptionFlagsOf(cw) | ((cw & kX87Rounding) >> kRoundingShift);
    switch (cw & kX87Precision) {
        case 0x0200:
            f |= qvxFpPrecision53;
            break;
        case 0x0000:
            f |= qvxFpPrecision24;
            break;
        default:
            break;  // 0x0300 and the reserved 0x0100: 64 bits
    }
    if (cw & kX87Infinity) f |= qvxFpInfinityControl;
    return f;
}

// Bits without a counterpart, the reserved ones included, come out clear.
uint32_t x87ControlOf(FpFlags f) {
    uint32_t cw = (f & qvxFpRoundMask) << kRoundingShift;
    for (const ExceptionBit& e : kExceptionBits)
        if (f & e.flag) cw |= e.x87;
    switch (f & qvxFpPrecisionMask) {
        case qvxFpPrecision64:
            cw |= 0x0300;
            break;
        case qvxFpPrecision53:
            cw |= 0x0200;
            break;
        default:
            break;  // 24 bits, and 0x30000 taken as 24 bits
    }
    if (f & qvxFpInfinityControl) cw |= kX87Infinity;
    return cw;
}

constexpr uint32_t masked(uint32_t old, uint32_t value, uint32_t mask) {
    return (value & mask) | (old & ~mask);
}

// FXSAVE writes a 512-byte image on a 16-byte boundary; MXCSR_MASK is at
// offset 28.
struct alignas(16) FxsaveArea {
    unsigned char bytes[512];
};
constexpr unsigned kMxcsrMaskOffset = 28;

}  // namespace

uint32_t readMxcsrMask() {
    // Cleared first: a processor that does not write the field reads as 0.
    FxsaveArea area;
    __builtin_memset(&area, 0, sizeof area);
#if QVX_HOST_X86
    __asm__ volatile("fxsave %0" : "+m"(area));
#endif
    uint32_t mask;
    __builtin_memcpy(&mask, area.bytes + kMxcsrMaskOffset, sizeof mask);
    return mask;
}

uint32_t dazSupportedByMask(uint32_t mxcsrMask) { return (mxcsrMask & kMxcsrDaz) ? 1 : 0; }

uint32_t supportedMxcsrBits(uint32_t mxcsrMask) {
    return mxcsrMask != 0 ? mxcsrMask : kMxcsrMaskDefault;
}

namespace {

// LDMXCSR raises a general-protection fault on any bit the processor does
// not support, so every word a caller gives is cut to the supported bits
// first. The mask is read once; racing first calls store the same value,
// and 0 never is one.
std::atomic<uint32_t> supportedMxcsrCache{0};
uint32_t supportedMxcsr() {
    uint32_t bits = supportedMxcsrCache.load(std::memory_order_relaxed);
    if (bits == 0) {
        bits = supportedMxcsrBits(readMxcsrMask());
        supportedMxcsrCache.store(bits, std::memory_order_relaxed);
    }
    return bits;
}
void loadSupportedMxcsr(uint32_t w) { loadMxcsr(w & supportedMxcsr()); }

}  // namespace

}  // namespace qvx

extern "C" {

QVX_API uint32_t fpResetMxcsr(void) {
    const uint32_t old = qvx::storeMxcsr();
    qvx::loadMxcsr(qvx::kMxcsrDefault);
    return old;
}

QVX_API uint32_t fpGetMxcsr(void) { return qvx::storeMxcsr(); }

QVX_API uint32_t fpSetMxcsrMasked(uint32_t value, uint32_t mask) {
    const uint32_t old = qvx::storeMxcsr();
    qvx::loadSupportedMxcsr(qvx::masked(old, value, mask));
    return old;
}

QVX_API void fpLoadMxcsr(uint32_t word) { qvx::loadSupportedMxcsr(word); }

QVX_API uint32_t fpSetMxcsrRounding(uint32_t rounding) {
    const uint32_t old = qvx::storeMxcsr();
    if ((old & qvx::kMxcsrRounding) != rounding)
        qvx::loadSupportedMxcsr((old & ~qvx::kMxcsrRounding) | rounding);
    return old;
}

QVX_API uint32_t fpGetX87Control(void) { return qvx::storeX87Control(); }

QVX_API uint32_t fpSetX87ControlMasked(uint32_t value, uint32_t mask) {
    const uint32_t old = qvx::storeX87Control();
    qvx::loadX87Control(qvx::masked(old, value, mask));
    return old;
}

QVX_API void fpLoadX87Control(uint32_t word) { qvx::loadX87Control(word); }

QVX_API uint32_t fpSetX87ControlIfChanged(uint32_t value, uint32_t mask) {
    const uint32_t old = qvx::storeX87ControlWaiting();
    if ((old & mask) != value) qvx::loadX87Control((old & ~mask) | value);
    return old;
}

QVX_API uint32_t fpGetX87Status(void) { return qvx::storeX87Status(); }

QVX_API uint32_t fpGetAndClearX87Status(void) { return qvx::storeX87StatusAndClear(); }

QVX_API FpFlags fpSetControlFlags(FpFlags value, FpFlags mask) {
    const FpFlags current = qvx::controlFlagsOf(qvx::storeX87ControlWaiting());
    const FpFlags next = qvx::masked(current, value, mask);
    qvx::loadX87Control(qvx::x87ControlOf(next));
    return next;
}

QVX_API FpFlags fpGetStatusFlags(void) {
    return qvx::exceptionFlagsOf(qvx::storeX87StatusWaiting());
}

QVX_API FpFlags fpGetAndClearStatusFlags(void) {
    return qvx::exceptionFlagsOf(qvx::storeX87StatusAndClear());
}

QVX_API uint32_t fpIsNan(double x) {
    uint64_t bits;
    __builtin_memcpy(&bits, &x, sizeof bits);
    const uint32_t h = uint32_t(bits >> 48);
    if ((h & 0x7FF8) == 0x7FF8) return 1;  // quiet NaN
    // Exponent all ones, top significand bit clear: a signalling NaN when any
    // of the other 51 significand bits is set, else an infinity.
    if ((h & 0x7FF8) == 0x7FF0) return (bits & 0x0007FFFFFFFFFFFFull) != 0 ? 1 : 0;
    return 0;
}

QVX_API uint32_t fpIsFinite(double x) {
    uint64_t bits;
    __builtin_memcpy(&bits, &x, sizeof bits);
    return (uint32_t(bits >> 48) & 0x7FF0) == 0x7FF0 ? 0 : 1;
}

QVX_API qvxStatus qvxFpControlAvailable(void) {
    return QVX_HOST_X86 ? qvxStsOk : qvxStsCpuUnsupported;
}

QVX_API uint32_t fpIsDazSupported(void) { return qvx::dazSupportedByMask(qvx::readMxcsrMask()); }

}  // extern "C"

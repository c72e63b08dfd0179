// Floating-point environment operations against the C library's view of
// the same registers (<fenv.h>, and <fpu_control.h> where it exists) and
// against what the arithmetic units then do. Every test starts from the
// platform's default environment and puts the one it found back when it
// ends.
#include <cfenv>
#include <cfloat>
#include <csignal>
#include <cstdlib>
#if defined(_WIN32)
#include <xmmintrin.h>
#else
#include <fpu_control.h>
#endif
#include <functional>
#include <gtest/gtest.h>
#include <thread>

#include <qvx/fp_env.h>

#include "core/fp_env_internal.h"
#include "tests/support/bits.h"
#include "tests/support/scoped_mxcsr.h"

namespace {

using namespace qvxtest;

constexpr uint32_t kDefaultMxcsr = 0x1F80;
// Bits 6 and 13-15 of the x87 control word are reserved; processors keep
// them their own way (some read bit 6 as 1 whatever was loaded), so loaded
// words are compared on the other bits only.
constexpr uint32_t kX87ControlKept = 0x1F3F;

// The x87 environment as FNSTENV stores it in 64-bit mode.
struct X87Env {
    uint16_t control, reserved0, status, reserved1;
    uint32_t rest[5];
};
static_assert(sizeof(X87Env) == 28, "28-byte environment");

// Saves the x87 environment (control, status and tag words) and MXCSR, and
// loads them back on destruction (the x87 one first).
class ScopedFpEnvironment {
public:
    ScopedFpEnvironment() {
        // FNSTENV masks every x87 exception; FLDENV puts the masks back.
        __asm__ volatile("fnstenv %0\n\tfldenv %0" : "=m"(x87_));
    }
    ~ScopedFpEnvironment() { __asm__ volatile("fldenv %0" : : "m"(x87_) : "memory"); }
    ScopedFpEnvironment(const ScopedFpEnvironment&) = delete;
    ScopedFpEnvironment& operator=(const ScopedFpEnvironment&) = delete;

private:
    ScopedMxcsr mxcsr_{0, 0};  // saves MXCSR, loads it unchanged
    X87Env x87_;
};

// The C library's readings, independent of the operations under test.
#if defined(_WIN32)
// MinGW-w64's fegetenv stores another layout than its <fenv.h> declares, and
// the Windows C runtime's _control87 has no precision field on x64: the
// compiler's MXCSR intrinsics and the bare x87 instructions read instead.
uint32_t libcMxcsr() { return _mm_getcsr(); }
uint32_t libcX87Control() {
    uint16_t w;
    __asm__ volatile("fnstcw %0" : "=m"(w));
    return w;
}
void libcLoadX87Control(uint32_t word) {
    const uint16_t w = uint16_t(word);
    __asm__ volatile("fldcw %0" : : "m"(w) : "memory");
}
#else
uint32_t libcMxcsr() {
#if defined(__x86_64__)
    fenv_t env;
    fegetenv(&env);
    return env.__mxcsr;
#else
    // The 32-bit environment holds no MXCSR; the control modes do.
    femode_t modes;
    fegetmode(&modes);
    return modes.__mxcsr;
#endif
}
uint32_t libcX87Control() {
    fpu_control_t cw;
    _FPU_GETCW(cw);
    return cw;
}
void libcLoadX87Control(uint32_t word) {
    fpu_control_t cw = fpu_control_t(word);
    _FPU_SETCW(cw);
}
#endif

// The control word the C runtime's start-up left: 0x037F on Linux, 0x027F
// (53-bit precision) in a Windows program started as an MSVC one is.
const uint32_t kStartupX87Control = libcX87Control();

// The x87 precision field in both encodings, by the translation table: the
// word's bits, FpFlags, and the bits FpFlags translate back to.
struct Precision {
    uint32_t x87;
    FpFlags flags;
    uint32_t back;
};
constexpr Precision kPrecisions[] = {
    {0x0300, 0x00000, 0x0300},
    {0x0200, 0x10000, 0x0200},
    {0x0000, 0x20000, 0x0000},
    {0x0100, 0x00000, 0x0300},  // reserved: 64 bits
};
Precision precisionOf(uint32_t x87Control) {
    for (const Precision& p : kPrecisions)
        if (p.x87 == (x87Control & 0x0300)) return p;
    return kPrecisions[0];  // not reached: the four values of two bits
}

// The platform's x87 control word, no flags, empty stack; MXCSR 0x1F80.
void restoreDefaults() {
    const uint16_t control = uint16_t(kStartupX87Control);
    __asm__ volatile("fninit\n\tfldcw %0\n\tldmxcsr %1"
                     :
                     : "m"(control), "m"(kDefaultMxcsr)
                     : "memory");
}

class FpEnv : public ::testing::Test {
protected:
    FpEnv() { restoreDefaults(); }

private:
    ScopedFpEnvironment saved_;  // constructed before the body above runs
};

// Rewrites the x87 status word through the environment image. With the
// control word's mask for a flag clear, the flag becomes a pending
// exception that the next waiting instruction raises.
void loadX87Status(uint16_t status, uint16_t controlClear = 0) {
    X87Env env;
    __asm__ volatile("fnstenv %0" : "=m"(env));
    env.status = status;
    env.control &= uint16_t(~controlClear);
    __asm__ volatile("fldenv %0" : : "m"(env) : "memory");
}

// ---------------------------------------------------------------------------
// MXCSR

TEST_F(FpEnv, MxcsrOperationsReturnThePreviousWordAndUpdateByTheirRule) {
    struct Case {
        const char* op;
        uint32_t start;
        std::function<uint32_t()> run;
        uint32_t after;
    };
    const Case cases[] = {
        {"reset, already reset", 0x1F80, fpResetMxcsr, 0x1F80},
        {"reset", 0xFFBF, fpResetMxcsr, 0x1F80},
        {"get", 0x9FA1, fpGetMxcsr, 0x9FA1},
        {"masked, mask 0", 0x3FA5, [] { return fpSetMxcsrMasked(0x9FA1, 0); }, 0x3FA5},
        {"masked, full mask", 0x1F80, [] { return fpSetMxcsrMasked(0x9FA1, 0xFFFFFFFF); }, 0x9FA1},
        {"masked, rounding", 0x1F80, [] { return fpSetMxcsrMasked(0x6000, 0x6000); }, 0x7F80},
        {"masked, one flag", 0x1F80, [] { return fpSetMxcsrMasked(0xFFFF, 0x0020); }, 0x1FA0},
        {"masked, clear flags", 0x1FBF, [] { return fpSetMxcsrMasked(0, 0x3F); }, 0x1F80},
        {"rounding, unchanged", 0x1FA1, [] { return fpSetMxcsrRounding(0x0000); }, 0x1FA1},
        {"rounding, unchanged 0x6000", 0xFFBF, [] { return fpSetMxcsrRounding(0x6000); }, 0xFFBF},
        {"rounding up", 0x1FA1, [] { return fpSetMxcsrRounding(0x4000); }, 0x5FA1},
        {"rounding down", 0xFFBF, [] { return fpSetMxcsrRounding(0x2000); }, 0xBFBF},
    };
    for (const Case& c : cases) {
        fpLoadMxcsr(c.start);
        const uint32_t loaded = libcMxcsr();
        const uint32_t result = c.run();
        const uint32_t after = libcMxcsr();
        restoreDefaults();
        SCOPED_TRACE(c.op);
        EXPECT_EQ(hex32(loaded), hex32(c.start));
        EXPECT_EQ(hex32(result), hex32(c.start));
        EXPECT_EQ(hex32(after), hex32(c.after));
    }
}

// LDMXCSR faults on a bit the processor does not support; the setters drop
// such bits and load the rest. Expectations follow this processor's mask,
// so where it lacks denormals-are-zero the 0x40 cases show that too.
TEST_F(FpEnv, MxcsrSettersDropTheBitsTheProcessorDoesNotSupport) {
    EXPECT_EQ(hex32(qvx::supportedMxcsrBits(0)), "0x0000FFBF");  // no mask reported
    EXPECT_EQ(hex32(qvx::supportedMxcsrBits(0xFFBF)), "0x0000FFBF");
    EXPECT_EQ(hex32(qvx::supportedMxcsrBits(0xFFFF)), "0x0000FFFF");
    EXPECT_EQ(hex32(qvx::supportedMxcsrBits(0x2FFFF)), "0x0002FFFF");

    const uint32_t supported = qvx::supportedMxcsrBits(qvx::readMxcsrMask());
    SCOPED_TRACE("supported bits " + hex32(supported));
    struct Case {
        const char* op;
        std::function<void()> run;
        uint32_t want;  // before cutting to the supported bits
    };
    const Case cases[] = {
        {"load every bit", [] { fpLoadMxcsr(0xFFFFFFFF); }, 0xFFFFFFFF},
        {"load bit 16", [] { fpLoadMxcsr(0x1F80 | 1u << 16); }, 0x1F80 | 1u << 16},
        {"load bit 31", [] { fpLoadMxcsr(0x1F80 | 1u << 31); }, 0x1F80 | 1u << 31},
        {"load denormals-are-zero", [] { fpLoadMxcsr(0x1FC0); }, 0x1FC0},
        {"masked, every bit", [] { fpSetMxcsrMasked(0xFFFFFFFF, 0xFFFFFFFF); }, 0xFFFFFFFF},
        {"masked, bit 16 alone", [] { fpSetMxcsrMasked(1u << 16, 1u << 16); }, 0x1F80 | 1u << 16},
        {"masked, denormals-are-zero", [] { fpSetMxcsrMasked(0x40, 0x40); }, 0x1FC0},
        {"rounding with bit 16", [] { fpSetMxcsrRounding(0x4000 | 1u << 16); }, 0x5F80 | 1u << 16},
        {"rounding with bits 6 and 20", [] { fpSetMxcsrRounding(0x6040 | 1u << 20); },
         0x7FC0 | 1u << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        c.run();
        const uint32_t after = libcMxcsr();
        restoreDefaults();
        EXPECT_EQ(hex32(after), hex32(c.want & supported));
    }
}

TEST_F(FpEnv, MxcsrRoundingDecidesSseQuotients) {
    struct Case {
        uint32_t rounding;
        int feRound;
        uint32_t third, minusThird;  // 1/3 and -1/3 in single precision
    };
    const Case cases[] = {
        {0x0000, FE_TONEAREST, 0x3EAAAAAB, 0xBEAAAAAB},
        {0x2000, FE_DOWNWARD, 0x3EAAAAAA, 0xBEAAAAAB},
        {0x4000, FE_UPWARD, 0x3EAAAAAB, 0xBEAAAAAA},
        {0x6000, FE_TOWARDZERO, 0x3EAAAAAA, 0xBEAAAAAA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(hex32(c.rounding));
        fpSetMxcsrRounding(c.rounding);
        volatile float one = 1.0f, minusOne = -1.0f, three = 3.0f;
        // Stored to volatiles so that the divisions stay before the reset.
        volatile float third = one / three, minusThird = minusOne / three;
        restoreDefaults();
        EXPECT_EQ(hexOf(third), hex32(c.third));
        EXPECT_EQ(hexOf(minusThird), hex32(c.minusThird));

        // The C library sets both units; the x87 one is what it reports.
        ASSERT_EQ(fesetround(c.feRound), 0);
        EXPECT_EQ(fpGetMxcsr() & 0x6000, c.rounding);
        EXPECT_EQ(fpGetX87Control() & 0x0C00, uint32_t(c.feRound));
        restoreDefaults();
        fpSetX87ControlMasked(uint32_t(c.feRound), 0x0C00);
        EXPECT_EQ(fegetround(), c.feRound);
        restoreDefaults();
    }
}

TEST_F(FpEnv, MxcsrFlagsAreTheOnesTheCLibraryTestsAndClears) {
    for (const int e : {FE_INVALID, FE_DIVBYZERO, FE_OVERFLOW, FE_UNDERFLOW, FE_INEXACT}) {
        SCOPED_TRACE(e);
        fpSetMxcsrMasked(uint32_t(e), 0x3F);
        EXPECT_EQ(fetestexcept(FE_ALL_EXCEPT), e);
        feclearexcept(FE_ALL_EXCEPT);
        EXPECT_EQ(fpGetMxcsr(), kDefaultMxcsr);

        // The C library raises each exception in one unit or the other.
        feraiseexcept(e);
        EXPECT_EQ((fpGetMxcsr() | fpGetX87Status()) & 0x3F, uint32_t(e));
        restoreDefaults();
    }
}

// ---------------------------------------------------------------------------
// x87 control word

TEST_F(FpEnv, X87ControlOperationsAgreeWithTheControlWordTheCLibraryReads) {
    struct Case {
        const char* op;
        uint32_t start;
        std::function<uint32_t()> run;
        uint32_t result, after;
    };
    const Case cases[] = {
        {"get", 0x0C7F, fpGetX87Control, 0x0C7F, 0x0C7F},
        {"load", 0x037F,
         [] {
             fpLoadX87Control(0x0C7F);
             return 0u;
         },
         0, 0x0C7F},
        {"load, 16 bits used", 0x037F,
         [] {
             fpLoadX87Control(0x1027F);
             return 0u;
         },
         0, 0x027F},
        {"masked, mask 0", 0x037F, [] { return fpSetX87ControlMasked(0x0C40, 0); }, 0x037F, 0x037F},
        {"masked, rounding", 0x037F, [] { return fpSetX87ControlMasked(0x0C00, 0x0C00); }, 0x037F,
         0x0F7F},
        {"masked, full mask", 0x037F, [] { return fpSetX87ControlMasked(0x107F, 0xFFFFFFFF); },
         0x037F, 0x107F},
        {"if changed, precision", 0x037F, [] { return fpSetX87ControlIfChanged(0, 0x0300); },
         0x037F, 0x007F},
        {"if changed, already so", 0x037F, [] { return fpSetX87ControlIfChanged(0x0300, 0x0300); },
         0x037F, 0x037F},
        {"if changed, rounding", 0x047F, [] { return fpSetX87ControlIfChanged(0x0800, 0x0C00); },
         0x047F, 0x087F},
    };
    for (const Case& c : cases) {
        libcLoadX87Control(c.start);
        const uint32_t result = c.run();
        const uint32_t after = libcX87Control();
        restoreDefaults();
        SCOPED_TRACE(c.op);
        EXPECT_EQ(hex32(result), hex32(c.result));
        EXPECT_EQ(hex32(after), hex32(c.after));
        EXPECT_EQ(fpGetMxcsr(), kDefaultMxcsr) << "MXCSR is not touched";
    }
}

// Mask 0 reloads the current control word through its description, so a
// control word goes to FpFlags and back.
TEST_F(FpEnv, ControlWordsTranslateToFlagsAndBack) {
    struct Case {
        uint32_t control;
        FpFlags flags;
        uint32_t back;
    };
    const Case cases[] = {
        {0x037F, 0x0008001F, 0x033F}, {0x027F, 0x0009001F, 0x023F}, {0x0C7F, 0x000A031F, 0x0C3F},
        {0x017F, 0x0008001F, 0x033F},  // reserved precision: 64 bits
        {0x077F, 0x0008011F, 0x073F}, {0x0B7F, 0x0008021F, 0x0B3F}, {0x1F7F, 0x000C031F, 0x1F3F},
        {0xE37F, 0x0008001F, 0x033F},  // bits 13-15 have no counterpart
        {0x0340, 0x00000000, 0x0300},  // every exception unmasked
        {0x0360, 0x00000001, 0x0320}, {0x0350, 0x00000002, 0x0310}, {0x0348, 0x00000004, 0x0308},
        {0x0344, 0x00000008, 0x0304}, {0x0341, 0x00000010, 0x0301}, {0x0342, 0x00080000, 0x0302},
    };
    for (const Case& c : cases) {
        libcLoadX87Control(c.control);
        const FpFlags flags = fpSetControlFlags(0, 0);
        const uint32_t back = libcX87Control();
        restoreDefaults();
        SCOPED_TRACE(hex32(c.control));
        EXPECT_EQ(hex32(flags), hex32(c.flags));
        EXPECT_EQ(hex32(back & kX87ControlKept), hex32(c.back));
    }
}

// The cases that leave the precision field alone keep the start-up word's.
TEST_F(FpEnv, ControlFlagsUpdateThroughTheirMask) {
    struct Case {
        const char* what;
        FpFlags value, mask, result;  // result and control with 64-bit precision
        uint32_t control;
    };
    const Case cases[] = {
        // The precision encoding without a row loads as 24 bits.
        {"precision 0x30000", 0x30000, qvxFpPrecisionMask, 0x000B001F, 0x003F},
        {"precision 53", qvxFpPrecision53, qvxFpPrecisionMask, 0x0009001F, 0x023F},
        {"round up", qvxFpRoundUp, qvxFpRoundMask, 0x0008021F, 0x0B3F},
        {"unmask invalid and zero divide", 0, qvxFpInvalid | qvxFpZeroDivide, 0x00080007, 0x033A},
        {"whole word", qvxFpInfinityControl | qvxFpPrecision53 | qvxFpDenormal, 0xFFFFFFFF,
         0x000D0000, 0x1202},
        {"bits without a counterpart", 0xFFF0FCE0, 0xFFFFFFFF, 0xFFF0FCE0, 0x0300},
    };
    const Precision start = precisionOf(kStartupX87Control);
    SCOPED_TRACE("start-up control word " + hex32(kStartupX87Control));
    for (const Case& c : cases) {
        const FpFlags result = fpSetControlFlags(c.value, c.mask);
        const uint32_t control = libcX87Control();
        restoreDefaults();
        SCOPED_TRACE(c.what);
        const bool keepsPrecision = (c.mask & qvxFpPrecisionMask) == 0;
        EXPECT_EQ(
            hex32(result),
            hex32(keepsPrecision ? (c.result & ~qvxFpPrecisionMask) | start.flags : c.result));
        EXPECT_EQ(hex32(control & kX87ControlKept),
                  hex32(keepsPrecision ? (c.control & ~0x0300u) | start.back : c.control));
    }
    // Read back, 0x30000 is 24 bits.
    fpSetControlFlags(0x30000, qvxFpPrecisionMask);
    EXPECT_EQ(hex32(fpSetControlFlags(0, 0)), "0x000A001F");
}

// Whatever the platform starts with, the helpers read and keep it: the
// start-up word is described by the tables and reloads as itself.
TEST_F(FpEnv, TheStartupControlWordIsThePlatformsAndTranslates) {
#if defined(_WIN32)
    // A thread the system starts gets its initial x87 state, before any C
    // runtime code runs on it.
    uint32_t fresh = 0;
    std::thread([&fresh] { fresh = libcX87Control(); }).join();
    EXPECT_EQ(hex32(kStartupX87Control), hex32(fresh));
#else
    EXPECT_EQ(hex32(kStartupX87Control), hex32(_FPU_DEFAULT));
#endif
    const Precision start = precisionOf(kStartupX87Control);
    // Masks, rounding and infinity control by the exception and rounding tables.
    FpFlags want = start.flags;
    for (const auto& e : {std::pair<uint32_t, FpFlags>{0x0020, qvxFpInexact},
                          {0x0010, qvxFpUnderflow},
                          {0x0008, qvxFpOverflow},
                          {0x0004, qvxFpZeroDivide},
                          {0x0001, qvxFpInvalid},
                          {0x0002, qvxFpDenormal},
                          {0x1000, 0x40000}})
        if (kStartupX87Control & e.first) want |= e.second;
    want |= (kStartupX87Control & 0x0C00) >> 2;
    EXPECT_EQ(hex32(fpSetControlFlags(0, 0)), hex32(want));
    EXPECT_EQ(hex32(libcX87Control() & kX87ControlKept),
              hex32((kStartupX87Control & kX87ControlKept & ~0x0300u) | start.back));
}

// ---------------------------------------------------------------------------
// x87 status word

TEST_F(FpEnv, StatusFlagsTranslateByTheExceptionTableAndClear) {
    struct Case {
        uint16_t status;
        FpFlags flags;
    };
    const Case cases[] = {
        {0x0001, qvxFpInvalid},
        {0x0002, qvxFpDenormal},
        {0x0004, qvxFpZeroDivide},
        {0x0008, qvxFpOverflow},
        {0x0010, qvxFpUnderflow},
        {0x0020, qvxFpInexact},
        {0x003F, qvxFpAllExceptions},
        {0x4700, 0},  // condition codes give nothing
        {0x4721, qvxFpInvalid | qvxFpInexact},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(hex32(c.status));
        loadX87Status(c.status);
        EXPECT_EQ(hex32(fpGetX87Status() & 0x47FF), hex32(c.status));
        EXPECT_EQ(hex32(fpGetStatusFlags()), hex32(c.flags));
        EXPECT_EQ(fetestexcept(FE_ALL_EXCEPT), c.status & FE_ALL_EXCEPT);
        EXPECT_EQ(hex32(fpGetAndClearStatusFlags()), hex32(c.flags));
        EXPECT_EQ(fpGetX87Status() & 0x3F, 0u);
        EXPECT_EQ(fetestexcept(FE_ALL_EXCEPT), 0);

        loadX87Status(c.status);
        EXPECT_EQ(hex32(fpGetAndClearX87Status() & 0x47FF), hex32(c.status));
        EXPECT_EQ(fpGetX87Status() & 0x3F, 0u);
        EXPECT_EQ(fpGetMxcsr(), kDefaultMxcsr) << "MXCSR flags are not touched";
        restoreDefaults();
    }
}

TEST_F(FpEnv, StatusFlagsReportWhatX87ArithmeticRaised) {
    struct Case {
        const char* what;
        long double a, b;
        bool multiply;
        FpFlags flags;
    };
    const Case cases[] = {
        {"1 / 0", 1.0L, 0.0L, false, qvxFpZeroDivide},
        {"0 / 0", 0.0L, 0.0L, false, qvxFpInvalid},
        {"1 / 3", 1.0L, 3.0L, false, qvxFpInexact},
        {"max * max", LDBL_MAX, LDBL_MAX, true, qvxFpOverflow | qvxFpInexact},
        {"min * min", LDBL_MIN, LDBL_MIN, true, qvxFpUnderflow | qvxFpInexact},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        volatile long double a = c.a, b = c.b;
        volatile long double r = c.multiply ? a * b : a / b;
        (void)r;
        EXPECT_EQ(hex32(fpGetStatusFlags()), hex32(c.flags));
        EXPECT_EQ(fpGetMxcsr(), kDefaultMxcsr);
        feclearexcept(FE_ALL_EXCEPT);
        EXPECT_EQ(fpGetStatusFlags(), 0u);
    }
}

#if defined(_WIN32)
// Windows ends the process with the exception's code, not a signal.
bool diedOfX87ZeroDivide(int exitCode) {
    return uint32_t(exitCode) == 0xC000008E;  // STATUS_FLOAT_DIVIDE_BY_ZERO
}
#else
const auto diedOfX87ZeroDivide = ::testing::KilledBySignal(SIGFPE);
#endif

// A waiting operation raises a pending unmasked x87 exception: the waiting
// reads, and every load of the control word (the processor's FLDCW waits),
// however it was read. The non-waiting reads pass it by.
TEST(FpEnvDeathTest, WaitingOperationsRaiseAPendingX87Exception) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto withPendingZeroDivide = [](const std::function<void()>& read) {
        loadX87Status(0x0084, 0x0004);  // zero-divide flag and summary, unmasked
        read();
        __asm__ volatile("fnclex");
        std::exit(0);
    };
    const std::function<void()> waiting[] = {
        [] { fpGetStatusFlags(); },
        [] { fpSetX87ControlIfChanged(0x0300, 0x0300); },  // no load follows
        [] { fpSetX87ControlMasked(0, 0); },               // reads without waiting, then loads
        [] { fpLoadX87Control(0x037F); },
        [] { fpSetControlFlags(0, 0); },
    };
    for (const auto& read : waiting)
        EXPECT_EXIT(withPendingZeroDivide(read), diedOfX87ZeroDivide, "");
    const std::function<void()> notWaiting[] = {
        [] { fpGetX87Control(); },
        [] { fpGetX87Status(); },
        [] { fpGetAndClearX87Status(); },
        [] { fpGetAndClearStatusFlags(); },
    };
    for (const auto& read : notWaiting)
        EXPECT_EXIT(withPendingZeroDivide(read), ::testing::ExitedWithCode(0), "");

    // A load that unmasks a flag already set raises nothing itself: the
    // exception is pending, and the next waiting operation raises it.
    const auto unmaskSetFlag = [](bool thenWait) {
        loadX87Status(0x0004);  // the zero-divide flag, masked
        fpLoadX87Control(0x037B);
        if (thenWait) fpGetStatusFlags();
        __asm__ volatile("fnclex");
        std::exit(0);
    };
    EXPECT_EXIT(unmaskSetFlag(false), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(unmaskSetFlag(true), diedOfX87ZeroDivide, "");
}

// ---------------------------------------------------------------------------
// Classification and denormals-are-zero

TEST(FpClassify, NanAndFiniteFollowTheBitPatterns) {
    struct Case {
        uint64_t bits;
        uint32_t nan, finite;
    };
    const Case cases[] = {
        {0x0000000000000000, 0, 1}, {0x8000000000000000, 0, 1},  // zeros
        {0x0000000000000001, 0, 1}, {0x800FFFFFFFFFFFFF, 0, 1},  // denormals
        {0x0010000000000000, 0, 1}, {0x7FEFFFFFFFFFFFFF, 0, 1},  // normal, largest
        {0xFFEFFFFFFFFFFFFF, 0, 1}, {0x3FF0000000000000, 0, 1},
        {0x7FF0000000000000, 0, 0}, {0xFFF0000000000000, 0, 0},  // infinities
        {0x7FF8000000000000, 1, 0}, {0xFFF8000000000000, 1, 0},  // quiet NaNs
        {0x7FFFFFFFFFFFFFFF, 1, 0}, {0x7FF0000000000001, 1, 0},
        {0xFFF4000000000000, 1, 0},  // signalling NaNs
        {0x7FF7FFFFFFFFFFFF, 1, 0}, {0xFFF0000000000001, 1, 0},
    };
    for (const Case& c : cases) {
        const double x = doubleOf(c.bits);
        EXPECT_EQ(fpIsNan(x), c.nan) << std::hex << c.bits;
        EXPECT_EQ(fpIsFinite(x), c.finite) << std::hex << c.bits;
    }
}

TEST(FpDaz, MxcsrMaskDecidesSupport) {
    struct Case {
        uint32_t mask, supported;
    };
    const Case cases[] = {
        {0x00000000, 0},  // the processor reports no mask
        {0x0000FFBF, 0}, {0x0000FFFF, 1}, {0x00000040, 1}, {0x0002FFFF, 1}, {0xFFFFFFBF, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qvx::dazSupportedByMask(c.mask), c.supported) << hex32(c.mask);

    // Every 64-bit processor writes the field.
    const uint32_t mask = qvx::readMxcsrMask();
    EXPECT_NE(mask, 0u);
    EXPECT_EQ(mask & 0xFFBF, 0xFFBFu) << hex32(mask) << ": the base MXCSR bits are all writable";
    EXPECT_EQ(fpIsDazSupported(), qvx::dazSupportedByMask(mask));
}

TEST_F(FpEnv, ReportedDenormalsAreZeroModeWorks) {
    if (!fpIsDazSupported()) GTEST_SKIP() << "this processor has no denormals-are-zero mode";
    volatile float denormal = floatOf(0x00000001), one = 1.0f;
    volatile float kept = denormal * one;
    fpLoadMxcsr(kDefaultMxcsr | 0x40);
    volatile float zeroed = denormal * one;
    restoreDefaults();
    EXPECT_EQ(hexOf(kept), "0x00000001");
    EXPECT_EQ(hexOf(zeroed), "0x00000000");
}

}  // namespace

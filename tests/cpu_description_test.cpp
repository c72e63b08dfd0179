// Processor description record and single-feature tests: the leaf rules on
// faked processors, and the real processor against the cpuid tool's raw
// dump and the kernel's /proc/cpuinfo.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <qvx/cpu_description.h>

#include "tests/support/bits.h"
#include "tests/support/fake_cpu.h"

namespace {

using namespace qvxtest;
using qvx::CpuidRegs;

// Each rule is tested by programming a FakeCpu with chosen leaf values and then calling the
// library operations, which take no processor argument and see the fake for as long as that object
// lives. The tests compare the results, and often the number of times each leaf was executed, with
// tables of expected values. The host tests turn this around: they collect the real processor's
// answers while no fake exists, then replay the cpuid tool's dump through a fake and expect the
// same answers. Host tests skip, rather than fail, when their source of truth is absent or
// describes another processor.
constexpr uint32_t kNone = 0xFFFFFFFF;

// The record is 23 words in a fixed order; tests below walk it as an array.
static_assert(sizeof(CpuDescription) == 23 * 4, "23 words");
// Field numbers in these messages count from 1, as in the failure output of the loops below, so
// the word at index 4 is field 5. The loops name a field only by that number, so a moved member
// would make their output point to the wrong one.
static_assert(offsetof(CpuDescription, featureFlags) == 4 * 4, "field 5");
static_assert(offsetof(CpuDescription, reserved9) == 8 * 4, "field 9");
static_assert(offsetof(CpuDescription, coresPerPackage) == 15 * 4, "field 16");
static_assert(offsetof(CpuDescription, osxsave) == 22 * 4, "field 23");

// The record starts as 0xA5 bytes, so a field that describeCpu fails to write reads 0xA5A5A5A5 and
// not a plausible zero. reserved9 keeps that pattern on return.
CpuDescription describe() {
    CpuDescription d;
    std::memset(&d, 0xA5, sizeof d);
    describeCpu(&d);
    return d;
}

// Leaf 0 reporting maxLeaf, and the extended range reporting maxExtended.
void limits(FakeCpu& cpu, uint32_t maxLeaf, uint32_t maxExtended) {
    // The largest leaf goes in EAX. The other three registers hold the vendor words the library
    // expects, so that a test using this helper varies only the limits.
    cpu.leaf(0, 0, {maxLeaf, kExpectedVendorEbx, kExpectedVendorEcx, kExpectedVendorEdx});
    cpu.leaf(0x80000000, 0, {maxExtended, 0, 0, 0});
}

TEST(CpuDescription, SplitsLeaf1EaxIntoItsRawFields) {
    struct Case {
        uint32_t eax;
        uint32_t family, model, stepping, processorType, extendedModel, extendedFamily;
    };
    // For 0x00023456 the hex digits from the right are stepping 6, model 5, family 4, type 3 (two
    // bits only), extended model 2, and the next two give extended family 0. In 0xABCDEF12 the
    // digit E is binary 1110, whose low two bits give type 2. The fields stay raw: family 0xF is
    // not added to extended family 0xBC here.
    const Case cases[] = {
        {0x00023456, 4, 5, 6, 3, 2, 0},
        // Bits 14-15 and 28-31 belong to no field.
        {0xABCDEF12, 0xF, 1, 2, 2, 0xD, 0xBC},
        {0xF000C000, 0, 0, 0, 0, 0, 0},
        {0x0FFF3FFF, 0xF, 0xF, 0xF, 3, 0xF, 0xFF},
    };
    for (const Case& c : cases) {
        FakeCpu cpu;
        cpu.features(0, 0, c.eax);
        const CpuDescription d = describe();
        SCOPED_TRACE(hex32(c.eax));
        EXPECT_EQ(d.family, c.family);
        EXPECT_EQ(d.model, c.model);
        EXPECT_EQ(d.stepping, c.stepping);
        EXPECT_EQ(d.processorType, c.processorType);
        EXPECT_EQ(d.extendedModel, c.extendedModel);
        EXPECT_EQ(d.extendedFamily, c.extendedFamily);
    }
}

TEST(CpuDescription, EveryFieldIsWrittenButReserved9) {
    FakeCpu cpu;  // every leaf reads as zeros
    CpuDescription d;
    std::memset(&d, 0xA5, sizeof d);
    // A value different from the 0xA5 fill shows that describeCpu leaves the caller's own content
    // in this word.
    d.reserved9 = 0x12345678;
    describeCpu(&d);
    EXPECT_EQ(d.reserved9, 0x12345678u);
    d.reserved9 = 0;
    // With leaf 0 reporting a largest leaf of 0, leaf 4 is out of reach and the count falls back
    // to 1. Taking 1 off lets the loop expect zero everywhere; a count of 0 would wrap to
    // 0xFFFFFFFF and fail.
    d.coresPerPackage -= 1;  // 1 without leaf 4
    const uint32_t* fields = reinterpret_cast<const uint32_t*>(&d);
    for (size_t i = 0; i < sizeof d / sizeof(uint32_t); ++i)
        EXPECT_EQ(fields[i], 0u) << "field " << i + 1;
}

TEST(CpuDescription, RawWordsAreCopiedWhole) {
    FakeCpu cpu;
    limits(cpu, 2, 0x80000000);
    cpu.features(0, 0x9ABCDEF1);
    // The four words all differ, so a field filled from the wrong register would show. The first
    // one keeps its low byte 01, the count byte, because the record stores EAX unfiltered.
    cpu.leaf(2, 0, {0x665B5001, 0x11223344, 0x55667788, 0x807D30EC});
    const CpuDescription d = describe();
    EXPECT_EQ(hex32(d.featureFlags), "0x9ABCDEF1");
    EXPECT_EQ(hex32(d.cacheDescriptorsA), "0x665B5001");
    EXPECT_EQ(hex32(d.cacheDescriptorsD), "0x807D30EC");
}

// Each flag from its own bit: set alone, it is the only flag of the record
// and the only single test that answers 1; cleared among all others, the
// reverse.
TEST(CpuDescription, EachFlagComesFromItsOwnLeaf1Bit) {
    struct Flag {
        const char* name;
        bool inEcx;
        unsigned bit;
        uint32_t CpuDescription::*field;  // null for tests without a field
        uint32_t (*test)();               // null for fields without a test
    };
    // The avx row expects the plain CPUID bit: with bit 28 set alone, avx is 1 although osxsave is
    // 0. The field therefore says nothing about whether the operating system saves the AVX
    // registers.
    const Flag flags[] = {
        {"tsc", false, 4, nullptr, hasTsc},
        {"mmx", false, 23, &CpuDescription::mmx, hasMmx},
        {"sse", false, 25, &CpuDescription::sse, hasSse},
        {"sse2", false, 26, &CpuDescription::sse2, hasSse2},
        {"sse3", true, 0, &CpuDescription::sse3, hasSse3},
        {"ssse3", true, 9, &CpuDescription::ssse3, hasSsse3},
        {"sse41", true, 19, &CpuDescription::sse41, hasSse41},
        {"sse42", true, 20, &CpuDescription::sse42, hasSse42},
        {"movbe", true, 22, &CpuDescription::movbe, hasMovbe},
        {"osxsave", true, 27, &CpuDescription::osxsave, nullptr},
        {"avx", true, 28, &CpuDescription::avx, nullptr},
    };
    for (const Flag& row : flags) {
        for (const bool alone : {true, false}) {
            const uint32_t b = 1u << row.bit;
            const uint32_t word = alone ? b : ~b;
            FakeCpu cpu;
            // EBX reports one logical processor, so bit 28 of EDX does not
            // make multipleLogical 1.
            cpu.leaf(1, 0, {0, 0x00010000, row.inEcx ? word : 0, row.inEcx ? 0 : word});
            const CpuDescription d = describe();
            for (const Flag& other : flags) {
                // The comparison with alone flips the expectation: when the bit is set alone, only
                // its own flag wants 1; when it is cleared, its own flag wants 0 and the others
                // want 1.
                const uint32_t want = (&other == &row) == alone ? 1 : 0;
                const bool sameWord = other.inEcx == row.inEcx;
                // The register that does not hold the row's bit is zero in both passes, so its
                // flags are always expected to be 0. With sse3 cleared, ECX is 0xFFFFFFFE and EDX
                // is 0: ssse3 answers 1, while sse3 and sse2 answer 0.
                const uint32_t expect = sameWord ? want : 0;
                SCOPED_TRACE(std::string(row.name) + (alone ? " alone" : " cleared") + ", " +
                             other.name);
                if (other.field) {
                    EXPECT_EQ(d.*other.field, expect);
                }
                if (other.test) {
                    EXPECT_EQ(other.test(), expect);
                }
            }
        }
    }
}

TEST(CpuDescription, MultipleLogicalNeedsBit28AndMoreThanOneLogicalProcessor) {
    struct Case {
        uint32_t edx, ebx, expected;
    };
    // The count is bits 16-23 of EBX and must exceed 1. 0xFF01FFFF holds a count of 1 there, so
    // the answer is 0 despite the set bits around it; 0x00100800 holds 0x10, or 16, so the answer
    // is 1.
    const Case cases[] = {
        {0, 0x00020000, 0},                                    // a count of 2 without bit 28
        {0, 0x00FF0000, 0},        {1u << 28, 0x00010000, 0},  // one logical processor
        {1u << 28, 0x00000000, 0}, {1u << 28, 0x00020000, 1},
        {1u << 28, 0xFF01FFFF, 0},  // only bits 16-23 count
        {1u << 28, 0x00FF0000, 1}, {0xFFFFFFFF, 0x00100800, 1},
    };
    for (const Case& c : cases) {
        FakeCpu cpu;
        cpu.leaf(1, 0, {0, c.ebx, 0, c.edx});
        SCOPED_TRACE(hex32(c.edx) + " " + hex32(c.ebx));
        EXPECT_EQ(describe().multipleLogical, c.expected);
        EXPECT_EQ(hasMultipleLogical(), c.expected);
    }
}

TEST(CpuDescription, CoresPerPackageComesFromLeaf4OnlyWhenLeaf0AllowsIt) {
    struct Case {
        uint32_t maxLeaf, leaf4Eax, expected;
        int leaf4Runs;
    };
    // The count is bits 26-31 of EAX plus one: 0x1C004121 shifted right by 26 is 7, giving 8
    // cores, and 0xFC000000 gives 63 + 1 = 64. The rows with a largest leaf of 3 or 0 also hold 63
    // in those bits, so executing leaf 4 regardless would answer 64 instead of 1.
    const Case cases[] = {
        {3, 0xFC004121, 1, 0},  // leaf 4 absent: never executed
        {0, 0xFC004121, 1, 0},     {4, 0x1C004121, 8, 1},    {4, 0x00000000, 1, 1},
        {0x1C, 0xFC000000, 64, 1}, {0x1C, 0x03FFFFFF, 1, 1},  // bits below 26 are not the count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(hex32(c.maxLeaf) + " " + hex32(c.leaf4Eax));
        {
            // This fake lives in its own block so that its call counts end with it; the single
            // query below then starts from zero on a fresh one.
            FakeCpu cpu;
            limits(cpu, c.maxLeaf, 0x80000000);
            cpu.leaf(4, 0, {c.leaf4Eax, 0, 0, 0});
            EXPECT_EQ(describe().coresPerPackage, c.expected);
            EXPECT_EQ(cpu.cpuidCalls(4), c.leaf4Runs);
        }
        FakeCpu cpu;
        limits(cpu, c.maxLeaf, 0x80000000);
        cpu.leaf(4, 0, {c.leaf4Eax, 0, 0, 0});
        // Reading this sub-leaf by mistake would give 31 + 1 = 32 cores, a value that no row
        // expects.
        cpu.leaf(4, 1, {0x7C000000, 0, 0, 0});  // sub-leaf 1 is never read
        EXPECT_EQ(coresPerPackage(), c.expected);
        EXPECT_EQ(cpu.cpuidCalls(4), c.leaf4Runs);
    }
}

TEST(CpuDescription, LongModeNeedsTheExtendedLeaf) {
    struct Case {
        uint32_t maxExtended, edx, expected;
        int extendedRuns;
    };
    // Leaf 0x80000001 may be executed only if the extended maximum reaches it. The 0x0000000D row
    // also catches a signed comparison, in which 13 would be greater than 0x80000001 and let the
    // leaf through.
    const Case cases[] = {
        {0x80000000, 1u << 29, 0, 0},  // the leaf is absent: never executed
        {0x0000000D, 1u << 29, 0, 0},  // no extended range at all
        {0x80000001, 1u << 29, 1, 1}, {0x80000008, ~(1u << 29), 0, 1},
        {0xFFFFFFFF, 1u << 29, 1, 1},  // compared unsigned
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(hex32(c.maxExtended) + " " + hex32(c.edx));
        // The record and the single test are checked in turn, each on a new fake, because both
        // must obey the limit and the leaf counts must not add up across them.
        for (const bool record : {true, false}) {
            FakeCpu cpu;
            limits(cpu, 1, c.maxExtended);
            cpu.leaf(0x80000001, 0, {0, 0, 0, c.edx});
            EXPECT_EQ(record ? describe().longMode : hasLongMode(), c.expected);
            EXPECT_EQ(cpu.cpuidCalls(0x80000001), c.extendedRuns);
        }
    }
}

// No cache: each call executes its leaves again, and only those.
TEST(CpuDescription, EachOperationExecutesOnlyItsOwnLeavesEveryTime) {
    const Leaf2DescriptorEntry table[] = {{0x2C, 1}, {0, 0}};
    struct Op {
        const char* name;
        std::function<void()> run;
        std::vector<uint32_t> leaves;
    };
    const std::vector<uint32_t> leaf1{1};
    const Op ops[] = {
        {"describeCpu", [] { describe(); }, {1, 0x80000000, 0x80000001, 0, 4, 2}},
        {"cpuidMaxLeaf", [] { cpuidMaxLeaf(); }, {0}},
        {"hasTsc", [] { hasTsc(); }, leaf1},
        {"hasMmx", [] { hasMmx(); }, leaf1},
        {"hasSse", [] { hasSse(); }, leaf1},
        {"hasSse2", [] { hasSse2(); }, leaf1},
        {"hasMultipleLogical", [] { hasMultipleLogical(); }, leaf1},
        {"hasSse3", [] { hasSse3(); }, leaf1},
        {"hasSsse3", [] { hasSsse3(); }, leaf1},
        {"hasSse41", [] { hasSse41(); }, leaf1},
        {"hasSse42", [] { hasSse42(); }, leaf1},
        {"hasMovbe", [] { hasMovbe(); }, leaf1},
        {"coresPerPackage", [] { coresPerPackage(); }, {0, 4}},
        {"hasLongMode", [] { hasLongMode(); }, {0x80000000, 0x80000001}},
        {"findLeaf2Descriptor", [&table] { findLeaf2Descriptor(table); }, {2}},
        {"readTimeStampCounter", [] { readTimeStampCounter(); }, {}},
    };
    for (const Op& op : ops) {
        FakeCpu cpu;
        // Both limits are high enough for the guarded leaves to run; with lower ones
        // coresPerPackage would stop after leaf 0 and hasLongMode after 0x80000000.
        limits(cpu, 0x1C, 0x80000021);
        cpu.leaf(2, 0, {0x00002C01, 0, 0, 0});
        op.run();
        op.run();
        SCOPED_TRACE(op.name);
        // The total rules out any leaf that is not listed, and the count per leaf below rules out
        // a remembered result: describeCpu lists six leaves, so two runs must make 12 calls, two
        // for each leaf.
        EXPECT_EQ(cpu.cpuidCallsTotal(), 2 * int(op.leaves.size()));
        for (const uint32_t l : op.leaves) EXPECT_EQ(cpu.cpuidCalls(l), 2) << hex32(l);
        EXPECT_EQ(cpu.xgetbvCalls, 0);
        EXPECT_EQ(cpu.idFlagTests, 0);
    }
}

TEST(CpuDescription, TimeStampCounterIsReadWhole) {
    {
        FakeCpu cpu;
        // The two halves differ and both are non-zero, so a dropped or swapped half changes the
        // result.
        cpu.tsc = 0xFEDCBA9876543210ull;
        EXPECT_EQ(readTimeStampCounter(), 0xFEDCBA9876543210ull);
    }
    // The real counter moves on.
    const uint64_t first = readTimeStampCounter();
    // volatile keeps the compiler from removing the loop, which is there only to let time pass
    // between the two readings.
    volatile uint64_t spin = 0;
    for (int i = 0; i < 100000; ++i) spin = spin + 1;
    EXPECT_GT(readTimeStampCounter(), first);
}

TEST(FindLeaf2Descriptor, FollowsTheLeaf2Rules) {
    // A table is a list of key and value pairs ended by a zero key, and the answer is the value of
    // the first entry whose key matches a reported descriptor. Without a match the answer is
    // kNone.
    const Leaf2DescriptorEntry l2ThenL1[] = {{0x2C, 1}, {0x49, 2}, {0, 0}};
    const Leaf2DescriptorEntry l1ThenL2[] = {{0x49, 2}, {0x2C, 1}, {0, 0}};
    const Leaf2DescriptorEntry emptyFirst[] = {{0, 0}, {0x2C, 1}, {0, 0}};
    const Leaf2DescriptorEntry unknown[] = {{0x0D, 3}, {0xFF, 4}, {0, 0}};
    const Leaf2DescriptorEntry wideKey[] = {{0xABCD1249, 5}, {0, 0}};
    const Leaf2DescriptorEntry countByte[] = {{0x01, 6}, {0, 0}};
    // The end of the table is recognised by the whole key, while matching uses only its low byte.
    // A key of 0x100 is therefore no terminator, yet it matches a descriptor byte of 0.
    const Leaf2DescriptorEntry nullByte[] = {{0x100, 7}, {0, 0}};
    const Leaf2DescriptorEntry lastMatch[] = {{0x0D, 3}, {0x7D, 8}, {0, 0}};
    struct Case {
        const char* what;
        CpuidRegs leaf2;
        const Leaf2DescriptorEntry* table;
        uint32_t expected;
    };
    // From the low byte up, EAX holds the count 01, then the descriptors 2C, 49 and 00. Both
    // tables find their first entry here, so it is the order of the table and not of the register
    // that decides between values 1 and 2.
    const CpuidRegs both = {0x00492C01, 0, 0, 0};
    // The count byte must be exactly 1, or no descriptor is looked at. It is still read when bit
    // 31 of EAX voids the descriptors beside it: 0x80492C01 with 0x00004900 in ECX finds 0x49 in
    // ECX.
    const Case cases[] = {
        {"first of two matches in table order", both, l2ThenL1, 1},
        {"the other order", both, l1ThenL2, 2},
        {"a zero key first ends the table", both, emptyFirst, kNone},
        {"no entry reported", both, unknown, kNone},
        {"only the key's low byte counts", both, wideKey, 5},
        {"descriptors in EDX", {0x00000001, 0, 0, 0x007D3000}, lastMatch, 8},
        {"count 2", {0x00492C02, 0, 0, 0}, l2ThenL1, kNone},
        {"count 0", {0x00492C00, 0, 0, 0}, l2ThenL1, kNone},
        {"count 0x81", {0x00492C81, 0, 0, 0}, l2ThenL1, kNone},
        {"bit 31 of EBX: ignored", {0x00000001, 0x8000002C, 0, 0}, l2ThenL1, kNone},
        {"EBX without bit 31", {0x00000001, 0x0000002C, 0, 0}, l2ThenL1, 1},
        {"bit 31 of EAX: ignored", {0x80492C01, 0, 0, 0}, l1ThenL2, kNone},
        {"bit 31 of EAX, ECX valid", {0x80492C01, 0, 0x00004900, 0}, l1ThenL2, 2},
        {"the count byte is no descriptor",
         {0x00000001, 0x80000000, 0x80000000, 0x80000000},
         countByte,
         kNone},
        {"a null descriptor compares like any byte", {0x00000001, 0, 0, 0}, nullByte, 7},
        {"no valid register", {0x80000001, 0x80000000, 0x80000000, 0x80000000}, nullByte, kNone},
    };
    for (const Case& c : cases) {
        FakeCpu cpu;
        // Leaf 0 is left reading zeros, because the search does not ask for the largest leaf.
        // Callers on a real processor have to know that leaf 2 exists, as the host test below
        // checks first.
        cpu.leaf(2, 0, c.leaf2);
        EXPECT_EQ(hex32(findLeaf2Descriptor(c.table)), hex32(c.expected)) << c.what;
    }
}

// ---------------------------------------------------------------------------
// The real processor.

using Dump = std::map<std::pair<uint32_t, uint32_t>, CpuidRegs>;

// The tool's command: "cpuid" unless QVX_CPUID_TOOL names another, such as
// the tool under the same emulator that runs this test.
std::string cpuidToolCommand() {
    // An empty variable counts as unset. The value goes into a shell command, so it may be an
    // emulator followed by the tool and its arguments.
    const char* tool = std::getenv("QVX_CPUID_TOOL");
    return std::string(tool && *tool ? tool : "cpuid") + " -r -1 2>/dev/null";
}

// Lines of the raw dump: "   0x00000001 0x00: eax=0x... ebx=0x... ecx=0x... edx=0x...".
bool readCpuidTool(Dump* dump) {
    // popen starts a shell, so it normally succeeds even where the tool is missing; that failure
    // appears only in the exit status from pclose.
    FILE* p = popen(cpuidToolCommand().c_str(), "r");
    if (!p) return false;
    char line[256];
    while (std::fgets(line, sizeof line, p)) {
        unsigned leaf, sub;
        CpuidRegs r;
        // Only lines that yield all six numbers are kept, which skips headings. Should a leaf and
        // sub-leaf pair occur twice, emplace keeps the first.
        if (std::sscanf(line, " 0x%x 0x%x: eax=0x%x ebx=0x%x ecx=0x%x edx=0x%x", &leaf, &sub,
                        &r.eax, &r.ebx, &r.ecx, &r.edx) == 6)
            dump->emplace(std::make_pair(leaf, sub), r);
    }
    return pclose(p) == 0 && !dump->empty();
}

CpuidRegs at(const Dump& dump, uint32_t leaf) {
    const auto it = dump.find({leaf, 0});
    // A leaf missing from the dump reads as zeros, just as an unprogrammed leaf does on the fake.
    return it == dump.end() ? CpuidRegs{0, 0, 0, 0} : it->second;
}

bool sameRegs(const CpuidRegs& a, const CpuidRegs& b) {
    return a.eax == b.eax && a.ebx == b.ebx && a.ecx == b.ecx && a.edx == b.edx;
}

// The descriptor bytes of leaf 2 as the dump shows them, null bytes left out.
std::vector<uint8_t> leaf2Bytes(const CpuidRegs& r) {
    std::vector<uint8_t> bytes;
    const uint32_t regs[4] = {r.eax, r.ebx, r.ecx, r.edx};
    // EAX starts at byte 1 because byte 0 is the count, and a register with bit 31 set adds
    // nothing. 0x00492C01 yields 2C and then 49. The count itself is not judged here; the caller
    // checks that it is 1.
    for (int i = 0; i < 4; ++i)
        for (int b = i == 0 ? 1 : 0; b < 4 && !(regs[i] & 0x80000000u); ++b)
            if (uint8_t(regs[i] >> (8 * b)) != 0) bytes.push_back(uint8_t(regs[i] >> (8 * b)));
    return bytes;
}

// One full set of answers, taken during construction. Whether it describes the real processor or a
// fake depends solely on whether a FakeCpu is alive at that moment.
struct HostAnswers {
    CpuDescription record;
    uint32_t maxLeaf, tsc, mmx, sse, sse2, multipleLogical, sse3, ssse3, sse41, sse42, movbe, cores,
        longMode, firstDescriptor, missingDescriptor;

    // Every operation, on whatever processor sits behind the seam.
    explicit HostAnswers(const std::vector<uint8_t>& descriptors) {
        // Both sets start from the same pattern, so the unwritten reserved9 compares equal when
        // the records are compared word by word.
        std::memset(&record, 0xA5, sizeof record);
        describeCpu(&record);
        maxLeaf = cpuidMaxLeaf();
        tsc = hasTsc();
        mmx = hasMmx();
        sse = hasSse();
        sse2 = hasSse2();
        multipleLogical = hasMultipleLogical();
        sse3 = hasSse3();
        ssse3 = hasSsse3();
        sse41 = hasSse41();
        sse42 = hasSse42();
        movbe = hasMovbe();
        cores = coresPerPackage();
        longMode = hasLongMode();
        // A byte that leaf 2 does not report, then the first one it does.
        uint32_t absent = 1;
        while (std::count(descriptors.begin(), descriptors.end(), absent)) ++absent;
        // Leaf 2 holds at most 15 descriptor bytes, so the loop above finds an unused value by 16
        // at the latest. For descriptors 2C and 49 it is 1.
        const Leaf2DescriptorEntry none[] = {{absent, 1}, {0, 0}};
        missingDescriptor = findLeaf2Descriptor(none);
        // The search has to pass over the unreported key before it can reach value 100; an answer
        // of 1 would mean that the absent byte matched. With no descriptors both keys are absent
        // and the expected answer is kNone.
        const Leaf2DescriptorEntry first[] = {
            {absent, 1}, {descriptors.empty() ? absent : descriptors[0], 100}, {0, 0}};
        firstDescriptor = findLeaf2Descriptor(first);
    }
};

// Works only where two HostAnswers named real and replay are in scope; the field name is printed
// on a mismatch.
#define EXPECT_SAME_ANSWER(field) EXPECT_EQ(real.field, replay.field) << #field

// The real processor gives the same answers as a fake one that replays the
// tool's dump, and its raw words are the dump's.
TEST(CpuDescriptionHost, AgreesWithTheCpuidToolsRawDump) {
    Dump dump;
    if (!readCpuidTool(&dump))
        GTEST_SKIP() << "the cpuid tool (Debian package cpuid) is not installed or failed: `"
                     << cpuidToolCommand() << "`";
    // These readings and the set named real below must be taken before the FakeCpu is declared, or
    // the fake would be compared with itself.
    const CpuidRegs real0 = qvx::cpuPort().cpuid(0, 0), real1 = qvx::cpuPort().cpuid(1, 0);
    // Leaf 1 EBX bits 24-31 name the core the tool ran on.
    if (!sameRegs(real0, at(dump, 0)) || real1.eax != at(dump, 1).eax ||
        real1.ecx != at(dump, 1).ecx || real1.edx != at(dump, 1).edx)
        GTEST_SKIP() << "the cpuid tool ran on another processor (leaf 1 EAX " << hex32(real1.eax)
                     << " here, " << hex32(at(dump, 1).eax)
                     << " there); under an emulator, set QVX_CPUID_TOOL to the tool under the "
                        "same emulator";
    if (at(dump, 0).eax < 2) GTEST_SKIP() << "the processor has no leaf 2";

    const CpuidRegs leaf2 = at(dump, 2);
    const std::vector<uint8_t> descriptors = leaf2Bytes(leaf2);
    const HostAnswers real(descriptors);
    EXPECT_EQ(hex32(real.record.featureFlags), hex32(at(dump, 1).edx));
    EXPECT_EQ(hex32(real.record.cacheDescriptorsA), hex32(leaf2.eax));
    EXPECT_EQ(hex32(real.record.cacheDescriptorsD), hex32(leaf2.edx));
    EXPECT_EQ(real.maxLeaf, at(dump, 0).eax);
    // The same rule as in the search: any count other than 1 makes it report nothing, even if
    // descriptor bytes are present.
    if ((leaf2.eax & 0xFF) == 1 && !descriptors.empty())
        EXPECT_EQ(real.firstDescriptor, 100u) << "first descriptor " << hex32(descriptors[0]);
    else
        EXPECT_EQ(real.firstDescriptor, kNone);

    // From here on the operations see the dump and no longer the processor, so replay has to be
    // built after the loop has loaded every leaf.
    FakeCpu cpu;
    for (const auto& entry : dump) cpu.leaf(entry.first.first, entry.first.second, entry.second);
    const HostAnswers replay(descriptors);
    const uint32_t* realFields = reinterpret_cast<const uint32_t*>(&real.record);
    const uint32_t* replayFields = reinterpret_cast<const uint32_t*>(&replay.record);
    for (size_t i = 0; i < sizeof(CpuDescription) / sizeof(uint32_t); ++i)
        EXPECT_EQ(hex32(realFields[i]), hex32(replayFields[i])) << "field " << i + 1;
    EXPECT_SAME_ANSWER(maxLeaf);
    EXPECT_SAME_ANSWER(tsc);
    EXPECT_SAME_ANSWER(mmx);
    EXPECT_SAME_ANSWER(sse);
    EXPECT_SAME_ANSWER(sse2);
    EXPECT_SAME_ANSWER(multipleLogical);
    EXPECT_SAME_ANSWER(sse3);
    EXPECT_SAME_ANSWER(ssse3);
    EXPECT_SAME_ANSWER(sse41);
    EXPECT_SAME_ANSWER(sse42);
    EXPECT_SAME_ANSWER(movbe);
    EXPECT_SAME_ANSWER(cores);
    EXPECT_SAME_ANSWER(longMode);
    EXPECT_SAME_ANSWER(firstDescriptor);
    EXPECT_SAME_ANSWER(missingDescriptor);
}

// The first processor's "key : value" lines of /proc/cpuinfo.
std::map<std::string, std::string> procCpuinfo() {
    std::map<std::string, std::string> info;
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    // The first empty line ends the first processor's block. If the file cannot be opened the map
    // stays empty, and the caller skips its test.
    while (std::getline(in, line) && !line.empty()) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string key = line.substr(0, colon);
        // The kernel pads keys with tabs before the colon; without this trim a lookup of "cpu
        // family" would miss.
        key.erase(key.find_last_not_of(" \t") + 1);
        const size_t value = line.find_first_not_of(' ', colon + 1);
        info[key] = value == std::string::npos ? "" : line.substr(value);
    }
    return info;
}

TEST(CpuDescriptionHost, AgreesWithProcCpuinfo) {
    const std::map<std::string, std::string> info = procCpuinfo();
    if (!info.count("flags") || !info.count("cpu family"))
        GTEST_SKIP() << "/proc/cpuinfo is not readable or has no x86 flags";
    const CpuDescription d = describe();
    // The kernel shows the family and model combined with their extensions.
    const uint32_t family = d.family == 0xF ? d.family + d.extendedFamily : d.family;
    // For example, family 6 with extended model 9 and model 0xE is shown as 0x9E, or 158. The
    // extended family is added only when the family is 0xF: 0xF with extension 8 is shown as 23.
    const uint32_t model = d.family >= 6 ? (d.extendedModel << 4) + d.model : d.model;
    if (std::to_string(family) != info.at("cpu family") ||
        std::to_string(model) != info.at("model") ||
        std::to_string(d.stepping) != info.at("stepping"))
        GTEST_SKIP() << "/proc/cpuinfo describes another processor (family "
                     << info.at("cpu family") << ", model " << info.at("model") << " there; "
                     << family << ", " << model << " here): an emulator?";

    std::set<std::string> flags;
    std::istringstream words(info.at("flags"));
    for (std::string w; words >> w;) flags.insert(w);
    // The kernel calls SSE3 "pni" and long mode "lm". The answer for tsc comes from its single
    // test because the record has no field for it.
    const std::pair<const char*, uint32_t> expected[] = {
        {"tsc", hasTsc()},  {"mmx", d.mmx},     {"sse", d.sse},      {"sse2", d.sse2},
        {"pni", d.sse3},    {"ssse3", d.ssse3}, {"sse4_1", d.sse41}, {"sse4_2", d.sse42},
        {"movbe", d.movbe}, {"avx", d.avx},     {"lm", d.longMode},
    };
    // A set holds each word at most once, so count gives 0 or 1 and compares directly with the
    // answers. A flag is checked in both directions: shown but denied fails just as reported but
    // not shown does.
    for (const auto& f : expected) EXPECT_EQ(flags.count(f.first), f.second) << f.first;
    EXPECT_EQ(hasLongMode(), d.longMode);
    EXPECT_EQ(d.longMode, 1u) << "a 64-bit build runs in long mode";
}

}  // namespace

/*
 * Measures, loads, proves and compares approximate reciprocals (RCPPS and VRCPPS tables) for
 * qvxinfo. A capture is serialized in memory, loaded back, checked by a pool of threads over all
 * 2^32 inputs of each form it has, and only then written, so the object proved is the one saved.
 * Reciprocals given by name go through one loader, shared by the replay setup and the comparison.
 * The replay setup keeps its reciprocal alive for the report writers, which reach it through
 * reciprocalInUse(). The comparison divides the same operands with both reciprocals on a path and
 * counts the quotients whose bits differ.
 */
#include "tools/qvxinfo/reciprocal_cmd.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>
#if defined(_WIN32)
#include <io.h>
#else
#include <sched.h>
#include <unistd.h>
#endif

#include <qvx/codepath.h>
#include <qvx/replay.h>

#include "support/platform.h"
#include "tools/qvxinfo/accuracy.h"
#include "tools/qvxinfo/division.h"
#include "tools/qvxinfo/json_writer.h"
#include "tools/qvxinfo/sweep.h"
#include "tools/qvxinfo/text_format.h"

namespace qvxinfo {
namespace {

// unique_ptr skips the deleter for null, so qvxReciprocalFree sees only real objects, the built-in
// exact one from loadNamed() included.
struct RcpDeleter {
    void operator()(QvxReciprocal* r) const { qvxReciprocalFree(r); }
};
using RcpPtr = std::unique_ptr<QvxReciprocal, RcpDeleter>;

// The processors this process may run on (an affinity mask counts).
unsigned usableThreads() {
    // Zero stands for "not known yet": it survives where there is no affinity call, or where the
    // call fails, as it does when the kernel's mask is larger than cpu_set_t.
    unsigned n = 0;
#if !defined(_WIN32)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) n = unsigned(CPU_COUNT(&set));
#endif
    if (n == 0) n = std::thread::hardware_concurrency();
    // hardware_concurrency() may itself return 0, hence the lower bound. With 64 processors this
    // gives 32 threads, with an unknown count 1.
    return std::max(1u, std::min(n, 32u));
}

const char* formName(int32_t form) { return form == qvxRcpForm256 ? "VRCPPS" : "RCPPS"; }

void printIdentity(const char* indent, const QvxReciprocalInfo& info) {
    if (info.kind == qvxRcpExact) {
        std::printf("%skind: exact (1/x correctly rounded under MXCSR, as emulators give)\n",
                    indent);
        return;
    }
    // The identification comes from the file: printed escaped.
    char vendor[12];
    // The three words hold the twelve characters in reading order (EBX, EDX, ECX), so one copy
    // restores the text. There is no terminating NUL, which is why escapedText() below gets the
    // length.
    std::memcpy(vendor, info.vendor, 12);
    std::printf("%skind: table (%" PRId32 " index bits, %" PRId32
                " result bits, zero from biased exponent %" PRId32 ")\n",
                indent, info.indexBits, info.resultBits, info.zeroFromExponent);
    std::printf("%sCPUID leaf 0: %08" PRIX32 " %08" PRIX32 " %08" PRIX32 " (\"%s\")\n", indent,
                info.vendor[0], info.vendor[1], info.vendor[2],
                escapedText(vendor, sizeof vendor).c_str());
    std::printf("%ssignature %s: family 0x%" PRIX32 ", model 0x%" PRIX32 ", stepping %" PRId32 "\n",
                indent, hex32(info.signature).c_str(), uint32_t(info.family), uint32_t(info.model),
                info.stepping);
    std::printf("%sbrand: \"%s\"\n", indent,
                escapedText(info.brand, std::strlen(info.brand)).c_str());
    std::printf("%sforms: %s%s%s\n", indent, (info.forms & qvxRcpForm128) ? "RCPPS" : "",
                (info.forms & qvxRcpForm256) ? ", VRCPPS" : "",
                (info.forms & qvxRcpForm256)
                    ? (info.formsShareTable ? " (one table)" : " (a table each)")
                    : "");
}

// Every input of one form, in 256 ranges over the threads; false with the
// first differing input (lowest range first) in *bad.
bool proveForm(const QvxReciprocal* rcp, int32_t form, unsigned threads, bool progress,
               uint32_t* bad, qvxStatus* status) {
    // 256 ranges of 2^24 patterns make exactly 2^32. The last range starts at 255 * 2^24 =
    // 0xFF000000, so the product i * kRange still fits in 32 bits.
    constexpr uint32_t kRanges = 256, kRange = 1u << 24;
    std::atomic<uint32_t> next{0}, finished{0};
    // One slot per range, written only by the thread that drew the range, so no lock is needed.
    // The two counters above are the only state the threads write in common.
    std::vector<uint32_t> mismatch(kRanges, 0);
    std::vector<qvxStatus> result(kRanges, qvxStsOk);
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            // Drawing ranges from a counter keeps the threads busy when some ranges take longer.
            // Each thread leaves on its first draw of 256 or more, so the counter ends a little
            // above 256 and cannot wrap.
            for (uint32_t i; (i = next.fetch_add(1)) < kRanges;) {
                result[i] = qvxReciprocalCheck(rcp, form, i * kRange, kRange, &mismatch[i]);
                // Counted whether the check passed or not: the progress loop waits for all 256,
                // and a failed range left out would keep it running forever.
                finished.fetch_add(1);
            }
        });
    // The calling thread only reports here, waking every 100 ms. Without progress it goes straight
    // to the joins.
    while (progress && finished.load() < kRanges) {
        std::fprintf(stderr, "\rqvxinfo: proving %-6s on all 2^32 inputs %5.1f%%", formName(form),
                     100.0 * finished.load() / kRanges);
        std::fflush(stderr);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // The joins must come before the results are read: they make the threads' writes visible here,
    // and the threads hold references to these locals.
    for (std::thread& th : pool) th.join();
    if (progress) std::fprintf(stderr, "\r%*s\r", 60, "");
    // Scanning by range index, not by time of completion, makes the reported input the same on
    // each run, however the threads were scheduled.
    for (uint32_t i = 0; i < kRanges; ++i)
        if (result[i] != qvxStsOk) {
            *bad = mismatch[i];
            *status = result[i];
            return false;
        }
    return true;
}

// Why the capture could not be written to file (the library's rules: a
// regular file, or a link to one, that can be written, or a new name, in a
// folder that can be written), or null; *replaces says whether a file is
// there. Checked before the proof, so that a bad path costs no seconds.
const char* unwritable(const char* file, bool* replaces) {
    std::string target = file;
    // stat() follows links, so a link to a regular file passes the type test below and a link to a
    // folder does not.
    struct stat st;
    *replaces = stat(file, &st) == 0;
    if (*replaces) {
        if ((st.st_mode & S_IFMT) != S_IFREG) return "not a regular file";
#if defined(_WIN32)
        if (_access(file, 2) != 0) return "the file cannot be written";
#else
        if (access(file, W_OK) != 0) return "the file cannot be written";
        // The folder that matters is the one holding the real file, not the one holding the link.
        // If the path cannot be resolved, the name as given is used.
        if (char* real = realpath(file, nullptr)) {
            target = real;
            std::free(real);
        }
#endif
    } else if (errno != ENOENT) {
        // ENOENT alone goes on, as it may just be a new name. It also covers a missing folder,
        // which the folder check below then rejects.
        return std::strerror(errno);
    }
#if defined(_WIN32)
    const size_t cut = target.find_last_of("/\\");
#else
    const size_t cut = target.find_last_of('/');
#endif
    // Examples: "a.bin" has no separator and gives ".", "out/a.bin" gives "out", and "/a.bin" has
    // its separator at 0 and gives "/" rather than an empty string.
    const std::string folder =
        cut == std::string::npos ? std::string(".") : target.substr(0, cut == 0 ? 1 : cut);
#if defined(_WIN32)
    if (_access(folder.c_str(), 2) != 0) return "its folder cannot be written";
#else
    // Making a new entry in a folder takes both write and search permission on it.
    if (access(folder.c_str(), W_OK | X_OK) != 0) return "its folder cannot be written";
#endif
    return nullptr;
}

// "exact" is the built-in one; anything else a file, by its path or by its
// name in the installed folder (qvxReciprocalFind). *found gets the file.
RcpPtr loadNamed(const char* file, std::string* found = nullptr) {
    // This branch returns without touching *found, so the caller's string stays as it was.
    if (!std::strcmp(file, "exact"))
        return RcpPtr(const_cast<QvxReciprocal*>(qvxReciprocalExact()));
    QvxReciprocal* r = nullptr;
    // Cleared so that a nonzero errno in the message below was set during this load and is not
    // left from earlier work.
    errno = 0;
    int32_t size = 0;
    // Asked twice: first without a buffer for the size, then with one of that size. The path is
    // read back as a C string, so the size has to count the terminating NUL.
    qvxStatus s = qvxReciprocalFind(file, nullptr, 0, &size);
    std::string path;
    if (s == qvxStsOk) {
        std::vector<char> buf(static_cast<size_t>(size));
        s = qvxReciprocalFind(file, buf.data(), size, &size);
        path = buf.data();
    }
    if (s == qvxStsOk) s = qvxReciprocalLoadFile(path.c_str(), &r);
    if (s != qvxStsOk) {
        // The resolved path is added to the message only when it tells more than the name given,
        // as when a bare name was found in the installed folder.
        const bool named = !path.empty() && path != file;
        std::fprintf(stderr, "qvxinfo: cannot load the reciprocal '%s'%s%s%s: %s (%s)%s%s\n", file,
                     named ? " (" : "", named ? path.c_str() : "", named ? ")" : "", statusName(s),
                     qvxGetStatusString(s), s == qvxStsRcpFileError && errno ? ": " : "",
                     s == qvxStsRcpFileError && errno ? std::strerror(errno) : "");
        return nullptr;
    }
    if (found) *found = path;
    return RcpPtr(r);
}

}  // namespace

// The order matters: the path is checked before the slow steps, and the file is written only after
// the proof has passed for each form present. Each earlier return leaves the file as it was.
int captureReciprocalCommand(const char* file) {
    bool replaces = false;
    errno = 0;
    if (const char* why = unwritable(file, &replaces)) {
        std::fprintf(stderr, "qvxinfo: cannot write '%s': %s; nothing captured\n", file, why);
        return 1;
    }
    QvxReciprocal* captured = nullptr;
    const qvxStatus s = qvxReciprocalCapture(&captured);
    if (s != qvxStsOk) {
        std::fprintf(stderr, "qvxinfo: no reciprocal captured: %s (%s); no file written\n",
                     statusName(s), qvxGetStatusString(s));
        return 1;
    }
    const RcpPtr owned(captured);
    // The proof runs on what the file will hold: the bytes, loaded back.
    int32_t size = 0;
    qvxReciprocalSave(captured, nullptr, 0, &size);
    std::vector<unsigned char> bytes(static_cast<size_t>(size));
    qvxReciprocalSave(captured, bytes.data(), size, &size);
    QvxReciprocal* loaded = nullptr;
    if (qvxReciprocalLoad(bytes.data(), size, &loaded) != qvxStsOk) {
        std::fprintf(stderr, "qvxinfo: the capture does not load back; no file written\n");
        return 1;
    }
    // A second object, independent of the captured one; both are freed on whichever return is
    // taken.
    const RcpPtr fromFile(loaded);
    QvxReciprocalInfo info{};
    qvxReciprocalGetInfo(loaded, &info);

    const unsigned threads = usableThreads();
    const bool progress = qvx::platform::isTerminal(stderr);
    const auto start = std::chrono::steady_clock::now();
    for (int32_t form : {qvxRcpForm128, qvxRcpForm256}) {
        // A processor without the 256-bit form has no such bit in info.forms, so only RCPPS is
        // proved and the closing line says so.
        if ((info.forms & form) == 0) continue;
        uint32_t bad = 0;
        qvxStatus why = qvxStsOk;
        if (!proveForm(loaded, form, threads, progress, &bad, &why)) {
            float got = 0;
            // Looks up the table's own answer for the failing input, so that the message can name
            // it next to the input's pattern.
            qvxReciprocalOf(loaded, form, floatOf(bad), &got);
            std::fprintf(stderr,
                         "qvxinfo: the table does not reproduce %s: input %s gives another "
                         "result than the table's %s (%s); no file written\n",
                         formName(form), hex32(bad).c_str(), hex32(bitsOf(got)).c_str(),
                         statusName(why));
            return 1;
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Cleared so that the message can tell a system error, which has its own text, from a failure
    // known only by the library's status.
    errno = 0;
    // Saves the loaded object, the one the proof ran on, and not the capture it came from.
    const qvxStatus w = qvxReciprocalSaveFile(loaded, file);
    if (w != qvxStsOk) {
        std::fprintf(stderr, "qvxinfo: cannot write '%s': %s\n", file,
                     errno ? std::strerror(errno) : qvxGetStatusString(w));
        return 1;
    }
    std::printf("Captured this processor's approximate reciprocal into %s (%" PRId32
                " bytes, %s)\n",
                file, size, replaces ? "replacing the file that was there" : "a new file");
    printIdentity("  ", info);
    std::printf("  proved: the file reproduces %s on all 2^32 inputs (%u threads, %.1f s)\n",
                (info.forms & qvxRcpForm256) ? "RCPPS and VRCPPS" : "RCPPS (no AVX here)", threads,
                seconds);
    return 0;
}

int useReciprocalFile(const char* file) {
    // Static because useReciprocal() gets a bare pointer that the reports use long after this
    // returns. A further call frees the reciprocal held before.
    static RcpPtr held;
    std::string found;
    held = loadNamed(file, &found);
    if (held == nullptr) return 1;
    // The built-in reciprocal has no file, so null is passed in place of a path.
    useReciprocal(held.get(), file, held.get() == qvxReciprocalExact() ? nullptr : found.c_str());
    return 0;
}

void printReplayText() {
    const QvxReciprocal* rcp = reciprocalInUse();
    if (rcp == nullptr) return;
    QvxReciprocalInfo info{};
    qvxReciprocalGetInfo(rcp, &info);
    const char* file = reciprocalFile();
    std::printf("Replay of another processor: every quotient below is what its paths give\n");
    std::printf("  reciprocal: %s%s%s%s\n", reciprocalName(), file ? " (" : "",
                file ? file : " (built in)", file ? ")" : "");
    printIdentity("  ", info);
    std::printf(
        "  the divisions are replayed here (qvxiDivReplay); all else is this machine's\n\n");
}

// The "replay" key is written in both cases, null without a reciprocal, so a reader can test its
// value instead of its presence. Unlike the text form, the identity fields are written for the
// exact kind too.
void writeReplayJson(Json& j) {
    const QvxReciprocal* rcp = reciprocalInUse();
    if (rcp == nullptr) {
        j.null("replay");
        return;
    }
    QvxReciprocalInfo info{};
    qvxReciprocalGetInfo(rcp, &info);
    j.beginObject("replay");
    j.str("reciprocal", reciprocalName());
    if (const char* file = reciprocalFile())
        j.str("file", file);
    else
        j.null("file");
    j.str("kind", info.kind == qvxRcpExact ? "exact" : "table");
    j.boolean("wide_form", (info.forms & qvxRcpForm256) != 0);
    j.beginObject("vendor_words");
    j.str("ebx", hex32(info.vendor[0]));
    j.str("edx", hex32(info.vendor[1]));
    j.str("ecx", hex32(info.vendor[2]));
    j.endObject();
    j.str("signature", hex32(info.signature));
    j.unum("family", uint32_t(info.family));
    j.unum("model", uint32_t(info.model));
    j.unum("stepping", uint32_t(info.stepping));
    j.str("brand", info.brand);
    j.endObject();
}

int compareReciprocalsCommand(const char* fileA, const char* fileB) {
    // Both are loaded before either is tested, so two bad names give two messages in one run.
    const RcpPtr a = loadNamed(fileA), b = loadNamed(fileB);
    if (a == nullptr || b == nullptr) return 1;
    std::printf("Quotients of the [1, 2) sweep that differ between two reciprocals\n");
    QvxReciprocalInfo ia{}, ib{};
    qvxReciprocalGetInfo(a.get(), &ia);
    qvxReciprocalGetInfo(b.get(), &ib);
    std::printf("A: %s\n", fileA);
    printIdentity("  ", ia);
    std::printf("B: %s\n", fileB);
    printIdentity("  ", ib);

    // A chunk number encodes two things: the dividend is chunk / kChunksPerDividend, and the
    // stretch of divisors is chunk % kChunksPerDividend.
    constexpr uint32_t kChunks = uint32_t(kDividendCount) * kChunksPerDividend;
    constexpr size_t kExamples = 4;
    struct Example {
        uint32_t divisor, dividend, a, b;
    };
    size_t runnable = 0;
    std::vector<bool> runs(static_cast<size_t>(pathCount()));
    for (int32_t p = 0; p < pathCount(); ++p) {
        float d = 1, n = 1, q = 0;
        // A single 1/1 division per reciprocal tells whether the path can be replayed with it.
        // Both must succeed, as a path is compared only if A and B can each give its quotients.
        runs[size_t(p)] = qvxDivVecReplay(p, a.get(), nullptr, &d, &n, &q, 1) == qvxStsOk &&
                          qvxDivVecReplay(p, b.get(), nullptr, &d, &n, &q, 1) == qvxStsOk;
        runnable += runs[size_t(p)];
    }
    Sweep sweep("comparing", runnable, 60);
    for (int32_t p = 0; p < pathCount(); ++p) {
        if (!runs[size_t(p)]) {
            std::printf("\nPath %" PRId32
                        " %s: not compared (a reciprocal lacks its 256-bit form)\n",
                        p, qvxGetCodePathName(p));
            continue;
        }
        // Indexed by chunk, and a chunk writes only its own entries, so the totals and examples do
        // not depend on the order in which chunks run.
        std::vector<uint64_t> differing(kChunks, 0);
        std::vector<std::vector<Example>> examples(kChunks);
        // The destination is asked for at twice the chunk size: A's quotients fill the first half
        // and B's the second.
        sweep.runPath(
            p, kChunks, 2 * kChunk, kAlignment, [&](unsigned, uint32_t chunk, CallRows& rows) {
                const float n = kAccuracyDividends[chunk / kChunksPerDividend];
                // 0x3F800000 is the pattern of 1.0f, and adding 1 gives the next float up. Chunk
                // kChunksPerDividend + 2, for example, takes the second dividend and starts at
                // 0x3F800000 + 2 * kChunk.
                const uint32_t first = 0x3F800000u + (chunk % kChunksPerDividend) * kChunk;
                float* qa = rows.dst;
                float* qb = rows.dst + kChunk;
                for (uint32_t i = 0; i < kChunk; ++i) rows.divisor[i] = floatOf(first + i);
                std::fill(rows.dividend, rows.dividend + kChunk, n);
                // The step is in bytes, four per float, and equals the row width. The rows
                // therefore lie end to end, and the flat index i below reaches them all, provided
                // kChunkRows divides kChunk.
                const int32_t width = int32_t(kChunk) / kChunkRows, step = width * 4;
                const QvxSize size{width, kChunkRows};
                qvxiDivReplay(p, a.get(), nullptr, rows.divisor, step, rows.dividend, step, qa,
                              step, size);
                qvxiDivReplay(p, b.get(), nullptr, rows.divisor, step, rows.dividend, step, qb,
                              step, size);
                for (uint32_t i = 0; i < kChunk; ++i) {
                    // Patterns are compared, not values: +0 and -0 count as different, and two
                    // NaNs with the same bits as equal.
                    if (bitsOf(qa[i]) == bitsOf(qb[i])) continue;
                    ++differing[chunk];
                    if (examples[chunk].size() < kExamples)
                        examples[chunk].push_back(
                            {first + i, bitsOf(n), bitsOf(qa[i]), bitsOf(qb[i])});
                }
            });
        uint64_t total = 0;
        std::vector<Example> shown;
        for (uint32_t c = 0; c < kChunks; ++c) {
            // Chunks of one dividend are neighbours, so comparing with the last example shown is
            // enough to take one per dividend, eight at most.
            total += differing[c];
            // A few examples, spread over the dividends.
            if (!examples[c].empty() && shown.size() < 2 * kExamples &&
                (shown.empty() || shown.back().dividend != examples[c][0].dividend))
                shown.push_back(examples[c][0]);
        }
        // Widened before multiplying, so that the product is formed in 64 bits.
        const uint64_t all = uint64_t(kChunks) * kChunk;
        std::printf("\nPath %" PRId32 " %s: %" PRIu64 " of %" PRIu64
                    " quotients differ (%.2f %%)\n",
                    p, qvxGetCodePathName(p), total, all, percent(total, all));
        for (const Example& e : shown)
            std::printf("  %.9g / %s (%.9g): A %s, B %s\n", double(floatOf(e.dividend)),
                        hex32(e.divisor).c_str(), double(floatOf(e.divisor)), hex32(e.a).c_str(),
                        hex32(e.b).c_str());
    }
    // Differing quotients are a result, not a failure, so the status is 0 however many there are.
    return 0;
}

}  // namespace qvxinfo

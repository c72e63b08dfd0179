// The accuracy histograms as CSV: path,name,dividend,ulps,count, with rows
// whose dividend is "all" summing over the dividends; the every-exponent
// sweep adds rows whose dividend is "every-exponent", its ulps column a
// histogram bucket or a departure kind.
#include <cerrno>
#include <cinttypes>
#include <cstdio>

#include "tools/qvxinfo/accuracy.h"
#include "tools/qvxinfo/exponents.h"
#include "tools/qvxinfo/text_format.h"

namespace qvxinfo {

void writeCsvRow(std::FILE* f, int32_t path, const char* dividend, const char* ulps,
                 uint64_t count) {
    std::fprintf(f, "%" PRId32 ",%s,%s,%s,%" PRIu64 "\n", path, qvxGetCodePathName(path), dividend,
                 ulps, count);
}

bool writeAccuracyCsv(const char* file, const std::vector<PathAccuracy>& acc,
                      const std::vector<PathExponents>* ex) {
    std::FILE* f = std::fopen(file, "wb");  // "\n" line ends on Windows too
    if (!f) return false;
    std::fprintf(f, "path,name,dividend,ulps,count\n");
    for (const PathAccuracy& pa : acc) {
        if (!pa.runs) continue;
        for (size_t d = 0; d <= kDividendCount; ++d) {
            const Tally& t = d < kDividendCount ? pa.perDividend[d] : pa.all;
            const std::string a = d < kDividendCount ? shortFloat(kAccuracyDividends[d]) : "all";
            for (int b = 0; b < kBuckets; ++b)
                if (t.hist[b])
                    writeCsvRow(f, pa.path, a.c_str(), bucketLabel(b).c_str(), t.hist[b]);
            if (t.nanMismatch) writeCsvRow(f, pa.path, a.c_str(), "NaN", t.nanMismatch);
        }
    }
    if (ex) writeExponentsCsv(f, *ex);
    // A write that failed on the way leaves the error flag; the close
    // reports what was still buffered.
    const bool failed = std::ferror(f) != 0;
    const int saved = errno;
    if (std::fclose(f) != 0) return false;
    if (failed) errno = saved ? saved : EIO;
    return !failed;
}

}  // namespace qvxinfo

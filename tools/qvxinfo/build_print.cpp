// The build section and --version.
#include <cstdio>

#include <qvx/codepath.h>
#include <qvx/replay.h>
#include <qvx/version.h>

#include "tools/qvxinfo/build_info.h"
#include "tools/qvxinfo/json_writer.h"
#include "tools/qvxinfo/reciprocal_cmd.h"

namespace qvxinfo {
namespace {

// An empty build type reads as "none". The text report, the JSON and --version all take the value
// from here, so the three agree.
const char* buildType() { return kBuild.buildType[0] ? kBuild.buildType : "none"; }

// The replay pair: what qvxiDiv divides by on a host that is not x86.
void printReplayPair() {
    int32_t path = 0;
    const QvxReciprocal* rcp = nullptr;
    // The status is kept and looked at only after the pair has been printed: a refusal adds a
    // line, and the pair shown above it is the one that stands.
    const qvxStatus s = qvxGetReplayPair(&path, &rcp);
    QvxReciprocalInfo info{};
    qvxReciprocalGetInfo(rcp, &info);
    std::printf("  Replay pair            path %d %s, ", int(path), qvxGetCodePathName(path));
    if (info.kind == qvxRcpExact)
        std::printf("the exact reciprocal\n");
    else
        std::printf("reciprocal of signature 0x%08X\n", unsigned(info.signature));
    if (s != qvxStsOk)
        std::printf("  QVX_REPLAY_PAIR        refused (%s); the built-in pair stands\n",
                    qvxGetStatusName(s));
}

}  // namespace

void printBuildText() {
    std::printf("\nBuild\n");
    std::printf("  Library version        %s  (qvxGetVersion; this tool's headers %s)\n",
                qvxGetVersion(), QVX_VERSION_STRING);
    std::printf("  Library                %s, %d-bit\n", kBuild.linkage, kBuild.bits);
    std::printf("  Compiler               %s %s\n", kBuild.compiler, kBuild.compilerVersion);
    std::printf("  Build type             %s\n", buildType());
    printReplayPair();
    std::printf("  Kernel files           instruction set and flags\n");
    for (size_t i = 0; i < kKernelFileCount; ++i) {
        const KernelFile& k = kKernelFiles[i];
        // An empty flags string is replaced by words here, while writeBuildJson passes it on as an
        // empty string, so a script can test for it.
        std::printf("    %-34s %-6s %s\n", k.file, k.isa,
                    k.flags[0] ? k.flags : "(the compiler's baseline)");
    }
}

// Opens and closes its own "build" object, so the caller must already be inside an open object for
// the key to be valid there.
void writeBuildJson(Json& j) {
    j.beginObject("build");
    j.str("library_version", qvxGetVersion());
    j.str("header_version", QVX_VERSION_STRING);
    j.str("linkage", kBuild.linkage);
    j.num("bits", kBuild.bits);
    j.str("compiler", kBuild.compiler);
    j.str("compiler_version", kBuild.compilerVersion);
    j.str("build_type", buildType());
    j.beginArray("kernel_files");
    for (size_t i = 0; i < kKernelFileCount; ++i) {
        j.beginObject();
        j.str("file", kKernelFiles[i].file);
        j.str("isa", kKernelFiles[i].isa);
        j.str("flags", kKernelFiles[i].flags);
        j.endObject();
    }
    j.endArray();
    j.endObject();
}

// The first line uses the version macro fixed when the tool was compiled, the second asks the
// library at run time. With a shared library the two can differ.
void printVersion() {
    std::printf("qvxinfo %s\n", QVX_VERSION_STRING);
    std::printf("library qvx %s (%s, %d-bit, %s %s, %s)\n", qvxGetVersion(), kBuild.linkage,
                kBuild.bits, kBuild.compiler, kBuild.compilerVersion, buildType());
}

// Writes members only, without opening or closing an object: the caller opens the document's
// object first and goes on adding to it afterwards.
void writeDocumentHead(Json& j) {
    j.num("schema_version", kSchemaVersion);
    j.str("version", qvxGetVersion());
    writeReplayJson(j);
}

}  // namespace qvxinfo

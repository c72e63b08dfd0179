// qvxReciprocalSaveFile never destroys: a save either replaces its target
// with the whole new file or leaves every entry of the folder as it was,
// with its bytes; a path that is not a regular file (or a link to one) is
// refused. Each case runs in a scratch folder of its own.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <string>
#include <vector>
#if !defined(_WIN32)
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <qvx/replay.h>

#include "support/platform.h"
#include "tests/replay/replay_support.h"
#include "tests/replay/synthetic_rcp.h"

namespace {

namespace fs = std::filesystem;
using namespace qvxtest;

std::vector<unsigned char> readBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}
void writeBytes(const fs::path& p, const std::vector<unsigned char>& b) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// What a folder holds: each entry's kind, link target and bytes.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
    std::map<std::string, std::string> s;
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
        const fs::file_status st = fs::symlink_status(e.path());
        std::string what = std::to_string(int(st.type()));
        if (fs::is_symlink(st)) {
            what += " -> " + fs::read_symlink(e.path()).string();
        } else if (fs::is_regular_file(st)) {
            const std::vector<unsigned char> b = readBytes(e.path());
            what += " " + std::string(b.begin(), b.end());
        }
        s[e.path().filename().string()] = what;
    }
    return s;
}

class SaveFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::path(testing::TempDir()) /
               ("qvx_save." + std::to_string(qvx::platform::processId()) + "." +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        table_ = tableFileBytes(syntheticEntry, kSyntheticZeroFrom);
        rcp_ = load(table_);
        ASSERT_NE(rcp_, nullptr);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    qvxStatus save(const fs::path& p) {
        return qvxReciprocalSaveFile(rcp_.get(), p.string().c_str());
    }

    fs::path dir_;
    std::vector<unsigned char> table_;
    RcpPtr rcp_;
};

TEST_F(SaveFile, WritesANewFileAndReplacesAnOldOneWithNothingLeftBeside) {
    const fs::path target = dir_ / "r.qvxrcp";
    ASSERT_EQ(save(target), qvxStsOk);
    EXPECT_EQ(readBytes(target), table_);
    // An older, shorter file (the exact reciprocal's 128 bytes) replaced.
    int32_t size = 0;
    qvxReciprocalSave(qvxReciprocalExact(), nullptr, 0, &size);
    std::vector<unsigned char> exact(static_cast<size_t>(size));
    qvxReciprocalSave(qvxReciprocalExact(), exact.data(), size, &size);
    writeBytes(target, exact);
#if !defined(_WIN32)
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
#endif
    ASSERT_EQ(save(target), qvxStsOk);
    EXPECT_EQ(readBytes(target), table_);
    const std::map<std::string, std::string> after = snapshot(dir_);
    EXPECT_EQ(after.size(), 1u) << "a temporary file was left beside the target";
#if !defined(_WIN32)
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "the replaced file's permissions were lost";
#endif
}

TEST_F(SaveFile, RefusesWhatIsNotARegularFileAndLeavesItThere) {
    fs::create_directory(dir_ / "folder");
    writeBytes(dir_ / "folder" / "inside", {1, 2, 3});
    std::vector<std::string> targets{"folder"};
#if !defined(_WIN32)
    ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    targets.push_back("fifo");
    // A reader, so that a save that opens the pipe fails the test instead
    // of blocking.
    const int reader = open((dir_ / "fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    // A device node where one can be made (root): a copy of the null device.
    if (mknod((dir_ / "null").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0)
        targets.push_back("null");
    fs::create_symlink("nowhere", dir_ / "dangling");
    targets.push_back("dangling");
    fs::create_symlink("folder", dir_ / "to-folder");
    targets.push_back("to-folder");
#endif
    const std::map<std::string, std::string> before = snapshot(dir_);
#if defined(_WIN32)
    // The null device, which a name in any folder reaches.
    EXPECT_EQ(qvxReciprocalSaveFile(rcp_.get(), "NUL"), qvxStsRcpFileError);
#endif
    for (const std::string& t : targets) {
        EXPECT_EQ(save(dir_ / t), qvxStsRcpFileError) << t;
        EXPECT_EQ(snapshot(dir_), before) << "after saving to " << t;
    }
    EXPECT_EQ(readBytes(dir_ / "folder" / "inside"), (std::vector<unsigned char>{1, 2, 3}));
    EXPECT_EQ(save(dir_ / "no-such-folder" / "r.qvxrcp"), qvxStsRcpFileError);
    EXPECT_EQ(snapshot(dir_), before);
#if !defined(_WIN32)
    close(reader);
#endif
}

#if !defined(_WIN32)
TEST_F(SaveFile, ALinkIsFollowedAndStays) {
    writeBytes(dir_ / "old", {9, 9, 9});
    fs::create_symlink("old", dir_ / "link");
    ASSERT_EQ(save(dir_ / "link"), qvxStsOk);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir_ / "link")));
    EXPECT_EQ(fs::read_symlink(dir_ / "link"), fs::path("old"));
    EXPECT_EQ(readBytes(dir_ / "old"), table_);
    EXPECT_EQ(snapshot(dir_).size(), 2u);
}

// A write that fails part way (a file-size limit below the file's size, the
// way a full disk fails it), in a child process: the target, a link to it
// and everything else keep their bytes, and no temporary file is left.
TEST_F(SaveFile, AFailedWriteLeavesEverythingAsItWas) {
    const std::vector<unsigned char> good = tableFileBytes(syntheticEntry, kSyntheticZeroFrom - 1);
    ASSERT_EQ(good.size(), 8320u);
    ASSERT_NE(good, table_);
    for (const char* through : {"target", "link"}) {
        SCOPED_TRACE(through);
        writeBytes(dir_ / "target", good);
        fs::remove(dir_ / "link");
        fs::create_symlink("target", dir_ / "link");
        const std::map<std::string, std::string> before = snapshot(dir_);
        const std::string path = (dir_ / through).string();
        std::fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::signal(SIGXFSZ, SIG_IGN);
            const struct rlimit limit = {4096, 4096};
            setrlimit(RLIMIT_FSIZE, &limit);
            errno = 0;
            const qvxStatus s = qvxReciprocalSaveFile(rcp_.get(), path.c_str());
            _exit(s == qvxStsRcpFileError && errno == EFBIG ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "the save did not fail with qvxStsRcpFileError and EFBIG";
        EXPECT_EQ(snapshot(dir_), before);
        EXPECT_EQ(readBytes(dir_ / "target"), good);
    }
}

// A file that cannot be opened for writing is not replaced (the rename
// could), unless by root, whom no permission stops.
TEST_F(SaveFile, AReadOnlyFileStays) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes any file";
    writeBytes(dir_ / "ro", {7});
    ASSERT_EQ(chmod((dir_ / "ro").c_str(), 0444), 0);
    EXPECT_EQ(save(dir_ / "ro"), qvxStsRcpFileError);
    EXPECT_EQ(readBytes(dir_ / "ro"), (std::vector<unsigned char>{7}));
    EXPECT_EQ(snapshot(dir_).size(), 1u);
}
#endif

}  // namespace

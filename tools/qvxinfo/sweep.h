// What the sweeps share: the rows of a call, aligned, and a pool of
// threads that works through the calls of a path while showing progress.
#ifndef QVX_TOOLS_QVXINFO_SWEEP_H
#define QVX_TOOLS_QVXINFO_SWEEP_H

#include <cstddef>
#include <cstdint>
#include <functional>

namespace qvxinfo {

// One call's images, each `count` floats starting at `alignment`; a
// failed allocation ends the program.
struct CallRows {
    CallRows(size_t count, size_t alignment);
    CallRows(const CallRows&) = delete;
    CallRows& operator=(const CallRows&) = delete;
    ~CallRows();
    float* divisor;
    float* dividend;
    float* dst;
};

// Runs the calls of one path after another on every processor (up to 32
// threads). Progress goes to standard error when it is a terminal, as a
// share of all `runnable` paths; the line is cleared, `clearWidth` wide,
// when the sweep ends.
class Sweep {
public:
    Sweep(const char* what, size_t runnable, int clearWidth);
    ~Sweep();
    unsigned threads() const { return threads_; }
    // work(thread, item, rows) for every item below `items`, on the path
    // already set; each thread has its own rows of `rowFloats`.
    using Work = std::function<void(unsigned thread, uint32_t item, CallRows& rows)>;
    void runPath(int32_t path, uint32_t items, size_t rowFloats, size_t alignment,
                 const Work& work);

private:
    const char* what_;
    size_t runnable_, done_ = 0;
    int clearWidth_;
    bool progress_;
    unsigned threads_;
};

}  // namespace qvxinfo

#endif

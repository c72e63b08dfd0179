// Built against the installed package with <qvx/qvx.hpp> alone: on every
// path this processor runs, qvx::divide of images held in std::vectors
// gives the bits and status of the C call, and a null view its status.
#include <cstdio>
#include <cstring>
#include <vector>

#include <qvx/qvx.hpp>

int main() {
    const int32_t w = 37, h = 3, step = 40 * 4;  // rows padded by 3 elements
    std::vector<float> n(40 * h), d(40 * h);
    for (std::size_t i = 0; i < n.size(); ++i) {
        n[i] = 12750.0f - float(i) * 3.25f;
        d[i] = i % 17 == 5 ? 0.0f : 204.0f + float(i % 11) * 0.7f;
    }
    const qvx::image_view<const float> dividend(n, w, h, step), divisor(d, w, h, step);
    int ran = 0;
    for (int32_t p = 0; p < qvx::path_count(); ++p) {
        if (qvx::set_path(p)) continue;  // this processor cannot run it
        std::vector<float> cpp(n.size(), -1.0f), c(n.size(), -1.0f);
        const std::error_code ec =
            qvx::divide(dividend, divisor, qvx::image_view<float>(cpp, w, h, step));
        const qvxStatus s = qvxiDiv(d.data(), step, n.data(), step, c.data(), step, QvxSize{w, h});
        if (ec.value() != s || ec != qvx::errc::zero_divisor ||
            std::memcmp(cpp.data(), c.data(), c.size() * sizeof(float)) != 0) {
            std::printf("path %d: qvx::divide gives %s, qvxiDiv %s, or other bits\n", int(p),
                        ec.message().c_str(), qvxGetStatusString(s));
            return 1;
        }
        ++ran;
    }
    std::vector<float> q(4, 7.0f);
    const std::error_code null =
        qvx::divide(qvx::image_view<const float>(), divisor, qvx::image_view<float>(q, 4, 1));
    if (null != qvx::errc::null_ptr || null.message() != qvxGetStatusString(qvxStsNullPtr) ||
        q[0] != 7.0f) {
        std::printf("a null view: %s\n", null.message().c_str());
        return 1;
    }
    std::printf("c++ layer consumer: the C call's bits on %d paths\n", ran);
    return ran > 0 ? 0 : 1;
}

// Uses every part of <qvx/qvx.hpp> once, for the compilers, standards and
// exception settings of header_builds.sh; never run.
#include <array>
#include <complex>
#include <string>
#include <vector>

#include <qvx/qvx.hpp>

namespace {

// Found by argument-dependent lookup at instantiation: false where the
// throwing twins are left out.
template <class V, class = void>
struct has_throwing_twins : std::false_type {};
// The unqualified call depends on V, so a missing divide_or_throw is a substitution failure that
// leaves the false primary template in place. Written as qvx::divide_or_throw it would be looked
// up when the template is parsed, and a build without exceptions would stop here.
template <class V>
struct has_throwing_twins<V, std::void_t<decltype(divide_or_throw(
                                 std::declval<V>(), std::declval<V>(), std::declval<V>()))>>
    : std::true_type {};
static_assert(has_throwing_twins<qvx::image_view<float>>::value == bool(QVX_HPP_EXCEPTIONS),
              "the _or_throw twins exist exactly where exceptions do");

}  // namespace

// check has external linkage, so a compiler may not drop its body as unused, and this separate
// declaration satisfies warnings that ask for a previous one.
int check();
int check() {
    std::vector<float> a(8, 1.0f), b(8, 2.0f), c(8);
    std::array<float, 8> d{};
    // The step is in bytes: 16 is 4 floats of 4 bytes, the packed row length spelled out, so the 8
    // elements of d hold both rows.
    const qvx::image_view<const float> n(a, 4, 2), q(d, 4, 2, 16);
    const qvx::image_view<float> out(c.data(), 4, 2);
    std::error_code ec = qvx::divide(n, q, out);
    ec = qvx::divide_parallel(n, q, out, 2);
    ec = qvx::divide_row(a, b, c);
    // The rows of a view come as spans, mutable for out and const for n and q; the call above has
    // vectors converted to the same parameter types.
    ec = qvx::divide_row(n.row(1), q.row(1), out.row(1));
    std::vector<double> f(3);
    ec = qvx::divide_row(f, f, f);
    std::vector<std::complex<double>> z(3);
    ec = qvx::divide_row(z, z, z);
    std::vector<std::complex<float>> w(3);
    ec = qvx::divide_row_rcp(w, w, w);
    ec = qvx::divide_row_guarded(w, w, w);
    ec = qvx::divide_scalar_by_row(2.0f, a, c);
    std::vector<int32_t> i(3);
    std::vector<int16_t> h(3);
    // The element types choose between the two overloads: 32-bit by 32-bit with 32-bit quotients,
    // then 32-bit by 16-bit with 16-bit quotients.
    ec = qvx::divide_scaled(i, i, i, 1);
    ec = qvx::divide_scaled(i, h, h, 1);
    ec = qvx::select_path();
    ec = qvx::select_path_for_type(-1);
    ec = qvx::set_path(qvx::active_path());
    QvxFeatureMask m = qvx::enabled_features() | qvx::path_requirements(0);
    ec = qvx::cpu_features(m);
    ec = qvx::set_enabled_features(m);
    const bool named = !qvx::path_name(0).empty() && !qvx::path_description(0).empty() &&
                       !qvx::path_kernel(0).empty() && !qvx::feature_label(0).empty();
    const CpuDescription cpu = qvx::describe_cpu();
    {
        // Both guards are named, because an unnamed temporary would be destroyed at the end of its
        // own statement. The braces also end the guard x before the float x declared further down.
        const qvx::mxcsr_guard g(0x6000, 0x6000);
        const qvx::x87_control_guard x;
    }
    // s starts empty and is filled through a reference by the calls that follow, while each status
    // goes to ec.
    qvx::reciprocal r = qvx::reciprocal::exact(), s;
    ec = qvx::reciprocal::capture(s);
    ec = qvx::reciprocal::load("file", s);
    std::vector<unsigned char> bytes;
    ec = r.save(bytes);
    ec = qvx::reciprocal::from_bytes(bytes, s);
    ec = r.save("file");
    float x = 0.0f;
    ec = r.of(qvxRcpForm128, 2.0f, x);
    ec = r.check(qvxRcpForm128, 0, 16);
    ec = qvx::divide_replay(0, r, n, q, out, qvx::row_residues{0, 4, 8});
    ec = qvx::divide_row_replay(0, r, a, b, c);
    ec = qvx::divide_scalar_by_row_replay(r, 1.0f, a, c);
    ec = qvx::divide_row_rcp_replay(r, w, w, w);
    ec = qvx::divide_row_guarded_replay(r, w, w, w);
    uint32_t domain = 0;
    ec = qvx::divide_replay_parallel(0, r, n, q, out, 2, qvx::row_residues{0, 4, 8});
    ec = qvx::divide_replay_parallel_domain(0, r, n, q, out, domain);
    // 0x1F80 is the power-on MXCSR: all exceptions masked, rounding to nearest, no flushing of
    // denormals.
    ec = qvx::divide_replay_with_csr(0, r, 0x1F80, n, q, out);
    ec = qvx::divide_row_replay_with_csr(0, r, 0x1F80, a, b, c);
    ec = qvx::divide_scalar_by_row_replay_with_csr(r, 0x1F80, 1.0f, a, c);
    ec = qvx::divide_row_rcp_replay_with_csr(r, 0x1F80, w, w, w);
    ec = qvx::divide_row_guarded_replay_with_csr(r, 0x1F80, w, w, w);
    int32_t pairPath = 0;
    ec = qvx::set_replay_pair(5);
    ec = qvx::set_replay_pair(0, r);
    ec = qvx::get_replay_pair(pairPath, s);
    std::string found;
    ec = qvx::reciprocal::folder(found);
    ec = qvx::reciprocal::find("exact", found);
    ec = qvx::fp_control_available();
    ec = qvx::permit_cpu_type(70);
    const bool listed = qvx::features_enabled(m) && qvx::cpu_type_permitted(70) &&
                        !qvx::feature_name(0).empty() && !qvx::status_name(ec).empty();
#if QVX_HPP_EXCEPTIONS
    try {
        ec = qvx::divide_or_throw(n, q, out);
        ec = qvx::divide_row_or_throw(f, f, f);
        qvx::reciprocal t = qvx::reciprocal::load_or_throw("file");
        bytes = t.save_or_throw();
        ec = qvx::divide_replay_parallel_or_throw(0, t, n, q, out);
        ec = qvx::divide_replay_with_csr_or_throw(0, t, 0x1F80, n, q, out);
        ec = qvx::divide_scalar_by_row_replay_with_csr_or_throw(t, 0x1F80, 1.0f, a, c);
        ec = qvx::set_replay_pair_or_throw(5, t);
        found = qvx::reciprocal::find_or_throw("exact") + qvx::reciprocal::folder_or_throw();
    } catch (const qvx::error& e) {
        ec = e.code();
    }
#endif
    const bool bad = ec == qvx::errc::null_ptr || ec == qvx::condition::error || qvx::failed(ec);
    // The sum reads results that would otherwise be set and not used, and it requires each
    // accessor's return type to convert to int.
    return int(bad) + int(named) + int(cpu.family) + int(r.info().kind) + int(r.same_results(s)) +
           int(x) + int(n(1, 1)) + int(out.subview(1, 1, 1, 1).width()) + int(domain) + pairPath +
           int(listed) + int(found.size());
}

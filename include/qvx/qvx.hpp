// The C++17 interface of qvx: typed image and row views, std::error_code
// statuses, RAII owners and guards over the C operations of <qvx/qvx.h>.
// Header only: libqvx keeps its C interface and exports nothing for it.
//
// Every operation returns a std::error_code: empty on success, else of
// qvx::category() with the qvxStatus value (warnings positive, errors
// negative). With exceptions enabled, each also has an _or_throw twin that
// throws qvx::error where the C call fails and returns the rest (success
// or a warning). Divisions name their images in the order of the quotient:
// divide(dividend, divisor, dst) computes dst = dividend / divisor, where
// the C calls take the divisor first.
#ifndef QVX_QVX_HPP
#define QVX_QVX_HPP

#include <complex>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include <qvx/qvx.h>

#if __cplusplus >= 202002L && defined(__has_include)
#if __has_include(<span>)
#include <span>
#endif
#endif

#if defined(__cpp_exceptions) || defined(__EXCEPTIONS) || defined(_CPPUNWIND)
#define QVX_HPP_EXCEPTIONS 1
#else
#define QVX_HPP_EXCEPTIONS 0
#endif

namespace qvx {

// ---------------------------------------------------------------- rows

#if defined(__cpp_lib_span) && __cpp_lib_span >= 202002L
template <class T>
using span = std::span<T>;
#else
// The part of std::span the interface needs, for C++17.
template <class T>
class span {
    template <class C>
    using element_of = std::remove_pointer_t<decltype(std::data(std::declval<C&>()))>;
    template <class C>
    using from_container = std::enable_if_t<
        !std::is_same_v<std::remove_cv_t<C>, span> &&
        std::is_convertible_v<element_of<C> (*)[], T (*)[]> &&
        std::is_convertible_v<decltype(std::size(std::declval<C&>())), std::size_t>>;

public:
    using element_type = T;
    using value_type = std::remove_cv_t<T>;
    using size_type = std::size_t;
    using pointer = T*;
    using reference = T&;
    using iterator = T*;

    constexpr span() noexcept = default;
    constexpr span(T* data, std::size_t size) noexcept : data_(data), size_(size) {}
    // As std::span: a temporary container only for const elements.
    template <class C,
              class = std::enable_if_t<std::is_lvalue_reference_v<C> || std::is_const_v<T>>,
              class = from_container<std::remove_reference_t<C>>>
    constexpr span(C&& c) noexcept : data_(std::data(c)), size_(std::size(c)) {}

    constexpr T* data() const noexcept { return data_; }
    constexpr std::size_t size() const noexcept { return size_; }
    constexpr bool empty() const noexcept { return size_ == 0; }
    constexpr T& operator[](std::size_t i) const noexcept { return data_[i]; }
    constexpr T* begin() const noexcept { return data_; }
    constexpr T* end() const noexcept { return data_ + size_; }

private:
    T* data_ = nullptr;
    std::size_t size_ = 0;
};
#endif

// ---------------------------------------------------------------- images

// A single-channel image: the first element of the first row, width and
// height in elements, and the step between row starts in bytes (any value;
// element and row access need a multiple of alignof(T), the operations do
// not). A view owns nothing. image_view<const T> reads; image_view<T>
// converts to it, never the reverse.
template <class T>
class image_view {
    using byte = std::conditional_t<std::is_const_v<T>, const unsigned char, unsigned char>;
    template <class C>
    using element_of = std::remove_pointer_t<decltype(std::data(std::declval<C&>()))>;

public:
    using element_type = T;

    constexpr image_view() noexcept = default;
    // Rows of `width` elements `step` bytes apart.
    constexpr image_view(T* data, int32_t width, int32_t height, int32_t step) noexcept
        : data_(data), width_(width), height_(height), step_(step) {}
    // Rows without padding.
    constexpr image_view(T* data, int32_t width, int32_t height) noexcept
        : image_view(data, width, height, packedStep(width)) {}
    // Over a container with data() and size() (std::vector, std::array, a
    // span; a C array is taken as a pointer). A buffer too small for the
    // rows gives a view without data, which every operation refuses
    // (errc::null_ptr) without writing anything.
    template <class C,
              class = std::enable_if_t<
                  std::is_convertible_v<element_of<C> (*)[], T (*)[]> &&
                  std::is_convertible_v<decltype(std::size(std::declval<C&>())), std::size_t>>>
    image_view(C& buffer, int32_t width, int32_t height, int32_t step) noexcept
        : image_view(fits(std::size(buffer), width, height, step) ? std::data(buffer) : nullptr,
                     width, height, step) {}
    template <class C,
              class = std::enable_if_t<
                  std::is_convertible_v<element_of<C> (*)[], T (*)[]> &&
                  std::is_convertible_v<decltype(std::size(std::declval<C&>())), std::size_t>>>
    image_view(C& buffer, int32_t width, int32_t height) noexcept
        : image_view(buffer, width, height, packedStep(width)) {}
    // image_view<float> to image_view<const float>.
    template <class U, class = std::enable_if_t<!std::is_same_v<U, T> &&
                                                std::is_convertible_v<U (*)[], T (*)[]>>>
    constexpr image_view(const image_view<U>& v) noexcept
        : image_view(v.data(), v.width(), v.height(), v.step()) {}

    constexpr T* data() const noexcept { return data_; }
    constexpr int32_t width() const noexcept { return width_; }
    constexpr int32_t height() const noexcept { return height_; }
    constexpr int32_t step() const noexcept { return step_; }
    constexpr QvxSize size() const noexcept { return QvxSize{width_, height_}; }

    T* row_data(int32_t y) const noexcept {
        return reinterpret_cast<T*>(reinterpret_cast<byte*>(data_) + std::ptrdiff_t(y) * step_);
    }
    span<T> row(int32_t y) const noexcept { return span<T>(row_data(y), std::size_t(width_)); }
    T& operator()(int32_t x, int32_t y) const noexcept { return row_data(y)[x]; }
    // The region of `width` by `height` elements from (x, y), same step.
    image_view subview(int32_t x, int32_t y, int32_t width, int32_t height) const noexcept {
        return image_view(row_data(y) + x, width, height, step_);
    }

private:
    // Steps that int32_t cannot hold become 0, which the operations refuse.
    static constexpr int32_t packedStep(int32_t width) noexcept {
        const int64_t s = int64_t(width) * int64_t(sizeof(T));
        return s > INT32_MAX ? 0 : int32_t(s);
    }
    // Only regions the C checks would pass are measured; the others go to
    // them as they are, for their own status.
    static bool fits(std::size_t elements, int32_t width, int32_t height, int32_t step) noexcept {
        if (width < 1 || height < 1 || step < 1) return true;
        const uint64_t need = uint64_t(height - 1) * uint64_t(step) + uint64_t(width) * sizeof(T);
        return need <= uint64_t(elements) * sizeof(T);
    }

    T* data_ = nullptr;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t step_ = 0;
};

// ---------------------------------------------------------------- errors

// The statuses other than qvxStsOk, with their values.
enum class errc : int32_t {
    zero_divisor = qvxStsZeroDivisor,
    foreign_vendor = qvxStsForeignVendor,
    unknown_cpu_type = qvxStsUnknownCpuType,
    cpu_unsupported = qvxStsCpuUnsupported,
    bad_size = qvxStsBadSize,
    null_ptr = qvxStsNullPtr,
    out_of_range = qvxStsOutOfRange,
    no_code_path = qvxStsNoCodePath,
    bad_step = qvxStsBadStep,
    no_sse2 = qvxStsNoSse2,
    rcp_file_error = qvxStsRcpFileError,
    rcp_bad_format = qvxStsRcpBadFormat,
    rcp_bad_version = qvxStsRcpBadVersion,
    rcp_bad_checksum = qvxStsRcpBadChecksum,
    rcp_not_tabular = qvxStsRcpNotTabular,
    rcp_no_wide_form = qvxStsRcpNoWideForm,
    replay_overlap = qvxStsReplayOverlap,
};

// What a status means for the caller: a warning (positive: the work was
// done) or an error (negative: nothing was read or written).
enum class condition : int { warning = 1, error = 2 };

namespace detail {

class condition_category_impl final : public std::error_category {
public:
    const char* name() const noexcept override { return "qvx condition"; }
    std::string message(int c) const override {
        switch (condition(c)) {
            case condition::warning:
                return "warning: the work was done";
            case condition::error:
                return "error: nothing was read or written";
        }
        return "unknown condition";
    }
};

}  // namespace detail

inline const std::error_category& condition_category() noexcept {
    static const detail::condition_category_impl c;
    return c;
}

namespace detail {

class category_impl final : public std::error_category {
public:
    const char* name() const noexcept override { return "qvx"; }
    std::string message(int status) const override { return qvxGetStatusString(status); }
    std::error_condition default_error_condition(int status) const noexcept override {
        if (status > 0) return {int(condition::warning), condition_category()};
        if (status < 0) return {int(condition::error), condition_category()};
        return {0, *this};
    }
};

}  // namespace detail

// The category of the library's statuses: message() is qvxGetStatusString.
inline const std::error_category& category() noexcept {
    static const detail::category_impl c;
    return c;
}

inline std::error_code make_error_code(errc e) noexcept { return {int(e), category()}; }
inline std::error_condition make_error_condition(condition c) noexcept {
    return {int(c), condition_category()};
}
// A C status as an error code; qvxStsOk is the empty std::error_code(), as
// the standard library's calls report success.
inline std::error_code to_error_code(qvxStatus status) noexcept {
    return status ? std::error_code(status, category()) : std::error_code();
}

// The status's identifier (qvxGetStatusName: "qvxStsNullPtr"; "qvxStsOk"
// for success); empty for a code of another category or a value that is no
// status.
inline std::string_view status_name(const std::error_code& ec) noexcept {
    const char* s = !ec                           ? qvxGetStatusName(qvxStsOk)
                    : ec.category() == category() ? qvxGetStatusName(ec.value())
                                                  : nullptr;
    return s ? s : std::string_view();
}

// True for an error of the library or any non-zero code of another category.
inline bool failed(const std::error_code& ec) noexcept {
    return ec.category() == category() ? ec.value() < 0 : bool(ec);
}

}  // namespace qvx

namespace std {
template <>
struct is_error_code_enum<qvx::errc> : true_type {};
template <>
struct is_error_condition_enum<qvx::condition> : true_type {};
}  // namespace std

namespace qvx {

#if QVX_HPP_EXCEPTIONS
// What the _or_throw operations throw: code() is the status, what() names
// the C call and gives the status text.
class error : public std::system_error {
public:
    error(std::error_code ec, const char* call) : std::system_error(ec, call) {}
};

namespace detail {
// Throws where the C call failed; returns success and warnings.
inline std::error_code check(std::error_code ec, const char* call) {
    if (failed(ec)) throw error(ec, call);
    return ec;
}
}  // namespace detail
#endif

// ---------------------------------------------------------------- division

namespace detail {

inline bool same_size(QvxSize a, QvxSize b) noexcept {
    return a.width == b.width && a.height == b.height;
}
// Three images of one size go to the C call; a null one gets its status
// there, a size that differs is bad_size before it.
template <class F>
std::error_code images(image_view<const float> dividend, image_view<const float> divisor,
                       image_view<float> dst, F call) noexcept {
    const bool present = dividend.data() && divisor.data() && dst.data();
    if (present &&
        !(same_size(dividend.size(), dst.size()) && same_size(divisor.size(), dst.size())))
        return errc::bad_size;
    return to_error_code(call(dst.size()));
}
// Rows of one length; a length that int32_t cannot hold, or lengths that
// differ, are bad_size after the null rows.
template <class A, class B, class C>
bool rows_fit(span<A> a, span<B> b, span<C> c, int32_t& len, std::error_code& ec) noexcept {
    if ((a.size() && !a.data()) || (b.size() && !b.data()) || (c.size() && !c.data())) {
        ec = errc::null_ptr;
        return false;
    }
    if (a.size() != c.size() || b.size() != c.size() || c.size() > std::size_t(INT32_MAX)) {
        ec = errc::bad_size;
        return false;
    }
    len = int32_t(c.size());
    return true;
}
// A kernel's result: non-zero when it met a zero divisor.
inline std::error_code kernel_result(int32_t r) noexcept {
    return r ? make_error_code(errc::zero_divisor) : std::error_code();
}

template <class T, class C>
const C* as_c(const std::complex<T>* p) noexcept {
    return reinterpret_cast<const C*>(p);
}
template <class T, class C>
C* as_c(std::complex<T>* p) noexcept {
    return reinterpret_cast<C*>(p);
}
static_assert(sizeof(std::complex<float>) == sizeof(QvxComplexF32), "complex layout");
static_assert(sizeof(std::complex<double>) == sizeof(QvxComplexF64), "complex layout");

}  // namespace detail

// dst = dividend / divisor on the selected path (qvxiDiv). The three views
// must have one size (else errc::bad_size); errc::zero_divisor is a
// warning: every quotient is written.
inline std::error_code divide(image_view<const float> dividend, image_view<const float> divisor,
                              image_view<float> dst) noexcept {
    return detail::images(dividend, divisor, dst, [&](QvxSize s) {
        return qvxiDiv(divisor.data(), divisor.step(), dividend.data(), dividend.step(), dst.data(),
                       dst.step(), s);
    });
}

// The same bits on up to `threads` threads (qvxiDivParallel; 0: the cores
// this process may use).
inline std::error_code divide_parallel(image_view<const float> dividend,
                                       image_view<const float> divisor, image_view<float> dst,
                                       int32_t threads = 0) noexcept {
    return detail::images(dividend, divisor, dst, [&](QvxSize s) {
        return qvxiDivParallel(divisor.data(), divisor.step(), dividend.data(), dividend.step(),
                               dst.data(), dst.step(), s, threads);
    });
}

// divide_parallel with the domain check in its bands
// (qvxiDivParallelDomain): `domain` gets the qvxDomain... bits of the
// quotients where the call succeeds (zero_divisor included).
inline std::error_code divide_parallel_domain(image_view<const float> dividend,
                                              image_view<const float> divisor,
                                              image_view<float> dst, uint32_t& domain,
                                              int32_t threads = 0) noexcept {
    return detail::images(dividend, divisor, dst, [&](QvxSize s) {
        return qvxiDivParallelDomain(divisor.data(), divisor.step(), dividend.data(),
                                     dividend.step(), dst.data(), dst.step(), s, threads, &domain);
    });
}

// One row on the selected path (qvxDivVec); rows of one length.
inline std::error_code divide_row(span<const float> dividend, span<const float> divisor,
                                  span<float> dst) noexcept {
    std::error_code ec;
    int32_t len = 0;
    if (!detail::rows_fit(dividend, divisor, dst, len, ec)) return ec;
    return to_error_code(qvxDivVec(divisor.data(), dividend.data(), dst.data(), len));
}

// The further kernels. Rows of one length (else errc::bad_size); empty rows
// touch nothing and succeed, as the kernels' len 0 does. errc::zero_divisor
// where the kernel reports a zero divisor (its mask, where it has one, is
// the C call's).

// divRowF64.
inline std::error_code divide_row(span<const double> dividend, span<const double> divisor,
                                  span<double> dst) noexcept {
    std::error_code ec;
    int32_t len = 0;
    if (!detail::rows_fit(dividend, divisor, dst, len, ec)) return ec;
    return detail::kernel_result(divRowF64(divisor.data(), dividend.data(), dst.data(), len));
}

// divRowComplexF64.
inline std::error_code divide_row(span<const std::complex<double>> dividend,
                                  span<const std::complex<double>> divisor,
                                  span<std::complex<double>> dst) noexcept {
    using detail::as_c;
    std::error_code ec;
    int32_t len = 0;
    if (!detail::rows_fit(dividend, divisor, dst, len, ec)) return ec;
    return detail::kernel_result(divRowComplexF64(as_c<double, QvxComplexF64>(divisor.data()),
                                                  as_c<double, QvxComplexF64>(dividend.data()),
                                                  as_c<double, QvxComplexF64>(dst.data()), len));
}

// divRowComplexRcp: a refined reciprocal of the squared magnitude (SSE).
inline std::error_code divide_row_rcp(span<const std::complex<float>> dividend,
                                      span<const std::complex<float>> divisor,
                                      span<std::complex<float>> dst) noexcept {
    using detail::as_c;
    std::error_code ec;
    int32_t len = 0;
    if (!detail::rows_fit(dividend, divisor, dst, len, ec)) return ec;
    return detail::kernel_result(divRowComplexRcp(as_c<float, QvxComplexF32>(divisor.data()),
                                                  as_c<float, QvxComplexF32>(dividend.data()),
                                                  as_c<float, QvxComplexF32>(dst.data()), len));
}

// divRowComplexGuarded: exact division where the reciprocal would not do
// (SSSE3).
inline std::error_code divide_row_guarded(span<const std::complex<float>> dividend,
                                          span<const std::complex<float>> divisor,
                                          span<std::complex<float>> dst) noexcept {
    using detail::as_c;
    std::error_code ec;
    int32_t len = 0;
    if (!detail::rows_fit(dividend, divisor, dst, len, ec)) return ec;
    return detail::kernel_result(divRowComplexGuarded(as_c<float, QvxComplexF32>(divisor.data()),
                                                      as_c<float, QvxComplexF32>(dividend.data()),
                                                      as_c<float, QvxComplexF32>(dst.data()), len));
}

// dst[i] = dividend / divisor[i] (divScalarByRowRcp, SSE).
inline std::error_code divide_scalar_by_row(float dividend, span<const float> divisor,
                                            span<float> dst) noexcept {
    std::error_code ec;
    int32_t len = 0;
    if (!detail::rows_fit(divisor, divisor, dst, len, ec)) return ec;
    return detail::kernel_result(divScalarByRowRcp(divisor.data(), &dividend, dst.data(), len));
}

// dst[i] = dividend[i] / divisor[i] * 2^-scale_factor, rounded by the
// current mode and saturated (divRowS32Scaled), and with 16-bit divisors
// and results (divRowS32ByS16Scaled).
inline std::error_code divide_scaled(span<const int32_t> dividend, span<const int32_t> divisor,
                                     span<int32_t> dst, int32_t scale_factor) noexcept {
    std::error_code ec;
    int32_t len = 0;
    if (!detail::rows_fit(dividend, divisor, dst, len, ec)) return ec;
    return detail::kernel_result(
        divRowS32Scaled(divisor.data(), dividend.data(), dst.data(), len, scale_factor));
}
inline std::error_code divide_scaled(span<const int32_t> dividend, span<const int16_t> divisor,
                                     span<int16_t> dst, int32_t scale_factor) noexcept {
    std::error_code ec;
    int32_t len = 0;
    if (!detail::rows_fit(dividend, divisor, dst, len, ec)) return ec;
    return detail::kernel_result(
        divRowS32ByS16Scaled(divisor.data(), dividend.data(), dst.data(), len, scale_factor));
}

// ---------------------------------------------------------------- paths

// The selection: automatic (qvxSelectCodePath), forced by processor-type
// code with the processor checked (qvxSelectCodePathByTypeChecked; -1 is
// automatic), or by path index (qvxSetCodePathIndex). Warnings say how a
// path was reached; an error changed nothing.
inline std::error_code select_path() noexcept { return to_error_code(qvxSelectCodePath()); }
inline std::error_code select_path_for_type(int32_t cpu_type) noexcept {
    return to_error_code(qvxSelectCodePathByTypeChecked(cpu_type));
}
inline std::error_code set_path(int32_t index) noexcept {
    return to_error_code(qvxSetCodePathIndex(index));
}

// The path the next division runs (0 to 5).
inline int32_t active_path() noexcept { return qvxGetCodePathIndex(); }
// How many paths there are: indices 0 to path_count() - 1.
inline int32_t path_count() noexcept {
    int32_t n = 0;
    while (qvxGetCodePathName(n)) ++n;
    return n;
}
// A path's short name, description and row kernel; empty outside the paths.
inline std::string_view path_name(int32_t index) noexcept {
    const char* s = qvxGetCodePathName(index);
    return s ? s : std::string_view();
}
inline std::string_view path_description(int32_t index) noexcept {
    const char* s = qvxGetCodePathDescription(index);
    return s ? s : std::string_view();
}
inline std::string_view path_kernel(int32_t index) noexcept {
    const char* s = qvxGetCodePathKernel(index);
    return s ? s : std::string_view();
}
// The features the processor must report for set_path(index).
inline QvxFeatureMask path_requirements(int32_t index) noexcept {
    return qvxGetCodePathRequirements(index);
}

// The processor's feature mask (qvxGetCpuFeatures on leaf 1).
inline std::error_code cpu_features(QvxFeatureMask& mask) noexcept {
    QvxFeatureMask m = 0;
    const qvxStatus s = qvxGetCpuFeatures(&m, nullptr);
    if (s == qvxStsOk) mask = m;
    return to_error_code(s);
}
inline QvxFeatureMask enabled_features() noexcept { return qvxGetEnabledFeatures(); }
inline std::error_code set_enabled_features(QvxFeatureMask features) noexcept {
    return to_error_code(qvxSetEnabledFeatures(features));
}
// True where every bit of `features` is enabled (so for 0).
inline bool features_enabled(QvxFeatureMask features) noexcept {
    return qvxAreFeaturesEnabled(features) == 1;
}
// A feature bit's label ("SSE4.1") and its macro's identifier
// ("qvxFeatSse41"); empty for bits that name none.
inline std::string_view feature_label(int32_t bit) noexcept {
    const char* s = qvxGetFeatureLabel(bit);
    return s ? s : std::string_view();
}
inline std::string_view feature_name(int32_t bit) noexcept {
    const char* s = qvxGetFeatureName(bit);
    return s ? s : std::string_view();
}
// Type code 70 names the wide-vector processors: the automatic selection
// takes the wide-vector path only while it is permitted (from the start).
inline std::error_code permit_cpu_type(int32_t cpu_type) noexcept {
    return to_error_code(qvxPermitCpuType(cpu_type));
}
inline bool cpu_type_permitted(int32_t cpu_type) noexcept {
    return qvxIsCpuTypePermitted(cpu_type) == 1;
}

// The processor description record (describeCpu), read afresh.
inline CpuDescription describe_cpu() noexcept {
    CpuDescription d{};
    describeCpu(&d);
    return d;
}

// ---------------------------------------------------------------- FP guards

// Restores the calling thread's MXCSR, the whole word with its exception
// flags, when it ends; read the flags you need before. Made with a value
// and a mask, it also sets (value & mask) | (old & ~mask) for its scope.
class mxcsr_guard {
public:
    mxcsr_guard() noexcept : saved_(fpGetMxcsr()) {}
    mxcsr_guard(uint32_t value, uint32_t mask) noexcept : saved_(fpSetMxcsrMasked(value, mask)) {}
    ~mxcsr_guard() { fpLoadMxcsr(saved_); }
    mxcsr_guard(const mxcsr_guard&) = delete;
    mxcsr_guard& operator=(const mxcsr_guard&) = delete;

    uint32_t saved() const noexcept { return saved_; }

private:
    uint32_t saved_;
};

// The same for the x87 control word (read without waiting, restored by a
// waiting load, which raises an exception pending by then if the restored
// word unmasks it).
class x87_control_guard {
public:
    x87_control_guard() noexcept : saved_(fpGetX87Control()) {}
    x87_control_guard(uint32_t value, uint32_t mask) noexcept
        : saved_(fpSetX87ControlMasked(value, mask)) {}
    ~x87_control_guard() { fpLoadX87Control(saved_); }
    x87_control_guard(const x87_control_guard&) = delete;
    x87_control_guard& operator=(const x87_control_guard&) = delete;

    uint32_t saved() const noexcept { return saved_; }

private:
    uint32_t saved_;
};

// ---------------------------------------------------------------- replay

using reciprocal_info = QvxReciprocalInfo;
using row_residues = QvxRowResidues;

// A processor's approximate reciprocal, owned: move-only, freed when it
// ends. Empty when default-made or moved from; operations on an empty one
// return errc::null_ptr.
class reciprocal {
public:
    reciprocal() noexcept = default;
    reciprocal(reciprocal&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    reciprocal& operator=(reciprocal&& o) noexcept {
        if (this != &o) {
            reset();
            p_ = std::exchange(o.p_, nullptr);
        }
        return *this;
    }
    reciprocal(const reciprocal&) = delete;
    reciprocal& operator=(const reciprocal&) = delete;
    ~reciprocal() { reset(); }

    // The built-in exact reciprocal (nothing to free).
    static reciprocal exact() noexcept { return reciprocal(qvxReciprocalExact()); }
    // This processor's, measured (qvxReciprocalCapture).
    static std::error_code capture(reciprocal& out) noexcept {
        return adopt(out, [](QvxReciprocal** p) { return qvxReciprocalCapture(p); });
    }
    // From a file, or from a file's bytes (qvxReciprocalLoadFile, qvxReciprocalLoad).
    static std::error_code load(const char* path, reciprocal& out) noexcept {
        return adopt(out, [&](QvxReciprocal** p) { return qvxReciprocalLoadFile(path, p); });
    }
    static std::error_code load(const std::string& path, reciprocal& out) noexcept {
        return load(path.c_str(), out);
    }
    static std::error_code from_bytes(const void* data, std::size_t size,
                                      reciprocal& out) noexcept {
        // No file is that large.
        if (size > std::size_t(INT32_MAX)) return errc::rcp_bad_format;
        return adopt(out,
                     [&](QvxReciprocal** p) { return qvxReciprocalLoad(data, int32_t(size), p); });
    }
    static std::error_code from_bytes(span<const unsigned char> bytes, reciprocal& out) noexcept {
        return from_bytes(bytes.data(), bytes.size(), out);
    }

    // Reciprocal files by name (qvxReciprocalFolder, qvxReciprocalFind): the
    // installed folder, and the file a name stands for (the name itself
    // where it is a file, else NAME or NAME.qvxrcp in that folder;
    // errc::rcp_file_error where none is). `path` is written only on success.
    static std::error_code folder(std::string& path) {
        return text(path,
                    [](char* b, int32_t c, int32_t* n) { return qvxReciprocalFolder(b, c, n); });
    }
    static std::error_code find(const char* name, std::string& path) {
        return text(
            path, [&](char* b, int32_t c, int32_t* n) { return qvxReciprocalFind(name, b, c, n); });
    }
    static std::error_code find(const std::string& name, std::string& path) {
        return find(name.c_str(), path);
    }

    // The file's bytes, or the file (qvxReciprocalSave, qvxReciprocalSaveFile).
    std::error_code save(std::vector<unsigned char>& bytes) const {
        int32_t n = 0;
        const qvxStatus s = qvxReciprocalSave(p_, nullptr, 0, &n);
        if (s != qvxStsOutOfRange && s != qvxStsOk) return to_error_code(s);
        std::vector<unsigned char> out(std::size_t(n > 0 ? n : 0));
        const qvxStatus t = qvxReciprocalSave(p_, out.data(), n, &n);
        if (t == qvxStsOk) bytes = std::move(out);
        return to_error_code(t);
    }
    std::error_code save(const char* path) const noexcept {
        return to_error_code(qvxReciprocalSaveFile(p_, path));
    }
    std::error_code save(const std::string& path) const noexcept { return save(path.c_str()); }

    // What it says of itself; a zero record for an empty one.
    reciprocal_info info() const noexcept {
        reciprocal_info i{};
        if (p_) qvxReciprocalGetInfo(p_, &i);
        return i;
    }
    // qvxReciprocalCheck: proves it against this processor's instruction of
    // one form (qvxRcpForm128 or qvxRcpForm256) on first .. first + count - 1.
    std::error_code check(int32_t form, uint32_t first, uint32_t count,
                          uint32_t* mismatch = nullptr) const noexcept {
        return to_error_code(qvxReciprocalCheck(p_, form, first, count, mismatch));
    }
    // qvxReciprocalOf: the reciprocal of x in one form.
    std::error_code of(int32_t form, float x, float& r) const noexcept {
        return to_error_code(qvxReciprocalOf(p_, form, x, &r));
    }
    bool same_results(const reciprocal& o) const noexcept {
        return p_ && o.p_ && qvxReciprocalSameResults(p_, o.p_) == 1;
    }

    const QvxReciprocal* get() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    void reset() noexcept {
        // The exact one is the library's; qvxReciprocalFree would ignore it too.
        if (p_ && p_ != qvxReciprocalExact()) qvxReciprocalFree(const_cast<QvxReciprocal*>(p_));
        p_ = nullptr;
    }

#if QVX_HPP_EXCEPTIONS
    static reciprocal capture_or_throw() {
        reciprocal r;
        detail::check(capture(r), "qvxReciprocalCapture");
        return r;
    }
    static reciprocal load_or_throw(const std::string& path) {
        reciprocal r;
        detail::check(load(path, r), "qvxReciprocalLoadFile");
        return r;
    }
    static reciprocal from_bytes_or_throw(span<const unsigned char> bytes) {
        reciprocal r;
        detail::check(from_bytes(bytes, r), "qvxReciprocalLoad");
        return r;
    }
    float of_or_throw(int32_t form, float x) const {
        float r = 0.0f;
        detail::check(of(form, x, r), "qvxReciprocalOf");
        return r;
    }
    static std::string folder_or_throw() {
        std::string p;
        detail::check(folder(p), "qvxReciprocalFolder");
        return p;
    }
    static std::string find_or_throw(const std::string& name) {
        std::string p;
        detail::check(find(name, p), "qvxReciprocalFind");
        return p;
    }
    std::vector<unsigned char> save_or_throw() const {
        std::vector<unsigned char> b;
        detail::check(save(b), "qvxReciprocalSave");
        return b;
    }
    void save_or_throw(const std::string& path) const {
        detail::check(save(path), "qvxReciprocalSaveFile");
    }
#endif

private:
    explicit reciprocal(const QvxReciprocal* p) noexcept : p_(p) {}
    template <class F>
    static std::error_code adopt(reciprocal& out, F make) noexcept {
        QvxReciprocal* p = nullptr;
        const qvxStatus s = make(&p);
        if (s == qvxStsOk) out = reciprocal(p);
        return to_error_code(s);
    }

    // A C call that writes a NUL-terminated path and its size: asked for the
    // size, then filled (again where it grew between the two calls).
    template <class F>
    static std::error_code text(std::string& out, F call) {
        int32_t n = 0;
        qvxStatus s = call(nullptr, 0, &n);
        for (int tries = 0; s == qvxStsOk && tries < 4; ++tries) {
            std::string t(std::size_t(n > 0 ? n : 1), '\0');
            s = call(&t[0], int32_t(t.size()), &n);
            if (s == qvxStsOk) {
                t.resize(std::size_t(n > 0 ? n - 1 : 0));
                out = std::move(t);
                return {};
            }
            if (s == qvxStsOutOfRange) s = qvxStsOk;
        }
        return to_error_code(s == qvxStsOk ? qvxStsOutOfRange : s);
    }
    const QvxReciprocal* p_ = nullptr;
};

namespace detail {
inline const QvxRowResidues* residues_of(const std::optional<row_residues>& r) noexcept {
    return r ? &*r : nullptr;
}
// A replayed kernel's status, then its result.
inline std::error_code replay_result(qvxStatus s, int32_t result) noexcept {
    return s == qvxStsOk ? kernel_result(result) : to_error_code(s);
}
}  // namespace detail

// divide() as path `path` gives it on a processor with reciprocal rcp
// (qvxiDivReplay), for rows at the residues given (none: where they are).
inline std::error_code divide_replay(int32_t path, const reciprocal& rcp,
                                     image_view<const float> dividend,
                                     image_view<const float> divisor, image_view<float> dst,
                                     std::optional<row_residues> residues = std::nullopt) noexcept {
    return detail::images(dividend, divisor, dst, [&](QvxSize s) {
        return qvxiDivReplay(path, rcp.get(), detail::residues_of(residues), divisor.data(),
                             divisor.step(), dividend.data(), dividend.step(), dst.data(),
                             dst.step(), s);
    });
}
// divide_row() replayed (qvxDivVecReplay).
inline std::error_code divide_row_replay(
    int32_t path, const reciprocal& rcp, span<const float> dividend, span<const float> divisor,
    span<float> dst, std::optional<row_residues> residues = std::nullopt) noexcept {
    std::error_code ec;
    int32_t len = 0;
    if (!detail::rows_fit(dividend, divisor, dst, len, ec)) return ec;
    return to_error_code(qvxDivVecReplay(path, rcp.get(), detail::residues_of(residues),
                                         divisor.data(), dividend.data(), dst.data(), len));
}
// The further single-precision kernels replayed; empty rows are bad_size,
// as the C replays have it.
inline std::error_code divide_scalar_by_row_replay(
    const reciprocal& rcp, float dividend, span<const float> divisor, span<float> dst,
    std::optional<row_residues> residues = std::nullopt) noexcept {
    std::error_code ec;
    int32_t len = 0, r = 0;
    if (!detail::rows_fit(divisor, divisor, dst, len, ec)) return ec;
    const qvxStatus s = qvxDivScalarByRowRcpReplay(rcp.get(), detail::residues_of(residues),
                                                   divisor.data(), &dividend, dst.data(), len, &r);
    return detail::replay_result(s, r);
}
inline std::error_code divide_row_rcp_replay(
    const reciprocal& rcp, span<const std::complex<float>> dividend,
    span<const std::complex<float>> divisor, span<std::complex<float>> dst,
    std::optional<row_residues> residues = std::nullopt) noexcept {
    using detail::as_c;
    std::error_code ec;
    int32_t len = 0, r = 0;
    if (!detail::rows_fit(dividend, divisor, dst, len, ec)) return ec;
    const qvxStatus s = qvxDivRowComplexRcpReplay(rcp.get(), detail::residues_of(residues),
                                                  as_c<float, QvxComplexF32>(divisor.data()),
                                                  as_c<float, QvxComplexF32>(dividend.data()),
                                                  as_c<float, QvxComplexF32>(dst.data()), len, &r);
    return detail::replay_result(s, r);
}
inline std::error_code divide_row_guarded_replay(
    const reciprocal& rcp, span<const std::complex<float>> dividend,
    span<const std::complex<float>> divisor, span<std::complex<float>> dst,
    std::optional<row_residues> residues = std::nullopt) noexcept {
    using detail::as_c;
    std::error_code ec;
    int32_t len = 0, r = 0;
    if (!detail::rows_fit(dividend, divisor, dst, len, ec)) return ec;
    const qvxStatus s = qvxDivRowComplexGuardedReplay(
        rcp.get(), detail::residues_of(residues), as_c<float, QvxComplexF32>(divisor.data()),
        as_c<float, QvxComplexF32>(dividend.data()), as_c<float, QvxComplexF32>(dst.data()), len,
        &r);
    return detail::replay_result(s, r);
}

// divide_replay() on up to `threads` threads in divide_parallel()'s bands
// (qvxiDivReplayParallel): the bits and status of one divide_replay().
inline std::error_code divide_replay_parallel(
    int32_t path, const reciprocal& rcp, image_view<const float> dividend,
    image_view<const float> divisor, image_view<float> dst, int32_t threads = 0,
    std::optional<row_residues> residues = std::nullopt) noexcept {
    return detail::images(dividend, divisor, dst, [&](QvxSize s) {
        return qvxiDivReplayParallel(path, rcp.get(), detail::residues_of(residues), divisor.data(),
                                     divisor.step(), dividend.data(), dividend.step(), dst.data(),
                                     dst.step(), s, threads);
    });
}
// The same with the domain check in its bands (qvxiDivReplayParallelDomain):
// `domain` gets the replayed quotients' qvxDomain... bits where the status
// is not an error.
inline std::error_code divide_replay_parallel_domain(
    int32_t path, const reciprocal& rcp, image_view<const float> dividend,
    image_view<const float> divisor, image_view<float> dst, uint32_t& domain, int32_t threads = 0,
    std::optional<row_residues> residues = std::nullopt) noexcept {
    return detail::images(dividend, divisor, dst, [&](QvxSize s) {
        return qvxiDivReplayParallelDomain(
            path, rcp.get(), detail::residues_of(residues), divisor.data(), divisor.step(),
            dividend.data(), dividend.step(), dst.data(), dst.step(), s, threads, &domain);
    });
}

// The replays with the MXCSR of the replayed call named (the ...WithCsr
// calls): its rounding, denormals-are-zero and flush-to-zero bits count,
// its masks and flags do not; a bit above 15 is errc::out_of_range. The
// calling thread's MXCSR plays no part and is left as found.
inline std::error_code divide_replay_with_csr(
    int32_t path, const reciprocal& rcp, uint32_t mxcsr, image_view<const float> dividend,
    image_view<const float> divisor, image_view<float> dst,
    std::optional<row_residues> residues = std::nullopt) noexcept {
    return detail::images(dividend, divisor, dst, [&](QvxSize s) {
        return qvxiDivReplayWithCsr(path, rcp.get(), detail::residues_of(residues), mxcsr,
                                    divisor.data(), divisor.step(), dividend.data(),
                                    dividend.step(), dst.data(), dst.step(), s);
    });
}
inline std::error_code divide_row_replay_with_csr(
    int32_t path, const reciprocal& rcp, uint32_t mxcsr, span<const float> dividend,
    span<const float> divisor, span<float> dst,
    std::optional<row_residues> residues = std::nullopt) noexcept {
    std::error_code ec;
    int32_t len = 0;
    if (!detail::rows_fit(dividend, divisor, dst, len, ec)) return ec;
    return to_error_code(qvxDivVecReplayWithCsr(path, rcp.get(), detail::residues_of(residues),
                                                mxcsr, divisor.data(), dividend.data(), dst.data(),
                                                len));
}
inline std::error_code divide_scalar_by_row_replay_with_csr(
    const reciprocal& rcp, uint32_t mxcsr, float dividend, span<const float> divisor,
    span<float> dst, std::optional<row_residues> residues = std::nullopt) noexcept {
    std::error_code ec;
    int32_t len = 0, r = 0;
    if (!detail::rows_fit(divisor, divisor, dst, len, ec)) return ec;
    const qvxStatus s =
        qvxDivScalarByRowRcpReplayWithCsr(rcp.get(), detail::residues_of(residues), mxcsr,
                                          divisor.data(), &dividend, dst.data(), len, &r);
    return detail::replay_result(s, r);
}
inline std::error_code divide_row_rcp_replay_with_csr(
    const reciprocal& rcp, uint32_t mxcsr, span<const std::complex<float>> dividend,
    span<const std::complex<float>> divisor, span<std::complex<float>> dst,
    std::optional<row_residues> residues = std::nullopt) noexcept {
    using detail::as_c;
    std::error_code ec;
    int32_t len = 0, r = 0;
    if (!detail::rows_fit(dividend, divisor, dst, len, ec)) return ec;
    const qvxStatus s = qvxDivRowComplexRcpReplayWithCsr(
        rcp.get(), detail::residues_of(residues), mxcsr, as_c<float, QvxComplexF32>(divisor.data()),
        as_c<float, QvxComplexF32>(dividend.data()), as_c<float, QvxComplexF32>(dst.data()), len,
        &r);
    return detail::replay_result(s, r);
}
inline std::error_code divide_row_guarded_replay_with_csr(
    const reciprocal& rcp, uint32_t mxcsr, span<const std::complex<float>> dividend,
    span<const std::complex<float>> divisor, span<std::complex<float>> dst,
    std::optional<row_residues> residues = std::nullopt) noexcept {
    using detail::as_c;
    std::error_code ec;
    int32_t len = 0, r = 0;
    if (!detail::rows_fit(dividend, divisor, dst, len, ec)) return ec;
    const qvxStatus s = qvxDivRowComplexGuardedReplayWithCsr(
        rcp.get(), detail::residues_of(residues), mxcsr, as_c<float, QvxComplexF32>(divisor.data()),
        as_c<float, QvxComplexF32>(dividend.data()), as_c<float, QvxComplexF32>(dst.data()), len,
        &r);
    return detail::replay_result(s, r);
}

// The process-wide replay pair, the path and reciprocal that qvxiDiv and
// the other divisions replay on hosts that are not x86 (qvxSetReplayPair,
// qvxGetReplayPair). set_replay_pair(path) takes the built-in reciprocal;
// an empty `rcp` is errc::null_ptr, never the built-in one by accident.
// The library keeps its own copy.
inline std::error_code set_replay_pair(int32_t path) noexcept {
    return to_error_code(qvxSetReplayPair(path, nullptr));
}
inline std::error_code set_replay_pair(int32_t path, const reciprocal& rcp) noexcept {
    if (!rcp) return errc::null_ptr;
    return to_error_code(qvxSetReplayPair(path, rcp.get()));
}
// The pair in force: `path`, and in `rcp` a reciprocal of the same results
// (the exact one itself, else a copy made through its file's bytes), both
// written unless the copy fails. The status is the C call's: an error
// where the environment's QVX_REPLAY_PAIR was refused (the default pair is
// then in force and given all the same).
inline std::error_code get_replay_pair(int32_t& path, reciprocal& rcp) {
    int32_t p = 0;
    const QvxReciprocal* r = nullptr;
    const qvxStatus s = qvxGetReplayPair(&p, &r);
    if (r == nullptr) return to_error_code(s);
    reciprocal copy = reciprocal::exact();
    if (r != copy.get()) {
        int32_t n = 0;
        qvxStatus t = qvxReciprocalSave(r, nullptr, 0, &n);
        std::vector<unsigned char> bytes(std::size_t(n > 0 ? n : 0));
        if (t == qvxStsOk) t = qvxReciprocalSave(r, bytes.data(), n, &n);
        if (t == qvxStsOk) t = reciprocal::from_bytes(bytes, copy).value();
        if (t != qvxStsOk) return to_error_code(t);
    }
    path = p;
    rcp = std::move(copy);
    return to_error_code(s);
}

// qvxFpControlAvailable: empty where the host has MXCSR and the x87 words
// (x86), errc::cpu_unsupported (a warning) elsewhere, where the guards
// read 0 and restore nothing.
inline std::error_code fp_control_available() noexcept {
    return to_error_code(qvxFpControlAvailable());
}

// ---------------------------------------------------------------- throwing

#if QVX_HPP_EXCEPTIONS
inline std::error_code divide_or_throw(image_view<const float> dividend,
                                       image_view<const float> divisor, image_view<float> dst) {
    return detail::check(divide(dividend, divisor, dst), "qvxiDiv");
}
inline std::error_code divide_parallel_or_throw(image_view<const float> dividend,
                                                image_view<const float> divisor,
                                                image_view<float> dst, int32_t threads = 0) {
    return detail::check(divide_parallel(dividend, divisor, dst, threads), "qvxiDivParallel");
}
inline std::error_code divide_parallel_domain_or_throw(image_view<const float> dividend,
                                                       image_view<const float> divisor,
                                                       image_view<float> dst, uint32_t& domain,
                                                       int32_t threads = 0) {
    return detail::check(divide_parallel_domain(dividend, divisor, dst, domain, threads),
                         "qvxiDivParallelDomain");
}
inline std::error_code divide_row_or_throw(span<const float> dividend, span<const float> divisor,
                                           span<float> dst) {
    return detail::check(divide_row(dividend, divisor, dst), "qvxDivVec");
}
inline std::error_code divide_row_or_throw(span<const double> dividend, span<const double> divisor,
                                           span<double> dst) {
    return detail::check(divide_row(dividend, divisor, dst), "divRowF64");
}
inline std::error_code divide_row_or_throw(span<const std::complex<double>> dividend,
                                           span<const std::complex<double>> divisor,
                                           span<std::complex<double>> dst) {
    return detail::check(divide_row(dividend, divisor, dst), "divRowComplexF64");
}
inline std::error_code divide_row_rcp_or_throw(span<const std::complex<float>> dividend,
                                               span<const std::complex<float>> divisor,
                                               span<std::complex<float>> dst) {
    return detail::check(divide_row_rcp(dividend, divisor, dst), "divRowComplexRcp");
}
inline std::error_code divide_row_guarded_or_throw(span<const std::complex<float>> dividend,
                                                   span<const std::complex<float>> divisor,
                                                   span<std::complex<float>> dst) {
    return detail::check(divide_row_guarded(dividend, divisor, dst), "divRowComplexGuarded");
}
inline std::error_code divide_scalar_by_row_or_throw(float dividend, span<const float> divisor,
                                                     span<float> dst) {
    return detail::check(divide_scalar_by_row(dividend, divisor, dst), "divScalarByRowRcp");
}
inline std::error_code divide_scaled_or_throw(span<const int32_t> dividend,
                                              span<const int32_t> divisor, span<int32_t> dst,
                                              int32_t scale_factor) {
    return detail::check(divide_scaled(dividend, divisor, dst, scale_factor), "divRowS32Scaled");
}
inline std::error_code divide_scaled_or_throw(span<const int32_t> dividend,
                                              span<const int16_t> divisor, span<int16_t> dst,
                                              int32_t scale_factor) {
    return detail::check(divide_scaled(dividend, divisor, dst, scale_factor),
                         "divRowS32ByS16Scaled");
}
inline std::error_code select_path_for_type_or_throw(int32_t cpu_type) {
    return detail::check(select_path_for_type(cpu_type), "qvxSelectCodePathByTypeChecked");
}
inline std::error_code set_path_or_throw(int32_t index) {
    return detail::check(set_path(index), "qvxSetCodePathIndex");
}
inline std::error_code divide_replay_or_throw(int32_t path, const reciprocal& rcp,
                                              image_view<const float> dividend,
                                              image_view<const float> divisor,
                                              image_view<float> dst,
                                              std::optional<row_residues> residues = std::nullopt) {
    return detail::check(divide_replay(path, rcp, dividend, divisor, dst, residues),
                         "qvxiDivReplay");
}
inline std::error_code divide_row_replay_or_throw(
    int32_t path, const reciprocal& rcp, span<const float> dividend, span<const float> divisor,
    span<float> dst, std::optional<row_residues> residues = std::nullopt) {
    return detail::check(divide_row_replay(path, rcp, dividend, divisor, dst, residues),
                         "qvxDivVecReplay");
}
inline std::error_code divide_replay_parallel_or_throw(
    int32_t path, const reciprocal& rcp, image_view<const float> dividend,
    image_view<const float> divisor, image_view<float> dst, int32_t threads = 0,
    std::optional<row_residues> residues = std::nullopt) {
    return detail::check(
        divide_replay_parallel(path, rcp, dividend, divisor, dst, threads, residues),
        "qvxiDivReplayParallel");
}
inline std::error_code divide_replay_parallel_domain_or_throw(
    int32_t path, const reciprocal& rcp, image_view<const float> dividend,
    image_view<const float> divisor, image_view<float> dst, uint32_t& domain, int32_t threads = 0,
    std::optional<row_residues> residues = std::nullopt) {
    return detail::check(
        divide_replay_parallel_domain(path, rcp, dividend, divisor, dst, domain, threads, residues),
        "qvxiDivReplayParallelDomain");
}
inline std::error_code divide_replay_with_csr_or_throw(
    int32_t path, const reciprocal& rcp, uint32_t mxcsr, image_view<const float> dividend,
    image_view<const float> divisor, image_view<float> dst,
    std::optional<row_residues> residues = std::nullopt) {
    return detail::check(divide_replay_with_csr(path, rcp, mxcsr, dividend, divisor, dst, residues),
                         "qvxiDivReplayWithCsr");
}
inline std::error_code divide_row_replay_with_csr_or_throw(
    int32_t path, const reciprocal& rcp, uint32_t mxcsr, span<const float> dividend,
    span<const float> divisor, span<float> dst,
    std::optional<row_residues> residues = std::nullopt) {
    return detail::check(
        divide_row_replay_with_csr(path, rcp, mxcsr, dividend, divisor, dst, residues),
        "qvxDivVecReplayWithCsr");
}
inline std::error_code divide_scalar_by_row_replay_or_throw(
    const reciprocal& rcp, float dividend, span<const float> divisor, span<float> dst,
    std::optional<row_residues> residues = std::nullopt) {
    return detail::check(divide_scalar_by_row_replay(rcp, dividend, divisor, dst, residues),
                         "qvxDivScalarByRowRcpReplay");
}
inline std::error_code divide_row_rcp_replay_or_throw(
    const reciprocal& rcp, span<const std::complex<float>> dividend,
    span<const std::complex<float>> divisor, span<std::complex<float>> dst,
    std::optional<row_residues> residues = std::nullopt) {
    return detail::check(divide_row_rcp_replay(rcp, dividend, divisor, dst, residues),
                         "qvxDivRowComplexRcpReplay");
}
inline std::error_code divide_row_guarded_replay_or_throw(
    const reciprocal& rcp, span<const std::complex<float>> dividend,
    span<const std::complex<float>> divisor, span<std::complex<float>> dst,
    std::optional<row_residues> residues = std::nullopt) {
    return detail::check(divide_row_guarded_replay(rcp, dividend, divisor, dst, residues),
                         "qvxDivRowComplexGuardedReplay");
}
inline std::error_code divide_scalar_by_row_replay_with_csr_or_throw(
    const reciprocal& rcp, uint32_t mxcsr, float dividend, span<const float> divisor,
    span<float> dst, std::optional<row_residues> residues = std::nullopt) {
    return detail::check(
        divide_scalar_by_row_replay_with_csr(rcp, mxcsr, dividend, divisor, dst, residues),
        "qvxDivScalarByRowRcpReplayWithCsr");
}
inline std::error_code divide_row_rcp_replay_with_csr_or_throw(
    const reciprocal& rcp, uint32_t mxcsr, span<const std::complex<float>> dividend,
    span<const std::complex<float>> divisor, span<std::complex<float>> dst,
    std::optional<row_residues> residues = std::nullopt) {
    return detail::check(
        divide_row_rcp_replay_with_csr(rcp, mxcsr, dividend, divisor, dst, residues),
        "qvxDivRowComplexRcpReplayWithCsr");
}
inline std::error_code divide_row_guarded_replay_with_csr_or_throw(
    const reciprocal& rcp, uint32_t mxcsr, span<const std::complex<float>> dividend,
    span<const std::complex<float>> divisor, span<std::complex<float>> dst,
    std::optional<row_residues> residues = std::nullopt) {
    return detail::check(
        divide_row_guarded_replay_with_csr(rcp, mxcsr, dividend, divisor, dst, residues),
        "qvxDivRowComplexGuardedReplayWithCsr");
}
inline std::error_code set_replay_pair_or_throw(int32_t path) {
    return detail::check(set_replay_pair(path), "qvxSetReplayPair");
}
inline std::error_code set_replay_pair_or_throw(int32_t path, const reciprocal& rcp) {
    return detail::check(set_replay_pair(path, rcp), "qvxSetReplayPair");
}
#endif

}  // namespace qvx

#endif

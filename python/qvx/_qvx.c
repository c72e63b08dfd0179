/* The compiled part of the package qvx: the division and the further row
 * kernels as NumPy generalized ufuncs over rows (the last axis), and thin
 * calls into the selection, the names and the statuses.
 *
 * Every row is one call of the library's row function on the contiguous
 * row where it lies, or on a copy where its elements are not adjacent. The
 * loops take no Python object and NumPy runs them without the GIL; only an
 * error (a failing row, no memory for a copy) takes it back. */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#include <emmintrin.h>
#include <numpy/arrayobject.h>
#include <numpy/ufuncobject.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <xmmintrin.h>

#include <qvx/qvx.h>

/* The kernels are SSE code: what they raise lands in MXCSR's exception flags
 * (bits 0 to 5), which NumPy reads with the x87 ones after a ufunc's loop.
 * Those flags are not NumPy's to report: they follow the kernels' formulas,
 * not the quotients. What is reported is what the quotients show, in the
 * bits of MXCSR's flags: a zero divisor as NumPy's division by zero, and the
 * quotients outside the kernels' domain (domain_flags). MXCSR rather than
 * fenv.h: reading and writing the whole environment would cost more per row
 * than a short row's division. */
#define MXCSR_FLAGS 0x3Fu
#define FLAG_INVALID 0x1u
#define FLAG_DIVIDE 0x4u
#define FLAG_OVER 0x8u
#define FLAG_UNDER 0x10u

static unsigned int mxcsr_flags(void) { return _mm_getcsr() & MXCSR_FLAGS; }

/* Puts the flags back as they were, and adds the ones the quotients call for. */
static void mxcsr_restore(unsigned int flags, unsigned int report) {
    const unsigned int now = _mm_getcsr();
    const unsigned int want = (now & ~MXCSR_FLAGS) | flags | report;
    if (want != now) _mm_setcsr(want);
}

/* The package's own calls collect what a ufunc's loop reports here, on the
 * calling thread, and report it themselves (with the path, and pointing at
 * their caller); a ufunc called directly reports through MXCSR, as NumPy's
 * own loops do. */
static _Thread_local int collecting;
static _Thread_local unsigned int collected;

static void report_flags(unsigned int flags, unsigned int report) {
    if (collecting) {
        collected |= report;
        report = 0;
    }
    mxcsr_restore(flags, report);
}

static uint32_t bits_at(const char* p) {
    uint32_t u;
    memcpy(&u, p, sizeof u);
    return u;
}

/* Whether a row of quotients holds a zero, an infinity or a NaN: only such a
 * row can hold a quotient outside the kernels' domain. One pass over the
 * quotients, which the kernel has just written (so they are in the cache).
 * For the ufuncs' loops alone (strided rows, divide_scalar): divide's images
 * are checked by the library's call, on its widest scan. */
static int row_special_scalar(const char* q, npy_intp i, npy_intp len) {
    int found = 0;
    for (; i < len; ++i) {
        const uint32_t a = bits_at(q + 4 * i) & 0x7FFFFFFFu;
        found |= a == 0 || a > 0x7F7FFFFFu;
    }
    return found;
}

static int row_special_sse2(const char* q, npy_intp len) {
    npy_intp i = 0;
    int found = 0;
#ifdef __SSE2__
    const __m128i abs = _mm_set1_epi32(0x7FFFFFFF), big = _mm_set1_epi32(0x7F7FFFFF);
    const __m128i zero = _mm_setzero_si128();
    __m128i acc = zero;
    for (; i + 4 <= len; i += 4) {
        const __m128i a = _mm_and_si128(_mm_loadu_si128((const __m128i*)(q + 4 * i)), abs);
        acc = _mm_or_si128(acc, _mm_or_si128(_mm_cmpeq_epi32(a, zero), _mm_cmpgt_epi32(a, big)));
    }
    found = _mm_movemask_epi8(acc) != 0;
#endif
    return found | row_special_scalar(q, i, len);
}

/* NumPy's flags for the quotients of float32 rows that true division would
 * not give: a NaN from operands that are not NaN (invalid), a zero from a
 * non-zero dividend where both operands are finite (under), an infinity
 * from finite operands (over). A zero divisor is left out: it is NumPy's
 * division by zero whatever the kernel writes for it. sn is the dividend's
 * step, 0 for one dividend per row. */
static unsigned int domain_flags(const char* n, npy_intp sn, const char* d, const char* q,
                                 npy_intp len) {
    if (!row_special_sse2(q, len)) return 0;
    const uint32_t inf = 0x7F800000u;
    unsigned int flags = 0;
    for (npy_intp i = 0; i < len; ++i) {
        const uint32_t an = bits_at(n + sn * i) & 0x7FFFFFFFu;
        const uint32_t ad = bits_at(d + 4 * i) & 0x7FFFFFFFu;
        const uint32_t aq = bits_at(q + 4 * i) & 0x7FFFFFFFu;
        if (ad == 0) continue;
        if (aq > inf && an <= inf && ad <= inf) flags |= FLAG_INVALID;
        if (an < inf && ad < inf) {
            if (aq == 0 && an != 0) flags |= FLAG_UNDER;
            if (aq == inf) flags |= FLAG_OVER;
        }
    }
    return flags;
}

/* QvxError, handed over by the Python side when it imports this module. */
static PyObject* error_class = NULL;

/* One row: 0, 1 for a zero divisor, or a negative status. k is the kernel
 * the loop runs, which a replay extends with its reciprocal and path. */
struct Kernel;
typedef int32_t (*RowFn)(const void* divisor, const void* dividend, void* dst, int32_t len,
                         int32_t scale, const struct Kernel* k);

typedef struct Kernel {
    const char* name; /* the C function, for messages */
    RowFn row;
    int scalar_dividend; /* signature (),(n)->(n): one dividend per row */
    int has_scale;       /* signature (n),(n),()->(n) with an int32 scale */
    int32_t scale_low, scale_high;
    npy_intp size_dividend, size_divisor, size_dst;
    int domain; /* float32 quotients checked by domain_flags */
} Kernel;

static int32_t row_div_vec(const void* d, const void* n, void* q, int32_t len, int32_t scale,
                           const Kernel* k) {
    (void)scale, (void)k;
    const qvxStatus s = qvxDivVec((const float*)d, (const float*)n, (float*)q, len);
    if (s == qvxStsZeroDivisor) return 1;
    return s < 0 ? s : 0;
}

#define QVX_ROW(fn, T_d, T_n, T_q)                                                         \
    static int32_t row_##fn(const void* d, const void* n, void* q, int32_t len, int32_t s, \
                            const Kernel* k) {                                             \
        (void)s, (void)k;                                                                  \
        return fn((const T_d*)d, (const T_n*)n, (T_q*)q, len) != 0;                        \
    }
#define QVX_ROW_SCALED(fn, T_d, T_n, T_q)                                                  \
    static int32_t row_##fn(const void* d, const void* n, void* q, int32_t len, int32_t s, \
                            const Kernel* k) {                                             \
        (void)k;                                                                           \
        return fn((const T_d*)d, (const T_n*)n, (T_q*)q, len, s) != 0;                     \
    }
QVX_ROW(divScalarByRowRcp, float, float, float)
QVX_ROW(divRowComplexRcp, QvxComplexF32, QvxComplexF32, QvxComplexF32)
QVX_ROW(divRowComplexGuarded, QvxComplexF32, QvxComplexF32, QvxComplexF32)
QVX_ROW(divRowF64, double, double, double)
QVX_ROW(divRowComplexF64, QvxComplexF64, QvxComplexF64, QvxComplexF64)
QVX_ROW_SCALED(divRowS32Scaled, int32_t, int32_t, int32_t)
QVX_ROW_SCALED(divRowS32ByS16Scaled, int16_t, int32_t, int16_t)

static const Kernel k_divide = {"qvxDivVec", row_div_vec, 0, 0, 0, 0, 4, 4, 4, 1};
static const Kernel k_scalar = {"divScalarByRowRcp", row_divScalarByRowRcp, 1, 0, 0, 0, 4, 4, 4, 1};
static const Kernel k_complex64_rcp = {
    "divRowComplexRcp", row_divRowComplexRcp, 0, 0, 0, 0, 8, 8, 8, 0};
static const Kernel k_complex64_guarded = {
    "divRowComplexGuarded", row_divRowComplexGuarded, 0, 0, 0, 0, 8, 8, 8, 0};
static const Kernel k_float64 = {"divRowF64", row_divRowF64, 0, 0, 0, 0, 8, 8, 8, 0};
static const Kernel k_complex128 = {
    "divRowComplexF64", row_divRowComplexF64, 0, 0, 0, 0, 16, 16, 16, 0};
/* The scales where every divisor times 2^scale (or 2^-scale) stays a
 * normal double, as the kernels need. */
static const Kernel k_int32 = {
    "divRowS32Scaled", row_divRowS32Scaled, 0, 1, -1022, 992, 4, 4, 4, 0};
static const Kernel k_int32_by_int16 = {
    "divRowS32ByS16Scaled", row_divRowS32ByS16Scaled, 0, 1, -1023, 1022, 4, 2, 2, 0};

/* Raises from inside a loop, which may run without the GIL. */
static void raise_in_loop(PyObject* type, int32_t status, const char* fmt, ...) {
    PyGILState_STATE g = PyGILState_Ensure();
    if (!PyErr_Occurred()) {
        va_list ap;
        va_start(ap, fmt);
        PyObject* msg = PyUnicode_FromFormatV(fmt, ap);
        va_end(ap);
        if (msg != NULL && type == NULL && error_class == NULL) {
            PyErr_SetObject(PyExc_RuntimeError, msg);
        } else if (msg != NULL && type == NULL) {
            PyObject* e = PyObject_CallFunction(error_class, "iO", (int)status, msg);
            if (e != NULL) {
                PyErr_SetObject(error_class, e);
                Py_DECREF(e);
            }
        } else if (msg != NULL) {
            PyErr_SetObject(type, msg);
        }
        Py_XDECREF(msg);
    }
    PyGILState_Release(g);
}

static void gather(char* buf, const char* src, npy_intp stride, npy_intp n, npy_intp size) {
    for (npy_intp i = 0; i < n; ++i) memcpy(buf + i * size, src + i * stride, (size_t)size);
}

static void scatter(char* dst, npy_intp stride, const char* buf, npy_intp n, npy_intp size) {
    for (npy_intp i = 0; i < n; ++i) memcpy(dst + i * stride, buf + i * size, (size_t)size);
}

/* The rows of one inner-loop call. args and steps in the ufunc's order:
 * dividend, divisor, [scale,] dst; outer steps first, then the core steps
 * of the operands that have the core dimension. */
static void row_loop(char** args, npy_intp const* dims, npy_intp const* steps, void* data) {
    const Kernel* k = (const Kernel*)data;
    const npy_intp outer = dims[0], n = dims[1];
    const int nops = k->has_scale ? 4 : 3;
    const int i_n = 0, i_d = 1, i_s = 2, i_q = nops - 1;
    /* Core steps: the scalar dividend and the scale have none. */
    const npy_intp* core = steps + nops;
    const npy_intp sn = k->scalar_dividend ? 0 : core[0];
    const npy_intp sd = core[k->scalar_dividend ? 0 : 1];
    const npy_intp sq = core[k->scalar_dividend ? 1 : 2];
    if (outer == 0 || n == 0) return; /* the kernels need one element at least */
    if (n > INT32_MAX) {
        raise_in_loop(PyExc_ValueError, 0, "rows of %zd elements: %s takes at most 2^31 - 1",
                      (Py_ssize_t)n, k->name);
        return;
    }
    /* A row is passed where it lies when its elements are adjacent. */
    const int copy_n = !k->scalar_dividend && n > 1 && sn != k->size_dividend;
    const int copy_d = n > 1 && sd != k->size_divisor;
    const int copy_q = n > 1 && sq != k->size_dst;
    char *bn = NULL, *bd = NULL, *bq = NULL, *keep = NULL;
    if ((copy_n && !(bn = malloc((size_t)(n * k->size_dividend)))) ||
        (copy_d && !(bd = malloc((size_t)(n * k->size_divisor)))) ||
        (copy_q && !(bq = malloc((size_t)(n * k->size_dst)))) ||
        (k->domain && !(keep = malloc((size_t)(n * k->size_dividend))))) {
        free(bn);
        free(bd);
        free(bq);
        PyGILState_STATE g = PyGILState_Ensure();
        PyErr_NoMemory();
        PyGILState_Release(g);
        return;
    }
    const unsigned int flags = mxcsr_flags();
    unsigned int report = 0;
    for (npy_intp r = 0; r < outer; ++r) {
        char* pn = args[i_n] + r * steps[i_n];
        char* pd = args[i_d] + r * steps[i_d];
        char* pq = args[i_q] + r * steps[i_q];
        int32_t scale = 0;
        if (k->has_scale) {
            scale = *(const int32_t*)(args[i_s] + r * steps[i_s]);
            if (scale < k->scale_low || scale > k->scale_high) {
                raise_in_loop(PyExc_ValueError, 0,
                              "scale %d outside %d to %d, where %s stays exact", (int)scale,
                              (int)k->scale_low, (int)k->scale_high, k->name);
                break;
            }
        }
        float value;
        const char* n_row = pn;
        if (k->scalar_dividend) {
            memcpy(&value, pn, sizeof value);
            n_row = (const char*)&value;
        } else if (copy_n) {
            gather(bn, pn, sn, n, k->size_dividend);
            n_row = bn;
        }
        if (copy_d) gather(bd, pd, sd, n, k->size_divisor);
        const char* d_row = copy_d ? bd : pd;
        char* q_row = copy_q ? bq : pq;
        /* Divided in place (NumPy passes an out= that is an input exactly as it
         * is), the check needs the operand the quotients overwrite. */
        const char* n_seen = n_row;
        const char* d_seen = d_row;
        if (k->domain && (n_row == q_row || d_row == q_row)) {
            memcpy(keep, q_row, (size_t)(n * k->size_dst));
            if (n_row == q_row) n_seen = keep;
            if (d_row == q_row) d_seen = keep;
        }
        const int32_t s = k->row(d_row, n_row, q_row, (int32_t)n, scale, k);
        if (s < 0) {
            raise_in_loop(NULL, s, "%s", k->name);
            break;
        }
        if (s) report |= FLAG_DIVIDE;
        if (k->domain) report |= domain_flags(n_seen, k->scalar_dividend ? 0 : 4, d_seen, q_row, n);
        if (copy_q) scatter(pq, sq, bq, n, k->size_dst);
    }
    report_flags(flags, report);
    free(bn);
    free(bd);
    free(bq);
    free(keep);
}

/* divide's common case without the ufunc machinery, whose setup costs more
 * than a small division: C-ordered float32 arrays of one shape, and a new
 * C-ordered result or an out= of the same kind that each input either is or
 * shares no memory with, divided by the same row calls as the ufunc's loop
 * (a replay's, given its call). Returns None where it does not apply, the
 * result, or (result, flags) where the quotients call for NumPy's flags
 * (a zero divisor, domain_flags), which the caller reports. */
static int plain_float32(PyObject* x) {
    if (!PyArray_CheckExact(x)) return 0;
    PyArrayObject* a = (PyArrayObject*)x;
    return PyArray_TYPE(a) == NPY_FLOAT && PyArray_ISNOTSWAPPED(a) && PyArray_NDIM(a) >= 1 &&
           PyArray_IS_C_CONTIGUOUS(a);
}

static int same_shape(PyArrayObject* a, PyArrayObject* b) {
    return PyArray_NDIM(a) == PyArray_NDIM(b) &&
           PyArray_CompareLists(PyArray_DIMS(a), PyArray_DIMS(b), PyArray_NDIM(a));
}

static int disjoint(PyArrayObject* a, PyArrayObject* b) {
    const char *pa = PyArray_BYTES(a), *pb = PyArray_BYTES(b);
    return pa + PyArray_NBYTES(a) <= pb || pb + PyArray_NBYTES(b) <= pa;
}

static PyObject* with_flags(PyArrayObject* q, unsigned int flags) {
    if (flags == 0) return (PyObject*)q;
    PyObject* t = Py_BuildValue("(OI)", (PyObject*)q, flags);
    Py_DECREF(q);
    return t;
}

static int replay_of_call(PyObject* call, int32_t* path, const QvxReciprocal** rcp,
                          const QvxRowResidues** residues);

/* The library's checked image call (a replay's where rcp is not null) on
 * the calling thread or up to `threads`, the GIL released; the result, or
 * (result, flags) as divide_fast. Takes q's reference: on failure it drops
 * it and returns NULL with the error set. */
static PyObject* divide_checked(const char* pd, npy_intp sd, const char* pn, npy_intp sn,
                                PyArrayObject* q, npy_intp sq, QvxSize size, int32_t threads,
                                int32_t path, const QvxReciprocal* rcp,
                                const QvxRowResidues* residues, int release) {
    char* pq = PyArray_BYTES(q);
    qvxStatus s;
    uint32_t domain = 0;
    NPY_BEGIN_THREADS_DEF;
    if (release) NPY_BEGIN_THREADS;
    /* The library checks the quotients in its own bands (domain_flags' rule),
     * each row on the thread that divided it, while it is in the cache. */
    const unsigned int flags = mxcsr_flags();
    if (rcp != NULL)
        s = qvxiDivReplayParallelDomain(path, rcp, residues, (const float*)pd, (int32_t)sd,
                                        (const float*)pn, (int32_t)sn, (float*)pq, (int32_t)sq,
                                        size, threads, &domain);
    else
        s = qvxiDivParallelDomain((const float*)pd, (int32_t)sd, (const float*)pn, (int32_t)sn,
                                  (float*)pq, (int32_t)sq, size, threads, &domain);
    mxcsr_restore(flags, 0);
    NPY_END_THREADS;
    if (s < 0) {
        Py_DECREF(q);
        PyObject* e =
            PyObject_CallFunction(error_class, "is", (int)s,
                                  rcp ? "qvxiDivReplayParallelDomain" : "qvxiDivParallelDomain");
        if (e != NULL) {
            PyErr_SetObject(error_class, e);
            Py_DECREF(e);
        }
        return NULL;
    }
    if (domain & qvxDomainUnchecked) {
        Py_DECREF(q);
        return PyErr_NoMemory();
    }
    unsigned int report = domain & (FLAG_INVALID | FLAG_OVER | FLAG_UNDER);
    if (s == qvxStsZeroDivisor) report |= FLAG_DIVIDE;
    return with_flags(q, report);
}

static PyObject* divide_fast(PyObject* self, PyObject* const* args, Py_ssize_t nargs) {
    (void)self;
    if (nargs != 4 || !plain_float32(args[0]) || !plain_float32(args[1])) Py_RETURN_NONE;
    int32_t path = 0;
    const QvxReciprocal* rcp = NULL;
    const QvxRowResidues* residues = NULL;
    if (args[3] != Py_None && !replay_of_call(args[3], &path, &rcp, &residues)) return NULL;
    PyArrayObject* n = (PyArrayObject*)args[0];
    PyArrayObject* d = (PyArrayObject*)args[1];
    PyArrayObject* q = NULL;
    const int ndim = PyArray_NDIM(n);
    if (!same_shape(n, d)) Py_RETURN_NONE;
    const npy_intp width = PyArray_DIM(n, ndim - 1), size = PyArray_SIZE(n);
    /* One image of rows packed width apart, as the library takes it. */
    if (width > INT32_MAX / 4 || (width > 0 && size / width > INT32_MAX)) Py_RETURN_NONE;
    if (args[2] != Py_None) {
        if (!plain_float32(args[2])) Py_RETURN_NONE;
        q = (PyArrayObject*)args[2];
        if (!same_shape(q, n) || !PyArray_ISWRITEABLE(q)) Py_RETURN_NONE;
        /* Of one shape and C-ordered, an input is out= where it starts where
         * out= does; anything else that overlaps goes through the ufunc, which
         * reads it as it was. */
        if (!(PyArray_DATA(q) == PyArray_DATA(n) || disjoint(q, n)) ||
            !(PyArray_DATA(q) == PyArray_DATA(d) || disjoint(q, d)))
            Py_RETURN_NONE;
        Py_INCREF(q);
    } else {
        q = (PyArrayObject*)PyArray_SimpleNew(ndim, PyArray_DIMS(n), NPY_FLOAT);
    }
    if (q == NULL || size == 0) return (PyObject*)q;
    const npy_intp row = width * 4;
    const QvxSize image = {(int32_t)width, (int32_t)(size / width)};
    return divide_checked(PyArray_BYTES(d), row, PyArray_BYTES(n), row, q, row, image, 1, path, rcp,
                          residues, size > 4096);
}

/* An operand as qvxiDiv takes it: rows of adjacent elements a constant,
 * positive number of bytes apart, below 2^31; the leading axes fold into
 * the rows. */
static int as_image(PyArrayObject* a, npy_intp* rows, npy_intp* step) {
    const int nd = PyArray_NDIM(a);
    const npy_intp width = PyArray_DIM(a, nd - 1);
    if (width > INT32_MAX || (width > 1 && PyArray_STRIDE(a, nd - 1) != 4)) return 0;
    npy_intp height = 1, first = 0, next = 0;
    for (int i = nd - 2; i >= 0; --i) {
        const npy_intp dim = PyArray_DIM(a, i), stride = PyArray_STRIDE(a, i);
        if (dim == 1) continue;
        if (height == 1) {
            first = stride;
        } else if (stride != next) {
            return 0;
        }
        next = stride * dim;
        height *= dim;
    }
    if (height > INT32_MAX || (height > 1 && (first < 1 || first > INT32_MAX))) return 0;
    *rows = height;
    *step = height > 1 ? first : 4; /* one row: the step is checked, never used */
    return 1;
}

/* The bytes an array's elements lie in. */
static void extent(PyArrayObject* a, const char** lo, const char** hi) {
    *lo = *hi = PyArray_BYTES(a);
    for (int i = 0; i < PyArray_NDIM(a); ++i) {
        const npy_intp span = PyArray_STRIDE(a, i) * (PyArray_DIM(a, i) - 1);
        if (span < 0)
            *lo += span;
        else
            *hi += span;
    }
    *hi += PyArray_ITEMSIZE(a);
}

static int apart(PyArrayObject* a, PyArrayObject* b) {
    const char *alo, *ahi, *blo, *bhi;
    extent(a, &alo, &ahi);
    extent(b, &blo, &bhi);
    return ahi <= blo || bhi <= alo;
}

static int same_place(PyArrayObject* a, PyArrayObject* b) {
    return PyArray_DATA(a) == PyArray_DATA(b) &&
           PyArray_CompareLists(PyArray_STRIDES(a), PyArray_STRIDES(b), PyArray_NDIM(a));
}

/* divide with threads=: qvxiDivParallelDomain on float32 arrays of one shape that
 * are images as they lie (as_image), into a new C-ordered result or an out=
 * of the same kind that each input either is or lies apart from. The same
 * quotients as the rows one by one. Returns None where it does not apply,
 * the result, or (result, flags) as divide_fast; an out= whose rows overlap
 * one another is refused. */
static PyObject* divide_parallel(PyObject* self, PyObject* const* args, Py_ssize_t nargs) {
    (void)self;
    if (nargs != 5) Py_RETURN_NONE;
    const long threads = PyLong_AsLong(args[3]);
    if (threads == -1 && PyErr_Occurred()) return NULL;
    int32_t path = 0;
    const QvxReciprocal* rcp = NULL;
    const QvxRowResidues* residues = NULL;
    if (args[4] != Py_None && !replay_of_call(args[4], &path, &rcp, &residues)) return NULL;
    PyObject* arrays[3] = {args[0], args[1], args[2]};
    npy_intp rows[3], steps[3];
    for (int i = 0; i < 3; ++i) {
        if (i == 2 && arrays[i] == Py_None) break;
        if (!PyArray_CheckExact(arrays[i])) Py_RETURN_NONE;
        PyArrayObject* a = (PyArrayObject*)arrays[i];
        if (PyArray_TYPE(a) != NPY_FLOAT || !PyArray_ISNOTSWAPPED(a) || PyArray_NDIM(a) < 1 ||
            PyArray_SIZE(a) == 0 || !same_shape(a, (PyArrayObject*)arrays[0]) ||
            !as_image(a, &rows[i], &steps[i]))
            Py_RETURN_NONE;
    }
    PyArrayObject* n = (PyArrayObject*)arrays[0];
    PyArrayObject* d = (PyArrayObject*)arrays[1];
    PyArrayObject* q;
    const npy_intp width = PyArray_DIM(n, PyArray_NDIM(n) - 1);
    if (arrays[2] == Py_None) {
        q = (PyArrayObject*)PyArray_SimpleNew(PyArray_NDIM(n), PyArray_DIMS(n), NPY_FLOAT);
        if (q == NULL) return NULL;
        as_image(q, &rows[2], &steps[2]);
    } else {
        q = (PyArrayObject*)arrays[2];
        if (rows[2] > 1 && steps[2] < width * 4) {
            PyErr_SetString(PyExc_ValueError,
                            "out: its elements share memory (such as rows that overlap); the "
                            "quotients would overwrite one another");
            return NULL;
        }
        if (!PyArray_ISWRITEABLE(q)) Py_RETURN_NONE;
        if (!(same_place(q, n) || apart(q, n)) || !(same_place(q, d) || apart(q, d)))
            Py_RETURN_NONE;
        Py_INCREF(q);
    }
    const QvxSize size = {(int32_t)width, (int32_t)rows[0]};
    return divide_checked(PyArray_BYTES(d), steps[1], PyArray_BYTES(n), steps[0], q, steps[2], size,
                          (int32_t)threads, path, rcp, residues, 1);
}

typedef struct {
    const char* name;
    const char* signature;
    const Kernel* kernel;
    char types[4];
    const char* doc;
} UfuncDef;

static const UfuncDef ufuncs[] = {
    {"divide",
     "(n),(n)->(n)",
     &k_divide,
     {NPY_FLOAT, NPY_FLOAT, NPY_FLOAT},
     "dividend / divisor row by row through qvxDivVec on the selected path"},
    {"divide_scalar",
     "(),(n)->(n)",
     &k_scalar,
     {NPY_FLOAT, NPY_FLOAT, NPY_FLOAT},
     "one dividend per row over the divisor row (divScalarByRowRcp)"},
    {"divide_complex64_rcp",
     "(n),(n)->(n)",
     &k_complex64_rcp,
     {NPY_CFLOAT, NPY_CFLOAT, NPY_CFLOAT},
     "complex64 rows (divRowComplexRcp)"},
    {"divide_complex64_guarded",
     "(n),(n)->(n)",
     &k_complex64_guarded,
     {NPY_CFLOAT, NPY_CFLOAT, NPY_CFLOAT},
     "complex64 rows (divRowComplexGuarded)"},
    {"divide_float64",
     "(n),(n)->(n)",
     &k_float64,
     {NPY_DOUBLE, NPY_DOUBLE, NPY_DOUBLE},
     "float64 rows (divRowF64)"},
    {"divide_complex128",
     "(n),(n)->(n)",
     &k_complex128,
     {NPY_CDOUBLE, NPY_CDOUBLE, NPY_CDOUBLE},
     "complex128 rows (divRowComplexF64)"},
    {"divide_int32",
     "(n),(n),()->(n)",
     &k_int32,
     {NPY_INT32, NPY_INT32, NPY_INT32, NPY_INT32},
     "int32 rows scaled by 2**-scale (divRowS32Scaled)"},
    {"divide_int32_by_int16",
     "(n),(n),()->(n)",
     &k_int32_by_int16,
     {NPY_INT32, NPY_INT16, NPY_INT32, NPY_INT16},
     "int32 by int16 rows scaled by 2**-scale (divRowS32ByS16Scaled)"},
};
#define UFUNC_COUNT (sizeof ufuncs / sizeof ufuncs[0])

static PyUFuncGenericFunction loop_functions[UFUNC_COUNT];
static void* loop_data[UFUNC_COUNT];

static PyObject* set_error_class(PyObject* self, PyObject* cls) {
    (void)self;
    Py_XINCREF(cls);
    Py_XSETREF(error_class, cls);
    Py_RETURN_NONE;
}

static PyObject* select_code_path(PyObject* self, PyObject* unused) {
    (void)self, (void)unused;
    return PyLong_FromLong(qvxSelectCodePath());
}

static PyObject* select_code_path_by_type_checked(PyObject* self, PyObject* arg) {
    (void)self;
    const long code = PyLong_AsLong(arg);
    if (code == -1 && PyErr_Occurred()) return NULL;
    return PyLong_FromLong(qvxSelectCodePathByTypeChecked((int32_t)code));
}

static PyObject* set_code_path_index(PyObject* self, PyObject* arg) {
    (void)self;
    const long index = PyLong_AsLong(arg);
    if (index == -1 && PyErr_Occurred()) return NULL;
    return PyLong_FromLong(qvxSetCodePathIndex((int32_t)index));
}

static PyObject* code_path_index(PyObject* self, PyObject* unused) {
    (void)self, (void)unused;
    return PyLong_FromLong(qvxGetCodePathIndex());
}

static PyObject* cpu_features(PyObject* self, PyObject* unused) {
    (void)self, (void)unused;
    QvxFeatureMask mask = 0; /* not the request tag: the plain query */
    const qvxStatus s = qvxGetCpuFeatures(&mask, NULL);
    return Py_BuildValue("iK", (int)s, (unsigned long long)mask);
}

static PyObject* enabled_features(PyObject* self, PyObject* unused) {
    (void)self, (void)unused;
    return PyLong_FromUnsignedLongLong(qvxGetEnabledFeatures());
}

static PyObject* version(PyObject* self, PyObject* unused) {
    (void)self, (void)unused;
    return PyUnicode_FromString(qvxGetVersion());
}

static PyObject* status_string(PyObject* self, PyObject* arg) {
    (void)self;
    const long s = PyLong_AsLong(arg);
    if (s == -1 && PyErr_Occurred()) return NULL;
    return PyUnicode_FromString(qvxGetStatusString((qvxStatus)s));
}

/* The library's tables as Python sees them: every status code of -256 to
 * 256 that has a name (code, name, text); every feature bit that has one
 * (bit, name, label); the paths' (name, description, requirements). */
static PyObject* statuses(PyObject* self, PyObject* unused) {
    (void)self, (void)unused;
    PyObject* list = PyList_New(0);
    for (int s = -256; list != NULL && s <= 256; ++s) {
        const char* name = qvxGetStatusName(s);
        if (name == NULL) continue;
        PyObject* row = Py_BuildValue("iss", s, name, qvxGetStatusString(s));
        if (row == NULL || PyList_Append(list, row) < 0) Py_CLEAR(list);
        Py_XDECREF(row);
    }
    return list;
}

static PyObject* feature_bits(PyObject* self, PyObject* unused) {
    (void)self, (void)unused;
    PyObject* list = PyList_New(0);
    for (int b = 0; list != NULL && b < 64; ++b) {
        const char* name = qvxGetFeatureName(b);
        if (name == NULL) continue;
        PyObject* row = Py_BuildValue("iss", b, name, qvxGetFeatureLabel(b));
        if (row == NULL || PyList_Append(list, row) < 0) Py_CLEAR(list);
        Py_XDECREF(row);
    }
    return list;
}

static PyObject* paths(PyObject* self, PyObject* unused) {
    (void)self, (void)unused;
    PyObject* list = PyList_New(0);
    for (int i = 0; list != NULL && qvxGetCodePathName(i) != NULL; ++i) {
        PyObject* row = Py_BuildValue("ssK", qvxGetCodePathName(i), qvxGetCodePathDescription(i),
                                      (unsigned long long)qvxGetCodePathRequirements(i));
        if (row == NULL || PyList_Append(list, row) < 0) Py_CLEAR(list);
        Py_XDECREF(row);
    }
    return list;
}

/* Raises QvxError for a failing status; the caller holds the GIL. */
static PyObject* raise_status(qvxStatus s, const char* detail) {
    PyObject* e = PyObject_CallFunction(error_class, "is", (int)s, detail);
    if (e != NULL) {
        PyErr_SetObject(error_class, e);
        Py_DECREF(e);
    }
    return NULL;
}

/* A reciprocal: owns its QvxReciprocal (the built-in exact one is never
 * freed, which qvxReciprocalFree knows). Made only by the class methods;
 * the Python class qvx.Reciprocal derives from it. */
typedef struct {
    PyObject_HEAD QvxReciprocal* rcp;
} RcpObject;

static void rcp_dealloc(PyObject* self) {
    RcpObject* r = (RcpObject*)self;
    if (r->rcp != NULL) qvxReciprocalFree(r->rcp);
    Py_TYPE(self)->tp_free(self);
}

static PyObject* rcp_wrap(PyTypeObject* type, QvxReciprocal* rcp) {
    RcpObject* r = (RcpObject*)type->tp_alloc(type, 0);
    if (r == NULL) {
        qvxReciprocalFree(rcp);
        return NULL;
    }
    r->rcp = rcp;
    return (PyObject*)r;
}

static PyObject* rcp_exact(PyObject* type, PyObject* unused) {
    (void)unused;
    return rcp_wrap((PyTypeObject*)type, (QvxReciprocal*)qvxReciprocalExact());
}

static PyObject* rcp_capture(PyObject* type, PyObject* unused) {
    (void)unused;
    QvxReciprocal* rcp = NULL;
    qvxStatus s;
    Py_BEGIN_ALLOW_THREADS;
    s = qvxReciprocalCapture(&rcp);
    Py_END_ALLOW_THREADS;
    if (s != qvxStsOk) return raise_status(s, "qvxReciprocalCapture");
    return rcp_wrap((PyTypeObject*)type, rcp);
}

static PyObject* rcp_from_bytes(PyObject* type, PyObject* arg) {
    Py_buffer view;
    if (PyObject_GetBuffer(arg, &view, PyBUF_SIMPLE) < 0) return NULL;
    if (view.len > INT32_MAX) {
        PyBuffer_Release(&view);
        return raise_status(qvxStsRcpBadFormat, "more bytes than any reciprocal file holds");
    }
    QvxReciprocal* rcp = NULL;
    const qvxStatus s = qvxReciprocalLoad(view.buf, (int32_t)view.len, &rcp);
    PyBuffer_Release(&view);
    if (s != qvxStsOk) return raise_status(s, "qvxReciprocalLoad");
    return rcp_wrap((PyTypeObject*)type, rcp);
}

static PyObject* rcp_load_file(PyObject* type, PyObject* arg) {
    PyObject* path = NULL;
    if (!PyUnicode_FSConverter(arg, &path)) return NULL;
    QvxReciprocal* rcp = NULL;
    qvxStatus s;
    Py_BEGIN_ALLOW_THREADS;
    s = qvxReciprocalLoadFile(PyBytes_AS_STRING(path), &rcp);
    Py_END_ALLOW_THREADS;
    Py_DECREF(path);
    if (s != qvxStsOk) return raise_status(s, "qvxReciprocalLoadFile");
    return rcp_wrap((PyTypeObject*)type, rcp);
}

/* The file a name stands for (qvxReciprocalFind), as bytes; None where
 * there is none. */
static PyObject* rcp_find(PyObject* type, PyObject* arg) {
    (void)type;
    PyObject* name = NULL;
    if (!PyUnicode_FSConverter(arg, &name)) return NULL;
    int32_t size = 0;
    qvxStatus s = qvxReciprocalFind(PyBytes_AS_STRING(name), NULL, 0, &size);
    PyObject* found = NULL;
    if (s == qvxStsOk) {
        found = PyBytes_FromStringAndSize(NULL, size);
        if (found != NULL)
            s = qvxReciprocalFind(PyBytes_AS_STRING(name), PyBytes_AS_STRING(found), size, &size);
    }
    Py_DECREF(name);
    if (s == qvxStsRcpFileError) Py_RETURN_NONE;
    if (found == NULL) return s == qvxStsOk ? NULL : raise_status(s, "qvxReciprocalFind");
    if (s != qvxStsOk) {
        Py_DECREF(found);
        return raise_status(s, "qvxReciprocalFind");
    }
    /* Without its NUL. */
    if (_PyBytes_Resize(&found, size - 1) < 0) return NULL;
    return found;
}

/* The folder of the installed reciprocal files (qvxReciprocalFolder), as bytes. */
static PyObject* rcp_folder(PyObject* type, PyObject* unused) {
    (void)type, (void)unused;
    int32_t size = 0;
    qvxStatus s = qvxReciprocalFolder(NULL, 0, &size);
    if (s != qvxStsOk) return raise_status(s, "qvxReciprocalFolder");
    PyObject* folder = PyBytes_FromStringAndSize(NULL, size);
    if (folder == NULL) return NULL;
    s = qvxReciprocalFolder(PyBytes_AS_STRING(folder), size, &size);
    if (s != qvxStsOk) {
        Py_DECREF(folder);
        return raise_status(s, "qvxReciprocalFolder");
    }
    if (_PyBytes_Resize(&folder, size - 1) < 0) return NULL;
    return folder;
}

static PyObject* rcp_to_bytes(PyObject* self, PyObject* unused) {
    (void)unused;
    const QvxReciprocal* rcp = ((RcpObject*)self)->rcp;
    int32_t size = 0;
    qvxStatus s = qvxReciprocalSave(rcp, NULL, 0, &size);
    if (s != qvxStsOk && s != qvxStsOutOfRange) return raise_status(s, "qvxReciprocalSave");
    PyObject* b = PyBytes_FromStringAndSize(NULL, size);
    if (b == NULL) return NULL;
    s = qvxReciprocalSave(rcp, PyBytes_AS_STRING(b), size, &size);
    if (s != qvxStsOk) {
        Py_DECREF(b);
        return raise_status(s, "qvxReciprocalSave");
    }
    return b;
}

static PyObject* rcp_save_file(PyObject* self, PyObject* arg) {
    PyObject* path = NULL;
    if (!PyUnicode_FSConverter(arg, &path)) return NULL;
    qvxStatus s;
    Py_BEGIN_ALLOW_THREADS;
    s = qvxReciprocalSaveFile(((RcpObject*)self)->rcp, PyBytes_AS_STRING(path));
    Py_END_ALLOW_THREADS;
    Py_DECREF(path);
    if (s != qvxStsOk) return raise_status(s, "qvxReciprocalSaveFile");
    Py_RETURN_NONE;
}

/* (kind, forms, formsShareTable, (vendor words), signature, family, model,
 * stepping, brand, indexBits, resultBits, zeroFromExponent). */
static PyObject* rcp_info(PyObject* self, PyObject* unused) {
    (void)unused;
    QvxReciprocalInfo i;
    memset(&i, 0, sizeof i);
    const qvxStatus s = qvxReciprocalGetInfo(((RcpObject*)self)->rcp, &i);
    if (s != qvxStsOk) return raise_status(s, "qvxReciprocalGetInfo");
    i.brand[sizeof i.brand - 1] = '\0';
    return Py_BuildValue("iii(kkk)kiiiyiii", (int)i.kind, (int)i.forms, (int)i.formsShareTable,
                         (unsigned long)i.vendor[0], (unsigned long)i.vendor[1],
                         (unsigned long)i.vendor[2], (unsigned long)i.signature, (int)i.family,
                         (int)i.model, (int)i.stepping, i.brand, (int)i.indexBits,
                         (int)i.resultBits, (int)i.zeroFromExponent);
}

static PyObject* rcp_same_results(PyObject* self, PyObject* other);

static PyMethodDef rcp_methods[] = {
    {"_exact", rcp_exact, METH_NOARGS | METH_CLASS, NULL},
    {"_capture", rcp_capture, METH_NOARGS | METH_CLASS, NULL},
    {"_from_bytes", rcp_from_bytes, METH_O | METH_CLASS, NULL},
    {"_load_file", rcp_load_file, METH_O | METH_CLASS, NULL},
    {"_find", rcp_find, METH_O | METH_CLASS, NULL},
    {"_folder", rcp_folder, METH_NOARGS | METH_CLASS, NULL},
    {"_to_bytes", rcp_to_bytes, METH_NOARGS, NULL},
    {"_save_file", rcp_save_file, METH_O, NULL},
    {"_info", rcp_info, METH_NOARGS, NULL},
    {"_same_results", rcp_same_results, METH_O, NULL},
    {NULL, NULL, 0, NULL},
};

static PyTypeObject RcpType = {
    PyVarObject_HEAD_INIT(NULL, 0).tp_name = "qvx._qvx.ReciprocalBase",
    .tp_basicsize = sizeof(RcpObject),
    .tp_dealloc = rcp_dealloc,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE,
    .tp_doc = "A processor's approximate reciprocal (QvxReciprocal).",
    .tp_methods = rcp_methods,
};

static PyObject* rcp_same_results(PyObject* self, PyObject* other) {
    if (!PyObject_TypeCheck(other, &RcpType)) {
        PyErr_Format(PyExc_TypeError, "a Reciprocal, not %s", Py_TYPE(other)->tp_name);
        return NULL;
    }
    return PyBool_FromLong(
        qvxReciprocalSameResults(((RcpObject*)self)->rcp, ((RcpObject*)other)->rcp));
}

/* One replayed call: a ufunc of its own whose loop data is this object,
 * which holds the reciprocal, the path and the residues, and which the
 * ufunc keeps alive (its obj). The loop is row_loop with a row function
 * that reads them back from the kernel it is given. */
static PyTypeObject ReplayType;

typedef struct {
    PyObject_HEAD Kernel k;
    PyObject* owner; /* the Reciprocal */
    const QvxReciprocal* rcp;
    int32_t path;
    const QvxRowResidues* residues; /* null or &given */
    QvxRowResidues given;
    PyUFuncGenericFunction fn[1];
    void* data[1];
} ReplayCall;

static const ReplayCall* replay_of(const Kernel* k) {
    return (const ReplayCall*)(const void*)((const char*)k - offsetof(ReplayCall, k));
}

static int32_t row_replay_div(const void* d, const void* n, void* q, int32_t len, int32_t scale,
                              const Kernel* k) {
    (void)scale;
    const ReplayCall* c = replay_of(k);
    const qvxStatus s = qvxDivVecReplay(c->path, c->rcp, c->residues, (const float*)d,
                                        (const float*)n, (float*)q, len);
    if (s == qvxStsZeroDivisor) return 1;
    return s < 0 ? s : 0;
}

#define QVX_ROW_REPLAY(fn, T)                                                                  \
    static int32_t row_##fn(const void* d, const void* n, void* q, int32_t len, int32_t scale, \
                            const Kernel* k) {                                                 \
        (void)scale;                                                                           \
        const ReplayCall* c = replay_of(k);                                                    \
        int32_t result = 0;                                                                    \
        const qvxStatus s =                                                                    \
            fn(c->rcp, c->residues, (const T*)d, (const T*)n, (T*)q, len, &result);            \
        return s < 0 ? s : result != 0;                                                        \
    }
QVX_ROW_REPLAY(qvxDivScalarByRowRcpReplay, float)
QVX_ROW_REPLAY(qvxDivRowComplexRcpReplay, QvxComplexF32)
QVX_ROW_REPLAY(qvxDivRowComplexGuardedReplay, QvxComplexF32)

static int replay_of_call(PyObject* call, int32_t* path, const QvxReciprocal** rcp,
                          const QvxRowResidues** residues) {
    if (Py_TYPE(call) != &ReplayType || ((ReplayCall*)call)->k.row != row_replay_div) {
        PyErr_SetString(PyExc_TypeError, "not a replay of qvxDivVec");
        return 0;
    }
    const ReplayCall* c = (const ReplayCall*)call;
    *path = c->path;
    *rcp = c->rcp;
    *residues = c->residues;
    return 1;
}

static void replay_dealloc(PyObject* self) {
    Py_XDECREF(((ReplayCall*)self)->owner);
    Py_TYPE(self)->tp_free(self);
}

static PyTypeObject ReplayType = {
    PyVarObject_HEAD_INIT(NULL, 0).tp_name = "qvx._qvx.ReplayCall",
    .tp_basicsize = sizeof(ReplayCall),
    .tp_dealloc = replay_dealloc,
    .tp_flags = Py_TPFLAGS_DEFAULT,
};

typedef struct {
    const char* name;
    const char* signature;
    const char* c_name;
    RowFn row;
    const Kernel* base;
    char types[3];
} ReplayDef;

/* In the order of the Python side's kind numbers. */
static const ReplayDef replays[] = {
    {"divide_replay",
     "(n),(n)->(n)",
     "qvxDivVecReplay",
     row_replay_div,
     &k_divide,
     {NPY_FLOAT, NPY_FLOAT, NPY_FLOAT}},
    {"divide_scalar_replay",
     "(),(n)->(n)",
     "qvxDivScalarByRowRcpReplay",
     row_qvxDivScalarByRowRcpReplay,
     &k_scalar,
     {NPY_FLOAT, NPY_FLOAT, NPY_FLOAT}},
    {"divide_complex64_rcp_replay",
     "(n),(n)->(n)",
     "qvxDivRowComplexRcpReplay",
     row_qvxDivRowComplexRcpReplay,
     &k_complex64_rcp,
     {NPY_CFLOAT, NPY_CFLOAT, NPY_CFLOAT}},
    {"divide_complex64_guarded_replay",
     "(n),(n)->(n)",
     "qvxDivRowComplexGuardedReplay",
     row_qvxDivRowComplexGuardedReplay,
     &k_complex64_guarded,
     {NPY_CFLOAT, NPY_CFLOAT, NPY_CFLOAT}},
};
#define REPLAY_COUNT (sizeof replays / sizeof replays[0])

/* replay_ufunc(kind, reciprocal, path, residues or None): the ufunc of a
 * replay and its call (for divide_fast). The Python side has checked path and residues; the
 * library checks them again, row by row. */
static PyObject* replay_ufunc(PyObject* self, PyObject* args) {
    (void)self;
    int kind, path;
    PyObject *rcp, *residues;
    if (!PyArg_ParseTuple(args, "iO!iO", &kind, &RcpType, &rcp, &path, &residues)) return NULL;
    if (kind < 0 || (size_t)kind >= REPLAY_COUNT) {
        PyErr_SetString(PyExc_ValueError, "no such replay");
        return NULL;
    }
    const ReplayDef* r = &replays[kind];
    ReplayCall* c = PyObject_New(ReplayCall, &ReplayType);
    if (c == NULL) return NULL;
    c->k = *r->base;
    c->k.name = r->c_name;
    c->k.row = r->row;
    Py_INCREF(rcp);
    c->owner = rcp;
    c->rcp = ((RcpObject*)rcp)->rcp;
    c->path = path;
    c->residues = NULL;
    if (residues != Py_None) {
        if (!PyArg_ParseTuple(residues, "iii", &c->given.divisor, &c->given.dividend,
                              &c->given.dst)) {
            Py_DECREF(c);
            return NULL;
        }
        c->residues = &c->given;
    }
    c->fn[0] = row_loop;
    c->data[0] = &c->k;
    PyObject* f =
        PyUFunc_FromFuncAndDataAndSignature(c->fn, c->data, (char*)r->types, 1, 2, 1, PyUFunc_None,
                                            r->name, r->c_name, 0, r->signature);
    if (f == NULL) {
        Py_DECREF(c);
        return NULL;
    }
    ((PyUFuncObject*)f)->obj = (PyObject*)c; /* released with the ufunc */
    return Py_BuildValue("(NO)", f, (PyObject*)c);
}

/* collect(on): what the loops reported on this thread since the last call,
 * and whether they collect from now on (see report_flags). */
static PyObject* collect(PyObject* self, PyObject* on) {
    (void)self;
    const unsigned int got = collected;
    collected = 0;
    collecting = PyObject_IsTrue(on) == 1;
    return PyLong_FromUnsignedLong(got);
}

static PyMethodDef methods[] = {
    {"collect", collect, METH_O, NULL},
    {"divide_fast", (PyCFunction)(void (*)(void))divide_fast, METH_FASTCALL, NULL},
    {"divide_parallel", (PyCFunction)(void (*)(void))divide_parallel, METH_FASTCALL, NULL},
    {"set_error_class", set_error_class, METH_O, NULL},
    {"select_code_path", select_code_path, METH_NOARGS, NULL},
    {"select_code_path_by_type_checked", select_code_path_by_type_checked, METH_O, NULL},
    {"set_code_path_index", set_code_path_index, METH_O, NULL},
    {"code_path_index", code_path_index, METH_NOARGS, NULL},
    {"cpu_features", cpu_features, METH_NOARGS, NULL},
    {"enabled_features", enabled_features, METH_NOARGS, NULL},
    {"version", version, METH_NOARGS, NULL},
    {"status_string", status_string, METH_O, NULL},
    {"statuses", statuses, METH_NOARGS, NULL},
    {"feature_bits", feature_bits, METH_NOARGS, NULL},
    {"paths", paths, METH_NOARGS, NULL},
    {"replay_ufunc", replay_ufunc, METH_VARARGS, NULL},
    {NULL, NULL, 0, NULL},
};

static struct PyModuleDef module = {
    PyModuleDef_HEAD_INIT, "_qvx", "The compiled part of qvx.", -1, methods, NULL, NULL, NULL, NULL,
};

PyMODINIT_FUNC PyInit__qvx(void) {
    import_array();
    import_umath();
    if (PyType_Ready(&RcpType) < 0 || PyType_Ready(&ReplayType) < 0) return NULL;
    PyObject* m = PyModule_Create(&module);
    if (m == NULL) return NULL;
    /* The reciprocal's kinds and forms, as <qvx/replay.h> numbers them. */
    if (PyModule_AddIntConstant(m, "RCP_EXACT", qvxRcpExact) < 0 ||
        PyModule_AddIntConstant(m, "RCP_TABLE", qvxRcpTable) < 0 ||
        PyModule_AddIntConstant(m, "RCP_FORM_128", qvxRcpForm128) < 0 ||
        PyModule_AddIntConstant(m, "RCP_FORM_256", qvxRcpForm256) < 0) {
        Py_DECREF(m);
        return NULL;
    }
    Py_INCREF(&RcpType);
    if (PyModule_AddObject(m, "ReciprocalBase", (PyObject*)&RcpType) < 0) {
        Py_DECREF(&RcpType);
        Py_DECREF(m);
        return NULL;
    }
    for (size_t i = 0; i < UFUNC_COUNT; ++i) {
        const UfuncDef* u = &ufuncs[i];
        const int nin = u->kernel->has_scale ? 3 : 2;
        loop_functions[i] = row_loop;
        loop_data[i] = (void*)u->kernel;
        PyObject* f = PyUFunc_FromFuncAndDataAndSignature(&loop_functions[i], &loop_data[i],
                                                          (char*)u->types, 1, nin, 1, PyUFunc_None,
                                                          u->name, u->doc, 0, u->signature);
        if (f == NULL || PyModule_AddObject(m, u->name, f) < 0) {
            Py_XDECREF(f);
            Py_DECREF(m);
            return NULL;
        }
    }
    return m;
}

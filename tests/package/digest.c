/* Prints a digest of the library's results over a fixed set of inputs:
 * qvxiDiv on every code path this processor runs, and each further kernel
 * once. Two builds of the library give the same lines exactly when they give
 * the same bits, NaN payloads included. Public operations only, so that it
 * builds against an installed library as any C program does.
 * Output: one line per path ("path 3 ssse3-movbe <digest>", or "not run
 * here" with the status) and per kernel ("divRowF64 <digest>").
 * With a directory argument it also writes there what another binding needs
 * to compare its own quotients with these: "shape" (width and height),
 * "divisor.f32" and "dividend.f32" (the image, rows unpadded) and
 * "path<N>.f32" (the quotients of the whole image on path N), divided as an
 * image without padding whose three buffers start at 64-byte boundaries:
 * where a kernel's blocks start depends on the rows' alignment, so the
 * other side must divide the same layout. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <qvx/qvx.h>

enum { kWidth = 263, kHeight = 48, kRow = kWidth + 5 };

static uint64_t fnvMix(uint64_t h, const void* data, size_t bytes) {
    const unsigned char* p = (const unsigned char*)data;
    for (size_t i = 0; i < bytes; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
    return h;
}

static uint32_t lcgState;
static uint32_t nextRandom(void) {
    lcgState = lcgState * 1664525u + 1013904223u;
    return lcgState;
}

static float fromBits(uint32_t bits) {
    float f;
    memcpy(&f, &bits, sizeof f);
    return f;
}

/* Special values first, then values near the interesting exponents (around
 * one, tiny, huge, subnormal), then arbitrary bit patterns of every exponent. */
static float inputValue(uint32_t i) {
    static const uint32_t special[] = {
        0x00000000u, 0x80000000u, 0x7F800000u, 0xFF800000u, 0x7FC00000u, 0xFFC00001u, 0x7F800001u,
        0x00000001u, 0x807FFFFFu, 0x00800000u, 0x7F7FFFFFu, 0x3F800000u, 0xBF800000u, 0x434C0000u,
        0x46473800u, 0x3F7FFFFFu, 0x3F800001u, 0x7E800000u, 0x01000000u, 0x00400000u,
    };
    const uint32_t nSpecial = sizeof special / sizeof special[0];
    if (i < nSpecial) return fromBits(special[i]);
    uint32_t r = nextRandom();
    switch (r % 4) {
        case 0:
            return fromBits(((r >> 2) & 0x807FFFFFu) | (126u + (r >> 8) % 2u) << 23); /* [0.5, 2) */
        case 1:
            return fromBits(((r >> 2) & 0x807FFFFFu) | ((r >> 8) % 24u) << 23); /* tiny */
        case 2:
            return fromBits(((r >> 2) & 0x807FFFFFu) | (230u + (r >> 8) % 25u) << 23); /* huge */
        default:
            return fromBits(r); /* anything, NaNs and subnormals included */
    }
}

static float dividend[kHeight * kRow], divisor[kHeight * kRow], quotient[kHeight * kRow];

static void fillInputs(void) {
    lcgState = 12345u;
    for (uint32_t i = 0; i < kHeight * kRow; ++i) dividend[i] = inputValue(i);
    lcgState = 67890u;
    for (uint32_t i = 0; i < kHeight * kRow; ++i) divisor[i] = inputValue(i);
    /* Every dividend special value against every divisor special value. */
    for (uint32_t a = 0; a < 20; ++a)
        for (uint32_t b = 0; b < 20; ++b) {
            dividend[kRow * 40 + a * 20 + b] = inputValue(a);
            divisor[kRow * 40 + a * 20 + b] = inputValue(b);
        }
}

/* The whole image with padded rows, then regions of every width up to 40 at
 * offsets that change the alignment, so that the kernels' edges take part. */
static uint64_t pathDigest(void) {
    uint64_t h = 0xcbf29ce484222325ull;
    const int32_t step = kRow * (int32_t)sizeof(float);
    memset(quotient, 0, sizeof quotient);
    QvxSize whole = {kWidth, kHeight};
    qvxStatus s = qvxiDiv(divisor, step, dividend, step, quotient, step, whole);
    h = fnvMix(h, &s, sizeof s);
    for (int32_t y = 0; y < kHeight; ++y)
        h = fnvMix(h, quotient + y * kRow, kWidth * sizeof(float));
    for (int32_t w = 1; w <= 40; ++w) {
        int32_t offset = w % 7;
        QvxSize region = {w, 3};
        s = qvxiDiv(divisor + offset, step, dividend + offset + 1, step, quotient, step, region);
        h = fnvMix(h, &s, sizeof s);
        for (int32_t y = 0; y < 3; ++y)
            h = fnvMix(h, quotient + y * kRow, (size_t)w * sizeof(float));
    }
    return h;
}

static float flatDividend[kHeight * kWidth] __attribute__((aligned(64)));
static float flatDivisor[kHeight * kWidth] __attribute__((aligned(64)));
static float flatQuotient[kHeight * kWidth] __attribute__((aligned(64)));

static int writeFloats(const char* dir, const char* name, const float* data) {
    char file[4096];
    snprintf(file, sizeof file, "%s/%s", dir, name);
    FILE* f = fopen(file, "wb");
    if (!f) return 0;
    int ok = fwrite(data, sizeof(float), kHeight * kWidth, f) == kHeight * kWidth;
    return (fclose(f) == 0) & ok;
}

static int writeInputs(const char* dir) {
    for (int32_t y = 0; y < kHeight; ++y) {
        memcpy(flatDividend + y * kWidth, dividend + y * kRow, kWidth * sizeof(float));
        memcpy(flatDivisor + y * kWidth, divisor + y * kRow, kWidth * sizeof(float));
    }
    char file[4096];
    snprintf(file, sizeof file, "%s/shape", dir);
    FILE* f = fopen(file, "w");
    if (!f) return 0;
    int ok = fprintf(f, "%d %d\n", (int)kWidth, (int)kHeight) > 0;
    return (fclose(f) == 0) & ok && writeFloats(dir, "divisor.f32", flatDivisor) &&
           writeFloats(dir, "dividend.f32", flatDividend);
}

static int writeQuotients(const char* dir, int32_t path) {
    const int32_t step = kWidth * (int32_t)sizeof(float);
    QvxSize whole = {kWidth, kHeight};
    qvxiDiv(flatDivisor, step, flatDividend, step, flatQuotient, step, whole);
    char name[16];
    snprintf(name, sizeof name, "path%d.f32", (int)path);
    return writeFloats(dir, name, flatQuotient);
}

static void printDigest(const char* name, int32_t flag, const void* dst, size_t bytes) {
    uint64_t h = fnvMix(0xcbf29ce484222325ull, &flag, sizeof flag);
    printf("%s %016llx\n", name, (unsigned long long)fnvMix(h, dst, bytes));
}

/* The further kernels, over the same values seen as their own types. */
static void kernelDigests(int hasSsse3) {
    enum { kLen = kHeight * kRow / 4 };
    static QvxComplexF32 c32[3][kLen];
    static QvxComplexF64 c64[3][kLen];
    static double f64[3][kLen];
    static int32_t s32[3][kLen];
    static int16_t s16[2][kLen];
    for (int32_t i = 0; i < kLen; ++i) {
        c32[0][i].re = divisor[2 * i];
        c32[0][i].im = divisor[2 * i + 1];
        c32[1][i].re = dividend[2 * i];
        c32[1][i].im = dividend[2 * i + 1];
        c64[0][i].re = divisor[2 * i];
        c64[0][i].im = divisor[2 * i + 1];
        c64[1][i].re = dividend[2 * i];
        c64[1][i].im = dividend[2 * i + 1];
        f64[0][i] = (double)divisor[i] * 1.0000001;
        f64[1][i] = (double)dividend[i];
        memcpy(&s32[0][i], &divisor[i], sizeof(int32_t));
        memcpy(&s32[1][i], &dividend[i], sizeof(int32_t));
        s32[0][i] >>= (i % 29);
        s16[0][i] = (int16_t)(s32[0][i] >> 8);
    }
    int32_t r = divScalarByRowRcp(divisor, dividend, quotient, kLen);
    printDigest("divScalarByRowRcp", r, quotient, kLen * sizeof(float));
    r = divRowComplexRcp(c32[0], c32[1], c32[2], kLen);
    printDigest("divRowComplexRcp", r, c32[2], sizeof c32[2]);
    if (hasSsse3) {
        r = divRowComplexGuarded(c32[0], c32[1], c32[2], kLen);
        printDigest("divRowComplexGuarded", r, c32[2], sizeof c32[2]);
    } else {
        printf("divRowComplexGuarded not run here (no SSSE3)\n");
    }
    r = divRowF64(f64[0], f64[1], f64[2], kLen);
    printDigest("divRowF64", r, f64[2], sizeof f64[2]);
    r = divRowComplexF64(c64[0], c64[1], c64[2], kLen);
    printDigest("divRowComplexF64", r, c64[2], sizeof c64[2]);
    for (int32_t scale = -40; scale <= 40; scale += 20) {
        char name[40];
        r = divRowS32Scaled(s32[0], s32[1], s32[2], kLen, scale);
        snprintf(name, sizeof name, "divRowS32Scaled(%d)", (int)scale);
        printDigest(name, r, s32[2], sizeof s32[2]);
        r = divRowS32ByS16Scaled(s16[0], s32[1], s16[1], kLen, scale);
        snprintf(name, sizeof name, "divRowS32ByS16Scaled(%d)", (int)scale);
        printDigest(name, r, s16[1], sizeof s16[1]);
    }
}

int main(int argc, char** argv) {
    const char* dir = argc > 1 ? argv[1] : NULL;
    fillInputs();
    if (dir && !writeInputs(dir)) {
        fprintf(stderr, "cannot write the inputs to %s\n", dir);
        return 1;
    }
    qvxSelectCodePath();
    for (int32_t path = 0; path < 6; ++path) {
        qvxStatus s = qvxSetCodePathIndex(path);
        if (s != qvxStsOk) {
            printf("path %d %s not run here (%s)\n", (int)path, qvxGetCodePathName(path),
                   qvxGetStatusName(s));
            continue;
        }
        printf("path %d %s %016llx\n", (int)path, qvxGetCodePathName(path),
               (unsigned long long)pathDigest());
        if (dir && !writeQuotients(dir, path)) {
            fprintf(stderr, "cannot write the quotients of path %d to %s\n", (int)path, dir);
            return 1;
        }
    }
    QvxFeatureMask features = 0;
    qvxGetCpuFeatures(&features, NULL);
    kernelDigests((features & qvxFeatSsse3) != 0);
    return fflush(stdout) == 0 ? 0 : 1;
}

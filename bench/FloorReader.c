/* The floor of bench/compare's scans: a minimal C reader of the table file that bench/make-data
 * writes.  It knows the layout in advance (fixed field offsets), reads whole records in 64 KB
 * blocks and turns the numbers into values with a digit loop, as a program would that wanted
 * the values and nothing more.  What it folds into its checksum is what the engine's side
 * folds from the fields it reads (bench/Engine.cpp: ReadRecord) under the engine's default date
 * style, so the two sums must agree.
 *
 *     bench_FloorReader scan|sum TABLE RECORDS
 *
 * Prints one line: "<milliseconds> <checksum>", the time of the open, the reads and the close.
 * callgrind counts the reading alone with --toggle-collect=TimedRegion. */
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

enum {
    HeaderBytes = 32,
    RecordBytes = 100,
    BlockRecords = 65536 / RecordBytes,
    /* Field offsets within a record (byte 0 is the deletion flag) and their lengths. */
    KAt = 1, KLen = 10,
    NameAt = 11, NameLen = 30,
    CityAt = 41, CityLen = 20,
    AmountAt = 61, AmountLen = 12,
    QtyAt = 73, QtyLen = 8,
    FlagAt = 81,
    DayAt = 82, DayLen = 8,
    NoteAt = 90, NoteLen = 10,
    /* The engine's default date text is MM/DD/YY: eight characters, the month first. */
    DateTextLen = 8, MonthAt = DayAt + 4,
};

static const double PowersOfTen[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12};

/* A right-aligned stored number: blanks, an optional sign, digits with at most one point. */
static double NumberAt(const unsigned char* p, int len)
{
    int i = 0, negative = 0, decimals = 0, point = 0;
    uint64_t m = 0;
    while (i < len && p[i] == ' ')
        ++i;
    if (i < len && p[i] == '-') {
        negative = 1;
        ++i;
    }
    for (; i < len; ++i) {
        unsigned d = (unsigned)p[i] - '0';
        if (d < 10) {
            m = m * 10 + d;
            decimals += point;
        } else if (p[i] == '.') {
            point = 1;
        } else {
            break;
        }
    }
    double v = (double)m / PowersOfTen[decimals];
    return negative ? -v : v;
}

static int32_t IntegerAt(const unsigned char* p, int len)
{
    int i = 0, negative = 0;
    int32_t v = 0;
    while (i < len && p[i] == ' ')
        ++i;
    if (i < len && p[i] == '-') {
        negative = 1;
        ++i;
    }
    for (; i < len && (unsigned)p[i] - '0' < 10; ++i)
        v = v * 10 + (p[i] - '0');
    return negative ? -v : v;
}

static long long ScanRecord(const unsigned char* r)
{
    long long sum = 0;
    sum += KLen + r[KAt];
    sum += NameLen + r[NameAt];
    sum += CityLen + r[CityAt];
    sum += (long long)NumberAt(r + AmountAt, AmountLen);
    sum += IntegerAt(r + QtyAt, QtyLen);
    sum += r[FlagAt] == 'T' || r[FlagAt] == 't' || r[FlagAt] == 'Y' || r[FlagAt] == 'y';
    sum += DateTextLen + r[MonthAt];
    sum += NoteLen + r[NoteAt];
    return sum;
}

/* Reads every record; the checksum of the scan or the sum of AMOUNT (as a double's bits). */
__attribute__((noinline)) static int TimedRegion(const char* path, int scan, long records, long long* result)
{
    static unsigned char block[BlockRecords * RecordBytes];
    unsigned char header[HeaderBytes];
    int fd = open(path, O_RDONLY);
    if (fd < 0 || read(fd, header, HeaderBytes) != HeaderBytes)
        return -1;
    uint32_t count = header[4] | header[5] << 8 | header[6] << 16 | (uint32_t)header[7] << 24;
    unsigned headerLen = header[8] | header[9] << 8, recordLen = header[10] | header[11] << 8;
    if (count != (uint32_t)records || recordLen != RecordBytes || lseek(fd, headerLen, SEEK_SET) < 0)
        return -1;
    long long checksum = 0;
    double amount = 0;
    for (long left = records; left > 0;) {
        long n = left < BlockRecords ? left : BlockRecords;
        if (read(fd, block, (size_t)n * RecordBytes) != n * RecordBytes)
            return -1;
        const unsigned char* r = block;
        if (scan)
            for (long i = 0; i < n; ++i, r += RecordBytes)
                checksum += ScanRecord(r);
        else
            for (long i = 0; i < n; ++i, r += RecordBytes)
                amount += NumberAt(r + AmountAt, AmountLen);
        left -= n;
    }
    close(fd);
    if (scan)
        *result = checksum;
    else
        memcpy(result, &amount, sizeof amount);
    return 0;
}

int main(int argc, char** argv)
{
    if (argc != 4 || (strcmp(argv[1], "scan") != 0 && strcmp(argv[1], "sum") != 0)) {
        fprintf(stderr, "usage: %s scan|sum TABLE RECORDS\n", argv[0]);
        return 2;
    }
    const int scan = strcmp(argv[1], "scan") == 0;
    struct timespec a, b;
    long long result = 0;
    clock_gettime(CLOCK_MONOTONIC, &a);
    int rc = TimedRegion(argv[2], scan, atol(argv[3]), &result);
    clock_gettime(CLOCK_MONOTONIC, &b);
    if (rc != 0) {
        fprintf(stderr, "cannot read %s as %s records of bench/make-data\n", argv[2], argv[3]);
        return 1;
    }
    double ms = (double)(b.tv_sec - a.tv_sec) * 1e3 + (double)(b.tv_nsec - a.tv_nsec) / 1e6;
    if (scan) {
        printf("%.3f %lld\n", ms, result);
    } else {
        double sum;
        memcpy(&sum, &result, sizeof sum);
        printf("%.3f %.17g\n", ms, sum);
    }
    return 0;
}

/* What reading a table's records one at a time costs on this machine, by the ways a reader
 * can take them: copied out of a shared mapping of the file (how the engine reads a shared
 * table: every program's writes show), the same with the mapping's pages made present a
 * megabyte ahead (madvise MADV_POPULATE_READ), read by pread one record at a time (every
 * write shows as well), and read by pread 64 KB of whole records at a time (what the floor
 * reader and an exclusive table do: a block read may be older than a later write).
 *
 *     bench_MappedReads map|populate|pread|blocks FILE RECORD-LENGTH
 *
 * Prints "<milliseconds> <checksum>".  Run the ways in turn, several times, on a file the page
 * cache holds: only their ratios within one run count. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#ifndef MADV_POPULATE_READ
#define MADV_POPULATE_READ 22
#endif

enum { MaxRecord = 4096, Block = 65536, Ahead = 1 << 20 };

static double Now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

int main(int argc, char** argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: %s map|populate|pread|blocks FILE RECORD-LENGTH\n", argv[0]);
        return 2;
    }
    const char* way = argv[1];
    const long length = atol(argv[3]);
    const int fd = open(argv[2], O_RDONLY);
    const off_t size = fd < 0 ? -1 : lseek(fd, 0, SEEK_END);
    if (size <= 0 || length <= 0 || length > MaxRecord) {
        fprintf(stderr, "cannot read %s\n", argv[2]);
        return 1;
    }
    static unsigned char block[Block];
    unsigned char record[MaxRecord];
    const long records = size / length;
    long long sum = 0;
    const double start = Now();
    if (strcmp(way, "map") == 0 || strcmp(way, "populate") == 0) {
        unsigned char* map = mmap(NULL, (size_t)size, PROT_READ, MAP_SHARED, fd, 0);
        if (map == MAP_FAILED)
            return 1;
        const int populate = strcmp(way, "populate") == 0;
        off_t present = 0;
        for (long i = 0; i < records; ++i) {
            const off_t at = (off_t)i * length;
            if (populate && at + length > present) {
                const off_t len = present + Ahead > size ? size - present : Ahead;
                madvise(map + present, (size_t)len, MADV_POPULATE_READ);  /* present is page-aligned */
                present += len;
            }
            memcpy(record, map + at, (size_t)length);
            sum += record[length - 1];
        }
        munmap(map, (size_t)size);
    } else if (strcmp(way, "pread") == 0) {
        for (long i = 0; i < records; ++i) {
            if (pread(fd, record, (size_t)length, (off_t)i * length) != length)
                return 1;
            sum += record[length - 1];
        }
    } else if (strcmp(way, "blocks") == 0) {
        const long perBlock = Block / length;
        for (long i = 0; i < records; i += perBlock) {
            const long n = records - i < perBlock ? records - i : perBlock;
            if (pread(fd, block, (size_t)(n * length), (off_t)i * length) != n * length)
                return 1;
            for (long k = 0; k < n; ++k) {
                memcpy(record, block + k * length, (size_t)length);
                sum += record[length - 1];
            }
        }
    } else {
        fprintf(stderr, "unknown way %s\n", way);
        return 2;
    }
    printf("%.3f %lld\n", Now() - start, sum);
    close(fd);
    return 0;
}

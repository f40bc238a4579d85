// Xbase64's side of bench/compare: an independent xBase library reading the same table file
// through its C++ API.  Only its table workloads run: Debian's build (3.1.2, amd64) cannot
// build an index (NDX and NTX creation crash or report a seek error, as its own "reindex"
// tool does), so the index, lookup and append-with-tag workloads have no Xbase64 figure.
#include <xbase64/xbase64.h>

#include <cstring>
#include <stdexcept>

#include "bench/BenchData.h"

namespace {

using BenchData::Options;

// Field numbers of the table (0-based, as Xbase64 counts them).
enum Field : xbShort { fK, fName, fCity, fAmount, fQty, fFlag, fDay, fNote };

void Check(xbShort rc, const char* what)
{
    if (rc != XB_NO_ERROR)
        throw std::runtime_error(std::string(what) + " failed: " + std::to_string(rc));
}

// Every field of the current record read as its type, folded into a checksum.
long long ReadRecord(xbDbf& d)
{
    char buf[64];
    long long sum = 0;
    for (xbShort f : {fK, fName, fCity, fDay, fNote}) {
        d.GetField(f, buf);
        sum += static_cast<long long>(std::strlen(buf)) + static_cast<unsigned char>(buf[0]);
    }
    sum += static_cast<long long>(d.GetDoubleField(fAmount));
    sum += d.GetLongField(fQty) + d.GetLogicalField(fFlag);
    return sum;
}

void Scan(benchmark::State& state, const Options& o, bool exclusive)
{
    xbXBase x;
    xbDbf d(&x);
    Check(d.OpenDatabase(o.Table().c_str()), "OpenDatabase");
    if (exclusive)
        d.AutoLockOff();
    else
        d.AutoLockOn();
    long long sum = 0, rows = 0;
    BenchData::TimeOnce(state, [&] {
        for (xbShort rc = d.GetFirstRecord(); rc == XB_NO_ERROR; rc = d.GetNextRecord()) {
            sum += ReadRecord(d);
            ++rows;
        }
    });
    benchmark::DoNotOptimize(sum);
    if (rows != o.Records)
        state.SkipWithError("wrong record count");
    d.CloseDatabase();
}

void Sum(benchmark::State& state, const Options& o)
{
    xbXBase x;
    xbDbf d(&x);
    Check(d.OpenDatabase(o.Table().c_str()), "OpenDatabase");
    d.AutoLockOff();
    double sum = 0;
    BenchData::TimeOnce(state, [&] {
        for (xbShort rc = d.GetFirstRecord(); rc == XB_NO_ERROR; rc = d.GetNextRecord())
            sum += d.GetDoubleField(fAmount);
    });
    state.counters[BenchData::ChecksumCounter] = sum;
    d.CloseDatabase();
}

}  // namespace

int main(int argc, char** argv)
{
    return BenchData::Main(argc, argv, [](const Options& o) {
        using BenchData::Register;
        namespace W = BenchData::Workload;
        Register(W::ScanExclusive, [o](benchmark::State& s) { Scan(s, o, true); });
        Register(W::ScanShared, [o](benchmark::State& s) { Scan(s, o, false); });
        Register(W::SumColumn, [o](benchmark::State& s) { Sum(s, o); });
    });
}

// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// corvane_bench: runs every benchmark in one process on one core, prints
// Google Benchmark's table (or its JSON), then the goal ratios computed
// from this run's own results and the allocation evidence. See README.md.

#include "benchfixtures.h"
#ifdef CORVANE_BENCH_DBUS
#include "privatebus.h"
#endif

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace Corvane::Bench {
void registerCryptoBenchmarks();
void registerJvmBenchmarks();
void registerDBusBenchmarks();
bool printAllocationEvidence(std::ostream &out);
} // namespace Corvane::Bench

namespace {

// Forwards to the reporter --benchmark_format asks for and keeps each
// benchmark's time per operation for the ratios.
class CollectingReporter : public benchmark::BenchmarkReporter
{
public:
    struct Times
    {
        std::vector<double> cpu; // seconds per operation, one per repetition
        std::vector<double> real;
    };

    explicit CollectingReporter(std::unique_ptr<benchmark::BenchmarkReporter> inner)
        : m_inner(std::move(inner))
    {
    }

    bool ReportContext(const Context &context) override { return m_inner->ReportContext(context); }

    void ReportRuns(const std::vector<Run> &runs) override
    {
        // Single runs when they are reported, else the median aggregate
        // (--benchmark_report_aggregates_only hides the single runs).
        for (const Run &run : runs) {
            if (run.error_occurred || run.iterations <= 0)
                continue;
            std::string key = run.run_name.function_name;
            if (!run.run_name.args.empty())
                key += "/" + run.run_name.args;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "cv") {
                m_variation[key] = run.cpu_accumulated_time; // a fraction, not a time
                continue;
            }
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median"
                    && run.aggregate_unit == benchmark::kTime;
            if (run.run_type != Run::RT_Iteration && !median)
                continue;
            Times &times = median ? m_medians[key] : m_times[key];
            const double unit = benchmark::GetTimeUnitMultiplier(run.time_unit);
            times.cpu.push_back(run.GetAdjustedCPUTime() / unit);
            times.real.push_back(run.GetAdjustedRealTime() / unit);
        }
        for (const auto &entry : m_medians) {
            if (!m_times.count(entry.first))
                m_times[entry.first] = entry.second;
        }
        m_inner->ReportRuns(runs);
    }

    void Finalize() override { m_inner->Finalize(); }

    const std::map<std::string, Times> &times() const { return m_times; }
    // Coefficient of variation of the CPU time across repetitions, when reported.
    const std::map<std::string, double> &variation() const { return m_variation; }

private:
    std::unique_ptr<benchmark::BenchmarkReporter> m_inner;
    std::map<std::string, Times> m_times;
    std::map<std::string, Times> m_medians;
    std::map<std::string, double> m_variation;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Rate of a over rate of b, that is time of b over time of a; 0 if either is missing.
struct Ratio
{
    double cpu = 0;
    double real = 0;
    bool known = false;
};

Ratio rateRatio(const std::map<std::string, CollectingReporter::Times> &times, const std::string &a,
                const std::string &b)
{
    const auto ta = times.find(a);
    const auto tb = times.find(b);
    Ratio ratio;
    if (ta == times.end() || tb == times.end())
        return ratio;
    ratio.cpu = median(tb->second.cpu) / median(ta->second.cpu);
    ratio.real = median(tb->second.real) / median(ta->second.real);
    ratio.known = true;
    return ratio;
}

void printRatios(std::ostream &out, const CollectingReporter &reporter)
{
    const auto &times = reporter.times();
    struct Line
    {
        const char *label;
        const char *a;
        const char *b;
        double goal; // 0: for information
        bool onRealTime = false; // the goal holds for real time: the work is spread over processes
    };
    const Line lines[] = {
        // The floor is the derive as openssl speed ecdhp256 measures it.
        {"decrypt 100 B / raw ECDH derive (ctx reused, openssl speed loop)", "decrypt/bytes:100",
         "ecdh_p256_derive/ctx_reused", 0.90},
        {"decrypt 100 B / raw ECDH derive (ctx per op)", "decrypt/bytes:100", "ecdh_p256_derive/ctx_per_op", 0},
        {"decrypt 100 B / EC_POINT_mul alone (below EVP)", "decrypt/bytes:100", "ecdh_p256_derive/ec_point_mul", 0},
        {"JVM road, 1 connector / decrypt 100 B", "jvm_road/connectors:1/bytes:100", "decrypt/bytes:100", 0.95},
        {"JVM road, 10 connectors / decrypt 100 B", "jvm_road/connectors:10/bytes:100", "decrypt/bytes:100", 0},
        {"JVM road, 100 connectors / decrypt 100 B", "jvm_road/connectors:100/bytes:100", "decrypt/bytes:100", 0.90},
        // A message to one of 10,000 connectors within 1.2 times the cost with one.
        {"JVM road, 10000 connectors / 1 connector, 100 B", "jvm_road/connectors:10000/bytes:100",
         "jvm_road/connectors:1/bytes:100", 1 / 1.2},
        {"JVM road, 1 connector / decrypt 3900 B", "jvm_road/connectors:1/bytes:3900", "decrypt/bytes:3900", 0},
        {"JVM road with ack, 1 connector / decrypt 100 B", "jvm_road_with_ack/connectors:1/bytes:100",
         "decrypt/bytes:100", 0},
        // At least 1/1.1: the D-Bus road costs at most 1.1 times a bare call plus decrypt.
        {"D-Bus road / bare D-Bus call + decrypt, 100 B (real time)", "dbus_road/bytes:100/connectors:1",
         "dbus_floor/bytes:100", 1 / 1.1, true},
        {"D-Bus road / bare D-Bus call + decrypt, 3900 B (real time)", "dbus_road/bytes:3900/connectors:1",
         "dbus_floor/bytes:3900", 1 / 1.1, true},
        {"D-Bus road, 10000 connectors / 1 connector, 100 B (real time)", "dbus_road/bytes:100/connectors:10000",
         "dbus_road/bytes:100/connectors:1", 1 / 1.2, true},
        // Registering stored connectors at start grows linearly: 10,000 within
        // 10 times the time of 1,000.
        {"start, 10000 stored connectors / 1000 (real time)", "dbus_start/connectors:10000",
         "dbus_start/connectors:1000", 1 / 10.0, true},
    };
    if (!CORVANE_LIBRARY_OPTIMISED)
        out << "\n***WARNING*** libcorvane was built without optimisation; these ratios say little.";
    out << "\nRatios of rates from this run (median over repetitions; CPU time, real time in brackets):\n";
    bool anyMissed = false;
    for (const Line &line : lines) {
        const Ratio ratio = rateRatio(times, line.a, line.b);
        out << "  " << std::left << std::setw(66) << line.label << std::right;
        if (!ratio.known) {
            out << "  not run\n";
            continue;
        }
        out << std::fixed << std::setprecision(3) << ratio.cpu << "  (" << ratio.real << ")";
        if (line.goal > 0) {
            const bool met = (line.onRealTime ? ratio.real : ratio.cpu) >= line.goal;
            anyMissed = anyMissed || !met;
            out << "  goal >= " << std::setprecision(2) << line.goal << (line.onRealTime ? " (real)" : "") << ": "
                << (met ? "met" : "MISSED");
        }
        out << "\n";
        out.unsetf(std::ios::floatfield);
        out << std::setprecision(6);
    }
    if (anyMissed)
        out << "  A goal was missed; see bench/README.md for where the time goes.\n";
    // A disturbed core shows as spread between repetitions; say so rather
    // than let a slow reference make a goal look met.
    std::map<std::string, double> variation = reporter.variation();
    for (const auto &entry : times) {
        const std::vector<double> &cpu = entry.second.cpu;
        if (cpu.size() < 2 || variation.count(entry.first))
            continue;
        double mean = 0;
        for (double value : cpu)
            mean += value / double(cpu.size());
        double variance = 0;
        for (double value : cpu)
            variance += (value - mean) * (value - mean) / double(cpu.size() - 1);
        variation[entry.first] = std::sqrt(variance) / mean;
    }
    for (const auto &entry : variation) {
        if (entry.second > 0.03)
            out << "  note: " << entry.first << " varied across repetitions (CV " << std::fixed
                << std::setprecision(1) << entry.second * 100
                << "%); ratios that use it are less certain.\n";
        out.unsetf(std::ios::floatfield);
        out << std::setprecision(6);
    }
}

bool takeFlag(int &argc, char **argv, const char *prefix, std::string *value)
{
    const size_t length = std::strlen(prefix);
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], prefix, length) == 0) {
            if (value)
                *value = argv[i] + length;
            std::copy(argv + i + 1, argv + argc + 1, argv + i);
            --argc;
            return true;
        }
    }
    return false;
}

std::string peekFlag(int argc, char **argv, const char *prefix)
{
    const size_t length = std::strlen(prefix);
    std::string value;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], prefix, length) == 0)
            value = argv[i] + length;
    }
    return value;
}

// Pins the process to one CPU before any thread exists, so that the Java VM
// and its helper threads inherit the mask and size themselves for one core.
int pinToOneCpu(const std::string &requested)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0)
        return -1;
    int cpu = -1;
    if (!requested.empty()) {
        cpu = std::atoi(requested.c_str());
    } else {
        for (int i = CPU_SETSIZE - 1; i >= 0; --i) {
            if (CPU_ISSET(i, &allowed)) {
                cpu = i;
                break;
            }
        }
    }
    if (cpu < 0 || cpu >= CPU_SETSIZE || !CPU_ISSET(cpu, &allowed))
        return -1;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    return sched_setaffinity(0, sizeof(one), &one) == 0 ? cpu : -1;
}

} // namespace

int main(int argc, char **argv)
{
    std::string cpuFlag;
    takeFlag(argc, argv, "--cpu=", &cpuFlag);
    const bool allocationEvidence = !takeFlag(argc, argv, "--no_alloc_report", nullptr);
    const int cpu = pinToOneCpu(cpuFlag);
    if (cpu < 0) {
        std::fprintf(stderr, "Cannot pin to %s CPU; stopping, as the numbers would be for no one core.\n",
                     cpuFlag.empty() ? "one" : ("CPU " + cpuFlag).c_str());
        return 2;
    }

    // Nothing touches the real configuration: HOME is replaced before Qt or
    // the VM reads it, and QStandardPaths is in test mode.
    const QTemporaryDir home;
    if (!home.isValid()) {
        std::fprintf(stderr, "Cannot create a temporary HOME\n");
        return 2;
    }
    qputenv("HOME", QFile::encodeName(home.path()));
    QStandardPaths::setTestModeEnabled(true);
#ifdef CORVANE_BENCH_DBUS
    // The D-Bus road runs on a session bus of its own, started before Qt
    // reads the bus address; it and its processes inherit the pinned core.
    const Corvane::Testing::PrivateBus bus;
    if (!bus.isRunning())
        std::fprintf(stderr, "No private session bus (%s); the D-Bus benchmarks will fail.\n",
                     qPrintable(bus.errorString()));
#endif
    // The connectors' thread is the application's thread, as on Android.
    int qtArgc = 1;
    QCoreApplication application(qtArgc, argv);

    const std::string format = peekFlag(argc, argv, "--benchmark_format=");
    const std::string tabular = peekFlag(argc, argv, "--benchmark_counters_tabular=");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    benchmark::AddCustomContext("corvane_pinned_cpu", std::to_string(cpu));
    benchmark::AddCustomContext("corvane_library_build",
                                std::string(CORVANE_LIBRARY_OPTIMISED ? "optimised" : "NOT OPTIMISED")
                                        + ", build type '" CORVANE_LIBRARY_BUILD_TYPE "', flags '"
                                        CORVANE_LIBRARY_FLAGS "'");
    // Google Benchmark prints its own "Library was built as DEBUG" when the
    // distribution built libbenchmark without NDEBUG; that is about its
    // timing loop, not about libcorvane.
    benchmark::AddCustomContext("corvane_note",
                                "a 'Library was built as DEBUG' warning below concerns libbenchmark, "
                                "not libcorvane (see corvane_library_build)");
#if defined(__OPTIMIZE__)
    benchmark::AddCustomContext("corvane_bench_build", "optimised");
#else
    benchmark::AddCustomContext("corvane_bench_build", "NOT OPTIMISED");
    std::fprintf(stderr, "***WARNING*** corvane_bench itself was compiled without optimisation.\n");
#endif
    if (!CORVANE_LIBRARY_OPTIMISED)
        std::fprintf(stderr,
                     "***WARNING*** libcorvane was built without optimisation (build type '%s', flags '%s'); "
                     "the timings below do not describe a release build.\n",
                     CORVANE_LIBRARY_BUILD_TYPE, CORVANE_LIBRARY_FLAGS);

    Corvane::Bench::registerCryptoBenchmarks();
#ifdef CORVANE_BENCH_DBUS
    Corvane::Bench::registerDBusBenchmarks();
#endif
    Corvane::Bench::registerJvmBenchmarks();

    std::unique_ptr<benchmark::BenchmarkReporter> inner;
    if (!format.empty() && format != "json" && format != "console") {
        std::fprintf(stderr, "--benchmark_format: console or json\n");
        return 1;
    }
    const bool machineReadable = format == "json";
    if (machineReadable) {
        inner = std::make_unique<benchmark::JSONReporter>();
    } else {
        int options = isatty(fileno(stdout)) ? benchmark::ConsoleReporter::OO_Color
                                             : benchmark::ConsoleReporter::OO_None;
        if (tabular == "true" || tabular == "1")
            options |= benchmark::ConsoleReporter::OO_Tabular;
        inner = std::make_unique<benchmark::ConsoleReporter>(
                static_cast<benchmark::ConsoleReporter::OutputOptions>(options));
    }
    CollectingReporter reporter(std::move(inner));
    benchmark::RunSpecifiedBenchmarks(&reporter);

    // Machine-readable output keeps stdout to itself.
    std::ostream &out = machineReadable ? std::cerr : std::cout;
    out << "\nPinned to CPU " << cpu << ".";
    if (!Corvane::Bench::jvmDescription().isEmpty())
        out << " Java VM: " << Corvane::Bench::jvmDescription().toStdString() << ".";
    out << "\n";
    printRatios(out, reporter);
    if (allocationEvidence) {
        out << "\n";
        Corvane::Bench::printAllocationEvidence(out);
    }
    out.flush();
    benchmark::Shutdown();
    // The VM keeps running, as in the tests: DestroyJavaVM would wait for
    // its own threads.
    return 0;
}

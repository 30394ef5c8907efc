// SPDX-License-Identifier: GPL-3.0-or-later
// varnel-estimate on a 200,000 x 4 and a 1,048,576 x 4 .xlsx, the whole process from start
// to exit, beside its peers in the same rounds (and on the 200k rows as .csv, beside itself):
// - the floor (xlsx_floor): inflate the worksheet and the shared strings and read each
//   <v> with strtod, nothing else;
// - the floor with the grid printed (xlsx_floor --print): the same, and each row's 13
//   columns written, the nine figures computed in double with four decimals: what the
//   reading and the printing cost at the least, the Part's exact texts aside;
// - each floor again inflating by ISA-L, as varnel-estimate does (floor_isal,
//   floor_print_isal), where the plain ones inflate through libzip and zlib;
// - orcus-xlsx loading the workbook (liborcus-bin), where installed;
// - readxl's read_xlsx through Rscript (r-base-core, r-cran-readxl), where installed.
// Each iteration is one round that runs every program once, in an order that rotates
// from round to round, so that the machine's drift falls on all of them alike. Each
// program's processor time (user + system, from wait4) and peak resident size are its
// own; the ratios are taken over the same rounds. The programs run pinned to one core
// (the first this benchmark may use): run it under `taskset -c 0` on a shared machine.
//
// VARNEL_BENCH_BEFORE=/path/to/an/older/varnel-estimate adds that build to the rounds
// ("before"), for a change measured against the same drift.
//
// BM_Export200k runs the export (-o) of the same workbook to .csv, .xlsx and .ods in rounds
// the same way, beside the "before" build when given: the writers' own cost and peak.
//
// The workbooks (and the .csv) are written into the build directory by
// make_cultivars_xlsx.py when missing.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

struct Outcome
{
    bool ran = false;
    int status = -1;
    double cpuSeconds = 0;
    double peakMb = 0;
};

bool exists(const std::string& path)
{
    struct stat info{};
    return stat(path.c_str(), &info) == 0;
}

bool onPath(const std::string& program)
{
    if (program.find('/') != std::string::npos)
        return access(program.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= dirs.size();) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        if (access((dirs.substr(start, end - start) + "/" + program).c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// Runs the program pinned to one core with its output to `output` (or nowhere) and
// returns its exit status, processor time and peak resident size.
Outcome run(const std::vector<std::string>& argv, const char* output = "/dev/null")
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof allowed, &allowed);
    int core = 0;
    while (core < CPU_SETSIZE && !CPU_ISSET(core, &allowed))
        ++core;
    Outcome outcome;
    const pid_t child = fork();
    if (child < 0)
        return outcome;
    if (child == 0) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(core, &one);
        sched_setaffinity(0, sizeof one, &one);
        const int out = open(output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int null = open("/dev/null", O_WRONLY);
        if (out < 0 || null < 0)
            _exit(127);
        dup2(out, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        std::vector<char*> args;
        for (const std::string& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child)
        return outcome;
    outcome.ran = true;
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    outcome.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    outcome.peakMb = double(usage.ru_maxrss) / 1024;
    return outcome;
}

// `extension` is ".xlsx" or ".csv".
std::string workbookFor(int rows, const char* extension = ".xlsx")
{
    const std::string path =
        std::string(VARNEL_BENCH_BUILD_DIR "/cultivars") + std::to_string(rows) + extension;
    if (!exists(path))
        run({"/usr/bin/python3", VARNEL_BENCH_MAKE_XLSX, std::to_string(rows), path});
    return exists(path) ? path : std::string();
}

long lineCount(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return -1;
    // A last line without its line end counts too.
    long lines = 0;
    int last = '\n';
    for (int c; (c = std::fgetc(file)) != EOF; last = c)
        lines += c == '\n';
    std::fclose(file);
    return lines + (last != '\n');
}

struct Program
{
    std::string name;
    std::vector<std::string> argv;
    bool statusMeans = true; // orcus-xlsx 0.17 exits with 1 after a good load
    double cpu = 0;
    double peakMb = 0;
};

// Checks once, untimed, that each program really reads all the rows; drops the optional
// peers that are not installed or cannot read the workbook, with a note.
std::string prepare(std::vector<Program>& programs, const std::string& workbook, int rows)
{
    const std::string out = std::string(VARNEL_BENCH_BUILD_DIR) + "/wholeprocess.out";
    std::string notes;
    for (auto it = programs.begin(); it != programs.end();) {
        bool usable = onPath(it->argv[0]);
        std::string why = usable ? "" : " not installed";
        if (usable && it->name.rfind("floor_print", 0) == 0) {
            const Outcome o = run(it->argv, out.c_str());
            usable = o.status == 0 && lineCount(out) == rows;
            why = " did not print the rows";
        } else if (usable && (it->name == "varnel" || it->name == "before")) {
            const Outcome o = run(it->argv, out.c_str());
            // The headings, then a line per cultivar.
            usable = o.status == 0 && lineCount(out) == rows + 1;
            why = " did not print the grid";
        } else if (usable && it->name == "orcus") {
            const std::string dir = std::string(VARNEL_BENCH_BUILD_DIR) + "/orcus-csv";
            mkdir(dir.c_str(), 0755);
            const Outcome o = run({"orcus-xlsx", "--output-format", "csv", "--output", dir, workbook});
            std::string sheet;
            const std::string list = out + ".list";
            run({"/bin/sh", "-c", "ls " + dir + "/*.csv"}, list.c_str());
            if (FILE* f = std::fopen(list.c_str(), "r")) {
                char name[4096] = {};
                if (std::fgets(name, sizeof name, f))
                    sheet.assign(name, std::strcspn(name, "\n"));
                std::fclose(f);
            }
            usable = o.ran && !sheet.empty() && lineCount(sheet) == rows;
            why = " did not load every row";
        } else if (usable) {
            const Outcome o = run(it->argv);
            usable = o.status == 0;
            why = " failed";
        }
        if (usable) {
            ++it;
        } else {
            notes += it->name + why + "; ";
            it = programs.erase(it);
        }
    }
    return notes;
}

// Runs every program once a round, in an order that rotates, and sets each one's counters:
// its mean processor time and peak, and its ratio to varnel-estimate (varnel's own to each
// floor that runs).
void runRounds(benchmark::State& state, std::vector<Program>& programs)
{
    std::size_t round = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < programs.size(); ++i) {
            Program& program = programs[(round + i) % programs.size()];
            const Outcome o = run(program.argv);
            if (!o.ran || (program.statusMeans && o.status != 0)) {
                state.SkipWithError((program.name + " failed").c_str());
                return;
            }
            program.cpu += o.cpuSeconds;
            program.peakMb = std::max(program.peakMb, o.peakMb);
        }
        ++round;
    }
    const auto cpuOf = [&](const std::string& name) {
        for (const Program& program : programs)
            if (program.name == name)
                return program.cpu;
        return 0.0;
    };
    const double varnel = cpuOf("varnel");
    for (const Program& program : programs) {
        state.counters[program.name + "_ms"] =
            benchmark::Counter(program.cpu * 1000, benchmark::Counter::kAvgIterations);
        state.counters[program.name + "_MB"] = program.peakMb;
        if (program.name.rfind("floor", 0) == 0)
            state.counters["varnel_x_" + program.name] = varnel / program.cpu;
        else if (program.name != "varnel")
            state.counters[program.name + "_x_varnel"] = program.cpu / varnel;
    }
}

void wholeProcess(benchmark::State& state, int rows, bool withPeers)
{
    const std::string workbook = workbookFor(rows);
    if (workbook.empty()) {
        state.SkipWithError("cannot write the workbook");
        return;
    }
    std::vector<Program> programs = {
        {"floor", {VARNEL_BENCH_FLOOR, workbook}},
        {"varnel", {VARNEL_BENCH_ESTIMATE, workbook}},
        {"floor_print", {VARNEL_BENCH_FLOOR, "--print", workbook}},
        {"floor_isal", {VARNEL_BENCH_FLOOR, "--isal", workbook}},
        {"floor_print_isal", {VARNEL_BENCH_FLOOR, "--isal", "--print", workbook}},
    };
    if (const char* before = std::getenv("VARNEL_BENCH_BEFORE"))
        programs.push_back({"before", {before, workbook}});
    if (withPeers) {
        programs.push_back({"orcus", {"orcus-xlsx", "--output-format", "none", workbook}, false});
        programs.push_back({"readxl", {"Rscript", VARNEL_BENCH_READXL, workbook, std::to_string(rows)}});
    }
    const std::string notes = prepare(programs, workbook, rows);
    if (programs.size() < 2 || programs[0].name != "floor" || programs[1].name != "varnel") {
        state.SkipWithError(("the floor or varnel-estimate cannot run: " + notes).c_str());
        return;
    }
    if (!notes.empty())
        state.SetLabel("skipped: " + notes);
    runRounds(state, programs);
}

void BM_WholeProcess200k(benchmark::State& state)
{
    wholeProcess(state, 200000, true);
}
BENCHMARK(BM_WholeProcess200k)->Unit(benchmark::kMillisecond)->Iterations(5);

// The sheet's last row: the largest workbook Excel writes.
void BM_WholeProcess1M(benchmark::State& state)
{
    wholeProcess(state, 1048576, false);
}
BENCHMARK(BM_WholeProcess1M)->Unit(benchmark::kMillisecond)->Iterations(3);

// The 200k rows as comma-separated text: the same program on the .csv, beside itself on the
// .xlsx and the "before" build on the .csv. A text file is no work to unpack, so it should
// cost less than the workbook.
void BM_WholeProcessCsv200k(benchmark::State& state)
{
    constexpr int rows = 200000;
    const std::string text = workbookFor(rows, ".csv");
    const std::string workbook = workbookFor(rows);
    if (text.empty() || workbook.empty()) {
        state.SkipWithError("cannot write the rows");
        return;
    }
    std::vector<Program> programs = {
        {"varnel", {VARNEL_BENCH_ESTIMATE, text}},
        {"varnel_xlsx", {VARNEL_BENCH_ESTIMATE, workbook}},
    };
    if (const char* before = std::getenv("VARNEL_BENCH_BEFORE"))
        programs.push_back({"before", {before, text}});
    const std::string notes = prepare(programs, text, rows);
    if (programs.empty() || programs[0].name != "varnel") {
        state.SkipWithError(("varnel-estimate cannot run: " + notes).c_str());
        return;
    }
    if (!notes.empty())
        state.SetLabel("skipped: " + notes);
    runRounds(state, programs);
}
BENCHMARK(BM_WholeProcessCsv200k)->Unit(benchmark::kMillisecond)->Iterations(5);

// The export of the estimates and the analysis, -o FILE, one program per format (and per
// build when VARNEL_BENCH_BEFORE is set), in rotating rounds.
void BM_Export200k(benchmark::State& state)
{
    const std::string workbook = workbookFor(200000);
    if (workbook.empty()) {
        state.SkipWithError("cannot write the workbook");
        return;
    }
    std::vector<Program> programs;
    std::vector<std::pair<std::string, const char*>> builds = {{"varnel", VARNEL_BENCH_ESTIMATE}};
    if (const char* before = std::getenv("VARNEL_BENCH_BEFORE"))
        builds.emplace_back("before", before);
    for (const char* format : {"csv", "xlsx", "ods"})
        for (const auto& [build, path] : builds)
            programs.push_back({build + "_" + format,
                                {path, "-o", std::string(VARNEL_BENCH_BUILD_DIR) + "/export." + format, workbook}});
    std::size_t round = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < programs.size(); ++i) {
            Program& program = programs[(round + i) % programs.size()];
            const Outcome o = run(program.argv);
            if (!o.ran || o.status != 0) {
                state.SkipWithError((program.name + " failed").c_str());
                return;
            }
            program.cpu += o.cpuSeconds;
            program.peakMb = std::max(program.peakMb, o.peakMb);
        }
        ++round;
    }
    for (const Program& program : programs) {
        state.counters[program.name + "_ms"] = benchmark::Counter(program.cpu * 1000, benchmark::Counter::kAvgIterations);
        state.counters[program.name + "_MB"] = program.peakMb;
    }
    for (std::size_t i = 1; i < programs.size(); i += builds.size())
        if (builds.size() > 1)
            state.counters[programs[i].name + "_x_varnel"] = programs[i].cpu / programs[i - 1].cpu;
}
BENCHMARK(BM_Export200k)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

BENCHMARK_MAIN();

/*
 * Splits a sweep into separate runs of this same program, one process for each point.
 * emit_sweep_jobs fills a folder with a netlist for each point, a list of their stems and a
 * manifest; read_manifest gets the same description back from the folder in a later run.
 * run_sweep_jobs takes the manifest and starts the points, several at a time, each with its own
 * log. The netlists must therefore be in the folder before the points are run, and the stem ties a
 * point's files together.
 */
#include "analysis/sweep_jobs.h"

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace ref {

namespace {

std::string folder_of(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// Only the last extension goes: "x/amp.v2.cir" gives "amp.v2". A leading dot is not taken for an
// extension, so ".cir" stays whole.
std::string stem_of(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const auto dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string full(const std::string& path) {
    char buffer[MAX_PATH * 4];
    const DWORD n = GetFullPathNameA(path.c_str(), sizeof buffer, buffer, nullptr);
    // 0 means failure, and a result of the buffer's size or more means that it did not fit; either
    // way the path is used as given.
    return n == 0 || n >= sizeof buffer ? path : std::string(buffer, n);
}

void write_text(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Flushed here because the destructor would swallow a write error, for example on a full disk.
    if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

// One field of the manifest: no tab or line break inside.
std::string field(std::string s) {
    for (char& c : s)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return s;
}

std::wstring wide(const std::string& s) {
    // The length -1 makes the count include the closing null, which the resize below takes off:
    // "ab" gives 3, then 2 characters. If the conversion fails, the result is empty.
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n > 0 ? n : 1), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, w.data(), n);
    w.resize(w.size() - 1);
    return w;
}

// An argument quoted as CommandLineToArgvW reads it back.
std::wstring quoted(const std::wstring& a) {
    std::wstring out = L"\"";
    // Backslashes are held back until the next character is known, since they need doubling only
    // before a quote.
    std::size_t backslashes = 0;
    for (wchar_t c : a) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Before a quote, n backslashes become 2n + 1: the pairs stand for themselves and the odd
        // one escapes the quote. Before other characters they stay as they are.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

}  // namespace

int processor_count() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
}

SweepManifest emit_sweep_jobs(const std::string& dir, std::string_view text,
                              const std::string& netlist, const std::string& title,
                              const AnalysisCard& card, const Sweep& sweep,
                              const std::vector<std::string>& options) {
    // A folder that exists already is used again, and files of the same names in it are
    // overwritten.
    if (!CreateDirectoryA(dir.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        throw std::runtime_error("cannot make the folder " + dir);
    SweepManifest m;
    // Made absolute because its folder goes into the include paths of the points' netlists, which
    // lie elsewhere.
    m.netlist = full(netlist);
    m.title = title;
    m.prefix = stem_of(netlist);
    m.parameter = sweep.parameter;
    m.options = options;
    const std::string folder = folder_of(m.netlist);
    std::ostringstream manifest, stems;
    // Tabs separate the fields, and lines starting with # hold what applies to the whole sweep.
    // read_manifest matches these words exactly, so change both together.
    manifest << "# wexlon_sim sweep\tnetlist\t" << field(m.netlist) << "\n# title\t" << field(title)
             << "\n# prefix\t" << field(m.prefix) << "\n# parameter\t" << m.parameter
             << "\n# options";
    for (const std::string& o : options) manifest << '\t' << field(o);
    manifest << "\n# point\tstem\tvalue\n";
    for (std::size_t k = 0; k < sweep.values.size(); ++k) {
        // Points count from 1 in the files, though sweep.values counts from 0: amp.cir with 3
        // values gives amp-1, amp-2 and amp-3.
        SweepJob job{k + 1, m.prefix + "-" + std::to_string(k + 1), sweep.values[k]};
        write_text(dir + "/" + job.stem + ".cir", point_netlist(text, card, sweep, k, folder));
        char value[40];
        // Enough digits for read_manifest to get the identical double back.
        std::snprintf(value, sizeof value, "%.17g", job.value);
        manifest << job.point << '\t' << job.stem << '\t' << value << '\n';
        stems << job.stem << '\n';
        m.jobs.push_back(job);
    }
    // The list and the manifest come last: if a point's netlist cannot be written, the exception
    // leaves before them.
    write_text(dir + "/stems.txt", stems.str());
    write_text(dir + "/" + kManifestName, manifest.str());
    return m;
}

SweepManifest read_manifest(const std::string& dir) {
    const std::string path = dir + "/" + kManifestName;
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("no " + path + " (write it with --emit-jobs " + dir + ")");
    SweepManifest m;
    std::string line;
    // Keeps empty fields and returns at least one, even for an empty line, so f[0] below always
    // exists.
    const auto split = [](const std::string& l) {
        std::vector<std::string> out;
        std::size_t start = 0;
        for (std::size_t tab; (tab = l.find('\t', start)) != std::string::npos; start = tab + 1)
            out.push_back(l.substr(start, tab - start));
        out.push_back(l.substr(start));
        return out;
    };
    bool marked = false;
    while (std::getline(in, line)) {
        // The file is opened as binary, so a carriage return left by an editor has to be taken off
        // here.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::vector<std::string> f = split(line);
        if (f[0] == "# wexlon_sim sweep" && f.size() == 3) {
            marked = true;
            m.netlist = f[2];
        } else if (f[0] == "# title" && f.size() == 2) {
            m.title = f[1];
        } else if (f[0] == "# prefix" && f.size() == 2) {
            m.prefix = f[1];
        } else if (f[0] == "# parameter" && f.size() == 2) {
            m.parameter = f[1];
        } else if (f[0] == "# options") {
            // The options are the fields after the first; there may be none.
            m.options.assign(f.begin() + 1, f.end());
        } else if (!f[0].starts_with('#') && f.size() == 3) {
            char* end = nullptr;
            const double v = std::strtod(f[2].c_str(), &end);
            // The whole field must be a number: "2.2k" stops at the k and is refused.
            if (*end != 0) throw std::runtime_error(path + ": a point's value is no number");
            // Points are numbered by their order here, not by the first field. With the line of
            // point 2 deleted, the next line becomes point 2 but keeps its stem, such as amp-3.
            m.jobs.push_back({m.jobs.size() + 1, f[1], v});
        } else if (!line.empty() && !f[0].starts_with('#')) {
            throw std::runtime_error(path + ": a line that is not a point: " + line);
        }
    }
    // Without the marker line, a parameter and at least one point, the file is not taken for a
    // manifest.
    if (!marked || m.parameter.empty() || m.jobs.empty())
        throw std::runtime_error(path + " is not a sweep's manifest from --emit-jobs");
    return m;
}

std::vector<int> run_sweep_jobs(const std::string& dir, const SweepManifest& manifest, int jobs) {
    wchar_t self[MAX_PATH * 4];
    if (GetModuleFileNameW(nullptr, self, MAX_PATH * 4) == 0)
        throw std::runtime_error("cannot find this program's own path");
    // WaitForMultipleObjects takes no more than MAXIMUM_WAIT_OBJECTS handles, and at least one
    // point must be able to run.
    jobs = std::max(1, std::min(jobs, MAXIMUM_WAIT_OBJECTS));
    // The desktop's process starts with the first window of a session and
    // gets that process's standard error: started by a point (the library
    // makes a window), it would hold the point's log open for as long as it
    // runs, and the points' folder could not be removed. Started here, it
    // gets this program's.
    GetDesktopWindow();
    // Indexed like manifest.jobs, whatever order the points finish in.
    std::vector<int> status(manifest.jobs.size(), -1);
    std::vector<HANDLE> running;
    // Runs parallel to running: which[i] is the index of the job whose process is running[i], so
    // both are added to and erased from together.
    std::vector<std::size_t> which;
    // The TRUE makes the handles inheritable; without it the points could not use them as their
    // standard streams.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    // Standard input from NUL gives a point that reads it an immediate end of file instead of a
    // wait.
    const HANDLE nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &inherit, OPEN_EXISTING, 0, nullptr);
    const auto wait_one = [&] {
        const DWORD r = WaitForMultipleObjects(static_cast<DWORD>(running.size()), running.data(),
                                               FALSE, INFINITE);
        // WAIT_FAILED is the largest DWORD, so this test catches it as well.
        if (r >= WAIT_OBJECT_0 + running.size())
            throw std::runtime_error("waiting for a point failed");
        const std::size_t i = r - WAIT_OBJECT_0;
        DWORD code = 0;
        GetExitCodeProcess(running[i], &code);
        CloseHandle(running[i]);
        status[which[i]] = static_cast<int>(code);
        running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
        which.erase(which.begin() + static_cast<std::ptrdiff_t>(i));
    };
    for (std::size_t k = 0; k < manifest.jobs.size(); ++k) {
        // With 2 jobs and 5 points, the third start waits until either of the first two has ended.
        if (static_cast<int>(running.size()) >= jobs) wait_one();
        const std::string base = dir + "/" + manifest.jobs[k].stem;
        std::wstring command = quoted(self);
        for (const std::string& o : manifest.options) command += L" " + quoted(wide(o));
        // The point reads its netlist and writes its results under the same stem.
        command += L" -o " + quoted(wide(base)) + L" " + quoted(wide(base + ".cir"));
        // Shared for reading, so the log can be looked at while the point runs.
        const HANDLE log = CreateFileW(wide(base + ".log").c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                       &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (log == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot write " + base + ".log");
        STARTUPINFOW start{};
        start.cb = sizeof start;
        start.dwFlags = STARTF_USESTDHANDLES;
        start.hStdInput = nul;
        start.hStdOutput = log;
        start.hStdError = log;
        PROCESS_INFORMATION process{};
        // Detached: a point needs no console of its own, and a console host
        // started for it could outlive it holding its log open.
        // A start that fails for want of the system's resources on a loaded
        // machine is tried again a few times before the sweep gives up.
        BOOL made = FALSE;
        for (int attempt = 0; attempt < 5 && !made; ++attempt) {
            // The waits grow: 200, 400, 600 and 800 ms, 2 seconds in all before giving up.
            if (attempt > 0) Sleep(200 * attempt);
            // Handles are inherited because of the TRUE. The command must be a writable buffer, as
            // CreateProcessW may change it.
            made = CreateProcessW(self, command.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS,
                                  nullptr, nullptr, &start, &process);
        }
        // The point has its own inherited handle. Keeping this one open would also pass it on to
        // the points started later.
        CloseHandle(log);
        if (!made)
            throw std::runtime_error("cannot start the run of " + base + ".cir (Windows error " +
                                     std::to_string(GetLastError()) + ")");
        // Only the process handle is needed from here on; wait_one closes it after reading the
        // exit code.
        CloseHandle(process.hThread);
        running.push_back(process.hProcess);
        which.push_back(k);
    }
    while (!running.empty()) wait_one();
    // Shared by all the points, so it is closed only after the last one has ended.
    if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
    return status;
}

}  // namespace ref

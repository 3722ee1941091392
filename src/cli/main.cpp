// reportpack VERB ...: dump and resave run here, with QtCore and the codec alone, so that a
// script that dumps many small files does not wait for the loader to map the window system and
// the database clients each time. Any other command line, the usage, --version and unknown
// verbs included, goes to libreportpack-verbs.so (allverbs.cpp), loaded only then, which
// dispatches it as a program with every verb linked in would. That module links no window
// system, nor libpq and the MariaDB client (src/db/clientlib.h), so that the console verbs start
// without mapping Qt Widgets, Qt Gui and what they all pull in: the verbs that open windows (and
// `help` for them) it hands on to libreportpack-windows.so (windowverbs.cpp), which it has this
// program load for them.
#include "cli/allverbs.h"
#include "cli/args.h"
#include "cli/exit_code.h"
#include "cli/output.h"
#include "cli/texts.h"
#include "cli/verbs.h"

#include <QCoreApplication>

#include <cstring>

#include <dlfcn.h>
#include <malloc.h>

namespace {

struct FileVerb {
    const char* name;
    int (*run)(const QStringList& args);
};

constexpr FileVerb kFileVerbs[] = {
    {"dump", cli::runDump},
    {"resave", cli::runResave},
};

// The modules are found through the program's RUNPATH, the one place that stays right for the
// build tree, an install, and a copy of the program made in the build tree; the verbs module
// has the windows module loaded through here for that reason (ReportpackLoadEntry). A module's
// functions are bound as they are first called, as a program's own are: it was linked with
// nothing left undefined, and binding all of them first costs every verb a few milliseconds.
// The modules stay loaded: what they leave to the end of the process (their static objects,
// threads of Qt's that wind down at exit) still has its code there.
void* loadEntry(const char* module, const char* entry) {
    void* loaded = ::dlopen(module, RTLD_LAZY | RTLD_LOCAL);
    void* address = loaded ? ::dlsym(loaded, entry) : nullptr;
    if (!address)
        cli::printError(QString::fromLatin1(cli::text::kVerbsUnavailable)
                            .arg(QString::fromLocal8Bit(::dlerror())));
    return address;
}

// Every verb moves a file's or a table's rows in runs, on several threads at once, each run's
// buffers and rows freed again before long. With the allocator's defaults each thread's arena
// grows a page run at a time (one mprotect, under the process's memory-map lock, which the
// other threads' page faults wait for), and each buffer of more than 128 kB is a mapping of its
// own, unmapped on free with a TLB shootdown to every thread. Growing by 16 MB, and keeping
// buffers of up to 4 MB in the arenas to be used again, takes a fifth off the CPU time of a
// resave of 10k rows. What an arena reserves but does not touch is not resident, and a block
// larger than that, one value of many megabytes, is still a mapping of its own.
void tuneAllocator() {
    ::mallopt(M_TOP_PAD, 16 << 20);
    ::mallopt(M_MMAP_THRESHOLD, 4 << 20);
}

int runOtherVerbs(int argc, char* argv[]) {
    auto* entry = reinterpret_cast<ReportpackVerbsMain*>(
        loadEntry(REPORTPACK_VERBS_MODULE, REPORTPACK_VERBS_ENTRY));
    return entry ? entry(argc, argv, loadEntry) : cli::ExitUsage;
}

}  // namespace

int main(int argc, char* argv[]) {
    tuneAllocator();
    if (argc > 1) {
        for (const FileVerb& verb : kFileVerbs) {
            if (std::strcmp(argv[1], verb.name) != 0) continue;
            QCoreApplication app(argc, argv);
            QCoreApplication::setApplicationName(QString::fromLatin1(cli::text::kProgram));
            return verb.run(cli::exactArguments(argc, argv).mid(1));
        }
    }
    return runOtherVerbs(argc, argv);
}

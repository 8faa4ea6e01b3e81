// The task tools of the simulated Windows machine and the programs they close: "tasklist" (/FI, /FO TABLE|CSV|LIST,
// /NH; as on Windows, the table cuts an image name at 25 characters), "taskkill" (/F, /IM X, /PID N, /FI),
// "ipconfig" (/flushdns), and the browsers "msedge", "chrome" and "firefox", which run until they are closed. Images
// are matched without regard to case, as Windows does. Both take any number of filters, each "IMAGENAME eq|ne X" or
// "SESSION eq|ne|gt|lt|ge|le N", and keep the processes that pass every one; without a SESSION filter they act on
// every session of the machine, as an administrator's do.
//
// taskkill without /F asks each process of the image to close; a browser heeds that, other programs have no window
// and go on. Faults on a browser's name (or any tool's) act on these requests, by their `matching` text:
//   "WM_CLOSE"          the program ignores the request to close;
//   "TerminateProcess"  the program survives even /F, as one that Windows denies access to.
// Any thread.
#pragma once

#include <atomic>

#include "sandbox/faults.h"
#include "sandbox/machine/machine.h"

namespace zephyn::sandbox {

class TaskTools {
public:
    /// Installs the tools and the browsers into the machine.
    TaskTools(Machine& machine, Faults& faults, Clock& clock);

    /// How often "ipconfig /flushdns" has run.
    int dns_flushes() const { return _dns_flushes.load(); }

private:
    int _tasklist(Process& process) const;
    int _taskkill(Process& process);
    int _ipconfig(Process& process);

    Machine& _machine;
    Faults& _faults;
    Clock& _clock;
    std::atomic<int> _dns_flushes{0};
};

}  // namespace zephyn::sandbox

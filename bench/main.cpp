// The benchmark of the release build. It writes its table to standard output only; what the programs it drives
// write goes to their own folders.
#include <QCoreApplication>
#include <iostream>

#include "bench/figures.h"
#include "tests/harness/desktop.h"

int main(int argc, char** argv) {
    const QCoreApplication application{argc, argv};
    zephyn::bench::scan_figures();
    if (const auto missing = zephyn::desktop_missing()) {
        std::cout << "The desktop figures are not measured: " << *missing << std::endl;
        return 1;
    }
    try {
        zephyn::bench::desktop_figures();
    } catch (const std::exception& failure) {
        std::cout << "The desktop figures stopped: " << failure.what() << std::endl;
        return 1;
    }
    return 0;
}

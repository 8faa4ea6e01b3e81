#include "tests/harness/desktop_runner.h"

#include <QProcessEnvironment>

namespace zephyn {

ProcessRunner& desktop_runner() {
    static auto* const runner = make_process_runner([] {
                                    const QProcessEnvironment own = QProcessEnvironment::systemEnvironment();
                                    platform::Environment environment;
                                    for (const QString& name : own.keys()) {
                                        environment.emplace_back(name.toStdString(), own.value(name).toStdString());
                                    }
                                    return environment;
                                }).release();
    return *runner;
}

}  // namespace zephyn

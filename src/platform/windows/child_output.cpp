#include "platform/child_output.h"

#include <windows.h>

#include <QProcess>
#include <utility>

namespace zephyn::platform {
namespace {

class PipeOutput final : public ChildOutput {
public:
    explicit PipeOutput(Stream stream) : _stream{stream} {}

    ~PipeOutput() override {
        started();
        if (_read) CloseHandle(_read);
    }

    void prepare(QProcess& process) override {
        // Qt's own end of the stream is the null device, which the child never gets.
        if (_stream == Stream::output) {
            process.setStandardOutputFile(QProcess::nullDevice());
        } else {
            process.setStandardErrorFile(QProcess::nullDevice());
        }
        process.setCreateProcessArgumentsModifier(
            [this, before = process.createProcessArgumentsModifier()](QProcess::CreateProcessArguments* arguments) {
                if (before) before(arguments);
                SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
                // Without a pipe the child writes to the null device, and the stream is empty.
                if (!CreatePipe(&_read, &_write, &inheritable, 0)) return;
                SetHandleInformation(_read, HANDLE_FLAG_INHERIT, 0);
                (_stream == Stream::output ? arguments->startupInfo->hStdOutput : arguments->startupInfo->hStdError) =
                    _write;
                arguments->inheritHandles = TRUE;
            });
    }

    void started() override {
        if (_write) CloseHandle(std::exchange(_write, nullptr));
    }

    std::string read_some() override {
        std::string bytes(1 << 16, '\0');
        DWORD read = 0;
        // The pipe was made for blocking reads; it fails with ERROR_BROKEN_PIPE once no one holds its other end. A
        // write of no bytes reads as none, and is not the end.
        while (read == 0) {
            if (!_read || !ReadFile(_read, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr)) return {};
        }
        bytes.resize(read);
        return bytes;
    }

private:
    const Stream _stream;
    HANDLE _read = nullptr;
    HANDLE _write = nullptr;
};

}  // namespace

std::shared_ptr<ChildOutput> ChildOutput::make(Stream stream) {
    return std::make_shared<PipeOutput>(stream);
}

}  // namespace zephyn::platform

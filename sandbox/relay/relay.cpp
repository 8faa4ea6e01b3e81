// A stand-in for one tool of the simulated machine. Copied under the tool's name ("powershell.exe", "sc.exe", ...),
// it hands its name, arguments and working folder to the sandbox's server, which runs the tool there, and carries the
// standard streams and the exit code back and forth, so that a real child process meets the simulated machine.
//
// The server is at ZEPHYN_SANDBOX_RELAY ("127.0.0.1:PORT"). Every message either way is a frame: a type byte, the
// length of the bytes as four bytes, most significant first, then the bytes.
//   to the server:   'A' an argument, the tool's name first (UTF-8); 'D' the working folder (UTF-8); 'P' the
//                    relay's own process id, in decimal, which the tool's process takes, so that the system's list of
//                    processes and the machine's tools name it alike; 'S' start; then 'I' bytes of standard input,
//                    and 'C' once it has ended
//   from the server: 'O' bytes of standard output; 'E' bytes of standard error; 'X' the exit code, as four bytes
//
// This is test infrastructure and links nothing of ours, so its few system calls stand here behind one small
// #ifdef _WIN32 of its own, rather than in platform/.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
// winsock2.h comes first.
#include <windows.h>

#include <shellapi.h>
#else
#include <climits>
#include <csignal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

constexpr int UNREACHABLE = 127;

// The system's part: sockets, standard streams and what the process was started with.

#ifdef _WIN32
using Socket = SOCKET;
const Socket NO_SOCKET = INVALID_SOCKET;

std::string utf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return {};
    std::string bytes(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes.data(), size, nullptr, nullptr);
    bytes.pop_back();
    return bytes;
}

bool start_sockets() {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

/// The arguments after the program, from the wide command line, so that any character survives.
std::vector<std::string> arguments(int /*argc*/, char** /*argv*/) {
    int count = 0;
    wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> result;
    for (int i = 1; i < count; ++i) result.push_back(utf8(words[i]));
    LocalFree(words);
    return result;
}

std::string program_path(char** /*argv*/) {
    std::wstring path(32768, L'\0');
    const DWORD size = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(size);
    return utf8(path.c_str());
}

std::string own_pid() {
    return std::to_string(GetCurrentProcessId());
}

/// The whole of a small file, or nothing.
std::string read_small_file(const std::string& path) {
    const int size = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(), size);
    FILE* file = _wfopen(wide.c_str(), L"rb");
    if (!file) return {};
    char bytes[64] = {};
    const std::size_t read = std::fread(bytes, 1, sizeof bytes - 1, file);
    std::fclose(file);
    return {bytes, read};
}

std::string working_folder() {
    std::wstring folder(32768, L'\0');
    const DWORD size = GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data());
    folder.resize(size);
    return utf8(folder.c_str());
}

/// Fewer than one on the end of the input, or on a failure.
long read_input(char* buffer, std::size_t size) {
    DWORD read = 0;
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE) return 0;
    if (!ReadFile(input, buffer, static_cast<DWORD>(size), &read, nullptr)) return 0;
    return static_cast<long>(read);
}

void write_stream(bool error, std::string_view bytes) {
    const HANDLE stream = GetStdHandle(error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    while (!bytes.empty()) {
        DWORD written = 0;
        if (!WriteFile(stream, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) || written == 0) {
            return;
        }
        bytes.remove_prefix(written);
    }
}

long send_some(Socket socket, const char* bytes, std::size_t size) {
    return send(socket, bytes, static_cast<int>(size), 0);
}

long receive_some(Socket socket, char* bytes, std::size_t size) {
    return recv(socket, bytes, static_cast<int>(size), 0);
}
#else
using Socket = int;
const Socket NO_SOCKET = -1;

bool start_sockets() {
    // A reader that has gone away is an ordinary end here, not a reason to die.
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}

std::vector<std::string> arguments(int argc, char** argv) {
    return {argv + 1, argv + argc};
}

std::string program_path(char** argv) {
    return argv[0];
}

std::string own_pid() {
    return std::to_string(getpid());
}

/// The whole of a small file, or nothing.
std::string read_small_file(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return {};
    char bytes[64] = {};
    const std::size_t read = std::fread(bytes, 1, sizeof bytes - 1, file);
    std::fclose(file);
    return {bytes, read};
}

std::string working_folder() {
    std::string folder(PATH_MAX, '\0');
    if (getcwd(folder.data(), folder.size()) == nullptr) return {};
    folder.resize(std::string_view{folder.c_str()}.size());
    return folder;
}

long read_input(char* buffer, std::size_t size) {
    return read(STDIN_FILENO, buffer, size);
}

void write_stream(bool error, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(error ? STDERR_FILENO : STDOUT_FILENO, bytes.data(), bytes.size());
        if (written <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

long send_some(Socket socket, const char* bytes, std::size_t size) {
    return send(socket, bytes, size, MSG_NOSIGNAL);
}

long receive_some(Socket socket, char* bytes, std::size_t size) {
    return recv(socket, bytes, size, 0);
}
#endif

// What is the same on both systems.

[[noreturn]] void give_up(const std::string& reason) {
    write_stream(true, "zephyn-relay: " + reason + "\n");
    std::_Exit(UNREACHABLE);
}

/// "powershell" for ".../PowerShell.exe".
std::string tool_name(const std::string& path) {
    std::string name = path.substr(path.find_last_of("/\\") + 1);
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (name.ends_with(".exe")) name.resize(name.size() - 4);
    return name;
}

/// The server's port, from "127.0.0.1:PORT" in ZEPHYN_SANDBOX_RELAY, or else in the file "zephyn-relay.address"
/// beside the program: a child of the client gets the system's variables alone, as on Windows.
int server_port(const std::string& program) {
    const char* address = std::getenv("ZEPHYN_SANDBOX_RELAY");
    std::string beside;
    if (!address) beside = read_small_file(program.substr(0, program.find_last_of("\\/") + 1) + "zephyn-relay.address");
    const std::string_view text = address ? std::string_view{address} : std::string_view{beside};
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) give_up("ZEPHYN_SANDBOX_RELAY is not set to 127.0.0.1:PORT");
    int port = 0;
    for (const char c : text.substr(colon + 1)) {
        if (c < '0' || c > '9' || port > 65535) give_up("ZEPHYN_SANDBOX_RELAY has no port");
        port = port * 10 + (c - '0');
    }
    if (port <= 0 || port > 65535) give_up("ZEPHYN_SANDBOX_RELAY has no port");
    return port;
}

Socket connect_to(int port) {
    if (!start_sockets()) give_up("no sockets");
    const Socket socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (socket == NO_SOCKET) give_up("no sockets");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        give_up("cannot reach the sandbox at 127.0.0.1:" + std::to_string(port));
    }
    return socket;
}

bool send_all(Socket socket, std::string_view bytes) {
    while (!bytes.empty()) {
        const long sent = send_some(socket, bytes.data(), bytes.size());
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

bool send_frame(Socket socket, char type, std::string_view bytes) {
    const auto size = static_cast<std::uint32_t>(bytes.size());
    const char head[] = {type, static_cast<char>(size >> 24), static_cast<char>(size >> 16),
                         static_cast<char>(size >> 8), static_cast<char>(size)};
    return send_all(socket, {head, sizeof head}) && send_all(socket, bytes);
}

bool receive_all(Socket socket, char* bytes, std::size_t size) {
    while (size > 0) {
        const long received = receive_some(socket, bytes, size);
        if (received <= 0) return false;
        bytes += received;
        size -= static_cast<std::size_t>(received);
    }
    return true;
}

std::uint32_t big_endian(const unsigned char* bytes) {
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 | bytes[3];
}

/// Standard input to the server, on a thread of its own: the only one that sends once the tool has started.
void forward_input(Socket socket) {
    std::vector<char> buffer(1 << 16);
    while (true) {
        const long read = read_input(buffer.data(), buffer.size());
        if (read <= 0) break;
        if (!send_frame(socket, 'I', {buffer.data(), static_cast<std::size_t>(read)})) return;
    }
    send_frame(socket, 'C', {});
}

}  // namespace

int main(int argc, char** argv) {
    const Socket socket = connect_to(server_port(program_path(argv)));
    bool sent = send_frame(socket, 'A', tool_name(program_path(argv)));
    for (const std::string& argument : arguments(argc, argv)) sent = sent && send_frame(socket, 'A', argument);
    sent = sent && send_frame(socket, 'D', working_folder()) && send_frame(socket, 'P', own_pid()) &&
           send_frame(socket, 'S', {});
    if (!sent) give_up("the sandbox went away");
    std::thread{forward_input, socket}.detach();

    std::string bytes;
    while (true) {
        unsigned char head[5];
        if (!receive_all(socket, reinterpret_cast<char*>(head), sizeof head)) give_up("the sandbox went away");
        bytes.resize(big_endian(head + 1));
        if (!receive_all(socket, bytes.data(), bytes.size())) give_up("the sandbox went away");
        if (head[0] == 'O' || head[0] == 'E') write_stream(head[0] == 'E', bytes);
        if (head[0] == 'X' && bytes.size() == 4) {
            // The input thread may still be waiting to read: the process ends under it.
            std::_Exit(static_cast<int>(big_endian(reinterpret_cast<const unsigned char*>(bytes.data()))));
        }
    }
}

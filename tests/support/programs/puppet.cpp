// A child process that does what its first argument says.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    const std::string act = argc > 1 ? argv[1] : "";
    if (act == "arguments") {
        for (int i = 2; i < argc; ++i) std::cout << '[' << argv[i] << "]\n";
        std::cerr << "complaint";
        return 7;
    }
    if (act == "flood") {
        std::cerr << std::string(1 << 20, 'e');
        std::cout << std::string(1 << 20, 'o');
    } else if (act == "echo") {
        std::cout << std::filesystem::current_path().filename().string() << std::endl;
        for (std::string line; std::getline(std::cin, line) && line != "exit";) std::cout << line << std::endl;
        return 3;
    } else if (act == "pause") {
        std::cout << "before" << std::endl;
        std::this_thread::sleep_for(std::chrono::seconds{8});
        std::cout << "after" << std::endl;
    } else if (act == "sleep") {
        std::this_thread::sleep_for(std::chrono::minutes{1});
    }
    return 0;
}

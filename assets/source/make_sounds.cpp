// Writes the program's two sound effects, "connect.wav" and "disconnect.wav", into the folder given as the only
// argument: short two-note chimes, rising and falling, as 16-bit PCM mono at 44.1 kHz. Built and run on the build
// machine, so the bytes depend on nothing but this file.
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr int RATE = 44100;
constexpr int NOTE_SAMPLES = RATE * 125 / 1000;  // two notes of 125 ms: 250 ms in all
constexpr double ATTACK_SECONDS = 0.008;
constexpr double DECAY_PER_SECOND = 14.0;
constexpr double PEAK = 0.35 * 32767.0;

/// One note: a sine with a soft octave above it, a short linear attack, an exponential decay and a brief fade-out
/// at its end, so that neither note clicks.
void add_note(std::vector<std::int16_t>& samples, double frequency) {
    for (int i = 0; i < NOTE_SAMPLES; ++i) {
        const double t = static_cast<double>(i) / RATE;
        const double attack = t < ATTACK_SECONDS ? t / ATTACK_SECONDS : 1.0;
        const double tail = static_cast<double>(NOTE_SAMPLES - i) / (RATE * 0.01);
        const double envelope = attack * std::exp(-DECAY_PER_SECOND * t) * (tail < 1.0 ? tail : 1.0);
        const double phase = 2.0 * std::numbers::pi * frequency * t;
        const double wave = 0.8 * std::sin(phase) + 0.2 * std::sin(2.0 * phase);
        samples.push_back(static_cast<std::int16_t>(std::lround(PEAK * envelope * wave)));
    }
}

void put(std::ofstream& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.put(static_cast<char>((value >> (8 * i)) & 0xFFU));
}

bool write_wave(const std::string& path, double first, double second) {
    std::vector<std::int16_t> samples;
    add_note(samples, first);
    add_note(samples, second);
    const auto data_bytes = static_cast<std::uint32_t>(samples.size() * 2);
    std::ofstream out{path, std::ios::binary | std::ios::trunc};
    out.write("RIFF", 4);
    put(out, 36 + data_bytes, 4);
    out.write("WAVEfmt ", 8);
    put(out, 16, 4);        // the size of the format block
    put(out, 1, 2);         // PCM
    put(out, 1, 2);         // mono
    put(out, RATE, 4);      // samples per second
    put(out, RATE * 2, 4);  // bytes per second
    put(out, 2, 2);         // bytes per sample frame
    put(out, 16, 2);        // bits per sample
    out.write("data", 4);
    put(out, data_bytes, 4);
    for (const std::int16_t sample : samples) put(out, static_cast<std::uint16_t>(sample), 2);
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_sounds <folder>\n";
        return 2;
    }
    const std::string folder = argv[1];
    // E5 to A5 rising for a connect, A5 to E5 falling for a disconnect.
    const bool written =
        write_wave(folder + "/connect.wav", 659.25, 880.0) && write_wave(folder + "/disconnect.wav", 880.0, 659.25);
    if (!written) std::cerr << "make_sounds: cannot write into " << folder << "\n";
    return written ? 0 : 1;
}

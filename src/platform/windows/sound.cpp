#include "platform/sound.h"

#include <windows.h>

#include <mmsystem.h>
#include <shellapi.h>

#include "platform/windows/wide.h"

namespace zephyn::platform {

bool play_sound_file(const std::filesystem::path& path) {
    return PlaySoundW(path.c_str(), nullptr, SND_FILENAME | SND_ASYNC | SND_NODEFAULT) != FALSE;
}

bool shell_open_url(const std::string& url) {
    const HINSTANCE result = ShellExecuteW(nullptr, L"open", widen(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    // The shell reports success as a value above 32.
    return reinterpret_cast<INT_PTR>(result) > 32;
}

}  // namespace zephyn::platform

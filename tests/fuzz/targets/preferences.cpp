// The preferences file ("settings.json") in the user's folder as start-up finds it: the language read before
// sign-in, then the window's object, each key read as the program reads it, and the changes it makes and saves. What
// a save writes reads back as the map that was saved, whatever the file held before.
#include "config/preferences.h"

#include "config/folders.h"
#include "support/files.h"
#include "tests/fuzz/seams.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zephyn;
    static const Folders folders =
        Folders::create(fuzz::own_folder(), fuzz::own_folder() / "LocalAppData", fuzz::own_folder() / "ProgramData");
    const std::filesystem::path file = Preferences::path_in(folders);
    replace_file(file, fuzz::text_of(data, size));

    Preferences::saved_language(folders);
    Preferences prefs{file};
    prefs.language();
    prefs.autoconnect();
    prefs.autostart();
    prefs.last_country();
    prefs.last_mode();
    prefs.hide_split_mode_warning();
    prefs.tray_balloon_shown();

    prefs.set_if_missing(pref::AUTOSTART, false);
    prefs.set(pref::LAST_COUNTRY, "BR");
    fuzz::require(prefs.change({{pref::LANGUAGE, prefs.language()}, {pref::LAST_MODE, "full"}}),
                  "a save in our own folder succeeds");
    fuzz::require(Preferences{file}.all() == prefs.all(), "the saved file reads back as the map that was saved");
    return 0;
}

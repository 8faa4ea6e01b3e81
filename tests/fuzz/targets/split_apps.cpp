// The split list ("split_apps.json") in the user's folder as start-up finds it: the entries the Settings tab shows,
// the enabled paths a connect takes, and the changes the tab makes and saves. A file that could not be read is kept
// aside, byte for byte, before the first save replaces it, and what a save writes reads back as the list in memory.
#include "config/split_apps.h"

#include "config/folders.h"
#include "support/files.h"
#include "tests/fuzz/seams.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zephyn;
    static const Folders folders =
        Folders::create(fuzz::own_folder(), fuzz::own_folder() / "LocalAppData", fuzz::own_folder() / "ProgramData");
    const std::filesystem::path file = SplitAppStore::path_in(folders);
    std::filesystem::path kept = file;
    kept += ".bad";
    std::filesystem::remove(kept);
    const std::string input = fuzz::text_of(data, size);
    replace_file(file, input);

    SplitAppStore store{file};
    const std::vector<SplitAppEntry> entries = store.entries();
    store.enabled_paths();
    store.any_enabled();
    for (const SplitAppEntry& entry : entries) {
        store.contains(entry.path);
        entry.is_folder();
    }

    store.add({.kind = "folder", .path = "D:\\Games", .enabled = true});
    store.set_enabled(0, false);
    store.remove(entries.size() / 2);
    store.save();
    fuzz::require(!file_exists(kept) || read_file(kept) == input, "an unreadable file is kept aside as it was");
    fuzz::require(SplitAppStore::load(file) == store.entries(), "the saved file reads back as the list in memory");
    return 0;
}

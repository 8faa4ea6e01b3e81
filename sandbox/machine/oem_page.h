// The OEM code page of the simulated machine, in which Windows PowerShell writes its pipes. Windows' encoder puts a
// look-alike in place of a character that the page lacks, where it knows one (’ becomes '), and "?" for the rest (a
// Cyrillic or Chinese name). Any thread.
#pragma once

#include <string>
#include <string_view>

#include "support/guarded.h"

namespace zephyn::sandbox {

class OemPage {
public:
    /// 0 for this computer's own page, UTF-8, which carries everything; 850 for the Western one of most European
    /// and American installs.
    int page() const { return _page.get(); }
    void set_page(int page) { _page.set(page); }

    /// What is left of the text once it has crossed the page: what a reader of that page gets back.
    std::string through(std::string_view text) const;

private:
    Guarded<int> _page{0};
};

}  // namespace zephyn::sandbox

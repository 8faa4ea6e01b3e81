#include "core/desktop/splash.h"

#include <gmock/gmock.h>

#include "support/files.h"
#include "tests/harness/temp_folder.h"

namespace zephyn::splash {
namespace {

using platform::Box;
using testing::ElementsAre;
using testing::Pair;

/// What a splash did with its window, in the window's own time: the fake loop runs its timers in order without
/// waiting for them.
struct Screen {
    enum class Failing { nothing, create, topmost, screen_size, place, text, after, move, run, font };
    Failing failing = Failing::nothing;
    bool has_system = true;
    bool font_file = false;
    /// Run on the loop at a time in ms, as another thread's call would land between two ticks.
    std::vector<std::pair<int, std::function<void()>>> script;

    std::string thread;
    int windows = 0;
    std::optional<std::pair<int, int>> placed;
    std::vector<std::pair<std::string, std::string>> texts;  // text, family
    std::vector<Box> bar;
    std::vector<std::filesystem::path> fonts;
    std::optional<int> destroyed_at;
    std::atomic<bool> ended{false};

    void fail_at(Failing step) const {
        if (failing == step) throw std::runtime_error{"refused"};
    }
};
using Failing = Screen::Failing;

class FakeWindow final : public platform::CanvasWindow {
public:
    explicit FakeWindow(Screen& screen) : _screen{screen} {
        for (auto& [at, action] : screen.script) _timers.emplace(at, action);
    }
    ~FakeWindow() override { destroy(); }

    bool make_topmost() override {
        _screen.fail_at(Failing::topmost);
        return true;
    }
    void place(int x, int y, platform::Size /*size*/) override {
        _screen.fail_at(Failing::place);
        _screen.placed = {x, y};
    }
    platform::ItemId add_arc(Box /*box*/, double /*start*/, double /*extent*/, platform::Colour /*colour*/,
                             int /*width*/) override {
        return ++_items;
    }
    platform::ItemId add_text(platform::Point /*at*/, platform::Anchor /*anchor*/, const std::string& text,
                              const platform::Font& font, platform::Colour /*colour*/) override {
        _screen.fail_at(Failing::text);
        _screen.texts.emplace_back(text, font.family);
        return ++_items;
    }
    platform::ItemId add_rectangle(Box /*box*/, platform::Colour /*colour*/) override { return ++_items; }
    void move(platform::ItemId /*item*/, Box box) override {
        _screen.fail_at(Failing::move);
        _screen.bar.push_back(box);
    }
    void after(int ms, std::function<void()> action) override {
        _screen.fail_at(Failing::after);
        _timers.emplace(_now + ms, std::move(action));
    }
    void run() override {
        _screen.fail_at(Failing::run);
        // A splash that never closed would tick for ever; long after its lifetime the loop gives up instead.
        while (!_screen.destroyed_at && !_timers.empty() && _now <= 2 * MAX_MS) {
            const auto next = _timers.begin();
            _now = next->first;
            const auto action = std::move(next->second);
            _timers.erase(next);
            action();
        }
    }
    void destroy() override {
        if (!_screen.destroyed_at) _screen.destroyed_at = _now;
    }

private:
    Screen& _screen;
    std::multimap<int, std::function<void()>> _timers;
    int _now = 0;
    int _items = 0;
};

class FakeSystem final : public platform::WindowSystem {
public:
    explicit FakeSystem(Screen& screen) : _screen{screen} {}
    ~FakeSystem() override { _screen.ended = true; }

    void add_private_font(const std::filesystem::path& file) override {
        _screen.fail_at(Failing::font);
        _screen.fonts.push_back(file);
    }
    std::optional<platform::Size> screen_size() override {
        _screen.fail_at(Failing::screen_size);
        return platform::Size{1366, 768};
    }
    std::unique_ptr<platform::CanvasWindow> create_window(platform::Colour /*background*/) override {
        _screen.fail_at(Failing::create);
        _screen.thread = current_thread_name();
        ++_screen.windows;
        return std::make_unique<FakeWindow>(_screen);
    }

private:
    Screen& _screen;
};

class SplashTest : public testing::Test {
protected:
    Splash splash_on(Screen& screen) const {
        return Splash{[&screen]() -> std::unique_ptr<platform::WindowSystem> {
                          if (!screen.has_system) return nullptr;
                          return std::make_unique<FakeSystem>(screen);
                      },
                      [this] { return folder.path; }};
    }

    /// Shows the splash and waits until its thread has ended.
    static void show_and_wait(const Splash& splash) {
        const Thread thread = splash.show();
        ASSERT_TRUE(thread.join(get_clock(), 30s));
    }

    void SetUp() override {
        previous_hook = set_thread_hook([this](std::exception_ptr, const std::string&) { ++escaped; });
    }
    void TearDown() override { set_thread_hook(previous_hook); }

    const TempFolder folder;
    ThreadHook previous_hook;
    std::atomic<int> escaped{0};
};

TEST_F(SplashTest, ShowsOnceOnItsOwnThreadAndClosesWithinATickOfTheRequest) {
    Screen screen;
    const Splash splash = splash_on(screen);
    splash.close();  // before the splash: it still shows
    screen.script.emplace_back(100, [&] { splash.close(); });
    screen.script.emplace_back(101, [&] { splash.close(); });
    show_and_wait(splash);

    EXPECT_EQ(screen.thread, "splash");
    EXPECT_EQ(screen.placed, std::make_pair(403, 274));
    ASSERT_TRUE(screen.destroyed_at);
    EXPECT_GE(*screen.destroyed_at, 100);
    EXPECT_LE(*screen.destroyed_at, 100 + TICK_MS);
    EXPECT_GT(screen.bar.size(), 5U);
    EXPECT_TRUE(screen.ended);

    EXPECT_FALSE(splash.show().is_alive());
    EXPECT_EQ(screen.windows, 1);
}

TEST_F(SplashTest, ClosesItselfAfterItsLifetime) {
    Screen screen;
    show_and_wait(splash_on(screen));
    ASSERT_TRUE(screen.destroyed_at);
    EXPECT_GE(*screen.destroyed_at, MAX_MS);
    EXPECT_LE(*screen.destroyed_at, MAX_MS + TICK_MS);
}

TEST_F(SplashTest, AFailureEndsOnlyTheSplashAndQuietly) {
    for (const Failing step :
         {Failing::create, Failing::place, Failing::text, Failing::after, Failing::move, Failing::run}) {
        SCOPED_TRACE(static_cast<int>(step));
        Screen screen{.failing = step};
        show_and_wait(splash_on(screen));
        EXPECT_TRUE(screen.ended);
        EXPECT_EQ(screen.destroyed_at.has_value(), step != Failing::create);
    }
    Screen none{.has_system = false};
    show_and_wait(splash_on(none));
    EXPECT_EQ(none.windows, 0);
    EXPECT_EQ(escaped, 0);
}

TEST_F(SplashTest, AWindowThatCannotBeTopMostOrAScreenThatCannotBeReadStillShows) {
    for (const auto& [step, place] :
         {std::pair{Failing::topmost, std::pair{403, 274}}, std::pair{Failing::screen_size, std::pair{680, 430}}}) {
        Screen screen{.failing = step};
        const Splash splash = splash_on(screen);
        screen.script.emplace_back(50, [&] { splash.close(); });
        show_and_wait(splash);
        EXPECT_EQ(screen.placed, place);
        EXPECT_FALSE(screen.bar.empty());
    }
}

TEST_F(SplashTest, DrawsTheWordmarkInTheBundledFontElseInSegoeUI) {
    struct Case {
        bool font_file;
        Failing failing;
        const char* family;
    };
    for (const Case& row : {Case{true, Failing::nothing, "Space Grotesk"}, Case{false, Failing::nothing, "Segoe UI"},
                            Case{true, Failing::font, "Segoe UI"}}) {
        const TempFolder assets;
        create_folders(assets.path / "fonts");
        if (row.font_file) write_file(assets.path / "fonts" / "SpaceGrotesk-Medium.ttf", "font");
        Screen screen{.failing = row.failing};
        const Splash splash{[&] { return std::make_unique<FakeSystem>(screen); }, [&] { return assets.path; }};
        screen.script.emplace_back(0, [&] { splash.close(); });
        show_and_wait(splash);

        EXPECT_THAT(screen.texts,
                    ElementsAre(Pair("Z", row.family), Pair("E", row.family), Pair("PHYN", row.family),
                                Pair("VPN", row.family), Pair("A iniciar o Zephyn VPN\u2026", row.family)));
        const auto font = std::filesystem::absolute(assets.path / "fonts" / "SpaceGrotesk-Medium.ttf");
        EXPECT_EQ(screen.fonts, row.failing == Failing::nothing && row.font_file
                                    ? std::vector{font}
                                    : std::vector<std::filesystem::path>{});
    }
}

TEST(SplashGeometry, CentresTheWindowFlooringTowardsMinusInfinity) {
    using Size = platform::Size;
    const std::vector<std::pair<std::optional<Size>, std::pair<int, int>>> cases{
        {Size{1366, 768}, {403, 274}}, {std::nullopt, {680, 430}},   {Size{1920, 1080}, {680, 430}},
        {Size{501, 201}, {-30, -10}},  {Size{500, 200}, {-30, -10}}, {Size{561, 221}, {0, 0}},
    };
    for (const auto& [screen, place] : cases) EXPECT_EQ(position(screen), place);
}

TEST(SplashGeometry, TheSegmentEntersGrowingCrossesAndLeavesShrinking) {
    const auto span = [](double lead) {
        const Box box = bar_box(lead);
        EXPECT_EQ(box.top, 158);
        EXPECT_EQ(box.bottom, 164);
        return std::pair{box.left, box.right};
    };
    double lead = BX0;
    std::vector<double> leads;
    do {
        lead = lead_after_tick(lead);
        leads.push_back(lead);
    } while (lead != BX0);

    EXPECT_EQ(leads.size(), 53U);
    EXPECT_EQ(span(leads.front()), std::pair(120.0, 128.0));
    EXPECT_EQ(span(216), std::pair(120.0, 216.0));
    EXPECT_EQ(span(300), std::pair(204.0, 300.0));
    EXPECT_EQ(leads[leads.size() - 2], 536);
    EXPECT_EQ(span(536), std::pair(440.0, 440.0));
    EXPECT_EQ(span(leads.back()), std::pair(120.0, 120.0));
    EXPECT_EQ(lead_after_tick(leads.back()), 128);
}

TEST(SplashAssets, TheExecutablesFolderComesFirstThenTheCommandLinesThenTheExecutablesAllTheSame) {
    const TempFolder root;
    for (const char* folder : {"both/assets", "argument/assets", "bare"}) create_folders(root.path / folder);
    for (const char* program : {"both/zephyn", "argument/zephyn", "bare/zephyn"}) write_file(root.path / program, "");
    const auto in = [&](const char* path) { return std::filesystem::canonical(root.path / path); };

    EXPECT_EQ(assets_dir(root.path / "both/zephyn", root.path / "argument/zephyn"), in("both/assets"));
    EXPECT_EQ(assets_dir(root.path / "bare/zephyn", root.path / "argument/zephyn"), in("argument/assets"));
    EXPECT_EQ(assets_dir(root.path / "missing/zephyn", root.path / "argument/zephyn"), in("argument/assets"));
    EXPECT_EQ(assets_dir(root.path / "bare/zephyn", std::nullopt), root.path / "bare/assets");
    EXPECT_EQ(assets_dir(root.path / "bare/zephyn", root.path / "missing/zephyn"), root.path / "bare/assets");
}

}  // namespace
}  // namespace zephyn::splash

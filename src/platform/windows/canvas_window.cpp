#include "platform/canvas_window.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <numbers>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "platform/windows/wide.h"

namespace zephyn::platform {
namespace {

constexpr wchar_t CLASS_NAME[] = L"ZephynCanvasWindow";

// GDI draws curves without smoothing, so an arc is drawn this many times larger and each block of pixels averaged.
constexpr int SUPERSAMPLE = 4;

[[noreturn]] void fail(const char* what) {
    throw std::system_error{static_cast<int>(GetLastError()), std::system_category(), what};
}

COLORREF colour_ref(Colour colour) {
    return RGB(colour.red, colour.green, colour.blue);
}

RECT covering(Box box, double margin = 0) {
    return {static_cast<LONG>(std::floor(box.left - margin)), static_cast<LONG>(std::floor(box.top - margin)),
            static_cast<LONG>(std::ceil(box.right + margin)), static_cast<LONG>(std::ceil(box.bottom + margin))};
}

/// A 32-bit top-down bitmap that GDI draws on and whose pixels can be read and written.
class Surface {
public:
    explicit Surface(Size size) : _size{size} {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = size.width;
        info.bmiHeader.biHeight = -size.height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        _dc = CreateCompatibleDC(nullptr);
        if (!_dc) fail("CreateCompatibleDC");
        _bitmap = CreateDIBSection(_dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (!_bitmap) {
            DeleteDC(_dc);
            fail("CreateDIBSection");
        }
        _previous = SelectObject(_dc, _bitmap);
        _pixels = static_cast<std::uint32_t*>(bits);
    }
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    ~Surface() {
        SelectObject(_dc, _previous);
        DeleteObject(_bitmap);
        DeleteDC(_dc);
    }

    HDC dc() const { return _dc; }
    Size size() const { return _size; }

    /// The pixels, once GDI has finished what it was asked to draw.
    std::uint32_t* pixels() const {
        GdiFlush();
        return _pixels;
    }

private:
    Size _size;
    HDC _dc = nullptr;
    HBITMAP _bitmap = nullptr;
    HGDIOBJ _previous = nullptr;
    std::uint32_t* _pixels = nullptr;
};

struct ArcItem {
    Box box;
    double start_degrees = 0;
    double extent_degrees = 0;
    Colour colour;
    int width = 1;
};

struct TextItem {
    Point at;
    Anchor anchor = Anchor::centre;
    std::wstring text;
    HFONT font = nullptr;
    Colour colour;
};

struct FillItem {
    Box box;
    Colour colour;
};

using Item = std::variant<ArcItem, TextItem, FillItem>;

/// The arc's curve, drawn `SUPERSAMPLE` times larger on a copy of what lies below it, then shrunk back into place.
void draw_arc(const Surface& target, const ArcItem& arc, std::unique_ptr<Surface>& scratch) {
    const Size size = target.size();
    RECT area = covering(arc.box, arc.width / 2.0 + 1);
    area = {std::max<LONG>(area.left, 0), std::max<LONG>(area.top, 0), std::min<LONG>(area.right, size.width),
            std::min<LONG>(area.bottom, size.height)};
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    if (width <= 0 || height <= 0 || arc.extent_degrees == 0) return;

    const Size big{width * SUPERSAMPLE, height * SUPERSAMPLE};
    if (!scratch || scratch->size().width < big.width || scratch->size().height < big.height) {
        scratch = std::make_unique<Surface>(big);
    }
    const int stride = scratch->size().width;
    const std::uint32_t* const source = target.pixels();
    std::uint32_t* enlarged = scratch->pixels();
    for (int y = 0; y < big.height; ++y) {
        for (int x = 0; x < big.width; ++x) {
            enlarged[y * stride + x] = source[(area.top + y / SUPERSAMPLE) * size.width + area.left + x / SUPERSAMPLE];
        }
    }

    const LOGBRUSH brush{BS_SOLID, colour_ref(arc.colour), 0};
    const HPEN pen = ExtCreatePen(PS_GEOMETRIC | PS_SOLID | PS_ENDCAP_FLAT, static_cast<DWORD>(arc.width * SUPERSAMPLE),
                                  &brush, 0, nullptr);
    if (!pen) fail("ExtCreatePen");
    const HDC dc = scratch->dc();
    const HGDIOBJ previous_pen = SelectObject(dc, pen);
    SetArcDirection(dc, arc.extent_degrees > 0 ? AD_COUNTERCLOCKWISE : AD_CLOCKWISE);
    const auto scaled_x = [&](double x) { return (x - area.left) * SUPERSAMPLE; };
    const auto scaled_y = [&](double y) { return (y - area.top) * SUPERSAMPLE; };
    const double centre_x = scaled_x((arc.box.left + arc.box.right) / 2);
    const double centre_y = scaled_y((arc.box.top + arc.box.bottom) / 2);
    // Only the direction of the two radial points counts, so they lie well outside the box.
    const double reach = 4.0 * (big.width + big.height);
    const auto radial = [&](double degrees) {
        const double radians = degrees * std::numbers::pi / 180;
        return POINT{std::lround(centre_x + reach * std::cos(radians)),
                     std::lround(centre_y - reach * std::sin(radians))};
    };
    const POINT from = radial(arc.start_degrees);
    const POINT to = radial(arc.start_degrees + arc.extent_degrees);
    const BOOL drawn =
        Arc(dc, std::lround(scaled_x(arc.box.left)), std::lround(scaled_y(arc.box.top)),
            std::lround(scaled_x(arc.box.right)), std::lround(scaled_y(arc.box.bottom)), from.x, from.y, to.x, to.y);
    SelectObject(dc, previous_pen);
    DeleteObject(pen);
    if (!drawn) fail("Arc");

    enlarged = scratch->pixels();
    std::uint32_t* const destination = target.pixels();
    constexpr int SAMPLES = SUPERSAMPLE * SUPERSAMPLE;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint32_t blue = 0;
            std::uint32_t green = 0;
            std::uint32_t red = 0;
            for (int dy = 0; dy < SUPERSAMPLE; ++dy) {
                const std::uint32_t* row = enlarged + (y * SUPERSAMPLE + dy) * stride + x * SUPERSAMPLE;
                for (int dx = 0; dx < SUPERSAMPLE; ++dx) {
                    blue += row[dx] & 0xFF;
                    green += (row[dx] >> 8) & 0xFF;
                    red += (row[dx] >> 16) & 0xFF;
                }
            }
            destination[(area.top + y) * size.width + area.left + x] =
                (red / SAMPLES) << 16 | (green / SAMPLES) << 8 | blue / SAMPLES;
        }
    }
}

void draw_text(HDC dc, const TextItem& text) {
    const HGDIOBJ previous_font = SelectObject(dc, text.font);
    SIZE extent{};
    GetTextExtentPoint32W(dc, text.text.c_str(), static_cast<int>(text.text.size()), &extent);
    double left = text.at.x - extent.cx / 2.0;
    if (text.anchor == Anchor::east) left = text.at.x - extent.cx;
    if (text.anchor == Anchor::west) left = text.at.x;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, colour_ref(text.colour));
    SetTextAlign(dc, TA_LEFT | TA_TOP | TA_NOUPDATECP);
    TextOutW(dc, std::lround(left), std::lround(text.at.y - extent.cy / 2.0), text.text.c_str(),
             static_cast<int>(text.text.size()));
    SelectObject(dc, previous_font);
}

void fill(HDC dc, Box box, Colour colour) {
    const RECT rect{std::lround(box.left), std::lround(box.top), std::lround(box.right), std::lround(box.bottom)};
    const HBRUSH brush = CreateSolidBrush(colour_ref(colour));
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

class GdiCanvasWindow final : public CanvasWindow {
public:
    explicit GdiCanvasWindow(Colour background) : _background{background} {
        static const ATOM window_class = register_class();
        _window = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, MAKEINTATOM(window_class), L"", WS_POPUP, 0, 0,
                                  0, 0, nullptr, nullptr, GetModuleHandleW(nullptr), this);
        if (!_window) fail("CreateWindowExW");
    }
    GdiCanvasWindow(const GdiCanvasWindow&) = delete;
    GdiCanvasWindow& operator=(const GdiCanvasWindow&) = delete;

    ~GdiCanvasWindow() override {
        destroy();
        for (const HFONT font : _fonts) DeleteObject(font);
    }

    bool make_topmost() override {
        return _window &&
               SetWindowPos(_window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE) != FALSE;
    }

    void place(int x, int y, Size size) override {
        if (_window && !SetWindowPos(_window, nullptr, x, y, size.width, size.height, SWP_NOZORDER | SWP_NOACTIVATE)) {
            fail("SetWindowPos");
        }
    }

    ItemId add_arc(Box box, double start_degrees, double extent_degrees, Colour colour, int width) override {
        return add(ArcItem{box, start_degrees, extent_degrees, colour, width});
    }

    ItemId add_text(Point at, Anchor anchor, const std::string& text, const Font& font, Colour colour) override {
        return add(TextItem{at, anchor, widen(text), create_font(font), colour});
    }

    ItemId add_rectangle(Box box, Colour colour) override { return add(FillItem{box, colour}); }

    void move(ItemId item, Box box) override {
        if (item < 1 || static_cast<std::size_t>(item) > _items.size()) throw std::out_of_range{"no such canvas item"};
        Item& target = _items[item - 1];
        if (auto* arc = std::get_if<ArcItem>(&target)) {
            invalidate(arc->box, arc->width);
            arc->box = box;
            invalidate(box, arc->width);
        } else if (auto* rectangle = std::get_if<FillItem>(&target)) {
            invalidate(rectangle->box, 0);
            rectangle->box = box;
            invalidate(box, 0);
        } else {
            throw std::invalid_argument{"a text has no box"};
        }
    }

    void after(int ms, std::function<void()> action) override {
        if (!_window) return;
        const UINT_PTR timer = _next_timer++;
        if (!SetTimer(_window, timer, static_cast<UINT>(std::max(ms, 0)), nullptr)) fail("SetTimer");
        _timers.emplace(timer, std::move(action));
    }

    void run() override {
        if (!_window) return;
        ShowWindow(_window, SW_SHOWNOACTIVATE);
        UpdateWindow(_window);
        MSG message;
        while (_window) {
            const BOOL got = GetMessageW(&message, nullptr, 0, 0);
            if (got == -1) fail("GetMessageW");
            if (got == 0) {
                // Somebody asked this thread to end: the window goes with it, and the request stays for the caller.
                destroy();
                PostQuitMessage(static_cast<int>(message.wParam));
                break;
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (_failure) std::rethrow_exception(std::exchange(_failure, nullptr));
    }

    void destroy() override {
        if (_window) DestroyWindow(_window);
        _window = nullptr;
        _timers.clear();
    }

private:
    static ATOM register_class() {
        WNDCLASSEXW description{};
        description.cbSize = sizeof(description);
        description.lpfnWndProc = &GdiCanvasWindow::procedure;
        description.hInstance = GetModuleHandleW(nullptr);
        description.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        description.lpszClassName = CLASS_NAME;
        const ATOM atom = RegisterClassExW(&description);
        if (!atom) fail("RegisterClassExW");
        return atom;
    }

    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        if (message == WM_NCCREATE) {
            const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lparam);
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
        }
        auto* self = reinterpret_cast<GdiCanvasWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (!self) return DefWindowProcW(window, message, wparam, lparam);
        switch (message) {
            case WM_ERASEBKGND: return 1;
            case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
            case WM_PAINT: self->paint(window); return 0;
            case WM_TIMER: self->fire(wparam); return 0;
            case WM_NCDESTROY:
                SetWindowLongPtrW(window, GWLP_USERDATA, 0);
                self->_window = nullptr;
                break;
            default: break;
        }
        return DefWindowProcW(window, message, wparam, lparam);
    }

    template <typename Kind>
    ItemId add(Kind item) {
        _items.emplace_back(std::move(item));
        _dirty = true;
        if (_window) InvalidateRect(_window, nullptr, FALSE);
        return static_cast<ItemId>(_items.size());
    }

    HFONT create_font(const Font& font) {
        const HDC screen = GetDC(nullptr);
        const int dots_per_inch = screen ? GetDeviceCaps(screen, LOGPIXELSY) : USER_DEFAULT_SCREEN_DPI;
        if (screen) ReleaseDC(nullptr, screen);
        const HFONT handle =
            CreateFontW(-MulDiv(font.points, dots_per_inch, 72), 0, 0, 0, font.bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE,
                        FALSE, DEFAULT_CHARSET, OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                        DEFAULT_PITCH | FF_DONTCARE, widen(font.family).c_str());
        if (!handle) fail("CreateFontW");
        _fonts.push_back(handle);
        return handle;
    }

    void invalidate(Box box, int width) {
        _dirty = true;
        const RECT rect = covering(box, width / 2.0 + 1);
        if (_window) InvalidateRect(_window, &rect, FALSE);
    }

    void fire(WPARAM timer) {
        KillTimer(_window, timer);
        const auto found = _timers.find(timer);
        if (found == _timers.end()) return;
        const std::function<void()> action = std::move(found->second);
        _timers.erase(found);
        // Nothing may unwind through the system's frames: the failure waits for the loop to hand it on.
        try {
            action();
        } catch (...) {
            _failure = std::current_exception();
            destroy();
        }
    }

    void paint(HWND window) {
        PAINTSTRUCT paint_info;
        const HDC screen = BeginPaint(window, &paint_info);
        try {
            RECT client{};
            GetClientRect(window, &client);
            const Size size{client.right, client.bottom};
            if (size.width > 0 && size.height > 0) {
                if (!_back || _back->size().width != size.width || _back->size().height != size.height) {
                    _back = std::make_unique<Surface>(size);
                    _dirty = true;
                }
                if (_dirty) render();
                BitBlt(screen, 0, 0, size.width, size.height, _back->dc(), 0, 0, SRCCOPY);
            }
        } catch (...) {
            _failure = std::current_exception();
        }
        EndPaint(window, &paint_info);
        if (_failure) destroy();
    }

    void render() {
        const HDC dc = _back->dc();
        fill(dc, {0, 0, static_cast<double>(_back->size().width), static_cast<double>(_back->size().height)},
             _background);
        for (const Item& item : _items) {
            if (const auto* arc = std::get_if<ArcItem>(&item)) draw_arc(*_back, *arc, _scratch);
            if (const auto* text = std::get_if<TextItem>(&item)) draw_text(dc, *text);
            if (const auto* rectangle = std::get_if<FillItem>(&item)) fill(dc, rectangle->box, rectangle->colour);
        }
        GdiFlush();
        _dirty = false;
    }

    Colour _background;
    HWND _window = nullptr;
    std::vector<Item> _items;
    std::vector<HFONT> _fonts;
    std::map<UINT_PTR, std::function<void()>> _timers;
    UINT_PTR _next_timer = 1;
    std::unique_ptr<Surface> _back;
    std::unique_ptr<Surface> _scratch;
    bool _dirty = true;
    std::exception_ptr _failure;
};

class GdiWindowSystem final : public WindowSystem {
public:
    void add_private_font(const std::filesystem::path& file) override {
        AddFontResourceExW(file.c_str(), FR_PRIVATE, nullptr);
    }

    std::optional<Size> screen_size() override {
        const Size size{GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        if (size.width <= 0 || size.height <= 0) return std::nullopt;
        return size;
    }

    std::unique_ptr<CanvasWindow> create_window(Colour background) override {
        return std::make_unique<GdiCanvasWindow>(background);
    }
};

}  // namespace

std::unique_ptr<WindowSystem> open_window_system() {
    return std::make_unique<GdiWindowSystem>();
}

}  // namespace zephyn::platform

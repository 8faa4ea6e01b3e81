#include "platform/sound.h"

#include <windows.h>

#include <exdisp.h>
#include <mmsystem.h>
#include <oleauto.h>
#include <servprov.h>
#include <shldisp.h>
#include <shlobj.h>

#include "platform/windows/wide.h"

namespace zephyn::platform {
namespace {

/// An interface pointer, released when it goes.
template <typename Interface>
class Com {
public:
    Com() = default;
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    ~Com() {
        if (_pointer) _pointer->Release();
    }
    Interface* operator->() const { return _pointer; }
    explicit operator bool() const { return _pointer != nullptr; }
    Interface** put() { return &_pointer; }
    void** put_void() { return reinterpret_cast<void**>(&_pointer); }
    /// The same object's other interface, or an empty one.
    template <typename Other>
    bool query(Com<Other>& other) const {
        return _pointer && SUCCEEDED(_pointer->QueryInterface(__uuidof(Other), other.put_void()));
    }

private:
    Interface* _pointer = nullptr;
};

/// COM for this thread, for as long as the call needs it.
class ComApartment {
public:
    ComApartment() : _result{CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)} {}
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    ~ComApartment() {
        if (SUCCEEDED(_result)) CoUninitialize();
    }
    /// A thread already in another apartment can still make the calls.
    bool usable() const { return SUCCEEDED(_result) || _result == RPC_E_CHANGED_MODE; }

private:
    HRESULT _result;
};

/// A string for a COM call, freed when it goes.
class Text {
public:
    explicit Text(const std::wstring& text) : _text{SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))} {}
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
    ~Text() { SysFreeString(_text); }
    BSTR get() const { return _text; }

private:
    BSTR _text;
};

/// The shell of the desktop's Explorer, which runs as the signed-in user without elevation. The documented way
/// for an elevated program: the desktop's window among the shell's windows, its browser, its view, the view's
/// automation object, and that object's Shell.Application.
bool desktop_shell(Com<IShellDispatch2>& shell) {
    Com<IShellWindows> windows;
    if (FAILED(CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER, __uuidof(IShellWindows),
                                windows.put_void()))) {
        return false;
    }
    VARIANT location{};
    VariantInit(&location);
    VARIANT root{};
    VariantInit(&root);
    long window = 0;
    Com<IDispatch> desktop;
    if (windows->FindWindowSW(&location, &root, SWC_DESKTOP, &window, SWFO_NEEDDISPATCH, desktop.put()) != S_OK ||
        !desktop) {
        return false;
    }
    Com<IServiceProvider> services;
    Com<IShellBrowser> browser;
    if (!desktop.query(services) ||
        FAILED(services->QueryService(SID_STopLevelBrowser, __uuidof(IShellBrowser), browser.put_void()))) {
        return false;
    }
    Com<IShellView> view;
    Com<IDispatch> background;
    if (FAILED(browser->QueryActiveShellView(view.put())) ||
        FAILED(view->GetItemObject(SVGIO_BACKGROUND, __uuidof(IDispatch), background.put_void()))) {
        return false;
    }
    Com<IShellFolderViewDual> folder_view;
    Com<IDispatch> application;
    if (!background.query(folder_view) || FAILED(folder_view->get_Application(application.put()))) return false;
    return application.query(shell);
}

}  // namespace

bool play_sound_file(const std::filesystem::path& path) {
    return PlaySoundW(path.c_str(), nullptr, SND_FILENAME | SND_ASYNC | SND_NODEFAULT) != FALSE;
}

LinkOpening open_link_unelevated(const std::string& url) {
    const ComApartment apartment;
    if (!apartment.usable()) return LinkOpening::failed;
    Com<IShellDispatch2> shell;
    if (!desktop_shell(shell)) return LinkOpening::failed;
    const Text file{widen(url)};
    const Text verb{L"open"};
    VARIANT arguments{};
    VariantInit(&arguments);
    VARIANT folder{};
    VariantInit(&folder);
    VARIANT operation{};
    operation.vt = VT_BSTR;
    operation.bstrVal = verb.get();
    VARIANT show{};
    show.vt = VT_I4;
    show.lVal = SW_SHOWNORMAL;
    return SUCCEEDED(shell->ShellExecute(file.get(), arguments, folder, operation, show)) ? LinkOpening::opened
                                                                                          : LinkOpening::failed;
}

}  // namespace zephyn::platform

/*
 * Opens files and web addresses with the desktop's default applications through GIO. Paths become
 * GFile objects, and are either turned into a URI for the default handler or handed to the
 * application set for a given content type. Each call reports a failed launch as a Failure
 * carrying GIO's message, and success means only that the launch was accepted.
 */
#include "desktop/opener.hpp"

#include <gio/gio.h>

#include <string>

#include "desktop/text.hpp"

namespace desktop {

namespace {

// Takes over the ref it is given and drops it on every way out of the scope; null is allowed.
template <class T>
struct GObjectRef {
    T* ptr = nullptr;
    ~GObjectRef() {
        if (ptr)
            g_object_unref(ptr);
    }
};

// Takes ownership of the error, so callers must not free it. The message is copied out before the
// error goes.
Failure gerror_failure(GError* error) {
    std::string message = error ? to_utf8_lossy(error->message) : "unknown error";
    if (error)
        g_error_free(error);
    return fail(std::move(message));
}

class GioOpener final : public Opener {
public:
    Result<void> open_path(const std::filesystem::path& path) override {
        GObjectRef<GFile> file{g_file_new_for_path(path.c_str())};
        char* uri = g_file_get_uri(file.ptr);
        GError* error = nullptr;
        gboolean launched = g_app_info_launch_default_for_uri(uri, nullptr, &error);
        g_free(uri);
        if (!launched)
            return gerror_failure(error);
        return {};
    }

    Result<void> open_path_as(const std::filesystem::path& path, std::string_view content_type) override {
        std::string type(content_type);
        GObjectRef<GAppInfo> app{g_app_info_get_default_for_type(type.c_str(), FALSE)};
        if (!app.ptr)
            return fail("no application is set to open {} files", type);
        GObjectRef<GFile> file{g_file_new_for_path(path.c_str())};
        // A one-element list on the stack: the zeroed links mark its end. The launch only borrows
        // it, so nothing here needs freeing.
        GList files{};
        files.data = file.ptr;
        GError* error = nullptr;
        if (!g_app_info_launch(app.ptr, &files, nullptr, &error))
            return gerror_failure(error);
        return {};
    }

    Result<void> open_url(std::string_view url) override {
        // A string_view need not end in a null byte, which the C call requires, so the text is
        // copied.
        std::string address(url);
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error))
            return gerror_failure(error);
        return {};
    }
};

} // namespace

std::shared_ptr<Opener> make_desktop_opener() { return std::make_shared<GioOpener>(); }

} // namespace desktop

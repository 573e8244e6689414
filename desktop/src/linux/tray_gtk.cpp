// The tray facility: icons in the desktop's tray (status icons). Every
// argument object is a JSON object of named members; tray icons, images and
// menus are named by resource id (an integer).
//
//   "plugin:tray|new" {options: {id?, icon?: image rid, menu?: menu rid,
//        tooltip?, title?, showMenuOnLeftClick? (default true),
//        iconAsTemplate?, tempDirPath?}} → {rid, id}. The id defaults to the
//        resource id as text; an id already in use is refused.
//   "plugin:tray|get_by_id" {id} → {rid, id}, or null when no icon has it.
//   "plugin:tray|remove_by_id" {id} → null. The icon leaves the tray and its
//        resource id is closed; an unknown id fails.
//   "plugin:tray|set_icon" {rid, icon: image rid | null}
//   "plugin:tray|set_menu" {rid, menu: menu rid | null}
//   "plugin:tray|set_tooltip" {rid, tooltip: text | null}
//   "plugin:tray|set_title" {rid, title: text | null}
//   "plugin:tray|set_visible" {rid, visible}
//   "plugin:tray|set_show_menu_on_left_click" {rid, onLeft}
//   "plugin:tray|set_icon_as_template" {rid, asTemplate}: kept; this
//        desktop draws tray icons as given.
//   "plugin:tray|set_temp_dir_path" {rid, path: text | null}: kept; icons
//        reach this desktop's tray as pixels, without files.
//   Each answers null.
//
// A click on an icon sends the page the event "tray://clicked" with
// {id, rid, button: "Left" | "Right"}; a right click, and a left one unless
// the icon says otherwise, also opens the icon's menu.

#include "../facilities/arguments.hpp"
#include "../facilities/menu_tray.hpp"
#include "desktop/windows.hpp"
#include "menu_gtk.hpp"

#include <fmt/format.h>

namespace desktop {

namespace {

// GtkStatusIcon is the toolkit's one road to the tray, deprecated though it is.
struct Tray : Resource {
    explicit Tray(AppHandle handle) : app(std::move(handle)) {}
    ~Tray() override { hide(); }
    // Closing the id takes the icon out of the tray.
    void close() override { hide(); }

    void hide() {
        if (!icon)
            return;
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        g_signal_handlers_disconnect_by_data(icon, this);
        gtk_status_icon_set_visible(icon, FALSE);
        G_GNUC_END_IGNORE_DEPRECATIONS
        g_object_unref(icon);
        icon = nullptr;
    }

    AppHandle app;
    std::weak_ptr<MenuShells> shells;
    std::uint64_t rid = 0;
    std::string id;
    GtkStatusIcon* icon = nullptr;
    std::shared_ptr<MenuNode> menu;
    bool menu_on_left = true;
    bool as_template = false;
    std::optional<std::string> temp_dir;
};

// The icons by their ids, beside the resource table that holds them.
struct TrayFacility {
    std::shared_ptr<ResourceTable> resources;
    std::shared_ptr<MenuShells> shells;
    std::map<std::string, std::weak_ptr<Tray>, std::less<>> by_id;

    std::shared_ptr<Tray> find_id(std::string_view id) {
        auto found = by_id.find(id);
        if (found == by_id.end())
            return nullptr;
        auto tray = found->second.lock();
        // An icon whose resource id was closed has left the tray.
        if (!tray || !tray->icon || !resources->find<Tray>(tray->rid)) {
            by_id.erase(found);
            return nullptr;
        }
        return tray;
    }
};

void clicked(Tray& tray, const char* button, bool show_menu) {
    tray.app.state<WindowAccess>().emit_event(
        k_tray_click_event, Json{{"id", tray.id}, {"rid", tray.rid}, {"button", button}}, std::nullopt);
    if (!show_menu || !tray.menu)
        return;
    if (auto shells = tray.shells.lock())
        gtk_menu_popup_at_pointer(shells->popup_menu(tray.menu, tray.app, ""), gtk_get_current_event());
}

Result<std::shared_ptr<Tray>> tray_arg(TrayFacility& facility, const InvokeRequest& call) {
    std::uint64_t rid = TRY(read_rid(call));
    auto tray = facility.resources->find<Tray>(rid);
    if (!tray || !tray->icon)
        return fail("resource id {} is not a tray icon", rid);
    return tray;
}

Result<void> set_icon(TrayFacility& facility, Tray& tray, const Json* value) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (!value) {
        gtk_status_icon_set_from_pixbuf(tray.icon, nullptr);
        return {};
    }
    auto image = TRY(image_member(*facility.resources, value));
    GdkPixbuf* pixbuf = pixbuf_of(*image);
    gtk_status_icon_set_from_pixbuf(tray.icon, pixbuf);
    g_object_unref(pixbuf);
    G_GNUC_END_IGNORE_DEPRECATIONS
    return {};
}

Result<void> set_menu(TrayFacility& facility, Tray& tray, const Json* value) {
    if (!value) {
        tray.menu.reset();
        return {};
    }
    if (!value->is_number_integer() || value->get<std::int64_t>() < 0)
        return fail("invalid menu: expected a menu resource id");
    auto menu = facility.resources->find<MenuNode>(value->get<std::uint64_t>());
    if (!menu || (menu->kind != MenuKind::Menu && menu->kind != MenuKind::Submenu))
        return fail("resource id {} is not a menu", value->get<std::uint64_t>());
    tray.menu = std::move(menu);
    return {};
}

void set_tooltip(Tray& tray, const std::optional<std::string>& text) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_status_icon_set_tooltip_text(tray.icon, text ? text->c_str() : nullptr);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

void set_title(Tray& tray, const std::optional<std::string>& text) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_status_icon_set_title(tray.icon, text ? text->c_str() : "");
    G_GNUC_END_IGNORE_DEPRECATIONS
}

Result<Answer> create(TrayFacility& facility, const AppHandle& app, const InvokeRequest& call) {
    const Json* given = member(call.args, "options");
    if (given && !given->is_object())
        return invalid_arg(call, "options", "an object");
    const Json& options = given ? *given : Json::object();
    auto id = TRY(optional_text_member(call, options, "id"));
    if (id && facility.find_id(*id))
        return fail("a tray icon with the id {} already exists", *id);
    auto tooltip = TRY(optional_text_member(call, options, "tooltip"));
    auto title = TRY(optional_text_member(call, options, "title"));
    auto tray = std::make_shared<Tray>(app);
    tray->shells = facility.shells;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    tray->icon = gtk_status_icon_new();
    G_GNUC_END_IGNORE_DEPRECATIONS
    TRY(set_icon(facility, *tray, member(options, "icon")));
    TRY(set_menu(facility, *tray, member(options, "menu")));
    if (member(options, "showMenuOnLeftClick"))
        tray->menu_on_left = TRY(flag_member(call, options, "showMenuOnLeftClick"));
    if (member(options, "iconAsTemplate"))
        tray->as_template = TRY(flag_member(call, options, "iconAsTemplate"));
    tray->temp_dir = TRY(optional_text_member(call, options, "tempDirPath"));
    set_tooltip(*tray, tooltip);
    set_title(*tray, title);
    g_signal_connect(tray->icon, "activate", G_CALLBACK(+[](GtkStatusIcon*, gpointer data) {
                         auto* t = static_cast<Tray*>(data);
                         clicked(*t, "Left", t->menu_on_left);
                     }),
                     tray.get());
    g_signal_connect(tray->icon, "popup-menu", G_CALLBACK(+[](GtkStatusIcon*, guint, guint, gpointer data) {
                         clicked(*static_cast<Tray*>(data), "Right", true);
                     }),
                     tray.get());
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_status_icon_set_visible(tray->icon, TRUE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    tray->rid = facility.resources->add(tray);
    tray->id = id ? *id : std::to_string(tray->rid);
    facility.by_id[tray->id] = tray;
    Answer answer;
    answer["rid"] = tray->rid;
    answer["id"] = tray->id;
    return answer;
}

using TrayHandler = std::function<Result<Answer>(TrayFacility&, const AppHandle&, const InvokeRequest&)>;

// A setter: the icon the call names, and its change.
TrayHandler setter(std::function<Result<void>(TrayFacility&, Tray&, const InvokeRequest&)> change) {
    return [change = std::move(change)](TrayFacility& f, const AppHandle&,
                                        const InvokeRequest& call) -> Result<Answer> {
        auto tray = TRY(tray_arg(f, call));
        TRY(change(f, *tray, call));
        return Answer(nullptr);
    };
}

} // namespace

void add_tray_facility(FacilityTable& table, std::shared_ptr<ResourceTable> resources,
                       std::shared_ptr<MenuShells> shells) {
    auto facility = std::make_shared<TrayFacility>(TrayFacility{std::move(resources), std::move(shells), {}});
    auto command = [&](const char* name, TrayHandler handler) {
        table.add({fmt::format("plugin:tray|{}", name), CommandRun::Inline,
                   [facility, handler = std::move(handler)](const AppHandle& app, const InvokeRequest& call,
                                                            const std::shared_ptr<Responder>& responder) {
                       responder->respond(handler(*facility, app, call));
                   }});
    };
    command("new", create);
    command("get_by_id", [](TrayFacility& f, const AppHandle&, const InvokeRequest& call) -> Result<Answer> {
        const Json* id = member(call.args, "id");
        if (!id || !id->is_string())
            return invalid_arg(call, "id", "a text");
        auto tray = f.find_id(id->get<std::string>());
        if (!tray)
            return Answer(nullptr);
        Answer answer;
        answer["rid"] = tray->rid;
        answer["id"] = tray->id;
        return answer;
    });
    command("remove_by_id",
            [](TrayFacility& f, const AppHandle&, const InvokeRequest& call) -> Result<Answer> {
                const Json* id = member(call.args, "id");
                if (!id || !id->is_string())
                    return invalid_arg(call, "id", "a text");
                auto tray = f.find_id(id->get<std::string>());
                if (!tray)
                    return fail("no tray icon has the id {}", id->get<std::string>());
                f.by_id.erase(tray->id);
                TRY(f.resources->close(tray->rid));
                return Answer(nullptr);
            });
    command("set_icon", setter([](TrayFacility& f, Tray& tray, const InvokeRequest& call) {
                return set_icon(f, tray, member(call.args, "icon"));
            }));
    command("set_menu", setter([](TrayFacility& f, Tray& tray, const InvokeRequest& call) {
                return set_menu(f, tray, member(call.args, "menu"));
            }));
    command("set_tooltip", setter([](TrayFacility&, Tray& tray, const InvokeRequest& call) -> Result<void> {
                set_tooltip(tray, TRY(optional_text_member(call, call.args, "tooltip")));
                return {};
            }));
    command("set_title", setter([](TrayFacility&, Tray& tray, const InvokeRequest& call) -> Result<void> {
                set_title(tray, TRY(optional_text_member(call, call.args, "title")));
                return {};
            }));
    command("set_visible", setter([](TrayFacility&, Tray& tray, const InvokeRequest& call) -> Result<void> {
                bool visible = TRY(flag_member(call, call.args, "visible"));
                G_GNUC_BEGIN_IGNORE_DEPRECATIONS
                gtk_status_icon_set_visible(tray.icon, visible);
                G_GNUC_END_IGNORE_DEPRECATIONS
                return {};
            }));
    command("set_show_menu_on_left_click",
            setter([](TrayFacility&, Tray& tray, const InvokeRequest& call) -> Result<void> {
                tray.menu_on_left = TRY(flag_member(call, call.args, "onLeft"));
                return {};
            }));
    command("set_icon_as_template",
            setter([](TrayFacility&, Tray& tray, const InvokeRequest& call) -> Result<void> {
                tray.as_template = TRY(flag_member(call, call.args, "asTemplate"));
                return {};
            }));
    command("set_temp_dir_path",
            setter([](TrayFacility&, Tray& tray, const InvokeRequest& call) -> Result<void> {
                tray.temp_dir = TRY(optional_text_member(call, call.args, "path"));
                return {};
            }));
}

} // namespace desktop

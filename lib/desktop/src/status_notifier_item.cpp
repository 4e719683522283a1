/*
 * Publishes a tray icon on D-Bus as an org.kde.StatusNotifierItem object. export_on registers the
 * interface with callbacks that route every method call to handle and every property read to
 * property, passing the item itself as user data, so the item must stay alive and in place while
 * registered. Icon pixmaps and the theme icon name are worked out on their first read and cached.
 * Signals go out only after export, and the destructor unregisters the object and drops the cached
 * pixmaps.
 */
#include "status_notifier_item.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "bus_object.h"

namespace desktop {
namespace {

constexpr const char* kItemXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="Activate">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="SecondaryActivate">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="Scroll">
      <arg name="delta" type="i" direction="in"/>
      <arg name="orientation" type="s" direction="in"/>
    </method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus">
      <arg name="status" type="s"/>
    </signal>
  </interface>
</node>)xml";

constexpr const char* kInterface = "org.kde.StatusNotifierItem";

// Hosts pick the size nearest to what they draw; below the pixels' own size they get
// smooth copies rather than scaling down a larger image themselves.
constexpr int kSmallSizes[] = {16, 22, 24};
// The eight bytes every PNG file starts with; well_formed checks each supplied file against them.
constexpr std::uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// One image as the item's pixmaps want it: ARGB32 in network byte order, straight alpha.
void add_pixmap(GVariantBuilder& pixmaps, GdkPixbuf* pixbuf) {
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guint8* rows = gdk_pixbuf_read_pixels(pixbuf);
    std::vector<guint8> argb;
    argb.reserve(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        // Rows may be padded, so each one starts at its rowstride, not at width times four.
        const guint8* pixel = rows + static_cast<std::ptrdiff_t>(y) * stride;
        // Each pixel is four bytes of RGBA, reordered to ARGB: (10, 20, 30, 255) becomes (255, 10,
        // 20, 30). Every caller passes an image with an alpha channel, so the four-byte step
        // matches the layout.
        for (int x = 0; x < width; ++x, pixel += 4) {
            argb.insert(argb.end(), {pixel[3], pixel[0], pixel[1], pixel[2]});
        }
    }
    g_variant_builder_add(
        &pixmaps, "(ii@ay)", width, height,
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1));
}

// The PNG file's image with an alpha channel, or null when it can't be read.
GdkPixbuf* decoded(std::span<const std::uint8_t> png) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (loader == nullptr) {
        return nullptr;
    }
    // The loader is closed whether or not the write succeeded; the image is taken only when both
    // the write and the close succeeded.
    const bool read = gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr);
    GdkPixbuf* image = nullptr;
    if (gdk_pixbuf_loader_close(loader, nullptr) && read) {
        if (GdkPixbuf* whole = gdk_pixbuf_loader_get_pixbuf(loader);
            whole != nullptr && gdk_pixbuf_get_bits_per_sample(whole) == 8) {
            image = gdk_pixbuf_add_alpha(whole, FALSE, 0, 0, 0);
        }
    }
    g_object_unref(loader);
    return image;
}

GVariant* pixmaps_of(const TrayImage& image) {
    const Icon& icon = image.pixels;
    // This wraps the icon's own bytes with no free function, so `icon.rgba` must outlive `pixels`,
    // which is released before the return.
    GdkPixbuf* pixels =
        gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                 icon.height, icon.width * 4, nullptr, nullptr);
    GVariantBuilder pixmaps;
    g_variant_builder_init(&pixmaps, G_VARIANT_TYPE("a(iiay)"));
    for (int size : kSmallSizes) {
        // Only sizes below both sides are added, and always as squares: a 32 by 32 icon gets 16,
        // 22 and 24 before its own 32, while a 20 by 20 icon gets only 16.
        if (size < icon.width && size < icon.height) {
            GdkPixbuf* scaled = gdk_pixbuf_scale_simple(pixels, size, size, GDK_INTERP_HYPER);
            add_pixmap(pixmaps, scaled);
            g_object_unref(scaled);
        }
    }
    add_pixmap(pixmaps, pixels);
    g_object_unref(pixels);
    // A PNG file that fails to decode is skipped, and the rest of the property is still built.
    for (std::span<const std::uint8_t> png : image.png_files) {
        if (GdkPixbuf* larger = decoded(png)) {
            add_pixmap(pixmaps, larger);
            g_object_unref(larger);
        }
    }
    // Sunk so the cache holds a plain reference, which the destructor releases.
    return g_variant_ref_sink(g_variant_builder_end(&pixmaps));
}

// Whether `name` is installed in the hicolor theme of an XDG data folder, where every icon
// theme looks last.
bool theme_has(const std::string& name) {
    if (name.empty()) {
        return false;
    }
    // The user's data folder is searched first, then each system one in the order they are listed.
    std::vector<std::filesystem::path> folders{g_get_user_data_dir()};
    for (const gchar* const* folder = g_get_system_data_dirs(); *folder != nullptr; ++folder) {
        folders.emplace_back(*folder);
    }
    for (const std::filesystem::path& folder : folders) {
        std::error_code error;
        std::filesystem::directory_iterator size(folder / "icons" / "hicolor", error);
        // Each entry under hicolor is taken as a size folder, such as 48x48, that may hold
        // apps/<name>.png or .svg.
        for (; !error && size != std::filesystem::directory_iterator(); size.increment(error)) {
            for (const char* extension : {".png", ".svg"}) {
                if (std::filesystem::exists(size->path() / "apps" / (name + extension), error)) {
                    return true;
                }
            }
        }
    }
    return false;
}

GVariant* no_pixmaps() {
    return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
}

void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
               GVariant*, GDBusMethodInvocation* invocation, gpointer item) {
    // These are trampolines for GDBus's C callbacks: the user data is the item that export_on
    // passes to serve_interface.
    static_cast<StatusNotifierItem*>(item)->handle(method, invocation);
}

GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                      GError**, gpointer item) {
    return static_cast<StatusNotifierItem*>(item)->property(name);
}

}  // namespace

bool StatusNotifierItem::well_formed(const TrayImage& image) {
    const Icon& icon = image.pixels;
    // A 2 by 2 icon must carry exactly 16 bytes, and each PNG must be longer than the signature
    // and begin with it.
    return icon.width > 0 && icon.height > 0 &&
           icon.rgba.size() == static_cast<std::size_t>(icon.width) * icon.height * 4 &&
           std::ranges::all_of(image.png_files, [](std::span<const std::uint8_t> png) {
               return png.size() > sizeof kPngSignature &&
                      std::ranges::equal(png.first(sizeof kPngSignature), kPngSignature);
           });
}

StatusNotifierItem::StatusNotifierItem(std::string id, const TrayImage& image, std::string title,
                                       std::string menu_path)
    : id_(std::move(id)),
      image_(image),
      title_(std::move(title)),
      menu_path_(std::move(menu_path)) {}

StatusNotifierItem::~StatusNotifierItem() {
    if (registration_ != 0) {
        g_dbus_connection_unregister_object(bus_, registration_);
    }
    if (pixmaps_ != nullptr) {
        g_variant_unref(pixmaps_);
    }
}

std::expected<void, std::string> StatusNotifierItem::export_on(GDBusConnection* bus,
                                                               const std::string& path) {
    // Static, so the table outlives this call and is shared by every item.
    static const GDBusInterfaceVTable vtable = {on_method, on_property, nullptr, {}};
    auto registration = detail::serve_interface(bus, path, kItemXml, vtable, this, "the tray icon");
    if (!registration) {
        return std::unexpected(registration.error());
    }
    // A nonzero registration marks the item as exported; emit and the destructor test it.
    registration_ = *registration;
    bus_ = bus;
    path_ = path;
    return {};
}

void StatusNotifierItem::set_title(std::string_view title) {
    // An unchanged title sends nothing; a new one announces both the title and the tool tip, which
    // carries the title.
    if (title == title_) {
        return;
    }
    title_ = title;
    emit("NewTitle");
    emit("NewToolTip");
}

void StatusNotifierItem::emit(const char* signal) {
    if (registration_ != 0) {
        // Broadcast to any listener, with no arguments.
        g_dbus_connection_emit_signal(bus_, nullptr, path_.c_str(), kInterface, signal, nullptr,
                                      nullptr);
    }
}

// The host opens the menu itself (the item is a menu); clicks on the icon ask nothing more.
void StatusNotifierItem::handle(const gchar*, GDBusMethodInvocation* invocation) {
    // Every method, from ContextMenu to Scroll, gets an empty reply.
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* StatusNotifierItem::property(const gchar* name) const {
    const std::string_view wanted = name;
    if (wanted == "Category") {
        return g_variant_new_string("ApplicationStatus");
    }
    if (wanted == "Id") {
        return g_variant_new_string(id_.c_str());
    }
    if (wanted == "Title") {
        return g_variant_new_string(title_.c_str());
    }
    if (wanted == "Status") {
        return g_variant_new_string("Active");
    }
    if (wanted == "WindowId") {
        return g_variant_new_int32(0);
    }
    if (wanted == "IconPixmap") {
        if (pixmaps_ == nullptr) {
            // The pixmaps are built on the first read only, with the cache filled from this const
            // method; each read returns a fresh reference that GDBus takes over.
            pixmaps_ = pixmaps_of(image_);
        }
        return g_variant_ref(pixmaps_);
    }
    if (wanted == "IconName") {
        if (!icon_name_) {
            // The theme is searched once; when the name isn't installed, an empty name is cached
            // and returned from then on.
            icon_name_ = theme_has(image_.theme_name) ? image_.theme_name : "";
        }
        return g_variant_new_string(icon_name_->c_str());
    }
    if (wanted == "OverlayIconPixmap" || wanted == "AttentionIconPixmap") {
        return no_pixmaps();
    }
    if (wanted == "ToolTip") {
        // The tip's fields are icon name, pixmaps, title and body; only the title is filled in.
        return g_variant_new("(s@a(iiay)ss)", "", no_pixmaps(), title_.c_str(), "");
    }
    if (wanted == "ItemIsMenu") {
        return g_variant_new_boolean(TRUE);
    }
    if (wanted == "Menu") {
        return g_variant_new_object_path(menu_path_.c_str());
    }
    // IconThemePath and any name not listed above also end up here.
    return g_variant_new_string("");  // the overlay and attention names: none
}

}  // namespace desktop

// The udisks2 client: GDBus calls on the system bus, as a desktop's file manager makes
// them. Only this module links GLib.
#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include <climits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/udisks/services.h"

namespace kovalin::udisks {
namespace {

// Talks to UDisks2 over D-Bus on behalf of a caller outside the module. The exported entry
// function checks the interface version and hands out a static services object, whose Find
// connects to the system bus and resolves a device path to an object path. The resulting stick
// owns the connection and that path and addresses its requests with them. Requests block until the
// service replies, and a GError from GLib ends up in AnswerOf, which sorts it into a Fault and a
// message.
constexpr const char* kService = "org.freedesktop.UDisks2";
constexpr const char* kManager = "/org/freedesktop/UDisks2/Manager";
constexpr const char* kBlock = "org.freedesktop.UDisks2.Block";
constexpr const char* kFilesystem = "org.freedesktop.UDisks2.Filesystem";
constexpr const char* kDrive = "org.freedesktop.UDisks2.Drive";
// A password typed into the desktop's agent takes as long as it takes.
constexpr int kNoTimeout = G_MAXINT;

struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;
struct VariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;
template <typename T>
struct ObjectUnref {
  void operator()(T* o) const { g_object_unref(o); }
};
using ConnectionPtr = std::unique_ptr<GDBusConnection, ObjectUnref<GDBusConnection>>;
using FdListPtr = std::unique_ptr<GUnixFDList, ObjectUnref<GUnixFDList>>;

bool Named(std::string_view remote, std::string_view suffix) { return remote.ends_with(suffix); }

// Takes ownership of `raw` and frees it on return, so a caller must not touch the error
// afterwards. A null error yields a default Answer, which is success; that lets Unmount and
// PowerOff pass their error pointer on without testing the reply.
Answer AnswerOf(GError* raw) {
  ErrorPtr error(raw);
  if (error == nullptr) return {};
  // The remote name has to be read before the strip below: for an error GLib has no mapping for,
  // the name exists only as a prefix of the message, and stripping removes that prefix.
  gchar* remote_name = g_dbus_error_get_remote_error(error.get());
  const std::string remote = remote_name != nullptr ? remote_name : "";
  g_free(remote_name);
  g_dbus_error_strip_remote_error(error.get());
  Answer answer{Fault::Failed, error->message != nullptr ? error->message : "unknown error"};
  // Matching is by suffix including the dot, so the error's namespace does not matter.
  // ".NotAuthorized" does not match a name ending in "NotAuthorizedCanObtain", which is why each
  // variant is listed.
  if (Named(remote, ".NotAuthorized") || Named(remote, ".NotAuthorizedCanObtain") ||
      Named(remote, ".NotAuthorizedDismissed")) {
    answer.fault = Fault::NotAuthorized;
  } else if (Named(remote, ".DeviceBusy")) {
    // A name that matches no branch keeps Fault::Failed from the initialisation above. Errors
    // raised locally by GIO, such as a closed connection, carry no remote name and are recognised
    // by their domain in the next branch.
    answer.fault = Fault::Busy;
  } else if (Named(remote, ".ServiceUnknown") || Named(remote, ".NameHasNoOwner") ||
             Named(remote, ".UnknownObject") || Named(remote, ".UnknownMethod") ||
             error->domain == G_IO_ERROR) {
    answer.fault = Fault::NoService;
  }
  return answer;
}

// An empty a{sv}, or one with the flags of an open.
GVariant* Options(std::optional<int> flags = std::nullopt) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  if (flags) g_variant_builder_add(&builder, "{sv}", "flags", g_variant_new_int32(*flags));
  // The variant returned is floating: the "@a{sv}" in the caller's g_variant_new takes it over, so
  // it must not be wrapped in a VariantPtr as well.
  return g_variant_builder_end(&builder);
}

class UdisksStick final : public Stick {
 public:
  UdisksStick(ConnectionPtr bus, std::string object)
      : bus_(std::move(bus)), object_(std::move(object)) {}

  Answer Unmount() override {
    GError* error = nullptr;
    VariantPtr reply(Call(object_, kFilesystem, "Unmount", g_variant_new("(@a{sv})", Options()),
                          nullptr, &error));
    return AnswerOf(error);
  }

  Answer OpenDevice(bool writable, bool exclusive, int& fd) override {
    // Set first, so that on each failing path the caller sees -1 and has nothing to close.
    fd = -1;
    GError* error = nullptr;
    GUnixFDList* out = nullptr;
    // Without `exclusive` the "flags" key is left out altogether rather than sent as 0.
    const std::optional<int> flags = exclusive ? std::optional<int>(O_EXCL) : std::nullopt;
    VariantPtr reply(g_dbus_connection_call_with_unix_fd_list_sync(
        bus_.get(), kService, object_.c_str(), kBlock, "OpenDevice",
        g_variant_new("(s@a{sv})", writable ? "rw" : "r", Options(flags)), G_VARIANT_TYPE("(h)"),
        G_DBUS_CALL_FLAGS_ALLOW_INTERACTIVE_AUTHORIZATION, kNoTimeout, nullptr, &out, nullptr,
        &error));
    // Takes the list before the reply is tested, so it is released on the error path too.
    FdListPtr list(out);
    if (reply == nullptr) return AnswerOf(error);
    gint32 handle = -1;
    g_variant_get(reply.get(), "(h)", &handle);
    // The "h" in the reply is an index into the descriptor list, not a descriptor: 0 means the
    // list's first entry. g_unix_fd_list_get returns a duplicate, so `fd` stays open after the
    // list closes its own copies.
    fd = list != nullptr ? g_unix_fd_list_get(list.get(), handle, &error) : -1;
    if (fd < 0) return error != nullptr ? AnswerOf(error) : Answer{Fault::Failed, "no descriptor"};
    return {};
  }

  Answer Mount(std::string& where) override {
    GError* error = nullptr;
    VariantPtr reply(Call(object_, kFilesystem, "Mount", g_variant_new("(@a{sv})", Options()),
                          G_VARIANT_TYPE("(s)"), &error));
    if (reply == nullptr) return AnswerOf(error);
    const gchar* path = nullptr;
    // "&s" borrows the string from `reply`, so it must be copied into `where` before `reply` goes
    // out of scope. On a failed call `where` is left as it was.
    g_variant_get(reply.get(), "(&s)", &path);
    where = path != nullptr ? path : "";
    return {};
  }

  Answer PowerOff() override {
    GError* error = nullptr;
    // The drive is a property of the block object, so two calls are needed: this one reads the
    // drive's object path, the second powers that object off.
    VariantPtr property(Call(object_, "org.freedesktop.DBus.Properties", "Get",
                             g_variant_new("(ss)", kBlock, "Drive"), G_VARIANT_TYPE("(v)"),
                             &error));
    if (property == nullptr) return AnswerOf(error);
    GVariant* boxed = nullptr;
    g_variant_get(property.get(), "(v)", &boxed);
    VariantPtr value(boxed);
    // Properties.Get wraps its value in a variant, hence the unboxing above. D-Bus has no null
    // object path, so "/" stands for no drive, and a value of another type is treated the same
    // way.
    const std::string drive = g_variant_is_of_type(value.get(), G_VARIANT_TYPE_OBJECT_PATH)
                                  ? g_variant_get_string(value.get(), nullptr)
                                  : "/";
    if (drive == "/") return {Fault::Failed, "no drive holds the device"};
    VariantPtr reply(
        Call(drive, kDrive, "PowerOff", g_variant_new("(@a{sv})", Options()), nullptr, &error));
    return AnswerOf(error);
  }

 private:
  // Returns a reference the caller owns, or null with `error` set. Floating `parameters` are
  // consumed by the call, and a null `reply` type accepts a reply of any shape. The flag lets
  // polkit prompt the user, which is why the wait has no timeout.
  GVariant* Call(const std::string& object, const char* interface, const char* method,
                 GVariant* parameters, const GVariantType* reply, GError** error) {
    return g_dbus_connection_call_sync(
        bus_.get(), kService, object.c_str(), interface, method, parameters, reply,
        G_DBUS_CALL_FLAGS_ALLOW_INTERACTIVE_AUTHORIZATION, kNoTimeout, nullptr, error);
  }

  ConnectionPtr bus_;
  std::string object_;
};

class UdisksServices final : public Services {
 public:
  std::unique_ptr<Stick> Find(const std::string& device, Answer& answer) const override {
    GError* error = nullptr;
    ConnectionPtr bus(g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error));
    if (bus == nullptr) {
      answer = AnswerOf(error);
      // Whatever the reason, no bus means no service, so the sorted fault is overwritten while the
      // message is kept.
      answer.fault = Fault::NoService;
      return nullptr;
    }
    GVariantBuilder lookup;
    g_variant_builder_init(&lookup, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&lookup, "{sv}", "path", g_variant_new_string(device.c_str()));
    // A lookup needs no password, so this call uses the default timeout (-1) and no interactive
    // authorization, unlike the stick's requests.
    VariantPtr reply(g_dbus_connection_call_sync(
        bus.get(), kService, kManager, "org.freedesktop.UDisks2.Manager", "ResolveDevice",
        g_variant_new("(@a{sv}@a{sv})", g_variant_builder_end(&lookup), Options()),
        G_VARIANT_TYPE("(ao)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error));
    if (reply == nullptr) {
      answer = AnswerOf(error);
      // Only the catch-all fault is changed; a refusal or a busy device keeps its own meaning.
      if (answer.fault == Fault::Failed) answer.fault = Fault::NoService;
      return nullptr;
    }
    GVariantIter* objects = nullptr;
    g_variant_get(reply.get(), "(ao)", &objects);
    const gchar* first = nullptr;
    std::string object;
    // ResolveDevice answers with an array of object paths. The first is taken, and an empty array
    // leaves `object` empty, which is reported below as an unknown device.
    if (g_variant_iter_next(objects, "&o", &first)) object = first;
    g_variant_iter_free(objects);
    if (object.empty()) {
      answer = {Fault::NoService, "udisks does not know " + device};
      return nullptr;
    }
    answer = {};
    return std::make_unique<UdisksStick>(std::move(bus), std::move(object));
  }
};

}  // namespace
}  // namespace kovalin::udisks

// C linkage keeps the symbol name unmangled, so it equals the string in kEntryPoint and can be
// looked up by it. The object returned belongs to the module: callers must not delete it, nor use
// it once the module is unloaded.
extern "C" [[gnu::visibility("default")]] const kovalin::udisks::Services* kovalin_udisks_services(
    int interface_version) {
  static const kovalin::udisks::UdisksServices services;
  if (interface_version != kovalin::udisks::kInterfaceVersion) return nullptr;
  return &services;
}

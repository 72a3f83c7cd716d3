/*
 * Turns the page's "open", "save" and "message" commands into native GTK dialogs. Each show
 * function reads the call's options leniently, builds its dialog, connects a response handler and
 * returns at once, so the command is still unanswered when handle() returns. A heap-allocated
 * request carries the shared reply, plus what is needed to read the answer, from the show function
 * to the handler. The handler takes ownership of the request, resolves the reply and disposes of
 * the dialog.
 */
#include <gtk/gtk.h>

#include "commands/args.hpp"
#include "context/embedded_assets.hpp"
#include "platform/gtk/gtk_plugins.hpp"
#include "platform/gtk/window.hpp"

namespace fw::platform::gtk {

namespace {

using Json = strict_json::Value;

// Gives null for a missing key and also when the value is not an object, so callers can pass
// unchecked JSON, such as an entry of the filters array.
const Json* option(const Json& options, std::string_view key) {
  return options.is_object() ? options.find(key) : nullptr;
}

bool option_flag(const Json& options, std::string_view key) {
  const Json* v = option(options, key);
  return v && v->is_bool() && v->as_bool();
}

// A missing key, a value of another type and an empty string all come back as empty text, which
// callers take as "not given".
std::string option_text(const Json& options, std::string_view key) {
  const Json* v = option(options, key);
  return v && v->is_string() ? v->as_string() : std::string();
}

// The call's `options` object (pickers) or the call's own object (message boxes).
Json call_object(const commands::Call& call, std::string_view key) {
  // Raw-byte arguments hold no JSON, so they yield an empty object and the dialog opens with its
  // defaults instead of failing.
  const auto* object = std::get_if<Json>(&call.args);
  if (!object || !object->is_object()) return Json::object();
  if (key.empty()) return *object;
  const Json* inner = object->find(key);
  return inner && inner->is_object() ? *inner : Json::object();
}

void add_filters(GtkFileChooser* chooser, const Json& options) {
  const Json* filters = option(options, "filters");
  if (!filters || !filters->is_array()) return;
  for (const auto& f : filters->items()) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, option_text(f, "name").c_str());
    if (const Json* exts = option(f, "extensions"); exts && exts->is_array()) {
      for (const auto& e : exts->items()) {
        // Extensions come without a dot or wildcard: "png" becomes the pattern "*.png". Entries
        // that are not strings are skipped.
        if (e.is_string()) gtk_file_filter_add_pattern(filter, ("*." + e.as_string()).c_str());
      }
    }
    gtk_file_chooser_add_filter(chooser, filter);  // takes the filter
  }
}

struct PickerRequest {
  std::shared_ptr<commands::Reply> reply;
  bool multiple = false;
};

void on_picker_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  // Takes back the request released to the signal in show_picker, so it is freed on every path out
  // of this handler.
  std::unique_ptr<PickerRequest> request(static_cast<PickerRequest*>(data));
  // Null is the answer for anything but an accepted dialog. An accepted one gives an array of
  // paths when several were allowed, even if one was picked, and otherwise a single string.
  Json result = Json::null();
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    if (request->multiple) {
      result = Json::array();
      for (GSList* f = files; f; f = f->next) result.push(Json(static_cast<const char*>(f->data)));
    } else if (files) {
      result = Json(static_cast<const char*>(files->data));
    }
    g_slist_free_full(files, g_free);
  }
  request->reply->resolve(result);
  // Drops the reference from gtk_file_chooser_native_new. A native dialog is not a widget, so no
  // parent window frees it.
  g_object_unref(dialog);
}

void show_picker(commands::Call& call, bool save) {
  const Json options = call_object(call, "options");
  const bool directory = option_flag(options, "directory");
  // Saving has one target, so "multiple" is ignored there, and the choice of action below lets
  // save win over "directory" too.
  const bool multiple = !save && option_flag(options, "multiple");
  const GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                  : GTK_FILE_CHOOSER_ACTION_OPEN;
  const std::string title = option_text(options, "title");
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title.empty() ? nullptr : title.c_str(), main_window(),
                                                             action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_create_folders(chooser, TRUE);
  if (const std::string start = option_text(options, "defaultPath"); !start.empty()) {
    // An existing folder becomes the starting folder in both modes. Any other text is the
    // suggested name when saving, so "notes.md" fills the name field, while an open picker takes
    // it as the file to select.
    if (g_file_test(start.c_str(), G_FILE_TEST_IS_DIR)) {
      gtk_file_chooser_set_current_folder(chooser, start.c_str());
    } else if (save) {
      gtk_file_chooser_set_current_name(chooser, start.c_str());
    } else {
      gtk_file_chooser_set_filename(chooser, start.c_str());
    }
  }
  add_filters(chooser, options);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  // Ownership passes to the response handler, because this function returns while the dialog is
  // still on screen. The request also keeps the reply alive until then.
  auto* request = new PickerRequest{call.reply, multiple};
  g_signal_connect(dialog, "response", G_CALLBACK(on_picker_response), request);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

struct MessageRequest {
  std::shared_ptr<commands::Reply> reply;
  std::vector<std::pair<gint, std::string>> answers;  // response id -> answer text
};

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<MessageRequest> request(static_cast<MessageRequest*>(data));
  // Closing the box without a button gives a response id that is not in the list, so the answer
  // stays "Cancel", even for a box that has only an OK button.
  std::string answer = "Cancel";
  for (const auto& [id, text] : request->answers) {
    if (id == response) answer = text;
  }
  request->reply->resolve(Json(answer));
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void show_message(commands::Call& call) {
  const Json args = call_object(call, "");
  const std::string message = option_text(args, "message");
  const std::string kind = option_text(args, "kind");
  const GtkMessageType type = kind == "warning" ? GTK_MESSAGE_WARNING
                              : kind == "error" ? GTK_MESSAGE_ERROR
                                                : GTK_MESSAGE_INFO;
  // The message goes in as an argument of "%s", so a percent sign in it is shown as it is and not
  // read as a format.
  GtkWidget* dialog = gtk_message_dialog_new(main_window(), GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE, "%s",
                                             message.c_str());
  if (const std::string title = option_text(args, "title"); !title.empty()) {
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  }
  auto* request = new MessageRequest{call.reply, {}};
  // Adds a button and records its answer under the same response id. Label and answer are
  // separate: with okButtonLabel "Delete" the page still receives "Ok".
  auto add = [&](const std::string& label, const char* answer, gint id) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), label.c_str(), id);
    request->answers.emplace_back(id, answer);
  };
  const Json* buttons = option(args, "buttons");
  // A missing or non-string "buttons" means "Ok". An unknown set ends in the last branch below and
  // also shows just the OK button. The custom labels apply to the OK and Cancel buttons of that
  // branch, not to the Yes/No sets.
  const std::string set = buttons && buttons->is_string() ? buttons->as_string() : "Ok";
  const std::string ok_label = option_text(args, "okButtonLabel");
  const std::string cancel_label = option_text(args, "cancelButtonLabel");
  if (set == "YesNo" || set == "YesNoCancel") {
    add("_Yes", "Yes", GTK_RESPONSE_YES);
    add("_No", "No", GTK_RESPONSE_NO);
    if (set == "YesNoCancel") add("_Cancel", "Cancel", GTK_RESPONSE_CANCEL);
  } else {
    if (set == "OkCancel") add(cancel_label.empty() ? "_Cancel" : cancel_label, "Cancel", GTK_RESPONSE_CANCEL);
    add(ok_label.empty() ? "_OK" : ok_label, "Ok", GTK_RESPONSE_OK);
  }
  g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), request);
  gtk_widget_show(dialog);
}

class DialogPlugin final : public Plugin {
 public:
  DialogPlugin() : script_(context::embedded_text("dialog.js")) {}
  std::string_view name() const override { return "dialog"; }
  std::string_view page_script() const override { return script_; }

  // True means the command was recognised, not that it is answered: the reply is resolved later by
  // a response handler. False leaves the call untouched.
  bool handle(std::string_view command, commands::Call& call, const context::AppContext&) override {
    if (command == "open") show_picker(call, false);
    else if (command == "save") show_picker(call, true);
    else if (command == "message") show_message(call);
    else return false;
    return true;
  }

 private:
  std::string script_;
};

}  // namespace

std::unique_ptr<Plugin> make_dialog_plugin() { return std::make_unique<DialogPlugin>(); }

}  // namespace fw::platform::gtk
